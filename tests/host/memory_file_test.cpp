// Sealed memory files: what goes in comes out whole, nothing can change it
// afterwards, and the reader refuses a file whose pages could change or
// vanish under it, or one over its limit. Texts handed over while written:
// read as they come, and only ever whole.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/memory_file.hpp"

namespace vt {
namespace {

struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

TEST(MemoryFile, HoldsItsPartsInOrderAndCannotChange) {
  const std::string big(3 << 20, 'x');
  // Over the size whose room is taken in huge pages.
  const std::string huge((4 << 20) + 3, 'h');
  std::string binary;
  for (int i = 0; i < 256; ++i) binary.push_back(static_cast<char>(i));
  const std::vector<std::vector<std::string_view>> cases = {
      {}, {""}, {"{\"ok\":true}\n"}, {"head\n", big, "", binary, "\xef\xbb\xbf tail"}, {huge, binary},
  };
  for (const auto& parts : cases) {
    std::string expected;
    for (auto p : parts) expected += p;
    Fd f{sealed_memory_file(parts)};
    ASSERT_GE(f.fd, 0);
    EXPECT_EQ(read_sealed_memory_file(f.fd, expected.size()), expected);
    // Sealed: no write, no growing, no shrinking, no writable mapping.
    EXPECT_LT(::pwrite(f.fd, "y", 1, 0), 0);
    EXPECT_NE(::ftruncate(f.fd, static_cast<off_t>(expected.size() + 1)), 0);
    if (!expected.empty()) {
      EXPECT_NE(::ftruncate(f.fd, 0), 0);
      EXPECT_EQ(::mmap(nullptr, expected.size(), PROT_WRITE, MAP_SHARED, f.fd, 0), MAP_FAILED);
    }
    EXPECT_EQ(read_sealed_memory_file(f.fd, expected.size()), expected);
  }
}

TEST(MemoryFile, BuiltPieceByPieceThenSealed) {
  // Pieces of every size around a page, read back whole and at an offset.
  const std::string pieces[] = {"", "a", std::string(4095, 'b'), std::string(4097, 'c'), "\xe4\xb8\xad", ""};
  Fd f{new_memory_file()};
  ASSERT_GE(f.fd, 0);
  std::string expected;
  for (const auto& piece : pieces) {
    ASSERT_TRUE(append_memory_file(f.fd, piece));
    expected += piece;
  }
  // Not sealed yet: the reader refuses it.
  EXPECT_EQ(read_sealed_memory_file(f.fd, expected.size()), std::nullopt);
  ASSERT_TRUE(seal_memory_file(f.fd));
  EXPECT_EQ(read_sealed_memory_file(f.fd, expected.size()), expected);
  std::string tail(expected.size() - 4096, '\0');
  ASSERT_TRUE(read_memory_file(f.fd, tail.data(), tail.size(), 4096));
  EXPECT_EQ(tail, expected.substr(4096));
  // Past its end, and nothing more once sealed.
  char past[2];
  EXPECT_FALSE(read_memory_file(f.fd, past, sizeof past, expected.size() - 1));
  EXPECT_FALSE(append_memory_file(f.fd, "more"));
  EXPECT_FALSE(seal_memory_file(f.fd));  // the seals themselves are sealed
  EXPECT_EQ(read_sealed_memory_file(f.fd, expected.size()), expected);
}

TEST(MemoryFile, ReaderRefusesUnsealedOrOversizedFiles) {
  // Over the limit by one byte, and exactly at it.
  Fd sealed{sealed_memory_file({"12345"})};
  ASSERT_GE(sealed.fd, 0);
  EXPECT_EQ(sealed_memory_file_size(sealed.fd, 4), std::nullopt);
  EXPECT_EQ(read_sealed_memory_file(sealed.fd, 4), std::nullopt);
  EXPECT_EQ(sealed_memory_file_size(sealed.fd, 5), 5u);
  EXPECT_EQ(read_sealed_memory_file(sealed.fd, 5), "12345");

  // A memory file its sender could still shrink or rewrite.
  Fd open_file{::memfd_create("unsealed", MFD_CLOEXEC | MFD_ALLOW_SEALING)};
  ASSERT_GE(open_file.fd, 0);
  ASSERT_EQ(::write(open_file.fd, "abc", 3), 3);
  EXPECT_EQ(read_sealed_memory_file(open_file.fd, 100), std::nullopt);
  ASSERT_EQ(::fcntl(open_file.fd, F_ADD_SEALS, F_SEAL_SHRINK), 0);
  EXPECT_EQ(read_sealed_memory_file(open_file.fd, 100), std::nullopt);  // still writable
  ASSERT_EQ(::fcntl(open_file.fd, F_ADD_SEALS, F_SEAL_WRITE), 0);
  EXPECT_EQ(read_sealed_memory_file(open_file.fd, 100), "abc");
  // Asked for more than the file holds.
  char more[8];
  EXPECT_FALSE(read_memory_file(open_file.fd, more, sizeof more));

  // Not a memory file at all, and no file.
  char path[] = "/tmp/memory-file-test-XXXXXX";
  Fd regular{::mkstemp(path)};
  ASSERT_GE(regular.fd, 0);
  ::unlink(path);
  EXPECT_EQ(read_sealed_memory_file(regular.fd, 100), std::nullopt);
  EXPECT_EQ(read_sealed_memory_file(-1, 100), std::nullopt);
}

// A text handed over while it is written: its reader gets full blocks as the
// writer's pieces come (waiting for them, never past what is there), fewer
// only at the end, and the whole size only once the end mark came; the same
// bytes again from any offset afterwards.
TEST(ArrivingText, ReadsBlocksAsTheWriterWritesThem) {
  auto hand_over = new_text_hand_over();
  ASSERT_TRUE(hand_over);
  ArrivingText text(std::move(hand_over->second), 1 << 20, 120000);
  TextHandOver writer = std::move(hand_over->first);
  std::string expected;
  for (int i = 0; i < 5000; ++i) expected += std::to_string(i) + "\xE4\xB8\xAD,";
  std::mutex m;
  std::condition_variable cv;
  std::size_t allowed = 0;  // pieces the writer may write
  std::thread page([&] {
    for (std::size_t at = 0, piece = 0; at < expected.size(); at += 1000, ++piece) {
      std::unique_lock<std::mutex> g(m);
      cv.wait(g, [&] { return allowed > piece; });
      g.unlock();
      EXPECT_TRUE(append_text(writer, std::string_view(expected).substr(at, 1000)));
    }
    EXPECT_TRUE(end_text(writer, expected.size()));
  });
  auto allow = [&](std::size_t pieces) {
    std::lock_guard<std::mutex> g(m);
    allowed = pieces;
    cv.notify_all();
  };
  // 2500 bytes are asked for while 3000 may come: a full block all the same.
  allow(3);
  EXPECT_EQ(text.size(), std::nullopt);
  std::string got(2500, '\0');
  ASSERT_EQ(text.read(0, got.data(), 2500), 2500);
  EXPECT_EQ(got, expected.substr(0, 2500));
  allow(SIZE_MAX);
  std::string rest(expected.size(), '\0');
  const std::ptrdiff_t n = text.read(2500, rest.data(), rest.size());
  ASSERT_EQ(n, static_cast<std::ptrdiff_t>(expected.size() - 2500));
  EXPECT_EQ(got + rest.substr(0, n), expected);
  EXPECT_EQ(text.size(), expected.size());
  char tail[3];
  EXPECT_EQ(text.read(expected.size() - 2, tail, 3), 2);
  EXPECT_EQ(std::string_view(tail, 2), std::string_view(expected).substr(expected.size() - 2));
  EXPECT_EQ(text.read(expected.size(), tail, 3), 0);
  EXPECT_LT(text.read(expected.size() + 1, tail, 3), 0);
  page.join();
}

// A text that cannot be had whole answers a failure, never its part: the
// writer hung up without its mark or with a wrong length, wrote past the
// reader's limit, or said nothing for longer than the reader
// waits. And a writer whose reader has gone is told so by its next write,
// with no signal (SIGPIPE would end this test's process).
TEST(ArrivingText, NeverGivesPartOfATextThatDidNotComeWhole) {
  struct Case {
    const char* what;
    std::size_t limit;
    std::function<void(TextHandOver&)> write;
    bool write_ends = true;
  };
  const std::string piece(3000, 'p');
  const Case cases[] = {
      {"hung up without its mark", 1 << 20,
       [&](TextHandOver& w) {
         append_text(w, piece);
         w.signal.close();
       }},
      {"a mark with a wrong length", 1 << 20,
       [&](TextHandOver& w) {
         append_text(w, piece);
         end_text(w, piece.size() - 1);
       }},
      {"past the limit", 5000,
       [&](TextHandOver& w) {
         append_text(w, piece);
         append_text(w, piece);
         end_text(w, 2 * piece.size());
       }},
      {"silent", 1 << 20, [&](TextHandOver& w) { append_text(w, piece); }, false},
  };
  for (const auto& c : cases) {
    auto hand_over = new_text_hand_over();
    ASSERT_TRUE(hand_over) << c.what;
    // The writer is done before the reading starts: only the silent one is waited for.
    ArrivingText text(std::move(hand_over->second), c.limit, c.write_ends ? 120000 : 200);
    std::string all(4 * piece.size(), '\0');
    std::size_t at = 0;
    c.write(hand_over->first);
    for (std::ptrdiff_t n; (n = text.read(at, all.data() + at, 1000)) > 0;) at += static_cast<std::size_t>(n);
    EXPECT_LT(text.read(at, all.data() + at, 1000), 0) << c.what << " after " << at;
    EXPECT_EQ(text.size(), std::nullopt) << c.what;
  }

  auto hand_over = new_text_hand_over();
  ASSERT_TRUE(hand_over);
  TextHandOver writer = std::move(hand_over->first);
  EXPECT_TRUE(append_text(writer, piece));
  hand_over->second.file.close();
  hand_over->second.signal.close();
  EXPECT_FALSE(append_text(writer, piece));
  EXPECT_FALSE(append_text(writer, piece));
}

}  // namespace
}  // namespace vt
