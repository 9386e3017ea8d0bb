// The switches that end-to-end tests and the start-up benchmark set in the
// environment. They are read once, at start, into this record, which is
// handed to the parts that act on them; no other code reads them.
#pragma once
#include <string>

namespace vt::gui {

struct TestSwitches {
  // VANTOREL_PRINT_TO_FILE: a PDF file that printing writes to, without the
  // print dialog (which a test cannot drive).
  std::string print_to_file;
  // VANTOREL_DIALOG_PROBE: a file to which each message dialog appends its
  // text as shown, for tests that cannot read the screen.
  std::string dialog_probe;
  // VANTOREL_STARTUP_PROBE: a file written once the page's first message
  // arrives (the page's script runs), and appended to when the page first
  // paints content (paint_probe.hpp).
  std::string startup_probe;
  // VANTOREL_TRACE_START: start-up timing marks on the standard error stream.
  bool trace_start = false;
};

TestSwitches read_test_switches();

}  // namespace vt::gui
