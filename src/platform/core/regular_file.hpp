// Reading a whole file that must be a regular file of bounded size. The path is
// opened once (without blocking on a FIFO), the open handle is checked, and at
// most limit + 1 bytes are read, so a device, a pipe or a file that grows while
// it is read can never make the host read without end.
#pragma once
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// os_error_text, the system's text for an error, lives with the other OS helpers.
#include "platform/core/os_files.hpp"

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
  // Whether the content is valid UTF-8, when the read was asked to find out.
  std::optional<bool> valid_utf8;
  bool ok() const { return failure == ReadFailure::None; }
};

struct ReadOptions {
  // Check the bytes for UTF-8 validity block by block as they arrive, while
  // each block is still in the processor's cache.
  bool check_utf8 = false;
  // Given each block right after it is read (a hash taken as the file is
  // read, in one pass). Blocks come in file order and cover the content.
  std::function<void(std::string_view)> on_block;
};

BoundedRead read_regular_file(const std::filesystem::path& path, std::size_t limit, ReadOptions options = {});

// The same into a buffer the caller keeps (its content is replaced; its
// memory is reused from one call to the next). On failure the buffer is
// emptied and `cause` holds the system's text where there is one.
ReadFailure read_regular_file_into(const std::filesystem::path& path, std::size_t limit, std::string& buffer,
                                   std::string& cause);

}  // namespace vt
