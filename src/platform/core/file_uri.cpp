/*
 * Turns a `file:` address into a local path with GLib's g_filename_from_uri, keeping it only when
 * the address has no host or names "localhost".
 */
#include "platform/core/file_uri.hpp"

#include <glib.h>

#include <cstring>

namespace vt {

std::optional<std::string> local_path_of_file_uri(std::string_view uri) {
  const std::string text(uri);
  // A NUL inside would cut the C string short, so GLib would read a shorter address than the one
  // given.
  if (text.find('\0') != std::string::npos) return std::nullopt;
  gchar* host = nullptr;
  gchar* path = g_filename_from_uri(text.c_str(), &host, nullptr);
  std::optional<std::string> out;
  if (path && (!host || std::strcmp(host, "localhost") == 0)) out = std::string(path);
  g_free(host);
  g_free(path);
  return out;
}

}  // namespace vt
