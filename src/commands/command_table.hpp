// The command table: the contract's 33 commands, each with its kind, the
// managed state it needs, its body and, for asynchronous ones, its worker lane
// and its reply when the work did not finish. Each area contributes its
// entries; the dispatcher (commands/dispatcher.hpp) runs them.
#pragma once
#include <string_view>
#include <vector>

#include "commands/dispatcher.hpp"

namespace vt {

using SyncBody = std::function<Outcome(ArgReader&, ManagedState&)>;
using PrepareWork = std::function<Work(ArgReader&)>;

// An entry run in place on the dispatching thread.
CommandEntry sync_command(std::string_view name, SyncBody run, StateNeed needs = StateNeed::None);
// An entry whose arguments are decoded in place and whose work runs on the
// worker pool, answering `on_task_failure` when that work does not finish.
CommandEntry async_command(std::string_view name, PrepareWork prepare, TaskFailureReply on_task_failure,
                           Lane lane = Lane::General);
// The entry, marked as one whose call or reply carries large texts.
CommandEntry with_large_bodies(CommandEntry entry);

// Each area's entries.
std::vector<CommandEntry> file_commands();       // read/write/stat
std::vector<CommandEntry> workspace_commands();  // folder operations and search
std::vector<CommandEntry> database_commands();   // db_*
std::vector<CommandEntry> asset_commands();      // assets and Base64
std::vector<CommandEntry> s3_commands();
std::vector<CommandEntry> secret_commands();
std::vector<CommandEntry> git_commands();
std::vector<CommandEntry> desktop_commands();  // pending files, file association

// The contract's 33 commands, in contract order, then the platform layer's.
const std::vector<CommandEntry>& command_table();
// Adds the platform layer's own entries (the ones that need the window
// system, such as the clipboard). Called once at start, before any command
// is dispatched.
void add_platform_commands(std::vector<CommandEntry> entries);
const CommandEntry* find_command(std::string_view name);

// The worker lane on which a command's work runs.
Lane lane_of(std::string_view command);

// The names of the entries that carry large texts, in table order.
std::vector<std::string> large_body_commands();

// Dispatches a call over the command table (see dispatch_in).
bool dispatch_command(Dispatcher& d, std::string_view name, Json args, ReplyFn reply, AttachedTexts attached = {});

}  // namespace vt
