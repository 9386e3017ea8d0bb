// Git sync: running the git program for a workspace folder, the input rules
// for branch names and remote addresses, and the four git command bodies.
#pragma once
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/command_error.hpp"
#include "lib/json.hpp"

namespace vt {

struct GitStatus {
  bool is_repo = false;
  std::optional<std::string> branch;
  std::optional<std::string> remote_url;
  std::uint32_t dirty_count = 0;
  std::uint32_t ahead = 0;
  std::uint32_t behind = 0;
  bool has_upstream = false;
};
void to_json(Json& j, const GitStatus& s);

struct SyncResult {
  bool committed = false;
  bool pushed = false;
  bool pulled = false;
  std::string summary;
};
void to_json(Json& j, const SyncResult& r);

// How a git run is guarded.
enum class GitStep {
  // Runs nothing configured inside the repository and takes no optional locks.
  Query,
  // Changes the repository with its own configuration (hooks included).
  Change,
  // Talks to a remote: never prompts, and a stalled transfer is ended.
  Network,
};

// What keeps git from running the programs a repository's own configuration
// names (hooks, filters, merge drivers, signing, credential helpers, ssh,
// pack and proxy programs): settings and environment for every run in one
// folder, read once from that folder's configuration scopes. The programs
// the user named in their own (system or global) configuration still run.
struct GitGuard {
  // Added to every run's environment: configuration (GIT_CONFIG_COUNT and
  // its pairs, which outrank every file) and the ssh and proxy commands.
  std::vector<std::pair<std::string, std::optional<std::string>>> env;
  // Put right after "fetch" and "push": the pack programs of "origin".
  std::vector<std::string> fetch_options;
  std::vector<std::string> push_options;
};
// The guard for the configuration git lists with
// ("config", "--show-scope", "-z", "--list").
GitGuard git_guard_from_config(std::string_view listed);
// Reads the folder's configuration and builds its guard; fails only when git
// cannot run or does not answer in time.
Result<GitGuard> read_git_guard(const std::string& root);

struct GitRun {
  GitStep step = GitStep::Change;
  // The folder's guard, when the caller read it already; otherwise each run
  // reads it first.
  const GitGuard* guard = nullptr;
  // Extra environment for this run (set or, with nullopt, removed).
  std::vector<std::pair<std::string, std::optional<std::string>>> env;
};

// How long one git run may take before it is ended with everything it
// started. Local steps are short; a network step may move a large history.
struct GitTimeLimits {
  std::chrono::milliseconds query = std::chrono::seconds(30);
  std::chrono::milliseconds change = std::chrono::minutes(2);
  std::chrono::milliseconds network = std::chrono::minutes(15);
};
GitTimeLimits git_time_limits();
// Replaces the limits for every later run; returns the ones before.
GitTimeLimits set_git_time_limits(const GitTimeLimits& limits);

// Runs git in `folder` with `args`; success is the decoded, trimmed standard
// output, failure the first non-empty of standard error, standard output and
// a fixed text. Every run is guarded (GitGuard). No run starts git's file-system monitor, and no run may use
// the transports that run a command or an open descriptor as the remote
// (ext:: and fd::), whatever configuration or environment asks for them. A
// text holding a NUL is refused before anything runs; a run that outlives
// its time limit is ended and fails with the time-out message.
Result<std::string> run_git(const std::string& folder, const std::vector<std::string>& args, const GitRun& how = {});

Result<std::string> check_branch_name(std::string_view typed);
Result<std::string> check_remote_url(std::string_view typed);
std::string repo_path_key(std::string_view path);
std::uint32_t count_porcelain_lines(std::string_view porcelain);

GitStatus collect_git_status(const std::string& root);
Result<GitStatus> git_init_repo(const std::string& root, const std::string& remote_url, const std::string& branch);
Result<GitStatus> git_set_remote(const std::string& root, const std::string& remote_url);
// A `scheduled` sync does not try again to rebase onto a remote branch that
// the last sync of the folder found in conflict, while the local head, the
// remote branch and the work tree are all as that sync left them.
Result<SyncResult> git_sync_now(const std::string& root, const std::string& message, bool scheduled = false);

// The fixed committer used when no e-mail address is configured.
inline constexpr std::string_view kFallbackUserName = "vantorel";
inline constexpr std::string_view kFallbackUserEmail = "vantorel@localhost";

// The start of the failure of a git that could not be started.
inline constexpr std::string_view kCannotRunGit = "无法运行 git（请确认已安装 Git）：";

// The failure of a git run ended by its time limit.
inline constexpr std::string_view kGitTimedOut = "git 长时间没有响应，已终止";

}  // namespace vt
