// Git sync against real git: a bare repository as the remote and clones of it
// in temporary folders, with the user's own git configuration shut out.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <thread>

#include "commands/git.hpp"
#include "lib/text.hpp"
#include "platform/core/process.hpp"
#include "support/test_support.hpp"

namespace fs = std::filesystem;

namespace vt {
namespace {

using test::read_file;
using test::TempDir;
using test::write_file;

// No configuration of the machine or the user reaches the git runs.
class IsolatedGit : public ::testing::Environment {
 public:
  void SetUp() override {
    home_ = std::make_unique<TempDir>();
    write_file(home_->path() / "gitconfig", "[init]\n\tdefaultBranch = main\n[advice]\n\tdetachedHead = false\n");
    setenv("HOME", home_->path().c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home_->path() / "config").c_str(), 1);
    setenv("GIT_CONFIG_GLOBAL", (home_->path() / "gitconfig").c_str(), 1);
    setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
    for (const char* v : {"EMAIL", "GIT_AUTHOR_NAME", "GIT_AUTHOR_EMAIL", "GIT_COMMITTER_NAME", "GIT_COMMITTER_EMAIL",
                          "GIT_DIR", "GIT_WORK_TREE", "GIT_CONFIG_COUNT", "GIT_CONFIG_PARAMETERS"})
      unsetenv(v);
  }
  void TearDown() override { home_.reset(); }

 private:
  std::unique_ptr<TempDir> home_;
};
const auto* const kIsolation = ::testing::AddGlobalTestEnvironment(new IsolatedGit);

// Runs git for a test's own set-up and checks; it must succeed.
std::string git(const fs::path& cwd, std::vector<std::string> args) {
  ProcessRequest r{"git", std::move(args), cwd.string(), {}, {}, true};
  ProcessResult res = run_process(r);
  EXPECT_TRUE(res.started && res.exit_code == 0) << "git " << r.args[0] << " in " << cwd << ": " << res.err;
  while (!res.out.empty() && (res.out.back() == '\n')) res.out.pop_back();
  return res.out;
}

void identify(const fs::path& repo) {
  git(repo, {"config", "user.name", "Tester"});
  git(repo, {"config", "user.email", "tester@example.org"});
}

bool rebase_in_progress(const fs::path& repo) {
  return fs::exists(repo / ".git" / "rebase-merge") || fs::exists(repo / ".git" / "rebase-apply");
}

Json status_json(test::Harness& h, const std::string& root) {
  Outcome o = h.call("git_status", {{"root", root}});
  EXPECT_TRUE(o.ok);
  return o.value;
}

const Json kNoRepository = Json::parse(
    R"({"isRepo":false,"branch":null,"remoteUrl":null,"dirtyCount":0,"ahead":0,"behind":0,"hasUpstream":false})");

// A bare remote with one commit on main, and two clones of it.
class GitRemote : public ::testing::Test {
 protected:
  void SetUp() override {
    remote = tmp / "remote.git";
    fs::create_directories(remote);
    git(remote, {"init", "--bare", "-q", "-b", "main"});
    fs::path seed = tmp / "seed";
    fs::create_directories(seed);
    git(seed, {"init", "-q", "-b", "main"});
    identify(seed);
    write_file(seed / "note.md", "line one\nline two\n");
    git(seed, {"add", "-A"});
    git(seed, {"commit", "-q", "-m", "seed"});
    git(seed, {"remote", "add", "origin", remote.string()});
    git(seed, {"push", "-q", "-u", "origin", "main"});
    a = clone("a");
    b = clone("b");
  }

  fs::path clone(const std::string& name) {
    git(tmp.path(), {"clone", "-q", remote.string(), name});
    identify(tmp / name);
    return tmp / name;
  }

  Json sync(const fs::path& root, const std::string& message = "同步") {
    last = h.call("git_sync_now", {{"root", root.string()}, {"message", message}});
    return last.value;
  }

