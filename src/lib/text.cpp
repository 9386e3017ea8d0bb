#include "lib/text.hpp"

#if defined(__SSE2__)
#include <immintrin.h>
#endif
#include <unicode/ucasemap.h>
#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "lib/large_buffer.hpp"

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

}  // namespace

namespace {

// Collects UTF-8 output through a small buffer, so the hot loops write bytes
// without checking the string's capacity for each one.
class Utf8Writer {
 public:
  explicit Utf8Writer(std::size_t expected) { reserve_large(out_, expected); }

  void put(char32_t cp) {
    if (n_ > kSize - 4) flush();
    char* b = buf_ + n_;
    if (cp < 0x80) {
      b[0] = static_cast<char>(cp);
      n_ += 1;
    } else if (cp < 0x800) {
      b[0] = static_cast<char>(0xC0 | (cp >> 6));
      b[1] = static_cast<char>(0x80 | (cp & 0x3F));
      n_ += 2;
    } else if (cp < 0x10000) {
      b[0] = static_cast<char>(0xE0 | (cp >> 12));
      b[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      b[2] = static_cast<char>(0x80 | (cp & 0x3F));
      n_ += 3;
    } else {
      b[0] = static_cast<char>(0xF0 | (cp >> 18));
      b[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      b[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      b[3] = static_cast<char>(0x80 | (cp & 0x3F));
      n_ += 4;
    }
  }

  void replacement() {
    put(0xFFFD);
    lossy_ = true;
  }

  void bytes(const Byte* p, std::size_t len) {
    if (len <= kSize - n_) {
      std::memcpy(buf_ + n_, p, len);
      n_ += len;
    } else {
      flush();
      out_.append(reinterpret_cast<const char*>(p), len);
    }
  }

  DecodedText finish() {
    flush();
    return DecodedText{std::move(out_), lossy_};
  }

 private:
  void flush() {
    out_.append(buf_, n_);
    n_ = 0;
  }
  static constexpr std::size_t kSize = 16384;
  char buf_[kSize];
  std::size_t n_ = 0;
  std::string out_;
  bool lossy_ = false;
};

// ---------------------------------------------------------------------------
// gb18030 tables, built once from ICU's gb18030 converter. ICU's mapping is
// the same as the Encoding Standard's index except for the few two-byte codes
// that the Standard (following GB18030-2022) maps differently; those are set
// here explicitly, so the result does not depend on the ICU version.

constexpr std::size_t kTwoBytePointers = 126 * 190;  // leads 81..FE, trails 40..7E, 80..FE
constexpr std::size_t kRangePointers = 39420;        // four-byte codes below U+10000

struct Gb18030Tables {
  std::vector<std::uint16_t> two_byte;  // 0: no mapping
  std::vector<std::uint16_t> ranges;    // four-byte pointer -> BMP code point
};

constexpr std::array<std::pair<std::uint16_t, std::uint16_t>, 19> kTwoByteCorrections{{
    {0x199B, 0x3000}, {0x1C0E, 0xFE10}, {0x1C0F, 0xFE12}, {0x1C10, 0xFE11}, {0x1C11, 0xFE13},
    {0x1C12, 0xFE14}, {0x1C13, 0xFE15}, {0x1C14, 0xFE16}, {0x1C21, 0xFE17}, {0x1C22, 0xFE18},
    {0x1C28, 0xFE19}, {0x5CDF, 0x9FB4}, {0x5CE7, 0x9FB5}, {0x5CEC, 0x9FB6}, {0x5CED, 0x9FB7},
    {0x5CF3, 0x9FB8}, {0x5D04, 0x9FB9}, {0x5D15, 0x9FBA}, {0x5D25, 0x9FBB},
}};

// Converts `count` sequences of `width` bytes each (laid out back to back in
// `in`) and stores the one BMP code point each gives, or 0.
void convert_each(UConverter* cnv, const std::vector<char>& in, std::size_t width, std::vector<std::uint16_t>& out) {
  const std::size_t count = in.size() / width;
  out.assign(count, 0);
  for (std::size_t i = 0; i < count; ++i) {
    UChar u[4];
    UErrorCode err = U_ZERO_ERROR;
    ucnv_reset(cnv);
    int32_t n = ucnv_toUChars(cnv, u, 4, in.data() + i * width, static_cast<int32_t>(width), &err);
    if (U_SUCCESS(err) && n == 1 && !U16_IS_SURROGATE(u[0])) out[i] = u[0];
  }
}

const Gb18030Tables& gb18030_tables() {
  static const Gb18030Tables tables = [] {
    Gb18030Tables t;
    UErrorCode err = U_ZERO_ERROR;
    std::unique_ptr<UConverter, decltype(&ucnv_close)> cnv(ucnv_open("gb18030", &err), &ucnv_close);
    if (U_FAILURE(err)) throw std::runtime_error(std::string("GB18030 converter unavailable: ") + u_errorName(err));
    // Unmappable input must show up as an error, not as a substitute.
    ucnv_setToUCallBack(cnv.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);

    std::vector<char> two;
    two.reserve(kTwoBytePointers * 2);
    for (int lead = 0x81; lead <= 0xFE; ++lead) {
      for (int trail = 0x40; trail <= 0xFE; ++trail) {
        if (trail == 0x7F) continue;
        two.push_back(static_cast<char>(lead));
        two.push_back(static_cast<char>(trail));
      }
    }
    convert_each(cnv.get(), two, 2, t.two_byte);
    for (auto [pointer, cp] : kTwoByteCorrections) t.two_byte[pointer] = cp;

    std::vector<char> four;
    four.reserve(kRangePointers * 4);
    for (std::size_t p = 0; p < kRangePointers; ++p) {
      four.push_back(static_cast<char>(0x81 + p / 12600));
      four.push_back(static_cast<char>(0x30 + p / 1260 % 10));
      four.push_back(static_cast<char>(0x81 + p / 10 % 126));
      four.push_back(static_cast<char>(0x30 + p % 10));
    }
    convert_each(cnv.get(), four, 4, t.ranges);
    // Pointer 7457 is the one exception of the Standard's range algorithm.
    t.ranges[7457] = 0xE7C7;
    return t;
  }();
  return tables;
}

inline bool in(Byte b, Byte lo, Byte hi) { return b >= lo && b <= hi; }

// Decodes the UTF-16 code units of [p, p + n); `big` selects the byte order.
template <bool Big>
DecodedText decode_utf16(std::string_view bytes) {
  const auto* p = reinterpret_cast<const Byte*>(bytes.data());
  const std::size_t n = bytes.size();
  Utf8Writer w(n + n / 2);
  auto unit = [p](std::size_t i) -> char32_t {
    return Big ? (char32_t{p[i]} << 8 | p[i + 1]) : (char32_t{p[i + 1]} << 8 | p[i]);
  };
  std::size_t i = 0;
  bool pending_error = n % 2 != 0;  // a lone last byte
  while (i + 1 < n) {
    char32_t u = unit(i);
    if (u < 0xD800 || u > 0xDFFF) {
      w.put(u);
      i += 2;
    } else if (u <= 0xDBFF) {
      if (i + 3 < n) {
        char32_t u2 = unit(i + 2);
        if (u2 >= 0xDC00 && u2 <= 0xDFFF) {
          w.put(0x10000 + ((u - 0xD800) << 10) + (u2 - 0xDC00));
          i += 4;
        } else {
          // The unpaired lead is replaced; the unit after it is read again.
          w.replacement();
          i += 2;
        }
      } else {
        // A lead surrogate at the end (with or without a lone byte after it)
        // is one malformed sequence.
        pending_error = true;
        i = n;
      }
    } else {
      w.replacement();
      i += 2;
    }
  }
  if (pending_error) w.replacement();
  return w.finish();
}

}  // namespace

namespace {

constexpr std::uint64_t kHighBits = 0x8080808080808080ull;

inline std::uint64_t load64(const Byte* p) {
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}

// The length of the character a lead byte starts, 0 for a byte that cannot
// start one (a continuation byte, C0, C1, F5 to FF).
inline std::size_t utf8_length(Byte c) {
  if (c < 0x80) return 1;
  if (c < 0xC2) return 0;
  if (c < 0xE0) return 2;
  if (c < 0xF0) return 3;
  if (c < 0xF5) return 4;
  return 0;
}

// Checks sixteen bytes a step for as long as they hold only ASCII and
// three-byte characters led by E1..EC or EE..EF (E0 and ED restrict the
// second byte; they, and every other lead, go to the byte-wise check), which
// covers ASCII and most Chinese text. Starts and stops between characters;
// returns where it stopped.
#if defined(__SSE2__)
inline const Byte* wide_steps_sse2(const Byte* p, const Byte* end) {
  const __m128i mask_c0 = _mm_set1_epi8(static_cast<char>(0xC0)), cont = _mm_set1_epi8(static_cast<char>(0x80));
  const __m128i mask_f0 = _mm_set1_epi8(static_cast<char>(0xF0)), lead3 = _mm_set1_epi8(static_cast<char>(0xE0));
  const __m128i ed = _mm_set1_epi8(static_cast<char>(0xED));
  // The continuation bytes at the start of this step that the leads at 14
  // and 15 of the step before call for.
  unsigned carried = 0;
  // Steps do not depend on each other's outcome, so the processor runs them
  // side by side.
  while (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const unsigned high = static_cast<unsigned>(_mm_movemask_epi8(v));
    if ((high | carried) == 0) {
      p += 16;
      continue;
    }
    const unsigned c = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(v, mask_c0), cont)));
    const unsigned any3 = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(v, mask_f0), lead3)));
    const unsigned special =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, lead3), _mm_cmpeq_epi8(v, ed))));
    const unsigned l = any3 & ~special;
    // Every byte is ASCII, a good lead or a continuation byte, and the
    // continuation bytes are exactly the two after each lead.
    if ((high & ~(c | l)) != 0 || c != ((((l << 1) | (l << 2)) & 0xFFFF) | carried)) break;
    carried = ((l >> 15) & 1 ? 3u : 0u) | ((l >> 14) & 1);
    p += 16;
  }
  // Back to the start of a character the last step left unfinished.
  return p - ((carried & 2) ? 1 : (carried & 1) ? 2 : 0);
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// The same, thirty-two bytes a step, where the processor has AVX2.
__attribute__((target("avx2"))) const Byte* wide_steps_avx2(const Byte* p, const Byte* end) {
  const __m256i mask_c0 = _mm256_set1_epi8(static_cast<char>(0xC0)), cont = _mm256_set1_epi8(static_cast<char>(0x80));
  const __m256i mask_f0 = _mm256_set1_epi8(static_cast<char>(0xF0)), lead3 = _mm256_set1_epi8(static_cast<char>(0xE0));
  const __m256i ed = _mm256_set1_epi8(static_cast<char>(0xED));
  std::uint64_t carried = 0;
  while (end - p >= 32) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const std::uint64_t high = static_cast<std::uint32_t>(_mm256_movemask_epi8(v));
    if ((high | carried) == 0) {
      p += 32;
      continue;
    }
    const std::uint64_t c =
        static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_and_si256(v, mask_c0), cont)));
    const std::uint64_t any3 =
        static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_and_si256(v, mask_f0), lead3)));
    const std::uint64_t special = static_cast<std::uint32_t>(
        _mm256_movemask_epi8(_mm256_or_si256(_mm256_cmpeq_epi8(v, lead3), _mm256_cmpeq_epi8(v, ed))));
    const std::uint64_t l = any3 & ~special;
    if ((high & ~(c | l)) != 0 || c != ((((l << 1) | (l << 2)) & 0xFFFFFFFFull) | carried)) break;
    carried = ((l >> 31) & 1 ? 3u : 0u) | ((l >> 30) & 1);
    p += 32;
  }
  return p - ((carried & 2) ? 1 : (carried & 1) ? 2 : 0);
}

