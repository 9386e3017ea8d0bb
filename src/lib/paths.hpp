// The one path module of the host: taking a document path apart, joining a
// folder and a name, "at or under" a folder, the document-name tests, and the
// conversion between UTF-8 text and std::filesystem::path. Paths are text as
// the interface and the system give them; nothing here touches the disk or
// resolves "." and "..".
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vt {

// A separator of path components: "/", and on Windows also "\".
bool is_path_separator(char c);

// A document path taken apart the way the file system reads it. Trailing
// separators and "." components at the end are dropped first ("a/b/" and
// "a/b/." name b).
struct PathParts {
  // The folder that holds the item, as written (without the separators
  // between it and the name; a root stays "/"): "" for a bare name, absent for
  // an empty path and for a root alone.
  std::optional<std::string> folder;
  // The item's own name: absent when there is none, or when the last part is
  // "." or "..".
  std::optional<std::string> file_name;
};
PathParts split_path(std::string_view path);

// The name without its last extension. A name that begins with its only dot
// (".profile") is its own stem, and so is "..".
std::string_view file_stem(std::string_view name);
// The text after the last dot of a name, or nothing when the name has no dot
// but a leading one. "a." has the empty extension.
std::optional<std::string_view> file_extension(std::string_view name);

// The folder as the caller spelled it, a separator, then the name; no
// separator is added when the folder already ends in one. The empty folder
// (the current one) gives the name alone.
std::string join_path(std::string_view folder, std::string_view name);

// Whether `path` is `folder` itself or lies inside it, by whole components:
// /a/b holds /a/b/c but not /a/bc. Trailing separators do not count; a root
// holds every rooted path; an empty folder holds nothing. Text only: callers
// that must not be fooled by ".." or links compare resolved paths.
bool is_at_or_under(std::string_view path, std::string_view folder);

// The one letter-case rule for file-name tests: ASCII letters only, so no
// other character can turn into "md" or "txt".
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b);
bool ends_with_ignoring_ascii_case(std::string_view text, std::string_view suffix);

// A file the workspace lists and searches: its extension is "md",
// "markdown" or "txt" in any letter case.
bool is_document_name(std::string_view name);
// A path that ends in ".md" or ".markdown" in any letter case.
bool has_markdown_suffix(std::string_view path);

// A name the system gives (a folder entry) as UTF-8 text for the interface,
// or nothing when its bytes are not valid UTF-8. Such a name is never
// turned into text with replacement characters: that text could be another
// file's name, and every command on it would act on that other file.
std::optional<std::string> system_name_as_text(std::string_view name_bytes);

// UTF-8 text to a path and back. On Windows the text is converted to the
// system's UTF-16; elsewhere the bytes pass unchanged, whatever they are.
std::filesystem::path path_from_utf8(std::string_view utf8);
std::string path_to_utf8(const std::filesystem::path& path);

}  // namespace vt
