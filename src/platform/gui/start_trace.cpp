/*
 * Keeps one process-wide flag that gates all start-up tracing, so each trace call first tests it
 * and returns at once when it is off. trace_start writes a single timestamped line to the standard
 * error stream. trace_page_timing instead schedules a one-shot timer that runs a script in the web
 * view, and prints whatever text that script returns. The page's report therefore reaches the
 * stream asynchronously, after any marks written in the meantime.
 */
#include "platform/gui/start_trace.hpp"

#include <cstdio>

#include "platform/core/glib_ptr.hpp"

namespace vt::gui {

namespace {
// A plain bool with no locking; enable_start_trace writes it and every mark reads it.
bool g_enabled = false;
}  // namespace

void enable_start_trace(bool enabled) { g_enabled = enabled; }

bool start_trace_enabled() { return g_enabled; }

void trace_start(const char* what) {
  if (!start_trace_enabled()) return;
  // Microseconds since the epoch: the quotient by 1000 is whole milliseconds and the remainder,
  // padded by %03lld, is the fraction, so now = 5123456 prints "5123.456".
  const gint64 now = g_get_real_time();
  std::fprintf(stderr, "start-trace %lld.%03lld %s\n", static_cast<long long>(now / 1000),
               static_cast<long long>(now % 1000), what);
}

void trace_page_timing(WebKitWebView* view) {
  if (!start_trace_enabled()) return;
  static constexpr const char dump[] =
      "const p = performance, o = p.timeOrigin, r = (t) => (o + t).toFixed(1);"
      "const n = p.getEntriesByType('navigation')[0] || {};"
      "const out = ['page origin ' + o.toFixed(1), 'page now ' + r(p.now())];"
      "for (const k of ['responseEnd', 'domInteractive', 'domContentLoadedEventStart', 'loadEventStart'])"
      "  out.push('page ' + k + ' ' + r(n[k] || 0));"
      "for (const e of p.getEntriesByType('paint')) out.push('page ' + e.name + ' ' + r(e.startTime));"
      "for (const e of p.getEntriesByType('mark')) out.push('page mark ' + e.name + ' ' + r(e.startTime));"
      "return out.join('\\n');";
  // Two seconds on, so that the first paints are in.
  g_timeout_add_seconds(
      2,
      [](gpointer data) -> gboolean {
        // Wraps the reference that g_object_ref added when the timer was scheduled, so the view
        // outlives the timer and the reference goes when this callback returns.
        GObjectPtr<WebKitWebView> held(static_cast<WebKitWebView*>(data));
        webkit_web_view_call_async_javascript_function(
            held.get(), dump, -1, nullptr, nullptr, nullptr, nullptr,
            [](GObject* src, GAsyncResult* res, gpointer) {
              GError* err = nullptr;
              // A failed call leaves v empty and its error is only freed, so a page that cannot
              // answer prints nothing; a non-string result is ignored too.
              auto v = adopt(webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(src), res, &err));
              GErrorPtr error(err);
              if (v && jsc_value_is_string(v.get())) {
                GCharPtr text(jsc_value_to_string(v.get()));
                std::fprintf(stderr, "%s\n", text.get());
              }
            },
            nullptr);
        // Removing the source makes the two-second timer fire once.
        return G_SOURCE_REMOVE;
      },
      g_object_ref(view));
}

}  // namespace vt::gui
