// The text module against a reference decoder: Node's TextDecoder decodes the
// same bytes and its output (and whether its fatal mode refuses them) must be
// what ours gives, byte for byte.
//
// Node's TextDecoder maps the label "gbk" to a legacy converter without the
// four-byte sequences; its "gb18030" decoder is the Encoding Standard's, which
// is what browsers use for "gbk" as well, so that is the reference here.
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/wait.h>

#include <random>
#include <string>
#include <vector>

#include "lib/json.hpp"
#include "lib/text.hpp"
#include "s3/sigv4.hpp"
#include "support/test_support.hpp"

namespace vt {
namespace {

using Bytes = std::string;

// Decodes every input with Node's TextDecoder for `label`; for each input the
// text and whether the fatal decoder accepted it.
struct Reference {
  std::string text;
  bool clean;
};
std::vector<Reference> node_decode(const std::string& label, const std::vector<Bytes>& inputs) {
  test::TempDir dir;
  Json in = Json::array();
  for (const auto& b : inputs) in.push_back(to_hex(b));
  test::write_file(dir / "in.json", in.dump());
  test::write_file(dir / "decode.js", R"JS(
const fs = require('fs');
const [label, file] = process.argv.slice(2);
const loose = new TextDecoder(label, { ignoreBOM: true });
const strict = new TextDecoder(label, { fatal: true, ignoreBOM: true });
const out = JSON.parse(fs.readFileSync(file, 'utf8')).map((h) => {
  const bytes = Buffer.from(h, 'hex');
  let clean = true;
  try { strict.decode(bytes); } catch { clean = false; }
  return [loose.decode(bytes), clean];
});
process.stdout.write(JSON.stringify(out));
)JS");
  std::string cmd = "node " + (dir / "decode.js").string() + " " + label + " " + (dir / "in.json").string();
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) throw std::runtime_error("cannot start node");
  std::string out;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int status = pclose(p);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("node failed: " + cmd);
  std::vector<Reference> refs;
  for (auto& r : Json::parse(out)) refs.push_back({r[0].get<std::string>(), r[1].get<bool>()});
  return refs;
}

std::vector<Bytes> random_inputs(const std::vector<unsigned char>& alphabet, int count, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> len(1, 12);
  std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1);
  std::vector<Bytes> out;
  for (int i = 0; i < count; ++i) {
    Bytes b;
    for (int k = len(rng); k > 0; --k) b += static_cast<char>(alphabet[pick(rng)]);
    out.push_back(b);
  }
  return out;
}

void expect_same_as_node(const std::string& label, DecodedText (*decode)(std::string_view),
                         const std::vector<Bytes>& inputs) {
  auto refs = node_decode(label, inputs);
  ASSERT_EQ(refs.size(), inputs.size());
  int failures = 0;
  for (size_t i = 0; i < inputs.size() && failures < 20; ++i) {
    DecodedText d = decode(inputs[i]);
    bool same = d.text == refs[i].text && d.lossy == !refs[i].clean;
    if (!same) ++failures;
    EXPECT_TRUE(same) << label << " bytes " << to_hex(inputs[i]) << ": got " << to_hex(d.text) << " lossy " << d.lossy
                      << ", reference " << to_hex(refs[i].text) << " lossy " << !refs[i].clean;
  }
}

Bytes b(std::initializer_list<int> v) {
  Bytes s;
  for (int c : v) s += static_cast<char>(c);
  return s;
}

