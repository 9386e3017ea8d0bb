// The page process gives back memory that the page no longer uses (see
// memory_release_extension.cpp): installed by our page-process extension.
#pragma once
#include <webkit2/webkit-web-extension.h>

namespace vt::gui {

// Gives our own top-level pages `__vantorelReleaseMemory(thorough, done)`.
void install_memory_release(WebKitWebExtension* extension);

}  // namespace vt::gui
