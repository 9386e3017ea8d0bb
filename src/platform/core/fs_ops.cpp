#include "platform/core/fs_ops.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "lib/paths.hpp"
#include "lib/text.hpp"
#include "platform/core/os_files.hpp"

namespace vt::fsops {

void to_json(Json& j, const DirEntry& e) {
  j = Json::object();
  j["name"] = e.name;
  j["path"] = e.path;
  j["isDir"] = e.is_dir;
}

namespace {

// Reads past entries that cannot be read. Only a run of failures this long
// ends the listing, so a folder whose reading fails for good still ends.
constexpr int kUnreadableInARow = 16;

struct dirent* next_readable_entry(DIR* dir, ReadEntry read) {
  for (int failed = 0; failed < kUnreadableInARow; ++failed) {
    errno = 0;
    if (struct dirent* d = read(dir)) return d;
    if (errno == 0) return nullptr;  // the end
  }
  return nullptr;
}

}  // namespace

Result<std::vector<DirEntry>> list_dir(const std::string& path, ReadEntry read) {
  DIR* dir = ::opendir(path.c_str());
  if (!dir) return fail("读取目录失败：" + os_error_text(errno));
  struct Keyed {
    DirEntry entry;
    std::string key;
  };
  std::vector<Keyed> kept;
  const int dfd = ::dirfd(dir);
  while (true) {
    struct dirent* d = next_readable_entry(dir, read);
    if (!d) break;
    std::string name = d->d_name;
    if (name.empty() || name[0] == '.') continue;
    // A name that is not text would be listed under another file's name.
    if (!system_name_as_text(name)) continue;
    bool is_dir = false;
    if (d->d_type == DT_DIR) {
      is_dir = true;
    } else if (d->d_type == DT_UNKNOWN) {
      struct stat st {};
      if (::fstatat(dfd, d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      is_dir = S_ISDIR(st.st_mode);
    }
    if (!is_dir && !is_document_name(name)) continue;
    Keyed k{{name, decode_utf8_lossy(join_path(path, name)), is_dir}, to_lower_full(name)};
    kept.push_back(std::move(k));
  }
  ::closedir(dir);
  // UTF-8 byte order is code-point order.
  std::stable_sort(kept.begin(), kept.end(), [](const Keyed& a, const Keyed& b) {
    if (a.entry.is_dir != b.entry.is_dir) return a.entry.is_dir;
    return a.key < b.key;
  });
  std::vector<DirEntry> out;
  out.reserve(kept.size());
  for (auto& k : kept) out.push_back(std::move(k.entry));
  return out;
}

namespace {

// Like create_directories, with the system's text of the first failure.
// Only the calls that report through an error code are used: a path the
// system cannot resolve (a loop of links, say) is a failure with its cause,
// never an exception.
std::string make_folders(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path folder = path_from_utf8(path);
  std::filesystem::create_directories(folder, ec);
  if (!ec) return {};
  std::error_code probe;
  if (std::filesystem::is_directory(folder, probe)) return {};
  return os_error_text(ec.value());
}

}  // namespace

Status create_dir(const std::string& path) {
  if (auto err = make_folders(path); !err.empty()) return fail("创建文件夹失败：" + err);
  return done();
}

Status create_text_file(const std::string& path) {
  // The parent as std::filesystem reads it: "a/b/" has the parent "a/b".
  const std::filesystem::path p = path_from_utf8(path);
  if (p.has_parent_path() && p.parent_path() != p.root_path()) {
    if (auto err = make_folders(path_to_utf8(p.parent_path())); !err.empty()) return fail("创建目录失败：" + err);
  }
  const CreatedFile created = create_exclusive(path);
  if (created.error == EEXIST) return fail("同名文件已存在");
  if (created.error) return fail("创建文件失败：" + os_error_text(created.error));
  return done();
}

Status rename_path(const std::string& from, const std::string& to) {
  const NoReplaceRename renamed = rename_no_replace(from, to);
  if (renamed.ok) return done();
  if (renamed.target_exists) return fail("目标名称已存在");
  return fail("重命名失败：" + renamed.failure);
}

}  // namespace vt::fsops
