// Moving items to the trash: the freedesktop trash through GIO on Linux, the
// recycle bin through the shell on Windows.
#pragma once
#include <string>

namespace vt::platform {

struct TrashOutcome {
  bool ok = false;
  std::string failure;  // the trash facility's description when !ok
};

// Moves a file or folder to the trash without any dialog.
TrashOutcome move_to_trash(const std::string& path);

}  // namespace vt::platform
