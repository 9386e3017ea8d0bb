// git_status on a repository of 10,000 committed files (a few of them changed,
// a few untracked, an upstream configured), timed against a plain
// `git status --porcelain` in the same repository in the same run.
// Prints the median of several runs (after a warm-up) and the ratio.
//
//   git_status_bench [folder-for-the-repository]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "commands/git.hpp"
#include "platform/core/process.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

bool git(const fs::path& cwd, std::vector<std::string> args) {
  vt::ProcessRequest r{"git", std::move(args), cwd.string(), {}, {}, true};
  auto res = vt::run_process(r);
  if (res.exit_code != 0) std::fprintf(stderr, "git failed: %s\n", res.err.c_str());
  return res.exit_code == 0;
}

double median_seconds(const std::function<void()>& fn, int runs) {
  fn();  // warm-up: index and files in the page cache for both contenders
  std::vector<double> t;
  for (int i = 0; i < runs; ++i) {
    auto t0 = Clock::now();
    fn();
    t.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
  }
  std::sort(t.begin(), t.end());
  return t[t.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  fs::path base = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "vantorel-git-bench";
  fs::path repo = base / "repo", remote = base / "remote.git";
  const int files = 10000;
  if (!fs::exists(repo / ".git")) {
    fs::remove_all(base);
    fs::create_directories(repo);
    fs::create_directories(remote);
    git(remote, {"init", "-q", "--bare", "-b", "main"});
    git(repo, {"init", "-q", "-b", "main"});
    for (int i = 0; i < files; ++i) {
      fs::path dir = repo / ("d" + std::to_string(i / 500)) / ("s" + std::to_string((i / 50) % 10));
      fs::create_directories(dir);
      std::ofstream(dir / ("note" + std::to_string(i) + ".md"))
          << "# Note " << i << "\n\nSome text of note " << i << ".\n";
    }
    git(repo, {"add", "-A"});
    git(repo, {"-c", "user.name=bench", "-c", "user.email=bench@localhost", "commit", "-q", "-m", "seed"});
    git(repo, {"remote", "add", "origin", remote.string()});
    git(repo, {"push", "-q", "-u", "origin", "main"});
    for (int i = 0; i < 5; ++i) std::ofstream(repo / "d0" / "s0" / ("note" + std::to_string(i) + ".md")) << "changed\n";
    for (int i = 0; i < 5; ++i) std::ofstream(repo / ("new" + std::to_string(i) + ".md")) << "new\n";
  }

  const int runs = 15;
  vt::GitStatus last;
  double ours = median_seconds([&] { last = vt::collect_git_status(repo.string()); }, runs);
  double plain = median_seconds(
      [&] {
        vt::ProcessRequest r{"git", {"status", "--porcelain"}, repo.string(), {}, {}, true};
        vt::run_process(r);
      },
      runs);
  std::printf("files %d, dirtyCount %u, hasUpstream %d\n", files, last.dirty_count, last.has_upstream ? 1 : 0);
  std::printf("git_status            %8.1f ms (median of %d)\n", ours * 1e3, runs);
  std::printf("git status --porcelain %7.1f ms (median of %d)\n", plain * 1e3, runs);
  std::printf("ratio                 %8.2f\n", ours / plain);
  return 0;
}