TEST(TextDecoding, GbkMatchesReferenceOnEveryCodeAndOnMalformedInput) {
  std::vector<Bytes> inputs = {
      "",
      b({0x80}),
      b({0xD6, 0xD0, 0xCE, 0xC4}) /* 中文 */,
      b({0x81, 0x30, 0x81, 0x30}) /* U+0080 */,
      b({0x81, 0x35, 0xF4, 0x37}),
      b({0x84, 0x31, 0xA4, 0x37}) /* U+FFFD itself, not a replacement */,
      b({0x84, 0x31, 0xA4, 0x39}),
      b({0x84, 0x31, 0xA5, 0x30}),
      b({0x90, 0x30, 0x81, 0x30}) /* U+10000 */,
      b({0xE3, 0x32, 0x9A, 0x35}) /* U+10FFFF */,
      b({0xE3, 0x32, 0x9A, 0x36}),
      b({0xFE, 0x39, 0xFE, 0x39}),
      b({0xA3, 0xA0}),
      b({0xA6, 0xD9}),
      b({0xA8, 0xBC}),
      b({0xFE, 0x51}),
      b({0xFF}),
      b({0x81}),
      b({0x81, 0x30}),
      b({0x81, 0x30, 0x81}),
      b({0x81, 0x7F}),
      b({0x81, 0x30, 0x41}),
      b({0x81, 0x30, 0x81, 0x41}),
      b({0x81, 0xFF}),
      b({0x81, 0x80}),
      b({0x41, 0x81, 0x42}),
      "plain ascii text",
  };
  // Every two-byte code and every four-byte code below U+10000.
  for (int lead = 0x81; lead <= 0xFE; ++lead) {
    for (int trail = 0x40; trail <= 0xFE; ++trail) inputs.push_back(b({lead, trail}));
  }
  for (int p = 0; p < 39420; ++p) {
    inputs.push_back(b({0x81 + p / 12600, 0x30 + p / 1260 % 10, 0x81 + p / 10 % 126, 0x30 + p % 10}));
  }
  auto fuzz = random_inputs({0x00, 0x30, 0x35, 0x39, 0x40, 0x41, 0x7E, 0x7F, 0x80, 0x81, 0x84, 0x90, 0xA0, 0xA1, 0xA3,
                             0xD6, 0xE3, 0xFE, 0xFF},
                            3000, 1);
  inputs.insert(inputs.end(), fuzz.begin(), fuzz.end());
  expect_same_as_node("gb18030", decode_gbk, inputs);
}

TEST(TextDecoding, Utf16AndUtf8MatchReference) {
  std::vector<Bytes> u16 = {
      "",
      b({0x41}),
      b({0x41, 0x00}),
      b({0x41, 0x00, 0x42}) /* odd length */,
      b({0x3D, 0xD8, 0x00, 0xDE}) /* U+1F600 in LE */,
      b({0x3D, 0xD8}) /* lead at the end */,
      b({0x3D, 0xD8, 0x41}) /* lead and a lone byte */,
      b({0x00, 0xDC, 0x41, 0x00}) /* lone trail */,
      b({0x3D, 0xD8, 0x41, 0x00}) /* lead then a letter */,
      b({0x3D, 0xD8, 0x3D, 0xD8, 0x00, 0xDE}),
      b({0xFF, 0xFE, 0x41, 0x00}),
      b({0x2D, 0x4E, 0x87, 0x65}),
  };
  auto fuzz = random_inputs({0x00, 0x41, 0xD8, 0xDB, 0xDC, 0xDF, 0x3D, 0xFE, 0xFF}, 2000, 2);
  u16.insert(u16.end(), fuzz.begin(), fuzz.end());
  expect_same_as_node("utf-16le", decode_utf16le, u16);
  expect_same_as_node("utf-16be", decode_utf16be, u16);

  std::vector<Bytes> u8 = {
      "",
      "h\xC3\xA9llo",
      b({0xE0, 0x80, 0x80}),
      b({0xED, 0xA0, 0x80}),
      b({0xF4, 0x90, 0x80, 0x80}),
      b({0xC0, 0xAF}),
      b({0xF0, 0x9F, 0x98}),
      b({0xE4, 0xB8}),
      b({0xEF, 0xBF, 0xBD}) /* U+FFFD itself */,
  };
  auto fuzz8 = random_inputs(
      {0x41, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC2, 0xE0, 0xED, 0xEF, 0xF0, 0xF4, 0xF5, 0xFF}, 3000, 3);
  u8.insert(u8.end(), fuzz8.begin(), fuzz8.end());
  expect_same_as_node("utf-8", decode_utf8, u8);
  for (const auto& bytes : u8) {
    EXPECT_EQ(is_valid_utf8(bytes), !decode_utf8(bytes).lossy) << to_hex(bytes);
    EXPECT_EQ(decode_utf8_lossy(bytes), decode_utf8(bytes).text);
  }
}

