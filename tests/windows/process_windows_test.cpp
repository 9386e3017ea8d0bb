// The child-process runner and the command-line quoting on Windows, run for
// real: the probe program parses its command line with the C runtime and
// prints what it got.
#include <gtest/gtest.h>
#include <windows.h>
// windows.h first: the shell's header builds on it.
#include <shellapi.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/core/process.hpp"
#include "platform/core/win_text.hpp"
#include "win_support.hpp"

namespace vt {
namespace {

using wintest::probe_path;
using wintest::TempFolder;

// Arguments that need every rule of the quoting.
const std::vector<std::string> kHardArguments = {
    "plain",
    "",
    "two words",
    "tab\there",
    "line\nbreak",
    "vertical\vtab",
    "quote\"inside",
    "\"",
    "\"\"",
    "\"starts and ends\"",
    "back\\slash",
    "trailing\\",
    "trailing with space\\",
    "trailing two\\\\",
    "a\\\"b",
    "a\\\\\"b",
    "a\\\\\\\"b",
    "\\\\server\\share\\folder with space\\",
    "C:\\Program Files\\Vantorel\\",
    "  leading and trailing  ",
    "中文 参数 😀",
    "%PATH% !x! ^&|<>()",
    "*.md ?",
    "-x",
    "/d",
    "\\",
    "\\\\",
    " ",
};

// Each argument is listed as its byte length, a colon, the argument and a newline, so empty
// arguments and embedded line breaks stay visible; for example, {"", "a b"} gives "0:\n3:a b\n".
std::string expected_listing(const std::vector<std::string>& args) {
  std::string s;
  for (const auto& a : args) s += std::to_string(a.size()) + ":" + a + "\n";
  return s;
}

// The shell's parser must read back the whole vector, including a program path with a space, from
// the line that windows_command_line builds.
TEST(WindowsCommandLine, ShellParserReadsEveryArgumentBack) {
  std::vector<std::string> argv{"C:\\Program Files\\Vantorel\\vantorel.exe"};
  argv.insert(argv.end(), kHardArguments.begin(), kHardArguments.end());
  const std::wstring line = widen(windows_command_line(argv));
  int argc = 0;
  // CommandLineToArgvW returns one block, freed with LocalFree; each string is narrowed into got
  // first because parsed points into that block.
  wchar_t** parsed = CommandLineToArgvW(line.c_str(), &argc);
  ASSERT_NE(parsed, nullptr);
  std::vector<std::string> got;
  for (int i = 0; i < argc; ++i) got.push_back(narrow(parsed[i]));
  LocalFree(parsed);
  // The built line is printed when the vectors differ.
  EXPECT_EQ(got, argv) << narrow(line);
}

// Here the child's C runtime does the parsing; "args" selects the probe's command and is not
// listed, so only kHardArguments are expected back.
TEST(WindowsCommandLine, ChildProgramReadsEveryArgumentBack) {
  std::vector<std::string> args{"args"};
  args.insert(args.end(), kHardArguments.begin(), kHardArguments.end());
  ProcessResult r = run_process({probe_path(), args, "", {}, std::nullopt, true});
  ASSERT_TRUE(r.started) << r.start_error;
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, expected_listing(kHardArguments));
}

// The program's own path has spaces and Chinese letters; CopyFileW with TRUE fails rather than
// overwrite an existing file.
TEST(WindowsCommandLine, ProgramInFolderWithSpacesAndChineseName) {
  TempFolder tmp;
  const std::string dir = tmp.join("带 空格 folder");
  ASSERT_TRUE(CreateDirectoryW(widen(dir).c_str(), nullptr));
  const std::string copy = dir + "\\探 针.exe";
  ASSERT_TRUE(CopyFileW(widen(probe_path()).c_str(), widen(copy).c_str(), TRUE));
  ProcessResult r = run_process({copy, {"args", "one", "two words", ""}, "", {}, std::nullopt, true});
  ASSERT_TRUE(r.started) << r.start_error;
  EXPECT_EQ(r.out, expected_listing({"one", "two words", ""}));
}

TEST(WindowsProcess, ExitCodesArriveExactly) {
  // Codes past one byte, such as 256 and 70000, must arrive whole rather than cut to their low
  // byte.
  for (int code : {0, 1, 2, 42, 255, 256, 70000}) {
    SCOPED_TRACE(code);
    ProcessResult r = run_process({probe_path(), {"exit", std::to_string(code)}, "", {}, std::nullopt, true});
    ASSERT_TRUE(r.started) << r.start_error;
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, code);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
  }
}

