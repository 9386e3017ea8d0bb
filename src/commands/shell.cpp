/*
 * Provides two shell commands. A sync one hands the interface the file paths waiting to be opened
 * and empties that queue. An async one registers the file association as blocking work, and its
 * failure gets a prefix.
 */
#include <utility>

#include "lib/dispatcher.hpp"
#include "platform/core/file_association.hpp"

namespace vt {

namespace {

Json take_pending_open_files(PendingOpenFiles& pending) {
  std::vector<std::string> taken;
  {
    std::lock_guard<std::mutex> guard(pending.lock);
    // The list is swapped for an empty one under the lock, so each queued path is handed out once.
    // The JSON is built after the lock is released.
    taken = std::exchange(pending.paths, {});
  }
  return Json(std::move(taken));
}

}  // namespace

std::vector<CommandEntry> shell_commands() {
  return {
      {"take_pending_open_files",
       CommandKind::Sync,
       [](ArgReader& a, ManagedState& s) {
         return Outcome::success(take_pending_open_files(need_pending(s, a.command())));
       },
       {},
       {}},
      {"register_file_association",
       CommandKind::Async,
       {},
       [](ArgReader&) -> Work { return [] { return to_outcome(register_file_association_blocking()); }; },
       task_failure_with_prefix("注册任务失败：")},
  };
}

}  // namespace vt