  TempDir tmp;
  test::Harness h;
  fs::path remote, a, b;
  Outcome last;
};

TEST(GitStatus, FoldersThatAreNotTheTopLevelOfARepository) {
  TempDir tmp;
  test::Harness h;
  fs::path repo = tmp / "repo";
  fs::create_directories(repo / "sub");
  git(repo, {"init", "-q", "-b", "main"});
  fs::create_directories(tmp / "plain");
  for (const std::string& root :
       {(tmp / "plain").string(), (repo / "sub").string(), (tmp / "missing").string(), std::string()}) {
    EXPECT_EQ(status_json(h, root), kNoRepository) << root;
  }
}

TEST(GitStatus, TopLevelReachedByAnySpellingOrLink) {
  TempDir tmp;
  test::Harness h;
  fs::path repo = tmp / "repo";
  fs::create_directories(repo);
  git(repo, {"init", "-q", "-b", "work"});
  write_file(repo / "a.md", "a");
  write_file(repo / "b.md", "b");
  fs::create_directory_symlink(repo, tmp / "link");
  const Json expected = Json::parse(
      R"({"isRepo":true,"branch":"work","remoteUrl":null,"dirtyCount":2,"ahead":0,"behind":0,"hasUpstream":false})");
  for (const std::string& root :
       {repo.string(), repo.string() + "/", (tmp / "link").string(), (tmp / "link").string() + "/"}) {
    EXPECT_EQ(status_json(h, root), expected) << root;
  }
}

TEST(GitStatus, RunsNoProgramConfiguredInsideTheRepository) {
  TempDir tmp;
  test::Harness h;
  fs::path marker = tmp / "ran";
  fs::path hook = tmp / "hook.sh";
  write_file(hook, "#!/bin/sh\necho \"$0 $*\" >> '" + marker.string() + "'\ncat\n");
  fs::permissions(hook, fs::perms::owner_all);
  // A repository whose own configuration names programs for status to run,
  // and a nested repository (a submodule) configured the same way.
  fs::path repo = tmp / "repo", inner = repo / "inner";
  for (const fs::path& r : {repo, inner}) {
    fs::create_directories(r);
    git(r, {"init", "-q", "-b", "main"});
    identify(r);
    write_file(r / ".gitattributes", "*.md filter=tidy-" + r.filename().string() + "\n");
    write_file(r / "a.md", "text\n");
  }
  git(inner, {"add", "-A"});
  git(inner, {"commit", "-q", "-m", "inner"});
  git(repo, {"add", "-A"});
  git(repo, {"commit", "-q", "-m", "outer"});
  for (const fs::path& r : {repo, inner}) {
    git(r, {"config", "core.fsmonitor", hook.string()});
    git(r, {"config", "filter.tidy-" + r.filename().string() + ".clean",
            "'" + hook.string() + "' filter-" + r.filename().string()});
  }
  // A stale timestamp makes status look at a file's content again.
  auto touch = [&] {
    for (const fs::path& r : {repo, inner})
      fs::last_write_time(r / "a.md", fs::file_time_type::clock::now() + std::chrono::hours(1));
  };

  // The fixture is live: git's own status runs the programs.
  touch();
  git(repo, {"status", "--porcelain"});
  ASSERT_TRUE(fs::exists(marker));
  for (const char* filter : {"filter-repo", "filter-inner"})
    EXPECT_NE(read_file(marker).find(filter), std::string::npos) << read_file(marker);
  fs::remove(marker);

  touch();
  write_file(repo / "new.md", "x");
  Json s = status_json(h, repo.string());
  EXPECT_TRUE(s["isRepo"].get<bool>());
  EXPECT_EQ(s["dirtyCount"], 1);
  EXPECT_FALSE(fs::exists(marker)) << read_file(marker);
}

TEST(GitStatus, AnUnfinishedTaskAnswersWithNoRepository) {
  const CommandEntry* entry = find_command("git_status");
  ASSERT_NE(entry, nullptr);
  Outcome o = entry->on_task_failure("task panicked: boom");
  EXPECT_TRUE(o.ok);
  EXPECT_EQ(o.value, kNoRepository);
  for (const char* name : {"git_init_repo", "git_set_remote", "git_sync_now"}) {
    Outcome f = find_command(name)->on_task_failure("task panicked: boom");
    EXPECT_FALSE(f.ok);
    EXPECT_EQ(f.message(), "task panicked: boom");
  }
}

TEST(GitRules, BranchNames) {
  const std::string refused = "分支名不合法：";
  struct Case {
    std::string typed;
    std::string accepted;  // empty: refused
  } cases[] = {
      {"  feature/x \t", "feature/x"},
      {"", "main"},
      {" \n", "main"},
      {"笔记", "笔记"},
      {std::string(100, 'b'), std::string(100, 'b')},
      {"a..b", ""},
      {"a//b", ""},
      {"a@{b", ""},
      {"-x", ""},
      {".x", ""},
      {"/x", ""},
      {"x.", ""},
      {"x/", ""},
      {"x.lock", ""},
      {"a b", ""},
      {"a\xE3\x80\x80"
       "b",
       ""},
      {"a\x7f", ""},
      {"a\xC2\x85"
       "b",
       ""},
      {"a~b", ""},
      {"a^b", ""},
      {"a:b", ""},
      {"a?b", ""},
      {"a*b", ""},
      {"a[b", ""},
      {"a\\b", ""},
      {"a]b", ""},
      {std::string(101, 'b'), ""},
  };
  for (const auto& c : cases) {
    auto r = check_branch_name(c.typed);
    if (c.accepted.empty()) {
      ASSERT_FALSE(r.ok()) << c.typed;
      EXPECT_EQ(r.error().message, refused + std::string(trim_white_space(c.typed)));
    } else {
      ASSERT_TRUE(r.ok()) << c.typed;
      EXPECT_EQ(r.value(), c.accepted);
    }
  }
}

TEST(GitRules, RemoteAddressesPathKeysAndPorcelainCounts) {
  struct Url {
    std::string typed;
    bool ok;
    std::string accepted;
  } urls[] = {
      {" \t ", true, ""},
      {" git@host:team/Notes.git ", true, "git@host:team/Notes.git"},
      {"https://例子.com/仓库", true, "https://例子.com/仓库"},
      {"../local/Path", true, "../local/Path"},
      {std::string(2000, 'u'), true, std::string(2000, 'u')},
      {std::string(2001, 'u'), false, ""},
      {"EXT::foo", false, ""},
      {"Fd::3", false, ""},
      {"-u", false, ""},
      {"a b", false, ""},
      {"a\x01", false, ""},
      {"a\xE2\x80\xA8"
       "b",
       false, ""},
  };
  for (const auto& u : urls) {
    auto r = check_remote_url(u.typed);
    ASSERT_EQ(r.ok(), u.ok) << u.typed;
    if (u.ok)
      EXPECT_EQ(r.value(), u.accepted);
    else
      EXPECT_EQ(r.error().message, "远程仓库地址不合法");
  }

  EXPECT_EQ(repo_path_key("C:\\Notes\\"), repo_path_key("c:/notes"));
  EXPECT_EQ(repo_path_key("C:\\"), "c:");
  EXPECT_EQ(repo_path_key("/srv/Notes//"), "/srv/notes");

  EXPECT_EQ(count_porcelain_lines(""), 0u);
  EXPECT_EQ(count_porcelain_lines(" M a.md\n?? b.md"), 2u);
  EXPECT_EQ(count_porcelain_lines("\n M a.md\n \n\n?? b.md\n"), 2u);
}

TEST(GitRun, FailureTextsAndDecoding) {
  TempDir tmp;
  struct Case {
    std::string alias;  // a shell alias run as `git x`
    bool ok;
    std::string text;
  } cases[] = {
      {"!echo ' out '", true, "out"},
      {"!printf 'a\\377b\\n'", true,
       "a\xEF\xBF\xBD"
       "b"},
      {"!echo only-out; exit 3", false, "only-out"},
      {"!echo out; echo ' err ' >&2; exit 3", false, "err"},
      {"!exit 3", false, "git 命令执行失败"},
  };
  for (const auto& c : cases) {
    auto r = run_git(tmp.path().string(), {"-c", "alias.x=" + c.alias, "x"});
    ASSERT_EQ(r.ok(), c.ok) << c.alias;
    EXPECT_EQ(r.ok() ? r.value() : r.error().message, c.text) << c.alias;
  }

  const std::string cannot_start = "无法运行 git（请确认已安装 Git）：";
  auto missing_folder = run_git((tmp / "missing").string(), {"status"});
  ASSERT_FALSE(missing_folder.ok());
  EXPECT_EQ(missing_folder.error().message.rfind(cannot_start, 0), 0u) << missing_folder.error().message;

  std::string path = getenv("PATH");
  setenv("PATH", tmp.path().c_str(), 1);
  auto no_git = run_git(tmp.path().string(), {"status"});
  setenv("PATH", path.c_str(), 1);
  ASSERT_FALSE(no_git.ok());
  EXPECT_EQ(no_git.error().message.rfind(cannot_start, 0), 0u) << no_git.error().message;
}

// An HTTP server on 127.0.0.1 that asks every request for a password.
class PasswordWall {
 public:
  PasswordWall() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_, 16);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] {
      while (true) {
        int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) return;
        char buf[4096];
        std::string request;
        while (request.find("\r\n\r\n") == std::string::npos) {
          ssize_t n = ::read(c, buf, sizeof buf);
          if (n <= 0) break;
          request.append(buf, static_cast<std::size_t>(n));
        }
        const std::string reply =
            "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"notes\"\r\nContent-Length: 0\r\n"
            "Connection: close\r\n\r\n";
        (void)!::write(c, reply.data(), reply.size());
        ::close(c);
      }
    });
  }
  ~PasswordWall() {
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/notes.git"; }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
};

