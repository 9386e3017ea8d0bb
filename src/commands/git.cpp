#include "commands/git.hpp"

#include <unicode/utf8.h>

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

// Settings of the repository's own configuration, each with the value the
// user's own (system or global) configuration gives for the same key, if any.
struct RepositorySettings {
  std::vector<std::string> repository_keys;
  std::map<std::string, std::string> user_values;
};

// The settings whose keys match `pattern` (git's key regex), read without
// running anything configured; only the keys `wanted` accepts are kept.
template <class Wanted>
RepositorySettings repository_settings(const std::string& root, const std::string& pattern, Wanted&& wanted) {
  RepositorySettings found;
  auto listed = run_git(root, {"config", "--show-scope", "-z", "--get-regexp", pattern}, {GitStep::Query, {}});
  if (!listed) return found;  // no such keys (exit code 1), or no repository
  // Records: scope NUL key [LF value] NUL.
  auto& user_values = found.user_values;
  auto& repository_keys = found.repository_keys;
  std::string_view rest = listed.value();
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
    if (!wanted(key)) continue;
    // The first value the user gives wins, as git reads them.
    if (scope == "system" || scope == "global")
      user_values.emplace(key, value);
    else if (scope == "local" || scope == "worktree")
      repository_keys.push_back(key);
  }
  return found;
}

// Filter drivers defined by the repository's own configuration would run
// during status. Each of their commands is replaced by the value the user's
// own (system or global) configuration gives, or by nothing.
Env neutralised_repository_filters(const std::string& root) {
  Env env;
  RepositorySettings found = repository_settings(root, "^filter\\.", [](const std::string& key) {
    return ends_with(key, ".clean") || ends_with(key, ".process") || ends_with(key, ".smudge");
  });
  const auto& repository_keys = found.repository_keys;
  const auto& user_values = found.user_values;
  if (repository_keys.empty()) return env;
  // Appended after any configuration the caller's environment already passes.
  int base = 0;
  if (const char* count = std::getenv("GIT_CONFIG_COUNT")) {
    std::from_chars(count, count + std::strlen(count), base);
    if (base < 0) base = 0;
  }
  int n = base;
  for (const auto& key : repository_keys) {
    auto user = user_values.find(key);
    env.emplace_back("GIT_CONFIG_KEY_" + std::to_string(n), key);
    env.emplace_back("GIT_CONFIG_VALUE_" + std::to_string(n), user == user_values.end() ? "" : user->second);
    ++n;
  }
  env.emplace_back("GIT_CONFIG_COUNT", std::to_string(n));
  return env;
}

// ssh must never ask anything: unless the user chose an ssh command of their
// own, the network steps use one in batch mode that also notices a dead peer.
Env network_environment(const std::string& root) {
  Env env;
  if (std::getenv("GIT_SSH_COMMAND") || std::getenv("GIT_SSH")) return env;
  auto configured = run_git(root, {"config", "--get", "core.sshCommand"}, {GitStep::Query, {}});
  if (configured && !configured.value().empty()) return env;
  env.emplace_back("GIT_SSH_COMMAND", "ssh -o BatchMode=yes -o ServerAliveInterval=15 -o ServerAliveCountMax=4");
  return env;
}

// Programs that the repository's own configuration would have the sync's
// fetch and push run on this machine: the pack programs of the remote (run
// through the shell for a remote on this machine) and the connection proxy
// of the git protocol. Each gets the user's own setting or git's default.
// (Hooks, signing, ssh and filters on the user's commit and push are the
// user's own way of working and stay.)
struct NetworkGuard {
  // Options of the fetch and of the push (git keeps the first pack program
  // it reads, the repository's before the command line's settings, so only
  // the commands' own options outrank it).
  std::vector<std::string> fetch_options;
  std::vector<std::string> push_options;
  Env env;
};

