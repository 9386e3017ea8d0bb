// Database commands per second on a real SQLite file in write-ahead-log
// mode, through the dispatcher as the interface calls them.
#include <sqlite3.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>

#include "app/app_database.hpp"
#include "commands/command_table.hpp"
#include "platform/core/worker_pool.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

int main() {
  // mkdtemp replaces the trailing XXXXXX in place and creates the folder, so each run starts from
  // a new, empty database file.
  std::string tmpl = (fs::temp_directory_path() / "vantorel-db-bench-XXXXXX").string();
  fs::path dir = mkdtemp(tmpl.data());
  auto opened = vt::open_app_database((dir / "vantorel.db").string());
  if (!opened.ok()) return 1;
  vt::ManagedState state;
  state.db = std::make_shared<vt::DbState>();
  state.db->connection = opened.connection;
  vt::WorkerPool pool(1);
  // The poster given to the dispatcher runs each function at once on the calling thread, so every
  // outcome reaches its callback during the dispatch call.
  vt::Dispatcher d{state, pool, [](std::function<void()> fn) { fn(); }};

  // Times n dispatches of the command named what, with the arguments of call i built by args_of(i)
  // on the clock. It counts outcomes whose ok is false and prints calls per second.
  auto rate = [&](const char* what, int n, auto args_of) {
    auto t0 = Clock::now();
    int failures = 0;
    for (int i = 0; i < n; ++i) {
      vt::dispatch_command(d, what, args_of(i), [&](vt::Outcome o) { failures += !o.ok; });
    }
    double s = std::chrono::duration<double>(Clock::now() - t0).count();
    std::printf("%-18s %6d calls %8.3f s %10.1f per second (%d failed)\n", what, n, s, n / s, failures);
  };
  // i % 60 cycles through 60 paths, so from call 60 on each add repeats a path (call 61 is
  // file1.md again) with a later openedAt.
  rate("db_recent_add", 2000, [](int i) {
    return vt::Json{{"path", "/home/user/notes/file" + std::to_string(i % 60) + ".md"},
                    {"name", "file" + std::to_string(i % 60) + ".md"},
                    {"openedAt", 1700000000000LL + i}};
  });
  // A 1 MiB draft (1 << 20 bytes) saved 200 times over 25 document keys (i % 25), so each key is
  // saved eight times.
  const std::string draft(1 << 20, 'x');
  rate("db_recovery_save", 200, [&](int i) {
    return vt::Json{{"docKey", "path:/home/user/notes/d" + std::to_string(i % 25) + ".md"},
                    {"path", "/home/user/notes/d" + std::to_string(i % 25) + ".md"},
                    {"title", "d.md"},
                    {"content", draft},
                    {"updatedAt", 1700000000000LL + i}};
  });
  // The connection is closed before the folder holding the database is removed.
  sqlite3_close_v2(opened.connection);
  fs::remove_all(dir);
  return 0;
}
