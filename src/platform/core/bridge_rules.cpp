/*
 * Rules of the bridge between the host and its pages: recognising the host's own scheme and
 * origin, deciding which addresses a frame may load, which windows may call which operations, and
 * checking a window's token. Request arguments are screened for size, key count and nesting before
 * they are parsed, and replies are dumped with the same depth limit. The file also builds the
 * configuration script injected into each page, the page shown after repeated crashes, and the
 * file-dialog extension helpers. Every comparison of scheme and host ignores ASCII case.
 */
#include "platform/core/bridge_rules.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <random>

#include "lib/args.hpp"
#include "lib/paths.hpp"
#include "platform/core/body_transport.hpp"

namespace vt::bridge {

namespace {

// ASCII only, so the result does not depend on the C locale.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool starts_with_nocase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (lower(s[i]) != lower(prefix[i])) return false;
  }
  return true;
}

// Equal sizes plus a matching prefix of full length means the strings are equal, ignoring case.
bool equals_nocase(std::string_view a, std::string_view b) { return a.size() == b.size() && starts_with_nocase(a, b); }

// Splits "scheme://authority/path?query#fragment" into the scheme, the
// authority and the rest (path with query and fragment). Nothing when the
// address has no "scheme://" form.
struct Parts {
  std::string_view scheme, authority, rest;
};
std::optional<Parts> split_uri(std::string_view uri) {
  auto colon = uri.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  for (std::size_t i = 0; i < colon; ++i) {
    char c = uri[i];
    bool ok = std::isalpha(static_cast<unsigned char>(c)) ||
              (i > 0 && (std::isdigit(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.'));
    if (!ok) return std::nullopt;
  }
  if (uri.substr(colon + 1, 2) != "//") return std::nullopt;
  std::string_view after = uri.substr(colon + 3);
  auto end = after.find_first_of("/?#");
  Parts p;
  p.scheme = uri.substr(0, colon);
  p.authority = after.substr(0, end);
  p.rest = end == std::string_view::npos ? std::string_view{} : after.substr(end);
  return p;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool label_char_ok(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == ':' || c == '/';
}

// The window operations a window of the permission set may call.
constexpr std::array<std::string_view, 16> kAllowedOperations = {
    "window.minimize",       "window.maximize",      "window.unmaximize", "window.toggleMaximize",
    "window.isMaximized",    "window.startDragging", "window.close",      "window.destroy",
    "window.interceptClose", "dialog.open",          "dialog.save",       "event.listen",
    "event.unlisten",        "event.emit",           "webview.create",    "window.print",
};

}  // namespace

std::string own_origin() { return std::string(kScheme) + "://" + std::string(kHost); }
std::string index_uri() { return own_origin() + "/index.html"; }

// Any path, query or fragment is accepted; only scheme and authority are compared.
bool is_own_origin_uri(std::string_view uri) {
  auto p = split_uri(uri);
  return p && equals_nocase(p->scheme, kScheme) && equals_nocase(p->authority, kHost);
}

std::optional<std::string> embedded_path_for_uri(std::string_view uri) {
  auto p = split_uri(uri);
  if (!p || !equals_nocase(p->scheme, kScheme) || !equals_nocase(p->authority, kHost)) return std::nullopt;
  // The query and fragment are cut off first, and an empty path or "/" serves the index page.
  std::string_view path = p->rest.substr(0, p->rest.find_first_of("?#"));
  if (path.empty() || path == "/") return std::string("/index.html");
  if (path.front() != '/') return std::nullopt;
  std::string out;
  out.reserve(path.size());
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (path[i] == '%') {
      // A '%' needs two more characters: in "/a%2" (size 4) the '%' is at 2 and 4 >= 4 refuses the
      // address, as does any non-hex digit.
      if (i + 2 >= path.size()) return std::nullopt;
      int hi = hex_value(path[i + 1]), lo = hex_value(path[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      out.push_back(static_cast<char>(hi * 16 + lo));
      i += 2;
    } else {
      out.push_back(path[i]);
    }
  }
  return out;
}

std::string_view content_security_policy() {
  return "default-src 'self'; "
         "script-src 'self' 'wasm-unsafe-eval'; "
         "style-src 'self' 'unsafe-inline'; "
         "img-src 'self' data: blob: http: https:; "
         "media-src 'self' data: blob: http: https:; "
         "font-src 'self' data:; "
         "connect-src 'self' data: blob:; "
         "worker-src 'self' blob:; "
         "frame-src 'self' blob: data:; "
         "object-src 'none'; "
         "base-uri 'self'; "
         "form-action 'none'";
}

// "/assets/" is 8 bytes, so "/assets/app.js" gets the year-long immutable caching while
// "/assets/", "/assets/sub/x.js" and "/index.html" get no-cache.
std::string_view cache_control_for(std::string_view path) {
  // A name of the build's output folder, with no way up out of it.
  const bool built = path.starts_with("/assets/") && path.size() > 8 && path.find("/..") == std::string_view::npos &&
                     path.find('/', 8) == std::string_view::npos;
  return built ? "max-age=31536000, immutable" : "no-cache";
}

bool top_frame_uri_allowed(std::string_view uri) { return navigation_allowed(uri, Frame::Top); }

// Our own origin may load in any frame; the top frame may load nothing else. Subframes may also
// load about:blank, about:srcdoc, any data: address and blob: addresses whose inner address is of
// our own origin.
bool navigation_allowed(std::string_view uri, Frame frame) {
  if (is_own_origin_uri(uri)) return true;
  if (frame == Frame::Top) return false;
  if (equals_nocase(uri, "about:blank") || equals_nocase(uri, "about:srcdoc")) return true;
  if (starts_with_nocase(uri, "data:")) return true;
  if (starts_with_nocase(uri, "blob:")) return is_own_origin_uri(uri.substr(5));
  return false;
}

// "doc-" followed by 1 to 124 characters from label_char_ok, so at most 128 bytes in all.
bool is_document_label(std::string_view label) {
  if (!label.starts_with("doc-") || label.size() == 4 || label.size() > 128) return false;
  return std::all_of(label.begin() + 4, label.end(), label_char_ok);
}

bool label_in_permission_set(std::string_view label) { return label == "main" || is_document_label(label); }

// Both conditions must hold: the window is "main" or a document window, and the operation is in
// the fixed list.
bool operation_allowed(std::string_view label, std::string_view op) {
  if (!label_in_permission_set(label)) return false;
  return std::find(kAllowedOperations.begin(), kAllowedOperations.end(), op) != kAllowedOperations.end();
}

std::string operation_refused_message(std::string_view label, std::string_view op) {
  return std::string(op) + " not allowed on window \"" + std::string(label) +
         "\": the operation is not in the window's permission set";
}

// Accepts "index.html", "/index.html" or a full own-origin address whose path starts with
// "/index.html", and always returns the full own address: "index.html?doc=1" becomes index_uri() +
// "?doc=1". "/index.htmlx" is refused, as is any rest holding a space, control byte or backslash.
std::optional<std::string> window_page_uri(std::string_view url) {
  std::string_view rest;
  if (url.starts_with("index.html")) {
    rest = url.substr(10);
  } else if (url.starts_with("/index.html")) {
    rest = url.substr(11);
  } else if (is_own_origin_uri(url)) {
    auto p = split_uri(url);
    // The dereference relies on is_own_origin_uri having parsed the same address successfully.
    if (!p->rest.starts_with("/index.html")) return std::nullopt;
    rest = p->rest.substr(11);
  } else {
    return std::nullopt;
  }
  if (!rest.empty() && rest.front() != '?' && rest.front() != '#') return std::nullopt;
  for (char c : rest) {
    if (static_cast<unsigned char>(c) < 0x21 || c == '\\') return std::nullopt;
  }
  return index_uri() + std::string(rest);
}

// The loop covers every byte of got whatever it finds, and a size difference alone sets diff.
// Expected is read cyclically so the index stays in range; an empty expected token never matches.
bool token_matches(std::string_view got, std::string_view expected) {
  if (expected.empty()) return false;
  unsigned diff = got.size() == expected.size() ? 0u : 1u;
  for (std::size_t i = 0; i < got.size(); ++i) {
    diff |= static_cast<unsigned char>(got[i]) ^ static_cast<unsigned char>(expected[i % expected.size()]);
  }
  return diff == 0;
}

namespace {

// The UTF-16 code unit of the escape "\uXXXX" whose "u" is at json[at], or -1.
int escaped_unit(const std::string& json, std::size_t at) {
  // Four hex digits must follow the 'u', all inside the text.
  if (at + 4 >= json.size() || json[at] != 'u') return -1;
  int v = 0;
  for (std::size_t i = at + 1; i <= at + 4; ++i) {
    const int h = hex_value(json[i]);
    if (h < 0) return -1;
    v = v * 16 + h;
  }
  return v;
}

bool is_high_surrogate(int u) { return u >= 0xD800 && u <= 0xDBFF; }
bool is_low_surrogate(int u) { return u >= 0xDC00 && u <= 0xDFFF; }

}  // namespace

ArgsShape screen_args_text(std::string& json) {
  ArgsShape shape;
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < json.size(); ++i) {
    const char c = json[i];
    if (in_string) {
      if (c == '"') {
        in_string = false;
      } else if (c == '\\' && i + 1 < json.size()) {
        const int unit = escaped_unit(json, i + 1);
        if (unit < 0) {
          // Skipping the escaped character keeps an escaped quote from ending the string.
          ++i;  // a one-letter escape (or a broken one, left for the parser)
          continue;
        }
        if (is_high_surrogate(unit) && i + 7 < json.size() && json[i + 6] == '\\' &&
            is_low_surrogate(escaped_unit(json, i + 7))) {
          i += 11;  // a whole pair
          continue;
        }
        if (is_high_surrogate(unit) || is_low_surrogate(unit)) json.replace(i + 2, 4, "fffd");
        i += 5;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == ':') {
      ++shape.keys;
    } else if (c == '[' || c == '{') {
      shape.depth = std::max(shape.depth, ++depth);
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return shape;
}

// The order of checks matters: the token first, then kind and name, then size before the scan and
// the scan's limits before the parse, so oversized or deeply nested text is never built into a
// value. Empty arguments and a JSON null both become an empty object; any other non-object is
// refused.
Result<Request> decode_request(RawMessage message, std::string_view expected_token) {
  if (!token_matches(message.token, expected_token)) return fail("bridge message refused: not from this window's page");

  Request r;
  if (message.kind == "invoke") {
    r.kind = RequestKind::Invoke;
  } else if (message.kind == "op") {
    r.kind = RequestKind::Operation;
  } else if (message.kind.empty()) {
    return fail("bridge message without a kind");
  } else {
    return fail("bridge message of unknown kind");
  }
  if (message.name.empty()) return fail("bridge message without a name");
  r.name = std::move(message.name);

  std::string& text = message.args;
  if (text.empty()) {
    r.args = Json::object();
    return r;
  }
  if (text.size() > kMaxArgsBytes) {
    // Shifting by 20 gives the limit in MiB for the message.
    return fail(invalid_args_message("args", r.name,
                                     "the arguments are larger than " + std::to_string(kMaxArgsBytes >> 20) + " MiB"));
  }
  const ArgsShape shape = screen_args_text(text);
  if (shape.keys > kMaxArgsKeys) {
    return fail(
        invalid_args_message("args", r.name, "the arguments hold more than " + std::to_string(kMaxArgsKeys) + " keys"));
  }
  if (shape.depth > kMaxJsonDepth) {
    return fail(invalid_args_message("args", r.name,
                                     "the arguments nest deeper than " + std::to_string(kMaxJsonDepth) + " levels"));
  }
  Json args = Json::parse(text, nullptr, false);
  if (args.is_discarded()) return fail(invalid_args_message("args", r.name, "the arguments are not JSON text"));
  if (args.is_null()) {
    r.args = Json::object();
  } else if (args.is_object()) {
    r.args = std::move(args);
  } else {
    return fail("invalid args for " + r.name + ": expected an object");
  }
  return r;
}

// Uses an explicit stack instead of recursion, so deep values cannot exhaust the call stack. A
// scalar has depth 0, {} has 1 and [[1]] has 2.
std::size_t json_depth(const Json& value) {
  std::size_t deepest = 0;
  std::vector<std::pair<const Json*, std::size_t>> todo{{&value, 0}};
  while (!todo.empty()) {
    auto [v, depth] = todo.back();
    todo.pop_back();
    if (!v->is_structured()) continue;
    deepest = std::max(deepest, depth + 1);
    for (const auto& child : *v) {
      if (child.is_structured()) todo.emplace_back(&child, depth + 1);
    }
  }
  return deepest;
}

std::string dump_json(const Json& value) {
  // A value nested too deeply is replaced by a JSON string naming the limit. Invalid UTF-8 inside
  // strings becomes U+FFFD instead of throwing.
  if (json_depth(value) > kMaxJsonDepth) {
    return Json("JSON nested deeper than " + std::to_string(kMaxJsonDepth) + " levels").dump();
  }
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string encode_reply(bool ok, const Json& value_or_message) {
  // The recursion ends at once, since the message string has depth 0.
  if (json_depth(value_or_message) > kMaxJsonDepth) {
    return encode_reply(false, "reply nested deeper than " + std::to_string(kMaxJsonDepth) + " levels");
  }
  Json env = Json::object();
  env["ok"] = ok;
  env[ok ? "value" : "error"] = value_or_message;
  return dump_json(env);
}

const std::string& process_instance() {
  // Random, with the start time mixed in: two runs never share it, even when
  // the system gave them the same process id.
  static const std::string id = [] {
    // The 32 hex characters come from two 64-bit parts, each made of two random 32-bit draws; the
    // clock is mixed into the second part.
    std::random_device device;
    const auto started = static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
    const std::uint64_t parts[2] = {(static_cast<std::uint64_t>(device()) << 32) ^ device(),
                                    ((static_cast<std::uint64_t>(device()) << 32) ^ device()) ^ started};
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (std::uint64_t part : parts) {
      // Shifts 60 down to 0 in steps of 4 give 16 nibbles per part, high nibble first.
      for (int shift = 60; shift >= 0; shift -= 4) out.push_back(hex[(part >> shift) & 15]);
    }
    return out;
  }();
  return id;
}

std::string page_config_json(std::string_view handler_name, std::string_view token, std::string_view label,
                             const std::vector<std::string>& body_commands) {
  Json body_names = Json::array();
  for (const auto& name : body_commands) body_names.push_back(name);
  Json config = Json::object();
  config["handler"] = std::string(handler_name);
  config["token"] = std::string(token);
  config["label"] = std::string(label);
  config["origin"] = own_origin();
  config["instance"] = process_instance();
  config["bodyCommands"] = std::move(body_names);
  // The page learns the scheme transport's address, the name of its token header, the string size
  // at which strings are moved, and the name of the fast-lane function.
  config["bodyCall"] = Json{{"url", body_call_uri()},
                            {"tokenHeader", std::string(kTokenHeader)},
                            {"moveAt", kMovedStringBytes},
                            {"fastFunction", std::string(kBodyCallFunction)}};
  return dump_json(config);
}

// The block gives the constant block scope: the built script inside can see it, but it is not left
// behind as a global of the page.
std::string page_global_script(std::string_view built_script, std::string_view config_json) {
  std::string s;
  s.reserve(built_script.size() + config_json.size() + 64);
  s += "{\nconst ";
  s += kPageConfigName;
  s += " = ";
  s += config_json;
  s += ";\n";
  s += built_script;
  s += "\n}\n";
  return s;
}

CrashResponse after_page_crash(std::int64_t previous_crash_us, std::int64_t now_us) {
  // A crash counts as a loop only when an earlier crash is recorded (a positive time) within
  // kCrashLoopWindowUs of this one. The first crash, passed as 0, always reloads.
  if (previous_crash_us > 0 && now_us - previous_crash_us < kCrashLoopWindowUs) return CrashResponse::ShowError;
  return CrashResponse::Reload;
}

std::string_view page_reloaded_notice() { return "页面进程意外退出，窗口已重新载入页面。"; }

std::string page_crashed_html(std::string_view page_uri) {
  // The address goes into an attribute: only our own pages, escaped.
  std::string href = top_frame_uri_allowed(page_uri) ? std::string(page_uri) : index_uri();
  std::string escaped;
  for (char c : href) {
    switch (c) {
      case '&':
        escaped += "&amp;";
        break;
      case '"':
        escaped += "&quot;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      default:
        escaped += c;
    }
  }
  return "<!doctype html><html lang=\"zh-CN\"><head><meta charset=\"utf-8\"><title>vantorel</title></head>"
         "<body style=\"font-family:sans-serif;margin:48px\"><h1 id=\"page-crashed\">页面进程接连意外退出</h1>"
         "<p>页面在短时间内第二次意外退出，窗口不再自动重新载入。</p>"
         "<p><a id=\"reload\" href=\"" +
         escaped + "\">重新载入页面</a></p></body></html>";
}

// With "txt", "notes" and "notes." both become "notes.txt" and "a.md" stays as it is. An empty
// path, an empty extension or "*" returns the path unchanged.
std::string with_default_extension(const std::string& path, std::string_view first_extension) {
  if (first_extension.empty() || first_extension == "*" || path.empty()) return path;
  // ".bashrc" style names, and "notes.", count as names without an extension.
  const auto name = split_path(path).file_name;
  const auto extension = name ? file_extension(*name) : std::nullopt;
  if (extension && !extension->empty()) return path;
  std::string out = path;
  if (!out.empty() && out.back() == '.') out.pop_back();
  return out + "." + std::string(first_extension);
}

// Makes a case-insensitive pattern and brackets glob metacharacters so they match literally: "Md"
// gives "*.[mM][dD]" and "a?" gives "*.[aA][?]".
std::string extension_glob(std::string_view extension) {
  if (extension == "*" || extension.empty()) return "*";
  std::string glob = "*.";
  for (char c : extension) {
    unsigned char u = static_cast<unsigned char>(c);
    if (std::isalpha(u)) {
      glob += '[';
      glob += static_cast<char>(std::tolower(u));
      glob += static_cast<char>(std::toupper(u));
      glob += ']';
    } else if (c == '*' || c == '?' || c == '[' || c == ']') {
      glob += '[';
      glob += c;
      glob += ']';
    } else {
      glob += c;
    }
  }
  return glob;
}

}  // namespace vt::bridge