NetworkGuard neutralised_network_programs(const std::string& root) {
  NetworkGuard guard;
  RepositorySettings found = repository_settings(root, "^(remote\\.origin\\.(uploadpack|receivepack)|core\\.gitproxy)$",
                                                 [](const std::string&) { return true; });
  for (const auto& key : found.repository_keys) {
    auto user = found.user_values.find(key);
    if (key == "core.gitproxy") {
      // Git takes the first matching proxy it reads, the repository's before
      // the command line's; a proxy command in the environment (even an
      // empty one) comes before every setting.
      if (std::getenv("GIT_PROXY_COMMAND")) continue;
      std::string command = user == found.user_values.end() ? std::string() : user->second;
      // A value may name the hosts it serves ("command for host"): only the
      // command is kept.
      if (auto at = command.find(" for "); at != std::string::npos) command.resize(at);
      guard.env.emplace_back("GIT_PROXY_COMMAND", command);
      continue;
    }
    const bool upload = ends_with(key, "uploadpack");
    const std::string program = user != found.user_values.end() ? user->second
                                : upload                        ? "git-upload-pack"
                                                                : "git-receive-pack";
    (upload ? guard.fetch_options : guard.push_options) =
        std::vector<std::string>{(upload ? "--upload-pack=" : "--receive-pack=") + program};
  }
  return guard;
}

