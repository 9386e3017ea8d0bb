// The page process's processor time, for the page's budgets. A parse has a
// time budget so that a text too costly to read cannot hold its pane for
// ever; on a machine shared with busy programs the page's threads wait their
// turn, and a budget on the wall clock then cuts a parse that would have
// finished. The processor time the process got tells the two apart, and
// reading it costs nothing.
//
// Our own top-level page gets `__vantorelProcessTimeMs()`: the processor time
// of all the page process's threads, in milliseconds.
#include "platform/gui/process_time_extension.hpp"
#include <time.h>
#include <webkit2/webkit-web-extension.h>
#include "platform/gui/own_page.hpp"

namespace {

constexpr char kFunctionName[] = "__vantorelProcessTimeMs";

double process_time_ms() {
  timespec t{};
  if (clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t) != 0) return -1;
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage*, WebKitFrame* frame, gpointer) {
  if (!webkit_frame_is_main_frame(frame) || !vt::gui::is_own_page(webkit_frame_get_uri(frame))) return;
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
  JSCValue* fn =
      jsc_value_new_function(context, nullptr, G_CALLBACK(process_time_ms), nullptr, nullptr, G_TYPE_DOUBLE, 0);
  vt::gui::define_page_function(context, kFunctionName, fn);
  g_object_unref(context);
}

}  // namespace

namespace vt::gui {

void install_process_time() {
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(on_window_object_cleared),
                   nullptr);
}

}  // namespace vt::gui
