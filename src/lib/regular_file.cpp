#include "lib/regular_file.hpp"

#include <fcntl.h>
#include <locale.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <system_error>

namespace vt {

#ifndef _WIN32
namespace {

// The Chinese locale, when the system has it; made once and kept for the life
// of the process (a locale object is safe to share between threads).
locale_t chinese_locale() {
  static const locale_t loc = [] {
    for (const char* name : {"zh_CN.UTF-8", "zh_CN.utf8"}) {
      if (locale_t l = ::newlocale(LC_ALL_MASK, name, static_cast<locale_t>(nullptr))) return l;
    }
    return static_cast<locale_t>(nullptr);
  }();
  return loc;
}

}  // namespace
#endif

std::string os_error_text(int err) {
#ifndef _WIN32
  if (locale_t loc = chinese_locale()) {
    if (const char* text = ::strerror_l(err, loc)) return text;
  }
#endif
  return std::generic_category().message(err);
}

namespace {

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// A large buffer is faulted in far faster in huge pages than in 4 KiB ones;
// a hint only, ignored where the system does not offer them.
void advise_huge_pages(char* data, std::size_t size) {
  constexpr std::size_t kHuge = 2u << 20;
  if (size < 4 * kHuge) return;
  const auto begin = (reinterpret_cast<std::uintptr_t>(data) + kHuge - 1) & ~(kHuge - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(kHuge - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

}  // namespace

BoundedRead read_regular_file(const std::filesystem::path& path, std::size_t limit) {
  BoundedRead r;
  Fd f;
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
  f.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (f.fd < 0) {
    r.failure = ReadFailure::Open;
    r.cause = os_error_text(errno);
    return r;
  }
  struct stat st {};
  if (::fstat(f.fd, &st) != 0) {
    r.failure = ReadFailure::Open;
    r.cause = os_error_text(errno);
    return r;
  }
  if (!S_ISREG(st.st_mode)) {
    r.failure = ReadFailure::NotRegular;
    r.cause = S_ISDIR(st.st_mode) ? os_error_text(EISDIR) : "不是普通文件";
    return r;
  }
  if (static_cast<std::uint64_t>(st.st_size) > limit) {
    r.failure = ReadFailure::TooLarge;
    return r;
  }
  // A regular file never blocks; clear the flag anyway for network file systems.
  ::fcntl(f.fd, F_SETFL, ::fcntl(f.fd, F_GETFL) & ~O_NONBLOCK);

  // Read into a buffer sized from the metadata, one byte more than the limit at
  // most, so growth during the read is seen without reading without end.
  const std::size_t cap = limit + 1;
  std::size_t want = std::min<std::size_t>(static_cast<std::size_t>(st.st_size) + 1, cap);
  r.bytes.reserve(want);
  advise_huge_pages(r.bytes.data(), want);
  r.bytes.resize(want);
  std::size_t got = 0;
  for (;;) {
    if (got == r.bytes.size()) {
      if (r.bytes.size() >= cap) break;
      r.bytes.resize(std::min<std::size_t>(cap, r.bytes.size() * 2 + 4096));
    }
    const ssize_t n = ::read(f.fd, r.bytes.data() + got, r.bytes.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      r.failure = ReadFailure::Read;
      r.cause = os_error_text(errno);
      r.bytes.clear();
      return r;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got > limit) {
    r.failure = ReadFailure::TooLarge;
    r.bytes.clear();
    return r;
  }
  r.bytes.resize(got);
  return r;
}

}  // namespace vt
