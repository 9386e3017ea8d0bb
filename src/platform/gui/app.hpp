#pragma once

namespace vt::gui {
// Builds and runs the application; returns the process's exit status.
int run_app(int argc, char** argv);
}  // namespace vt::gui
