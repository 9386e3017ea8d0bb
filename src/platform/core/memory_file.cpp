#include "platform/core/memory_file.hpp"

#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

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

bool SealedMemoryFile::read(std::size_t offset, char* dest, std::size_t n) const {
  if (offset > size_ || n > size_ - offset) return false;
  return read_memory_file(fd_.get(), dest, n, offset);
}

std::shared_ptr<const SealedMemoryFile> open_sealed_memory_file(UniqueFd fd, std::size_t limit) {
  const auto size = fd.valid() ? sealed_memory_file_size(fd.get(), limit) : std::nullopt;
  if (!size) return nullptr;
  return std::make_shared<const SealedMemoryFile>(std::move(fd), *size);
}

}  // namespace vt
