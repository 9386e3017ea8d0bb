/*
 * Runs a program on Windows. It resolves the program on the search path to an .exe file and builds
 * a sorted Unicode environment block from the caller's environment and the overrides. It starts
 * the child suspended, with only the NUL input and the two pipe write ends inheritable through an
 * explicit handle list. The process joins a job object before its thread resumes, so the processes
 * it starts belong to the job as well. Two threads read the pipes to their end while the calling
 * thread waits for the exit or the time limit. The job is then ended so leftover processes release
 * the pipes, and the readers are joined before the exit code is read.
 */
#ifdef _WIN32
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <thread>
#include <vector>

#include "platform/core/process.hpp"
#include "platform/core/win_text.hpp"

namespace vt {

namespace {

bool is_file(const std::wstring& p) {
  DWORD a = GetFileAttributesW(p.c_str());
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

// Only programs proper are run: a batch file (or anything else the system
// hands to an interpreter) would have its command line parsed again by the
// command interpreter, by rules the quoting here does not follow.
bool ends_in_exe(const std::wstring& p) { return p.size() > 4 && _wcsicmp(p.c_str() + p.size() - 4, L".exe") == 0; }

bool is_program_file(const std::wstring& p) { return ends_in_exe(p) && is_file(p); }

// Owns one handle; both null and INVALID_HANDLE_VALUE count as holding nothing.
struct Handle {
  HANDLE h = nullptr;
  ~Handle() { reset(); }
  void reset() {
    if (h && h != INVALID_HANDLE_VALUE) CloseHandle(h);
    h = nullptr;
  }
};

// Reads until ReadFile fails or returns no bytes, which happens once every write end is closed.
// Each pipe gets its own thread, so a full pipe never stalls the child while the other pipe is
// read.
void read_all(HANDLE h, std::string* into) {
  char buf[65536];
  DWORD got = 0;
  while (ReadFile(h, buf, sizeof buf, &got, nullptr) && got > 0) into->append(buf, got);
}

}  // namespace

std::string find_on_path(const std::string& name) {
  std::wstring wname = widen(name);
  // A name with either kind of slash is accepted only as an existing .exe file, without any
  // search.
  if (wname.find_first_of(L"\\/") != std::wstring::npos) return is_program_file(wname) ? name : std::string();
  // The first call reports the size including the terminator. The second returns the length
  // without it, so the resize drops the terminator. Without PATH, n is 0 and nothing is found.
  DWORD n = GetEnvironmentVariableW(L"PATH", nullptr, 0);
  std::wstring path(n, L'\0');
  if (n) path.resize(GetEnvironmentVariableW(L"PATH", path.data(), n));
  const bool has_exe = ends_in_exe(wname);
  std::size_t pos = 0;
  // The condition `<=` also visits an empty element after a trailing ';'. Empty elements are
  // skipped rather than read as the current folder.
  while (pos <= path.size()) {
    std::size_t semi = path.find(L';', pos);
    std::wstring dir = path.substr(pos, semi == std::wstring::npos ? std::wstring::npos : semi - pos);
    if (!dir.empty()) {
      if (dir.back() != L'\\' && dir.back() != L'/') dir += L'\\';
      // Example: "tool" in "C:\Bin" gives "C:\Bin\tool.exe", while "tool.exe" does not get a
      // second ".exe".
      std::wstring candidate = dir + wname + (has_exe ? L"" : L".exe");
      if (is_program_file(candidate)) return narrow(candidate);
    }
    if (semi == std::wstring::npos) break;
    pos = semi + 1;
  }
  return {};
}

ProcessResult run_process(const ProcessRequest& r) {
  ProcessResult result;
  if (!passes_whole(r)) {
    result.start_error = windows_error_text(ERROR_INVALID_PARAMETER);
    return result;
  }
  // The program is found on the search path only, never in the current folder.
  std::string program = find_on_path(r.program);
  if (program.empty()) {
    result.start_error = windows_error_text(ERROR_FILE_NOT_FOUND);
    return result;
  }

  // Both pipes are made inheritable, then the read ends are made non-inheritable, so the child can
  // reach only the write ends.
  SECURITY_ATTRIBUTES sa{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  Handle out_r, out_w, err_r, err_w, nul;
  if (!CreatePipe(&out_r.h, &out_w.h, &sa, 0) || !CreatePipe(&err_r.h, &err_w.h, &sa, 0)) {
    result.start_error = windows_error_text(GetLastError());
    return result;
  }
  SetHandleInformation(out_r.h, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(err_r.h, HANDLE_FLAG_INHERIT, 0);
  // If NUL cannot be opened, h is INVALID_HANDLE_VALUE and the handle list leaves it out.
  nul.h = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING, 0, nullptr);

  // The environment block: the caller's, with the overrides applied, sorted.
  std::map<std::wstring, std::wstring, bool (*)(const std::wstring&, const std::wstring&)> env(
      [](const std::wstring& a, const std::wstring& b) { return _wcsicmp(a.c_str(), b.c_str()) < 0; });
  // The case-insensitive map treats names that differ only in case as one variable and writes the
  // block out sorted.
  if (wchar_t* block = GetEnvironmentStringsW()) {
    for (wchar_t* e = block; *e; e += wcslen(e) + 1) {
      std::wstring entry(e);
      // The search for '=' starts at index 1, so names that begin with '=' keep it as part of the
      // name.
      std::size_t eq = entry.find(L'=', 1);
      if (eq != std::wstring::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    FreeEnvironmentStringsW(block);
  }
  for (const auto& [k, v] : r.env) {
    if (v)
      env[widen(k)] = widen(*v);
    else
      env.erase(widen(k));
  }
  std::wstring env_block;
  for (const auto& [k, v] : env) env_block += k + L"=" + v + L'\0';
  // The block ends with an extra NUL after the last entry's own terminator.
  env_block += L'\0';

  // The child's argv[0] is the name as requested, while application holds the resolved path.
  std::vector<std::string> argv{r.program};
  argv.insert(argv.end(), r.args.begin(), r.args.end());
  std::wstring command_line = widen(windows_command_line(argv));
  std::wstring application = widen(program);
  std::wstring cwd = widen(r.cwd);

  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof si;
  si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  si.StartupInfo.hStdInput = nul.h;
  si.StartupInfo.hStdOutput = out_w.h;
  si.StartupInfo.hStdError = err_w.h;
  // The child inherits these three handles and nothing else: another run's
  // pipe, made at the same moment on another thread, would otherwise stay
  // open in this child and keep that run waiting for its output to end.
  HANDLE inherited[] = {nul.h, out_w.h, err_w.h};
  SIZE_T list_size = 0;
  // This first call only reports the size the list needs.
  InitializeProcThreadAttributeList(nullptr, 1, 0, &list_size);
  std::vector<char> list_buffer(list_size);
  auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list_buffer.data());
  if (!InitializeProcThreadAttributeList(attributes, 1, 0, &list_size)) {
    result.start_error = windows_error_text(GetLastError());
    return result;
  }
  struct ListEnd {
    LPPROC_THREAD_ATTRIBUTE_LIST list;
    ~ListEnd() { DeleteProcThreadAttributeList(list); }
  } list_end{attributes};
  const std::size_t inherited_count = nul.h && nul.h != INVALID_HANDLE_VALUE ? 3 : 2;
  // When NUL is left out, the list starts at the stdout write end.
  HANDLE* first_inherited = inherited_count == 3 ? inherited : inherited + 1;
  if (!UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, first_inherited,
                                 inherited_count * sizeof(HANDLE), nullptr, nullptr)) {
    result.start_error = windows_error_text(GetLastError());
    return result;
  }
  si.lpAttributeList = attributes;
  PROCESS_INFORMATION pi{};
  Handle job;
  job.h = CreateJobObjectW(nullptr, nullptr);
  // The child starts suspended, so it cannot start anything before it joins the job.
  // EXTENDED_STARTUPINFO_PRESENT makes CreateProcessW read the attribute list.
  DWORD creation = CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT | CREATE_SUSPENDED | EXTENDED_STARTUPINFO_PRESENT;
  if (!CreateProcessW(application.c_str(), command_line.data(), nullptr, nullptr, TRUE, creation, env_block.data(),
                      cwd.empty() ? nullptr : cwd.c_str(), &si.StartupInfo, &pi)) {
    result.start_error = windows_error_text(GetLastError());
    return result;
  }
  Handle process, thread;
  process.h = pi.hProcess;
  thread.h = pi.hThread;
  // If the job could not be made, a time-out ends only the child itself.
  if (job.h) AssignProcessToJobObject(job.h, process.h);
  ResumeThread(thread.h);
  result.started = true;
  // The parent's copies of the write ends are closed, so the reads end once the child and what it
  // started have let go of them.
  out_w.reset();
  err_w.reset();

  std::thread out_reader(read_all, out_r.h, &result.out);
  std::thread err_reader(read_all, err_r.h, &result.err);
  DWORD wait_ms = r.time_limit ? static_cast<DWORD>(r.time_limit->count()) : INFINITE;
  if (WaitForSingleObject(process.h, wait_ms) == WAIT_TIMEOUT) {
    result.timed_out = true;
    if (job.h)
      TerminateJobObject(job.h, 1);
    else
      TerminateProcess(process.h, 1);
    // This waits until termination has finished before the readers are joined.
    WaitForSingleObject(process.h, INFINITE);
  }
  // Whatever the child left running would hold the pipes open.
  if (job.h) TerminateJobObject(job.h, 1);
  out_reader.join();
  err_reader.join();
  DWORD code = 0;
  GetExitCodeProcess(process.h, &code);
  // A time-out reports -1, not the code 1 set by termination.
  result.exit_code = result.timed_out ? -1 : static_cast<int>(code);
  return result;
}

}  // namespace vt

#endif  // _WIN32
