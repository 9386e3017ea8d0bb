// Moving items to the trash: the freedesktop trash through GIO on Linux, the
// recycle bin through the shell on Windows.
#pragma once
#include <string>

namespace vt::platform {

struct TrashOutcome {
  bool ok = false;
  std::string failure;  // the trash facility's description when !ok
};

// Moves a file or folder to the trash without any dialog. On Windows an item
// the recycle bin cannot take is never deleted for good unasked: the shell
// asks the user first (where it can show a window at all), and a "no" or no
// answer leaves the item and is a failure.
TrashOutcome move_to_trash(const std::string& path);

}  // namespace vt::platform