// The addresses the sync's fetch and push of "origin" would use, as git
// reads them (rewriting rules applied), must pass the rules of a typed address.
std::optional<CommandError> check_configured_remote(const std::string& root) {
  for (std::vector<std::string> args : {std::vector<std::string>{"remote", "get-url", "origin"},
                                        std::vector<std::string>{"remote", "get-url", "--push", "origin"}}) {
    auto url = run_git(root, args, {GitStep::Query, {}});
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

Result<std::string> run_git(const std::string& folder, const std::vector<std::string>& args, const GitRun& how) {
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
  // Given on the command line, these outrank every configuration file.
  req.args = {"-c", "core.fsmonitor=false", "-c", "protocol.ext.allow=never", "-c", "protocol.fd.allow=never"};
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
  for (const auto& e : how.env) req.env.push_back(e);
  // The working folder is used exactly as given: an empty one names no
  // folder (it never means the host's own working folder).
  if (folder.empty()) {
    return fail("无法运行 git（请确认已安装 Git）：" + os_error_text(ENOENT));
  }

  ProcessResult r = run_process(req);
  if (!r.started) return fail("无法运行 git（请确认已安装 Git）：" + r.start_error);
  if (r.timed_out) return fail(std::string(kGitTimedOut));
  if (r.exit_code == 0) return decoded_trimmed(r.out);
  std::string err = decoded_trimmed(r.err);
  if (!err.empty()) return fail(err);
  std::string out = decoded_trimmed(r.out);
  if (!out.empty()) return fail(out);
  return fail("git 命令执行失败");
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

GitStatus collect_git_status(const std::string& root) {
  // The queries only read, so those whose answers do not depend on each other
  // run side by side; the status depends on them exactly as if they ran in
  // turn.
  const GitRun query{GitStep::Query, {}};
  auto inside = in_parallel([&] { return run_git(root, {"rev-parse", "--is-inside-work-tree"}, query); });
  auto top = in_parallel([&] { return run_git(root, {"rev-parse", "--show-toplevel"}, query); });
  auto filters = in_parallel([&] { return neutralised_repository_filters(root); });
  auto is_inside = inside.get();
  auto top_level = top.get();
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
  GitRun status_run{GitStep::Query, filters.get()};
  if (auto p = run_git(root, {"status", "--porcelain", "--ignore-submodules=dirty"}, status_run))
    s.dirty_count = count_porcelain_lines(p.value());
  if (auto b = branch.get(); b && !b.value().empty()) s.branch = b.value();
  if (auto u = remote.get(); u && !u.value().empty()) s.remote_url = u.value();
  auto [has_upstream, counts] = upstream.get();
  s.has_upstream = has_upstream;
  if (counts && counts->ok()) std::tie(s.behind, s.ahead) = parse_left_right(counts->value());
  return s;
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

Result<SyncResult> git_sync_now(const std::string& root, const std::string& message) {
  // Refused before anything changes: git would commit the message cut short.
  if (holds_nul(message)) return fail("提交失败：提交说明含有空字符（NUL）");
  const GitStatus s = collect_git_status(root);
  if (!s.is_repo) return fail("该文件夹不是 Git 仓库");
  const bool has_remote = s.remote_url.has_value();
  GitRun network{GitStep::Network, {}};
  NetworkGuard guard;
  // Fetch and push with the repository's own program settings neutralised.
  auto networked = [&](std::vector<std::string> args) {
    const auto& options = args.front() == "fetch" ? guard.fetch_options : guard.push_options;
    args.insert(args.begin() + 1, options.begin(), options.end());
    return run_git(root, args, network);
  };
  if (has_remote) {
    if (auto refused = check_configured_remote(root)) return *refused;
    network.env = network_environment(root);
    guard = neutralised_network_programs(root);
    for (auto& e : guard.env) network.env.push_back(std::move(e));
    if (auto f = networked({"fetch", "origin"}); !f) return fail("拉取远程信息失败：" + f.error().message);
  }

  SyncResult result;
  if (s.dirty_count > 0) {
    if (auto a = run_git(root, {"add", "-A"}); !a) return a.error();
    std::vector<std::string> commit;
    auto email = run_git(root, {"config", "user.email"});
    if (!email || email.value().empty()) {
      commit = {"-c", "user.name=" + std::string(kFallbackUserName), "-c",
                "user.email=" + std::string(kFallbackUserEmail)};
    }
    for (const char* a : {"commit", "-m"}) commit.emplace_back(a);
    commit.push_back(message);
    if (auto c = run_git(root, commit); !c) return fail("提交失败：" + c.error().message);
    result.committed = true;
  }

  if (!s.branch) return fail("当前处于游离 HEAD 状态，请先切回分支再同步");
  const std::string& branch = *s.branch;

  if (has_remote) {
    const std::string ref = "origin/" + branch;
    if (run_git(root, {"rev-parse", "--verify", ref})) {
      auto before = run_git(root, {"rev-parse", "HEAD"});
      std::string head_before = before ? before.value() : std::string();
      if (auto rb = run_git(root, {"rebase", ref}); !rb) {
        // A stop on conflicting changes is recognised by the unmerged paths it
        // leaves, whatever language git speaks, and by git's own words.
        auto unmerged = run_git(root, {"diff", "--name-only", "--diff-filter=U"});
        bool conflict = unmerged && !unmerged.value().empty();
        (void)run_git(root, {"rebase", "--abort"});
        const std::string& text = rb.error().message;
        for (std::string_view marker : {"CONFLICT", "could not apply", "Cannot rebase"}) {
          if (text.find(marker) != std::string::npos) conflict = true;
        }
        if (conflict)
          return fail("同步冲突：本地与远程修改了相同内容，已取消本次同步，请在该文件夹手动处理冲突后重试。");
        return fail("合并远程更新失败：" + text);
      }
      auto after = run_git(root, {"rev-parse", "HEAD"});
      std::string head_after = after ? after.value() : std::string();
      result.pulled = head_before != head_after || s.behind > 0;
    }
    std::vector<std::string> push =
        s.has_upstream ? std::vector<std::string>{"push"} : std::vector<std::string>{"push", "-u", "origin", branch};
    if (auto p = networked(push); !p) return fail("推送失败：" + p.error().message);
    result.pushed = true;
  }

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
            return [root = std::move(root), message = std::move(message)] {
              return to_outcome(git_sync_now(root, message));
            };
          },
          TaskFailureReply::plain()),
  };
}

}  // namespace vt
