#include "platform/core/os_files.hpp"

#include <cerrno>
#include <system_error>

#ifndef _WIN32
#include <fcntl.h>
#include <locale.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#endif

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

#ifndef _WIN32

void UniqueFd::reset(int fd) {
  if (fd_ >= 0 && fd_ != fd) ::close(fd_);
  fd_ = fd;
}

int UniqueFd::close() {
  const int fd = release();
  if (fd < 0 || ::close(fd) == 0 || errno == EINTR) return 0;
  return errno;
}

int write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // One call writes at most 1 GiB, below every system's limit for a write.
    const ssize_t n = ::write(fd, bytes.data(), std::min<std::size_t>(bytes.size(), 1u << 30));
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

CreatedFile create_exclusive(const std::string& path, unsigned mode) {
  CreatedFile created;
  // O_EXCL with O_CREAT never follows a link; O_NOFOLLOW says so twice.
  created.fd.reset(
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, static_cast<mode_t>(mode)));
  if (!created.fd.valid()) created.error = errno;
  return created;
}

int rename_temp_over(const std::string& temp, const std::string& target) {
  if (::rename(temp.c_str(), target.c_str()) == 0) return 0;
  const int err = errno;
  ::unlink(temp.c_str());
  return err;
}

#endif

}  // namespace vt
