// Sealed in-memory files (Linux memfd) for handing large bodies between our
// own processes without pushing them through a message channel: the sender
// writes the bytes once and seals the file, the receiver maps it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vt {

// A new memory file holding parts one after another, sealed against any later
// change of size or content. Its descriptor (close-on-exec; the caller owns
// it), or -1 when it cannot be made.
int sealed_memory_file(const std::vector<std::string_view>& parts);

// The same built a piece at a time, for content that is not all in memory at
// once: new_memory_file gives an empty file (or -1), append_memory_file adds
// bytes at its end, seal_memory_file seals it as above. False when a step
// failed; the caller still owns and closes the descriptor.
int new_memory_file();
bool append_memory_file(int fd, std::string_view bytes);
bool seal_memory_file(int fd);

// The size of a memory file sealed against shrinking and writing (so that
// its content cannot change while it is read), or nothing for any other file
// or one of more than limit bytes.
std::optional<std::size_t> sealed_memory_file_size(int fd, std::size_t limit);

// Copies size bytes of fd from offset on to dest (read, not mapped: no page
// faults on the file's pages); false when fewer could be read.
bool read_memory_file(int fd, char* dest, std::size_t size, std::size_t offset = 0);

// A sealed memory file's whole content, or nothing (see above).
std::optional<std::string> read_sealed_memory_file(int fd, std::size_t limit);

// A sealed memory file's content where it lies: a read-only mapping of its
// pages, all mapped at once, that stays valid while this is kept (the file's
// seals keep the content from changing and the pages from going).
class MappedMemoryFile {
 public:
  MappedMemoryFile(const void* data, std::size_t size) : data_(data), size_(size) {}
  ~MappedMemoryFile();
  MappedMemoryFile(const MappedMemoryFile&) = delete;
  MappedMemoryFile& operator=(const MappedMemoryFile&) = delete;
  std::string_view bytes() const { return {static_cast<const char*>(data_), size_}; }

 private:
  const void* data_;
  std::size_t size_;
};
// The mapping of a memory file sealed as above, or nothing for any other file,
// one of more than limit bytes, or when it cannot be mapped.
std::shared_ptr<const MappedMemoryFile> map_sealed_memory_file(int fd, std::size_t limit);

}  // namespace vt
