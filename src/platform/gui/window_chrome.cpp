/*
 * Gives an undecorated window resizable edges by watching button presses and pointer motion on its
 * web view. A primary press inside the border band starts a GTK resize drag, and motion over the
 * band swaps in the matching resize cursor. Every press, whether or not it lands on an edge, is
 * also recorded in the HostWindow for a later window drag. It also loads the compiled-in PNG icon
 * once, and every window shares it.
 */
#include "platform/gui/window_chrome.hpp"

#include "platform/core/embedded_files.hpp"
#include "platform/core/glib_ptr.hpp"

namespace vt::gui {

namespace {

// Width in pixels of the band along each side that counts as an edge.
constexpr int kResizeBorder = 6;

// Corners win over sides: in an 800×600 view, (3, 2) is both left and top, giving NORTH_WEST, and
// (400, 597) is only bottom (597 >= 594), giving SOUTH. hit tells whether any band matched; with
// no match the EAST returned carries no meaning.
GdkWindowEdge edge_at(GtkWidget* widget, double x, double y, bool& hit) {
  const int w = gtk_widget_get_allocated_width(widget), h = gtk_widget_get_allocated_height(widget);
  const bool left = x < kResizeBorder, right = x >= w - kResizeBorder;
  const bool top = y < kResizeBorder, bottom = y >= h - kResizeBorder;
  hit = left || right || top || bottom;
  if (top && left) return GDK_WINDOW_EDGE_NORTH_WEST;
  if (top && right) return GDK_WINDOW_EDGE_NORTH_EAST;
  if (bottom && left) return GDK_WINDOW_EDGE_SOUTH_WEST;
  if (bottom && right) return GDK_WINDOW_EDGE_SOUTH_EAST;
  if (top) return GDK_WINDOW_EDGE_NORTH;
  if (bottom) return GDK_WINDOW_EDGE_SOUTH;
  if (left) return GDK_WINDOW_EDGE_WEST;
  return GDK_WINDOW_EDGE_EAST;
}

const char* cursor_for(GdkWindowEdge edge) {
  switch (edge) {
    case GDK_WINDOW_EDGE_NORTH_WEST:
      return "nw-resize";
    case GDK_WINDOW_EDGE_NORTH_EAST:
      return "ne-resize";
    case GDK_WINDOW_EDGE_SOUTH_WEST:
      return "sw-resize";
    case GDK_WINDOW_EDGE_SOUTH_EAST:
      return "se-resize";
    case GDK_WINDOW_EDGE_NORTH:
      return "n-resize";
    case GDK_WINDOW_EDGE_SOUTH:
      return "s-resize";
    case GDK_WINDOW_EDGE_WEST:
      return "w-resize";
    default:
      return "e-resize";
  }
}

// Edges act only when GTK draws no frame of its own, the window may be resized, and it is not
// maximized.
bool edges_active(HostWindow& w) {
  return !gtk_window_get_decorated(w.gtk) && gtk_window_get_resizable(w.gtk) && !gtk_window_is_maximized(w.gtk);
}

gboolean on_button_press(GtkWidget* widget, GdkEventButton* ev, gpointer data) {
  auto* w = static_cast<HostWindow*>(data);
  // GTK also sends double- and triple-click events after the plain press; only the plain press is
  // recorded and acted on.
  if (ev->type != GDK_BUTTON_PRESS) return FALSE;
  // Recorded before the edge test, so presses anywhere on the page are kept.
  w->have_press = true;
  w->press_button = ev->button;
  w->press_x_root = ev->x_root;
  w->press_y_root = ev->y_root;
  w->press_time = ev->time;
  if (ev->button == GDK_BUTTON_PRIMARY && edges_active(*w)) {
    bool hit = false;
    GdkWindowEdge edge = edge_at(widget, ev->x, ev->y, hit);
    if (hit) {
      gtk_window_begin_resize_drag(w->gtk, edge, static_cast<gint>(ev->button), static_cast<gint>(ev->x_root),
                                   static_cast<gint>(ev->y_root), ev->time);
      // TRUE stops the press here, so the page never sees the press that began a resize.
      return TRUE;
    }
  }
  return FALSE;
}

gboolean on_motion(GtkWidget* widget, GdkEventMotion* ev, gpointer data) {
  auto* w = static_cast<HostWindow*>(data);
  GdkWindow* gdk = gtk_widget_get_window(widget);
  // While button 1 is held the cursor is left alone, so a drag in progress keeps whatever cursor
  // it started with.
  if (!gdk || (ev->state & GDK_BUTTON1_MASK)) return FALSE;
  bool hit = false;
  GdkWindowEdge edge = edge_at(widget, ev->x, ev->y, hit);
  if (hit && edges_active(*w)) {
    // A new cursor per event; adopt drops this reference once GDK has set it on the window.
    auto cursor = adopt(gdk_cursor_new_from_name(gdk_window_get_display(gdk), cursor_for(edge)));
    gdk_window_set_cursor(gdk, cursor.get());
    w->edge_cursor = true;
    return TRUE;
  }
  // edge_cursor records that the cursor was replaced, so leaving the band restores the default
  // once rather than on every motion event.
  if (w->edge_cursor) {
    gdk_window_set_cursor(gdk, nullptr);
    w->edge_cursor = false;
  }
  return FALSE;
}

}  // namespace

GdkPixbuf* app_icon() {
  // A function-local static is initialised once; a failed load caches null, and later calls do not
  // retry.
  static GdkPixbuf* icon = []() -> GdkPixbuf* {
    const vt::EmbeddedFile* file = find_embedded_file("/icon.png");
    if (!file) return nullptr;
    auto bytes = inflate_file(*file);
    if (!bytes) return nullptr;
    auto loader = adopt(gdk_pixbuf_loader_new_with_type("png", nullptr));
    if (!loader ||
        !gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(bytes->data()), bytes->size(),
                                 nullptr) ||
        !gdk_pixbuf_loader_close(loader.get(), nullptr)) {
      return nullptr;
    }
    // Kept for the life of the process.
    return add_ref(gdk_pixbuf_loader_get_pixbuf(loader.get())).release();
  }();
  return icon;
}

void add_window_chrome(HostWindow& w) {
  gtk_widget_add_events(GTK_WIDGET(w.view), GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK);
  // &w is passed raw, so the handlers rely on the HostWindow outliving the view's signals.
  g_signal_connect(w.view, "button-press-event", G_CALLBACK(on_button_press), &w);
  g_signal_connect(w.view, "motion-notify-event", G_CALLBACK(on_motion), &w);
}

}  // namespace vt::gui
