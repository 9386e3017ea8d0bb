// The UTF-8 validator against the byte-at-a-time state machine it replaced,
// kept here as the oracle: every input must get the same answer, whole and
// fed in blocks cut anywhere, and a checked read must agree with both.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "lib/text.hpp"
#include "platform/core/regular_file.hpp"
#include "s3/sigv4.hpp"
#include "support/test_support.hpp"

namespace vt {
namespace {

using Byte = std::uint8_t;

// Does the 8-byte word hold a byte with the high bit set?
inline bool has_high_bit(const Byte* p) {
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  return (w & 0x8080808080808080ull) != 0;
}

// Length of the ASCII run at the start of [p, end).
inline std::size_t ascii_run(const Byte* p, const Byte* end) {
  const Byte* q = p;
  while (end - q >= 8 && !has_high_bit(q)) q += 8;
  while (q < end && *q < 0x80) ++q;
  return static_cast<std::size_t>(q - p);
}

// UTF-8 validity as a branch-free state machine: each state is a bit offset
// (a multiple of 6) and a byte's row holds, at each state's offset, the
// offset of the state it leads to.
enum Utf8State : std::uint64_t {
  kAccept = 0,
  kReject = 6,
  kTail1 = 12,
  kTail2 = 18,
  kTail3 = 24,
  kAfterE0 = 30,
  kAfterED = 36,
  kAfterF0 = 42,
  kAfterF4 = 48,
};

constexpr std::uint64_t utf8_row(unsigned b) {
  std::uint64_t row = 0;
  auto go = [&](std::uint64_t from, std::uint64_t to) { row |= to << from; };
  auto cont = [&](unsigned lo, unsigned hi, std::uint64_t to) { return b >= lo && b <= hi ? to : kReject; };
  std::uint64_t first = kReject;
  if (b < 0x80)
    first = kAccept;
  else if (b >= 0xC2 && b <= 0xDF)
    first = kTail1;
  else if (b == 0xE0)
    first = kAfterE0;
  else if (b == 0xED)
    first = kAfterED;
  else if (b >= 0xE1 && b <= 0xEF)
    first = kTail2;
  else if (b == 0xF0)
    first = kAfterF0;
  else if (b >= 0xF1 && b <= 0xF3)
    first = kTail3;
  else if (b == 0xF4)
    first = kAfterF4;
  go(kAccept, first);
  go(kReject, kReject);
  go(kTail1, cont(0x80, 0xBF, kAccept));
  go(kTail2, cont(0x80, 0xBF, kTail1));
  go(kTail3, cont(0x80, 0xBF, kTail2));
  go(kAfterE0, cont(0xA0, 0xBF, kTail1));
  go(kAfterED, cont(0x80, 0x9F, kTail1));
  go(kAfterF0, cont(0x90, 0xBF, kTail2));
  go(kAfterF4, cont(0x80, 0x8F, kTail2));
  return row;
}

constexpr std::array<std::uint64_t, 256> kUtf8Rows = [] {
  std::array<std::uint64_t, 256> rows{};
  for (unsigned b = 0; b < 256; ++b) rows[b] = utf8_row(b);
  return rows;
}();

inline std::uint64_t utf8_step(std::uint64_t state, Byte b) { return (kUtf8Rows[b] >> state) & 63; }

// The state after [p, end), starting from `state`; stops early on a reject.
std::uint64_t utf8_run(std::uint64_t state, const Byte* p, const Byte* end) {
  while (p < end) {
    if (state == kAccept) {
      p += ascii_run(p, end);
      if (p >= end) break;
    }
    const Byte* stop = end - p > 64 ? p + 64 : end;
    while (p < stop) state = utf8_step(state, *p++);
    if (state == kReject) break;
  }
  return state;
}

inline bool block_is_ascii(const Byte* p) {
  std::uint64_t acc = 0;
  for (int i = 0; i < 64; i += 8) {
    std::uint64_t w;
    std::memcpy(&w, p + i, 8);
    acc |= w;
  }
  return (acc & 0x8080808080808080ull) == 0;
}

bool oracle_valid_utf8(std::string_view s) {
  const auto* p = reinterpret_cast<const Byte*>(s.data());
  const std::size_t n = s.size();
  constexpr std::size_t kStreams = 4;
  if (n < (64u << 10)) return utf8_run(kAccept, p, p + n) == kAccept;

  // Large texts go through four state machines at once, each over its own
  // quarter, which the processor runs side by side. Each quarter starts at
  // the first byte that is not a continuation byte; the quarter before it
  // runs up to there and must end between characters.
  const Byte* start[kStreams + 1];
  for (std::size_t k = 0; k < kStreams; ++k) {
    const Byte* q = p + k * (n / kStreams);
    if (k > 0) {
      for (int i = 0; i < 3 && (*q & 0xC0) == 0x80; ++i) ++q;
    }
    start[k] = q;
  }
  start[kStreams] = p + n;
  std::size_t len = static_cast<std::size_t>(start[kStreams] - start[kStreams - 1]);
  for (std::size_t k = 0; k + 1 < kStreams; ++k) len = std::min(len, static_cast<std::size_t>(start[k + 1] - start[k]));

  std::uint64_t st[kStreams] = {kAccept, kAccept, kAccept, kAccept};
  std::size_t i = 0;
  for (; i + 64 <= len; i += 64) {
    if ((st[0] | st[1] | st[2] | st[3]) == kAccept && block_is_ascii(start[0] + i) && block_is_ascii(start[1] + i) &&
        block_is_ascii(start[2] + i) && block_is_ascii(start[3] + i)) {
      continue;
    }
    for (std::size_t j = i; j < i + 64; ++j) {
      st[0] = utf8_step(st[0], start[0][j]);
      st[1] = utf8_step(st[1], start[1][j]);
      st[2] = utf8_step(st[2], start[2][j]);
      st[3] = utf8_step(st[3], start[3][j]);
    }
    if (st[0] == kReject || st[1] == kReject || st[2] == kReject || st[3] == kReject) return false;
  }
  for (std::size_t k = 0; k < kStreams; ++k) {
    if (utf8_run(st[k], start[k] + i, start[k + 1]) != kAccept) return false;
  }
  return true;
}

// The answer of the streaming validator when the bytes come in blocks cut
// at the given places.
bool fed_in_blocks(std::string_view s, const std::vector<std::size_t>& cuts) {
  Utf8Validator v;
  std::size_t at = 0;
  for (std::size_t cut : cuts) {
    if (cut < at || cut > s.size()) continue;
    v.feed(s.substr(at, cut - at));
    at = cut;
  }
  v.feed(s.substr(at));
  return v.finish();
}

// Bytes at the edges of every rule: ASCII, continuation ranges, the leads
// with restricted second bytes, and bytes that never occur.
constexpr std::array<unsigned char, 24> kEdges = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0,
                                                  0xBF, 0xC0, 0xC1, 0xC2, 0xDF, 0xE0, 0xE1, 0xEC,
                                                  0xED, 0xEE, 0xEF, 0xF0, 0xF3, 0xF4, 0xF5, 0xFF};

// Calls visit with every sequence of one to max_len edge bytes, for as long
// as it returns true.
template <class Visit>
void for_each_edge_sequence(std::size_t max_len, Visit visit) {
  std::string seq;
  for (std::size_t len = 1; len <= max_len; ++len) {
    std::size_t total = 1;
    for (std::size_t i = 0; i < len; ++i) total *= kEdges.size();
    for (std::size_t code = 0; code < total; ++code) {
      seq.clear();
      for (std::size_t c = code, i = 0; i < len; ++i, c /= kEdges.size())
        seq += static_cast<char>(kEdges[c % kEdges.size()]);
      if (!visit(seq)) return;
    }
  }
}

TEST(Utf8Validator, EverySequenceOfEdgeBytesAsTheOracleSays) {
  // Every sequence of up to four edge bytes, alone and placed at offsets
  // that put it in each kind of wide step (sixteen and thirty-two bytes of
  // ASCII and three-byte characters, at their ends too) and across a block
  // boundary.
  const std::string ascii(13, 'a');
  const std::string cjk = "\xE4\xB8\xAD\xE6\x96\x87\xE4\xB8\xAD\xE6\x96\x87";  // 中文中文
  // Long enough for the widest steps, ending at offsets 30 and 31 of one.
  const std::string long_cjk = cjk + cjk +
                               "\xE4\xB8\xAD\xE6\x96\x87"
                               "a";
  const std::string long_ascii(30, 'b');
  int failures = 0;
  for_each_edge_sequence(4, [&](const std::string& seq) {
    for (const std::string& input : {seq, ascii + seq + ascii, cjk + seq + cjk + ascii, ascii.substr(0, 3) + seq + cjk,
                                     long_cjk + seq + long_ascii, long_ascii + ascii + seq + long_cjk}) {
      const bool expected = oracle_valid_utf8(input);
      const bool whole = is_valid_utf8(input);
      const std::size_t mid = input.size() / 2;
      const bool blocks = fed_in_blocks(input, {mid - 1, mid, mid + 2});
      if (whole != expected || blocks != expected) {
        ++failures;
        ADD_FAILURE() << to_hex(input) << ": oracle " << expected << ", whole " << whole << ", in blocks " << blocks;
      }
    }
    return failures < 20;
  });
}

TEST(Utf8Validator, EdgeBytesAtEveryPlaceOfALongRun) {
  // Long runs are checked thirty-two bytes a step: every sequence of up to
  // three edge bytes at every offset of a step, among ASCII and among
  // three-byte characters, in the middle of a long text and at its very end
  // (where the last step may cut a character).
  auto prefix = [](std::size_t offset, bool cjk) {
    std::string s;
    if (cjk) {
      while (s.size() + 3 <= offset) s += "\xE4\xB8\xAD";
    }
    s.append(offset - s.size(), 'p');
    return s;
  };
  std::string cjk_tail;
  while (cjk_tail.size() < 96) cjk_tail += "\xE6\x96\x87";
  const std::string ascii_tail(96, 't');
  int failures = 0;
  for_each_edge_sequence(3, [&](const std::string& seq) {
    for (std::size_t offset = 0; offset < 34 && failures < 20; ++offset) {
      for (bool cjk : {false, true}) {
        const std::string head = prefix(offset, cjk);
        for (const std::string& input : {head + seq + (cjk ? cjk_tail : ascii_tail), prefix(64 + offset, cjk) + seq}) {
          const bool expected = oracle_valid_utf8(input);
          if (is_valid_utf8(input) != expected) {
            ++failures;
            ADD_FAILURE() << to_hex(input) << ": oracle " << expected;
          }
        }
      }
    }
    return failures < 20;
  });
}

TEST(Utf8Validator, RandomTextsAsTheOracleSays) {
  // Pieces of valid text with an occasional stray byte, short and long (the
  // oracle takes another route above 64 KiB).
  const std::vector<std::string> pieces = {
      "a",
      "plain ascii words ",
      "\n",
      "\xC3\xA4",
      "\xE4\xB8\xAD",
      "\xE6\x96\x87",
      "\xF0\x9F\x98\x80",
      "\xED\x9F\xBF",
      "\xEE\x80\x80",
      "\xEF\xBF\xBD",
      "\xF4\x8F\xBF\xBF",
      "\xE0\xA0\x80",
      "\xF0\x90\x80\x80",
  };
  const std::vector<std::string> strays = {"\x80",         "\xC0\xAF",         "\xED\xA0\x80", "\xF4\x90\x80\x80",
                                           "\xE0\x9F\xBF", "\xF0\x8F\xBF\xBF", "\xFF",         "\xC3",
                                           "\xE4\xB8",     "\xF0\x9F\x98"};
  std::mt19937 rng(7);
  int failures = 0;
  for (int round = 0; round < 3000 && failures < 20; ++round) {
    const std::size_t target = round % 100 == 0 ? 70000 + rng() % 5000 : rng() % 200;
    std::string s;
    while (s.size() < target) s += pieces[rng() % pieces.size()];
    if (round % 2) {
      const std::string& bad = strays[rng() % strays.size()];
      s.insert(rng() % (s.size() + 1), bad);
    }
    if (round % 7 == 0) s = s.substr(0, rng() % (s.size() + 1));  // may cut a character
    std::vector<std::size_t> cuts;
    for (int k = rng() % 6; k > 0; --k) cuts.push_back(rng() % (s.size() + 1));
    std::sort(cuts.begin(), cuts.end());
    const bool expected = oracle_valid_utf8(s);
    const bool whole = is_valid_utf8(s);
    const bool blocks = fed_in_blocks(s, cuts);
    if (whole != expected || blocks != expected) {
      ++failures;
      ADD_FAILURE() << "round " << round << " size " << s.size() << ": oracle " << expected << ", whole " << whole
                    << ", in blocks " << blocks;
    }
  }
}

TEST(Utf8Validator, ACheckedReadAgreesAcrossItsBlocks) {
  // A read checks its blocks as they arrive: a character cut by a block
  // boundary of the read, a truncated last character and a bad byte in the
  // second block must be judged as the whole file would be.
  test::TempDir dir;
  const std::string big(256 * 1024 - 1, 'x');  // a three-byte character spans the first block boundary
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"character across a block boundary", big + "\xE4\xB8\xAD" + std::string(300000, 'y')},
      {"last character cut short", big + std::string(300000, 'y') + "\xE4\xB8"},
      {"bad continuation in the second block", big + "\xE4\x41\xAD" + "tail"},
      {"surrogate across the boundary", big + "\xED\xA0\x80"},
      {"empty file", ""},
      {"mark and text", "\xEF\xBB\xBF" + big + "\xF0\x9F\x98\x80"},
  };
  for (const auto& c : cases) {
    test::write_file(dir / "f.md", c.bytes);
    BoundedRead r = read_regular_file(dir / "f.md", 64u << 20, ReadOptions{.check_utf8 = true});
    ASSERT_TRUE(r.ok()) << c.what;
    EXPECT_EQ(r.bytes, c.bytes) << c.what;
    ASSERT_TRUE(r.valid_utf8.has_value()) << c.what;
    EXPECT_EQ(*r.valid_utf8, oracle_valid_utf8(c.bytes)) << c.what;
    // The document read takes the answer as it stands.
    DocumentText doc = decode_document(std::string(r.bytes), r.valid_utf8);
    EXPECT_EQ(doc.text, decode_document(std::string_view(c.bytes)).text) << c.what;
  }
  // A read that was not asked to check says nothing about validity.
  EXPECT_FALSE(read_regular_file(dir / "f.md", 64u << 20).valid_utf8.has_value());
}

