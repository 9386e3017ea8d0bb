// For the start-up benchmark: when the page of a window first paints content,
// a line "paint <milliseconds since the Unix epoch>" is appended to the probe
// file (the test switch VANTOREL_STARTUP_PROBE), the time being the page's own
// record of that paint. Nothing is added to a window without the switch.
#pragma once
#include <webkit2/webkit2.h>

#include <string>

namespace vt::gui {

void add_paint_probe(WebKitUserContentManager* content, const std::string& probe_file);

}  // namespace vt::gui
