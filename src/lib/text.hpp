// The one text module of the host: UTF-8 validity and, beside it, the decoders
// and Unicode rules that documents and search need.
#pragma once
#include <string_view>

namespace vt {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view bytes);

}  // namespace vt
