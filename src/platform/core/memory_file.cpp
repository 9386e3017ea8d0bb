#include "platform/core/memory_file.hpp"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

#include "lib/large_buffer.hpp"
#include "platform/core/os_files.hpp"

namespace vt {

namespace {

constexpr int kSeals = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE;

}  // namespace

int new_memory_file() { return ::memfd_create("vantorel-body", MFD_CLOEXEC | MFD_ALLOW_SEALING); }

bool append_memory_file(int fd, std::string_view bytes) { return write_all(fd, bytes) == 0; }

bool seal_memory_file(int fd) { return ::fcntl(fd, F_ADD_SEALS, kSeals | F_SEAL_SEAL) == 0; }

int sealed_memory_file(const std::vector<std::string_view>& parts) {
  const int fd = new_memory_file();
  if (fd < 0) return -1;
  std::size_t total = 0;
  for (auto part : parts) total += part.size();
  // Sized first, so the kernel does not grow the file a write at a time.
  bool ok = ::ftruncate(fd, static_cast<off_t>(total)) == 0 && ::lseek(fd, 0, SEEK_SET) == 0;
  for (auto part : parts) ok = ok && write_all(fd, part) == 0;
  ok = ok && seal_memory_file(fd);
  if (!ok) {
    ::close(fd);
    return -1;
  }
  return fd;
}

std::optional<std::size_t> sealed_memory_file_size(int fd, std::size_t limit) {
  const int seals = ::fcntl(fd, F_GET_SEALS);
  if (seals < 0 || (seals & (F_SEAL_SHRINK | F_SEAL_WRITE)) != (F_SEAL_SHRINK | F_SEAL_WRITE)) return std::nullopt;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || st.st_size < 0 || static_cast<std::uint64_t>(st.st_size) > limit) return std::nullopt;
  return static_cast<std::size_t>(st.st_size);
}

bool read_memory_file(int fd, char* dest, std::size_t size, std::size_t offset) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(fd, dest + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

std::optional<std::string> read_sealed_memory_file(int fd, std::size_t limit) {
  const auto size = sealed_memory_file_size(fd, limit);
  if (!size) return std::nullopt;
  std::string out;
  reserve_large(out, *size);
  resize_for_reading(out, *size);
  if (!read_memory_file(fd, out.data(), out.size())) return std::nullopt;
  return out;
}

namespace {

// The head of a text handed over: the end mark and the text's length, zero
// until the writer is done. The text follows it.
struct TextHead {
  std::uint64_t mark = 0;
  std::uint64_t length = 0;
};
constexpr std::uint64_t kTextEndMark = 0x56'54'45'58'54'45'4e'44;  // "VTEXTEND"
constexpr std::size_t kTextHeadBytes = sizeof(TextHead);

}  // namespace

std::optional<std::pair<TextHandOver, TextHandOver>> new_text_hand_over() {
  UniqueFd file(new_memory_file());
  int ends[2];
  if (!file.valid() || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return std::nullopt;
  UniqueFd writer_end(ends[0]), reader_end(ends[1]);
  const TextHead head;
  if (write_all(file.get(), std::string_view(reinterpret_cast<const char*>(&head), sizeof head)) != 0) {
    return std::nullopt;
  }
  // The writer is the page's main thread: it must never wait on the reader.
  const int flags = ::fcntl(writer_end.get(), F_GETFL);
  if (flags < 0 || ::fcntl(writer_end.get(), F_SETFL, flags | O_NONBLOCK) != 0) return std::nullopt;
  UniqueFd reader_file(::fcntl(file.get(), F_DUPFD_CLOEXEC, 0));
  if (!reader_file.valid()) return std::nullopt;
  return std::make_pair(TextHandOver{std::move(file), std::move(writer_end)},
                        TextHandOver{std::move(reader_file), std::move(reader_end)});
}

bool append_text(const TextHandOver& writer, std::string_view bytes) {
  if (write_all(writer.file.get(), bytes) != 0) return false;
  // A poke that does not fit is not needed: the reader has unread ones.
  const char poke = 0;
  const ssize_t sent = ::send(writer.signal.get(), &poke, 1, MSG_DONTWAIT | MSG_NOSIGNAL);
  return sent == 1 || errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
}

bool end_text(TextHandOver& writer, std::size_t length) {
  const TextHead head{kTextEndMark, length};
  const bool marked = ::pwrite(writer.file.get(), &head, sizeof head, 0) == static_cast<ssize_t>(sizeof head);
  // Closed either way: the reader then sees the end, with or without the mark.
  writer.signal.close();
  return marked;
}

ArrivingText::ArrivingText(TextHandOver reader, std::size_t limit, int patience_ms)
    : reader_(std::move(reader)), limit_(limit), patience_ms_(patience_ms) {
  // The reader only takes what is there; it waits in poll, never in a read.
  const int flags = ::fcntl(reader_.signal.get(), F_GETFL);
  if (!reader_.file.valid() || !reader_.signal.valid() || flags < 0 ||
      ::fcntl(reader_.signal.get(), F_SETFL, flags | O_NONBLOCK) != 0) {
    broken_ = true;
  }
}

// Notes how much of the text is in the file, and whether it is whole once the
// writer hung up. False when it can no longer be had.
bool ArrivingText::look() const {
  struct stat st {};
  if (::fstat(reader_.file.get(), &st) != 0 || st.st_size < static_cast<off_t>(kTextHeadBytes)) return false;
  const auto there = static_cast<std::uint64_t>(st.st_size) - kTextHeadBytes;
  // The file never shrinks under a reader, nor grows past the limit.
  if (there < there_ || there > limit_) return false;
  there_ = static_cast<std::size_t>(there);
  if (!hung_up_) return true;
  TextHead head;
  if (!read_memory_file(reader_.file.get(), reinterpret_cast<char*>(&head), sizeof head)) return false;
  if (head.mark != kTextEndMark || head.length != there) return false;
  whole_ = true;
  return true;
}

bool ArrivingText::wait_for(std::size_t want) const {
  for (;;) {
    if (broken_) return false;
    if (whole_) return true;
    if (!look()) {
      broken_ = true;
      return false;
    }
    if (whole_ || there_ >= want) return true;
    if (hung_up_) {
      broken_ = true;
      return false;
    }
    pollfd p{reader_.signal.get(), POLLIN, 0};
    const int ready = ::poll(&p, 1, patience_ms_);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      // Nothing from the writer for too long (or poll itself failed).
      broken_ = true;
      return false;
    }
    // Takes every poke there is; the end of the stream is the writer hanging up.
    for (;;) {
      char pokes[4096];
      const ssize_t n = ::recv(reader_.signal.get(), pokes, sizeof pokes, MSG_DONTWAIT);
      if (n > 0) continue;
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
      hung_up_ = true;
      break;
    }
  }
}

std::ptrdiff_t ArrivingText::read(std::size_t offset, char* dest, std::size_t max) const {
  std::lock_guard<std::mutex> g(m_);
  const std::size_t want = max > limit_ || offset > limit_ - max ? limit_ + 1 : offset + max;
  if (!wait_for(want) || offset > there_) return -1;
  const std::size_t n = std::min(max, there_ - offset);
  if (!read_memory_file(reader_.file.get(), dest, n, kTextHeadBytes + offset)) return -1;
  return static_cast<std::ptrdiff_t>(n);
}

std::optional<std::size_t> ArrivingText::size() const {
  std::lock_guard<std::mutex> g(m_);
  if (!whole_) return std::nullopt;
  return there_;
}

}  // namespace vt
