// The page's print request: the system print dialog over the page's window,
// or, for the end-to-end tests, a print to a PDF file without the dialog.
#include "platform/gui/printing.hpp"

namespace vt::gui {

namespace {

void on_failed(WebKitPrintOperation*, GError* error, gpointer) {
  g_printerr("vantorel: printing failed: %s\n", error ? error->message : "unknown error");
}

}  // namespace

bool print_page(WebKitWebView* view, GtkWindow* parent) {
  WebKitPrintOperation* op = webkit_print_operation_new(view);
  g_signal_connect(op, "failed", G_CALLBACK(on_failed), nullptr);
  // The operation keeps itself alive until printing has finished.
  g_signal_connect(op, "finished", G_CALLBACK(g_object_unref), nullptr);
  const char* target = g_getenv("VANTOREL_PRINT_TO_FILE");
  if (target && *target) {
    gchar* uri = g_filename_to_uri(target, nullptr, nullptr);
    GtkPrintSettings* settings = gtk_print_settings_new();
    gtk_print_settings_set_printer(settings, "Print to File");
    gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
    if (uri) gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, uri);
    webkit_print_operation_set_print_settings(op, settings);
    g_object_unref(settings);
    g_free(uri);
    webkit_print_operation_print(op);
    return true;
  }
  const WebKitPrintOperationResponse answer = webkit_print_operation_run_dialog(op, parent);
  if (answer == WEBKIT_PRINT_OPERATION_RESPONSE_CANCEL) {
    g_object_unref(op);
    return false;
  }
  return true;
}

}  // namespace vt::gui
