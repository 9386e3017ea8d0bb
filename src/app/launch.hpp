// The program's first steps, before any window-system library is loaded: a
// later start hands its arguments to the running instance and ends here;
// only the start that becomes the running instance loads the app library
// (the window system, the web view and the interface) and runs it.
#pragma once

namespace vt::app {

// The app library's file name, beside the executable.
inline constexpr const char* kAppLibraryName = "libvantorel-app.so";

// Returns the process's exit status.
int launch(int argc, char** argv);

}  // namespace vt::app
