// The program's composition: the set-up step, the command table with the
// platform's own entries, the window host with its dispatch callback, and the
// single instance, run on the GTK main loop.
#pragma once

namespace vt::app {
// Builds and runs the application; returns the process's exit status.
int run_app(int argc, char** argv);
}  // namespace vt::app
