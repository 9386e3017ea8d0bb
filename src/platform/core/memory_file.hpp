// In-memory files (Linux memfd) for handing large bodies between our own
// processes without pushing them through a message channel: the sender writes
// the bytes once and seals the file, the receiver reads it; or, for a large
// text, the receiver reads it while the sender is still writing it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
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

// A text handed over while it is still being written: the writer fills a
// memory file (a short head, then the text) and pokes a socket after each
// piece; the reader reads, checks and uses each block as soon as it is there,
// so its work runs alongside the writer's instead of after it. The text counts
// as whole only when the writer, after its last piece, wrote the end mark with
// the text's length into the head and then closed its end of the socket, and
// that length is the file's. A writer that stops early, dies, or closes
// without the mark leaves a text that cannot be had; so does one that says
// nothing for longer than the reader's patience, or writes past the limit.
//
// The reader copies each block into its own memory before it checks it, so
// what it checked is what it uses even though the file is not sealed; it
// never writes the file and never writes the socket.
struct TextHandOver {
  UniqueFd file;    // the memory file
  UniqueFd signal;  // the writer's or the reader's end of the socket
};

// A new hand-over: the writer's side and the reader's side (the reader's to
// be sent to the reading process), or nothing when one could not be made.
// Both sockets are close-on-exec; the writer's never blocks.
std::optional<std::pair<TextHandOver, TextHandOver>> new_text_hand_over();

// The writer's steps. append_text adds bytes at the text's end and pokes the
// reader: false when they could not be written or the reader has gone (its
// end closed: the writer should stop; no signal is raised). end_text writes
// the end mark with the text's length and closes the writer's socket; false
// when the mark could not be written (the socket is closed all the same, so
// the reader sees the text as cut short).
bool append_text(const TextHandOver& writer, std::string_view bytes);
bool end_text(TextHandOver& writer, std::size_t length);

// The reader's side as a text argument. Reading waits for the next block (or
// the end) as long as the writer keeps writing; `patience` is how long it
// waits with no sign of the writer before it gives the text up.
class ArrivingText final : public TextSource {
 public:
  ArrivingText(TextHandOver reader, std::size_t limit, int patience_ms);
  std::ptrdiff_t read(std::size_t offset, char* dest, std::size_t max) const override;
  std::optional<std::size_t> size() const override;

 private:
  // Waits until the text has at least `want` bytes or is whole; false when it
  // cannot be had.
  bool wait_for(std::size_t want) const;
  bool look() const;

  TextHandOver reader_;
  std::size_t limit_;
  int patience_ms_;
  mutable std::mutex m_;
  mutable std::size_t there_ = 0;  // bytes of the text in the file so far
  mutable bool hung_up_ = false;   // the writer closed its end
  mutable bool whole_ = false;     // the end mark came and matched
  mutable bool broken_ = false;    // the text cannot be had
};

// How long a reader waits with no sign of the page writing a text.
inline constexpr int kArrivingTextPatienceMs = 30000;

}  // namespace vt
