/*
 * One command hands over and empties the list of files queued to open, under that list's lock. The
 * other runs file-association registration on the worker pool and prefixes its failure message.
 */
#include <utility>

#include "commands/command_table.hpp"
#include "platform/core/file_association.hpp"

namespace vt {

namespace {

Json take_pending_open_files(PendingOpenFiles& pending) {
  std::vector<std::string> taken;
  {
    std::lock_guard<std::mutex> guard(pending.lock);
    // Swapping in an empty list under the lock means each queued path is returned by exactly one
    // call, and the JSON is built after unlocking.
    taken = std::exchange(pending.paths, {});
  }
  return Json(std::move(taken));
}

}  // namespace

std::vector<CommandEntry> desktop_commands() {
  return {
      sync_command(
          "take_pending_open_files",
          [](ArgReader&, ManagedState& s) { return Outcome::success(take_pending_open_files(*s.pending)); },
          StateNeed::PendingOpenFiles),
      async_command(
          "register_file_association",
          [](ArgReader&) -> Work { return [] { return to_outcome(register_file_association_blocking()); }; },
          TaskFailureReply::prefixed("注册任务失败：")),
  };
}

}  // namespace vt
