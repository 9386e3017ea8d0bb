// Room for large texts: rounded to whole huge pages, and sized for reading
// without being filled first.
#include <gtest/gtest.h>

#include <string>

#include "lib/large_buffer.hpp"

namespace vt {
namespace {

TEST(LargeBuffer, LargeReservesKeepTheTextAndGiveTheRoomAsked) {
  // Large reserves are rounded to whole huge pages; whatever the rounding,
  // the text already there stays, and appending the bytes asked for never
  // moves the text again.
  struct Case {
    std::size_t held, more;
  } cases[] = {
      {0, 0},
      {0, 1},
      {5, (4u << 20) - 6},  // just under the size that is rounded
      {0, 4u << 20},
      {3, (4u << 20) + 1},
      {(2u << 20) + 3, (6u << 20) - 70},  // one allocator header short of a whole number of huge pages
      {0, (64u << 20) + 1},               // the largest document and one byte more
  };
  for (const auto& c : cases) {
    std::string text;
    for (std::size_t i = 0; i < c.held; ++i) text += static_cast<char>('a' + i % 23);
    const std::string before = text;
    reserve_large(text, c.more);
    EXPECT_EQ(text, before) << c.held << " + " << c.more;
    EXPECT_GE(text.capacity(), c.held + c.more) << c.held << " + " << c.more;
    const char* data = text.data();
    text.append(c.more, 'z');
    EXPECT_EQ(text.data(), data) << c.held << " + " << c.more;
    EXPECT_EQ(text.compare(0, c.held, before), 0);
    EXPECT_EQ(text.find_first_not_of('z', c.held), std::string::npos);
  }
  // A buffer with room to spare is left as it is.
  std::string roomy;
  roomy.reserve(8u << 20);
  roomy = "kept";
  const char* data = roomy.data();
  reserve_large(roomy, 5u << 20);
  EXPECT_EQ(roomy.data(), data);
  EXPECT_EQ(roomy, "kept");
}

TEST(LargeBuffer, SizingForReadingKeepsWhatIsThere) {
  for (std::size_t size : {std::size_t{0}, std::size_t{5}, std::size_t{(4u << 20) + 1}}) {
    std::string text = "kept";
    reserve_large(text, size);
    resize_for_reading(text, 4 + size);
    ASSERT_EQ(text.size(), 4 + size);
    EXPECT_EQ(text.compare(0, 4, "kept"), 0);
    text.replace(4, size, size, 'r');
    EXPECT_EQ(text.find_first_not_of('r', 4), std::string::npos);
    resize_for_reading(text, 2);
    EXPECT_EQ(text, "ke");
  }
}

}  // namespace
}  // namespace vt