// Checks whole 32-byte steps of any UTF-8 with table look-ups, after
// Keiser and Lemire ("Validating UTF-8 in less than one instruction per
// byte"): the high and low halves of each byte and the high half of the byte
// after it each pick the set of errors that pair could be part of, and a pair
// is in error when all three agree; the third and fourth bytes of a character
// are checked against the leads two and three bytes before them. Starts
// between characters. Returns where it stopped, between characters (a
// character the last step cut is left to the caller), or nullptr when the
// steps hold an error.
__attribute__((target("avx2"))) const Byte* table_steps_avx2(const Byte* p, const Byte* end) {
  // The errors a pair of bytes may show.
  constexpr Byte kTooShort = 1 << 0;      // a lead not followed by a continuation byte
  constexpr Byte kTooLong = 1 << 1;       // ASCII followed by a continuation byte
  constexpr Byte kOverlong3 = 1 << 2;     // E0 80..9F
  constexpr Byte kTooLarge = 1 << 3;      // F4 90..BF, F5..FF
  constexpr Byte kSurrogate = 1 << 4;     // ED A0..BF
  constexpr Byte kOverlong2 = 1 << 5;     // C0, C1
  constexpr Byte kTooLarge1000 = 1 << 6;  // F5..FF 80..8F
  constexpr Byte kOverlong4 = 1 << 6;     // F0 80..8F
  constexpr Byte kTwoConts = 1 << 7;      // two continuation bytes (an error unless a lead calls for them)
  constexpr Byte kCarry = kTooShort | kTooLong | kTwoConts;
  // By the high half of the first byte of the pair.
  static constexpr Byte kFirstHigh[16] = {kTooLong,
                                          kTooLong,
                                          kTooLong,
                                          kTooLong,
                                          kTooLong,
                                          kTooLong,
                                          kTooLong,
                                          kTooLong,
                                          kTwoConts,
                                          kTwoConts,
                                          kTwoConts,
                                          kTwoConts,
                                          kTooShort | kOverlong2,
                                          kTooShort,
                                          kTooShort | kOverlong3 | kSurrogate,
                                          kTooShort | kTooLarge | kTooLarge1000 | kOverlong4};
  // By the low half of the first byte.
  static constexpr Byte kFirstLow[16] = {kCarry | kOverlong3 | kOverlong2 | kOverlong4,
                                         kCarry | kOverlong2,
                                         kCarry,
                                         kCarry,
                                         kCarry | kTooLarge,
                                         kCarry | kTooLarge | kTooLarge1000,
                                         kCarry | kTooLarge | kTooLarge1000,
                                         kCarry | kTooLarge | kTooLarge1000,
                                         kCarry | kTooLarge | kTooLarge1000,
                                         kCarry | kTooLarge | kTooLarge1000,
                                         kCarry | kTooLarge | kTooLarge1000,
                                         kCarry | kTooLarge | kTooLarge1000,
                                         kCarry | kTooLarge | kTooLarge1000,
                                         kCarry | kTooLarge | kTooLarge1000 | kSurrogate,
                                         kCarry | kTooLarge | kTooLarge1000,
                                         kCarry | kTooLarge | kTooLarge1000};
  // By the high half of the second byte.
  static constexpr Byte kSecondHigh[16] = {kTooShort,
                                           kTooShort,
                                           kTooShort,
                                           kTooShort,
                                           kTooShort,
                                           kTooShort,
                                           kTooShort,
                                           kTooShort,
                                           kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge1000 | kOverlong4,
                                           kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge,
                                           kTooLong | kOverlong2 | kTwoConts | kSurrogate | kTooLarge,
                                           kTooLong | kOverlong2 | kTwoConts | kSurrogate | kTooLarge,
                                           kTooShort,
                                           kTooShort,
                                           kTooShort,
                                           kTooShort};
  const __m256i first_high = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(kFirstHigh)));
  const __m256i first_low = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(kFirstLow)));
  const __m256i second_high =
      _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(kSecondHigh)));
  const __m256i low_half = _mm256_set1_epi8(0x0F);
  // A step ending inside a character: its last three bytes exceed these.
  const __m256i last_bytes_max =
      _mm256_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                       -1, -1, -1, -1, -1, static_cast<char>(0xEF), static_cast<char>(0xDF), static_cast<char>(0xBF));
  __m256i prev = _mm256_setzero_si256();
  __m256i prev_incomplete = _mm256_setzero_si256();
  __m256i error = _mm256_setzero_si256();
  const Byte* q = p;
  while (end - q >= 32) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q));
    if (_mm256_movemask_epi8(v) == 0) {
      // ASCII: only a character the last step left open can be wrong here.
      error = _mm256_or_si256(error, prev_incomplete);
      prev_incomplete = _mm256_setzero_si256();
    } else {
      // The bytes one, two and three places before each byte of this step.
      const __m256i joined = _mm256_permute2x128_si256(prev, v, 0x21);
      const __m256i prev1 = _mm256_alignr_epi8(v, joined, 15);
      const __m256i prev2 = _mm256_alignr_epi8(v, joined, 14);
      const __m256i prev3 = _mm256_alignr_epi8(v, joined, 13);
      const __m256i b1_high = _mm256_shuffle_epi8(first_high, _mm256_and_si256(_mm256_srli_epi16(prev1, 4), low_half));
      const __m256i b1_low = _mm256_shuffle_epi8(first_low, _mm256_and_si256(prev1, low_half));
      const __m256i b2_high = _mm256_shuffle_epi8(second_high, _mm256_and_si256(_mm256_srli_epi16(v, 4), low_half));
      const __m256i special = _mm256_and_si256(_mm256_and_si256(b1_high, b1_low), b2_high);
      // Third bytes (two after E0..FF) and fourth bytes (three after F0..FF)
      // must be continuation bytes, which the pair check counts as two in a row.
      const __m256i third = _mm256_subs_epu8(prev2, _mm256_set1_epi8(static_cast<char>(0xE0 - 0x80)));
      const __m256i fourth = _mm256_subs_epu8(prev3, _mm256_set1_epi8(static_cast<char>(0xF0 - 0x80)));
      const __m256i must_be_cont =
          _mm256_and_si256(_mm256_or_si256(third, fourth), _mm256_set1_epi8(static_cast<char>(0x80)));
      error = _mm256_or_si256(error, _mm256_xor_si256(must_be_cont, special));
      prev_incomplete = _mm256_subs_epu8(v, last_bytes_max);
    }
    prev = v;
    q += 32;
  }
  if (!_mm256_testz_si256(error, error)) return nullptr;
  // Back to the start of a character the last step left open.
  if (q != p) {
    if (q[-1] >= 0xC0) return q - 1;
    if (q[-2] >= 0xE0) return q - 2;
    if (q[-3] >= 0xF0) return q - 3;
  }
  return q;
}

