#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/core/process.hpp"
#include "platform/core/regular_file.hpp"
#include "support/test_support.hpp"

namespace vt {
namespace {

ProcessRequest shell(std::string script, std::vector<std::string> args = {}) {
  ProcessRequest r;
  r.program = "sh";
  r.args = {"-c", std::move(script), "sh"};
  r.args.insert(r.args.end(), args.begin(), args.end());
  return r;
}

// Whether a process is gone (or only waits to be reaped).
bool gone(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return true;
  std::string all((std::istreambuf_iterator<char>(stat)), {});
  auto close = all.rfind(')');
  return close != std::string::npos && all.size() > close + 2 && all[close + 2] == 'Z';
}

// A killed process finishes its exit on its own schedule: wait for that
// (a process that was never signalled stays alive well past this bound).
bool ended(pid_t pid) {
  for (int i = 0; i < 500 && !gone(pid); ++i) usleep(10000);
  bool result = gone(pid);
  if (!result) ::kill(pid, SIGKILL);
  return result;
}

TEST(Process, ArgumentsArriveExactlyAsGiven) {
  std::vector<std::string> args = {"two words", "", "$HOME", "*", "a\"b'c", "中文 ✓", "-n", "line\nbreak"};
  ProcessResult r = run_process(shell("printf '%s\\0' \"$@\"", args));
  ASSERT_TRUE(r.started) << r.start_error;
  EXPECT_EQ(r.exit_code, 0);
  std::string expected;
  for (const auto& a : args) expected += a + '\0';
  EXPECT_EQ(r.out, expected);
}

TEST(Process, StreamsEnvironmentFolderAndExitCode) {
  test::TempDir tmp;
  setenv("VT_PROCESS_KEPT", "kept", 1);
  setenv("VT_PROCESS_GONE", "here", 1);
  ProcessRequest req = shell(
      "cat; pwd; echo \"$VT_PROCESS_KEPT|${VT_PROCESS_GONE-unset}|$VT_PROCESS_NEW\"; "
      "echo problem >&2; exit 7");
  req.cwd = tmp.path().string();
  req.env = {{"VT_PROCESS_GONE", std::nullopt}, {"VT_PROCESS_NEW", "new value"}};
  ProcessResult r = run_process(req);
  unsetenv("VT_PROCESS_KEPT");
  unsetenv("VT_PROCESS_GONE");
  ASSERT_TRUE(r.started);
  EXPECT_EQ(r.exit_code, 7);
  // Standard input is empty: cat ends at once.
  EXPECT_EQ(r.out, std::filesystem::canonical(tmp.path()).string() + "\nkept|unset|new value\n");
  EXPECT_EQ(r.err, "problem\n");
  EXPECT_FALSE(r.timed_out);
}

TEST(Process, LargeOutputOnBothStreams) {
  ProcessResult r =
      run_process(shell("head -c 3000000 /dev/zero; head -c 2000000 /dev/zero >&2; "
                        "head -c 1000000 /dev/zero"));
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out.size(), 4000000u);
  EXPECT_EQ(r.err.size(), 2000000u);
}

TEST(Process, StartFailuresCarryTheSystemText) {
  test::TempDir tmp;
  ProcessResult missing = run_process({"vt-no-such-program", {}, "", {}, {}, true});
  EXPECT_FALSE(missing.started);
  EXPECT_NE(missing.start_error.find(os_error_text(ENOENT)), std::string::npos) << missing.start_error;

  ProcessRequest no_folder = shell("true");
  no_folder.cwd = (tmp / "missing").string();
  ProcessResult r = run_process(no_folder);
  EXPECT_FALSE(r.started);
  EXPECT_NE(r.start_error.find(os_error_text(ENOENT)), std::string::npos) << r.start_error;
}

TEST(Process, ChildHasItsOwnSessionAndNoInheritedDescriptors) {
  int leaked = ::open("/dev/null", O_RDONLY);  // deliberately without close-on-exec
  ASSERT_GE(leaked, 3);
  ProcessResult r =
      run_process(shell("read -r _ _ _ _ pgrp sid _ < /proc/$$/stat; echo \"$$ $pgrp $sid\"; "
                        "ls /proc/$$/fd | tr '\\n' ' '"));
  ::close(leaked);
  std::istringstream in(r.out);
  long pid, pgrp, sid;
  in >> pid >> pgrp >> sid;
  EXPECT_EQ(pgrp, pid);
  EXPECT_EQ(sid, pid);
  std::string fds;
  std::getline(in >> std::ws, fds);
  EXPECT_EQ(fds, "0 1 2 ");
}

TEST(Process, ATextHoldingANulIsNeverHandedOver) {
  // The system would take each text only up to the NUL: the child would run
  // with less than was asked.
  test::TempDir tmp;
  const std::string marker = (tmp / "ran").string();
  std::vector<ProcessRequest> requests;
  for (int which = 0; which < 4; ++which) {
    ProcessRequest req = shell("touch '" + marker + "'", {"plain"});
    const std::string nul("a\0b", 3);
    if (which == 0) req.args.push_back(nul);
    if (which == 1) req.env.emplace_back("VT_VALUE", nul);
    if (which == 2) req.env.emplace_back(nul, "v");
    if (which == 3) req.cwd = tmp.path().string() + nul;
    EXPECT_FALSE(passes_whole(req)) << which;
    ProcessResult r = run_process(req);
    EXPECT_FALSE(r.started) << which;
    EXPECT_EQ(r.start_error, os_error_text(EINVAL)) << which;
  }
  EXPECT_FALSE(std::filesystem::exists(marker));
  EXPECT_TRUE(run_process(shell("touch '" + marker + "'")).started);
  EXPECT_TRUE(std::filesystem::exists(marker));
}

TEST(Process, TimeLimitEndsTheWholeGroup) {
  ProcessRequest req = shell("sleep 300 & echo $!; wait");
  req.time_limit = std::chrono::milliseconds(200);
  ProcessResult r = run_process(req);
  EXPECT_TRUE(r.timed_out);
  EXPECT_EQ(r.exit_code, -1);
  pid_t grandchild = static_cast<pid_t>(std::stol(r.out));
  EXPECT_TRUE(ended(grandchild));
}

TEST(Process, OutputHeldByALeftoverChildDoesNotHoldTheCaller) {
  ProcessResult r = run_process(shell("sleep 300 & echo $!"));
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_code, 0);
  pid_t grandchild = static_cast<pid_t>(std::stol(r.out));
  EXPECT_TRUE(ended(grandchild));
}

TEST(Process, WindowsCommandLineQuoting) {
  struct Case {
    std::vector<std::string> argv;
    std::string line;
  } cases[] = {
      {{"reg.exe", "add", "HKCU\\Software\\Classes\\Vantorel.md", "/ve", "/d", "Markdown 文档", "/f"},
       "reg.exe add HKCU\\Software\\Classes\\Vantorel.md /ve /d \"Markdown 文档\" /f"},
      {{"reg.exe", "/d", "", "/f"}, "reg.exe /d \"\" /f"},
      {{"x", "\"C:\\Program Files\\V\\v.exe\" \"%1\""}, "x \"\\\"C:\\Program Files\\V\\v.exe\\\" \\\"%1\\\"\""},
      {{"x", "C:\\a b\\"}, "x \"C:\\a b\\\\\""},
      {{"x", "a\\\\\"b"}, "x \"a\\\\\\\\\\\"b\""},
      {{"x", "C:\\plain\\path\\"}, "x C:\\plain\\path\\"},
      {{"x", "tab\there"}, "x \"tab\there\""},
  };
  for (const auto& c : cases) EXPECT_EQ(windows_command_line(c.argv), c.line) << c.line;
}

}  // namespace
}  // namespace vt
