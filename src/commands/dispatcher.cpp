#include "commands/dispatcher.hpp"

#include <exception>

namespace vt {

TaskFailureReply TaskFailureReply::prefixed(std::string prefix) {
  TaskFailureReply r;
  r.prefix_ = std::move(prefix);
  return r;
}

TaskFailureReply TaskFailureReply::answer(Json value) {
  TaskFailureReply r;
  r.answer_ = std::move(value);
  return r;
}

Outcome TaskFailureReply::operator()(const std::string& description) const {
  if (answer_) return Outcome::success(*answer_);
  return Outcome::failure(prefix_ + description);
}

Outcome task_failure_outcome(const CommandEntry& entry, const std::string& description) {
  try {
    return entry.on_task_failure(description);
  } catch (...) {
    return Outcome::failure(description);
  }
}

const CommandEntry* find_command(const std::vector<CommandEntry>& table, std::string_view name) {
  for (const auto& e : table) {
    if (e.name == name) return &e;
  }
  return nullptr;
}

namespace {

// The runtime's one-line description of work that ended by throwing.
std::string describe_panic(const std::exception_ptr& ep) {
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

// The parameter name a missing state is refused with, or nothing when the
// state the entry needs is registered.
std::optional<std::string_view> missing_state(StateNeed needs, const ManagedState& state) {
  switch (needs) {
    case StateNeed::None:
      return std::nullopt;
    case StateNeed::Db:
      if (!state.db) return "db";
      return std::nullopt;
    case StateNeed::PendingOpenFiles:
      if (!state.pending) return "state";
      return std::nullopt;
  }
  return std::nullopt;
}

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

bool dispatch_in(const std::vector<CommandEntry>& table, Dispatcher& d, std::string_view name, Json args, ReplyFn reply,
                 AttachedTexts attached) {
  const CommandEntry* entry = find_command(table, name);
  if (!entry) return false;

  // The managed state comes first in every command's decoding order: a call
  // made before it is registered is refused whatever its arguments are.
  if (auto param = missing_state(entry->needs, d.state)) {
    deliver(reply, Outcome::failure(state_not_managed_message(*param, entry->name)));
    return true;
  }
  ArgReader reader(args, entry->name, &attached);

  if (entry->kind == CommandKind::Sync) {
    deliver(reply, run_sync(*entry, reader, d.state));
    return true;
  }

  // Asynchronous: the arguments are decoded now, so a bad one is refused
  // before any work is handed to the pool.
  Work work;
  try {
    work = entry->prepare(reader);
  } catch (const BridgeRejection& r) {
    deliver(reply, Outcome::failure(r.what()));
    return true;
  } catch (...) {
    deliver(reply, task_failure_outcome(*entry, describe_panic(std::current_exception())));
    return true;
  }
  auto job = [work = std::move(work), entry, reply, post = d.post_main]() mutable {
    Outcome out;
    try {
      out = work();
    } catch (...) {
      out = task_failure_outcome(*entry, describe_panic(std::current_exception()));
    }
    try {
      post([reply = std::move(reply), out = std::move(out)]() mutable { deliver(reply, std::move(out)); });
    } catch (...) {
      // The main loop is gone: nobody is left to answer.
    }
  };
  try {
    d.pool.post(std::move(job), entry->lane);
  } catch (...) {
    deliver(reply, task_failure_outcome(*entry, describe_panic(std::current_exception())));
  }
  return true;
}

}  // namespace vt
