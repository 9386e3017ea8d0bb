// File-system operations behind the folder commands. Plain functions over
// plain records; each failure carries the system's own text of the cause.
#pragma once
#include <dirent.h>

#include <string>
#include <vector>

#include "lib/command_error.hpp"
#include "lib/json.hpp"

namespace vt::fsops {

struct DirEntry {
  std::string name;
  std::string path;
  bool is_dir = false;
};
void to_json(Json& j, const DirEntry& e);

// The folder's sub-folders and its Markdown and text files, without names
// beginning with "."; folders first, then by lower-cased name in code-point
// order. A link is never a folder here. An entry that cannot be read is
// skipped and the listing goes on. `read` reads the next entry (the system's
// readdir; a test hands in one that fails on some entries).
using ReadEntry = struct dirent* (*)(DIR*);
Result<std::vector<DirEntry>> list_dir(const std::string& path, ReadEntry read = ::readdir);
// Creates the folder and every missing folder above it.
Status create_dir(const std::string& path);
// Creates an empty file that must not exist yet (and its missing parents).
Status create_text_file(const std::string& path);
// Renames or moves within one file system. Never replaces an existing item,
// also not one that appears between the check and the rename.
Status rename_path(const std::string& from, const std::string& to);

}  // namespace vt::fsops
