// Offering the program as a handler for Markdown files: the pieces that are
// pure text (registry argument lists, the desktop entry) and the writer of
// the desktop entry.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "lib/command_error.hpp"

namespace vt {

inline constexpr std::string_view kProgId = "Vantorel.md";

// Windows: the last component of the program path ("\" or "/" separated), or
// "vantorel.exe" when it has none.
std::string program_file_name(std::string_view program_path);
// Windows: "\"<path>\" \"%1\"" and "\"<path>\",0".
std::string open_command(std::string_view program_path);
std::string icon_value(std::string_view program_path);
// Windows: the eight argument lists handed to reg.exe, in the order they run.
std::vector<std::vector<std::string>> reg_add_argument_lists(std::string_view program_path);
// Windows: runs the reg.exe at `reg_exe` with each of those lists, one after
// another and every one whatever the earlier ones gave; the answer holds one
// message per run that failed, in order (empty when all succeeded).
std::vector<std::string> run_reg_registration(const std::string& reg_exe, std::string_view program_path);

// Linux: the desktop file id, and the entry's file name in the applications
// folder.
inline constexpr std::string_view kDesktopFileName = "app.vantorel.desktop.desktop";
// One argument of an Exec line, quoted by the Desktop Entry rules and escaped
// for the key file. The text must not hold control characters.
std::string desktop_exec_argument(std::string_view arg);
// The whole desktop entry for the program at `program_path`.
std::string desktop_entry(std::string_view program_path);
// $XDG_DATA_HOME/applications, or ~/.local/share/applications.
std::string user_applications_folder();
// Writes the entry into `folder` (created when missing), replacing any
// earlier one at once; returns the file's path. A program path that is not
// UTF-8, holds a control character or a "%" is refused.
Result<std::string> write_desktop_entry(const std::string& folder, std::string_view program_path);

// The whole registration for the running program; the answer is the message
// for the user.
Result<std::string> register_file_association_blocking();

}  // namespace vt
