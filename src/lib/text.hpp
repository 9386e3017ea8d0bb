// The one text module of the host: UTF-8 validity and, beside it, the decoders
// and Unicode rules that documents and search need.
#pragma once
#include <string>
#include <string_view>

namespace vt {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view bytes);

// The text without the characters of the Unicode White_Space property at
// either end (the ideographic space U+3000 included). Bytes that are not valid
// UTF-8 end the trim where they stand.
std::string_view trim_white_space(std::string_view text);

// Bytes read as UTF-8, each ill-formed part (its maximal subpart) replaced by
// U+FFFD. Nothing is refused.
std::string decode_utf8_lossy(std::string_view bytes);

// The Unicode White_Space property (line breaks included).
bool is_white_space(char32_t c);

// Full Unicode lower-casing (language-neutral, one character may become
// several) of valid UTF-8 text.
std::string to_lower_full(std::string_view utf8);

}  // namespace vt
