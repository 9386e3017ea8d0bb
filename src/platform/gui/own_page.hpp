// Whether a frame's address is our own page (the app's scheme and host): the
// page-process extension gives its functions to that page only, and how it
// gives one.
#pragma once
#include <webkit2/webkit-web-extension.h>

namespace vt::gui {

bool is_own_page(const char* uri);

// Puts `fn` on the page's global object under `name`, neither writable nor
// configurable (the page's scripts cannot put another function in its
// place), and lets go of `fn`.
void define_page_function(JSCContext* context, const char* name, JSCValue* fn);

}  // namespace vt::gui
