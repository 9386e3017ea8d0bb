#include "platform/core/process.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "platform/core/os_files.hpp"

#ifdef _WIN32
#include <windows.h>

#include "platform/core/win_text.hpp"

#include <algorithm>
#include <map>
#include <thread>
#else
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;
#endif

namespace vt {

bool passes_whole(const ProcessRequest& r) {
  // The system takes each of these as a C string: a NUL would end it early
  // and the child would be given less than was asked.
  auto whole = [](const std::string& s) { return s.find('\0') == std::string::npos; };
  if (!whole(r.program) || !whole(r.cwd)) return false;
  for (const auto& a : r.args) {
    if (!whole(a)) return false;
  }
  for (const auto& [k, v] : r.env) {
    if (!whole(k) || (v && !whole(*v))) return false;
  }
  return true;
}

std::string windows_command_line(const std::vector<std::string>& argv) {
  std::string line;
  for (std::size_t i = 0; i < argv.size(); ++i) {
    const std::string& a = argv[i];
    if (i) line += ' ';
    bool plain = !a.empty() && a.find_first_of(" \t\n\v\"") == std::string::npos;
    if (plain) {
      line += a;
      continue;
    }
    line += '"';
    std::size_t backslashes = 0;
    for (char c : a) {
      if (c == '\\') {
        ++backslashes;
        continue;
      }
      if (c == '"') {
        // Backslashes before a quote are doubled, and the quote escaped.
        line.append(backslashes * 2 + 1, '\\');
        line += '"';
      } else {
        line.append(backslashes, '\\');
        line += c;
      }
      backslashes = 0;
    }
    // Backslashes before the closing quote are doubled.
    line.append(backslashes * 2, '\\');
    line += '"';
  }
  return line;
}

#ifndef _WIN32

namespace {

std::string errno_text(int err) { return os_error_text(err); }

bool is_executable_file(const std::string& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
}

std::vector<std::string> child_environment(const ProcessRequest& r) {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry(*e);
    std::string_view name = entry.substr(0, entry.find('='));
    bool overridden = false;
    for (const auto& [k, v] : r.env) {
      if (name == k) {
        overridden = true;
        break;
      }
    }
    if (!overridden) env.emplace_back(entry);
  }
  for (const auto& [k, v] : r.env) {
    if (v) env.push_back(k + "=" + *v);
  }
  return env;
}

struct Fd {
  int fd = -1;
  ~Fd() { reset(); }
  void reset() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

using Clock = std::chrono::steady_clock;

}  // namespace

std::string find_on_path(const std::string& name) {
  if (name.find('/') != std::string::npos) return is_executable_file(name) ? name : std::string();
  const char* path = std::getenv("PATH");
  std::string_view rest = path ? path : "/usr/local/bin:/usr/bin:/bin";
  while (true) {
    auto colon = rest.find(':');
    std::string dir(rest.substr(0, colon));
    if (dir.empty()) dir = ".";
    std::string candidate = dir + "/" + name;
    if (is_executable_file(candidate)) return candidate;
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return {};
}

ProcessResult run_process(const ProcessRequest& r) {
  ProcessResult result;
  if (!passes_whole(r)) {
    result.start_error = errno_text(EINVAL);
    return result;
  }
  Fd out_r, out_w, err_r, err_w;
  {
    int p[2];
    if (::pipe2(p, O_CLOEXEC) != 0) {
      result.start_error = errno_text(errno);
      return result;
    }
    out_r.fd = p[0];
    out_w.fd = p[1];
    if (::pipe2(p, O_CLOEXEC) != 0) {
      result.start_error = errno_text(errno);
      return result;
    }
    err_r.fd = p[0];
    err_w.fd = p[1];
  }

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_w.fd, 1);
  posix_spawn_file_actions_adddup2(&actions, err_w.fd, 2);
  if (!r.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, r.cwd.c_str());
  // Descriptors the host holds (database, sockets) never reach the child.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);

  // The child is the leader of its own process group (of its own session
  // when it must not reach the terminal), so that a time limit can end it
  // together with everything it started.
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  flags |= r.detach_terminal ? POSIX_SPAWN_SETSID : POSIX_SPAWN_SETPGROUP;
  posix_spawnattr_setflags(&attr, flags);
  posix_spawnattr_setpgroup(&attr, 0);
  sigset_t none, defaults;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  sigemptyset(&defaults);
  for (int s : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD}) sigaddset(&defaults, s);
  posix_spawnattr_setsigdefault(&attr, &defaults);

