// The app database commands: each takes the DbState lock for exactly one
// storage call and replies its result or its message.
#include <mutex>

#include "commands/command_table.hpp"
#include "storage/storage.hpp"

namespace vt {

namespace {

// The recent list keeps and returns at most this many files.
constexpr std::int64_t kRecentLimit = 30;

// Runs one storage call under the connection's lock. The dispatcher has
// refused the call already when no database is registered.
template <class Fn>
auto with_db(ManagedState& s, Fn&& fn) {
  DbState& db = *s.db;
  // The lock covers only the one call to fn and is released once its result is returned. Arguments
  // are decoded before with_db is entered.
  std::lock_guard<std::mutex> guard(db.lock);
  return fn(db.connection);
}

// Every database entry is synchronous, so it runs on the dispatching thread. It also declares
// StateNeed::Db, so dispatch_in refuses the call before any argument is read when s.db is unset.
CommandEntry db_command(std::string_view name, SyncBody body) {
  return sync_command(name, std::move(body), StateNeed::Db);
}

Outcome optional_text(Result<std::optional<std::string>> r) {
  // A storage error becomes a failure with its message. A present value becomes a JSON string and
  // an absent one JSON null, so an unknown key answers null rather than an error.
  if (!r) return Outcome::failure(r.error().message);
  return Outcome::success(r.value() ? Json(std::move(*r.value())) : Json(nullptr));
}

}  // namespace

std::vector<CommandEntry> database_commands() {
  using namespace storage;
  return {
      db_command("db_pref_get",
                 [](ArgReader& a, ManagedState& s) {
                   // If this read throws a rejection, the call ends before with_db is reached, so
                   // the database lock is never taken.
                   auto key = a.str("key");
                   return optional_text(with_db(s, [&](sqlite3* c) { return pref_get(c, key); }));
                 }),
      db_command("db_pref_set",
                 [](ArgReader& a, ManagedState& s) {
                   auto key = a.str("key");
                   auto value = a.str("value");
                   return to_outcome(with_db(s, [&](sqlite3* c) { return pref_set(c, key, value); }));
                 }),
      db_command("db_recent_add",
                 [](ArgReader& a, ManagedState& s) {
                   auto path = a.str("path");
                   auto name = a.str("name");
                   auto at = a.i64("openedAt");
                   // The same kRecentLimit of 30 is passed to both recent_add and recent_list, so
                   // the add and the list use one bound.
                   return to_outcome(
                       with_db(s, [&](sqlite3* c) { return recent_add(c, path, name, at, kRecentLimit); }));
                 }),
      db_command("db_recent_list",
                 [](ArgReader& a, ManagedState& s) {
                   // This command reads no arguments, so the reader is left untouched.
                   return to_outcome(with_db(s, [&](sqlite3* c) { return recent_list(c, kRecentLimit); }));
                 }),
      db_command("db_recent_remove",
                 [](ArgReader& a, ManagedState& s) {
                   auto path = a.str("path");
                   return to_outcome(with_db(s, [&](sqlite3* c) { return recent_remove(c, path); }));
                 }),
      db_command("db_recent_clear",
                 [](ArgReader& a, ManagedState& s) {
                   return to_outcome(with_db(s, [&](sqlite3* c) { return recent_clear(c); }));
                 }),
      db_command("db_workspace_add",
                 [](ArgReader& a, ManagedState& s) {
                   auto path = a.str("path");
                   auto at = a.i64("openedAt");
                   return to_outcome(with_db(s, [&](sqlite3* c) { return workspace_add(c, path, at); }));
                 }),
      db_command("db_workspace_list",
                 [](ArgReader& a, ManagedState& s) {
                   return to_outcome(with_db(s, [&](sqlite3* c) { return workspace_list(c); }));
                 }),
      with_large_bodies(db_command("db_recovery_save",
                                   [](ArgReader& a, ManagedState& s) {
                                     auto key = a.str("docKey");
                                     // Only path is optional. Key, title, content and updatedAt
                                     // must all be present, or the reader rejects the call.
                                     auto path = a.opt_str("path");
                                     auto title = a.str("title");
                                     auto content = a.str("content");
                                     auto at = a.i64("updatedAt");
                                     return to_outcome(with_db(s, [&](sqlite3* c) {
                                       return recovery_save(c, key, path, title, content, at);
                                     }));
                                   })),
      with_large_bodies(db_command("db_recovery_list",
                                   [](ArgReader& a, ManagedState& s) {
                                     return to_outcome(with_db(s, [&](sqlite3* c) { return recovery_list(c); }));
                                   })),
      db_command("db_recovery_delete",
                 [](ArgReader& a, ManagedState& s) {
                   // The entry is removed by the same docKey that db_recovery_save stored it
                   // under.
                   auto key = a.str("docKey");
                   return to_outcome(with_db(s, [&](sqlite3* c) { return recovery_delete(c, key); }));
                 }),
  };
}

}  // namespace vt
