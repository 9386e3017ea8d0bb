// Showing an item in the desktop's file manager.
#pragma once
#include <string>

#include "lib/command_error.hpp"

namespace vt::platform {

// Asks the file manager to show the item selected (the FileManager1 service
// on the session bus); without such a service, opens the item's folder with
// the default handler for folders. Returns as soon as the request is sent;
// fails only when nothing could be started, with the cause.
Status reveal_item(const std::string& path);

}  // namespace vt::platform
