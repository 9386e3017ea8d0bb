/*
 * Encodes bytes as padded base64 and decodes it in two ways. decode_base64 is lenient: it drops
 * ASCII whitespace, accepts unpadded tails and passes '=' anywhere. decode_base64_strict takes no
 * whitespace and needs padding that fills the last group to four, with the unused low bits set to
 * zero. Both decoders look each byte up in one 256-entry table built at compile time. They answer
 * errors through fail() rather than by throwing.
 */
#include "lib/base64.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

namespace vt {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint8_t kInvalid = 0xFF;
constexpr std::uint8_t kPad = 0xFE;

// Every byte starts as kInvalid, each alphabet character maps to its index 0–63, and '=' maps to
// kPad, so t >= 64 means "not a data symbol".
constexpr std::array<std::uint8_t, 256> make_table() {
  std::array<std::uint8_t, 256> t{};
  for (auto& v : t) v = kInvalid;
  for (std::uint8_t i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = i;
  t['='] = kPad;
  return t;
}
constexpr auto kTable = make_table();

// These whitespace bytes are skipped only by the lenient decoder. The strict one rejects them as
// invalid symbols.
bool is_dropped_space(unsigned char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

}  // namespace

std::string encode_base64(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  // The output is sized and filled with '=' up front, so the tail cases write only their data
  // symbols and the padding is already in place. For example, 4 bytes give 8 characters, and the
  // one leftover byte writes two symbols before "==".
  std::string out((n + 2) / 3 * 4, '=');
  char* o = out.data();
  std::size_t i = 0;
  for (; i + 3 <= n; i += 3) {
    const std::uint32_t v = (std::uint32_t{p[i]} << 16) | (std::uint32_t{p[i + 1]} << 8) | p[i + 2];
    *o++ = kAlphabet[(v >> 18) & 63];
    *o++ = kAlphabet[(v >> 12) & 63];
    *o++ = kAlphabet[(v >> 6) & 63];
    *o++ = kAlphabet[v & 63];
  }
  if (n - i == 1) {
    const std::uint32_t v = std::uint32_t{p[i]} << 16;
    o[0] = kAlphabet[(v >> 18) & 63];
    o[1] = kAlphabet[(v >> 12) & 63];
  } else if (n - i == 2) {
    const std::uint32_t v = (std::uint32_t{p[i]} << 16) | (std::uint32_t{p[i + 1]} << 8);
    o[0] = kAlphabet[(v >> 18) & 63];
    o[1] = kAlphabet[(v >> 12) & 63];
    o[2] = kAlphabet[(v >> 6) & 63];
  }
  return out;
}

Result<std::string> decode_base64(std::string_view text) {
  // First pass: the symbols that count, and a check of every byte.
  std::string symbols;
  symbols.reserve(text.size());
  for (unsigned char c : text) {
    if (is_dropped_space(c)) continue;
    symbols.push_back(static_cast<char>(c));
  }
  // One leftover symbol holds only 6 bits, too few for a byte. Leftovers of 2 or 3 symbols are
  // decoded as unpadded tails.
  if (symbols.size() % 4 == 1) return fail("base64 长度非法");
  for (unsigned char c : symbols) {
    if (kTable[c] == kInvalid) return fail("base64 内容非法");
  }

  std::string out;
  out.reserve(symbols.size() / 4 * 3 + 2);
  for (std::size_t g = 0; g < symbols.size(); g += 4) {
    const std::size_t len = std::min<std::size_t>(4, symbols.size() - g);
    std::uint32_t bits = 0;
    int pads = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      std::uint32_t v = 0;
      if (k < len) {
        const std::uint8_t t = kTable[static_cast<unsigned char>(symbols[g + k])];
        // A pad contributes zero bits and lowers how many bytes the group yields. "QQ==" gives 1
        // byte and "QUI" gives 2.
        if (t == kPad) {
          ++pads;
        } else {
          v = t;
        }
      }
      bits = (bits << 6) | v;
    }
    out.push_back(static_cast<char>((bits >> 16) & 0xFF));
    if (len >= 3 && pads <= 1) out.push_back(static_cast<char>((bits >> 8) & 0xFF));
    if (len == 4 && pads == 0) out.push_back(static_cast<char>(bits & 0xFF));
  }
  return out;
}

namespace {

// The offset is the byte's position in the input text, and the byte is printed as a decimal
// number.
std::string invalid_symbol(std::size_t offset, unsigned char byte) {
  return "Invalid symbol " + std::to_string(byte) + ", offset " + std::to_string(offset) + ".";
}

}  // namespace

Result<std::string> decode_base64_strict(std::string_view text) {
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  const std::size_t rem = n % 4;

  // A lone trailing byte that is not a symbol (a line break, say) is named as
  // such rather than as a length problem.
  if (rem == 1) {
    const unsigned char last = in[n - 1];
    if (last != '=' && kTable[last] == kInvalid) return fail(invalid_symbol(n - 1, last));
  }

  // Every complete group but the last holds four symbols, no padding.
  const std::size_t body = rem != 0 ? n - rem : (n >= 4 ? n - 4 : 0);
  std::string out;
  out.reserve(n / 4 * 3);
  for (std::size_t g = 0; g < body; g += 4) {
    std::uint32_t bits = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      const std::uint8_t t = kTable[in[g + k]];
      // This check rejects '=' inside the body as well as non-alphabet bytes.
      if (t >= 64) return fail(invalid_symbol(g + k, in[g + k]));
      bits = (bits << 6) | t;
    }
    out.push_back(static_cast<char>(bits >> 16));
    out.push_back(static_cast<char>((bits >> 8) & 0xFF));
    out.push_back(static_cast<char>(bits & 0xFF));
  }