TEST(Utf8Validator, LargeReadsAreWholeAtHugePageSizes) {
  // Large reads land in buffers sized in whole huge pages: files just under,
  // at and over such sizes, with characters across the 2 MiB and read-block
  // boundaries and a bad byte near the end, read back byte for byte with
  // the validity the oracle gives.
  test::TempDir dir;
  constexpr std::size_t kMiB = 1u << 20;
  std::mt19937 rng(5);
  std::string chinese;
  while (chinese.size() < 6 * kMiB + 64) {
    const unsigned c = 0x4E00 + rng() % 0x51A6;
    chinese += static_cast<char>(0xE0 | (c >> 12));
    chinese += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    chinese += static_cast<char>(0x80 | (c & 0x3F));
    if (rng() % 16 == 0) chinese += " text\n";
  }
  for (std::size_t size : {4 * kMiB - 1, 4 * kMiB, 4 * kMiB + 1, 6 * kMiB + 17}) {
    for (bool bad : {false, true}) {
      std::string bytes = chinese.substr(0, size);
      if (bad) bytes[size - 5] = '\xFF';
      test::write_file(dir / "big.md", bytes);
      ReadOptions checked;
      checked.check_utf8 = true;
      BoundedRead r = read_regular_file(dir / "big.md", 64u << 20, checked);
      ASSERT_TRUE(r.ok()) << size;
      EXPECT_TRUE(r.bytes == bytes) << size << (bad ? " with a bad byte" : "");
      ASSERT_TRUE(r.valid_utf8.has_value());
      EXPECT_EQ(*r.valid_utf8, oracle_valid_utf8(bytes)) << size << (bad ? " with a bad byte" : "");
      std::string buffer = "old", cause;
      ASSERT_EQ(read_regular_file_into(dir / "big.md", 64u << 20, buffer, cause), ReadFailure::None);
      EXPECT_TRUE(buffer == bytes) << size;
    }
  }
}

TEST(Utf8Validator, ReusedReadBufferHoldsOnlyTheNewFile) {
  // The buffer a search worker keeps is reused: a short file after a long
  // one, and a failed read, leave nothing of an earlier file.
  test::TempDir dir;
  test::write_file(dir / "long.md", std::string(10000, 'L'));
  test::write_file(dir / "short.md", "short");
  test::write_file(dir / "big.md", std::string(2001, 'B'));
  std::string buffer, cause;
  EXPECT_EQ(read_regular_file_into(dir / "long.md", 2000 * 10, buffer, cause), ReadFailure::None);
  EXPECT_EQ(buffer, std::string(10000, 'L'));
  EXPECT_EQ(read_regular_file_into(dir / "short.md", 2000, buffer, cause), ReadFailure::None);
  EXPECT_EQ(buffer, "short");
  EXPECT_EQ(read_regular_file_into(dir / "big.md", 2000, buffer, cause), ReadFailure::TooLarge);
  EXPECT_EQ(buffer, "");
  EXPECT_EQ(read_regular_file_into(dir / "missing.md", 2000, buffer, cause), ReadFailure::Open);
  EXPECT_EQ(buffer, "");
  EXPECT_NE(cause, "");
}

}  // namespace
}  // namespace vt
