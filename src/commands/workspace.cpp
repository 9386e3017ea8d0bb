#include "lib/dispatcher.hpp"

namespace vt {

std::vector<CommandEntry> workspace_commands() {
  return {
      unavailable_command("list_dir", CommandKind::Sync),
      unavailable_command("create_dir", CommandKind::Sync),
      unavailable_command("rename_path", CommandKind::Sync),
      unavailable_command("create_text_file", CommandKind::Sync),
      unavailable_command("delete_to_trash", CommandKind::Sync),
      unavailable_command("reveal_in_explorer", CommandKind::Sync),
      unavailable_command("workspace_search", CommandKind::Async),
  };
}

}  // namespace vt
