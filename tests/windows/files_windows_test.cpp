// Renaming without replacing and the recycle bin on Windows, on real files.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/os_files.hpp"
#include "platform/core/process.hpp"
#include "platform/core/reveal.hpp"
#include "platform/core/trash.hpp"
#include "platform/core/win_text.hpp"
#include "win_support.hpp"

namespace vt {
namespace {

using wintest::exists;
using wintest::read_file;
using wintest::TempFolder;
using wintest::write_file;

// The cases run in order against one folder and build on each other: the refused renames come
// first while every name is unchanged, then the note moves into "folder", that folder becomes "改名
// folder", and the moved note is renamed twice inside it.
TEST(WindowsRename, NeverReplacesAndSaysWhy) {
  TempFolder tmp;
  ASSERT_TRUE(write_file(tmp.join("笔记.md"), "source"));
  ASSERT_TRUE(write_file(tmp.join("taken.md"), "taken"));
  ASSERT_TRUE(CreateDirectoryW(widen(tmp.join("folder")).c_str(), nullptr));
  ASSERT_TRUE(write_file(tmp.join("folder\\inside.md"), "inside"));

  struct Case {
    std::string from, to;
    bool ok, target_exists;
  };
  // "TAKEN.MD" differs from "taken.md" only in letter case and still counts as a taken target; a
  // missing source or a missing parent folder fails without target_exists.
  const std::vector<Case> cases = {
      {"笔记.md", "taken.md", false, true},
      {"笔记.md", "TAKEN.MD", false, true},
      {"笔记.md", "folder", false, true},
      {"folder", "taken.md", false, true},
      {"missing.md", "new.md", false, false},
      {"笔记.md", "no-such-folder\\x.md", false, false},
      {"笔记.md", "folder\\移动 后.md", true, false},
      {"folder", "改名 folder", true, false},
      {"改名 folder\\移动 后.md", "改名 folder\\Moved.md", true, false},
      // Only the letter case changes: the same item, renamed (Wine keeps the
      // case its file system has; Windows takes the new one).
      {"改名 folder\\Moved.md", "改名 folder\\MOVED.md", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.from + " -> " + c.to);
    // Both paths are joined to the temporary folder, so a "\\" in a case name reaches into a
    // subfolder.
    const NoReplaceRename r = rename_no_replace(tmp.join(c.from), tmp.join(c.to));
    EXPECT_EQ(r.ok, c.ok);
    EXPECT_EQ(r.target_exists, c.target_exists);
    // The failure text must be empty exactly when the rename worked or was refused for an existing
    // target; any other failure must explain itself, and the stream prints that text when the
    // check fails.
    EXPECT_EQ(r.failure.empty(), c.ok || c.target_exists) << r.failure;
  }
  // The refused renames left taken.md untouched, the folder's content moved with the folder, and
  // the note ends under its last name with its first content.
  EXPECT_EQ(read_file(tmp.join("taken.md")), "taken");
  EXPECT_EQ(read_file(tmp.join("改名 folder\\inside.md")), "inside");
  EXPECT_EQ(read_file(tmp.join("改名 folder\\MOVED.md")), "source");
  EXPECT_FALSE(exists(tmp.join("笔记.md")));
  EXPECT_FALSE(exists(tmp.join("folder")));
}

// In each round, eight threads rename eight different sources to one shared target. Exactly one
// may win; every loser must report the target as existing and keep its source unchanged. Five
// rounds in fresh folders give the race more chances to go wrong.
TEST(WindowsRename, RacingRenamesToOneNameLeaveExactlyOneWinner) {
  constexpr int kRacers = 8;
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    TempFolder tmp;
    for (int i = 0; i < kRacers; ++i) ASSERT_TRUE(write_file(tmp.join("src" + std::to_string(i)), std::to_string(i)));
    std::atomic<int> ready{0};
    std::vector<NoReplaceRename> results(kRacers);
    std::vector<std::thread> racers;
    for (int i = 0; i < kRacers; ++i) {
      // The index is copied into each lambda so every thread keeps its own source and result slot
      // while the loop moves on.
      racers.emplace_back([&, i] {
        // Each thread counts itself in and then yields until all eight have, so the renames start
        // as close together as the threads allow.
        ready.fetch_add(1);
        while (ready.load() < kRacers) std::this_thread::yield();
        results[i] = rename_no_replace(tmp.join("src" + std::to_string(i)), tmp.join("target.md"));
      });
    }
    // Results are read only after every thread has joined, since each slot is written by its own
    // thread.
    for (auto& t : racers) t.join();
    int winner = -1;
    for (int i = 0; i < kRacers; ++i) {
      if (results[i].ok) {
        EXPECT_EQ(winner, -1) << "two renames both won";
        winner = i;
      } else {
        EXPECT_TRUE(results[i].target_exists) << results[i].failure;
        EXPECT_EQ(read_file(tmp.join("src" + std::to_string(i))), std::to_string(i));
      }
    }
    ASSERT_NE(winner, -1);
    // Each source holds its own index as text, so the target's content names the winner; for
    // example, "3" means src3 won.
    EXPECT_EQ(read_file(tmp.join("target.md")), std::to_string(winner));
    EXPECT_FALSE(exists(tmp.join("src" + std::to_string(winner))));
  }
}

// Where Wine keeps what the shell recycles: the freedesktop trash in
// $XDG_DATA_HOME, reached through the drive that maps the Unix root.
std::string wine_trash_files() {
  wchar_t data_home[32768];
  // A return of 0 means the variable is unset or empty, and a value of 32768 or more means it did
  // not fit the buffer; both give an empty string.
  DWORD n = GetEnvironmentVariableW(L"XDG_DATA_HOME", data_home, 32768);
  if (n == 0 || n >= 32768) return {};
  // The Unix path is reached through drive Z: with its slashes kept; for example,
  // XDG_DATA_HOME=/tmp/data gives "Z:/tmp/data/Trash/files/".
  return "Z:" + narrow(std::wstring(data_home, n)) + "/Trash/files/";
}

TEST(WindowsRecycleBin, ItemsGoToTheBinNotAway) {
  const std::string bin = wine_trash_files();
  // An empty path means the freedesktop bin cannot be found, so this test cannot check where the
  // items went.
  ASSERT_FALSE(bin.empty()) << "runs under Wine with XDG_DATA_HOME set (tools/wine_run.sh)";
  TempFolder tmp;
  // Names of their own, so earlier runs in the same prefix do not clash.
  const std::string tag = tmp.path().substr(tmp.path().find_last_of('\\') + 1);
  const std::string file = "草稿 " + tag + ".md";
  const std::string folder = "旧 folder " + tag;
  const std::string relative = "relative " + tag + ".md";
  ASSERT_TRUE(write_file(tmp.join(file), "draft"));
  ASSERT_TRUE(CreateDirectoryW(widen(tmp.join(folder)).c_str(), nullptr));
  ASSERT_TRUE(write_file(tmp.join(folder + "\\a.md"), "a"));
  ASSERT_TRUE(write_file(tmp.join(relative), "rel"));

  for (const std::string& item : {tmp.join(file), tmp.join(folder)}) {
    SCOPED_TRACE(item);
    const auto out = platform::move_to_trash(item);
    EXPECT_TRUE(out.ok) << out.failure;
    EXPECT_FALSE(exists(item));
  }
  // A relative name is taken against the working folder, and still recycled.
  wchar_t saved[MAX_PATH];
  // The working folder is saved here and restored right after the call, before any check, so later
  // tests see the one they started with.
  GetCurrentDirectoryW(MAX_PATH, saved);
  ASSERT_TRUE(SetCurrentDirectoryW(widen(tmp.path()).c_str()));
  const auto moved = platform::move_to_trash(relative);
  SetCurrentDirectoryW(saved);
  EXPECT_TRUE(moved.ok) << moved.failure;
  EXPECT_FALSE(exists(tmp.join(relative)));

  // Each item must turn up in the bin under its own name, and the folder must turn up with its
  // content.
  EXPECT_EQ(read_file(bin + file), "draft");
  EXPECT_EQ(read_file(bin + folder + "/a.md"), "a");
  EXPECT_EQ(read_file(bin + relative), "rel");
}

TEST(WindowsRecycleBin, NoBinMeansFailureNeverASilentDelete) {
  // A program whose recycle bin cannot be made (Wine's lives under
  // XDG_DATA_HOME): the shell would delete the item for good instead.
  TempFolder tmp;
  ASSERT_TRUE(write_file(tmp.join("keep me.md"), "keep"));
  ASSERT_TRUE(write_file(tmp.join("not-a-folder"), ""));
  // A child process is used so that only its environment points XDG_DATA_HOME into /dev/null,
  // where no folder can be made; the probe's "trash" command prints "failed: " and then the
  // reason.
  ProcessResult r = run_process({wintest::probe_path(),
                                 {"trash", tmp.join("keep me.md")},
                                 "",
                                 {{"XDG_DATA_HOME", "/dev/null/no-bin"}},
                                 std::nullopt,
                                 true});
  ASSERT_TRUE(r.started) << r.start_error;
  // rfind with start 0 only tests whether the output begins with "failed: "; the next line
  // requires a reason after it, and the file must still hold its text.
  EXPECT_EQ(r.out.rfind("failed: ", 0), 0u) << r.out;
  EXPECT_GT(r.out.size(), std::string("failed: ").size());
  EXPECT_EQ(read_file(tmp.join("keep me.md")), "keep");
}

TEST(WindowsRecycleBin, WhatCannotBeRecycledIsAFailureWithItsText) {
  TempFolder tmp;
  // A missing file and an empty path must each fail with a text, not report success.
  for (const std::string& item : {tmp.join("missing.md"), std::string()}) {
    SCOPED_TRACE(item);
    const auto out = platform::move_to_trash(item);
    EXPECT_FALSE(out.ok);
    EXPECT_FALSE(out.failure.empty());
  }
}

TEST(WindowsReveal, ExplorerGetsThePathInItsOwnQuotes) {
  // The probe stands in for Explorer: it writes the command line it got to
  // the file named by VT_PROBE_OUT (the reveal does not wait for it).
  TempFolder tmp;
  const std::string probe = wintest::probe_path();
  int round = 0;
  for (const std::string& path :
       {tmp.join("a, b 文 件.md"), std::string("C:/forward/slashes stay.md"), tmp.join("no-space.md")}) {
    SCOPED_TRACE(path);
    const std::string out_file = tmp.join("line" + std::to_string(++round) + ".txt");
    // The variable is set in this process so the started probe sees it, and it is cleared right
    // after the start so later starts do not write there.
    ASSERT_TRUE(SetEnvironmentVariableW(L"VT_PROBE_OUT", widen(out_file).c_str()));
    const Status started = platform::start_explorer_select(probe, path);
    SetEnvironmentVariableW(L"VT_PROBE_OUT", nullptr);
    ASSERT_TRUE(started.ok()) << started.error().message;
    // The test polls 600 times at 50 ms, about 30 seconds, for the probe's file to appear.
    for (int i = 0; i < 600 && !exists(out_file); ++i) Sleep(50);
    // The probe must read its own path in quotes, then /select, followed directly by the quoted
    // path with no space between them.
    EXPECT_EQ(read_file(out_file), "\"" + probe + "\" /select,\"" + path + "\"");
  }
  // A program path that does not exist must make the start fail.
  EXPECT_FALSE(platform::start_explorer_select(tmp.join("missing.exe"), tmp.path()).ok());
}

}  // namespace
}  // namespace vt