TEST(WindowsProcess, OutputAndErrorAreCapturedSeparatelyAndWhole) {
  // The output mixes CRLF, LF, a tab and Chinese text and must come back byte for byte, so no line
  // ends may be translated; the error stream must arrive separately.
  const std::string out = "第一行\r\nsecond line\n\tlast";
  const std::string err = "fatal: 出错了\n";
  ProcessResult r = run_process({probe_path(), {"write", out, err}, "", {}, std::nullopt, true});
  ASSERT_TRUE(r.started) << r.start_error;
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, out);
  EXPECT_EQ(r.err, err);

  // More than any pipe holds: the runner drains while the child writes.
  const std::size_t big = 3 * 1024 * 1024 + 7;
  ProcessResult flood = run_process({probe_path(), {"flood", std::to_string(big)}, "", {}, std::nullopt, true});
  ASSERT_TRUE(flood.started) << flood.start_error;
  EXPECT_EQ(flood.exit_code, 0);
  EXPECT_EQ(flood.out.size(), big);
  // npos from find_first_not_of means every byte is 'x'.
  EXPECT_EQ(flood.out.find_first_not_of('x'), std::string::npos);
}

TEST(WindowsProcess, ChildPastItsLimitIsEndedWithWhatItStarted) {
  // With a 300 ms limit, a child that never ends must be stopped, reported as timed out, and given
  // exit code -1.
  ProcessResult hang = run_process({probe_path(), {"hang"}, "", {}, std::chrono::milliseconds(300), true});
  ASSERT_TRUE(hang.started) << hang.start_error;
  EXPECT_TRUE(hang.timed_out);
  EXPECT_EQ(hang.exit_code, -1);

  // The child ends at once but leaves a grandchild holding its outputs: the
  // run still returns, and the grandchild does not outlive it.
  ProcessResult spawn = run_process({probe_path(), {"spawn-hang"}, "", {}, std::chrono::seconds(60), true});
  ASSERT_TRUE(spawn.started) << spawn.start_error;
  EXPECT_FALSE(spawn.timed_out);
  EXPECT_EQ(spawn.exit_code, 0);
  // The child prints only the grandchild's process id, which is parsed here.
  const DWORD pid = static_cast<DWORD>(std::stoul(spawn.out));
  // If the grandchild has already ended, the open can fail and there is nothing to wait for;
  // otherwise it must end within 30 seconds.
  HANDLE grandchild = OpenProcess(SYNCHRONIZE, FALSE, pid);
  if (grandchild) {
    EXPECT_EQ(WaitForSingleObject(grandchild, 30000), WAIT_OBJECT_0) << "the grandchild still runs";
    CloseHandle(grandchild);
  }
}

TEST(WindowsProcess, ChildInheritsOnlyItsOwnOutputs) {
  // An inheritable handle of the program, such as another run's output pipe
  // made at the same moment on another thread: a child that kept it would
  // hold that run's output open until the child itself ends.
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE other = CreateEventW(&sa, TRUE, FALSE, nullptr);
  ASSERT_NE(other, nullptr);
  // The handle's value goes to the probe as decimal text so the probe can test that same value in
  // its own process; the expected answer is "closed".
  const std::string value = std::to_string(reinterpret_cast<std::uintptr_t>(other));
  ProcessResult r = run_process({probe_path(), {"handle", value}, "", {}, std::nullopt, true});
  // The handle stays open in this process for the whole run and is closed only afterwards.
  CloseHandle(other);
  ASSERT_TRUE(r.started) << r.start_error;
  EXPECT_EQ(r.out, "closed");
}

