#include "platform/core/trash.hpp"

#ifdef _WIN32
#include <windows.h>
// windows.h first: the shell's header builds on it.
#include <shellapi.h>

#include <cstdio>

#include "platform/core/win_text.hpp"
#else
#include <gio/gio.h>

#include "platform/core/glib_ptr.hpp"
#endif

namespace vt::platform {

#ifdef _WIN32

TrashOutcome move_to_trash(const std::string& path) {
  TrashOutcome out;
  // The shell keeps an item for undoing only when it is named by a full path;
  // a relative one would be deleted for good.
  const std::wstring given = widen(path);
  DWORD n = GetFullPathNameW(given.c_str(), 0, nullptr, nullptr);
  std::wstring full(n, L'\0');
  if (n) n = GetFullPathNameW(given.c_str(), n, full.data(), nullptr);
  if (n == 0 || path.empty()) {
    out.failure = windows_error_text(path.empty() ? ERROR_INVALID_NAME : GetLastError());
    return out;
  }
  full.resize(n);
  if (GetFileAttributesW(full.c_str()) == INVALID_FILE_ATTRIBUTES) {
    out.failure = windows_error_text(GetLastError());
    return out;
  }
  // The list of items ends with an empty name: two NULs.
  full.push_back(L'\0');
  SHFILEOPSTRUCTW op{};
  op.wFunc = FO_DELETE;
  op.pFrom = full.c_str();
  // Without FOF_WANTNUKEWARNING the shell deletes for good, silently and
  // with success, whatever the bin cannot take; with it that is never done
  // unasked, and a refusal ends the operation as aborted.
  op.fFlags =
      FOF_ALLOWUNDO | FOF_NOCONFIRMATION | FOF_NOCONFIRMMKDIR | FOF_NOERRORUI | FOF_SILENT | FOF_WANTNUKEWARNING;
  const int code = SHFileOperationW(&op);
  if (code == 0 && !op.fAnyOperationsAborted) {
    out.ok = true;
    return out;
  }
  // The shell answers with its own codes as well as system ones.
  out.failure = code == 0 ? windows_error_text(ERROR_CANCELLED) : windows_error_text(static_cast<DWORD>(code));
  if (out.failure.empty()) {
    char hex[32];
    std::snprintf(hex, sizeof hex, "0x%X", static_cast<unsigned>(code));
    out.failure = std::string("回收站操作失败（") + hex + "）";
  }
  return out;
}

#else

TrashOutcome move_to_trash(const std::string& path) {
  auto file = adopt(g_file_new_for_path(path.c_str()));
  GError* error = nullptr;
  TrashOutcome out;
  out.ok = g_file_trash(file.get(), nullptr, &error);
  GErrorPtr failure(error);
  if (!out.ok) out.failure = failure ? failure->message : "unknown failure";
  return out;
}

#endif

}  // namespace vt::platform
