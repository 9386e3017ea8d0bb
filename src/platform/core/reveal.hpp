// Showing an item in the desktop's file manager (Explorer on Windows).
#pragma once
#include <string>

#include "lib/command_error.hpp"

namespace vt::platform {

// Asks the file manager to show the item selected (the FileManager1 service
// on the session bus); without such a service, opens the item's folder with
// the default handler for folders. Returns as soon as the request is sent;
// fails only when nothing could be started, with the cause.
// On Windows: starts Explorer with "/select," and the path (not waited for).
Status reveal_item(const std::string& path);

#ifdef _WIN32
// Starts `explorer` (not waited for) with the command line
// "<explorer>" /select,"<path>": the path exactly as given, in the quotes
// Explorer itself reads, since it does not split its command line by the C
// runtime's rules. Fails with the system's text when nothing started.
Status start_explorer_select(const std::string& explorer, const std::string& path);
#endif

}  // namespace vt::platform
