// The reference for the start-up benchmark: a bare GTK window with a web
// view that loads a one-line page; when the page's script first runs it tells
// the file named by VANTOREL_STARTUP_PROBE and the program waits to be ended.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>

static void on_probe(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer) {
  if (const char* probe = g_getenv("VANTOREL_STARTUP_PROBE")) {
    if (FILE* f = std::fopen(probe, "w")) {
      std::fputs("ready\n", f);
      std::fclose(f);
    }
  }
}

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  g_signal_connect(content, "script-message-received::probe", G_CALLBACK(on_probe), nullptr);
  webkit_user_content_manager_register_script_message_handler(content, "probe");
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 820);
  GtkWidget* view = webkit_web_view_new_with_user_content_manager(content);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), "<script>webkit.messageHandlers.probe.postMessage(1)</script>",
                            "about:blank");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
