// A small Windows program the Windows tests start, parsing its command line
// the way every C runtime program does:
//   win_probe args ARG...     prints each ARG as "<byte length>:<UTF-8 bytes>\n"
//   win_probe exit N          ends with exit code N
//   win_probe write OUT ERR   writes OUT to standard output, ERR to standard error
//   win_probe flood N         writes N bytes "x" to standard output
//   win_probe env NAME        prints the variable's value, or "<unset>"
//   win_probe cwd             prints the working folder
//   win_probe /select,…       writes its whole command line, as it came, to
//                             the file named by VT_PROBE_OUT
//   win_probe handle N        prints "open" when the handle value N is open
//                             here (inherited), else "closed"
//   win_probe hang            never ends by itself
//   win_probe trash PATH      moves PATH to the recycle bin, prints "ok" or
//                             "failed: <text>"
//   win_probe si APP CWD ARG...  claims the single instance of APP or hands
//                             CWD and the ARGs over to it; prints "first" or
//                             "handed"
//   win_probe secret-store ENDPOINT BUCKET ACCESSKEY SECRET
//                             stores the S3 secret, prints where it went
//                             ("keyring" or "memory") or "refused"
//   win_probe secret-lookup ENDPOINT BUCKET ACCESSKEY
//                             prints the stored S3 secret, or "<none>"
//   win_probe spawn-hang      starts "win_probe hang" (sharing its outputs),
//                             prints that child's process id and ends
//   anything else             ends with exit code 9
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "platform/core/secret_store.hpp"
#include "platform/core/single_instance.hpp"
#include "platform/core/trash.hpp"
#include "platform/core/win_text.hpp"

namespace {

void put(HANDLE h, const std::string& s) {
  DWORD done = 0;
  std::size_t at = 0;
  while (at < s.size() && WriteFile(h, s.data() + at, static_cast<DWORD>(s.size() - at), &done, nullptr)) at += done;
}

void out(const std::string& s) { put(GetStdHandle(STD_OUTPUT_HANDLE), s); }

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::wstring mode = argc > 1 ? argv[1] : L"";
  if (mode == L"args") {
    for (int i = 2; i < argc; ++i) {
      std::string a = vt::narrow(argv[i]);
      out(std::to_string(a.size()) + ":" + a + "\n");
    }
    return 0;
  }
  if (mode.rfind(L"/select,", 0) == 0) {
    // Written aside and renamed, so the file appears whole.
    wchar_t target[32768];
    DWORD n = GetEnvironmentVariableW(L"VT_PROBE_OUT", target, 32768);
    if (n == 0 || n >= 32768) return 3;
    const std::wstring temp = std::wstring(target, n) + L".part";
    HANDLE f = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return 4;
    put(f, vt::narrow(GetCommandLineW()));
    CloseHandle(f);
    return MoveFileExW(temp.c_str(), target, 0) ? 0 : 5;
  }
  if (mode == L"exit" && argc > 2) return static_cast<int>(std::wcstol(argv[2], nullptr, 10));
  if (mode == L"write" && argc > 3) {
    out(vt::narrow(argv[2]));
    put(GetStdHandle(STD_ERROR_HANDLE), vt::narrow(argv[3]));
    return 0;
  }
  if (mode == L"flood" && argc > 2) {
    out(std::string(static_cast<std::size_t>(std::wcstoll(argv[2], nullptr, 10)), 'x'));
    return 0;
  }
  if (mode == L"env" && argc > 2) {
    DWORD n = GetEnvironmentVariableW(argv[2], nullptr, 0);
    if (n == 0) {
      out("<unset>");
      return 0;
    }
    std::wstring v(n, L'\0');
    v.resize(GetEnvironmentVariableW(argv[2], v.data(), n));
    out(vt::narrow(v));
    return 0;
  }
  if (mode == L"cwd") {
    DWORD n = GetCurrentDirectoryW(0, nullptr);
    std::wstring v(n, L'\0');
    v.resize(GetCurrentDirectoryW(n, v.data()));
    out(vt::narrow(v));
    return 0;
  }
  if (mode == L"trash" && argc > 2) {
    const auto moved = vt::platform::move_to_trash(vt::narrow(argv[2]));
    out(moved.ok ? std::string("ok") : "failed: " + moved.failure);
    return 0;
  }
  if (mode == L"si" && argc > 3) {
    std::vector<std::string> args;
    for (int i = 4; i < argc; ++i) args.push_back(vt::narrow(argv[i]));
    auto instance = vt::SingleInstance::claim_or_hand_over(vt::narrow(argv[2]), args, vt::narrow(argv[3]));
    out(instance ? "first" : "handed");
    return 0;
  }
  if (mode == L"secret-store" && argc > 5) {
    const auto place =
        vt::store_s3_secret({vt::narrow(argv[2]), vt::narrow(argv[3]), vt::narrow(argv[4])}, vt::narrow(argv[5]));
    out(place ? vt::secret_place_name(*place) : "refused");
    return 0;
  }
  if (mode == L"secret-lookup" && argc > 4) {
    const auto secret = vt::lookup_s3_secret({vt::narrow(argv[2]), vt::narrow(argv[3]), vt::narrow(argv[4])});
    out(secret ? *secret : std::string("<none>"));
    return 0;
  }
  if (mode == L"handle" && argc > 2) {
    HANDLE h = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(std::wcstoull(argv[2], nullptr, 10)));
    DWORD flags = 0;
    out(GetHandleInformation(h, &flags) ? "open" : "closed");
    return 0;
  }
  if (mode == L"hang") {
    Sleep(INFINITE);
    return 0;
  }
  if (mode == L"spawn-hang") {
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring line = L"\"" + std::wstring(self) + L"\" hang";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(self, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) return 2;
    out(std::to_string(pi.dwProcessId));
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return 0;
  }
  return 9;
}