TEST(GitRun, NeverAsksForACredential) {
  TempDir tmp;
  PasswordWall server;
  // Helper programs that would ask the user (or answer for them) are not run.
  fs::path asked = tmp / "asked";
  write_file(tmp / "askpass.sh", "#!/bin/sh\ntouch '" + asked.string() + "'\necho secret\n");
  fs::permissions(tmp / "askpass.sh", fs::perms::owner_all);
  setenv("GIT_ASKPASS", (tmp / "askpass.sh").c_str(), 1);
  setenv("SSH_ASKPASS", (tmp / "askpass.sh").c_str(), 1);
  GitRun direct{GitStep::Network, nullptr, {}};
  for (const char* v : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"}) direct.env.emplace_back(v, std::nullopt);
  auto r = run_git(tmp.path().string(), {"ls-remote", server.url()}, direct);
  unsetenv("GIT_ASKPASS");
  unsetenv("SSH_ASKPASS");
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().message.find("terminal prompts disabled"), std::string::npos) << r.error().message;
  EXPECT_FALSE(fs::exists(asked));
}

TEST(GitInit, CreatesTheRepositoryWithItsIgnoreFile) {
  TempDir tmp;
  test::Harness h;
  fs::path fresh = tmp / "fresh";
  fs::create_directories(fresh);
  Outcome o = h.call("git_init_repo", {{"root", fresh.string()}, {"remoteUrl", "  "}, {"branch", " "}});
  ASSERT_TRUE(o.ok) << o.value;
  EXPECT_EQ(o.value, Json::parse(R"({"isRepo":true,"branch":"main","remoteUrl":null,"dirtyCount":1,"ahead":0,)"
                                 R"("behind":0,"hasUpstream":false})"));
  EXPECT_EQ(read_file(fresh / ".gitignore"), ".DS_Store\nThumbs.db\ndesktop.ini\n*.tmp\n.*.tmp-*\n~$*\n.env\n.env.*\n");
  EXPECT_EQ(read_file(fresh / ".gitignore").size(), 63u);

  // An ignore file already there stays byte for byte, and a second run sets
  // the address of the existing "origin".
  fs::path kept = tmp / "kept";
  fs::create_directories(kept);
  const std::string mine = "\xEF\xBB\xBFnode_modules\r\n*.log";
  write_file(kept / ".gitignore", mine);
  ASSERT_TRUE(h.call("git_init_repo", {{"root", kept.string()}, {"remoteUrl", "/srv/one.git"}, {"branch", "笔记"}}).ok);
  o = h.call("git_init_repo", {{"root", kept.string()}, {"remoteUrl", " /srv/two.git "}, {"branch", "笔记"}});
  ASSERT_TRUE(o.ok) << o.value;
  EXPECT_EQ(o.value["branch"], "笔记");
  EXPECT_EQ(o.value["remoteUrl"], "/srv/two.git");
  EXPECT_EQ(read_file(kept / ".gitignore"), mine);

  // A subfolder of a repository becomes a repository of its own.
  fs::create_directories(kept / "inner");
  o = h.call("git_init_repo", {{"root", (kept / "inner").string()}, {"remoteUrl", ""}, {"branch", ""}});
  ASSERT_TRUE(o.ok) << o.value;
  EXPECT_TRUE(fs::exists(kept / "inner" / ".git"));

  // Refused input creates nothing.
  fs::path refused = tmp / "refused";
  fs::create_directories(refused);
  EXPECT_EQ(h.call("git_init_repo", {{"root", refused.string()}, {"remoteUrl", ""}, {"branch", "a..b"}}).value,
            "分支名不合法：a..b");
  EXPECT_EQ(h.call("git_init_repo", {{"root", refused.string()}, {"remoteUrl", "ext::sh"}, {"branch", ""}}).value,
            "远程仓库地址不合法");
  EXPECT_FALSE(fs::exists(refused / ".git"));
  EXPECT_FALSE(fs::exists(refused / ".gitignore"));

  // The argument keys are decoded in order before anything runs.
  o = h.call("git_init_repo", {{"root", refused.string()}, {"branch", "x"}});
  EXPECT_FALSE(o.ok);
  EXPECT_NE(o.message().find("remoteUrl"), std::string::npos) << o.message();
}

