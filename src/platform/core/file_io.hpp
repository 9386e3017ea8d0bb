// Files on disk: status queries and atomic replacement of a file through a
// temporary file in the same folder. (Bounded reading: lib/regular_file.hpp.)
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace vt::fileio {

// A path's status, following symbolic links. Never fails: anything that
// cannot be queried does not exist.
struct FileStatus {
  bool exists = false;
  std::int64_t mtime_ms = 0;  // 0 before 1970
  std::uint64_t size = 0;
};
FileStatus status_of(const std::string& path);

// The folder and the file name of a save target, as the target is spelled:
// trailing separators and "." components do not count; "/" and "" have no
// folder; a last component ".." (or a path of ".") has no file name. A bare
// name's folder is the empty string (the current folder).
struct TargetParts {
  bool has_parent = false;
  std::string parent;
  bool has_name = false;
  std::string name;
};
TargetParts split_target(std::string_view path);

// The name of the temporary file of a save: ".{name}.tmp-{pid}-{ns}". A name
// too long for the file system is shortened (at a character boundary) so the
// temporary name stays within 255 bytes; it still begins with a dot.
std::string temp_file_name(std::string_view file_name, long pid, std::uint64_t ns);

// Replaces the file at `path` with `head` followed by `body`: the bytes go to
// a new temporary file in the same folder (created exclusively, never through
// a link), are forced to the device, and the temporary file is renamed over
// the target; then the folder is synced so the new name is durable. A target
// that is a symbolic link has the file it points to replaced and stays a link.
// The new file keeps the permission bits of the file it replaces. On failure
// the target is left as it was and the temporary file is removed.
enum class SaveError { None, NoParent, NoFileName, TempFile, Replace };
struct SaveResult {
  SaveError error = SaveError::None;
  std::string cause;  // the system's text for TempFile and Replace
};
SaveResult replace_file(const std::string& path, std::string_view head, std::string_view body);

}  // namespace vt::fileio
