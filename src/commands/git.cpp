#include "lib/dispatcher.hpp"

namespace vt {

std::vector<CommandEntry> git_commands() {
  return {
      unavailable_command("git_status", CommandKind::Async),
      unavailable_command("git_init_repo", CommandKind::Async),
      unavailable_command("git_set_remote", CommandKind::Async),
      unavailable_command("git_sync_now", CommandKind::Async),
  };
}

}  // namespace vt
