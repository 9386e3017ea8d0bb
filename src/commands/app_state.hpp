// The managed states of the running application and their registry.
#pragma once
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct sqlite3;

namespace vt {

// The one connection to the app database, guarded by its lock. Each database
// command takes the lock for one storage call.
struct DbState {
  std::mutex lock;
  sqlite3* connection = nullptr;
};

// Files waiting to be opened by the page of the window "main".
struct PendingOpenFiles {
  std::mutex lock;
  std::vector<std::string> paths;
};

// Appends files to the pending list, under its lock for the append only.
inline void add_pending_open_files(PendingOpenFiles& pending, std::vector<std::string> files) {
  std::lock_guard<std::mutex> guard(pending.lock);
  pending.paths.insert(pending.paths.end(), std::make_move_iterator(files.begin()),
                       std::make_move_iterator(files.end()));
}

// What the set-up step registers. A command whose state is missing here is
// refused before its body runs.
struct ManagedState {
  std::shared_ptr<DbState> db;
  std::shared_ptr<PendingOpenFiles> pending;
};

}  // namespace vt
