// Start-up time of the editor against a bare WebKitGTK window loading a
// one-line page (build/startup_bare), measured alternately in one run, to two
// points: the first script of the page (the editor's first message over the
// page bridge) and the page's first contentful paint (the editor's window
// chrome drawn; the bare page's line). An earlier build of the editor, when
// given, is measured in the same rounds. Each round starts the programs in a
// new order, so that none always follows the same one.
// Needs a display (run under xvfb-run); for steadier figures pin the run to a
// quiet set of cores with taskset. Usage:
//   xvfb-run -a build/startup_bench [build/vantorel] [build/startup_bare] [rounds] [earlier/vantorel]
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

struct Start {
  double script = -1;  // ms from fork to the page's first script
  double paint = -1;   // ms from fork to the page's first contentful paint
  double cpu = -1;     // processor ms of the program and all its processes by then
};

double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

double epoch_ms() {
  return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Processor time (user and system, in ms) so far of the process root and of
// every process under it: the editor's page and network processes do much of
// its start-up. Read from /proc; a process that ended before is not counted.
double tree_cpu_ms(pid_t root) {
  struct Proc {
    pid_t parent;
    double ms;
  };
  std::vector<std::pair<pid_t, Proc>> procs;
  const double tick_ms = 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "stat");
    std::string stat;
    if (!std::getline(in, stat)) continue;
    // The fields after the command name, which is in parentheses and may
    // itself hold spaces: state ppid ... utime (14th field) stime (15th).
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::vector<std::string> fields;
    std::string field;
    for (std::size_t i = close + 2; i <= stat.size(); ++i) {
      if (i == stat.size() || stat[i] == ' ') {
        fields.push_back(field);
        field.clear();
      } else {
        field.push_back(stat[i]);
      }
    }
    if (fields.size() < 13) continue;
    procs.push_back(
        {std::stoi(name), Proc{std::stoi(fields[1]), (std::stod(fields[11]) + std::stod(fields[12])) * tick_ms}});
  }
  double total = 0;
  for (const auto& [pid, p] : procs) {
    // Walks up to the root or to a process outside the tree.
    for (pid_t up = pid; up > 1;) {
      if (up == root) {
        total += p.ms;
        break;
      }
      auto it = std::find_if(procs.begin(), procs.end(), [up](const auto& q) { return q.first == up; });
      if (it == procs.end()) break;
      up = it->second.parent;
    }
  }
  return total;
}

// Starts program with a probe FIFO and reads its lines ("ready", then
// "paint <epoch ms>") until both came or 120 s passed, then ends the program.
Start one_start(const std::string& program, const fs::path& data_home) {
  Start out;
  const fs::path fifo = data_home / "probe";
  fs::remove(fifo);
  if (mkfifo(fifo.c_str(), 0600) != 0) return out;
  // Opened for reading and writing, so that the program's opens never block
  // and its closes are no end of input.
  int fd = open(fifo.c_str(), O_RDWR | O_NONBLOCK);
  if (fd < 0) return out;
  const double t0_epoch = epoch_ms();
  const auto t0 = Clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    setenv("VANTOREL_STARTUP_PROBE", fifo.c_str(), 1);
    setenv("XDG_DATA_HOME", data_home.c_str(), 1);
    const std::string run = (data_home / "run").string();
    setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
    int devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, 1);
    dup2(devnull, 2);
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  std::string buffered;
  while ((out.script < 0 || out.paint < 0) && ms_since(t0) < 120000) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 1000) <= 0) continue;
    char buf[256];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) continue;
    const double now = ms_since(t0);
    buffered.append(buf, static_cast<std::size_t>(n));
    for (std::size_t nl; (nl = buffered.find('\n')) != std::string::npos; buffered.erase(0, nl + 1)) {
      const std::string line = buffered.substr(0, nl);
      if (line == "ready" && out.script < 0) out.script = now;
      if (line.rfind("paint ", 0) == 0) {
        out.paint = std::atof(line.c_str() + 6) - t0_epoch;
        out.cpu = tree_cpu_ms(pid);
      }
    }
  }
  close(fd);
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  return out;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

std::string load_average() {
  std::ifstream in("/proc/loadavg");
  std::string a, b, c;
  in >> a >> b >> c;
  return a + " " + b + " " + c;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string app = argc > 1 ? argv[1] : "build/vantorel";
  const std::string bare = argc > 2 ? argv[2] : "build/startup_bare";
  const int rounds = argc > 3 ? std::atoi(argv[3]) : 10;
  const std::string earlier = argc > 4 ? argv[4] : "";
  if (!std::getenv("DISPLAY")) {
    std::fprintf(stderr, "startup_bench needs a display: run it under xvfb-run\n");
    return 2;
  }
  char tmpl[] = "/tmp/vantorel-startup-XXXXXX";
  if (!mkdtemp(tmpl)) return 2;
  const fs::path home(tmpl);
  fs::create_directories(home / "run");
  fs::permissions(home / "run", fs::perms::owner_all, fs::perm_options::replace);

  std::vector<std::string> programs{app, bare};
  if (!earlier.empty()) programs.push_back(earlier);
  // One start of each first, so that all measure a warm disk cache and the
  // editor an existing database.
  for (const auto& p : programs) one_start(p, home);
  std::printf("load average before: %s\n", load_average().c_str());
  std::vector<std::vector<Start>> starts(programs.size());
  for (int i = 0; i < rounds; ++i) {
    for (std::size_t k = 0; k < programs.size(); ++k) {
      const std::size_t which = (k + static_cast<std::size_t>(i)) % programs.size();
      Start s = one_start(programs[which], home);
      if (s.script < 0 || s.paint < 0) {
        std::fprintf(stderr, "%s did not reach its %s\n", programs[which].c_str(),
                     s.script < 0 ? "page script" : "first contentful paint");
        fs::remove_all(home);
        return 1;
      }
      starts[which].push_back(s);
    }
  }
  fs::remove_all(home);
  std::printf("load average after:  %s\n", load_average().c_str());

  auto pick = [](const std::vector<Start>& v, double Start::*field) {
    std::vector<double> out;
    for (const Start& s : v) out.push_back(s.*field);
    return out;
  };
  const char* names[] = {"vantorel", "bare web view", "earlier build"};
  for (auto [field, what] :
       {std::pair{&Start::script, "page's first script"}, std::pair{&Start::paint, "first contentful paint"},
        std::pair{&Start::cpu, "first contentful paint, processor time of all its processes"}}) {
    const double reference = median(pick(starts[1], field));
    std::printf("start-up to the %s, median of %d:\n", what, rounds);
    for (std::size_t k = 0; k < programs.size(); ++k) {
      // The ratio of the medians, and the median of each round's own ratio.
      std::vector<double> per_round;
      for (int i = 0; i < rounds; ++i) per_round.push_back(starts[k][i].*field / starts[1][i].*field);
      const double m = median(pick(starts[k], field));
      std::printf("  %-14s %8.1f ms  ratio %.2f (per round %.2f)\n", names[k], m, reference > 0 ? m / reference : 0.0,
                  median(per_round));
    }
    if (!earlier.empty()) {
      const double a = median(pick(starts[0], field)), c = median(pick(starts[2], field));
      std::printf("  this build / earlier build %.2f\n", c > 0 ? a / c : 0.0);
    }
  }
  return 0;
}