TEST(WindowsProcess, RequestsThatCannotStartSayWhy) {
  struct Case {
    const char* name;
    ProcessRequest request;
  };
  TempFolder tmp;
  // A batch file would run through the command interpreter, which parses
  // the arguments again by other rules.
  ASSERT_TRUE(wintest::write_file(tmp.join("tool.bat"), "@echo ran\r\n"));
  ASSERT_TRUE(wintest::write_file(tmp.join("tool.cmd"), "@echo ran\r\n"));
  // Each request must fail before any child runs, give a reason, and produce no output.
  // std::string("a\0b", 3) keeps the NUL in the value, which the constructor without a length
  // would stop at.
  const std::vector<Case> cases = {
      {"batch file by path", {tmp.join("tool.bat"), {"x"}, "", {}, std::nullopt, true}},
      {"command file by path", {tmp.join("tool.cmd"), {"x"}, "", {}, std::nullopt, true}},
      {"missing program", {tmp.join("no-such-program.exe"), {}, "", {}, std::nullopt, true}},
      {"bare name not on the search path", {"vt-no-such-program-anywhere", {}, "", {}, std::nullopt, true}},
      {"NUL in an argument", {probe_path(), {"args", std::string("a\0b", 3)}, "", {}, std::nullopt, true}},
      {"NUL in the environment", {probe_path(), {"cwd"}, "", {{"VT_X", std::string("a\0b", 3)}}, std::nullopt, true}},
      {"missing working folder", {probe_path(), {"cwd"}, tmp.join("missing"), {}, std::nullopt, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProcessResult r = run_process(c.request);
    EXPECT_FALSE(r.started);
    EXPECT_FALSE(r.start_error.empty());
    EXPECT_EQ(r.out, "");
  }
}

TEST(WindowsProcess, EnvironmentAndWorkingFolderReachTheChild) {
  TempFolder tmp;
  const std::string cwd = tmp.join("工作 目录");
  ASSERT_TRUE(CreateDirectoryW(widen(cwd).c_str(), nullptr));
  // The probe's "cwd" command must print the working folder exactly, including its space and
  // Chinese name.
  ProcessResult in_cwd = run_process({probe_path(), {"cwd"}, cwd, {}, std::nullopt, true});
  ASSERT_TRUE(in_cwd.started) << in_cwd.start_error;
  EXPECT_EQ(in_cwd.out, cwd);

  // Set in this process so a child inherits it unless the request overrides it.
  SetEnvironmentVariableW(L"VT_INHERITED", L"from parent");
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::optional<std::string>>> env;
    std::string expected;
  };
  // nullopt removes an inherited variable, which the probe reports as "<unset>". Names match
  // regardless of case: "vt_inherited" reads the replaced value, and "VT_NEW" reads an empty value
  // set as "vt_new", which differs from unset. A value with '=' and ';' passes whole.
  const std::vector<Case> cases = {
      {"VT_INHERITED", {}, "from parent"},
      {"VT_INHERITED", {{"VT_INHERITED", std::nullopt}}, "<unset>"},
      {"vt_inherited", {{"VT_INHERITED", "replaced 值"}}, "replaced 值"},
      {"VT_NEW", {{"VT_NEW", "a=b;c"}}, "a=b;c"},
      {"VT_NEW", {{"vt_new", ""}}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProcessResult r = run_process({probe_path(), {"env", c.name}, "", c.env, std::nullopt, true});
    ASSERT_TRUE(r.started) << r.start_error;
    EXPECT_EQ(r.out, c.expected);
  }
  // The variable is cleared so later tests do not inherit it.
  SetEnvironmentVariableW(L"VT_INHERITED", nullptr);
}

TEST(WindowsProcess, SearchPathFindsProgramsOnly) {
  TempFolder tmp;
  ASSERT_TRUE(CopyFileW(widen(probe_path()).c_str(), widen(tmp.join("vt-tool.exe")).c_str(), TRUE));
  ASSERT_TRUE(wintest::write_file(tmp.join("vt-script.bat"), "@echo hi\r\n"));
  ASSERT_TRUE(wintest::write_file(tmp.join("vt-script.cmd"), "@echo hi\r\n"));
  // The call with no buffer returns the size including the terminator; the second returns the
  // length without it, so the resize drops the terminator.
  DWORD n = GetEnvironmentVariableW(L"PATH", nullptr, 0);
  std::wstring old_path(n, L'\0');
  old_path.resize(GetEnvironmentVariableW(L"PATH", old_path.data(), n));
  // The temporary folder goes first on PATH so its files are found before any others.
  SetEnvironmentVariableW(L"PATH", (widen(tmp.path()) + L";" + old_path).c_str());

  // A bare name finds the .exe file, while .bat and .cmd files are never found, not even by their
  // full name.
  EXPECT_EQ(find_on_path("vt-tool"), tmp.join("vt-tool.exe"));
  EXPECT_EQ(find_on_path("vt-tool.exe"), tmp.join("vt-tool.exe"));
  EXPECT_EQ(find_on_path("vt-script"), "");
  EXPECT_EQ(find_on_path("vt-script.bat"), "");
  EXPECT_EQ(find_on_path("vt-script.cmd"), "");
  // The returned path keeps the letter case of the request, "VT-TOOL.EXE", not the case of the
  // file on disk.
  EXPECT_EQ(find_on_path("VT-TOOL.EXE"), tmp.join("VT-TOOL.EXE"));
  EXPECT_EQ(find_on_path("vt-missing"), "");
  // A bare program name in a request is looked up through the same PATH.
  ProcessResult r = run_process({"vt-tool", {"args", "x y"}, "", {}, std::nullopt, true});
  EXPECT_TRUE(r.started) << r.start_error;
  EXPECT_EQ(r.out, expected_listing({"x y"}));

  SetEnvironmentVariableW(L"PATH", old_path.c_str());
}

}  // namespace
}  // namespace vt
