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

#include "lib/args.hpp"
#include "platform/core/os_files.hpp"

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

// A memory file sealed as above, read where it lies as a text argument: the
// descriptor stays open while this is kept (the seals keep the content from
// changing), and its bytes are read with pread into the reader's own buffer,
// never mapped, so no page of the file is ever touched from this process.
class SealedMemoryFile final : public TextSource {
 public:
  SealedMemoryFile(UniqueFd fd, std::size_t size) : fd_(std::move(fd)), size_(size) {}
  std::size_t size() const override { return size_; }
  bool read(std::size_t offset, char* dest, std::size_t n) const override;

 private:
  UniqueFd fd_;
  std::size_t size_;
};
// Takes the descriptor of a memory file sealed as above; nothing (the
// descriptor closed) for any other file or one of more than limit bytes.
std::shared_ptr<const SealedMemoryFile> open_sealed_memory_file(UniqueFd fd, std::size_t limit);

}  // namespace vt