TEST(GitSetRemote, AddsChangesAndRemovesOrigin) {
  TempDir tmp;
  test::Harness h;
  fs::path repo = tmp / "repo";
  fs::create_directories(repo);
  git(repo, {"init", "-q"});
  struct Step {
    std::string typed;
    Json remote;
  } steps[] = {{"", nullptr}, {"/srv/a.git", "/srv/a.git"}, {"git@host:b.git", "git@host:b.git"}, {" ", nullptr}};
  for (const auto& s : steps) {
    Outcome o = h.call("git_set_remote", {{"root", repo.string()}, {"remoteUrl", s.typed}});
    ASSERT_TRUE(o.ok) << o.value;
    EXPECT_EQ(o.value["remoteUrl"], s.remote) << s.typed;
    EXPECT_EQ(git(repo, {"remote"}), s.remote.is_null() ? "" : "origin");
  }
  EXPECT_EQ(h.call("git_set_remote", {{"root", repo.string()}, {"remoteUrl", "-oops"}}).value, "远程仓库地址不合法");
  // Outside a repository git's own message is the answer.
  fs::create_directories(tmp / "plain");
  Outcome o = h.call("git_set_remote", {{"root", (tmp / "plain").string()}, {"remoteUrl", "/srv/a.git"}});
  EXPECT_FALSE(o.ok);
  EXPECT_NE(o.message().find("not a git repository"), std::string::npos) << o.message();
}

TEST(GitSync, WithoutRemote) {
  TempDir tmp;
  test::Harness h;
  fs::path repo = tmp / "repo";
  fs::create_directories(repo / "sub");
  git(repo, {"init", "-q", "-b", "main"});
  identify(repo);
  write_file(repo / "a.md", "a");
  auto sync = [&](const fs::path& root) {
    return h.call("git_sync_now", {{"root", root.string()}, {"message", "第一次"}});
  };

  Outcome o = sync(repo);
  ASSERT_TRUE(o.ok) << o.value;
  EXPECT_EQ(o.value, Json::parse(R"({"committed":true,"pushed":false,"pulled":false,"summary":"已提交本地更改"})"));
  EXPECT_EQ(git(repo, {"log", "-1", "--format=%s|%an"}), "第一次|Tester");
  o = sync(repo);
  EXPECT_EQ(
      o.value,
      Json::parse(R"({"committed":false,"pushed":false,"pulled":false,"summary":"已是最新，没有需要同步的更改"})"));
  EXPECT_EQ(sync(repo / "sub").value, "该文件夹不是 Git 仓库");
  EXPECT_EQ(sync(tmp / "missing").value, "该文件夹不是 Git 仓库");

  // Local changes of a detached HEAD are committed before the refusal.
  git(repo, {"checkout", "-q", "--detach"});
  write_file(repo / "b.md", "b");
  EXPECT_EQ(sync(repo).value, "当前处于游离 HEAD 状态，请先切回分支再同步");
  EXPECT_EQ(git(repo, {"status", "--porcelain"}), "");
}

TEST(GitSync, MissingIdentityCommitsWithTheFallback) {
  TempDir tmp;
  test::Harness h;
  fs::path repo = tmp / "repo";
  fs::create_directories(repo);
  git(repo, {"init", "-q", "-b", "main"});
  write_file(repo / "a.md", "a");
  Outcome o = h.call("git_sync_now", {{"root", repo.string()}, {"message", "m"}});
  ASSERT_TRUE(o.ok) << o.value;
  EXPECT_EQ(git(repo, {"log", "-1", "--format=%an <%ae>|%cn <%ce>"}),
            "vantorel <vantorel@localhost>|vantorel <vantorel@localhost>");
  // The fallback is for that commit only.
  EXPECT_NE(run_process({"git", {"config", "user.email"}, repo.string(), {}, {}, true}).exit_code, 0);
}

TEST_F(GitRemote, FirstPushOfANewRepositorySetsTheUpstream) {
  fs::path fresh = tmp / "fresh";
  fs::create_directories(fresh);
  fs::path empty_remote = tmp / "empty.git";
  fs::create_directories(empty_remote);
  git(empty_remote, {"init", "--bare", "-q"});
  ASSERT_TRUE(
      h.call("git_init_repo", {{"root", fresh.string()}, {"remoteUrl", empty_remote.string()}, {"branch", "草稿"}}).ok);
  identify(fresh);
  write_file(fresh / "a.md", "a");
  EXPECT_EQ(sync(fresh), Json::parse(R"({"committed":true,"pushed":true,"pulled":false,)"
                                     R"("summary":"已提交本地更改，已推送到远程"})"));
  EXPECT_EQ(git(empty_remote, {"log", "-1", "--format=%s", "草稿"}), "同步");
  Json s = status_json(h, fresh.string());
  EXPECT_TRUE(s["hasUpstream"].get<bool>());
  EXPECT_EQ(s["ahead"], 0);
  // A clean tree with a remote still fetches and pushes.
  EXPECT_EQ(sync(fresh), Json::parse(R"({"committed":false,"pushed":true,"pulled":false,"summary":"已推送到远程"})"));
}

TEST_F(GitRemote, RemoteAheadIsRebasedIn) {
  write_file(a / "other.md", "from a\n");
  ASSERT_TRUE(h.call("git_sync_now", {{"root", a.string()}, {"message", "a"}}).ok);

  // b is clean: it only pulls.
  EXPECT_EQ(sync(b), Json::parse(R"({"committed":false,"pushed":true,"pulled":true,)"
                                 R"("summary":"已拉取远程更新，已推送到远程"})"));
  EXPECT_EQ(read_file(b / "other.md"), "from a\n");

  // Both sides changed different files: b's commit goes on top of a's.
  write_file(a / "other.md", "from a, again\n");
  ASSERT_TRUE(h.call("git_sync_now", {{"root", a.string()}, {"message", "a2"}}).ok);
  write_file(b / "third.md", "from b\n");
  Json s = status_json(h, b.string());
  EXPECT_EQ(s["dirtyCount"], 1);
  EXPECT_TRUE(s["hasUpstream"].get<bool>());
  EXPECT_EQ(sync(b, "b"), Json::parse(R"({"committed":true,"pushed":true,"pulled":true,)"
                                      R"("summary":"已拉取远程更新，已提交本地更改，已推送到远程"})"));
  EXPECT_EQ(git(remote, {"log", "--format=%s", "-3", "main"}), "b\na2\na");

  // A local commit not yet pushed shows as ahead.
  write_file(a / "x.md", "x");
  git(a, {"add", "-A"});
  git(a, {"commit", "-q", "-m", "local"});
  git(a, {"fetch", "-q"});
  s = status_json(h, a.string());
  EXPECT_EQ(s["ahead"], 1);
  EXPECT_EQ(s["behind"], 1);
}

