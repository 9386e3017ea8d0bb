/*
 * Reads the test switches from the environment in one pass. An unset variable becomes an empty
 * string, while tracing is on whenever VANTOREL_TRACE_START is present, even when its value is
 * empty.
 */
#include "platform/gui/test_switches.hpp"

#include <glib.h>

namespace vt::gui {

TestSwitches read_test_switches() {
  auto text = [](const char* name) {
    const char* v = g_getenv(name);
    return std::string(v ? v : "");
  };
  TestSwitches s;
  s.print_to_file = text("VANTOREL_PRINT_TO_FILE");
  s.dialog_probe = text("VANTOREL_DIALOG_PROBE");
  s.startup_probe = text("VANTOREL_STARTUP_PROBE");
  s.trace_start = g_getenv("VANTOREL_TRACE_START") != nullptr;
  return s;
}

}  // namespace vt::gui
