// Files on disk: status queries and atomic replacement of a file through a
// temporary file in the same folder. (Bounded reading: lib/regular_file.hpp.)
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vt::fileio {

// A path's status, following symbolic links. Never fails: anything that
// cannot be queried does not exist.
struct FileStatus {
  bool exists = false;
  std::int64_t mtime_ms = 0;  // 0 before 1970
  std::uint64_t size = 0;
  // Which file it is and the last change of anything about it. The change
  // time moves with every write, also one that sets the modification time
  // back (cp -p, rsync -t), and nothing can set it.
  std::uint64_t device = 0, inode = 0;
  std::int64_t mtime_sec = 0, mtime_nsec = 0, ctime_sec = 0, ctime_nsec = 0;
  bool read_only = false;  // a regular file no one may write to
};
FileStatus status_of(const std::string& path);

// The state of a file as one text: its identity (device and inode), size,
// modification and change time in nanoseconds. Two different texts mean the
// file was replaced or written in between. Empty when the file does not exist.
std::string file_stamp(const FileStatus& s);

// The name of the temporary file of a save: ".{name}.tmp-{pid}-{ns}". A name
// too long for the file system is shortened (at a character boundary) so the
// temporary name stays within 255 bytes; it still begins with a dot.
std::string temp_file_name(std::string_view file_name, long pid, std::uint64_t ns);

// What a folder entry's name says when it is the temporary file of a save of
// `file_name`: the process id and the time in its name.
struct TempFileStamp {
  long pid = 0;
  std::uint64_t ns = 0;
};
std::optional<TempFileStamp> parse_temp_file_name(std::string_view entry, std::string_view file_name);

// Whether a temporary file with this stamp was left by a save that can no
// longer finish: begun before this process started, by this process's id (a
// process before it that had the same id) or by a process that has ended. A
// temporary file of a save still under way in another process is not stale.
bool is_stale_temp(const TempFileStamp& stamp, long own_pid, std::uint64_t own_start_ns, bool (*alive)(long pid));

// Removes, from `folder`, the stale temporary files of saves of `file_name`
// (regular files only). Returns how many were removed.
std::size_t remove_stale_temp_files(const std::string& folder, std::string_view file_name);

// When this process started, in nanoseconds since 1970 (a forked child
// counts from the fork).
std::uint64_t process_start_ns();

// Replaces the file at `path` with `head` followed by `body`: the bytes go to
// a new temporary file in the same folder (created exclusively, never through
// a link), are forced to the device, and the temporary file is renamed over
// the target; then the folder is synced so the new name is durable. A target
// that is a symbolic link has the file it points to replaced and stays a link.
// The new file keeps the permission bits of the file it replaces. On failure
// the target is left as it was and the temporary file is removed. A target
// that exists but is not a regular file (a FIFO, a device, a socket, or a
// link to one) is refused and left as it is; a folder fails as the rename
// over it would. The first save of a target in this process also removes
// the stale temporary files of that target left by interrupted saves.
//
// A file that no one may write to (no write permission bit at all, or none
// for this process) is not replaced: ReadOnly. With `expected_stamp` given,
// an existing target whose stamp (file_stamp) differs from it is not
// replaced either: Changed. That check is made as late as it can be, just
// before the rename. A missing target never counts as changed: nothing of
// anybody is overwritten.
//
// The content may come a block at a time (SaveBlocks): it is written to the
// temporary file as it comes, and when the content ends in a failure of its
// own nothing is replaced: Content, with that failure's number.
enum class SaveError { None, NoParent, NoFileName, TempFile, Replace, NotRegular, ReadOnly, Changed, Content };
struct SaveResult {
  SaveError error = SaveError::None;
  std::string cause;      // the system's text for TempFile and Replace
  int content_error = 0;  // the content's own failure, for Content
};
// A save's content, handed over a block at a time: calls put with each block
// in order (a block is written before put returns) and answers 0 when all of
// it was put, put's first non-zero answer (an error number of the write) at
// once, or a negative number of its own when the content cannot be had
// whole and right (it is then not saved).
using SaveBlocks = std::function<int(const std::function<int(std::string_view block)>& put)>;
SaveResult replace_file(const std::string& path, std::string_view head, const SaveBlocks& body,
                        const std::optional<std::string>& expected_stamp = std::nullopt);
SaveResult replace_file(const std::string& path, std::string_view head, std::string_view body,
                        const std::optional<std::string>& expected_stamp = std::nullopt);

// The file a save replaced is let go of (and its blocks freed) after the
// save returns, on a thread of its own. Waits until every file let go of so
// far is released.
void wait_for_released_files();

}  // namespace vt::fileio
