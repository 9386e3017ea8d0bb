/*
 * Pure string functions over paths. Splitting, joining and the at-or-under test rely on
 * is_path_separator as their only platform-dependent rule. The name tests build on file_extension
 * and an ASCII-only case comparison. Two functions convert between UTF-8 text and
 * std::filesystem::path.
 */
#include "lib/paths.hpp"

#include "lib/text.hpp"

namespace vt {

namespace {

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Strips every trailing separator, so "/" and "//" become empty; is_at_or_under uses that to
// recognize a root.
std::string_view without_trailing_separators(std::string_view p) {
  while (!p.empty() && is_path_separator(p.back())) p.remove_suffix(1);
  return p;
}

}  // namespace

bool is_path_separator(char c) {
#ifdef _WIN32
  return c == '/' || c == '\\';
#else
  return c == '/';
#endif
}

// Walks back from the end. For "a/b/.", the "/." pair is cut, then the separator, leaving last "b"
// and folder "a". "/x" gives folder "/" and name "x"; "x" gives folder "" and name "x".
PathParts split_path(std::string_view p) {
  PathParts r;
  const bool rooted = !p.empty() && is_path_separator(p[0]);
  std::size_t end = p.size();
  for (;;) {
    while (end > 0 && is_path_separator(p[end - 1])) --end;
    // Only a "." directly after a separator is dropped, so names such as "a." and ".." keep their
    // dots.
    if (end >= 2 && p[end - 1] == '.' && is_path_separator(p[end - 2])) {
      end -= 1;
      continue;
    }
    break;
  }
  if (end == 0) return r;  // "" and a root alone
  std::size_t start = end;
  while (start > 0 && !is_path_separator(p[start - 1])) --start;
  const std::string_view last = p.substr(start, end - start);
  std::size_t folder_end = start;
  while (folder_end > 0 && is_path_separator(p[folder_end - 1])) --folder_end;
  if (folder_end == 0 && rooted) folder_end = 1;  // the root itself
  r.folder = std::string(p.substr(0, folder_end));
  // When the last part is "." or "..", file_name stays absent but folder is still set: "a/.."
  // gives folder "a".
  if (last != "." && last != "..") r.file_name = std::string(last);
  return r;
}

std::string_view file_stem(std::string_view name) {
  if (name == "..") return name;
  // rfind takes the last dot, so "a.tar.gz" has stem "a.tar"; a dot at index 0 counts as no
  // extension.
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return name;
  return name.substr(0, dot);
}

std::optional<std::string_view> file_extension(std::string_view name) {
  if (name == "..") return std::nullopt;
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  // "a.tar.gz" gives "gz", and "a." gives an empty view.
  return name.substr(dot + 1);
}

std::string join_path(std::string_view folder, std::string_view name) {
  if (folder.empty()) return std::string(name);
  std::string out;
  out.reserve(folder.size() + 1 + name.size());
  out += folder;
  // folder is non-empty here, so back() exists; folder "/" and name "x" give "/x".
  if (!is_path_separator(folder.back())) {
#ifdef _WIN32
    out += '\\';
#else
    out += '/';
#endif
  }
  out += name;
  return out;
}

bool is_at_or_under(std::string_view path, std::string_view folder) {
  if (folder.empty()) return false;
  const bool folder_is_root = without_trailing_separators(folder).empty();
  // A root folder holds any path that starts with a separator: "/" holds "/etc".
  if (folder_is_root) return !path.empty() && is_path_separator(path.front());
  folder = without_trailing_separators(folder);
  path = without_trailing_separators(path);
  if (!path.starts_with(folder)) return false;
  // A separator must follow the prefix: "/a/b/c" against "/a/b" passes, while "/a/bc" fails at
  // 'c'.
  return path.size() == folder.size() || is_path_separator(path[folder.size()]);
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // ascii_lower changes only A–Z, so the bytes of multi-byte UTF-8 characters compare exactly.
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

bool ends_with_ignoring_ascii_case(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && equals_ignoring_ascii_case(text.substr(text.size() - suffix.size()), suffix);
}

bool is_document_name(std::string_view name) {
  // Uses file_extension, so ".md" alone has no extension and is not a document, whereas
  // has_markdown_suffix accepts it.
  const auto ext = file_extension(name);
  if (!ext) return false;
  for (std::string_view kind : {"md", "markdown", "txt"}) {
    if (equals_ignoring_ascii_case(*ext, kind)) return true;
  }
  return false;
}

bool has_markdown_suffix(std::string_view path) {
  return ends_with_ignoring_ascii_case(path, ".md") || ends_with_ignoring_ascii_case(path, ".markdown");
}

std::optional<std::string> system_name_as_text(std::string_view name_bytes) {
  // Bytes that is_valid_utf8 rejects give nothing instead of altered text.
  if (!is_valid_utf8(name_bytes)) return std::nullopt;
  return std::string(name_bytes);
}

std::filesystem::path path_from_utf8(std::string_view utf8) {
  // Passing the bytes through std::u8string makes the path constructor read them as UTF-8.
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string path_to_utf8(const std::filesystem::path& path) {
  const std::u8string u = path.u8string();
  return std::string(u.begin(), u.end());
}

}  // namespace vt