  std::vector<std::string> argv_store;
  argv_store.reserve(r.args.size() + 1);
  argv_store.push_back(r.program);
  for (const auto& a : r.args) argv_store.push_back(a);
  std::vector<char*> argv;
  for (auto& a : argv_store) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_store = child_environment(r);
  std::vector<char*> envp;
  for (auto& e : env_store) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid = -1;
  int rc = posix_spawnp(&pid, r.program.c_str(), &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  out_w.reset();
  err_w.reset();
  if (rc != 0) {
    result.start_error = errno_text(rc);
    return result;
  }
  result.started = true;

  Fd pidfd;
#ifdef SYS_pidfd_open
  pidfd.fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#endif

  const auto start = Clock::now();
  std::optional<Clock::time_point> deadline;
  if (r.time_limit) deadline = start + *r.time_limit;
  // Once the child has ended, whatever it left running in its group gets
  // this long to let go of the output pipes.
  constexpr auto kGrace = std::chrono::seconds(2);
  std::optional<Clock::time_point> exited_at;
  bool killed = false;
  char buf[65536];

  auto child_exited = [&]() {
    siginfo_t info{};
    // WNOWAIT: the child stays a zombie, so its process group id cannot be
    // reused before the group is signalled.
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid)
      return true;
    return false;
  };
  auto kill_group = [&]() {
    if (!killed) ::kill(-pid, SIGKILL);
    killed = true;
  };

  while (true) {
    if (!exited_at && child_exited()) exited_at = Clock::now();
    auto now = Clock::now();
    if (deadline && now >= *deadline && !exited_at && !result.timed_out) {
      result.timed_out = true;
      kill_group();
    }
    bool pipes_open = out_r.fd >= 0 || err_r.fd >= 0;
    if (exited_at && !pipes_open) break;
    if (exited_at && now - *exited_at >= kGrace) {
      // Ended group members let go of the pipes at once; anything that left
      // the group is not waited for any longer.
      kill_group();
      if (now - *exited_at >= 2 * kGrace) break;
    }

    pollfd fds[3];
    nfds_t n = 0;
    int out_i = -1, err_i = -1;
    if (out_r.fd >= 0) { out_i = static_cast<int>(n); fds[n++] = {out_r.fd, POLLIN, 0}; }
    if (err_r.fd >= 0) { err_i = static_cast<int>(n); fds[n++] = {err_r.fd, POLLIN, 0}; }
    if (!exited_at && pidfd.fd >= 0) fds[n++] = {pidfd.fd, POLLIN, 0};

    int wait_ms = -1;
    if (exited_at) {
      auto until = *exited_at + (killed ? 2 * kGrace : kGrace);
      wait_ms = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count()) + 1;
    } else if (pidfd.fd < 0) {
      wait_ms = 20;  // no way to wait for the exit itself: look again shortly
    }
    if (deadline && !result.timed_out) {
      int to_deadline = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - now).count()) + 1;
      wait_ms = wait_ms < 0 ? to_deadline : std::min(wait_ms, to_deadline);
    }
    if (n == 0) {
      // Nothing to read and no pidfd: the child closed its output but runs on.
      ::poll(nullptr, 0, wait_ms < 0 ? 20 : std::min(wait_ms, 20));
      continue;
    }
    int ready = ::poll(fds, n, wait_ms);
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    auto drain = [&](int index, Fd& fd, std::string& into) {
      if (index < 0 || !(fds[index].revents & (POLLIN | POLLHUP | POLLERR))) return;
      ssize_t got = ::read(fd.fd, buf, sizeof buf);
      if (got > 0) into.append(buf, static_cast<std::size_t>(got));
      else if (got == 0 || (errno != EINTR && errno != EAGAIN)) fd.reset();
    };
    drain(out_i, out_r, result.out);
    drain(err_i, err_r, result.err);
  }

  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  else result.exit_code = -1;
  return result;
}

#else  // _WIN32

