#include "platform/core/body_transport.hpp"

#include <utility>

#include "lib/args.hpp"
#include "lib/text.hpp"

namespace vt::bridge {

namespace {

bool same_nocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The first line of a request body: the command and the moved arguments.
// Bounded: it names no argument values.
constexpr std::size_t kMaxLeadBytes = 64 * 1024;

CommandError malformed() { return fail("bridge message refused: a malformed request body"); }

void move_large_strings(Json& value, Json& path, Json& moved, std::vector<std::string>& segments) {
  if (value.is_string()) {
    auto& text = value.get_ref<std::string&>();
    if (text.size() < kMovedStringBytes) return;
    moved.push_back(Json::array({path, text.size()}));
    segments.push_back(std::move(text));
    value = nullptr;
  } else if (value.is_object()) {
    for (auto& [key, member] : value.items()) {
      path.push_back(key);
      move_large_strings(member, path, moved, segments);
      path.erase(path.size() - 1);
    }
  } else if (value.is_array()) {
    for (std::size_t i = 0; i < value.size(); ++i) {
      path.push_back(i);
      move_large_strings(value[i], path, moved, segments);
      path.erase(path.size() - 1);
    }
  }
}

}  // namespace

std::string body_call_uri() { return own_origin() + std::string(kBodyCallPath); }

bool is_body_call_uri(std::string_view uri) {
  if (!is_own_origin_uri(uri)) return false;
  const std::size_t authority_end = uri.find("://") + 3 + kHost.size();
  return uri.substr(authority_end) == kBodyCallPath;
}

std::optional<std::string> body_call_refusal(const BodyCallHeaders& h, std::string_view expected_token) {
  if (!top_frame_uri_allowed(h.page_uri)) return "bridge refused: the page is not one of the application's own";
  // A request from another origin carries its Origin (a sandboxed frame's is
  // "null"); WebKit sends none for our own page's, which is same-origin.
  // Without it a request is same-origin or a plain cross-origin one, and
  // those cannot carry the token header.
  if (h.origin && !same_nocase(*h.origin, own_origin())) {
    return "bridge refused: the request does not come from the application's own origin";
  }
  if (!h.token || !token_matches(*h.token, expected_token)) {
    return "bridge message refused: not from this window's page";
  }
  if (h.method != "POST") return "bridge refused: calls are posted";
  return std::nullopt;
}

Result<BodyCall> decode_body_call(std::string body, std::vector<AttachedText> texts) {
  const std::size_t lead_end = body.find('\n');
  if (lead_end == std::string::npos || lead_end > kMaxLeadBytes) return malformed();
  const std::size_t args_end = body.find('\n', lead_end + 1);
  if (args_end == std::string::npos) return malformed();

  Json lead = Json::parse(std::string_view(body).substr(0, lead_end), nullptr, false);
  if (!lead.is_object()) return malformed();
  auto name = lead.find("name");
  auto moved = lead.find("moved");
  if (name == lead.end() || !name->is_string() || moved == lead.end() || !moved->is_array()) return malformed();

  // The arguments pass the bridge's own limits and checks.
  RawMessage raw;
  raw.token = "body";
  raw.kind = "invoke";
  raw.name = name->get<std::string>();
  raw.args = body.substr(lead_end + 1, args_end - lead_end - 1);
  auto request = decode_request(std::move(raw), "body");
  if (!request) return request.error();
  BodyCall call;
  static_cast<Request&>(call) = std::move(request.value());

  std::size_t at = args_end + 1;
  std::size_t next_text = 0;
  for (const Json& entry : *moved) {
    if (!entry.is_array() || entry.size() != 2 || !entry[0].is_string()) return malformed();
    const std::string& key = entry[0].get_ref<const std::string&>();
    auto not_utf8 = [&] { return fail(invalid_args_message(key, call.name, "invalid value: the text is not UTF-8")); };
    if (entry[1].is_null()) {
      // A text that came apart from the body stays where it is; it is
      // checked to be UTF-8 as it is read (read_attached_text).
      if (next_text == texts.size()) return malformed();
      AttachedText& text = texts[next_text++];
      // A key given in both ways counts once, as the text.
      call.args.erase(key);
      std::erase_if(call.attached, [&](const auto& a) { return a.first == key; });
      call.attached.emplace_back(key, std::move(text));
    } else if (entry[1].is_number_unsigned()) {
      const auto length = entry[1].get<std::uint64_t>();
      if (length > body.size() - at) return malformed();
      std::string text = body.substr(at, length);
      at += length;
      if (!is_valid_utf8(text)) return not_utf8();
      std::erase_if(call.attached, [&](const auto& a) { return a.first == key; });
      call.args[key] = std::move(text);
    } else {
      return malformed();
    }
  }
  if (at != body.size() || next_text != texts.size()) return malformed();
  return call;
}

BodyReply encode_body_reply(bool ok, Json value_or_message) {
  Json env = Json::object();
  env["ok"] = ok;
  BodyReply reply;
  Json moved = Json::array();
  if (ok) {
    Json path = Json::array();
    move_large_strings(value_or_message, path, moved, reply.segments);
    env["value"] = std::move(value_or_message);
  } else {
    env["error"] = std::move(value_or_message);
  }
  env["moved"] = std::move(moved);
  reply.header = dump_json(env);
  reply.header.push_back('\n');
  return reply;
}

}  // namespace vt::bridge
