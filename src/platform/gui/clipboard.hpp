// The system clipboard through GTK, for the page: the web view refuses the
// page's own clipboard outside a click and hands it a paste event without
// data for an image, so the page asks the host instead.
//
//   clipboard_read  {}               -> {text, html, image}: each null when the
//                                       clipboard offers no such kind; image is
//                                       the picture as PNG in Base64
//   clipboard_write {text, html?}    -> null: text/plain (and text/html when
//                                       html is given and not empty)
//
// A drop of files from a file manager reaches the page as a list of
// addresses whose `file:` entries the web view hides; the host keeps the
// local paths of the last such list a web view received:
//
//   take_dropped_files {}            -> [path, ...], then forgotten
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "lib/command_error.hpp"
#include "lib/json.hpp"

namespace vt::gui {

// The bodies of the three commands above: the reply's value or the failure
// message (their entries in the command table are made where the program is
// composed). Reading waits, on the calling
// worker thread, for the main loop's answer; writing and taking the dropped
// files run on the main thread.
Result<Json> read_clipboard();
Result<Json> write_clipboard(std::string text, std::string html);
Result<Json> take_dropped_files();

// Starts keeping the local files of each list of addresses dropped on a web
// view (after the toolkit is initialised).
void watch_dropped_files();

// The text of a text/html selection: UTF-8, or UTF-16 when it begins with a
// byte-order mark (some programs offer it so); a trailing NUL is dropped and
// invalid sequences are replaced.
std::string html_selection_text(std::string_view bytes);

}  // namespace vt::gui