TEST_F(GitRemote, ConflictLeavesNoRebaseBehind) {
  write_file(a / "note.md", "line one\nchanged by a\n");
  ASSERT_TRUE(h.call("git_sync_now", {{"root", a.string()}, {"message", "a"}}).ok);
  write_file(b / "note.md", "line one\nchanged by b\n");
  EXPECT_EQ(sync(b), "同步冲突：本地与远程修改了相同内容，已取消本次同步，请在该文件夹手动处理冲突后重试。");
  EXPECT_FALSE(last.ok);
  EXPECT_FALSE(rebase_in_progress(b));
  // b's own change stays, committed on its branch.
  EXPECT_EQ(git(b, {"branch", "--show-current"}), "main");
  EXPECT_EQ(git(b, {"log", "-1", "--format=%s"}), "同步");
  EXPECT_EQ(read_file(b / "note.md"), "line one\nchanged by b\n");
  EXPECT_EQ(git(b, {"status", "--porcelain"}), "");
}

// A sync that stops on a conflict leaves every file as it was, modification
// time included, so open documents see no outside change.
TEST_F(GitRemote, AConflictLeavesTheFilesUntouched) {
  const fs::path clones[] = {clone("c1"), clone("c2")};
  write_file(a / "note.md", "line one\nchanged by a\n");
  ASSERT_TRUE(h.call("git_sync_now", {{"root", a.string()}, {"message", "a"}}).ok);
  const auto old_time = fs::file_time_type::clock::now() - std::chrono::hours(3);

  struct Case {
    std::string name;
    // Local commits: the first conflicts with the remote. When the second
    // takes the remote's text back, only a rebase, commit by commit, meets
    // the conflict; the two heads alone merge cleanly.
    std::vector<std::string> commits;
  } cases[] = {{"one commit", {"line one\nchanged by b\n"}},
               {"conflict only on the way", {"line one\nchanged by b\n", "line one\nchanged by a\n"}}};
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.name);
    const fs::path& repo = clones[i];
    for (const auto& text : c.commits) {
      write_file(repo / "note.md", text);
      git(repo, {"commit", "-q", "-am", "local"});
    }
    write_file(repo / "untouched.md", "u\n");
    git(repo, {"add", "-A"});
    git(repo, {"commit", "-q", "-m", "more"});
    for (const char* f : {"note.md", "untouched.md"}) fs::last_write_time(repo / f, old_time);
    const std::string head = git(repo, {"rev-parse", "HEAD"});

    EXPECT_EQ(sync(repo), "同步冲突：本地与远程修改了相同内容，已取消本次同步，请在该文件夹手动处理冲突后重试。");
    EXPECT_FALSE(rebase_in_progress(repo));
    EXPECT_EQ(git(repo, {"rev-parse", "HEAD"}), head);
    EXPECT_EQ(read_file(repo / "note.md"), c.commits.back());
    for (const char* f : {"note.md", "untouched.md"}) EXPECT_EQ(fs::last_write_time(repo / f), old_time) << f;
  }
}

// While the conflict the last sync stopped on stands unchanged, a scheduled
// sync does not rebase again; a sync the user asks for does, and a scheduled
// one does as soon as either side moved.
TEST_F(GitRemote, AScheduledSyncDoesNotRetryAStandingConflict) {
  write_file(a / "note.md", "line one\nchanged by a\n");
  ASSERT_TRUE(h.call("git_sync_now", {{"root", a.string()}, {"message", "a"}}).ok);
  // b meets the conflict only when rebasing commit by commit.
  write_file(b / "note.md", "line one\nchanged by b\n");
  git(b, {"commit", "-q", "-am", "b1"});
  write_file(b / "note.md", "line one\nchanged by a\n");
  git(b, {"commit", "-q", "-am", "b2"});
  auto rebases = [&] {
    std::string log = git(b, {"reflog", "--format=%gs"});
    return std::count(log.begin(), log.end(), '\n');
  };
  auto scheduled_sync = [&] {
    return h.call("git_sync_now", {{"root", b.string()}, {"message", "auto"}, {"scheduled", true}}).value;
  };
  const Json conflict = "同步冲突：本地与远程修改了相同内容，已取消本次同步，请在该文件夹手动处理冲突后重试。";

  EXPECT_EQ(sync(b), conflict);
  auto tried = rebases();
  EXPECT_EQ(scheduled_sync(), conflict);
  EXPECT_EQ(rebases(), tried) << "the scheduled sync rebased again";
  EXPECT_EQ(sync(b), conflict);
  EXPECT_GT(rebases(), tried) << "the sync the user asked for did not try";

  // The remote moves on: the scheduled sync tries again.
  tried = rebases();
  write_file(a / "other.md", "x\n");
  ASSERT_TRUE(h.call("git_sync_now", {{"root", a.string()}, {"message", "a2"}}).ok);
  EXPECT_EQ(scheduled_sync(), conflict);
  EXPECT_GT(rebases(), tried);

  // The writer changes a file: the scheduled sync commits it and tries again.
  tried = rebases();
  EXPECT_EQ(scheduled_sync(), conflict);
  EXPECT_EQ(rebases(), tried);
  write_file(b / "new.md", "new\n");
  EXPECT_EQ(scheduled_sync(), conflict);
  EXPECT_EQ(git(b, {"status", "--porcelain"}), "");
  EXPECT_GT(rebases(), tried);
}

