#include "lib/dispatcher.hpp"

namespace vt {

std::vector<CommandEntry> database_commands() {
  return {
      unavailable_command("db_pref_get", CommandKind::Sync),
      unavailable_command("db_pref_set", CommandKind::Sync),
      unavailable_command("db_recent_add", CommandKind::Sync),
      unavailable_command("db_recent_list", CommandKind::Sync),
      unavailable_command("db_recent_remove", CommandKind::Sync),
      unavailable_command("db_recent_clear", CommandKind::Sync),
      unavailable_command("db_workspace_add", CommandKind::Sync),
      unavailable_command("db_workspace_list", CommandKind::Sync),
      unavailable_command("db_recovery_save", CommandKind::Sync),
      unavailable_command("db_recovery_list", CommandKind::Sync),
      unavailable_command("db_recovery_delete", CommandKind::Sync),
  };
}

}  // namespace vt
