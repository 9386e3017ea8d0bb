// Running work on the GTK main loop. The closure is owned by the main loop's
// source and released when it has run (or when the source is dropped with the
// loop), so no caller hands raw pointers through GLib callbacks.
#pragma once
#include <functional>

namespace vt::gui {

// Runs fn on the main loop: at once when called on the main thread, otherwise
// as soon as the loop is free. Safe to call from any thread.
void run_on_main(std::function<void()> fn);

// Runs fn on the main loop once it is idle, always after the caller returns
// (for work that must follow what the current callback sends out).
void run_when_idle(std::function<void()> fn);

}  // namespace vt::gui
