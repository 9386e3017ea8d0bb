// The host's one set of low-level file rules: the system's error text, the
// program's own path, a descriptor that closes itself, writing a whole
// buffer, creating a file that must not exist yet, putting a finished
// temporary file in place, and renaming without replacing.
#pragma once
#include <string>
#include <string_view>

namespace vt {

// The system's text for an errno value, without a number: in Simplified
// Chinese when the system has the zh_CN.UTF-8 locale and a translation for it,
// in English otherwise. Every message that carries a system error uses it.
std::string os_error_text(int err);

// Renames or moves `from` to `to` within one file system, never replacing
// anything already named `to`, also not an item that appears between a check
// and the rename. On a system whose names ignore letter case, changing only
// the case of a name is a rename like any other.
struct NoReplaceRename {
  bool ok = false;
  // Something already has the name `to`.
  bool target_exists = false;
  // The system's text of any other failure.
  std::string failure;
};
NoReplaceRename rename_no_replace(const std::string& from, const std::string& to);

// The full path of the running program's executable file; the files it needs
// beside it are found from there.
struct OwnProgram {
  std::string path;  // UTF-8; empty when the system could not tell
  // The system's text of why it could not tell.
  std::string failure;
};
OwnProgram own_program_path();

#ifndef _WIN32

// Owns a file descriptor and closes it when it goes out of scope.
class UniqueFd {
 public:
  explicit UniqueFd(int fd = -1) : fd_(fd) {}
  ~UniqueFd() { reset(); }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Closes the descriptor held (if any) and takes `fd` instead.
  void reset(int fd = -1);
  // Gives the descriptor up without closing it.
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes now and returns the error of the close (0 when none). An
  // interrupted close has still released the descriptor and is no error.
  int close();

 private:
  int fd_;
};

// Writes every byte of `bytes` to `fd`, going on after short and
// interrupted writes. Returns 0, or the errno of the write that failed.
int write_all(int fd, std::string_view bytes);

// Creates `path` as a new empty file open for writing. An existing name of
// any kind (file, folder, link, even a dangling one) is never opened: the
// result is then invalid with error EEXIST, so concurrent creators of one
// name never share a file.
struct CreatedFile {
  UniqueFd fd;
  int error = 0;  // the errno when fd is invalid
};
CreatedFile create_exclusive(const std::string& path, unsigned mode = 0666);

// Renames the finished temporary file `temp` over `target`, replacing it in
// one step. On failure the temporary file is removed and the errno of the
// rename returned; 0 on success.
int rename_temp_over(const std::string& temp, const std::string& target);

#endif

}  // namespace vt