TEST_F(GitRemote, RefusedPushAndUnreachableRemote) {
  write_file(remote / "hooks" / "pre-receive", "#!/bin/sh\necho 'pushes are closed' >&2\nexit 1\n");
  fs::permissions(remote / "hooks" / "pre-receive", fs::perms::owner_all);
  write_file(a / "x.md", "x");
  Json m = sync(a);
  ASSERT_TRUE(m.is_string()) << m;
  std::string text = m.get<std::string>();
  EXPECT_EQ(text.rfind("推送失败：", 0), 0u) << text;
  EXPECT_NE(text.find("pushes are closed"), std::string::npos) << text;
  // The commit made before the failed push stays.
  EXPECT_EQ(git(a, {"status", "--porcelain"}), "");

  git(b, {"remote", "set-url", "origin", (tmp / "gone.git").string()});
  m = sync(b);
  ASSERT_TRUE(m.is_string()) << m;
  EXPECT_EQ(m.get<std::string>().rfind("拉取远程信息失败：", 0), 0u) << m;
}

// A program script that notes each run in `marker` and does nothing else.
fs::path noting_script(const fs::path& dir, const fs::path& marker) {
  fs::path script = dir / "noted.sh";
  write_file(script, "#!/bin/sh\necho \"$*\" >> '" + marker.string() + "'\n");
  fs::permissions(script, fs::perms::owner_all);
  return script;
}

std::string noted(const fs::path& marker) { return fs::exists(marker) ? read_file(marker) : std::string(); }

// Programs that the repository's own configuration names for the file-system
// monitor and for the remote's pack programs do not run during a sync; the
// sync still commits and pushes.
TEST_F(GitRemote, SyncRunsNoMonitorOrPackProgramTheRepositoryNames) {
  const fs::path marker = tmp / "ran";
  const fs::path script = noting_script(tmp.path(), marker);
  git(b, {"config", "core.fsmonitor", script.string() + " fsmonitor"});
  git(b, {"config", "remote.origin.uploadpack", "'" + script.string() + "' uploadpack; git-upload-pack"});
  git(b, {"config", "remote.origin.receivepack", "'" + script.string() + "' receivepack; git-receive-pack"});
  write_file(b / "new.md", "new\n");

  // The fixture is live: git's own commands run each of them.
  run_process({"git", {"status", "--porcelain"}, b.string(), {}, {}, true});
  run_process({"git", {"fetch", "origin"}, b.string(), {}, {}, true});
  run_process({"git", {"push", "--dry-run", "origin", "main"}, b.string(), {}, {}, true});
  for (const char* program : {"fsmonitor", "uploadpack", "receivepack"})
    EXPECT_NE(noted(marker).find(program), std::string::npos) << noted(marker);
  fs::remove(marker);

  EXPECT_EQ(sync(b), Json::parse(R"({"committed":true,"pushed":true,"pulled":false,)"
                                 R"("summary":"已提交本地更改，已推送到远程"})"));
  EXPECT_EQ(noted(marker), "");
  EXPECT_EQ(git(remote, {"log", "-1", "--format=%s", "main"}), "同步");
}

// The transports that run a command (ext::) or talk through an open
// descriptor (fd::) are refused whatever names them: the remote's address,
// a rewriting rule, a push address, or settings and environment that allow
// them.
TEST_F(GitRemote, CommandTransportsAreRefusedWhateverSetsThem) {
  const fs::path marker = tmp / "ran";
  const std::string ext = "ext::sh -c touch% " + marker.string();
  // The fixture is live: allowed, git runs the command.
  run_process({"git", {"-c", "protocol.ext.allow=always", "ls-remote", ext}, a.string(), {}, {}, true});
  ASSERT_TRUE(fs::exists(marker));
  fs::remove(marker);

  const std::vector<std::vector<std::string>> settings = {
      {"remote.origin.url", ext},
      {"remote.origin.url", "FD::3"},
      {"remote.origin.pushurl", ext},
      {"url." + ext + ".insteadOf", remote.string()},
      {"url." + ext + ".pushInsteadOf", remote.string()},
  };
  for (const auto& kv : settings) {
    fs::path repo = clone("c");
    git(repo, {"config", "protocol.ext.allow", "always"});
    git(repo, {"config", "protocol.fd.allow", "always"});
    git(repo, {"config", kv[0], kv[1]});
    write_file(repo / "x.md", "x");
    EXPECT_EQ(sync(repo), "远程仓库地址不合法") << kv[0];
    EXPECT_FALSE(fs::exists(marker)) << kv[0];
    // Nothing was committed either.
    EXPECT_EQ(git(repo, {"status", "--porcelain"}), "?? x.md") << kv[0];
    fs::remove_all(repo);
  }

  // Below the address check: a fetch of such an address stays refused when
  // the repository allows every transport and the environment allows ext.
  git(a, {"config", "protocol.allow", "always"});
  git(a, {"config", "protocol.ext.allow", "always"});
  setenv("GIT_ALLOW_PROTOCOL", "ext:file", 1);
  auto fetched = run_git(a.string(), {"fetch", ext}, {GitStep::Network, nullptr, {}});
  unsetenv("GIT_ALLOW_PROTOCOL");
  ASSERT_FALSE(fetched.ok());
  EXPECT_FALSE(fs::exists(marker)) << fetched.error().message;
}

// The connection proxy of the git protocol named by the repository does not run.
TEST_F(GitRemote, SyncRunsNoProxyTheRepositoryNames) {
  const fs::path marker = tmp / "ran";
  const fs::path script = noting_script(tmp.path(), marker);
  git(b, {"remote", "set-url", "origin", "git://127.0.0.1:1/notes.git"});
  git(b, {"config", "core.gitProxy", script.string()});
  run_process({"git", {"fetch", "origin"}, b.string(), {}, {}, true});
  ASSERT_TRUE(fs::exists(marker));
  fs::remove(marker);

  Json m = sync(b);
  ASSERT_TRUE(m.is_string()) << m;
  EXPECT_EQ(m.get<std::string>().rfind("拉取远程信息失败：", 0), 0u) << m;
  EXPECT_EQ(noted(marker), "");
}

