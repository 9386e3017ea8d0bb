// The page's print request: the system print dialog over the page's window,
// or, for the end-to-end tests, a print to a PDF file without the dialog.
#include "platform/gui/printing.hpp"

#include "platform/core/glib_ptr.hpp"

namespace vt::gui {

namespace {

void on_failed(WebKitPrintOperation*, GError* error, gpointer) {
  g_printerr("vantorel: printing failed: %s\n", error ? error->message : "unknown error");
}

}  // namespace

bool print_page(WebKitWebView* view, GtkWindow* parent, const char* print_to_file) {
  auto op = adopt(webkit_print_operation_new(view));
  g_signal_connect(op.get(), "failed", G_CALLBACK(on_failed), nullptr);
  // Once printing starts, the operation keeps itself alive until it has
  // finished: its reference passes to the "finished" handler.
  g_signal_connect(op.get(), "finished", G_CALLBACK(g_object_unref), nullptr);
  if (print_to_file && *print_to_file) {
    GCharPtr uri(g_filename_to_uri(print_to_file, nullptr, nullptr));
    auto settings = adopt(gtk_print_settings_new());
    // GTK names its print-to-file printer in the user's language; its own
    // translation of the name finds it under any locale.
    gtk_print_settings_set_printer(settings.get(), g_dgettext("gtk30", "Print to File"));
    gtk_print_settings_set(settings.get(), GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
    if (uri) gtk_print_settings_set(settings.get(), GTK_PRINT_SETTINGS_OUTPUT_URI, uri.get());
    webkit_print_operation_set_print_settings(op.get(), settings.get());
    webkit_print_operation_print(op.release());
    return true;
  }
  if (webkit_print_operation_run_dialog(op.get(), parent) == WEBKIT_PRINT_OPERATION_RESPONSE_CANCEL) return false;
  op.release();
  return true;
}

}  // namespace vt::gui
