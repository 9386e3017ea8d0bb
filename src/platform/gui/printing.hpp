// Printing a window's page through the system print dialog, which also offers
// printing to a PDF file.
#pragma once
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace vt::gui {

// Opens the print dialog for the view's page over its window. With
// VANTOREL_PRINT_TO_FILE set (the end-to-end tests, which cannot drive the
// dialog), the page is printed by the same print operation straight to that
// PDF file instead. True when printing started (or the dialog was answered
// with print).
bool print_page(WebKitWebView* view, GtkWindow* parent);

}  // namespace vt::gui
