#include "lib/dispatcher.hpp"

namespace vt {

std::vector<CommandEntry> s3_commands() {
  return {
      unavailable_command("s3_test_connection", CommandKind::Async),
      unavailable_command("s3_upload_image", CommandKind::Async),
      unavailable_command("s3_upload_base64", CommandKind::Async),
  };
}

}  // namespace vt
