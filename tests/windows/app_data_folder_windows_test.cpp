// The application data folder on Windows: where %APPDATA% puts it, and who may
// use it once created.
#include <gtest/gtest.h>
#include <windows.h>
// windows.h first: the security headers build on it.
#include <aclapi.h>
#include <sddl.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/core/app_data_folder.hpp"
#include "platform/core/win_text.hpp"
#include "win_support.hpp"

namespace vt {
namespace {

std::wstring get_env(const wchar_t* name) {
  DWORD n = GetEnvironmentVariableW(name, nullptr, 0);
  std::wstring v(n, L'\0');
  if (n) v.resize(GetEnvironmentVariableW(name, v.data(), n));
  return v;
}

struct AccessEntry {
  BYTE type = 0;
  BYTE flags = 0;
  ACCESS_MASK mask = 0;
  std::wstring sid;
  bool operator==(const AccessEntry&) const = default;
};

void PrintTo(const AccessEntry& e, std::ostream* os) {
  *os << "{type " << int(e.type) << ", flags 0x" << std::hex << int(e.flags) << ", mask 0x" << e.mask << std::dec
      << ", " << narrow(e.sid) << "}";
}

struct AccessList {
  std::vector<AccessEntry> entries;
};

AccessList access_list(const std::wstring& path) {
  AccessList list;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  DWORD err = GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                                    nullptr, &sd);
  EXPECT_EQ(err, static_cast<DWORD>(ERROR_SUCCESS));
  if (err != ERROR_SUCCESS) return list;
  for (DWORD i = 0; dacl && i < dacl->AceCount; ++i) {
    ACE_HEADER* header = nullptr;
    if (!GetAce(dacl, i, reinterpret_cast<void**>(&header))) continue;
    AccessEntry e{header->AceType, header->AceFlags, 0, L""};
    if (header->AceType == ACCESS_ALLOWED_ACE_TYPE || header->AceType == ACCESS_DENIED_ACE_TYPE) {
      auto* ace = reinterpret_cast<ACCESS_ALLOWED_ACE*>(header);
      e.mask = ace->Mask;
      wchar_t* text = nullptr;
      if (ConvertSidToStringSidW(&ace->SidStart, &text)) {
        e.sid = text;
        LocalFree(text);
      }
    }
    list.entries.push_back(e);
  }
  LocalFree(sd);
  return list;
}

TEST(WindowsAppData, FolderFollowsAppdataWhole) {
  const std::wstring saved = get_env(L"APPDATA");
  // Names outside any ANSI code page, as a user's profile folder may have.
  for (const std::string base : {"C:\\users\\测试 用户\\AppData\\Roaming", "C:\\users\\Zoë Ødegård\\AppData\\Roaming",
                                 "D:\\profiles\\😀\\Roaming"}) {
    SCOPED_TRACE(base);
    ASSERT_TRUE(SetEnvironmentVariableW(L"APPDATA", widen(base).c_str()));
    auto dir = resolve_app_data_dir();
    ASSERT_TRUE(dir.ok()) << dir.error().message;
    EXPECT_EQ(dir.value().wstring(), widen(base) + L"\\app.vantorel.desktop");
  }
  for (const wchar_t* unset : {static_cast<const wchar_t*>(nullptr), L""}) {
    SetEnvironmentVariableW(L"APPDATA", unset);
    auto dir = resolve_app_data_dir();
    ASSERT_FALSE(dir.ok());
    EXPECT_EQ(dir.error().message, "the roaming application data folder is not known");
  }
  SetEnvironmentVariableW(L"APPDATA", saved.empty() ? nullptr : saved.c_str());
}

TEST(WindowsAppData, FolderIsCreatedForTheUserAlone) {
  wintest::TempFolder tmp;
  const std::filesystem::path dir =
      std::filesystem::path(widen(tmp.path())) / L"用户 数据" / L"Roaming" / L"app.vantorel.desktop";
  auto made = create_app_data_dir(dir);
  ASSERT_TRUE(made.ok()) << made.error().message;
  ASSERT_TRUE(std::filesystem::is_directory(dir));

  // Nobody but the user (and the system account, which Wine always lists)
  // is let in; the user's entry carries on to everything created inside. A
  // folder made without this list would also let everyone read it.
  const std::wstring sid = windows_user_sid();
  ASSERT_FALSE(sid.empty());
  const AccessList folder = access_list(dir.wstring());
  const BYTE inherit = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;
  bool user_has_all = false;
  for (const auto& e : folder.entries) {
    SCOPED_TRACE(testing::PrintToString(e));
    EXPECT_TRUE(e.sid == sid || e.sid == L"S-1-5-18");
    if (e == AccessEntry{ACCESS_ALLOWED_ACE_TYPE, inherit, FILE_ALL_ACCESS, sid}) user_has_all = true;
  }
  EXPECT_TRUE(user_has_all) << testing::PrintToString(folder.entries);

  // An existing folder is fine and stays as it is.
  const std::string file = narrow((dir / L"vantorel.db").wstring());
  ASSERT_TRUE(wintest::write_file(file, "x"));
  EXPECT_TRUE(create_app_data_dir(dir).ok());
  EXPECT_EQ(wintest::read_file(file), "x");

  // A file in the way is a failure with the system's text.
  ASSERT_TRUE(wintest::write_file(tmp.join("occupied"), ""));
  auto blocked = create_app_data_dir(std::filesystem::path(widen(tmp.join("occupied"))));
  ASSERT_FALSE(blocked.ok());
  EXPECT_FALSE(blocked.error().message.empty());
}

}  // namespace
}  // namespace vt
