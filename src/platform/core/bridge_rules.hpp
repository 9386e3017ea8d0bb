// The web-view layer's rules that need no display: which address serves which
// compiled-in file, where a window may navigate, which window operations a
// window may call, and the envelope of the page bridge's messages.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "lib/command_error.hpp"
#include "lib/json.hpp"

namespace vt::bridge {

// Our own URI scheme and the one host the pages live on.
inline constexpr std::string_view kScheme = "vantorel";
inline constexpr std::string_view kHost = "app";
// "vantorel://app"
std::string own_origin();
// "vantorel://app/index.html"
std::string index_uri();

// True for addresses of our own origin (scheme and host compared without
// regard to letter case, as URL parsers do).
bool is_own_origin_uri(std::string_view uri);

// The compiled-in file's path for an address of our own origin: query and
// fragment dropped, "/" means "/index.html", percent escapes decoded. Nothing
// for any other address or a path that does not start with "/".
std::optional<std::string> embedded_path_for_uri(std::string_view uri);

// The content security policy sent with index.html: scripts only from our own
// origin (no inline or string-evaluated script; WebAssembly compilation is
// allowed, the interface's bundle needs it); inline styles, images from data:,
// blob: and web addresses, fonts from our own files and data:.
std::string_view content_security_policy();

// The cache rule of a compiled-in file (a path of embedded_path_for_uri). The
// build names the files under /assets/ by their content, so a name always
// means the same bytes: the web view keeps them and never asks again. Other
// files (the index page, the icon) keep their names across builds and are
// asked for again whenever they are needed.
std::string_view cache_control_for(std::string_view path);

// Whether a frame of a window may load uri. The top frame: only pages of our
// own origin (an empty document or a data: page there would wipe the page's
// state). A subframe: also the empty documents (about:blank, about:srcdoc),
// data: and blob: of our own origin. Everything else (web addresses, file://,
// other schemes) is refused for both.
enum class Frame { Top, Sub };
bool navigation_allowed(std::string_view uri, Frame frame);
// The top frame's rule: navigation_allowed(uri, Frame::Top).
bool top_frame_uri_allowed(std::string_view uri);

// Window labels: "main" and "doc-" followed by anything.
bool label_in_permission_set(std::string_view label);
bool is_document_label(std::string_view label);
// Whether a window with this label may call the window operation op.
bool operation_allowed(std::string_view label, std::string_view op);
// The English refusal of an operation outside the permission set.
std::string operation_refused_message(std::string_view label, std::string_view op);

// The page address of a new window: our index.html with the query of url
// ("index.html?file=...", "/index.html?...", or a full address of our own
// index.html). Nothing for any other page or origin.
std::optional<std::string> window_page_uri(std::string_view url);

// One message from the page global, as plain data taken from the page's
// script value at once: the window's token, the kind ("invoke" or "op"), the
// command or operation name, and the arguments as JSON text. A message of any
// other shape is taken with an empty token and so refused.
enum class RequestKind { Invoke, Operation };
struct RawMessage {
  std::string token;
  std::string kind;
  std::string name;
  std::string args;
};

// Limits on a message's arguments, checked before they are parsed: the size
// of the JSON text (a 64 MiB document with its escapes fits) and the number of
// object keys in all (our JSON objects keep their keys in order, and each
// insertion looks through the keys before it).
inline constexpr std::size_t kMaxArgsBytes = 256u << 20;
inline constexpr std::size_t kMaxArgsKeys = 10000;
// How deeply arrays and objects may nest in a message's arguments and in
// anything written back as JSON.
inline constexpr std::size_t kMaxJsonDepth = 256;

// What a linear pass over JSON text found: object keys in all.
struct ArgsShape {
  std::size_t keys = 0;
  std::size_t depth = 0;  // the deepest nesting of arrays and objects
};
// Counts the keys in JSON text and, in passing, turns every escaped
// lone UTF-16 surrogate ("\ud800" without its partner) into "\ufffd" in place,
// so the text parses and the character arrives as U+FFFD. Text that is not
// JSON is left for the parser to refuse.
ArgsShape screen_args_text(std::string& json);

// Compares a token in full, so the time taken does not tell how much matched.
bool token_matches(std::string_view got, std::string_view expected);

struct Request {
  RequestKind kind = RequestKind::Invoke;
  std::string name;  // a command name or a window operation such as "window.minimize"
  Json args;         // always an object
};

// Decodes a message: the token first (it must match the window's own), then
// kind and name, then the arguments: refused with the invalid-arguments message
// when over a limit, parsed only then.
Result<Request> decode_request(RawMessage message, std::string_view expected_token);
// The reply envelope: {"ok":true,"value":...} or {"ok":false,"error":"..."}.
std::string encode_reply(bool ok, const Json& value_or_message);

// How deeply arrays and objects nest in a value (a scalar is 0), found
// without recursion.
std::size_t json_depth(const Json& value);
// The text of a JSON value, invalid UTF-8 replaced rather than thrown on. A
// value nested deeper than kMaxJsonDepth is never walked (the writer would
// recurse once per level): its text is that of a failure message string.
std::string dump_json(const Json& value);

// The script run at document start in the top frame of our pages, which
// defines window.__VANTOREL_SHELL__ over the message handler: built by the
// interface's build and compiled in with its other files at this path.
inline constexpr std::string_view kPageScriptPath = "/bridge/page-global.js";
// The name under which the built script reads its window's settings.
inline constexpr std::string_view kPageConfigName = "VANTOREL_PAGE_CONFIG";

// A window's settings for the page script, as JSON text: the message
// handler's name, the window's token (only messages carrying it are
// accepted) and label, our own origin, this run's identity, and the
// large-payload lane: the commands that take it (body_commands), its address,
// the token header, the size from which strings leave the JSON, and the name
// of the page-process extension's function.
std::string page_config_json(std::string_view handler_name, std::string_view token, std::string_view label,
                             const std::vector<std::string>& body_commands);

// The source the web view runs: the settings as a constant of a block of
// their own (no other script sees them), then the built script in the same
// block. Only data is put in; the code is the build's as it stands.
std::string page_global_script(std::string_view built_script, std::string_view config_json);

// The identity of this run of the program, the same for every window it
// opens and different for every run: its pages tell by it whether a record
// another window left in shared browser storage was written by a window of
// this very process. The page script offers it as the page global's `instance`.
const std::string& process_instance();

// What a window does when its page process has died: load its page again, or,
// when the page died before within the crash window as well, stop and show an
// error in the window instead of reloading in a loop. previous_crash_us is the
// monotonic time of the window's last crash (0 for none).
enum class CrashResponse { Reload, ShowError };
inline constexpr std::int64_t kCrashLoopWindowUs = 60'000'000;
CrashResponse after_page_crash(std::int64_t previous_crash_us, std::int64_t now_us);
// The notice shown after a reload, and the error page shown in the window after
// a repeated crash (static HTML, no script; its link loads page_uri again).
std::string_view page_reloaded_notice();
std::string page_crashed_html(std::string_view page_uri);

// Given a save dialog's chosen path and the first filter's first extension
// ("" or "*" for none): the path with ".ext" appended when its file name has no
// extension.
std::string with_default_extension(const std::string& path, std::string_view first_extension);

// A case-insensitive glob for one filter extension: "md" -> "*.[mM][dD]";
// "*" -> "*".
std::string extension_glob(std::string_view extension);

}  // namespace vt::bridge
