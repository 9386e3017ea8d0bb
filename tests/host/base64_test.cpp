// The host's Base64 codec: RFC 4648 vectors, the lenient decoder used for
// asset data and the strict decoder used for image uploads.
#include <gtest/gtest.h>

#include <random>

#include "lib/base64.hpp"

namespace vt {
namespace {

TEST(Base64, EncodesTheRfc4648Vectors) {
  // Three bytes become four characters, and a final one or two bytes take "==" or "=". The last
  // case needs the explicit length 3, because the literal holds a NUL byte.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {std::string("\0\xff\xfe", 3), "AP/+"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(encode_base64(bytes), text) << text;
}

TEST(Base64, BothDecodersInvertTheEncoderForAnyBytes) {
  // The fixed seed repeats the same bytes on every run. Lengths 0 to 299 cover each remainder
  // modulo 3.
  std::mt19937 rng(7);
  for (std::size_t n = 0; n < 300; ++n) {
    std::string bytes(n, '\0');
    for (char& c : bytes) c = static_cast<char>(rng());
    const std::string text = encode_base64(bytes);
    // The encoded length rounds up to whole groups. For n = 4: (4 + 2) / 3 * 4 = 8.
    ASSERT_EQ(text.size(), (n + 2) / 3 * 4);
    auto lenient = decode_base64(text);
    auto strict = decode_base64_strict(text);
    ASSERT_TRUE(lenient.ok() && strict.ok()) << text;
    EXPECT_EQ(lenient.value(), bytes);
    EXPECT_EQ(strict.value(), bytes);
  }
}

// One row serves both tables. An empty error means the decode must succeed and give bytes.
struct Case {
  std::string text;
  std::string bytes;  // expected bytes, or
  std::string error;  // expected message
};

TEST(Base64, LenientDecoderTable) {
  // The lenient decoder takes missing padding ("QQ" gives "A") and skips space, tab, CR, LF and
  // form feed. A vertical tab or a 0x80 byte is kept and counted instead. "QQ==\x80" has five
  // characters, so it fails on length first. With four 0x80 bytes the length is 8, and it fails on
  // content.
  const Case cases[] = {
      {"QQ", "A", ""},
      {"QUI", "AB", ""},
      {"QQ==QUI=", "AAB", ""},  // two padded texts joined decode to both
      {"Q Q = =", "A", ""},
      {"\tQ\nU\r\fI = \n", "AB", ""},
      {"", "", ""},
      {" \n\t", "", ""},
      {"Q=", "@", ""},  // "=" counts as zero bits of its group
      {"QUJD", "ABC", ""},
      {"QUJDR", "", "base64 长度非法"},
      {"Q", "", "base64 长度非法"},
      {"QQ-=", "", "base64 内容非法"},
      {"QQ_=", "", "base64 内容非法"},
      {"\vQQ=", "", "base64 内容非法"},   // vertical tab is not dropped
      {"\vQQ==", "", "base64 长度非法"},  // ... and counts for the length
      {"QQ==\x80", "", "base64 长度非法"},
      {"QQ==\x80\x80\x80\x80", "", "base64 内容非法"},
  };
  for (const auto& c : cases) {
    auto r = decode_base64(c.text);
    if (c.error.empty()) {
      ASSERT_TRUE(r.ok()) << c.text << ": " << r.error().message;
      EXPECT_EQ(r.value(), c.bytes) << c.text;
    } else {
      ASSERT_FALSE(r.ok()) << c.text;
      EXPECT_EQ(r.error().message, c.error) << c.text;
    }
  }
}

TEST(Base64, StrictDecoderTable) {
  // The strict decoder needs full padding, allows no whitespace, and rejects a final symbol whose
  // unused low bits are set. In "QR==", 'R' (82 in ASCII, index 17) leaves a 1 bit. Offsets count
  // from zero, so in "QQ==QQ==" the first '=' at offset 2 already fails, because padding is not
  // last.
  const Case cases[] = {
      {"QQ==", "A", ""},
      {"QUI=", "AB", ""},
      {"", "", ""},
      {"QQ", "", "Invalid padding"},
      {"QQ=", "", "Invalid padding"},
      {"QUJDRA", "", "Invalid padding"},
      {"QR==", "", "Invalid last symbol 82, offset 1."},
      {"QUJ=", "", "Invalid last symbol 74, offset 2."},
      {"QQ==\n", "", "Invalid symbol 10, offset 4."},
      {"QQ\n==", "", "Invalid symbol 10, offset 2."},
      {"QUJD\nQQ==", "", "Invalid symbol 10, offset 4."},
      {"Q", "", "Invalid input length: 1"},
      {"QUJDR", "", "Invalid input length: 5"},
      {"QQ==QQ==", "", "Invalid symbol 61, offset 2."},
      {"Q===", "", "Invalid symbol 61, offset 1."},
      {"QQ=Q", "", "Invalid symbol 61, offset 2."},
      {"QQ-=", "", "Invalid symbol 45, offset 2."},
      {" QQ==", "", "Invalid symbol 32, offset 0."},
  };
  for (const auto& c : cases) {
    auto r = decode_base64_strict(c.text);
    if (c.error.empty()) {
      ASSERT_TRUE(r.ok()) << c.text << ": " << r.error().message;
      EXPECT_EQ(r.value(), c.bytes) << c.text;
    } else {
      ASSERT_FALSE(r.ok()) << c.text;
      EXPECT_EQ(r.error().message, c.error) << c.text;
    }
  }
}

}  // namespace
}  // namespace vt
