// Start-up time of the editor, from exec to the first script of its page
// (its first message over the page bridge), as a ratio against a bare
// WebKitGTK window loading a one-line page, measured alternately in one run.
// An earlier build of the editor, when given, is measured in the same rounds.
// Needs a display (run under xvfb-run). Usage:
//   xvfb-run -a build/startup_bench [build/vantorel] [build/startup_bare] [rounds] [earlier/vantorel]
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Starts program with a probe FIFO, waits until the program writes to it, then
// ends the program. Returns milliseconds from fork to the probe, or -1.
double one_start(const std::string& program, const fs::path& data_home) {
  const fs::path fifo = data_home / "probe";
  fs::remove(fifo);
  if (mkfifo(fifo.c_str(), 0600) != 0) return -1;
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
  int fd = open(fifo.c_str(), O_RDONLY);  // blocks until the program opens it
  char buf[16];
  ssize_t n = fd >= 0 ? read(fd, buf, sizeof buf) : -1;
  const auto t1 = Clock::now();
  if (fd >= 0) close(fd);
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  if (n <= 0) return -1;
  return std::chrono::duration<double, std::milli>(t1 - t0).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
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

  // One start of each first, so both measure a warm disk cache and the app
  // an existing database.
  one_start(app, home);
  one_start(bare, home);
  if (!earlier.empty()) one_start(earlier, home);
  std::vector<double> a, b, c;
  for (int i = 0; i < rounds; ++i) {
    double x = one_start(app, home), y = one_start(bare, home);
    double z = earlier.empty() ? 0 : one_start(earlier, home);
    if (x < 0 || y < 0 || z < 0) {
      std::fprintf(stderr, "a start did not reach its page script\n");
      fs::remove_all(home);
      return 1;
    }
    a.push_back(x);
    b.push_back(y);
    c.push_back(z);
  }
  fs::remove_all(home);
  const double ma = median(a), mb = median(b), mc = median(c);
  std::printf(
      "start-up to the page's first script, median of %d: vantorel %.1f ms, bare web view %.1f ms, ratio %.2f\n",
      rounds, ma, mb, mb > 0 ? ma / mb : 0.0);
  if (!earlier.empty()) {
    std::printf("  earlier build %.1f ms, ratio %.2f to the bare web view; this build / earlier build %.2f\n", mc,
                mb > 0 ? mc / mb : 0.0, mc > 0 ? ma / mc : 0.0);
  }
  return 0;
}