  // The last group: up to four characters, possibly padded.
  std::size_t symbols = 0;
  std::size_t pads = 0;
  std::size_t first_pad = 0;
  unsigned char last_symbol = 0;
  std::uint8_t morsels[4] = {0, 0, 0, 0};
  for (std::size_t k = 0; body + k < n; ++k) {
    const unsigned char c = in[body + k];
    if (c == '=') {
      // A pad in position 0 or 1 is rejected, because two symbols are needed for even one byte.
      if (k < 2) return fail(invalid_symbol(body + k, c));
      if (pads == 0) first_pad = k;
      ++pads;
      continue;
    }
    // A symbol after padding is reported at the offset of the first pad.
    if (pads > 0) return fail(invalid_symbol(body + first_pad, '='));
    const std::uint8_t t = kTable[c];
    if (t >= 64) return fail(invalid_symbol(body + k, c));
    last_symbol = c;
    morsels[symbols++] = t;
  }
  if (n > 0 && symbols < 2) return fail("Invalid input length: " + std::to_string(body + symbols));
  // Unpadded tails fail here. For example, "QQ" gives (2+0)%4=2, while "QQ==" passes.
  if ((symbols + pads) % 4 != 0) return fail("Invalid padding");

  // 2 symbols yield 1 byte, 3 yield 2, and 4 yield 3.
  const std::size_t out_bytes = symbols * 6 / 8;
  const std::uint32_t bits = (std::uint32_t{morsels[0]} << 26) | (std::uint32_t{morsels[1]} << 20) |
                             (std::uint32_t{morsels[2]} << 14) | (std::uint32_t{morsels[3]} << 8);
  // The mask covers every bit after the output bytes. With out_bytes=1 it is 0x00FFFFFF, which
  // requires the low 4 bits of the second symbol to be zero, so each byte string has only one
  // accepted encoding.
  const std::uint32_t unused = out_bytes == 0 ? ~0u : (~0u >> (out_bytes * 8));
  // Empty input skips this check and decodes to an empty string.
  if (symbols > 0 && (bits & unused) != 0) {
    return fail("Invalid last symbol " + std::to_string(last_symbol) + ", offset " +
                std::to_string(body + symbols - 1) + ".");
  }
  for (std::size_t b = 0; b < out_bytes; ++b) out.push_back(static_cast<char>((bits >> (24 - 8 * b)) & 0xFF));
  return out;
}

}  // namespace vt
