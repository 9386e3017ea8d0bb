/*
 * Implements the test helpers: finding the probe program beside the running test program, making
 * and removing unique temporary folders, whole-file reads and writes, and reading
 * HKEY_CURRENT_USER back. Paths stay UTF-8 at the interface; each is widened just before the wide
 * Windows call that uses it.
 */
#include "win_support.hpp"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "platform/core/win_text.hpp"

namespace vt::wintest {

std::string probe_path() {
  std::wstring self(32768, L'\0');
  // The call returns the characters copied, so the resize trims the buffer to the path.
  self.resize(GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size())));
  return narrow(std::filesystem::path(self).parent_path().wstring() + L"\\" + widen(WIN_PROBE));
}

TempFolder::TempFolder() {
  wchar_t base[MAX_PATH + 1];
  DWORD n = GetTempPathW(MAX_PATH + 1, base);
  std::wstring dir(base, n);
  // The trailing separator is dropped so join adds exactly one.
  if (!dir.empty() && dir.back() == L'\\') dir.pop_back();
  // Shared by every TempFolder; with the process id, it keeps names apart between objects and
  // processes.
  static LONG counter = 0;
  for (;;) {
    std::wstring candidate = dir + L"\\vt-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                             std::to_wstring(InterlockedIncrement(&counter));
    if (CreateDirectoryW(candidate.c_str(), nullptr)) {
      path_ = narrow(candidate);
      return;
    }
    // An existing name (say a leftover "vt-test-1234-1") retries with the next number; any other
    // failure leaves path_ empty.
    if (GetLastError() != ERROR_ALREADY_EXISTS) return;
  }
}

TempFolder::~TempFolder() {
  if (path_.empty()) return;
  std::error_code ec;
  // The error_code overload keeps the destructor from throwing.
  std::filesystem::remove_all(std::filesystem::path(widen(path_)), ec);
}

bool write_file(const std::string& path, const std::string& bytes) {
  std::ofstream f(std::filesystem::path(widen(path)), std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(f);
}

bool exists(const std::string& path) { return GetFileAttributesW(widen(path).c_str()) != INVALID_FILE_ATTRIBUTES; }

std::optional<std::string> read_file(const std::string& path) {
  std::ifstream f(std::filesystem::path(widen(path)), std::ios::binary);
  if (!f) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

std::optional<std::string> read_user_string(const std::string& key, const std::string& value) {
  const std::wstring k = widen(key);
  const std::wstring v = widen(value);
  // A null name makes RegGetValueW read the default value.
  const wchar_t* name = value.empty() ? nullptr : v.c_str();
  DWORD type = 0;
  DWORD size = 0;
  // A null buffer asks only for the type and the size in bytes.
  if (RegGetValueW(HKEY_CURRENT_USER, k.c_str(), name, RRF_RT_ANY, &type, nullptr, &size) != ERROR_SUCCESS)
    return std::nullopt;
  if (type != REG_SZ) return std::nullopt;
  // One extra character leaves room for the terminator: 10 bytes give 6 characters.
  std::wstring data(size / sizeof(wchar_t) + 1, L'\0');
  size = static_cast<DWORD>(data.size() * sizeof(wchar_t));
  if (RegGetValueW(HKEY_CURRENT_USER, k.c_str(), name, RRF_RT_REG_SZ, &type, data.data(), &size) != ERROR_SUCCESS)
    return std::nullopt;
  // Cuts at the first null, dropping the terminator and any unused room.
  data.resize(wcsnlen(data.c_str(), data.size()));
  return narrow(data);
}

bool user_key_exists(const std::string& key) {
  HKEY h = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, widen(key).c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return false;
  RegCloseKey(h);
  return true;
}

}  // namespace vt::wintest
