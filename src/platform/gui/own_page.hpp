// Whether a frame's address is our own page (the app's scheme and host): the
// page-process extension gives its functions to that page only.
#pragma once

namespace vt::gui {

bool is_own_page(const char* uri);

}  // namespace vt::gui