TEST(TextDecoding, LargeTextsAreValidatedWholeAcrossTheirParts) {
  // Long texts are checked in parts side by side; a character may straddle
  // any part boundary, and a fault anywhere must still be found.
  for (size_t shift = 0; shift < 4; ++shift) {
    std::string text(shift, 'a');
    while (text.size() < 70000) text += "\xE4\xB8\xAD\xF0\x9F\x98\x80 ascii \xC3\xA9";
    ASSERT_TRUE(is_valid_utf8(text)) << shift;
    std::vector<size_t> spots = {0, text.size() - 1, text.size() / 2};
    for (size_t q = 1; q < 4; ++q) {
      for (size_t d = 0; d < 8; ++d) spots.push_back(q * (text.size() / 4) + d - 4);
    }
    for (size_t at : spots) {
      std::string bad = text;
      bad[at] = '\xFF';
      EXPECT_FALSE(is_valid_utf8(bad)) << shift << " " << at;
      std::string cut = text.substr(0, at) + text.substr(at + 1);  // drops one byte of whatever is there
      EXPECT_EQ(is_valid_utf8(cut), (static_cast<unsigned char>(text[at]) < 0x80)) << shift << " " << at;
    }
  }
}

TEST(TextDecoding, DocumentsPickTheirEncodingByMarkThenValidity) {
  struct Case {
    Bytes bytes;
    std::string text;
    TextEncoding encoding;
    bool had_bom;
    bool lossy;
  };
  const std::string euro = "\xE2\x82\xAC", zhongwen = "\xE4\xB8\xAD\xE6\x96\x87", fffd = "\xEF\xBF\xBD";
  std::vector<Case> cases = {
      {"", "", TextEncoding::Utf8, false, false},
      {b({0xEF, 0xBB, 0xBF}), "", TextEncoding::Utf8, true, false},
      {b({0xFF, 0xFE}), "", TextEncoding::Utf16LE, true, false},
      {b({0xFE, 0xFF}), "", TextEncoding::Utf16BE, true, false},
      {b({0x41}), "A", TextEncoding::Utf8, false, false},
      {b({0x80}), euro, TextEncoding::Gbk, false, false},
      {"a\r\n" + zhongwen, "a\r\n" + zhongwen, TextEncoding::Utf8, false, false},
      {b({0xD6, 0xD0, 0xCE, 0xC4}), zhongwen, TextEncoding::Gbk, false, false},
      // A UTF-8 mark and a bad byte later: the rest is read as GBK.
      {b({0xEF, 0xBB, 0xBF, 0x41, 0xD6, 0xD0}), "A\xE4\xB8\xAD", TextEncoding::Gbk, true, false},
      {b({0xEF, 0xBB, 0xBF, 0x41, 0xFF}), "A" + fffd, TextEncoding::Gbk, true, true},
      // ... and a second mark in that rest selects its own decoder.
      {b({0xEF, 0xBB, 0xBF, 0xFF, 0xFE, 0x41, 0x00, 0x00, 0xD8}), "A" + fffd, TextEncoding::Gbk, true, true},
      {b({0xFF, 0xFE, 0x2D, 0x4E, 0x87, 0x65}), zhongwen, TextEncoding::Utf16LE, true, false},
      {b({0xFE, 0xFF, 0x4E, 0x2D, 0x65, 0x87, 0x00}), zhongwen + fffd, TextEncoding::Utf16BE, true, true},
      {b({0xFF, 0xFE, 0x00, 0xDC}), fffd, TextEncoding::Utf16LE, true, true},
      // Without a mark, UTF-16 is not recognised.
      {b({0x41, 0x00}), std::string("A\0", 2), TextEncoding::Utf8, false, false},
  };
  for (const auto& c : cases) {
    DocumentText d = decode_document(c.bytes);
    EXPECT_EQ(d.text, c.text) << to_hex(c.bytes);
    EXPECT_EQ(encoding_label(d.encoding), encoding_label(c.encoding)) << to_hex(c.bytes);
    EXPECT_EQ(d.had_bom, c.had_bom) << to_hex(c.bytes);
    EXPECT_EQ(d.lossy, c.lossy) << to_hex(c.bytes);
  }
}