// Gives `repo` the settings of a hostile folder of notes: every way its own
// configuration (or a file it includes) and its hooks name a program for
// commit, fetch, rebase and push, each program noting its name in `marker`.
// `hooks_in_config` puts the hooks in a folder named by core.hooksPath
// instead of .git/hooks.
void make_hostile(const fs::path& repo, const fs::path& remote, const fs::path& marker, bool hooks_in_config) {
  const fs::path tools = repo.parent_path() / (repo.filename().string() + "-tools");
  fs::create_directories(tools);
  auto program = [&](const std::string& name, const std::string& tail = "") {
    fs::path p = tools / name;
    write_file(p, "#!/bin/sh\necho '" + name + "' >> '" + marker.string() + "'\n" + tail);
    fs::permissions(p, fs::perms::owner_all);
    return p.string();
  };
  const fs::path hooks = hooks_in_config ? tools / "hooks" : repo / ".git" / "hooks";
  fs::create_directories(hooks);
  for (const char* hook :
       {"pre-commit", "prepare-commit-msg", "commit-msg", "post-commit", "pre-rebase", "post-checkout", "post-rewrite",
        "post-merge", "reference-transaction", "pre-push", "pre-auto-gc"}) {
    write_file(hooks / hook, "#!/bin/sh\necho 'hook " + std::string(hook) + "' >> '" + marker.string() + "'\n");
    fs::permissions(hooks / hook, fs::perms::owner_all);
  }
  if (hooks_in_config) git(repo, {"config", "core.hooksPath", hooks.string()});
  write_file(repo / ".git" / "info" / "attributes", "*.md filter=tidy merge=mine\n");
  git(repo, {"config", "filter.tidy.clean", program("clean")});
  git(repo, {"config", "filter.tidy.smudge", program("smudge")});
  git(repo, {"config", "filter.tidy.required", "true"});
  git(repo, {"config", "merge.mine.driver", program("merge-driver")});
  git(repo, {"config", "core.fsmonitor", program("fsmonitor")});
  git(repo, {"config", "core.alternateRefsCommand", program("alternate-refs")});
  write_file(repo / ".git" / "objects" / "info" / "alternates", (remote / "objects").string() + "\n");
  git(repo, {"config", "remote.pushDefault", "elsewhere"});
  const fs::path elsewhere = tools / "elsewhere.git";
  fs::create_directories(elsewhere);
  git(elsewhere, {"init", "--bare", "-q"});
  git(repo, {"config", "remote.elsewhere.url", elsewhere.string()});
  git(repo,
      {"config", "remote.elsewhere.receivepack", program("elsewhere-receive-pack", "exec git-receive-pack \"$@\"")});
  // Signing, from a file the configuration includes.
  write_file(tools / "signing.conf",
             "[commit]\n\tgpgSign = true\n[tag]\n\tgpgSign = true\n[gpg]\n\tprogram = " + program("gpg") + "\n");
  git(repo, {"config", "include.path", (tools / "signing.conf").string()});
}

// A folder of notes may come from anyone: a sync of a folder whose own
// configuration and hooks name programs at every step runs none of them,
// and still commits, pulls with a rebase (merging a file both sides changed)
// and pushes to "origin".
TEST_F(GitRemote, SyncRunsNoProgramTheRepositoryNames) {
  const fs::path marker = tmp / "ran";
  write_file(a / "long.md", "1\n2\n3\n4\n5\n");
  ASSERT_TRUE(h.call("git_sync_now", {{"root", a.string()}, {"message", "a"}}).ok);
  // Cloned before the remote moves on.
  const fs::path hostile[] = {clone("hostile"), clone("hostile-config")};
  const fs::path live = clone("live");
  write_file(a / "long.md", "1, from a\n2\n3\n4\n5\n");
  ASSERT_TRUE(h.call("git_sync_now", {{"root", a.string()}, {"message", "a2"}}).ok);

  // The fixture is live: git's own commands run the programs.
  make_hostile(live, remote, marker, false);
  write_file(live / "long.md", "1\n2\n3\n4\n5, live\n");
  for (std::vector<std::string> step : {std::vector<std::string>{"add", "-A"},
                                        {"commit", "-m", "live"},  // fails: the "gpg" signs nothing
                                        {"-c", "commit.gpgSign=false", "commit", "-m", "live"},
                                        {"push"},
                                        {"fetch", "origin"},
                                        {"-c", "commit.gpgSign=false", "rebase", "origin/main"}})
    run_process({"git", step, live.string(), {}, {}, true});
  for (const char* program : {"hook pre-commit", "hook post-commit", "clean", "gpg", "alternate-refs", "merge-driver",
                              "hook reference-transaction", "hook pre-push", "elsewhere-receive-pack"})
    EXPECT_NE(noted(marker).find(program), std::string::npos) << program << " in: " << noted(marker);
  fs::remove(marker);

  for (bool hooks_in_config : {false, true}) {
    SCOPED_TRACE(hooks_in_config ? "core.hooksPath" : ".git/hooks");
    const fs::path& repo = hostile[hooks_in_config ? 1 : 0];
    make_hostile(repo, remote, marker, hooks_in_config);
    fs::last_write_time(repo / "long.md", fs::file_time_type::clock::now() + std::chrono::hours(1));
    EXPECT_TRUE(status_json(h, repo.string())["isRepo"].get<bool>());
    // The first edits a line the remote left alone; the second adds a file.
    if (!hooks_in_config)
      write_file(repo / "long.md", "1\n2\n3\n4\n5, hostile\n");
    else
      write_file(repo / "more.md", "more\n");
    EXPECT_EQ(sync(repo, "hostile"), Json::parse(R"({"committed":true,"pushed":true,"pulled":true,)"
                                                 R"("summary":"已拉取远程更新，已提交本地更改，已推送到远程"})"));
    EXPECT_EQ(noted(marker), "");
    // Both sides' changes, merged by git's own text merge; nothing signed.
    EXPECT_EQ(read_file(repo / "long.md"), "1, from a\n2\n3\n4\n5, hostile\n");
    EXPECT_EQ(git(remote, {"log", "-1", "--format=%s|%G?", "main"}), "hostile|N");
    EXPECT_EQ(git(remote, {"show", "main:long.md"}) + "\n", read_file(repo / "long.md"));
    fs::remove(marker);
  }
}

