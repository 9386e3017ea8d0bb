#include "lib/dispatcher.hpp"

namespace vt {

std::vector<CommandEntry> file_commands() {
  return {
      unavailable_command("read_text_file", CommandKind::Async),
      unavailable_command("write_text_file", CommandKind::Async),
      unavailable_command("stat_file", CommandKind::Sync),
  };
}

}  // namespace vt
