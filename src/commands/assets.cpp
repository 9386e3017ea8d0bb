#include "lib/dispatcher.hpp"

namespace vt {

std::vector<CommandEntry> asset_commands() {
  return {
      unavailable_command("copy_to_assets", CommandKind::Async),
      unavailable_command("save_bytes_to_assets", CommandKind::Async),
      unavailable_command("read_file_base64", CommandKind::Async),
  };
}

}  // namespace vt
