/*
 * Finds and creates the per-user data folder, with one build of both functions for Windows and one
 * for other systems. resolve_app_data_dir only computes a path from the environment and touches no
 * disk; create_app_data_dir is meant to run on that path afterwards. It makes missing parents with
 * default access, then makes the folder itself owner-only, and an existing directory counts as
 * success. On Windows the owner-only rule is a protected access list built from the user's SID;
 * elsewhere it is mode 0700.
 */
#include "platform/core/app_data_folder.hpp"

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "platform/core/os_files.hpp"

#ifdef _WIN32
#include <windows.h>
// windows.h first: the security headers build on it.
#include <sddl.h>

#include "platform/core/win_text.hpp"
#else
#include <sys/stat.h>
#endif

namespace fs = std::filesystem;

namespace vt {

#ifdef _WIN32

Result<fs::path> resolve_app_data_dir() {
  // Read as UTF-16: a user name outside the system's ANSI code page must
  // survive whole.
  DWORD n = GetEnvironmentVariableW(L"APPDATA", nullptr, 0);
  // The first call, with no buffer, returns the size including the terminator, or 0 when the
  // variable is unset, which leaves base empty.
  std::wstring base(n, L'\0');
  // The second call returns the length without the terminator, so the resize drops the trailing
  // NUL.
  if (n) base.resize(GetEnvironmentVariableW(L"APPDATA", base.data(), n));
  if (base.empty()) return fail("the roaming application data folder is not known");
  return fs::path(base) / kAppIdentifier;
}

Result<Done> create_app_data_dir(const fs::path& dir) {
  std::error_code ec;
  if (fs::is_directory(dir, ec)) return done();
  // Errors making the parents are ignored here; the final create reports any failure.
  if (dir.has_parent_path()) fs::create_directories(dir.parent_path(), ec);
  // Full control for the current user, for everything created inside too;
  // "P" keeps the parent's entries out.
  const std::wstring sid = windows_user_sid();
  if (sid.empty()) return fail(windows_error_text(GetLastError()));
  const std::wstring sddl = L"D:P(A;OICI;FA;;;" + sid + L")";
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr))
    return fail(windows_error_text(GetLastError()));
  SECURITY_ATTRIBUTES sa{sizeof sa, descriptor, FALSE};
  const BOOL made = CreateDirectoryW(dir.c_str(), &sa);
  // Read before LocalFree, so that call cannot replace the error code.
  const DWORD err = made ? 0 : GetLastError();
  LocalFree(descriptor);
  // A directory made in between by someone else counts as success; an existing file of that name
  // fails with the create's error.
  if (!made && !(err == ERROR_ALREADY_EXISTS && fs::is_directory(dir, ec))) return fail(windows_error_text(err));
  return done();
}

#else

Result<fs::path> resolve_app_data_dir() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  // Only an absolute XDG_DATA_HOME is used; an empty or relative one falls through to HOME.
  if (xdg && *xdg == '/') return fs::path(xdg) / kAppIdentifier;
  const char* home = std::getenv("HOME");
  if (!home || !*home) return fail("neither XDG_DATA_HOME nor HOME is set");
  return fs::path(home) / ".local" / "share" / kAppIdentifier;
}

Result<Done> create_app_data_dir(const fs::path& dir) {
  std::error_code ec;
  if (fs::is_directory(dir, ec)) return done();
  if (dir.has_parent_path()) fs::create_directories(dir.parent_path(), ec);
  // An existing entry passes this step, and the next check rejects it when it is not a directory,
  // reported as ENOTDIR.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return fail(os_error_text(errno));
  if (!fs::is_directory(dir, ec)) return fail(os_error_text(ENOTDIR));
  return done();
}

#endif

}  // namespace vt
