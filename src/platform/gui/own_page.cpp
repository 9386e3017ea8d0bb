#include "platform/gui/own_page.hpp"

#include <glib.h>
#include <string>
#include <string_view>

#include "platform/core/bridge_rules.hpp"

namespace vt::gui {

bool is_own_page(const char* uri) {
  const std::string origin = std::string(vt::bridge::kScheme) + "://" + std::string(vt::bridge::kHost);
  // A null address is treated as empty, which is shorter than any origin and so refused.
  const std::string_view u = uri ? uri : "";
  if (u.size() < origin.size() || g_ascii_strncasecmp(u.data(), origin.data(), origin.size()) != 0) return false;
  return u.size() == origin.size() || u[origin.size()] == '/' || u[origin.size()] == '?' || u[origin.size()] == '#';
}

void define_page_function(JSCContext* context, const char* name, JSCValue* fn) {
  JSCValue* global = jsc_context_get_global_object(context);
  jsc_value_object_define_property_data(global, name, static_cast<JSCValuePropertyFlags>(0), fn);
  g_object_unref(global);
  // Releases the caller's reference; the global object holds its own.
  g_object_unref(fn);
}

}  // namespace vt::gui
