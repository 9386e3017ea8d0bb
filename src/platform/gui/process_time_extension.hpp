// The processor time the page process has had (see process_time_extension.cpp):
// installed by our page-process extension.
#pragma once
#include <webkit2/webkit-web-extension.h>

namespace vt::gui {

// Gives our own top-level pages `__vantorelProcessTimeMs()`.
void install_process_time();

}  // namespace vt::gui
