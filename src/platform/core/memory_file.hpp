// Sealed in-memory files (Linux memfd) for handing large bodies between our
// own processes without pushing them through a message channel: the sender
// writes the bytes once and seals the file, the receiver maps it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vt {

// A new memory file holding parts one after another, sealed against any later
// change of size or content. Its descriptor (close-on-exec; the caller owns
// it), or -1 when it cannot be made.
int sealed_memory_file(const std::vector<std::string_view>& parts);

// A read-only view of a sealed memory file's whole content. Refuses a file
// that is not sealed against shrinking or writing (its pages could vanish or
// change under the reader) or holds more than limit bytes.
class MemoryFileView {
 public:
  static std::optional<MemoryFileView> map(int fd, std::size_t limit);
  MemoryFileView(MemoryFileView&& other) noexcept;
  MemoryFileView& operator=(MemoryFileView&&) = delete;
  MemoryFileView(const MemoryFileView&) = delete;
  ~MemoryFileView();

  std::string_view bytes() const { return {static_cast<const char*>(data_), size_}; }
  // Gives up the mapping: the caller unmaps data() with munmap(data, size).
  void* release();
  std::size_t size() const { return size_; }

 private:
  MemoryFileView(void* data, std::size_t size) : data_(data), size_(size) {}
  void* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace vt
