// Folder listing, file operations and workspace search.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "commands/command_table.hpp"
#include "commands/workspace_search.hpp"
#include "lib/paths.hpp"
#include "platform/core/fs_ops.hpp"
#include "platform/core/os_files.hpp"
#include "platform/core/reveal.hpp"
#include "platform/core/trash.hpp"

namespace vt {

namespace {

// The item the system finds at `path`, spelled so that no layer which tidies
// paths up can read it as another one: the real path of the folder that holds
// it (as the system resolves that folder), then its own name, which is never
// followed. The trash, for one, drops "x/.." before it acts, while the
// system would look inside x. Fails with the system's cause when the folder
// cannot be resolved.
Result<std::string> item_as_the_system_finds_it(const std::string& path) {
  const PathParts parts = split_path(path);
  // "", a root alone and a last part of "." or ".." name no item that could
  // be removed.
  if (!parts.folder || !parts.file_name) return fail(os_error_text(EINVAL));
  const std::string folder = parts.folder->empty() ? "." : *parts.folder;
  char* real = ::realpath(folder.c_str(), nullptr);
  if (!real) return fail(os_error_text(errno));
  std::string item = join_path(real, *parts.file_name);
  ::free(real);
  return item;
}

// Answers "trash", or "permanent" when the trash refused a file and it was
// removed for good instead. A caller whose user agreed only to the trash
// forbids that fallback: it then gets "trashRefused" and nothing is removed.
Result<std::string> delete_to_trash(const std::string& given, bool allow_permanent) {
  auto item = item_as_the_system_finds_it(given);
  if (!item) return fail("删除失败：" + item.error().message);
  const std::string& path = item.value();
  auto trashed = platform::move_to_trash(path);
  if (trashed.ok) return std::string("trash");
  // Only a file (links followed) is removed for good when the trash refuses
  // it; a folder never is. A link itself is removed, not its target.
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    if (!allow_permanent) return std::string("trashRefused");
    if (::unlink(path.c_str()) == 0) return std::string("permanent");
    return fail("删除失败：" + trashed.failure + "；备用删除也失败：" + os_error_text(errno));
  }
  return fail("删除失败：" + trashed.failure);
}

Status reveal_in_explorer(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return fail("路径不存在");
  auto shown = platform::reveal_item(path);
  if (!shown) return fail("打开资源管理器失败：" + shown.error().message);
  return done();
}

}  // namespace

std::vector<CommandEntry> workspace_commands() {
  return {
      sync_command("list_dir", [](ArgReader& a, ManagedState&) { return to_outcome(fsops::list_dir(a.path("path"))); }),
      sync_command("create_dir",
                   [](ArgReader& a, ManagedState&) { return to_outcome(fsops::create_dir(a.path("path"))); }),
      sync_command("rename_path",
                   [](ArgReader& a, ManagedState&) {
                     auto from = a.path("from");
                     auto to = a.path("to");
                     return to_outcome(fsops::rename_path(from, to));
                   }),
      sync_command("create_text_file",
                   [](ArgReader& a, ManagedState&) { return to_outcome(fsops::create_text_file(a.path("path"))); }),
      sync_command("delete_to_trash",
                   [](ArgReader& a, ManagedState&) {
                     auto path = a.path("path");
                     bool allow_permanent = a.opt_boolean("allowPermanent").value_or(true);
                     return to_outcome(delete_to_trash(path, allow_permanent));
                   }),
      sync_command("reveal_in_explorer",
                   [](ArgReader& a, ManagedState&) { return to_outcome(reveal_in_explorer(a.path("path"))); }),
      async_command(
          "workspace_search",
          [](ArgReader& a) -> Work {
            auto root = a.path("root");
            auto query = a.str("query");
            bool case_sensitive = a.boolean("caseSensitive");
            return [root = std::move(root), query = std::move(query), case_sensitive] {
              return Outcome::success(Json(search_workspace(root, query, case_sensitive)));
            };
          },
          // The search never fails: a task that did not finish answers with no results.
          TaskFailureReply::answer(Json::array())),
  };
}

}  // namespace vt
