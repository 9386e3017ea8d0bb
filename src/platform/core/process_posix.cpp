/*
 * Runs a program on POSIX systems. It checks the request for NULs, makes two close-on-exec pipes
 * for standard output and error, and starts the child with posix_spawnp. The child gets standard
 * input on /dev/null, its own process group or session, default signal handling, and the caller's
 * environment with the overrides applied. A poll loop then reads both pipes and watches for the
 * exit through a pidfd when the kernel gives one, otherwise by looking again every 20 ms. It kills
 * the whole group on the time limit, or when the pipes stay open too long after the exit. The
 * child is reaped with waitpid only after the loop, so its group id stays reserved while the group
 * may still be signalled.
 */
#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "lib/paths.hpp"
#include "platform/core/os_files.hpp"
#include "platform/core/process.hpp"

extern char** environ;

namespace vt {

namespace {

std::string errno_text(int err) { return os_error_text(err); }

// stat follows links, so a link to an executable regular file counts. Folders fail even when their
// execute bit is set.
bool is_executable_file(const std::string& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
}

// The first loop copies each caller variable that no override names, which drops removed
// variables. The second loop then appends the overrides that carry a value. Example: with caller
// PATH=/bin and the override {PATH, "/opt"}, the result keeps the other entries and ends with
// PATH=/opt.
std::vector<std::string> child_environment(const ProcessRequest& r) {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry(*e);
    // An entry without '=' gives npos, so the whole entry is taken as its name.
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

using Clock = std::chrono::steady_clock;

}  // namespace

// A name containing a slash is checked as given, without any search. Otherwise each PATH element
// is tried in order and the first executable candidate wins.
std::string find_on_path(const std::string& name) {
  if (name.find('/') != std::string::npos) return is_executable_file(name) ? name : std::string();
  const char* path = std::getenv("PATH");
  std::string_view rest = path ? path : "/usr/local/bin:/usr/bin:/bin";
  while (true) {
    auto colon = rest.find(':');
    std::string dir(rest.substr(0, colon));
    // An empty element, as in "a::b" or a leading colon, means the current folder.
    if (dir.empty()) dir = ".";
    std::string candidate = join_path(dir, name);
    if (is_executable_file(candidate)) return candidate;
    // The last element has no colon after it; it is still tested before the loop ends.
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
  // Each pipe end has an owner, so every early return closes the ends already made.
  UniqueFd out_r, out_w, err_r, err_w;
  {
    int p[2];
    // O_CLOEXEC keeps these ends out of the child; only the copies made by dup2 at descriptors 1
    // and 2 survive the exec.
    if (::pipe2(p, O_CLOEXEC) != 0) {
      result.start_error = errno_text(errno);
      return result;
    }
    out_r.reset(p[0]);
    out_w.reset(p[1]);
    if (::pipe2(p, O_CLOEXEC) != 0) {
      result.start_error = errno_text(errno);
      return result;
    }
    err_r.reset(p[0]);
    err_w.reset(p[1]);
  }

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_w.get(), 1);
  posix_spawn_file_actions_adddup2(&actions, err_w.get(), 2);
  if (!r.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, r.cwd.c_str());
  // Descriptors the host holds (database, sockets) never reach the child.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);

  // The child is the leader of its own process group (of its own session
  // when it must not reach the terminal), so that a time limit can end it
  // together with everything it started.
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  flags |= r.detach_terminal ? POSIX_SPAWN_SETSID : POSIX_SPAWN_SETPGROUP;
  posix_spawnattr_setflags(&attr, flags);
  // Group id 0 makes the child's group id equal its pid, which kill(-pid) in kill_group relies on.
  posix_spawnattr_setpgroup(&attr, 0);
  sigset_t none, defaults;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  sigemptyset(&defaults);
  // Signals the host ignores or handles are reset to their defaults in the child, and the empty
  // mask unblocks every signal.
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
  // posix_spawnp searches PATH itself for a bare name. It returns an error number rather than
  // setting errno.
  int rc = posix_spawnp(&pid, r.program.c_str(), &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // The parent drops its write ends at once. Otherwise the pipes would never reach end of file,
  // because the host itself would still hold a writer.
  out_w.reset();
  err_w.reset();
  if (rc != 0) {
    result.start_error = errno_text(rc);
    return result;
  }
  result.started = true;

  UniqueFd pidfd;
#ifdef SYS_pidfd_open
  // The pidfd becomes readable when the child exits, so poll wakes on the exit. If the call fails,
  // -1 is stored, valid() is false and the loop looks again every 20 ms.
  pidfd.reset(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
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
    // The time limit applies only while the child runs; after the exit only the grace steps apply.
    if (deadline && now >= *deadline && !exited_at && !result.timed_out) {
      result.timed_out = true;
      kill_group();
    }
    bool pipes_open = out_r.valid() || err_r.valid();
    // The usual end: the child has exited and both pipes have reached end of file.
    if (exited_at && !pipes_open) break;
    // Two seconds after the exit the group is killed. After four seconds the loop gives up even if
    // something outside the group still holds a pipe.
    if (exited_at && now - *exited_at >= kGrace) {
      // Ended group members let go of the pipes at once; anything that left
      // the group is not waited for any longer.
      kill_group();
      if (now - *exited_at >= 2 * kGrace) break;
    }

    pollfd fds[3];
    nfds_t n = 0;
    int out_i = -1, err_i = -1;
    if (out_r.valid()) {
      out_i = static_cast<int>(n);
      fds[n++] = {out_r.get(), POLLIN, 0};
    }
    if (err_r.valid()) {
      err_i = static_cast<int>(n);
      fds[n++] = {err_r.get(), POLLIN, 0};
    }
    // The pidfd is polled only until the exit is noticed; after that it would stay readable and
    // wake poll at once.
    if (!exited_at && pidfd.valid()) fds[n++] = {pidfd.get(), POLLIN, 0};

    // -1 makes poll wait without limit. That only happens when a pidfd will wake the loop and no
    // deadline is pending.
    int wait_ms = -1;
    if (exited_at) {
      auto until = *exited_at + (killed ? 2 * kGrace : kGrace);
      // This wakes at the next grace step. Example: exited 500 ms ago and not killed gives 1500 +
      // 1 = 1501 ms; the extra millisecond keeps poll from returning just before the boundary.
      wait_ms = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count()) + 1;
    } else if (!pidfd.valid()) {
      wait_ms = 20;  // no way to wait for the exit itself: look again shortly
    }
    if (deadline && !result.timed_out) {
      int to_deadline =
          static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - now).count()) + 1;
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
    auto drain = [&](int index, UniqueFd& fd, std::string& into) {
      // A hangup without data makes read return 0, which closes this end. One read per wake serves
      // both pipes in turn.
      if (index < 0 || !(fds[index].revents & (POLLIN | POLLHUP | POLLERR))) return;
      ssize_t got = ::read(fd.get(), buf, sizeof buf);
      if (got > 0)
        into.append(buf, static_cast<std::size_t>(got));
      else if (got == 0 || (errno != EINTR && errno != EAGAIN))
        fd.reset();
    };
    drain(out_i, out_r, result.out);
    drain(err_i, err_r, result.err);
  }

  int status = 0;
  // This reaps the zombie that WNOWAIT left, retrying calls cut short by a signal.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
  // A child ended by a signal reports -1, as ProcessResult describes.
  if (WIFEXITED(status))
    result.exit_code = WEXITSTATUS(status);
  else
    result.exit_code = -1;
  return result;
}

}  // namespace vt

#endif  // !_WIN32
