/*
 * Builds one process-wide command table on first use by joining each area's entries in a fixed
 * order, and lets the platform layer append its own entries afterwards. Lookup, lane queries, the
 * large-body list and dispatch all read that same vector.
 */
#include "commands/command_table.hpp"

namespace vt {

CommandEntry sync_command(std::string_view name, SyncBody run, StateNeed needs) {
  // The brace list fills only name, kind and the three bodies, so needs is assigned afterwards and
  // lane and large_bodies keep their defaults.
  CommandEntry e{name, CommandKind::Sync, std::move(run), {}, {}};
  e.needs = needs;
  return e;
}

CommandEntry async_command(std::string_view name, PrepareWork prepare, TaskFailureReply on_task_failure, Lane lane) {
  CommandEntry e{name, CommandKind::Async, {}, std::move(prepare), std::move(on_task_failure)};
  e.lane = lane;
  return e;
}

CommandEntry with_large_bodies(CommandEntry entry) {
  entry.large_bodies = true;
  return entry;
}

namespace {

std::vector<CommandEntry>& table_storage() {
  // A function-local static is built once, on the first call. The order of the areas here fixes
  // table order, and find_command returns the first entry whose name matches.
  static std::vector<CommandEntry> table = [] {
    std::vector<CommandEntry> all;
    for (auto part : {file_commands(), workspace_commands(), database_commands(), asset_commands(), s3_commands(),
                      secret_commands(), git_commands(), desktop_commands()}) {
      for (auto& e : part) all.push_back(std::move(e));
    }
    return all;
  }();
  return table;
}

}  // namespace

const std::vector<CommandEntry>& command_table() { return table_storage(); }

void add_platform_commands(std::vector<CommandEntry> entries) {
  auto& table = table_storage();
  // Pushing can reallocate the vector, so entry pointers taken from find_command before this call
  // would no longer be valid.
  for (auto& e : entries) table.push_back(std::move(e));
}

const CommandEntry* find_command(std::string_view name) { return find_command(command_table(), name); }

Lane lane_of(std::string_view command) {
  const CommandEntry* entry = find_command(command);
  // A name outside the table runs on the General lane.
  return entry ? entry->lane : Lane::General;
}

std::vector<std::string> large_body_commands() {
  std::vector<std::string> names;
  for (const auto& e : command_table()) {
    if (e.large_bodies) names.emplace_back(e.name);
  }
  return names;
}

bool dispatch_command(Dispatcher& d, std::string_view name, Json args, ReplyFn reply, AttachedTexts attached) {
  return dispatch_in(command_table(), d, name, std::move(args), std::move(reply), std::move(attached));
}

}  // namespace vt
