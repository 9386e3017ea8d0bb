// The command dispatcher: matches a command name against a table of entries,
// refuses a call whose managed state is not registered, runs synchronous
// commands in place and hands asynchronous ones to the worker pool. Every
// handled call is answered exactly once through its ReplyFn. The table itself
// belongs to the commands (commands/command_table.hpp).
#pragma once
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/app_state.hpp"
#include "lib/args.hpp"
#include "lib/command_error.hpp"
#include "lib/json.hpp"
#include "platform/core/worker_pool.hpp"

namespace vt {

// The reply to one call: a JSON value on success, a message string on failure.
struct Outcome {
  bool ok = true;
  Json value;
  static Outcome success(Json v) { return Outcome{true, std::move(v)}; }
  static Outcome failure(std::string message) { return Outcome{false, Json(std::move(message))}; }
  const std::string& message() const { return value.get_ref<const std::string&>(); }
};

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

// The managed state a command works on. A call made before that state is
// registered is refused first, whatever its arguments are.
enum class StateNeed { None, Db, PendingOpenFiles };

// What an asynchronous command answers when its work did not finish (it
// threw, or could not be handed to the pool), given the runtime's one-line
// description of what happened: a failure with that description after the
// command's own prefix (none by default), or a success with a fixed value.
class TaskFailureReply {
 public:
  TaskFailureReply() = default;
  static TaskFailureReply plain() { return {}; }
  static TaskFailureReply prefixed(std::string prefix);
  static TaskFailureReply answer(Json value);

  Outcome operator()(const std::string& description) const;

 private:
  std::string prefix_;
  std::optional<Json> answer_;
};

struct CommandEntry {
  std::string_view name;
  CommandKind kind;
  // Sync: decode and run in place.
  std::function<Outcome(ArgReader&, ManagedState&)> run;
  // Async: decode on the calling thread (so the call order is known), then
  // return the work for the pool.
  std::function<Work(ArgReader&)> prepare;
  // Async: the reply when the work did not finish.
  TaskFailureReply on_task_failure;
  // Checked before the arguments are decoded; the body may then rely on it.
  StateNeed needs = StateNeed::None;
  // Async: the worker lane the work runs on.
  Lane lane = Lane::General;
  // The call or its reply carries large texts (document bytes, Base64
  // payloads, drafts): the page sends it over the body transport instead of
  // the JSON message lane.
  bool large_bodies = false;
};

// The reply a given entry gives when its work did not finish.
Outcome task_failure_outcome(const CommandEntry& entry, const std::string& description);

// Exact and case-sensitive over the whole name.
const CommandEntry* find_command(const std::vector<CommandEntry>& table, std::string_view name);

struct Dispatcher {
  ManagedState& state;
  WorkerPool& pool;
  MainPoster post_main;
};

// Returns false (and replies nothing) for a name outside the table; the
// caller then rejects the call with not_found_message(name). Every handled
// call is answered exactly once: synchronous commands before this returns,
// asynchronous ones later through d.post_main. No exception leaves it. The
// table must outlive every call it answers. `attached` are large string
// arguments that came beside the JSON ones (see ArgReader).
bool dispatch_in(const std::vector<CommandEntry>& table, Dispatcher& d, std::string_view name, Json args, ReplyFn reply,
                 AttachedTexts attached = {});

}  // namespace vt
