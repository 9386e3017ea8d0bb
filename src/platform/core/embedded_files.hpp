// The interface's files, compiled into the executable compressed with zlib and
// looked up by their exact path ("/index.html", "/assets/...").
#pragma once
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vt {

struct EmbeddedFile {
  std::string_view path;
  std::string_view mime;
  std::string_view sha256;  // of the uncompressed bytes, lower-case hex
  std::size_t size;         // uncompressed
  const unsigned char* data;
  std::size_t compressed_size;
};

// Defined by the generated file table.
std::span<const EmbeddedFile> embedded_files();

const EmbeddedFile* find_embedded_file(std::string_view path);
// The file's bytes; nothing if the stored data is damaged.
std::optional<std::string> inflate_file(const EmbeddedFile& file);

}  // namespace vt
