// Printing a window's page through the system print dialog, which also offers
// printing to a PDF file.
#pragma once
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace vt::gui {

// Opens the print dialog for the view's page over its window. With a
// print_to_file path (the test switch: end-to-end tests cannot drive the
// dialog), the page is printed by the same print operation straight to that
// PDF file instead. True when printing started (or the dialog was answered
// with print).
bool print_page(WebKitWebView* view, GtkWindow* parent, const char* print_to_file);

}  // namespace vt::gui
