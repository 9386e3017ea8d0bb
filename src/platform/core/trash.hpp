// Moving items to the desktop's trash (the freedesktop trash through GIO).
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
