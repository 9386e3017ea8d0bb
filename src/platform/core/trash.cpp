#include "platform/core/trash.hpp"

#include <gio/gio.h>

namespace vt::platform {

TrashOutcome move_to_trash(const std::string& path) {
  GFile* file = g_file_new_for_path(path.c_str());
  GError* error = nullptr;
  TrashOutcome out;
  out.ok = g_file_trash(file, nullptr, &error);
  if (!out.ok) out.failure = error ? error->message : "unknown failure";
  if (error) g_error_free(error);
  g_object_unref(file);
  return out;
}

}  // namespace vt::platform
