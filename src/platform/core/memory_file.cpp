#include "platform/core/memory_file.hpp"

#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace vt {

namespace {

constexpr int kSeals = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE;

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

int sealed_memory_file(const std::vector<std::string_view>& parts) {
  const int fd = ::memfd_create("vantorel-body", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return -1;
  std::size_t total = 0;
  for (auto part : parts) total += part.size();
  // Sized first, so the kernel does not grow the file a write at a time.
  bool ok = ::ftruncate(fd, static_cast<off_t>(total)) == 0 && ::lseek(fd, 0, SEEK_SET) == 0;
  for (auto part : parts) ok = ok && write_all(fd, part);
  ok = ok && ::fcntl(fd, F_ADD_SEALS, kSeals | F_SEAL_SEAL) == 0;
  if (!ok) {
    ::close(fd);
    return -1;
  }
  return fd;
}

std::optional<MemoryFileView> MemoryFileView::map(int fd, std::size_t limit) {
  const int seals = ::fcntl(fd, F_GET_SEALS);
  if (seals < 0 || (seals & (F_SEAL_SHRINK | F_SEAL_WRITE)) != (F_SEAL_SHRINK | F_SEAL_WRITE)) return std::nullopt;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || st.st_size < 0 || static_cast<std::uint64_t>(st.st_size) > limit) return std::nullopt;
  const auto size = static_cast<std::size_t>(st.st_size);
  if (size == 0) return MemoryFileView(nullptr, 0);
  void* data = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
  if (data == MAP_FAILED) return std::nullopt;
  return MemoryFileView(data, size);
}

MemoryFileView::MemoryFileView(MemoryFileView&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

MemoryFileView::~MemoryFileView() {
  if (data_) ::munmap(data_, size_);
}

void* MemoryFileView::release() { return std::exchange(data_, nullptr); }

}  // namespace vt
