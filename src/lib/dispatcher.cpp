#include "lib/dispatcher.hpp"

#include <exception>

#include "lib/worker_pool.hpp"

namespace vt {

DbState& need_db(ManagedState& state, std::string_view command) {
  if (!state.db) throw BridgeRejection(state_not_managed_message("db", command));
  return *state.db;
}

PendingOpenFiles& need_pending(ManagedState& state, std::string_view command) {
  if (!state.pending) throw BridgeRejection(state_not_managed_message("state", command));
  return *state.pending;
}

std::function<Outcome(const std::string&)> task_failure_with_prefix(std::string prefix) {
  return [prefix = std::move(prefix)](const std::string& description) {
    return Outcome::failure(prefix + description);
  };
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
    e.on_task_failure = task_failure_plain();
  }
  return e;
}

const std::vector<CommandEntry>& command_table() {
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

const CommandEntry* find_command(std::string_view name) {
  for (const auto& e : command_table()) {
    if (e.name == name) return &e;
  }
  return nullptr;
}

namespace {
std::string describe_panic(const std::exception_ptr& ep) {
  try {
    std::rethrow_exception(ep);
  } catch (const std::exception& e) {
    return std::string("task panicked: ") + e.what();
  } catch (...) {
    return "task panicked";
  }
}
}  // namespace

bool dispatch_command(Dispatcher& d, std::string_view name, Json args, ReplyFn reply) {
  const CommandEntry* entry = find_command(name);
  if (!entry) return false;
  ArgReader reader(args, entry->name);

  if (entry->kind == CommandKind::Sync) {
    Outcome out;
    try {
      out = entry->run(reader, d.state);
    } catch (const BridgeRejection& r) {
      out = Outcome::failure(r.what());
    } catch (const std::exception& e) {
      out = Outcome::failure("命令 " + std::string(entry->name) + " 执行失败：" + e.what());
    } catch (...) {
      out = Outcome::failure("命令 " + std::string(entry->name) + " 执行失败");
    }
    reply(std::move(out));
    return true;
  }

  Work work;
  try {
    work = entry->prepare(reader);
  } catch (const BridgeRejection& r) {
    reply(Outcome::failure(r.what()));
    return true;
  } catch (...) {
    reply(entry->on_task_failure(describe_panic(std::current_exception())));
    return true;
  }
  d.pool.post([work = std::move(work), entry, reply = std::move(reply), post = d.post_main]() mutable {
    Outcome out;
    try {
      out = work();
    } catch (...) {
      out = entry->on_task_failure(describe_panic(std::current_exception()));
    }
    post([reply = std::move(reply), out = std::move(out)]() mutable { reply(std::move(out)); });
  });
  return true;
}

}  // namespace vt
