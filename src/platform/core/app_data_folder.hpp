// The per-user application data folder: %APPDATA%\app.vantorel.desktop on
// Windows, $XDG_DATA_HOME/app.vantorel.desktop (by default under
// ~/.local/share) elsewhere.
#pragma once
#include <filesystem>

#include "lib/command_error.hpp"

namespace vt {

inline constexpr const char* kAppIdentifier = "app.vantorel.desktop";

// The per-user application data folder (not created).
Result<std::filesystem::path> resolve_app_data_dir();
// Creates the folder (owner-only) and missing parents; an existing one is fine.
// On Windows "owner-only" is an access list of its own, not inherited, that
// lets the current user alone in.
Result<Done> create_app_data_dir(const std::filesystem::path& dir);

}  // namespace vt
