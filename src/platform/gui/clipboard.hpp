// The system clipboard through GTK, for the page: the web view refuses the
// page's own clipboard outside a click and hands it a paste event without
// data for an image, so the page asks the host instead.
//
//   clipboard_read  {}               -> {text, html, image}: each null when the
//                                       clipboard offers no such kind; image is
//                                       the picture as PNG in Base64
//   clipboard_write {text, html?}    -> null: text/plain (and text/html when
//                                       html is given and not empty)
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "lib/dispatcher.hpp"

namespace vt::gui {

// The clipboard's entries of the command table.
std::vector<CommandEntry> clipboard_commands();

// The text of a text/html selection: UTF-8, or UTF-16 when it begins with a
// byte-order mark (some programs offer it so); a trailing NUL is dropped and
// invalid sequences are replaced.
std::string html_selection_text(std::string_view bytes);

}  // namespace vt::gui
