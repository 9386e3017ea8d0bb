// The window's own chrome for an undecorated window: its edges resize it, and
// the last mouse press on the page is kept for the page's "start dragging".
#pragma once
#include <gtk/gtk.h>

#include "platform/gui/window_host.hpp"

namespace vt::gui {

// The application icon, compiled in with the interface files; loaded once
// and kept for the life of the process. Null when it cannot be read.
GdkPixbuf* app_icon();

// Connects the chrome's handlers to the window's web view. The window
// outlives its view's signals (it is freed when the GTK window is destroyed).
void add_window_chrome(HostWindow& w);

}  // namespace vt::gui
