// Commands whose payload can be megabytes travel with their large strings
// outside JSON: the page posts the call to our own scheme, and the large
// texts ride as UTF-8 bytes after a short JSON header, both ways.
//
// A request:  POST vantorel://app/__bridge, headers X-Vantorel-Token (the
//             window's token), body = JSON header, "\n", then the moved
//             strings' bytes one after another. The header is
//             {"name": command, "args": {...}, "moved": [[key, byteLength], ...]}
//             where each moved key is a top-level argument left out of "args".
// A reply:    body = the bridge's reply envelope with every string of at least
//             kMovedStringBytes bytes replaced by null and listed in "moved" as
//             [path, byteLength] (path: the keys and indexes that lead to it,
//             [] for the value itself), "\n", then the moved strings' bytes.
// Neither header holds a raw newline: JSON text escapes them inside strings.
// The page's side of both lanes is the interface's bridge/bodyCall.ts.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/args.hpp"
#include "lib/command_error.hpp"
#include "lib/json.hpp"
#include "platform/core/bridge_rules.hpp"

namespace vt::bridge {

// The path of the transport on our own origin, and its full address.
inline constexpr std::string_view kBodyCallPath = "/__bridge";
std::string body_call_uri();
// Whether an address is the transport's (our origin, exactly that path, no
// query or fragment).
bool is_body_call_uri(std::string_view uri);

// The fast lane, used when the page process has our extension loaded: in our
// own top-level pages the extension gives the page the function
// kBodyCallFunction(token, body, done[, texts]). It hands the request to the
// host in sealed memory files attached to the user message kBodyCallMessage
// (its parameter the token) and calls done with the reply, or with a message
// when the exchange failed. Bodies and replies are those of the scheme
// transport, except that large texts may travel apart, each in a file of its
// own, so that neither side ever holds them as one block of bytes:
// - body is a Uint8Array or a list of them, which make up the first file, and
//   of strings, each sent as UTF-8 in a memory file of its own with a socket
//   beside it (two descriptors after the first file, in order): the message
//   goes before the string is encoded, and the page writes it while the host
//   already reads it (platform/core/memory_file.hpp, ArrivingText). Their
//   moved entries in the lead carry null for the length. Strings need texts.
// - The host's reply is its header in the first file and each moved string in
//   a file of its own. With texts, done gets the header's bytes and the list
//   of moved strings as text; without, the whole reply body as one Uint8Array.
// - texts, when given, is {encode(string) -> next, decode() -> feed}: next()
//   gives the string's UTF-8 bytes a piece at a time (a Uint8Array, read at
//   once) and null at its end; feed(bytes, last) takes a file's bytes a piece
//   at a time and returns the text with the last.
inline constexpr std::string_view kBodyCallMessage = "vantorel.body-call";
inline constexpr std::string_view kBodyCallFunction = "__vantorelBodyCall";

// The request header that carries the window's token.
inline constexpr std::string_view kTokenHeader = "X-Vantorel-Token";

// Strings of at least this many bytes leave the JSON of a reply.
inline constexpr std::size_t kMovedStringBytes = 4096;

// What the host knows of a request to the transport before reading its body.
struct BodyCallHeaders {
  std::string_view method;
  std::optional<std::string_view> origin;  // the Origin header, when sent
  std::optional<std::string_view> token;   // the token header, when sent
  std::string_view page_uri;               // the requesting window's page
};
// Why such a request is refused, or nothing when it may be served: only a
// POST from a window showing our own page, carrying that window's token, and
// with no Origin but our own (another page's, or a sandboxed frame's "null",
// is refused).
std::optional<std::string> body_call_refusal(const BodyCallHeaders& h, std::string_view expected_token);

// Decodes a request body into the call it carries, with the bridge's own
// refusals (the argument limits and messages of decode_request). texts are
// the moved strings that came apart from the body (the fast lane's separate
// files), taken in order by the moved entries whose length is null; they stay
// where they are, unread, as the call's attached texts (checked to be UTF-8
// when a command reads them). The texts moved inside the body are checked
// here and become string arguments.
struct BodyCall : Request {
  AttachedTexts attached;
};
Result<BodyCall> decode_body_call(std::string body, std::vector<AttachedText> texts = {});

// The reply body: the envelope with large strings moved out. The body is
// `header` followed by `segments` in order (kept apart so that no large string
// is copied to build it).
struct BodyReply {
  std::string header;  // JSON envelope and the "\n"
  std::vector<std::string> segments;
};
BodyReply encode_body_reply(bool ok, Json value_or_message);

}  // namespace vt::bridge
