// The set-up step: application data folder, app database (with the back-up of
// a broken one), and the managed states.
#pragma once
#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "commands/app_state.hpp"
#include "lib/command_error.hpp"
#include "platform/core/app_data_folder.hpp"

namespace vt {

// A start-up failure: the program stops with "{what}: {cause}".
struct StartupStop {
  std::string what;
  std::string cause;
  std::string text() const { return what + ": " + cause; }
};

// Opens "vantorel.db" in dir; a file SQLite calls broken is moved aside with
// its companions under ".broken-{now_seconds}" (one line on err) and the
// database is created anew. Any other failure stops start-up.
Result<std::shared_ptr<DbState>> open_or_recover_database(const std::filesystem::path& dir, std::ostream& err,
                                                          std::int64_t now_seconds);

// True when arg ends with ".md" or ".markdown" (any letter case) and names an
// existing regular file (links followed).
bool is_markdown_file(const std::string& arg);
// The arguments after the program path that do not begin with "-", are valid
// UTF-8 and pass is_markdown_file, in order and spelled as given.
std::vector<std::string> filter_markdown_args(const std::vector<std::string>& args);

struct SetupResult {
  ManagedState state;
  std::filesystem::path data_dir;
};

// The whole set-up step. On failure, returns the stop to report.
std::variant<SetupResult, StartupStop> setup_app(const std::vector<std::string>& argv, std::ostream& err);

std::int64_t unix_seconds_now();

}  // namespace vt
