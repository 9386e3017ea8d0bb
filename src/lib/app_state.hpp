// The managed states of the running application and their registry.
#pragma once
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

// What the set-up step registers. A command whose state is missing here is
// refused before its body runs.
struct ManagedState {
  std::shared_ptr<DbState> db;
  std::shared_ptr<PendingOpenFiles> pending;
};

}  // namespace vt
