/*
 * Finds and creates the app data folder, opens the app database in it, and puts the Markdown files
 * named on the command line into the pending list. When SQLite reports the database file as
 * damaged, the file and its write-ahead log and shared-memory companions are renamed with a time
 * suffix and a fresh database is created. Any other failure is returned unchanged.
 */
#include "app/setup.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <system_error>
#include <variant>

#include "app/app_database.hpp"
#include "lib/paths.hpp"
#include "lib/text.hpp"
#include "platform/core/os_files.hpp"

namespace fs = std::filesystem;

namespace vt {

// A clock set before the epoch gives 0, so a suffix never carries a minus sign.
std::int64_t unix_seconds_now() {
  auto s =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  return s < 0 ? 0 : s;
}

namespace {

// Renames from → to, replacing to. A missing source is not an error.
std::error_code move_aside(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::rename(from, to, ec);
  // Only a missing source is excused, so a companion that never existed does not stop recovery.
  if (ec == std::errc::no_such_file_or_directory) ec.clear();
  return ec;
}

}  // namespace

Result<std::shared_ptr<DbState>> open_or_recover_database(const fs::path& dir, std::ostream& err,
                                                          std::int64_t now_seconds) {
  const fs::path db_path = dir / "vantorel.db";
  OpenedDatabase opened = open_app_database(path_to_utf8(db_path));
  if (!opened.ok()) {
    // Only a file that SQLite calls damaged is moved aside; a lock, an I/O
    // error or a full disk must never cost the user a healthy database.
    if (!opened.file_is_broken()) return fail(opened.error);
    err << "app database unusable (" << opened.error << "); backing it up and recreating\n";
    err.flush();
    // With now_seconds 42 the files become vantorel.db.broken-42, vantorel.db-wal.broken-42 and
    // vantorel.db-shm.broken-42.
    const std::string suffix = ".broken-" + std::to_string(now_seconds);
    (void)move_aside(db_path, dir / ("vantorel.db" + suffix));
    for (const char* companion : {"vantorel.db-wal", "vantorel.db-shm"}) {
      if (auto ec = move_aside(dir / companion, dir / (std::string(companion) + suffix))) {
        // A stale log beside a fresh database would be replayed into it.
        return fail(std::string("cannot move ") + companion + " aside: " + os_error_text(ec.value()));
      }
    }
    // The original name is now free, so this open creates an empty database with its schema.
    opened = open_app_database(path_to_utf8(db_path));
    if (!opened.ok()) return fail(opened.error);
  }
  auto state = std::make_shared<DbState>();
  state->connection = opened.connection;
  return state;
}

bool is_markdown_file(const std::string& arg) {
  if (!has_markdown_suffix(arg)) return false;
  std::error_code ec;
  return fs::is_regular_file(path_from_utf8(arg), ec);
}

std::vector<std::string> filter_markdown_args(const std::vector<std::string>& args) {
  std::vector<std::string> out;
  for (const auto& a : args) {
    // Arguments that begin with "-" are options, not files.
    if (a.empty() || a[0] == '-') continue;
    if (!is_valid_utf8(a)) continue;
    if (is_markdown_file(a)) out.push_back(a);
  }
  return out;
}

std::variant<SetupResult, StartupStop> setup_app(const std::vector<std::string>& argv, std::ostream& err) {
  auto dir = resolve_app_data_dir();
  if (!dir) return StartupStop{"app data dir", dir.error().message};
  if (auto made = create_app_data_dir(dir.value()); !made)
    return StartupStop{"create app data dir", made.error().message};
  auto db = open_or_recover_database(dir.value(), err, unix_seconds_now());
  if (!db) return StartupStop{"open app database", db.error().message};

  SetupResult result;
  result.data_dir = dir.value();
  result.state.db = db.value();
  result.state.pending = std::make_shared<PendingOpenFiles>();
  // argv[0] is the program path. With an empty argv both iterators are end, and no files are kept.
  std::vector<std::string> rest(argv.size() > 1 ? argv.begin() + 1 : argv.end(), argv.end());
  result.state.pending->paths = filter_markdown_args(rest);
  return result;
}

}  // namespace vt
