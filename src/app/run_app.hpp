// The program's composition: the set-up step, the command table with the
// platform's own entries, the window host with its dispatch callback, and the
// single instance, run on the GTK main loop. It lives in the app library,
// which the launcher (launch.hpp) loads once this start is the running
// instance.
#pragma once

namespace vt {
class SingleInstance;
}

namespace vt::app {

// The app library's entry point: builds and runs the application for the
// running instance `instance` (claimed by the launcher; the call owns it from
// then on) and returns the process's exit status.
using RunAppEntry = int(int argc, char** argv, SingleInstance* instance);
inline constexpr const char* kRunAppSymbol = "vantorel_run_app";

}  // namespace vt::app

extern "C" int vantorel_run_app(int argc, char** argv, vt::SingleInstance* instance);
