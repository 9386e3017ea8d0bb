// Reading a whole file that must be a regular file of bounded size. The path is
// opened once (without blocking on a FIFO), the open handle is checked, and at
// most limit + 1 bytes are read, so a device, a pipe or a file that grows while
// it is read can never make the host read without end.
#pragma once
#include <cstddef>
#include <filesystem>
#include <string>

namespace vt {

enum class ReadFailure {
  None,
  Open,        // the path cannot be opened or examined
  NotRegular,  // a folder, a device, a FIFO or a socket
  TooLarge,    // more than the limit, by size or by what could be read
  Read,        // reading failed part way
};

struct BoundedRead {
  ReadFailure failure = ReadFailure::None;
  std::string cause;  // the system's text of the cause (Open, NotRegular, Read)
  std::string bytes;  // the content on success
  bool ok() const { return failure == ReadFailure::None; }
};

BoundedRead read_regular_file(const std::filesystem::path& path, std::size_t limit);

// The system's text for an errno value, without a number: in Simplified
// Chinese when the system has the zh_CN.UTF-8 locale and a translation for it,
// in English otherwise. Every message that carries a system error uses it.
std::string os_error_text(int err);

}  // namespace vt
