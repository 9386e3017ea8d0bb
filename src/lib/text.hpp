// The one text module of the host: UTF-8 validity, the decoders for documents
// in other encodings, and the Unicode rules (lower-casing, white space, cutting
// by scalar values) that documents and search need.
//
// The decoders follow the WHATWG Encoding Standard, as browsers do: they never
// fail, every malformed or unmappable sequence becomes U+FFFD, and they report
// whether that happened so a caller can warn before the text is saved over.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vt {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view bytes);

// The same check over bytes that arrive in blocks: a character may be split
// between two blocks.
class Utf8Validator {
 public:
  void feed(std::string_view block);
  // Whether everything fed is valid UTF-8 and ends between characters.
  bool finish() const { return !bad_ && pending_size_ == 0; }
  // Whether an error has been seen already (further blocks cannot mend it).
  bool failed() const { return bad_; }

 private:
  unsigned char pending_[4] = {};  // the start of a character cut by the block's end
  std::size_t pending_size_ = 0;
  bool bad_ = false;
};

// Text produced by a decoder, always valid UTF-8. `lossy` is true when at least
// one byte sequence could not be decoded and was replaced by U+FFFD (a U+FFFD
// that the input itself encodes does not count).
struct DecodedText {
  std::string text;
  bool lossy = false;
};

// The Encoding Standard's UTF-8 decoder: each ill-formed part (its maximal
// subpart) becomes U+FFFD. Nothing is refused.
DecodedText decode_utf8(std::string_view bytes);
// The same, when only the text matters.
std::string decode_utf8_lossy(std::string_view bytes);
// The Encoding Standard's gbk decoder, which is its gb18030 decoder: one-,
// two- and four-byte sequences, 0x80 as U+20AC.
DecodedText decode_gbk(std::string_view bytes);
// The Encoding Standard's UTF-16LE and UTF-16BE decoders (no byte-order mark
// handling: the caller drops the mark). Unpaired surrogates and an odd last
// byte become U+FFFD.
DecodedText decode_utf16le(std::string_view bytes);
DecodedText decode_utf16be(std::string_view bytes);

enum class TextEncoding { Utf8, Utf16LE, Utf16BE, Gbk };

// The label a document's encoding is reported with: "UTF-8", "UTF-16LE",
// "UTF-16BE" or "GBK".
std::string_view encoding_label(TextEncoding encoding);

// The Encoding Standard's "decode" with GBK as the fallback encoding: a leading
// byte-order mark (EF BB BF, FE FF, FF FE) selects UTF-8, UTF-16BE or UTF-16LE
// and is dropped; without one the bytes are decoded as GBK.
struct SniffedText {
  std::string text;
  TextEncoding encoding = TextEncoding::Gbk;  // the encoding actually used
  bool had_bom = false;
  bool lossy = false;
};
SniffedText decode_sniffing_bom(std::string_view bytes);

// How documents are read: a UTF-8 mark is dropped and the rest, when valid
// UTF-8, is the text ("UTF-8"), otherwise it goes through decode_sniffing_bom
// and is reported as "GBK"; FF FE and FE FF select UTF-16LE/BE; without a mark,
// valid UTF-8 is the text and anything else is GBK.
struct DocumentText {
  std::string text;
  TextEncoding encoding = TextEncoding::Utf8;
  bool had_bom = false;
  bool lossy = false;
};
DocumentText decode_document(std::string_view bytes);
// The same, reusing the buffer when the bytes are already the text.
// `valid_utf8`, when given, is whether the bytes are valid UTF-8 (as a read
// that checked them found), so they are not checked a second time.
DocumentText decode_document(std::string&& bytes, std::optional<bool> valid_utf8 = std::nullopt);

// How searched files are read: a UTF-8 mark is dropped; valid UTF-8 is the
// text; anything else goes through decode_sniffing_bom.
DecodedText decode_for_search(std::string_view bytes);

// Full Unicode lower-casing (language-neutral, one character may become
// several, the final-sigma rule included) of UTF-8 text. Ill-formed input is
// decoded lossily first.
std::string to_lower_full(std::string_view utf8);

// The Unicode White_Space property (line breaks included).
bool is_white_space(char32_t c);

// The text without the characters of the Unicode White_Space property at
// either end (the ideographic space U+3000 included). Bytes that are not valid
// UTF-8 end the trim where they stand.
std::string_view trim_white_space(std::string_view utf8);

// The longest prefix holding at most `count` Unicode scalar values (never
// cuts a character in two). For valid UTF-8 input.
std::string_view first_scalars(std::string_view utf8, std::size_t count);

// Number of Unicode scalar values in valid UTF-8 text.
std::size_t count_scalars(std::string_view utf8);

}  // namespace vt
