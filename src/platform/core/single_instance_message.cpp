/*
 * Frames a later start's request as one length-prefixed byte string and reads it back. encode
 * builds the body first and then puts its size in front. decode checks that size against the
 * limits before it walks the counted strings. A partial buffer gives Incomplete, so the caller can
 * append more bytes and call decode again.
 */
#include "platform/core/single_instance_message.hpp"

#include <cstdint>
#include <iterator>

namespace vt::handover {

namespace {

// Writes the low byte first, whatever the host's byte order: 0x01020304 appends 04 03 02 01.
void put_u32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

std::uint32_t get_u32(const unsigned char* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

constexpr std::size_t kLeadingStrings = 2;

}  // namespace

std::string encode(const std::vector<std::string>& argv, const std::string& cwd, const std::string& startup_id) {
  std::string body;
  // The count includes the working folder and the startup id, so two arguments give 4.
  put_u32(body, static_cast<std::uint32_t>(argv.size() + kLeadingStrings));
  for (const std::string* s : {&cwd, &startup_id}) {
    put_u32(body, static_cast<std::uint32_t>(s->size()));
    body += *s;
  }
  for (const auto& a : argv) {
    put_u32(body, static_cast<std::uint32_t>(a.size()));
    body += a;
  }
  // For example, argv {"a"}, cwd "/" and an empty id give a body of 4+5+4+5 = 18 bytes, and a
  // message of 22 bytes.
  std::string msg;
  put_u32(msg, static_cast<std::uint32_t>(body.size()));
  return msg + body;
}

Parse decode(const std::string& buf, SecondStart* out) {
  if (buf.size() < 4) return Parse::Incomplete;
  auto* p = reinterpret_cast<const unsigned char*>(buf.data());
  std::size_t total = get_u32(p);
  // A total under 4 cannot hold the count. The bound is checked before waiting for the bytes, so
  // an oversized claim is refused at once.
  if (total > kHandoverMaxBytes || total < 4) return Parse::Refused;
  // Bytes beyond the declared frame mean the peer sent more than its one message.
  if (buf.size() > 4 + total) return Parse::Refused;
  if (buf.size() < 4 + total) return Parse::Incomplete;
  std::size_t pos = 4;
  const std::size_t end = 4 + total;
  std::size_t count = get_u32(p + pos);
  pos += 4;
  if (count < kLeadingStrings || count > kHandoverMaxArgs + kLeadingStrings) return Parse::Refused;
  std::vector<std::string> strings;
  strings.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    // pos never passes end, so these subtractions cannot wrap and each length is bounded without
    // overflow.
    if (end - pos < 4) return Parse::Refused;
    std::size_t len = get_u32(p + pos);
    pos += 4;
    if (end - pos < len) return Parse::Refused;
    strings.emplace_back(buf.data() + pos, len);
    pos += len;
  }
  // Bytes left over after the last counted string make the frame malformed.
  if (pos != end) return Parse::Refused;
  out->cwd = std::move(strings[0]);
  out->startup_id = std::move(strings[1]);
  out->args.assign(std::make_move_iterator(strings.begin() + kLeadingStrings), std::make_move_iterator(strings.end()));
  return Parse::Done;
}

}  // namespace vt::handover
