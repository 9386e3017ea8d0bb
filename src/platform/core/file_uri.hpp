// The local path a `file:` address names (the form in which file managers
// hand over dragged files).
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace vt {

// The path of a `file:` address of this machine (no host, or "localhost"),
// percent escapes decoded; nothing for another scheme, another host, a
// relative form, or escapes that do not decode to a plain path (an escaped
// "/" or NUL).
std::optional<std::string> local_path_of_file_uri(std::string_view uri);

}  // namespace vt
