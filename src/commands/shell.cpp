#include <utility>

#include "lib/dispatcher.hpp"

namespace vt {

namespace {

Json take_pending_open_files(PendingOpenFiles& pending) {
  std::vector<std::string> taken;
  {
    std::lock_guard<std::mutex> guard(pending.lock);
    taken = std::exchange(pending.paths, {});
  }
  return Json(std::move(taken));
}

}  // namespace

std::vector<CommandEntry> shell_commands() {
  return {
      {"take_pending_open_files", CommandKind::Sync,
       [](ArgReader& a, ManagedState& s) {
         return Outcome::success(take_pending_open_files(need_pending(s, a.command())));
       },
       {}, {}},
      unavailable_command("register_file_association", CommandKind::Async),
  };
}

}  // namespace vt