inline bool has_avx2() {
  static const bool yes = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
  return yes;
}

inline const Byte* wide_steps(const Byte* p, const Byte* end) {
  if (has_avx2()) p = wide_steps_avx2(p, end);
  return wide_steps_sse2(p, end);
}

// Checks a long run with the table steps where the processor has AVX2.
// Returns where the caller goes on, or nullptr at an error.
inline const Byte* long_run_steps(const Byte* p, const Byte* end) {
  if (end - p < 64 || !has_avx2()) return p;
  return table_steps_avx2(p, end);
}
#else
inline const Byte* wide_steps(const Byte* p, const Byte* end) { return wide_steps_sse2(p, end); }
inline const Byte* long_run_steps(const Byte* p, const Byte*) { return p; }
#endif
#else
inline const Byte* wide_steps(const Byte* p, const Byte* end) {
  while (end - p >= 16) {
    if (((load64(p) | load64(p + 8)) & kHighBits) != 0) break;
    p += 16;
  }
  return p;
}
inline const Byte* long_run_steps(const Byte* p, const Byte*) { return p; }
#endif

// Checks [p, end) as strict UTF-8. Returns where a character cut by `end`
// begins (`end` when none is), or nullptr at an error. A long run goes
// thirty-two bytes a step through the table check where the processor has
// AVX2; elsewhere ASCII and runs of three-byte characters (most Chinese
// text) go sixteen bytes a step.
const Byte* utf8_valid_prefix(const Byte* p, const Byte* end) {
  p = long_run_steps(p, end);
  if (p == nullptr) return nullptr;
  while (p < end) {
    p = wide_steps(p, end);
    if (p >= end) break;
    const Byte c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    const std::size_t need = utf8_length(c);
    if (need == 0) return nullptr;
    if (static_cast<std::size_t>(end - p) < need) {
      // Cut by the end: what is there must still be able to become a
      // character; the rest is checked when it comes.
      Byte lo = 0x80, hi = 0xBF;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
      for (const Byte* q = p + 1; q < end; ++q) {
        if (*q < lo || *q > hi) return nullptr;
        lo = 0x80;
        hi = 0xBF;
      }
      return p;
    }
    const Byte b1 = p[1];
    switch (need) {
      case 2:
        if ((b1 & 0xC0) != 0x80) return nullptr;
        break;
      case 3: {
        const Byte lo = c == 0xE0 ? 0xA0 : 0x80, hi = c == 0xED ? 0x9F : 0xBF;
        if (b1 < lo || b1 > hi || (p[2] & 0xC0) != 0x80) return nullptr;
        break;
      }
      default: {
        const Byte lo = c == 0xF0 ? 0x90 : 0x80, hi = c == 0xF4 ? 0x8F : 0xBF;
        if (b1 < lo || b1 > hi || (p[2] & 0xC0) != 0x80 || (p[3] & 0xC0) != 0x80) return nullptr;
        break;
      }
    }
    p += need;
  }
  return end;
}

}  // namespace

