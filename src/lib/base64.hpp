// The host's one Base64 codec (standard alphabet of RFC 4648, "=" padding).
// Two decoders: a lenient one for asset data from the interface, and a strict
// one for image uploads, which accepts only canonical padded text.
#pragma once
#include <string>
#include <string_view>

#include "lib/command_error.hpp"

namespace vt {

// Padded standard Base64 without line breaks; 4 * ceil(n / 3) characters.
std::string encode_base64(std::string_view bytes);

// Lenient: TAB, LF, FF, CR and space are dropped wherever they stand; "=" may
// stand anywhere and counts as padding of its group of four; groups after a
// padded group decode as usual. Fails with "base64 长度非法" (a length that
// leaves remainder 1 modulo 4) or "base64 内容非法" (any other byte).
Result<std::string> decode_base64(std::string_view text);

// Strict: padding to a multiple of four is required, nothing but the alphabet
// may stand before the padding, and unused low bits of the last symbol must be
// zero. The error is the decoder's own description, one of
// "Invalid symbol {byte}, offset {offset}.", "Invalid input length: {n}",
// "Invalid last symbol {byte}, offset {offset}." and "Invalid padding".
Result<std::string> decode_base64_strict(std::string_view text);

}  // namespace vt
