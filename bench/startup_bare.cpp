// The reference for the start-up benchmark: a bare GTK window with a web
// view that loads a one-line page. When the page's script first runs it tells
// the file named by VANTOREL_STARTUP_PROBE "ready", and when the page first
// paints its line, "paint" with the page's time of that paint (milliseconds
// since the Unix epoch), as the editor does; then it waits to be ended.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>

// With VANTOREL_TRACE_START set, the same start-up marks as the editor's on
// the standard error stream, for comparing the two phase by phase.
static void trace(const char* what) {
  if (!g_getenv("VANTOREL_TRACE_START")) return;
  const gint64 now = g_get_real_time();
  std::fprintf(stderr, "start-trace %lld.%03lld %s\n", static_cast<long long>(now / 1000),
               static_cast<long long>(now % 1000), what);
}

static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer) {
  const char* names[] = {"load event 0", "load event 1", "load event 2", "load event 3"};
  trace(names[event]);
}

static void on_probe(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
  const char* probe = g_getenv("VANTOREL_STARTUP_PROBE");
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!probe || !jsc_value_is_string(value)) return;
  char* line = jsc_value_to_string(value);
  if (FILE* f = std::fopen(probe, "a")) {
    std::fprintf(f, "%s\n", line);
    std::fclose(f);
  }
  trace(line);
  g_free(line);
}

static const char kPage[] =
    "<p>vantorel</p><script>"
    "const probe = (text) => webkit.messageHandlers.probe.postMessage(text);"
    "probe('ready');"
    "new PerformanceObserver((list, observer) => {"
    "  for (const e of list.getEntries()) {"
    "    if (e.name !== 'first-contentful-paint') continue;"
    "    observer.disconnect();"
    "    probe('paint ' + (performance.timeOrigin + e.startTime).toFixed(1));"
    "  }"
    "}).observe({ type: 'paint', buffered: true });"
    "</script>";

int main(int argc, char** argv) {
  trace("run_app");
  gtk_init(&argc, &argv);
  trace("gtk initialised");
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  g_signal_connect(content, "script-message-received::probe", G_CALLBACK(on_probe), nullptr);
  webkit_user_content_manager_register_script_message_handler(content, "probe");
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 820);
  GtkWidget* view = webkit_web_view_new_with_user_content_manager(content);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), kPage, "about:blank");
  gtk_widget_show_all(window);
  trace("main window shown");
  gtk_main();
  return 0;
}
