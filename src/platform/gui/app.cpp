/*
 * Copies argv into strings and runs setup_app with diagnostics on stderr. Exits 1 with its text
 * when setup stops, otherwise 0.
 */
#include "platform/gui/app.hpp"

#include <iostream>
#include <variant>
#include <vector>

#include "lib/setup.hpp"

namespace vt::gui {

int run_app(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  auto result = setup_app(args, std::cerr);
  if (auto* stop = std::get_if<StartupStop>(&result)) {
    std::cerr << stop->text() << "\n";
    return 1;
  }
  return 0;
}

}  // namespace vt::gui