bool is_valid_utf8(std::string_view s) {
  const auto* p = reinterpret_cast<const Byte*>(s.data());
  const auto* end = p + s.size();
  return utf8_valid_prefix(p, end) == end;
}

void Utf8Validator::feed(std::string_view block) {
  if (bad_ || block.empty()) return;
  const auto* p = reinterpret_cast<const Byte*>(block.data());
  const auto* end = p + block.size();
  if (pending_size_ > 0) {
    // Complete the character the last block cut, then check it on its own.
    const std::size_t need = utf8_length(pending_[0]);
    while (pending_size_ < need && p < end) pending_[pending_size_++] = *p++;
    const Byte* cut = utf8_valid_prefix(pending_, pending_ + pending_size_);
    if (cut == nullptr) {
      bad_ = true;
      return;
    }
    if (pending_size_ < need) return;  // still cut: the block was that short
    pending_size_ = 0;
  }
  const Byte* cut = utf8_valid_prefix(p, end);
  if (cut == nullptr) {
    bad_ = true;
    return;
  }
  pending_size_ = static_cast<std::size_t>(end - cut);
  std::memcpy(pending_, cut, pending_size_);
}

DecodedText decode_utf8(std::string_view bytes) {
  if (is_valid_utf8(bytes)) return DecodedText{std::string(bytes), false};
  const auto* p = reinterpret_cast<const Byte*>(bytes.data());
  const std::size_t n = bytes.size();
  Utf8Writer w(n + n / 2);
  std::size_t i = 0;
  while (i < n) {
    std::size_t run = ascii_run(p + i, p + n);
    if (run) {
      w.bytes(p + i, run);
      i += run;
      if (i >= n) break;
    }
    Byte c = p[i];
    int need;
    Byte lo = 0x80, hi = 0xBF;
    char32_t cp;
    if (in(c, 0xC2, 0xDF)) {
      need = 1;
      cp = c & 0x1F;
    } else if (in(c, 0xE0, 0xEF)) {
      need = 2;
      cp = c & 0x0F;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (in(c, 0xF0, 0xF4)) {
      need = 3;
      cp = c & 0x07;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    } else {
      w.replacement();
      ++i;
      continue;
    }
    // Take continuation bytes while they fit; the first that does not ends a
    // maximal subpart, which becomes one U+FFFD, and is read again.
    std::size_t j = i + 1;
    int seen = 0;
    while (seen < need && j < n && in(p[j], lo, hi)) {
      cp = (cp << 6) | (p[j] & 0x3F);
      lo = 0x80;
      hi = 0xBF;
      ++j;
      ++seen;
    }
    if (seen == need)
      w.put(cp);
    else
      w.replacement();
    i = j;
  }
  return w.finish();
}

std::string decode_utf8_lossy(std::string_view bytes) { return decode_utf8(bytes).text; }

DecodedText decode_gbk(std::string_view bytes) {
  const Gb18030Tables& t = gb18030_tables();
  const auto* p = reinterpret_cast<const Byte*>(bytes.data());
  const std::size_t n = bytes.size();
  Utf8Writer w(n + n / 2);
  std::size_t i = 0;
  while (i < n) {
    Byte b = p[i];
    if (b < 0x80) {
      std::size_t run = ascii_run(p + i, p + n);
      w.bytes(p + i, run);
      i += run;
      continue;
    }
    if (b == 0x80) {
      w.put(0x20AC);
      ++i;
      continue;
    }
    if (b == 0xFF) {
      w.replacement();
      ++i;
      continue;
    }
    // A lead byte 81..FE.
    if (i + 1 >= n) {  // the input ends inside a sequence: one U+FFFD
      w.replacement();
      break;
    }
    Byte b2 = p[i + 1];
    if (in(b2, 0x30, 0x39)) {
      // A four-byte sequence: lead, digit, 81..FE, digit.
      if (i + 2 >= n) {
        w.replacement();
        break;
      }
      Byte b3 = p[i + 2];
      if (!in(b3, 0x81, 0xFE)) {
        w.replacement();  // the lead alone; the digit and what follows are read again
        i += 1;
        continue;
      }
      if (i + 3 >= n) {
        w.replacement();
        break;
      }
      Byte b4 = p[i + 3];
      if (!in(b4, 0x30, 0x39)) {
        w.replacement();
        i += 1;
        continue;
      }
      std::uint32_t pointer = (b - 0x81u) * 12600 + (b2 - 0x30u) * 1260 + (b3 - 0x81u) * 10 + (b4 - 0x30u);
      i += 4;
      if (pointer < kRangePointers) {
        w.put(t.ranges[pointer]);
      } else if (pointer >= 189000 && pointer <= 1237575) {
        w.put(0x10000 + (pointer - 189000));
      } else {
        w.replacement();
      }
      continue;
    }
    std::uint16_t cp = 0;
    if (in(b2, 0x40, 0x7E) || in(b2, 0x80, 0xFE)) {
      std::size_t pointer = (b - 0x81u) * 190 + (b2 - (b2 < 0x7F ? 0x40u : 0x41u));
      cp = t.two_byte[pointer];
    }
    if (cp) {
      w.put(cp);
      i += 2;
    } else {
      w.replacement();
      // An ASCII second byte is not swallowed by the bad sequence.
      i += b2 < 0x80 ? 1 : 2;
    }
  }
  return w.finish();
}

DecodedText decode_utf16le(std::string_view bytes) { return decode_utf16<false>(bytes); }
DecodedText decode_utf16be(std::string_view bytes) { return decode_utf16<true>(bytes); }

std::string_view encoding_label(TextEncoding encoding) {
  switch (encoding) {
    case TextEncoding::Utf8:
      return "UTF-8";
    case TextEncoding::Utf16LE:
      return "UTF-16LE";
    case TextEncoding::Utf16BE:
      return "UTF-16BE";
    case TextEncoding::Gbk:
      return "GBK";
  }
  return "UTF-8";
}

namespace {
bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LeBom = "\xFF\xFE";
constexpr std::string_view kUtf16BeBom = "\xFE\xFF";
}  // namespace

SniffedText decode_sniffing_bom(std::string_view bytes) {
  SniffedText r;
  DecodedText d;
  if (starts_with(bytes, kUtf8Bom)) {
    r.encoding = TextEncoding::Utf8;
    r.had_bom = true;
    d = decode_utf8(bytes.substr(3));
  } else if (starts_with(bytes, kUtf16BeBom)) {
    r.encoding = TextEncoding::Utf16BE;
    r.had_bom = true;
    d = decode_utf16be(bytes.substr(2));
  } else if (starts_with(bytes, kUtf16LeBom)) {
    r.encoding = TextEncoding::Utf16LE;
    r.had_bom = true;
    d = decode_utf16le(bytes.substr(2));
  } else {
    r.encoding = TextEncoding::Gbk;
    d = decode_gbk(bytes);
  }
  r.text = std::move(d.text);
  r.lossy = d.lossy;
  return r;
}

DocumentText decode_document(std::string_view bytes) {
  DocumentText r;
  if (starts_with(bytes, kUtf8Bom)) {
    r.had_bom = true;
    std::string_view rest = bytes.substr(3);
    if (is_valid_utf8(rest)) {
      r.encoding = TextEncoding::Utf8;
      r.text.assign(rest);
    } else {
      // Reported as GBK whatever a second mark in the rest selects.
      SniffedText s = decode_sniffing_bom(rest);
      r.encoding = TextEncoding::Gbk;
      r.text = std::move(s.text);
      r.lossy = s.lossy;
    }
    return r;
  }
  DecodedText d;
  if (starts_with(bytes, kUtf16LeBom)) {
    r.had_bom = true;
    r.encoding = TextEncoding::Utf16LE;
    d = decode_utf16le(bytes.substr(2));
  } else if (starts_with(bytes, kUtf16BeBom)) {
    r.had_bom = true;
    r.encoding = TextEncoding::Utf16BE;
    d = decode_utf16be(bytes.substr(2));
  } else if (is_valid_utf8(bytes)) {
    r.encoding = TextEncoding::Utf8;
    d.text.assign(bytes);
  } else {
    r.encoding = TextEncoding::Gbk;
    d = decode_gbk(bytes);
  }
  r.text = std::move(d.text);
  r.lossy = d.lossy;
  return r;
}

DocumentText decode_document(std::string&& bytes, std::optional<bool> valid_utf8) {
  std::string_view view(bytes);
  const bool utf8_bom = starts_with(view, kUtf8Bom);
  if (!utf8_bom && (starts_with(view, kUtf16LeBom) || starts_with(view, kUtf16BeBom))) {
    return decode_document(view);
  }
  // The UTF-8 mark is a whole character: the bytes after it are valid exactly
  // when all of them are.
  const bool valid = valid_utf8 ? *valid_utf8 : is_valid_utf8(utf8_bom ? view.substr(3) : view);
  if (!valid) return decode_document(view);
  DocumentText r;
  r.had_bom = utf8_bom;
  if (utf8_bom) bytes.erase(0, 3);
  r.text = std::move(bytes);
  return r;
}

DecodedText decode_for_search(std::string_view bytes) {
  if (starts_with(bytes, kUtf8Bom)) bytes.remove_prefix(3);
  if (is_valid_utf8(bytes)) return DecodedText{std::string(bytes), false};
  SniffedText s = decode_sniffing_bom(bytes);
  return DecodedText{std::move(s.text), s.lossy};
}

std::string to_lower_full(std::string_view utf8) {
  std::string owned;
  if (!is_valid_utf8(utf8)) {
    owned = decode_utf8(utf8).text;
    utf8 = owned;
  }
  // ASCII text lower-cases byte by byte.
  const auto* p = reinterpret_cast<const Byte*>(utf8.data());
  if (ascii_run(p, p + utf8.size()) == utf8.size()) {
    std::string out(utf8);
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
    }
    return out;
  }
  struct Closer {
    void operator()(UCaseMap* m) const { ucasemap_close(m); }
  };
  // The root locale: no language-specific rules (such as Turkish dotted i).
  thread_local std::unique_ptr<UCaseMap, Closer> map = [] {
    UErrorCode err = U_ZERO_ERROR;
    std::unique_ptr<UCaseMap, Closer> m(ucasemap_open("", 0, &err));
    if (U_FAILURE(err)) throw std::runtime_error(std::string("case mapping unavailable: ") + u_errorName(err));
    return m;
  }();
  std::string out(utf8.size() + 16, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode err = U_ZERO_ERROR;
    int32_t n = ucasemap_utf8ToLower(map.get(), out.data(), static_cast<int32_t>(out.size()), utf8.data(),
                                     static_cast<int32_t>(utf8.size()), &err);
    if (err == U_BUFFER_OVERFLOW_ERROR) {
      out.assign(static_cast<std::size_t>(n), '\0');
      continue;
    }
    if (U_FAILURE(err)) throw std::runtime_error(std::string("lower-casing failed: ") + u_errorName(err));
    out.resize(static_cast<std::size_t>(n));
    return out;
  }
  throw std::runtime_error("lower-casing failed");
}

bool is_white_space(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE); }

std::string_view trim_white_space(std::string_view utf8) {
  const auto* s = reinterpret_cast<const Byte*>(utf8.data());
  int32_t len = static_cast<int32_t>(utf8.size());
  int32_t start = 0;
  while (start < len) {
    int32_t i = start;
    UChar32 c;
    U8_NEXT(s, i, len, c);
    if (c < 0 || !u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)) break;
    start = i;
  }
  int32_t end = len;
  while (end > start) {
    int32_t i = end;
    UChar32 c;
    U8_PREV(s, start, i, c);
    if (c < 0 || !u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)) break;
    end = i;
  }
  return utf8.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

std::string_view first_scalars(std::string_view utf8, std::size_t count) {
  std::size_t i = 0;
  for (std::size_t seen = 0; i < utf8.size(); ++seen) {
    if (seen == count) break;
    Byte c = static_cast<Byte>(utf8[i]);
    i += c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
  }
  return utf8.substr(0, std::min(i, utf8.size()));
}

std::size_t count_scalars(std::string_view utf8) {
  std::size_t n = 0;
  for (char c : utf8) n += (static_cast<Byte>(c) & 0xC0) != 0x80;
  return n;
}

}  // namespace vt
