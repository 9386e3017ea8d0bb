// The per-user file association written by the real reg.exe, read back with
// the registry API.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/file_association.hpp"
#include "platform/core/process.hpp"
#include "platform/core/win_text.hpp"
#include "win_support.hpp"

namespace vt {
namespace {

// GetSystemDirectoryW returns the length written, which bounds the copied string. The result names
// the system's own reg.exe rather than one found on the search path.
std::string system_reg_exe() {
  wchar_t dir[MAX_PATH];
  UINT n = GetSystemDirectoryW(dir, MAX_PATH);
  return narrow(std::wstring(dir, n) + L"\\reg.exe");
}

// Per-user classes, relative to HKCU.
const char* const kClasses = "Software\\Classes\\";

// Removes what a registration writes, through reg.exe itself.
void remove_registration(const std::string& exe_name) {
  // /f deletes without asking. Results are ignored because some of these keys may not exist.
  const std::string root = std::string("HKCU\\") + kClasses;
  for (const std::string& key : {root + "Vantorel.md", root + ".md\\OpenWithProgids",
                                 root + ".markdown\\OpenWithProgids", root + "Applications\\" + exe_name}) {
    (void)run_process({system_reg_exe(), {"delete", key, "/f"}, "", {}, std::chrono::seconds(60), true});
  }
}

// Each case starts with no registration, registers, and checks all eight values written. The first
// case also registers a second time. Each case then removes everything and checks that nothing
// remains. The second program path carries % and &, which the values must keep literally.
TEST(WindowsFileAssociation, RegExeWritesEveryValueExactlyAndCanBeRemoved) {
  struct Case {
    std::string program;
    std::string exe_name;
  };
  const std::vector<Case> cases = {
      {"C:\\Program Files\\Vantorel 编辑器\\vantorel.exe", "vantorel.exe"},
      {"D:\\tools\\100% sure\\v&t\\Vantorel-Portable.exe", "Vantorel-Portable.exe"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    // Clears what an earlier, interrupted run may have left behind.
    if (wintest::user_key_exists(std::string(kClasses) + "Vantorel.md")) remove_registration(c.exe_name);
    ASSERT_FALSE(wintest::user_key_exists(std::string(kClasses) + "Vantorel.md"));

    // An empty list means every reg.exe run succeeded.
    EXPECT_EQ(run_reg_registration(system_reg_exe(), c.program), std::vector<std::string>{});

    const std::string classes = kClasses;
    const std::string command = "\"" + c.program + "\" \"%1\"";
    const std::string apps = classes + "Applications\\" + c.exe_name;
    struct Value {
      std::string key, name, data;
    };
    // An empty name is the key's default value. Under SupportedTypes and OpenWithProgids the value
    // name itself carries the meaning, and the data is empty.
    const std::vector<Value> expected = {
        {classes + "Vantorel.md", "", "Markdown 文档"},
        {classes + "Vantorel.md\\shell\\open\\command", "", command},
        {classes + "Vantorel.md\\DefaultIcon", "", "\"" + c.program + "\",0"},
        {classes + ".md\\OpenWithProgids", "Vantorel.md", ""},
        {apps + "\\SupportedTypes", ".md", ""},
        {classes + ".markdown\\OpenWithProgids", "Vantorel.md", ""},
        {apps + "\\SupportedTypes", ".markdown", ""},
        {apps + "\\shell\\open\\command", "", command},
    };
    for (const auto& v : expected) {
      SCOPED_TRACE(v.key + " / " + v.name);
      EXPECT_EQ(wintest::read_user_string(v.key, v.name), v.data);
    }

    // Compared by address, so only the first case registers twice.
    if (&c == &cases.front()) {
      // Registering again rewrites the same values.
      EXPECT_EQ(run_reg_registration(system_reg_exe(), c.program), std::vector<std::string>{});
      EXPECT_EQ(wintest::read_user_string(classes + "Vantorel.md\\shell\\open\\command", ""), command);
    }

    remove_registration(c.exe_name);
    for (const auto& v : expected) {
      SCOPED_TRACE(v.key + " / " + v.name);
      // std::nullopt means the value is gone, not merely empty.
      EXPECT_EQ(wintest::read_user_string(v.key, v.name), std::nullopt);
    }
    EXPECT_FALSE(wintest::user_key_exists(classes + "Vantorel.md"));
    EXPECT_FALSE(wintest::user_key_exists(apps));
  }
}

// A failing run does not stop the others. A program that cannot start and one that exits with an
// error each give one message per argument list, in the lists' order.
TEST(WindowsFileAssociation, EveryRunIsTriedAndEachFailureReported) {
  wintest::TempFolder tmp;
  const std::string program = "C:\\Apps\\vantorel.exe";
  const auto lists = reg_add_argument_lists(program);
  // Eight lists, matching the eight values checked in the test above.
  ASSERT_EQ(lists.size(), 8u);

  // A reg.exe that cannot start: eight start failures.
  const auto missing = run_reg_registration(tmp.join("reg.exe"), program);
  ASSERT_EQ(missing.size(), 8u);
  for (const auto& m : missing) {
    EXPECT_EQ(m.rfind("reg 执行失败：", 0), 0u) << m;
    EXPECT_GT(m.size(), std::string("reg 执行失败：").size()) << m;
  }

  // A stand-in that refuses every run (the probe ends with 9 for "add"):
  // one message per key, in order.
  const auto refused = run_reg_registration(wintest::probe_path(), program);
  ASSERT_EQ(refused.size(), 8u);
  // The message names the second argument of each list, e.g. "reg <key> 退出码 9" for the first
  // list's key.
  for (std::size_t i = 0; i < lists.size(); ++i) EXPECT_EQ(refused[i], "reg " + lists[i][1] + " 退出码 9");
}

}  // namespace
}  // namespace vt