namespace {

bool is_file(const std::wstring& p) {
  DWORD a = GetFileAttributesW(p.c_str());
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

struct Handle {
  HANDLE h = nullptr;
  ~Handle() { reset(); }
  void reset() {
    if (h && h != INVALID_HANDLE_VALUE) CloseHandle(h);
    h = nullptr;
  }
};

void read_all(HANDLE h, std::string* into) {
  char buf[65536];
  DWORD got = 0;
  while (ReadFile(h, buf, sizeof buf, &got, nullptr) && got > 0) into->append(buf, got);
}

}  // namespace

std::string find_on_path(const std::string& name) {
  std::wstring wname = widen(name);
  if (wname.find_first_of(L"\\/") != std::wstring::npos) return is_file(wname) ? name : std::string();
  DWORD n = GetEnvironmentVariableW(L"PATH", nullptr, 0);
  std::wstring path(n, L'\0');
  if (n) path.resize(GetEnvironmentVariableW(L"PATH", path.data(), n));
  bool has_ext = wname.find(L'.') != std::wstring::npos;
  std::size_t pos = 0;
  while (pos <= path.size()) {
    std::size_t semi = path.find(L';', pos);
    std::wstring dir = path.substr(pos, semi == std::wstring::npos ? std::wstring::npos : semi - pos);
    if (!dir.empty()) {
      if (dir.back() != L'\\' && dir.back() != L'/') dir += L'\\';
      // Only programs proper: a batch file would be run by the command
      // interpreter, which parses the arguments again.
      for (const wchar_t* ext : {L"", L".exe"}) {
        if (has_ext != (*ext == L'\0')) continue;
        std::wstring candidate = dir + wname + ext;
        if (is_file(candidate)) return narrow(candidate);
      }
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

  SECURITY_ATTRIBUTES sa{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  Handle out_r, out_w, err_r, err_w, nul;
  if (!CreatePipe(&out_r.h, &out_w.h, &sa, 0) || !CreatePipe(&err_r.h, &err_w.h, &sa, 0)) {
    result.start_error = windows_error_text(GetLastError());
    return result;
  }
  SetHandleInformation(out_r.h, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(err_r.h, HANDLE_FLAG_INHERIT, 0);
  nul.h = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING, 0, nullptr);

  // The environment block: the caller's, with the overrides applied, sorted.
  std::map<std::wstring, std::wstring, bool (*)(const std::wstring&, const std::wstring&)> env(
      [](const std::wstring& a, const std::wstring& b) { return _wcsicmp(a.c_str(), b.c_str()) < 0; });
  if (wchar_t* block = GetEnvironmentStringsW()) {
    for (wchar_t* e = block; *e; e += wcslen(e) + 1) {
      std::wstring entry(e);
      std::size_t eq = entry.find(L'=', 1);
      if (eq != std::wstring::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    FreeEnvironmentStringsW(block);
  }
  for (const auto& [k, v] : r.env) {
    if (v) env[widen(k)] = widen(*v);
    else env.erase(widen(k));
  }
  std::wstring env_block;
  for (const auto& [k, v] : env) env_block += k + L"=" + v + L'\0';
  env_block += L'\0';

  std::vector<std::string> argv{r.program};
  argv.insert(argv.end(), r.args.begin(), r.args.end());
  std::wstring command_line = widen(windows_command_line(argv));
  std::wstring application = widen(program);
  std::wstring cwd = widen(r.cwd);

  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = nul.h;
  si.hStdOutput = out_w.h;
  si.hStdError = err_w.h;
  PROCESS_INFORMATION pi{};
  Handle job;
  job.h = CreateJobObjectW(nullptr, nullptr);
  DWORD creation = CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT | CREATE_SUSPENDED;
  if (!CreateProcessW(application.c_str(), command_line.data(), nullptr, nullptr, TRUE, creation, env_block.data(),
                      cwd.empty() ? nullptr : cwd.c_str(), &si, &pi)) {
    result.start_error = windows_error_text(GetLastError());
    return result;
  }
  Handle process, thread;
  process.h = pi.hProcess;
  thread.h = pi.hThread;
  if (job.h) AssignProcessToJobObject(job.h, process.h);
  ResumeThread(thread.h);
  result.started = true;
  out_w.reset();
  err_w.reset();

  std::thread out_reader(read_all, out_r.h, &result.out);
  std::thread err_reader(read_all, err_r.h, &result.err);
  DWORD wait_ms = r.time_limit ? static_cast<DWORD>(r.time_limit->count()) : INFINITE;
  if (WaitForSingleObject(process.h, wait_ms) == WAIT_TIMEOUT) {
    result.timed_out = true;
    if (job.h) TerminateJobObject(job.h, 1);
    else TerminateProcess(process.h, 1);
    WaitForSingleObject(process.h, INFINITE);
  }
  // Whatever the child left running would hold the pipes open.
  if (job.h) TerminateJobObject(job.h, 1);
  out_reader.join();
  err_reader.join();
  DWORD code = 0;
  GetExitCodeProcess(process.h, &code);
  result.exit_code = result.timed_out ? -1 : static_cast<int>(code);
  return result;
}

#endif

}  // namespace vt