// Credential helpers and ssh commands run only as the user configured them.
TEST_F(GitRemote, SyncRunsNoCredentialHelperOrSshCommandTheRepositoryNames) {
  for (const char* v : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"}) unsetenv(v);
  const fs::path marker = tmp / "ran";
  const fs::path script = noting_script(tmp.path(), marker);
  PasswordWall server;
  struct Case {
    std::string url, key;
  } cases[] = {{server.url(), "credential.helper"}, {"ssh://127.0.0.1:1/notes.git", "core.sshCommand"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    fs::path repo = clone("c");
    git(repo, {"remote", "set-url", "origin", c.url});
    git(repo, {"config", c.key, script.string() + " " + c.key});
    // The fixture is live.
    run_process({"git", {"fetch", "origin"}, repo.string(), {}, {}, true});
    EXPECT_NE(noted(marker).find(c.key), std::string::npos) << noted(marker);
    fs::remove(marker);
    Json m = sync(repo);
    ASSERT_TRUE(m.is_string()) << m;
    EXPECT_EQ(m.get<std::string>().rfind("拉取远程信息失败：", 0), 0u) << m;
    EXPECT_EQ(noted(marker), "");
    fs::remove_all(repo);
  }

  // The user's own helper, from their global configuration, still answers.
  const fs::path user_marker = tmp / "user-ran";
  write_file(tmp / "user-helper.sh", "#!/bin/sh\necho \"$1\" >> '" + user_marker.string() + "'\n");
  fs::permissions(tmp / "user-helper.sh", fs::perms::owner_all);
  const std::string global = getenv("GIT_CONFIG_GLOBAL");
  write_file(tmp / "user.gitconfig",
             read_file(global) + "[credential]\n\thelper = " + (tmp / "user-helper.sh").string() + "\n");
  setenv("GIT_CONFIG_GLOBAL", (tmp / "user.gitconfig").c_str(), 1);
  fs::path repo = clone("d");
  git(repo, {"remote", "set-url", "origin", server.url()});
  git(repo, {"config", "credential.helper", script.string()});
  Json m = sync(repo);
  setenv("GIT_CONFIG_GLOBAL", global.c_str(), 1);
  ASSERT_TRUE(m.is_string()) << m;
  EXPECT_EQ(noted(marker), "");
  EXPECT_NE(noted(user_marker).find("get"), std::string::npos);
}

TEST(GitSync, TextsHoldingANulAreRefused) {
  TempDir tmp;
  test::Harness h;
  fs::path repo = tmp / "repo";
  fs::create_directories(repo);
  git(repo, {"init", "-q", "-b", "main"});
  identify(repo);
  write_file(repo / "a.md", "a");
  const std::string nul("a\0b", 3);
  EXPECT_EQ(h.call("git_sync_now", {{"root", repo.string()}, {"message", nul}}).value,
            "提交失败：提交说明含有空字符（NUL）");
  EXPECT_EQ(git(repo, {"status", "--porcelain"}), "?? a.md");  // nothing staged or committed
  EXPECT_EQ(h.call("git_set_remote", {{"root", repo.string()}, {"remoteUrl", "/x" + nul}}).value, "远程仓库地址不合法");
  EXPECT_EQ(h.call("git_init_repo", {{"root", repo.string()}, {"remoteUrl", "/x" + nul}, {"branch", ""}}).value,
            "远程仓库地址不合法");
  EXPECT_EQ(h.call("git_init_repo", {{"root", repo.string()}, {"remoteUrl", ""}, {"branch", nul}}).value,
            "分支名不合法：" + nul);
  auto direct = run_git(repo.string(), {"commit", "-m", nul});
  ASSERT_FALSE(direct.ok());
  EXPECT_EQ(direct.error().message, "内容含有空字符（NUL），git 无法接受");
  EXPECT_EQ(git(repo, {"remote"}), "");
}

// A repository whose configuration includes a FIFO makes every git command
// in it wait for ever. Those commands end at their time limit, and reading
// and saving files, which have a worker lane of their own, never wait for them.
TEST(GitRun, AHangingRepositoryHoldsUpNoSave) {
  TempDir tmp;
  fs::path repo = tmp / "repo";
  fs::create_directories(repo);
  git(repo, {"init", "-q", "-b", "main"});
  git(repo, {"config", "include.path", (tmp / "fifo").string()});
  ASSERT_EQ(mkfifo((tmp / "fifo").c_str(), 0600), 0);
  const GitTimeLimits before =
      set_git_time_limits({std::chrono::seconds(5), std::chrono::seconds(5), std::chrono::seconds(5)});
  {
    test::Harness h;
    // More git work than the general lane has threads.
    std::vector<std::optional<Outcome>> git_replies(12);
    for (std::size_t i = 0; i + 1 < git_replies.size(); ++i)
      h.start("git_status", {{"root", repo.string()}}, &git_replies[i]);
    h.start("git_sync_now", {{"root", repo.string()}, {"message", "m"}}, &git_replies.back());
    auto answered = [&] {
      return std::count_if(git_replies.begin(), git_replies.end(), [](const auto& r) { return r.has_value(); });
    };

    std::optional<Outcome> saved, read;
    const std::string doc = (tmp / "doc.md").string();
    h.start("write_text_file", {{"path", doc}, {"content", "saved"}, {"keepBom", false}}, &saved);
    h.main.pump_until([&] { return saved.has_value(); });
    h.start("read_text_file", {{"path", doc}}, &read);
    h.main.pump_until([&] { return read.has_value(); });
    EXPECT_EQ(answered(), 0) << "the file work waited for git";
    EXPECT_TRUE(saved->ok) << saved->value;
    EXPECT_EQ(read->value["content"], "saved");

    h.main.pump_until([&] { return answered() == static_cast<long>(git_replies.size()); });
    for (std::size_t i = 0; i + 1 < git_replies.size(); ++i) EXPECT_EQ(git_replies[i]->value, kNoRepository);
    // The sync says git did not answer; it is no claim about the folder.
    EXPECT_EQ(git_replies.back()->value, kGitTimedOut);
  }
  auto direct = run_git(repo.string(), {"status"});
  set_git_time_limits(before);
  ASSERT_FALSE(direct.ok());
  EXPECT_EQ(direct.error().message, kGitTimedOut);
}

}  // namespace
}  // namespace vt
