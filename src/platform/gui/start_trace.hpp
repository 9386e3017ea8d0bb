// Start-up timing marks for finding where start-up time goes. Once enabled
// (the test switch VANTOREL_TRACE_START, see test_switches.hpp), each mark
// writes one line "start-trace <milliseconds since the Unix epoch> <what>" to
// the standard error stream; otherwise a mark costs one check.
#pragma once
#include <webkit2/webkit2.h>

namespace vt::gui {

// Called once at start, before the first mark.
void enable_start_trace(bool enabled);
bool start_trace_enabled();
void trace_start(const char* what);
// When tracing: the page's own timing (navigation, paint and marks) as lines
// "page <what> <milliseconds since the Unix epoch>", written once the page
// answers, two seconds after the call.
void trace_page_timing(WebKitWebView* view);

}  // namespace vt::gui
