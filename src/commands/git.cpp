#include "commands/git.hpp"

#include <unicode/utf8.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <system_error>
#include <tuple>
#include <utility>

#include "commands/command_table.hpp"
#include "lib/paths.hpp"
#include "lib/text.hpp"
#include "platform/core/os_files.hpp"
#include "platform/core/process.hpp"

namespace vt {

void to_json(Json& j, const GitStatus& s) {
  j = Json::object();
  j["isRepo"] = s.is_repo;
  j["branch"] = s.branch ? Json(*s.branch) : Json(nullptr);
  j["remoteUrl"] = s.remote_url ? Json(*s.remote_url) : Json(nullptr);
  j["dirtyCount"] = s.dirty_count;
  j["ahead"] = s.ahead;
  j["behind"] = s.behind;
  j["hasUpstream"] = s.has_upstream;
}

void to_json(Json& j, const SyncResult& r) {
  j = Json::object();
  j["committed"] = r.committed;
  j["pushed"] = r.pushed;
  j["pulled"] = r.pulled;
  j["summary"] = r.summary;
}

namespace {

using Env = std::vector<std::pair<std::string, std::optional<std::string>>>;

// A network step that has moved no data for this long is ended by git itself
// (HTTP); the whole step is ended, with everything it started, after its
// time limit.
constexpr std::string_view kLowSpeedTimeSeconds = "60";

std::mutex g_limits_lock;
GitTimeLimits g_limits;

std::string decoded_trimmed(const std::string& bytes) {
  return std::string(trim_white_space(decode_utf8_lossy(bytes)));
}

// Iterates the code points of valid UTF-8; stops at the first ill-formed byte.
template <class F>
bool all_code_points(std::string_view s, F&& ok) {
  const auto* b = reinterpret_cast<const std::uint8_t*>(s.data());
  std::int32_t i = 0, n = static_cast<std::int32_t>(s.size());
  while (i < n) {
    UChar32 c;
    U8_NEXT(b, i, n, c);
    if (c < 0 || !ok(static_cast<char32_t>(c))) return false;
  }
  return true;
}

bool is_control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

bool ends_with(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

bool starts_with(std::string_view s, std::string_view head) { return s.substr(0, head.size()) == head; }

// Whether "origin" is among the remotes listed by ("remote").
bool has_origin(const std::string& root) {
  auto listed = run_git(root, {"remote"});
  if (!listed) return false;
  std::string_view rest = listed.value();
  while (!rest.empty()) {
    auto nl = rest.find('\n');
    if (trim_white_space(rest.substr(0, nl)) == "origin") return true;
    if (nl == std::string_view::npos) break;
    rest.remove_prefix(nl + 1);
  }
  return false;
}

bool is_absolute_setting_path(std::string_view p) {
  if (p.empty()) return false;
  if (p.front() == '/' || p.front() == '~') return true;
#ifdef _WIN32
  if (p.front() == '\\') return true;
  if (p.size() >= 3 && p[1] == ':' && (p[2] == '/' || p[2] == '\\')) return true;
#endif
  return false;
}

// A repository's settings that make git run a program, and what each becomes
// when the repository set it: the value the user's own configuration gives
// (the system's or the global one), else this neutral one.
struct ProgramSetting {
  std::string_view key;  // as git lists it: section and name lower-cased
  std::string_view neutral;
};
constexpr ProgramSetting kProgramSettings[] = {
    {"core.alternaterefscommand", ""}, {"core.askpass", ""},          {"gpg.program", "gpg"},
    {"gpg.openpgp.program", "gpg"},    {"gpg.x509.program", "gpgsm"}, {"gpg.ssh.program", "ssh-keygen"},
    {"gpg.ssh.defaultkeycommand", ""}, {"commit.gpgsign", "false"},   {"tag.gpgsign", "false"},
    {"push.gpgsign", "false"},
};

// Git's own text merge, run as a merge driver: what git does for a file
// whose driver is unknown.
constexpr std::string_view kTextMergeDriver = "git merge-file --marker-size=%L %A %O %B";

bool is_filter_program(std::string_view key) {
  return starts_with(key, "filter.") &&
         (ends_with(key, ".clean") || ends_with(key, ".smudge") || ends_with(key, ".process"));
}
bool is_merge_driver(std::string_view key) { return starts_with(key, "merge.") && ends_with(key, ".driver"); }
// credential.helper and credential.<address>.helper
bool is_credential_helper(std::string_view key) { return starts_with(key, "credential.") && ends_with(key, ".helper"); }

// Settings as git reads them for one folder, by who set them.
struct ConfigScopes {
  // The values the user's own configuration (system, then global) gives, in
  // the order git reads them.
  std::map<std::string, std::vector<std::string>> user;
  // The keys the repository's own configuration (its config file, the files
  // it includes, the work tree's) sets, in the order git reads them.
  std::vector<std::string> repository;
  std::optional<std::string> user_last(const std::string& key) const {
    auto it = user.find(key);
    if (it == user.end() || it->second.empty()) return std::nullopt;
    return it->second.back();
  }
};

// Parses ("config", "--show-scope", "-z", "--list"): scope NUL key LF value NUL.
ConfigScopes parse_config_scopes(std::string_view rest) {
  ConfigScopes found;
  while (!rest.empty()) {
    auto z1 = rest.find('\0');
    if (z1 == std::string_view::npos) break;
    std::string_view scope = rest.substr(0, z1);
    rest.remove_prefix(z1 + 1);
    auto z2 = rest.find('\0');
    std::string_view record = rest.substr(0, z2);
    rest.remove_prefix(z2 == std::string_view::npos ? rest.size() : z2 + 1);
    auto lf = record.find('\n');
    std::string key(record.substr(0, lf));
    std::string value(lf == std::string_view::npos ? std::string_view() : record.substr(lf + 1));
    if (scope == "system" || scope == "global") {
      found.user[key].push_back(std::move(value));
    } else if (scope != "command") {
      // local, worktree, and anything else that is not the user's own
      if (std::find(found.repository.begin(), found.repository.end(), key) == found.repository.end())
        found.repository.push_back(std::move(key));
    }
  }
  return found;
}

std::string shell_quoted(std::string_view word) {
  std::string out = "'";
  for (char c : word) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

// The addresses the sync's fetch and push of "origin" would use, as git
// reads them (rewriting rules applied), must pass the rules of a typed address.
std::optional<CommandError> check_configured_remote(const std::string& root, const GitGuard& guard) {
  for (std::vector<std::string> args : {std::vector<std::string>{"remote", "get-url", "origin"},
                                        std::vector<std::string>{"remote", "get-url", "--push", "origin"}}) {
    auto url = run_git(root, args, {GitStep::Query, &guard, {}});
    if (!url) continue;  // no such remote: nothing is fetched or pushed
    std::string_view rest = url.value();
    while (!rest.empty()) {
      auto nl = rest.find('\n');
      if (auto checked = check_remote_url(rest.substr(0, nl)); !checked) return checked.error();
      if (nl == std::string_view::npos) break;
      rest.remove_prefix(nl + 1);
    }
  }
  return std::nullopt;
}

const GitStatus kNotARepository{};

}  // namespace

GitTimeLimits git_time_limits() {
  std::lock_guard<std::mutex> g(g_limits_lock);
  return g_limits;
}

GitTimeLimits set_git_time_limits(const GitTimeLimits& limits) {
  std::lock_guard<std::mutex> g(g_limits_lock);
  return std::exchange(g_limits, limits);
}

namespace {

// Runs git with the settings every run has, but without reading what the
// folder's configuration names.
Result<std::string> run_git_unguarded(const std::string& folder, const std::vector<std::string>& args,
                                      const GitRun& how) {
  // Git would take each argument only up to a NUL: refuse rather than run
  // with less than was asked (a commit message cut short, say).
  if (holds_nul(folder)) return fail("路径含有空字符（NUL），已拒绝");
  for (const auto& a : args) {
    if (holds_nul(a)) return fail("内容含有空字符（NUL），git 无法接受");
  }
  const GitTimeLimits limits = git_time_limits();
  ProcessRequest req;
  req.program = "git";
  req.cwd = folder;
  // Git fails instead of asking for a user name, a password or a passphrase:
  // no terminal prompt, no helper program that asks.
  req.env = {
      {"GIT_TERMINAL_PROMPT", "0"},
      {"GIT_ASKPASS", ""},
      {"SSH_ASKPASS", std::nullopt},
      {"SSH_ASKPASS_REQUIRE", "never"},
      // Set by the environment, this list would allow what the settings
      // below refuse.
      {"GIT_ALLOW_PROTOCOL", std::nullopt},
  };
  // Given on the command line, these outrank every configuration file. Git
  // never enters a submodule: its own configuration was never looked at.
  req.args = {"-c", "core.fsmonitor=false",          "-c", "protocol.ext.allow=never",
              "-c", "protocol.fd.allow=never",       "-c", "submodule.recurse=false",
              "-c", "fetch.recurseSubmodules=false", "-c", "push.recurseSubmodules=no"};
  if (how.step == GitStep::Query) {
    req.env.emplace_back("GIT_OPTIONAL_LOCKS", "0");
    req.time_limit = limits.query;
  } else if (how.step == GitStep::Network) {
    for (const char* a : {"-c", "http.lowSpeedLimit=1", "-c"}) req.args.emplace_back(a);
    req.args.push_back("http.lowSpeedTime=" + std::string(kLowSpeedTimeSeconds));
    req.time_limit = limits.network;
  } else {
    req.time_limit = limits.change;
  }
  req.args.insert(req.args.end(), args.begin(), args.end());
  if (how.guard) {
    for (const auto& e : how.guard->env) req.env.push_back(e);
  }
  for (const auto& e : how.env) req.env.push_back(e);
  // The working folder is used exactly as given: an empty one names no
  // folder (it never means the host's own working folder).
  if (folder.empty()) {
    return fail(std::string(kCannotRunGit) + os_error_text(ENOENT));
  }

  ProcessResult r = run_process(req);
  if (!r.started) return fail(std::string(kCannotRunGit) + r.start_error);
  if (r.timed_out) return fail(std::string(kGitTimedOut));
  if (r.exit_code == 0) return decoded_trimmed(r.out);
  std::string err = decoded_trimmed(r.err);
  if (!err.empty()) return fail(err);
  std::string out = decoded_trimmed(r.out);
  if (!out.empty()) return fail(out);
  return fail("git 命令执行失败");
}

}  // namespace

GitGuard git_guard_from_config(std::string_view listed) {
  GitGuard guard;
  const ConfigScopes scopes = parse_config_scopes(listed);
  std::vector<std::pair<std::string, std::string>> config;

  // Hooks: never those of the repository; a hooks folder the user named
  // with an absolute path in their own configuration stays theirs.
  auto hooks = scopes.user_last("core.hookspath");
  config.emplace_back("core.hooksPath", hooks && is_absolute_setting_path(*hooks) ? *hooks : "/dev/null");

  std::map<std::string, bool> filters_neutralised;
  for (const auto& key : scopes.repository) {
    auto user = scopes.user_last(key);
    if (is_credential_helper(key)) {
      // A list: the empty value clears it, then the user's own come back.
      config.emplace_back(key, "");
      if (auto it = scopes.user.find(key); it != scopes.user.end())
        for (const auto& v : it->second) config.emplace_back(key, v);
    } else if (is_filter_program(key)) {
      config.emplace_back(key, user.value_or(""));
      filters_neutralised[key.substr(0, key.rfind('.'))] = true;
    } else if (is_merge_driver(key)) {
      config.emplace_back(key, user.value_or(std::string(kTextMergeDriver)));
    } else if (key == "remote.origin.uploadpack") {
      guard.fetch_options = {"--upload-pack=" + user.value_or("git-upload-pack")};
    } else if (key == "remote.origin.receivepack") {
      guard.push_options = {"--receive-pack=" + user.value_or("git-receive-pack")};
    } else if (key == "core.gitproxy") {
      // Git takes the first matching proxy it reads, the repository's before
      // the command line's; a proxy command in the environment (even an
      // empty one) comes before every setting.
      if (std::getenv("GIT_PROXY_COMMAND")) continue;
      std::string command = user.value_or("");
      // A value may name the hosts it serves ("command for host"): only the
      // command is kept.
      if (auto at = command.find(" for "); at != std::string::npos) command.resize(at);
      guard.env.emplace_back("GIT_PROXY_COMMAND", command);
    } else {
      for (const auto& p : kProgramSettings) {
        if (key == p.key) config.emplace_back(key, user.value_or(std::string(p.neutral)));
      }
    }
  }
  // A filter whose programs were taken away must not be required.
  for (const auto& [filter, _] : filters_neutralised) {
    const std::string key = filter + ".required";
    if (!scopes.user_last(key)) config.emplace_back(key, "false");
  }

  // ssh: the user's own command (environment, then their configuration);
  // otherwise one that never asks anything and notices a dead peer.
  const bool repository_ssh =
      std::find(scopes.repository.begin(), scopes.repository.end(), "core.sshcommand") != scopes.repository.end();
  if (!std::getenv("GIT_SSH_COMMAND")) {
    if (auto user_ssh = scopes.user_last("core.sshcommand"); user_ssh && !user_ssh->empty()) {
      guard.env.emplace_back("GIT_SSH_COMMAND", *user_ssh);
    } else if (const char* ssh = std::getenv("GIT_SSH")) {
      // The repository's command would come before the user's program.
      if (repository_ssh) guard.env.emplace_back("GIT_SSH_COMMAND", shell_quoted(ssh));
    } else {
      guard.env.emplace_back("GIT_SSH_COMMAND",
                             "ssh -o BatchMode=yes -o ServerAliveInterval=15 -o ServerAliveCountMax=4");
    }
  }

  // Given through the environment, after any configuration the caller's
  // environment already passes; keys are taken whole whatever they hold
  // (a filter's name may hold "=").
  int base = 0;
  if (const char* count = std::getenv("GIT_CONFIG_COUNT")) {
    std::from_chars(count, count + std::strlen(count), base);
    if (base < 0) base = 0;
  }
  int n = base;
  for (auto& [key, value] : config) {
    guard.env.emplace_back("GIT_CONFIG_KEY_" + std::to_string(n), key);
    guard.env.emplace_back("GIT_CONFIG_VALUE_" + std::to_string(n), value);
    ++n;
  }
  guard.env.emplace_back("GIT_CONFIG_COUNT", std::to_string(n));
  return guard;
}

Result<GitGuard> read_git_guard(const std::string& root) {
  auto listed = run_git_unguarded(root, {"config", "--show-scope", "-z", "--list"}, {GitStep::Query, nullptr, {}});
  if (!listed) {
    // Outside a repository with no configuration at all git lists nothing
    // and fails; a time-out or a git that cannot start is passed on.
    if (listed.error().message == kGitTimedOut || starts_with(listed.error().message, kCannotRunGit))
      return listed.error();
    return git_guard_from_config("");
  }
  return git_guard_from_config(listed.value());
}

Result<std::string> run_git(const std::string& folder, const std::vector<std::string>& args, const GitRun& how) {
  if (how.guard) return run_git_unguarded(folder, args, how);
  auto guard = read_git_guard(folder);
  if (!guard) return guard.error();
  GitRun guarded = how;
  guarded.guard = &guard.value();
  return run_git_unguarded(folder, args, guarded);
}

Result<std::string> check_branch_name(std::string_view typed) {
  std::string_view name = trim_white_space(typed);
  if (name.empty()) return std::string("main");
  auto refuse = [&] { return fail("分支名不合法：" + std::string(name)); };
  if (name.size() > 100) return refuse();
  char first = name.front(), last = name.back();
  if (first == '-' || first == '.' || first == '/') return refuse();
  if (last == '.' || last == '/') return refuse();
  if (ends_with(name, ".lock")) return refuse();
  for (std::string_view bad : {"..", "//", "@{"}) {
    if (name.find(bad) != std::string_view::npos) return refuse();
  }
  bool ok = all_code_points(name, [](char32_t c) {
    if (is_white_space(c) || is_control(c)) return false;
    switch (c) {
      case '~':
      case '^':
      case ':':
      case '?':
      case '*':
      case '[':
      case '\\':
      case ']':
        return false;
      default:
        return true;
    }
  });
  if (!ok) return refuse();
  return std::string(name);
}

Result<std::string> check_remote_url(std::string_view typed) {
  std::string_view url = trim_white_space(typed);
  if (url.empty()) return std::string();
  auto refuse = [] { return fail("远程仓库地址不合法"); };
  if (url.size() > 2000) return refuse();
  if (url.front() == '-') return refuse();
  std::string lower = to_lower_full(url);
  if (starts_with(lower, "ext::") || starts_with(lower, "fd::")) return refuse();
  if (!all_code_points(url, [](char32_t c) { return !is_white_space(c) && !is_control(c); })) return refuse();
  return std::string(url);
}

std::string repo_path_key(std::string_view path) {
  std::string p(path);
  for (char& c : p) {
    if (c == '\\') c = '/';
  }
  while (!p.empty() && p.back() == '/') p.pop_back();
  return to_lower_full(p);
}

std::uint32_t count_porcelain_lines(std::string_view text) {
  std::uint32_t n = 0;
  while (true) {
    auto nl = text.find('\n');
    if (!trim_white_space(text.substr(0, nl)).empty()) ++n;
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return n;
}

namespace {

// "behind ahead" as rev-list counts them; a missing or unreadable number is 0.
std::pair<std::uint32_t, std::uint32_t> parse_left_right(std::string_view text) {
  std::vector<std::string_view> tokens;
  while (!text.empty()) {
    auto sp = text.find_first_of(" \t\r\n");
    if (sp != 0) tokens.push_back(text.substr(0, sp));
    if (sp == std::string_view::npos) break;
    text.remove_prefix(sp + 1);
  }
  auto parse = [&](std::size_t i) -> std::uint32_t {
    if (i >= tokens.size()) return 0;
    std::uint32_t v = 0;
    auto t = tokens[i];
    auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    return ec == std::errc() && ptr == t.data() + t.size() ? v : 0;
  };
  return {parse(0), parse(1)};
}

template <class F>
auto in_parallel(F&& f) {
  return std::async(std::launch::async, std::forward<F>(f));
}

}  // namespace

namespace {

// `timed_out`, when given, tells whether the status is that of no repository
// because git did not answer in time.
GitStatus collect_status(const std::string& root, const GitGuard& guard, bool* timed_out = nullptr) {
  // The queries only read, so those whose answers do not depend on each other
  // run side by side; the status depends on them exactly as if they ran in
  // turn.
  const GitRun query{GitStep::Query, &guard, {}};
  auto inside = in_parallel([&] { return run_git(root, {"rev-parse", "--is-inside-work-tree"}, query); });
  auto top = in_parallel([&] { return run_git(root, {"rev-parse", "--show-toplevel"}, query); });
  auto is_inside = inside.get();
  auto top_level = top.get();
  if (timed_out) {
    *timed_out = (!is_inside && is_inside.error().message == kGitTimedOut) ||
                 (!top_level && top_level.error().message == kGitTimedOut);
  }
  if (!is_inside || is_inside.value() != "true" || !top_level) return kNotARepository;
  std::string top_key = repo_path_key(top_level.value());
  if (top_key != repo_path_key(root)) {
    // Git names the top level by its real path; a folder reached through a
    // symbolic link is still that top level.
    std::error_code ec;
    auto real = std::filesystem::canonical(path_from_utf8(root), ec);
    if (ec || top_key != repo_path_key(path_to_utf8(real))) return kNotARepository;
  }

  GitStatus s;
  s.is_repo = true;
  auto branch = in_parallel([&] { return run_git(root, {"branch", "--show-current"}, query); });
  auto remote = in_parallel([&] { return run_git(root, {"remote", "get-url", "origin"}, query); });
  auto upstream = in_parallel([&] {
    std::optional<Result<std::string>> counts;
    bool has = run_git(root, {"rev-parse", "--abbrev-ref", "--symbolic-full-name", "@{upstream}"}, query).ok();
    if (has) counts = run_git(root, {"rev-list", "--left-right", "--count", "@{upstream}...HEAD"}, query);
    return std::make_pair(has, std::move(counts));
  });
  // Changes inside a submodule's own work tree are not counted (the sync
  // cannot commit them here), and the submodule is not entered to find them.
  if (auto p = run_git(root, {"status", "--porcelain", "--ignore-submodules=dirty"}, query))
    s.dirty_count = count_porcelain_lines(p.value());
  if (auto b = branch.get(); b && !b.value().empty()) s.branch = b.value();
  if (auto u = remote.get(); u && !u.value().empty()) s.remote_url = u.value();
  auto [has_upstream, counts] = upstream.get();
  s.has_upstream = has_upstream;
  if (counts && counts->ok()) std::tie(s.behind, s.ahead) = parse_left_right(counts->value());
  return s;
}

}  // namespace

GitStatus collect_git_status(const std::string& root) {
  auto guard = read_git_guard(root);
  if (!guard) return kNotARepository;
  return collect_status(root, guard.value());
}

namespace {

constexpr std::string_view kIgnoreFile = ".DS_Store\nThumbs.db\ndesktop.ini\n*.tmp\n.*.tmp-*\n~$*\n.env\n.env.*\n";

void write_ignore_file_if_absent(const std::string& root) {
  auto path = path_from_utf8(root) / ".gitignore";
  std::error_code ec;
  // Anything already there under that name (file, folder, link, even a
  // dangling one) stays untouched.
  if (std::filesystem::symlink_status(path, ec).type() != std::filesystem::file_type::not_found) return;
#ifdef _WIN32
  std::ofstream f(path, std::ios::binary | std::ios::out);
  if (f) f.write(kIgnoreFile.data(), static_cast<std::streamsize>(kIgnoreFile.size()));
#else
  // Created exclusively: a file that appears meanwhile is not overwritten.
  if (FILE* f = std::fopen(path.c_str(), "wx")) {
    std::fwrite(kIgnoreFile.data(), 1, kIgnoreFile.size(), f);
    std::fclose(f);
  }
#endif
}

}  // namespace

Result<GitStatus> git_init_repo(const std::string& root, const std::string& remote_url, const std::string& branch) {
  auto name = check_branch_name(branch);
  if (!name) return name.error();
  auto url = check_remote_url(remote_url);
  if (!url) return url.error();
  if (auto init = run_git(root, {"init", "-b", name.value()}); !init) return init.error();
  write_ignore_file_if_absent(root);
  if (!url.value().empty()) {
    std::vector<std::string> args = has_origin(root)
                                        ? std::vector<std::string>{"remote", "set-url", "origin", url.value()}
                                        : std::vector<std::string>{"remote", "add", "origin", url.value()};
    if (auto r = run_git(root, args); !r) return r.error();
  }
  return collect_git_status(root);
}

Result<GitStatus> git_set_remote(const std::string& root, const std::string& remote_url) {
  auto url = check_remote_url(remote_url);
  if (!url) return url.error();
  bool origin = has_origin(root);
  if (!url.value().empty()) {
    std::vector<std::string> args = origin ? std::vector<std::string>{"remote", "set-url", "origin", url.value()}
                                           : std::vector<std::string>{"remote", "add", "origin", url.value()};
    if (auto r = run_git(root, args); !r) return r.error();
  } else if (origin) {
    if (auto r = run_git(root, {"remote", "remove", "origin"}); !r) return r.error();
  }
  return collect_git_status(root);
}

namespace {

constexpr std::string_view kConflict =
    "同步冲突：本地与远程修改了相同内容，已取消本次同步，请在该文件夹手动处理冲突后重试。";

// What a sync that stopped on a conflict left: the local head, the remote
// branch and the work tree's changes. While they stay the same, a scheduled
// sync would only meet the same conflict again.
struct ConflictState {
  std::string head, remote, changes;
  bool operator==(const ConflictState&) const = default;
};

std::mutex g_conflicts_lock;
std::map<std::string, ConflictState> g_conflicts;  // by repo_path_key

ConflictState conflict_state(const std::string& root, const std::string& ref, const GitRun& run) {
  ConflictState st;
  if (auto h = run_git(root, {"rev-parse", "HEAD"}, run)) st.head = h.value();
  if (auto r = run_git(root, {"rev-parse", "--verify", ref}, run)) st.remote = r.value();
  if (auto c = run_git(root, {"status", "--porcelain", "--ignore-submodules=dirty"}, run)) st.changes = c.value();
  return st;
}

void remember_conflict(const std::string& root, std::optional<ConflictState> st) {
  std::lock_guard<std::mutex> g(g_conflicts_lock);
  if (st)
    g_conflicts[repo_path_key(root)] = std::move(*st);
  else
    g_conflicts.erase(repo_path_key(root));
}

std::optional<ConflictState> remembered_conflict(const std::string& root) {
  std::lock_guard<std::mutex> g(g_conflicts_lock);
  auto it = g_conflicts.find(repo_path_key(root));
  if (it == g_conflicts.end()) return std::nullopt;
  return it->second;
}

// Whether merging `ref` into HEAD would stop on a conflict, found without
// touching the work tree or the index (the merge is done on trees only).
// Unknown (nullopt) when git cannot tell, for example for histories without
// a common commit.
std::optional<bool> merge_would_conflict(const std::string& root, const std::string& ref, const GitRun& run) {
  auto merged = run_git(root, {"merge-tree", "--write-tree", "--no-messages", "HEAD", ref}, run);
  if (merged) return false;
  // On a conflict git prints the tree it wrote, then the conflicted paths.
  std::string_view first = merged.error().message;
  first = first.substr(0, first.find('\n'));
  const bool tree_id = (first.size() == 40 || first.size() == 64) &&
                       first.find_first_not_of("0123456789abcdef") == std::string_view::npos;
  if (tree_id) return true;
  return std::nullopt;
}

// The modification times of the tracked files, so that files a failed rebase
// rewrote with their old content get their old times back.
std::vector<std::pair<std::filesystem::path, std::filesystem::file_time_type>> tracked_file_times(
    const std::string& root, const GitRun& run) {
  std::vector<std::pair<std::filesystem::path, std::filesystem::file_time_type>> times;
  auto listed = run_git(root, {"ls-files", "-z"}, run);
  if (!listed) return times;
  std::string_view rest = listed.value();
  const std::filesystem::path base = path_from_utf8(root);
  while (!rest.empty()) {
    auto z = rest.find('\0');
    std::filesystem::path p = base / path_from_utf8(rest.substr(0, z));
    std::error_code ec;
    auto t = std::filesystem::last_write_time(p, ec);
    if (!ec) times.emplace_back(std::move(p), t);
    if (z == std::string_view::npos) break;
    rest.remove_prefix(z + 1);
  }
  return times;
}

// After the abort: every tracked file that git reports unchanged has its
// old content, so it gets its old time back.
void restore_unchanged_times(
    const std::string& root,
    const std::vector<std::pair<std::filesystem::path, std::filesystem::file_time_type>>& times, const GitRun& run) {
  auto changed = run_git(root, {"status", "--porcelain", "-z", "--untracked-files=no", "--ignore-submodules=all"}, run);
  if (!changed) return;
  std::vector<std::filesystem::path> listed;
  std::string_view rest = changed.value();
  const std::filesystem::path base = path_from_utf8(root);
  while (rest.size() > 3) {
    auto z = rest.find('\0');
    listed.push_back(base / path_from_utf8(rest.substr(3, z == std::string_view::npos ? rest.npos : z - 3)));
    if (z == std::string_view::npos) break;
    rest.remove_prefix(z + 1);
  }
  for (const auto& [path, time] : times) {
    if (std::find(listed.begin(), listed.end(), path) != listed.end()) continue;
    std::error_code ec;
    auto now = std::filesystem::last_write_time(path, ec);
    if (!ec && now != time) std::filesystem::last_write_time(path, time, ec);
  }
}

}  // namespace

Result<SyncResult> git_sync_now(const std::string& root, const std::string& message, bool scheduled) {
  // Refused before anything changes: git would commit the message cut short.
  if (holds_nul(message)) return fail("提交失败：提交说明含有空字符（NUL）");
  // Read once: every run below is guarded by it.
  // A git that does not answer (a configuration that never ends to read, say)
  // is reported as such, not as a folder without a repository.
  auto read_guard = read_git_guard(root);
  if (!read_guard) {
    if (read_guard.error().message == kGitTimedOut) return read_guard.error();
    return fail("该文件夹不是 Git 仓库");
  }
  const GitGuard& guard = read_guard.value();
  const GitRun local{GitStep::Change, &guard, {}};
  bool timed_out = false;
  const GitStatus s = collect_status(root, guard, &timed_out);
  if (timed_out) return fail(std::string(kGitTimedOut));
  if (!s.is_repo) return fail("该文件夹不是 Git 仓库");
  const bool has_remote = s.remote_url.has_value();
  // Fetch and push with the pack programs of "origin" neutralised.
  auto networked = [&](std::vector<std::string> args) {
    const auto& options = args.front() == "fetch" ? guard.fetch_options : guard.push_options;
    args.insert(args.begin() + 1, options.begin(), options.end());
    return run_git(root, args, {GitStep::Network, &guard, {}});
  };
  if (has_remote) {
    if (auto refused = check_configured_remote(root, guard)) return *refused;
    if (auto f = networked({"fetch", "origin"}); !f) return fail("拉取远程信息失败：" + f.error().message);
  }

  // A scheduled sync that would meet the conflict the last one stopped on,
  // with nothing changed since, stops at once.
  if (scheduled && has_remote && s.branch) {
    if (auto last = remembered_conflict(root)) {
      if (*last == conflict_state(root, "origin/" + *s.branch, local)) return fail(std::string(kConflict));
    }
  }

  SyncResult result;
  if (s.dirty_count > 0) {
    if (auto a = run_git(root, {"add", "-A"}, local); !a) return a.error();
    std::vector<std::string> commit;
    auto email = run_git(root, {"config", "user.email"}, local);
    if (!email || email.value().empty()) {
      commit = {"-c", "user.name=" + std::string(kFallbackUserName), "-c",
                "user.email=" + std::string(kFallbackUserEmail)};
    }
    for (const char* a : {"commit", "-m"}) commit.emplace_back(a);
    commit.push_back(message);
    if (auto c = run_git(root, commit, local); !c) return fail("提交失败：" + c.error().message);
    result.committed = true;
  }

  if (!s.branch) return fail("当前处于游离 HEAD 状态，请先切回分支再同步");
  const std::string& branch = *s.branch;

  if (has_remote) {
    const std::string ref = "origin/" + branch;
    if (run_git(root, {"rev-parse", "--verify", ref}, local)) {
      auto before = run_git(root, {"rev-parse", "HEAD"}, local);
      std::string head_before = before ? before.value() : std::string();
      // A conflict found on trees alone leaves every file as it was.
      if (merge_would_conflict(root, ref, local).value_or(false)) {
        remember_conflict(root, conflict_state(root, ref, local));
        return fail(std::string(kConflict));
      }
      const auto times = tracked_file_times(root, local);
      if (auto rb = run_git(root, {"rebase", ref}, local); !rb) {
        // A stop on conflicting changes is recognised by the unmerged paths it
        // leaves, whatever language git speaks, and by git's own words.
        auto unmerged = run_git(root, {"diff", "--name-only", "--diff-filter=U"}, local);
        bool conflict = unmerged && !unmerged.value().empty();
        (void)run_git(root, {"rebase", "--abort"}, local);
        // The abort writes back the files the rebase changed: those whose
        // content is the same again keep the time they had.
        restore_unchanged_times(root, times, local);
        const std::string& text = rb.error().message;
        for (std::string_view marker : {"CONFLICT", "could not apply", "Cannot rebase"}) {
          if (text.find(marker) != std::string::npos) conflict = true;
        }
        if (conflict) {
          remember_conflict(root, conflict_state(root, ref, local));
          return fail(std::string(kConflict));
        }
        return fail("合并远程更新失败：" + text);
      }
      auto after = run_git(root, {"rev-parse", "HEAD"}, local);
      std::string head_after = after ? after.value() : std::string();
      result.pulled = head_before != head_after || s.behind > 0;
    }
    // "origin" by name: no setting of the repository sends the push elsewhere.
    std::vector<std::string> push = s.has_upstream ? std::vector<std::string>{"push", "origin"}
                                                   : std::vector<std::string>{"push", "-u", "origin", branch};
    if (auto p = networked(push); !p) return fail("推送失败：" + p.error().message);
    result.pushed = true;
  }

  remember_conflict(root, std::nullopt);
  std::vector<std::string_view> parts;
  if (result.pulled) parts.push_back("已拉取远程更新");
  if (result.committed) parts.push_back("已提交本地更改");
  if (has_remote) parts.push_back("已推送到远程");
  if (parts.empty()) {
    result.summary = "已是最新，没有需要同步的更改";
  } else {
    for (std::size_t i = 0; i < parts.size(); ++i) {
      if (i) result.summary += "，";
      result.summary += parts[i];
    }
  }
  return result;
}

std::vector<CommandEntry> git_commands() {
  return {
      async_command(
          "git_status",
          [](ArgReader& a) -> Work {
            return [root = a.path("root")] { return Outcome::success(Json(collect_git_status(root))); };
          },
          // Whatever happens, the answer is a status: that of no repository.
          TaskFailureReply::answer(Json(GitStatus{}))),
      async_command(
          "git_init_repo",
          [](ArgReader& a) -> Work {
            auto root = a.path("root");
            auto remote = a.str("remoteUrl");
            auto branch = a.str("branch");
            return [root = std::move(root), remote = std::move(remote), branch = std::move(branch)] {
              return to_outcome(git_init_repo(root, remote, branch));
            };
          },
          TaskFailureReply::plain()),
      async_command(
          "git_set_remote",
          [](ArgReader& a) -> Work {
            auto root = a.path("root");
            auto remote = a.str("remoteUrl");
            return [root = std::move(root), remote = std::move(remote)] {
              return to_outcome(git_set_remote(root, remote));
            };
          },
          TaskFailureReply::plain()),
      async_command(
          "git_sync_now",
          [](ArgReader& a) -> Work {
            auto root = a.path("root");
            auto message = a.str("message");
            bool scheduled = a.opt_boolean("scheduled").value_or(false);
            return [root = std::move(root), message = std::move(message), scheduled] {
              return to_outcome(git_sync_now(root, message, scheduled));
            };
          },
          TaskFailureReply::plain()),
  };
}

}  // namespace vt
