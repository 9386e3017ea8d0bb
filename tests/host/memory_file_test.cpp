// Sealed memory files: what goes in comes out whole, nothing can change it
// afterwards, and the reader refuses a file whose pages could change or
// vanish under it, or one over its limit.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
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

// A sealed file read where it lies: the same content as the reader gives,
// from any offset, from the same files, refused for the same ones (closing
// their descriptors), and readable after the caller's own copy of the
// descriptor is closed.
TEST(MemoryFile, ReadWhereItLiesOrRefused) {
  const std::string huge((4 << 20) + 3, 'h');
  const std::vector<std::vector<std::string_view>> sealed_cases = {{}, {"12345"}, {"head\n", huge, "\xe4\xb8\xad"}};
  for (const auto& parts : sealed_cases) {
    std::string expected;
    for (auto p : parts) expected += p;
    int fd = sealed_memory_file(parts);
    ASSERT_GE(fd, 0);
    auto file = open_sealed_memory_file(UniqueFd(::dup(fd)), expected.size());
    ::close(fd);
    ASSERT_TRUE(file) << expected.size();
    ASSERT_EQ(file->size(), expected.size());
    std::string whole(expected.size(), '\0');
    EXPECT_TRUE(file->read(0, whole.data(), whole.size()));
    EXPECT_EQ(whole, expected);
    if (expected.size() > 2) {
      char tail[2];
      EXPECT_TRUE(file->read(expected.size() - 2, tail, 2));
      EXPECT_EQ(std::string_view(tail, 2), std::string_view(expected).substr(expected.size() - 2));
    }
    // Nothing past its end.
    char past[1];
    EXPECT_FALSE(file->read(expected.size(), past, 1));
    EXPECT_FALSE(file->read(expected.size() + 1, past, 0));
  }
  // Over the limit, not sealed against writing, and not a memory file.
  EXPECT_EQ(open_sealed_memory_file(UniqueFd(sealed_memory_file({"12345"})), 4), nullptr);
  Fd writable{::memfd_create("unsealed", MFD_CLOEXEC | MFD_ALLOW_SEALING)};
  ASSERT_EQ(::write(writable.fd, "abc", 3), 3);
  ASSERT_EQ(::fcntl(writable.fd, F_ADD_SEALS, F_SEAL_SHRINK), 0);
  EXPECT_EQ(open_sealed_memory_file(UniqueFd(::dup(writable.fd)), 100), nullptr);
  char path[] = "/tmp/memory-file-test-XXXXXX";
  Fd regular{::mkstemp(path)};
  ASSERT_GE(regular.fd, 0);
  ::unlink(path);
  EXPECT_EQ(open_sealed_memory_file(UniqueFd(::dup(regular.fd)), 100), nullptr);
  EXPECT_EQ(open_sealed_memory_file(UniqueFd(-1), 100), nullptr);
}

}  // namespace
}  // namespace vt