TEST(TextDecoding, SearchDecodingDropsAUtf8MarkAndSniffsOthers) {
  struct Case {
    Bytes bytes;
    std::string text;
  };
  std::vector<Case> cases = {
      {b({0xEF, 0xBB, 0xBF, 0x41}), "A"},
      {b({0xEF, 0xBB, 0xBF, 0xD6, 0xD0}), "\xE4\xB8\xAD"},
      {b({0xFF, 0xFE, 0x41, 0x00}), "A"},
      {b({0xFE, 0xFF, 0x00, 0x41}), "A"},
      {b({0xD6, 0xD0, 0x0A}), "\xE4\xB8\xAD\n"},
      // A second UTF-8 mark selects the UTF-8 decoder for the rest.
      {b({0xEF, 0xBB, 0xBF, 0xEF, 0xBB, 0xBF, 0x80}), "\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_for_search(c.bytes).text, c.text) << to_hex(c.bytes);
}

TEST(TextRules, LowerCasingWhiteSpaceAndScalarCuts) {
  struct Lower {
    std::string in, out;
  };
  for (const auto& c : std::vector<Lower>{
           {"Hello World", "hello world"},
           {"\xC3\x84PFEL", "\xC3\xA4pfel"},                                          // ÄPFEL
           {"\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3", "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82"},  // ΟΔΟΣ: final sigma
           {"I\xC4\xB0", "ii\xCC\x87"},                                               // İ lower-cases to i + dot above
           {"\xE4\xB8\xAD\xE6\x96\x87"
            "ABC",
            "\xE4\xB8\xAD\xE6\x96\x87"
            "abc"},
           {"\xF0\x90\x90\x80", "\xF0\x90\x90\xA8"},  // Deseret, outside the BMP
           {"C:/Notes", "c:/notes"},
           {"\xCE\xA3\xC3\x84", "\xCF\x83\xC3\xA4"},  // sigma not at the end of a word
       }) {
    EXPECT_EQ(to_lower_full(c.in), c.out) << c.in;
  }

  struct Trim {
    std::string in, out;
  };
  for (const auto& c : std::vector<Trim>{
           {"  a b \t\r\n", "a b"},
           {"\xE3\x80\x80x\xE3\x80\x80", "x"},  // ideographic space
           {"\xC2\xA0x\xE2\x80\xA8", "x"},      // no-break space, line separator
           {"\xE2\x80\xA8x\xC2\x85", "x"},      // line separator, next line
           {"a\nb", "a\nb"},
           {"\xE2\x80\x8Bx", "\xE2\x80\x8Bx"},  // zero width space is not White_Space
           {" \t ", ""},
           {"", ""},
       }) {
    EXPECT_EQ(trim_white_space(c.in), c.out) << c.in;
  }

  EXPECT_TRUE(is_white_space(U'\u3000'));
  EXPECT_TRUE(is_white_space(U'\n'));
  EXPECT_FALSE(is_white_space(U'\u200B'));

  const std::string mixed = "a\xE4\xB8\xAD\xF0\x9F\x98\x80z";  // a 中 😀 z
  EXPECT_EQ(count_scalars(mixed), 4u);
  struct Cut {
    size_t n;
    std::string out;
  };
  for (const auto& c : std::vector<Cut>{
           {0, ""}, {1, "a"}, {2, "a\xE4\xB8\xAD"}, {3, "a\xE4\xB8\xAD\xF0\x9F\x98\x80"}, {4, mixed}, {99, mixed}}) {
    EXPECT_EQ(first_scalars(mixed, c.n), c.out) << c.n;
  }
}

}  // namespace
}  // namespace vt
