// Single instance with real processes: a running instance and later starts
// of a probe program, over a private runtime folder.
#include <fcntl.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <set>

#include "app/setup.hpp"
#include "lib/json.hpp"
#include "platform/core/single_instance.hpp"
#include "support/test_support.hpp"

namespace fs = std::filesystem;
using vt::Json;
using vt::test::TempDir;
using vt::test::write_file;

namespace {

const std::string kAppId = "app.vantorel.test-" + std::to_string(::getpid());

class SingleInstanceProcesses : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(runtime.path() / "run");
    fs::permissions(runtime.path() / "run", fs::perms::owner_all, fs::perm_options::replace);
    setenv("XDG_RUNTIME_DIR", (runtime.path() / "run").c_str(), 1);
  }
  void TearDown() override {
    if (running_pid > 0) {
      ::kill(running_pid, SIGCONT);
      ::kill(running_pid, SIGKILL);
      ::waitpid(running_pid, nullptr, 0);
    }
  }

  void start_running() {
    std::vector<std::string> args{SI_PROBE, "running", kAppId, records().string()};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    gint out_fd = -1;
    GError* error = nullptr;
    ASSERT_TRUE(g_spawn_async_with_pipes(nullptr, argv.data(), nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr,
                                         &running_pid, nullptr, &out_fd, nullptr, &error));
    std::string line;
    char c;
    while (::read(out_fd, &c, 1) == 1 && c != '\n') line += c;
    ::close(out_fd);
    ASSERT_EQ(line, "ready");
  }

  // Starts a later start in `cwd` without waiting for it.
  GPid spawn_later(const std::vector<std::string>& user_args, const fs::path& cwd, gchar** envp = nullptr) {
    std::vector<std::string> args{SI_PROBE, "later", kAppId};
    args.insert(args.end(), user_args.begin(), user_args.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    GPid pid = 0;
    GError* error = nullptr;
    EXPECT_TRUE(
        g_spawn_async(cwd.c_str(), argv.data(), envp, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, &pid, &error));
    return pid;
  }
  static int exit_status(GPid pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  int run_later(const std::vector<std::string>& user_args) { return exit_status(spawn_later(user_args, work.path())); }

  fs::path records() const { return runtime.path() / "records.jsonl"; }
  std::vector<Json> received() const {
    std::vector<Json> out;
    std::ifstream in(records());
    for (std::string line; std::getline(in, line);) out.push_back(Json::parse(line));
    return out;
  }
  static Json expected(const std::vector<std::string>& user_args) {
    Json args = Json::array({SI_PROBE});
    for (auto& a : user_args) args.push_back(a);
    return args;
  }

  TempDir runtime;
  TempDir work;
  GPid running_pid = 0;
};

TEST_F(SingleInstanceProcesses, LaterStartsHandOverTheirArgumentsExactlyAndInOrder) {
  start_running();
  const std::vector<std::vector<std::string>> starts{
      {"with space.md", "中文 名字.md", "--flag", ""},
      {"  leading and trailing  ", "tab\there", "new\nline", "émoji 😀.markdown"},
      {},
  };
  for (const auto& s : starts) ASSERT_EQ(run_later(s), 0);
  // The desktop's startup id travels along.
  gchar** env = g_environ_setenv(g_get_environ(), "DESKTOP_STARTUP_ID", "vt-test_TIME42", TRUE);
  env = g_environ_unsetenv(env, "XDG_ACTIVATION_TOKEN");
  ASSERT_EQ(exit_status(spawn_later({"last.md"}, work.path(), env)), 0);
  g_strfreev(env);
  auto got = received();
  ASSERT_EQ(got.size(), starts.size() + 1);
  for (std::size_t i = 0; i < starts.size(); ++i) {
    EXPECT_EQ(got[i]["args"], expected(starts[i])) << i;
    EXPECT_EQ(got[i]["cwd"], work.path().string());
  }
  EXPECT_EQ(got.back()["args"], expected({"last.md"}));
  EXPECT_EQ(got.back()["startupId"], "vt-test_TIME42");
  EXPECT_EQ(fs::status(fs::path(vt::SingleInstance::runtime_folder(kAppId))).permissions(), fs::perms::owner_all);
}

TEST_F(SingleInstanceProcesses, ABurstOfTwentyLaterStartsAllArriveWhole) {
  start_running();
  std::vector<GPid> pids;
  std::set<std::string> sent;
  for (int i = 0; i < 20; ++i) {
    std::vector<std::string> args{"start " + std::to_string(i), "文件 " + std::to_string(i) + ".md", "z"};
    sent.insert(expected(args).dump());
    pids.push_back(spawn_later(args, work.path()));
  }
  for (GPid pid : pids) EXPECT_EQ(exit_status(pid), 0);
  std::set<std::string> got;
  for (auto& r : received()) got.insert(r["args"].dump());
  EXPECT_EQ(got, sent);
  EXPECT_EQ(received().size(), 20u);
}

TEST_F(SingleInstanceProcesses, MessagesOverTheBoundsAreRefusedAndTheInstanceGoesOn) {
  start_running();
  const std::vector<std::vector<std::string>> oversized{
      std::vector<std::string>(10, std::string(110 * 1024, 'x')),  // over 1 MiB in all
      std::vector<std::string>(5000, "a"),                         // too many arguments
  };
  for (const auto& args : oversized) EXPECT_EQ(run_later(args), 0);
  EXPECT_TRUE(received().empty());
  ASSERT_EQ(run_later({"after.md"}), 0);
  ASSERT_EQ(received().size(), 1u);
  EXPECT_EQ(received()[0]["args"], expected({"after.md"}));
}

TEST_F(SingleInstanceProcesses, ALaterStartEndsWithZeroWhenTheRunningOneHangsOrNeverListens) {
  start_running();
  ::kill(running_pid, SIGSTOP);  // the running instance stops answering
  EXPECT_EQ(run_later({"a.md"}), 0);
  ::kill(running_pid, SIGKILL);
  ::waitpid(running_pid, nullptr, 0);
  running_pid = 0;

  // The lock is held but nobody listens: the later start gives up looking.
  const std::string lock = vt::SingleInstance::runtime_folder(kAppId) + "/lock";
  int fd = ::open(lock.c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  fs::remove(vt::SingleInstance::runtime_folder(kAppId) + "/socket");
  EXPECT_EQ(run_later({"b.md"}), 0);
  ::close(fd);

  // The lock released: the next start is the running one.
  EXPECT_EQ(run_later({"c.md"}), 4);
}

TEST(SecondStart, MarkdownFilesAreTakenAgainstTheLaterStartsFolder) {
  TempDir dir;
  write_file(dir / "a.md", "");
  write_file(dir / "B.MARKDOWN", "");
  write_file(dir / "c.txt", "");
  fs::create_directory(dir / "folder.md");
  const std::string d = dir.path().string();
  struct Case {
    std::vector<std::string> args;
    std::string cwd;
    std::vector<std::string> files;
  };
  const std::vector<Case> cases{
      {{"/usr/bin/vantorel", "a.md", "B.MARKDOWN", "a.md"}, d, {d + "/a.md", d + "/B.MARKDOWN", d + "/a.md"}},
      {{"prog", d + "/a.md", "-a.md", "c.txt", "folder.md", "missing.md"}, "/", {d + "/a.md"}},
      {{"prog", "a.md"}, d + "/", {d + "/a.md"}},
      {{"prog", "a.md"}, "", {}},  // no folder known: a relative name finds nothing
      {{"prog", "folder.md"}, d, {}},
  };
  for (const auto& c : cases) {
    vt::SecondStart start{c.args, c.cwd};
    EXPECT_EQ(vt::second_start_markdown_files(start, vt::filter_markdown_args), c.files);
    vt::PendingOpenFiles pending;
    pending.paths = {"earlier.md"};
    const auto keep = [&pending](std::vector<std::string> files) { vt::add_pending_open_files(pending, files); };
    EXPECT_EQ(vt::accept_second_start(start, vt::filter_markdown_args, keep), !c.files.empty());
    std::vector<std::string> all{"earlier.md"};
    all.insert(all.end(), c.files.begin(), c.files.end());
    EXPECT_EQ(pending.paths, all);
    EXPECT_EQ(vt::accept_second_start(start, vt::filter_markdown_args, nullptr), !c.files.empty());
  }
}

}  // namespace

namespace {

TEST(SecondStart, ThreeLaterStartsAreTakenTogetherInOrderThenNothing) {
  TempDir dir;
  for (auto f : {"1.md", "2.md", "3.markdown"}) write_file(dir / f, "");
  vt::test::Harness h;
  h.state.pending = std::make_shared<vt::PendingOpenFiles>();
  const std::string d = dir.path().string();
  int events = 0;
  for (const auto& args :
       std::vector<std::vector<std::string>>{{"prog", "1.md", "2.md"}, {"prog", "-x"}, {"prog", "3.markdown"}})
    events += vt::accept_second_start({args, d, ""}, vt::filter_markdown_args, [&h](std::vector<std::string> files) {
      vt::add_pending_open_files(*h.state.pending, std::move(files));
    });
  EXPECT_EQ(events, 2);
  auto first = h.call("take_pending_open_files");
  EXPECT_EQ(first.value, Json({d + "/1.md", d + "/2.md", d + "/3.markdown"}));
  EXPECT_EQ(h.call("take_pending_open_files").value, Json::array());
}

}  // namespace
