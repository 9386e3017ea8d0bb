#include "platform/core/os_files.hpp"

#include <cerrno>
#include <filesystem>
#include <system_error>

#ifdef _WIN32
#include <windows.h>

#include "platform/core/win_text.hpp"
#else
#include <fcntl.h>
#include <locale.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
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

#ifdef _WIN32

OwnProgram own_program_path() {
  OwnProgram out;
  std::wstring path(32768, L'\0');
  const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  if (n == 0 || n >= path.size()) {
    out.failure = windows_error_text(n == 0 ? GetLastError() : ERROR_INSUFFICIENT_BUFFER);
    return out;
  }
  path.resize(n);
  out.path = narrow(path);
  return out;
}

namespace {

// The same file or folder: one volume, one file index.
bool same_item(const std::wstring& a, const std::wstring& b) {
  auto identity = [](const std::wstring& p, BY_HANDLE_FILE_INFORMATION* info) {
    HANDLE h = CreateFileW(p.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    const bool ok = GetFileInformationByHandle(h, info);
    CloseHandle(h);
    return ok;
  };
  BY_HANDLE_FILE_INFORMATION ia{}, ib{};
  return identity(a, &ia) && identity(b, &ib) && ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber &&
         ia.nFileIndexHigh == ib.nFileIndexHigh && ia.nFileIndexLow == ib.nFileIndexLow;
}

}  // namespace

NoReplaceRename rename_no_replace(const std::string& from, const std::string& to) {
  NoReplaceRename out;
  const std::wstring wfrom = widen(from);
  const std::wstring wto = widen(to);
  // A name that differs only in letter case finds the item itself: that is a
  // change of case, not a clash.
  if (GetFileAttributesW(wto.c_str()) != INVALID_FILE_ATTRIBUTES && !same_item(wfrom, wto)) {
    out.target_exists = true;
    return out;
  }
  // Without MOVEFILE_REPLACE_EXISTING the system itself refuses an existing
  // target, in the same step as the rename.
  if (MoveFileExW(wfrom.c_str(), wto.c_str(), 0)) {
    out.ok = true;
    return out;
  }
  const DWORD err = GetLastError();
  if (err == ERROR_ALREADY_EXISTS || err == ERROR_FILE_EXISTS)
    out.target_exists = true;
  else
    out.failure = windows_error_text(err);
  return out;
}

#else

OwnProgram own_program_path() {
  OwnProgram out;
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec)
    out.failure = os_error_text(ec.value());
  else
    out.path = exe.string();
  return out;
}

NoReplaceRename rename_no_replace(const std::string& from, const std::string& to) {
  NoReplaceRename out;
  struct stat st {};
  if (::lstat(to.c_str(), &st) == 0) {
    out.target_exists = true;
    return out;
  }
  // The rename itself refuses an existing target, so an item that appears
  // after the check is never replaced.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
    out.ok = true;
    return out;
  }
  int err = errno;
  if (err == EINVAL || err == ENOSYS) {
    // A file system without the no-replace rename: a hard link never replaces
    // its target; folders cannot be linked and are refused.
    struct stat src {};
    if (::lstat(from.c_str(), &src) != 0) {
      err = errno;
    } else if (!S_ISDIR(src.st_mode)) {
      if (::link(from.c_str(), to.c_str()) != 0) {
        err = errno;
      } else if (::unlink(from.c_str()) != 0) {
        err = errno;
        ::unlink(to.c_str());
      } else {
        out.ok = true;
        return out;
      }
    }
  }
  if (err == EEXIST)
    out.target_exists = true;
  else
    out.failure = os_error_text(err);
  return out;
}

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
