/*
 * Records the first contentful paint of our own pages for the start-up benchmark. add_paint_probe
 * injects kScript into top frames of our origin at document start and connects on_paint to the
 * matching script-message signal. Only then does it register the handler, so a message posted
 * under kHandler always finds the signal connected. The script name posted to and kHandler must
 * stay the same string.
 */
#include "platform/gui/paint_probe.hpp"

#include <cstdio>

#include "platform/core/bridge_rules.hpp"
#include "platform/core/glib_ptr.hpp"
#include "platform/gui/start_trace.hpp"

namespace vt::gui {

namespace {

// Must equal the messageHandlers name used inside kScript, or the page's post finds no handler.
constexpr const char* kHandler = "vantorelPaintProbe";

// Sends the page's own record of when it painted, not the time the observer's
// callback runs, which may come a while later when the page is busy.
constexpr const char* kScript =
    "new PerformanceObserver((list, observer) => {"
    "  for (const e of list.getEntries()) {"
    "    if (e.name !== 'first-contentful-paint') continue;"
    "    observer.disconnect();"
    "    window.webkit.messageHandlers.vantorelPaintProbe.postMessage("
    "        'paint ' + (performance.timeOrigin + e.startTime).toFixed(1));"
    "  }"
    "}).observe({ type: 'paint', buffered: true });";

void on_paint(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  // Static, so one paint line is written per process however many windows load a page.
  static bool written = false;
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  // A value that is not a string is ignored and leaves the next message free to be written.
  if (written || !jsc_value_is_string(value)) return;
  written = true;
  GCharPtr line(jsc_value_to_string(value));
  if (start_trace_enabled()) trace_start(line.get());
  // Opened in append mode, so the paint line follows whatever the probe file already holds.
  if (FILE* f = std::fopen(static_cast<const std::string*>(data)->c_str(), "a")) {
    std::fprintf(f, "%s\n", line.get());
    std::fclose(f);
  }
}

}  // namespace

void add_paint_probe(WebKitUserContentManager* content, const std::string& probe_file) {
  // Without the test switch nothing is injected and no handler is registered.
  if (probe_file.empty()) return;
  const std::string own_pages = bridge::own_origin() + "/*";
  const char* allow[] = {own_pages.c_str(), nullptr};
  // Only documents matching the origin pattern in allow receive the script.
  Owned<WebKitUserScript, webkit_user_script_unref> script(webkit_user_script_new(
      kScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr));
  webkit_user_content_manager_add_script(content, script.get());
  const std::string signal = std::string("script-message-received::") + kHandler;
  // The probe path is copied to the heap for the handler and deleted by the closure's destroy
  // notify when the signal is disconnected.
  g_signal_connect_data(
      content, signal.c_str(), G_CALLBACK(on_paint), new std::string(probe_file),
      [](gpointer data, GClosure*) { delete static_cast<std::string*>(data); }, G_CONNECT_DEFAULT);
  webkit_user_content_manager_register_script_message_handler(content, kHandler);
}

}  // namespace vt::gui
