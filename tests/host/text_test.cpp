#include <gtest/gtest.h>

#include <string>

#include "lib/text.hpp"

namespace vt {
namespace {

TEST(TextLossyDecoding, ReplacesEachIllFormedPartOnce) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"plain", "plain"},
      {"\xE4\xB8\xAD\xE6\x96\x87", "\xE4\xB8\xAD\xE6\x96\x87"},
      {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},
      // A truncated three-byte sequence is one replacement, not two.
      {"a\xE4\xB8" "b", "a\xEF\xBF\xBD" "b"},
      {"\xE4\xB8", "\xEF\xBF\xBD"},
      // Surrogates and overlong forms: each byte stands alone.
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xF0\x9F\x98", "\xEF\xBF\xBD"},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_utf8_lossy(c.in), c.out) << c.in;
}

TEST(TextTrim, RemovesUnicodeWhiteSpaceAtBothEndsOnly) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"  a b \n", "a b"},
      {"\xE3\x80\x80" "x" "\xC2\xA0", "x"},          // ideographic space, no-break space
      {"\xE2\x80\xA8x\xC2\x85", "x"},                // line separator, next line
      {"\xE2\x80\x8Bx", "\xE2\x80\x8Bx"},            // zero-width space is not White_Space
      {" \t\r\n", ""},
      {"", ""},
      {"a\nb", "a\nb"},
  };
  for (const auto& c : cases) EXPECT_EQ(trim_white_space(c.in), c.out) << c.in;
}

TEST(TextLower, FullMappingsAndAscii) {
  EXPECT_EQ(to_lower_full("C:/Notes"), "c:/notes");
  EXPECT_EQ(to_lower_full("EXT::Foo"), "ext::foo");
  // Capital I with dot above lower-cases to two characters.
  EXPECT_EQ(to_lower_full("\xC4\xB0"), "i\xCC\x87");
  // Sigma at the end of a word takes its final form.
  EXPECT_EQ(to_lower_full("\xC3\x84\xCE\xA3"), "\xC3\xA4\xCF\x82");
  EXPECT_EQ(to_lower_full("\xCE\xA3\xC3\x84"), "\xCF\x83\xC3\xA4");
  EXPECT_EQ(to_lower_full("\xE4\xB8\xAD"), "\xE4\xB8\xAD");
}

}  // namespace
}  // namespace vt
