#include "platform/core/regular_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "lib/large_buffer.hpp"
#include "lib/text.hpp"

namespace vt {

namespace {

// At most this much is read at a time when each block is checked as it
// arrives, so the check finds the block in the processor's cache.
constexpr std::size_t kCheckedBlock = 256u << 10;

ReadFailure read_into(const std::filesystem::path& path, std::size_t limit, std::string& buffer, std::string& cause,
                      Utf8Validator* check, const std::function<void(std::string_view)>* on_block) {
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
  // A regular file is read as if the flag were clear (it is cleared below
  // only should a file system say otherwise).
  const UniqueFd f(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!f.valid()) {
    cause = os_error_text(errno);
    return ReadFailure::Open;
  }
  struct stat st {};
  if (::fstat(f.get(), &st) != 0) {
    cause = os_error_text(errno);
    return ReadFailure::Open;
  }
  if (!S_ISREG(st.st_mode)) {
    cause = S_ISDIR(st.st_mode) ? os_error_text(EISDIR) : "不是普通文件";
    return ReadFailure::NotRegular;
  }
  if (static_cast<std::uint64_t>(st.st_size) > limit) return ReadFailure::TooLarge;

  // Read into a buffer sized from the metadata, one byte more than the limit at
  // most, so growth during the read is seen without reading without end.
  const std::size_t cap = limit + 1;
  const std::size_t want = std::min<std::size_t>(static_cast<std::size_t>(st.st_size) + 1, cap);
  if (buffer.capacity() < want) {
    buffer.clear();
    reserve_large(buffer, want);
  }
  resize_for_reading(buffer, want);
  std::size_t got = 0;
  bool cleared_nonblock = false;
  for (;;) {
    if (got == buffer.size()) {
      if (buffer.size() >= cap) break;
      resize_for_reading(buffer, std::min<std::size_t>(cap, buffer.size() * 2 + 4096));
    }
    std::size_t room = buffer.size() - got;
    if (check || on_block) room = std::min(room, kCheckedBlock);
    const ssize_t n = ::read(f.get(), buffer.data() + got, room);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN && !cleared_nonblock) {
        // A network file system may honour the flag on a regular file.
        cleared_nonblock = true;
        ::fcntl(f.get(), F_SETFL, ::fcntl(f.get(), F_GETFL) & ~O_NONBLOCK);
        continue;
      }
      cause = os_error_text(errno);
      buffer.clear();
      return ReadFailure::Read;
    }
    if (n == 0) break;
    const std::string_view block(buffer.data() + got, static_cast<std::size_t>(n));
    if (check) check->feed(block);
    // The bytes of a file that outgrew the limit are never handed on.
    if (on_block && got + block.size() <= limit) (*on_block)(block);
    got += static_cast<std::size_t>(n);
  }
  if (got > limit) {
    buffer.clear();
    return ReadFailure::TooLarge;
  }
  buffer.resize(got);
  return ReadFailure::None;
}

}  // namespace

BoundedRead read_regular_file(const std::filesystem::path& path, std::size_t limit, ReadOptions options) {
  BoundedRead r;
  Utf8Validator validator;
  r.failure = read_into(path, limit, r.bytes, r.cause, options.check_utf8 ? &validator : nullptr,
                        options.on_block ? &options.on_block : nullptr);
  if (r.ok() && options.check_utf8) r.valid_utf8 = validator.finish();
  return r;
}

ReadFailure read_regular_file_into(const std::filesystem::path& path, std::size_t limit, std::string& buffer,
                                   std::string& cause) {
  const ReadFailure failure = read_into(path, limit, buffer, cause, nullptr, nullptr);
  if (failure != ReadFailure::None) buffer.clear();
  return failure;
}

}  // namespace vt
