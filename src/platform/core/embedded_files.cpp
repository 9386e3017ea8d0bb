/*
 * Finds a compiled-in file by exact path with a linear scan, and inflates its zlib data into a
 * buffer of the recorded size.
 */
#include "platform/core/embedded_files.hpp"

#include <zlib.h>

namespace vt {

const EmbeddedFile* find_embedded_file(std::string_view path) {
  for (const auto& f : embedded_files()) {
    if (f.path == path) return &f;
  }
  return nullptr;
}

std::optional<std::string> inflate_file(const EmbeddedFile& file) {
  std::string out(file.size, '\0');
  uLongf len = static_cast<uLongf>(file.size);
  int rc = uncompress(reinterpret_cast<Bytef*>(out.data()), &len, file.data, static_cast<uLong>(file.compressed_size));
  // A failed inflate, or one that yields fewer bytes, counts as damaged data.
  if (rc != Z_OK || len != file.size) return std::nullopt;
  return out;
}

}  // namespace vt
