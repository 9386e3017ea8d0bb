// Files stored beside a document: the asset folder "<stem>.assets", safe and
// unique file names, the relative link, and reading files as Base64.
#pragma once
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "lib/command_error.hpp"

namespace vt {

// 32 MiB: a file or decoded content of exactly this size is accepted.
inline constexpr std::size_t ASSET_SIZE_LIMIT = 32u * 1024 * 1024;

// Creates (with missing parents) and returns the asset folder of a document.
Result<std::filesystem::path> assets_dir_for(std::string_view doc_path);
// A file name safe on every desktop system, from any name or path text.
std::string sanitize_file_name(std::string_view name);
// Creates folder/name exclusively, or the first free "stem-i.ext" for
// i = 1..999, and writes the bytes; never opens an existing file.
Result<std::filesystem::path> write_unique_file(const std::filesystem::path& folder, std::string_view safe_name,
                                                std::string_view bytes);
// "<stem>.assets/<file name>", relative to the document's folder, unescaped.
std::string asset_link(std::string_view doc_path, const std::filesystem::path& written);

// The command bodies.
Result<std::string> copy_to_assets(std::string_view source, std::string_view doc_path);
Result<std::string> save_bytes_to_assets(std::string_view doc_path, std::string_view file_name,
                                         std::string_view base64);
Result<std::string> read_file_base64(std::string_view path);

}  // namespace vt
