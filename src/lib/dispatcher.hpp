// The command dispatcher: matches a command name against the contract's table,
// runs synchronous commands in place and hands asynchronous ones to the worker
// pool. Every handled call is answered exactly once through its ReplyFn.
#pragma once
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/app_state.hpp"
#include "lib/args.hpp"
#include "lib/command_error.hpp"
#include "lib/json.hpp"

namespace vt {

class WorkerPool;
enum class Lane;

// The reply to one call: a JSON value on success, a message string on failure.
struct Outcome {
  bool ok = true;
  Json value;
  static Outcome success(Json v) { return Outcome{true, std::move(v)}; }
  static Outcome failure(std::string message) { return Outcome{false, Json(std::move(message))}; }
  const std::string& message() const { return value.get_ref<const std::string&>(); }
};

// An empty JSON object with room for `keys` members. Filling a record made
// this way never copies a member already in it (the object's storage would
// otherwise copy, not move, its members each time it grows, large texts
// included).
inline Json make_record(std::size_t keys) {
  Json record = Json::object();
  record.get_ref<Json::object_t&>().reserve(keys);
  return record;
}

// Turns a body's Result into a reply, encoding the success value with to_json.
template <class T>
Outcome to_outcome(Result<T> r) {
  if (!r.ok()) return Outcome::failure(r.error().message);
  if constexpr (std::is_same_v<T, Done>) {
    return Outcome::success(nullptr);
  } else {
    return Outcome::success(Json(std::move(r.value())));
  }
}

using ReplyFn = std::function<void(Outcome)>;
// Runs a function on the main thread (the thread that calls dispatch).
using MainPoster = std::function<void(std::function<void()>)>;
// Work of an asynchronous command: runs on the worker pool.
using Work = std::function<Outcome()>;

enum class CommandKind { Sync, Async };

struct CommandEntry {
  std::string_view name;
  CommandKind kind;
  // Sync: decode and run in place.
  std::function<Outcome(ArgReader&, ManagedState&)> run;
  // Async: decode on the calling thread (so the call order is known), then
  // return the work for the pool.
  std::function<Work(ArgReader&)> prepare;
  // Async: the reply when the work did not finish; given the runtime's
  // one-line description of what happened. When empty, the contract's reply
  // for the command's name is used (task_failure_reply).
  std::function<Outcome(const std::string&)> on_task_failure;
};

// The contract's reply for an asynchronous command whose work did not finish
// (it threw): a failure with the command's prefix ("读取任务失败：" and the
// like) or with the description alone, or, for workspace_search and
// git_status, a success with an empty result.
Outcome task_failure_reply(std::string_view command, const std::string& description);
// The reply a given entry gives when its work did not finish.
Outcome task_failure_outcome(const CommandEntry& entry, const std::string& description);

// Helpers for the table.
DbState& need_db(ManagedState& state, std::string_view command);
PendingOpenFiles& need_pending(ManagedState& state, std::string_view command);
std::function<Outcome(const std::string&)> task_failure_with_prefix(std::string prefix);
std::function<Outcome(const std::string&)> task_failure_plain();

// Each area contributes its entries.
std::vector<CommandEntry> file_commands();       // read/write/stat
std::vector<CommandEntry> workspace_commands();  // folder operations and search
std::vector<CommandEntry> database_commands();   // db_*
std::vector<CommandEntry> asset_commands();      // assets and Base64
std::vector<CommandEntry> s3_commands();
std::vector<CommandEntry> git_commands();
std::vector<CommandEntry> shell_commands();  // pending files, file association

// The contract's 33 commands, in contract order.
const std::vector<CommandEntry>& command_table();
const CommandEntry* find_command(std::string_view name);
const CommandEntry* find_command(const std::vector<CommandEntry>& table, std::string_view name);

// The worker lane on which an asynchronous command's work runs.
Lane lane_of(std::string_view command);

// A placeholder body for a command whose implementation has not landed yet.
CommandEntry unavailable_command(std::string_view name, CommandKind kind);

struct Dispatcher {
  ManagedState& state;
  WorkerPool& pool;
  MainPoster post_main;
};

// Returns false (and replies nothing) for a name outside the contract; the
// caller then rejects the call with not_found_message(name). Every handled call
// is answered exactly once: synchronous commands before this returns,
// asynchronous ones later through d.post_main. No exception leaves it.
bool dispatch_command(Dispatcher& d, std::string_view name, Json args, ReplyFn reply);
// The same over a given table (which must outlive every call it answers).
bool dispatch_in(const std::vector<CommandEntry>& table, Dispatcher& d, std::string_view name, Json args,
                 ReplyFn reply);

}  // namespace vt
