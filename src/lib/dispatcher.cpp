/*
 * Routes a named call to its CommandEntry in one process-wide table and turns every way a command
 * can end (value, rejection, thrown exception, failing pool or reply path) into one Outcome
 * delivered through the caller's ReplyFn. Synchronous entries run inside dispatch_in on the
 * calling thread. Asynchronous entries decode their arguments there, run on the WorkerPool lane
 * chosen by lane_of, and post their reply back through the dispatcher's MainPoster. When work
 * throws, task_failure_outcome picks the reply: the entry's own handler first, otherwise the
 * per-name rule in task_failure_reply.
 */
#include "lib/dispatcher.hpp"

#include <exception>

#include "lib/worker_pool.hpp"

namespace vt {

// Throws BridgeRejection instead of returning a failure, so a body can call it in the middle of
// decoding; run_sync turns the rejection into a failure carrying its what() text.
DbState& need_db(ManagedState& state, std::string_view command) {
  if (!state.db) throw BridgeRejection(state_not_managed_message("db", command));
  return *state.db;
}

// Same pattern for the pending-files state, which is reported under the parameter name "state".
PendingOpenFiles& need_pending(ManagedState& state, std::string_view command) {
  if (!state.pending) throw BridgeRejection(state_not_managed_message("state", command));
  return *state.pending;
}

// The prefix is moved into the closure once, and each call prepends it, so prefix "X：" and
// description "task panicked" reply with the failure "X：task panicked".
std::function<Outcome(const std::string&)> task_failure_with_prefix(std::string prefix) {
  return
      [prefix = std::move(prefix)](const std::string& description) { return Outcome::failure(prefix + description); };
}

std::function<Outcome(const std::string&)> task_failure_plain() {
  return [](const std::string& description) { return Outcome::failure(description); };
}

CommandEntry unavailable_command(std::string_view name, CommandKind kind) {
  std::string message = "此功能尚未完成：" + std::string(name);
  CommandEntry e{name, kind, {}, {}, {}};
  if (kind == CommandKind::Sync) {
    e.run = [message](ArgReader&, ManagedState&) { return Outcome::failure(message); };
  } else {
    e.prepare = [message](ArgReader&) -> Work { return [message] { return Outcome::failure(message); }; };
  }
  return e;
}

// A linear scan of seven names adds that command's prefix to the description. workspace_search and
// git_status instead reply with success: an empty array, or a record saying there is no
// repository. Any other name fails with the description alone.
Outcome task_failure_reply(std::string_view command, const std::string& description) {
  struct Prefixed {
    std::string_view command, prefix;
  };
  static constexpr Prefixed kPrefixed[] = {
      {"read_text_file", "读取任务失败："},
      {"read_file_base64", "读取任务失败："},
      {"write_text_file", "写入任务失败："},
      {"s3_upload_image", "上传任务失败："},
      {"s3_upload_base64", "上传任务失败："},
      {"s3_test_connection", "连接测试失败："},
      {"register_file_association", "注册任务失败："},
  };
  for (const auto& p : kPrefixed) {
    if (p.command == command) return Outcome::failure(std::string(p.prefix) + description);
  }
  if (command == "workspace_search") return Outcome::success(Json::array());
  if (command == "git_status") {
    Json status = Json::object();
    status["isRepo"] = false;
    status["branch"] = nullptr;
    status["remoteUrl"] = nullptr;
    status["dirtyCount"] = 0;
    status["ahead"] = 0;
    status["behind"] = 0;
    status["hasUpstream"] = false;
    return Outcome::success(std::move(status));
  }
  return Outcome::failure(description);
}

Outcome task_failure_outcome(const CommandEntry& entry, const std::string& description) {
  // A handler that itself throws is swallowed and the name-based reply is used, so no handler
  // exception leaves this function.
  if (entry.on_task_failure) {
    try {
      return entry.on_task_failure(description);
    } catch (...) {
      // Fall back to the contract's reply.
    }
  }
  return task_failure_reply(entry.name, description);
}

const std::vector<CommandEntry>& command_table() {
  // Built once, on the first call, from each area's entries in the order listed. Every later call
  // returns this same vector, and dispatch_in keeps pointers into it.
  static const std::vector<CommandEntry> table = [] {
    std::vector<CommandEntry> all;
    for (auto part : {file_commands(), workspace_commands(), database_commands(), asset_commands(), s3_commands(),
                      git_commands(), shell_commands()}) {
      for (auto& e : part) all.push_back(std::move(e));
    }
    return all;
  }();
  return table;
}

// A linear scan. If two entries share a name, the first in table order wins; nullptr means the
// name is unknown.
const CommandEntry* find_command(const std::vector<CommandEntry>& table, std::string_view name) {
  // Exact and case-sensitive over the whole name.
  for (const auto& e : table) {
    if (e.name == name) return &e;
  }
  return nullptr;
}

const CommandEntry* find_command(std::string_view name) { return find_command(command_table(), name); }

namespace {

// The runtime's one-line description of work that ended by throwing.
std::string describe_panic(const std::exception_ptr& ep) {
  // Rethrows to learn the exception's type. A std::exception gives "task panicked: " plus what(),
  // so runtime_error("disk") gives "task panicked: disk"; any other thrown value gives the bare
  // text.
  try {
    std::rethrow_exception(ep);
  } catch (const std::exception& e) {
    return std::string("task panicked: ") + e.what();
  } catch (...) {
    return "task panicked";
  }
}

// Hands one reply to its caller. The reply path belongs to the window layer;
// whatever it throws stays here, so no exception ends the process.
void deliver(const ReplyFn& reply, Outcome out) noexcept {
  try {
    reply(std::move(out));
  } catch (...) {}
}

// Three tiers: a BridgeRejection keeps its own text, any other std::exception is wrapped with the
// command name, and anything else gets a fixed unknown-error text. Every synchronous body
// therefore ends in an Outcome.
Outcome run_sync(const CommandEntry& entry, ArgReader& reader, ManagedState& state) noexcept {
  try {
    return entry.run(reader, state);
  } catch (const BridgeRejection& r) {
    return Outcome::failure(r.what());
  } catch (const std::exception& e) {
    return Outcome::failure("命令 " + std::string(entry.name) + " 执行失败：" + e.what());
  } catch (...) {
    return Outcome::failure("命令 " + std::string(entry.name) + " 执行失败：未知错误");
  }
}

}  // namespace

// Only these five names run on the Files lane; every other name, unknown or synchronous ones
// included, maps to General.
Lane lane_of(std::string_view command) {
  // Reading and saving files: nothing they do waits on another program or
  // on the network.
  static constexpr std::string_view kFileWork[] = {"read_text_file", "write_text_file", "read_file_base64",
                                                   "copy_to_assets", "save_bytes_to_assets"};
  for (auto name : kFileWork) {
    if (name == command) return Lane::Files;
  }
  return Lane::General;
}

bool dispatch_in(const std::vector<CommandEntry>& table, Dispatcher& d, std::string_view name, Json args,
                 ReplyFn reply) {
  const CommandEntry* entry = find_command(table, name);
  // Returns before any reply, leaving the rejection of an unknown name to the caller.
  if (!entry) return false;
  ArgReader reader(args, entry->name);

  if (entry->kind == CommandKind::Sync) {
    // The managed state comes first in every command's decoding order: a call
    // made before it is registered is refused whatever its arguments are.
    std::string_view param;
    // Only two cases are checked in advance: any name starting with "db_" needs the db state, and
    // take_pending_open_files needs the pending state.
    if (entry->name.substr(0, 3) == "db_" && !d.state.db) param = "db";
    if (entry->name == "take_pending_open_files" && !d.state.pending) param = "state";
    if (!param.empty()) {
      deliver(reply, Outcome::failure(state_not_managed_message(param, entry->name)));
      return true;
    }
    deliver(reply, run_sync(*entry, reader, d.state));
    return true;
  }

  // Asynchronous: the arguments are decoded now, so a bad one is refused
  // before any work is handed to the pool.
  Work work;
  try {
    // prepare runs on this thread, so arguments are decoded in call order. A BridgeRejection keeps
    // its message; any other throw is answered as if the work had failed.
    work = entry->prepare(reader);
  } catch (const BridgeRejection& r) {
    deliver(reply, Outcome::failure(r.what()));
    return true;
  } catch (...) {
    deliver(reply, task_failure_outcome(*entry, describe_panic(std::current_exception())));
    return true;
  }
  // Holds entry as a pointer into the table, so the table must outlive the job. It also copies
  // reply and post_main, so the job never refers to the Dispatcher after dispatch returns.
  auto job = [work = std::move(work), entry, reply, post = d.post_main]() mutable {
    Outcome out;
    try {
      out = work();
    } catch (...) {
      out = task_failure_outcome(*entry, describe_panic(std::current_exception()));
    }
    try {
      // The finished Outcome is delivered on the main thread rather than the worker, and deliver
      // there swallows anything the ReplyFn throws.
      post([reply = std::move(reply), out = std::move(out)]() mutable { deliver(reply, std::move(out)); });
    } catch (...) {
      // The main loop is gone: nobody is left to answer.
    }
  };
  try {
    // If the pool refuses the job, the reply is given at once on the calling thread, through the
    // same task-failure path as throwing work.
    d.pool.post(std::move(job), lane_of(entry->name));
  } catch (...) {
    deliver(reply, task_failure_outcome(*entry, describe_panic(std::current_exception())));
  }
  return true;
}

// The static command_table lives for the whole process, which meets dispatch_in's lifetime
// requirement.
bool dispatch_command(Dispatcher& d, std::string_view name, Json args, ReplyFn reply) {
  return dispatch_in(command_table(), d, name, std::move(args), std::move(reply));
}

}  // namespace vt
