// Workspace search over generated trees of Markdown files, timed against
// `grep -rniF` and against ripgrep doing the same capped work (the search's
// limits on folder depth, file size, matches per file and matching files) on
// the same tree and query in the same run. Prints the best of several runs
// (after one warm-up run each) and ratios.
//
//   search_bench [folder-for-trees]
//
// For whole-process figures, each side once as a command of its own (time
// them side by side with /usr/bin/time or hyperfine):
//   search_bench --ours FOLDER QUERY     our search, on the worker pool
//   search_bench --rg FOLDER QUERY       ripgrep with the same caps
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include "commands/workspace_search.hpp"
#include "platform/core/worker_pool.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// About 8 KB of Markdown per file; "rarelyseen" in one file of 50, and
// "workspace" a few times in every file.
void generate(const fs::path& root, int files) {
  std::mt19937 rng(42);
  const char* words[] = {"编辑", "文档",   "note", "markdown", "section", "列表",      "table", "image",
                         "同步", "folder", "link", "代码",     "quote",   "paragraph", "标题",  "content"};
  for (int i = 0; i < files; ++i) {
    fs::path dir = root / ("d" + std::to_string(i / 500)) / ("s" + std::to_string((i / 50) % 10));
    fs::create_directories(dir);
    std::string text = "# Document " + std::to_string(i) + "\n\n";
    int line = 0;
    while (text.size() < 8000) {
      ++line;
      std::string l;
      for (int w = 0; w < 12; ++w) {
        l += words[rng() % 16];
        l += ' ';
      }
      if (line % 25 == 0) l += "the Workspace search ";
      if (i % 50 == 0 && line == 40) l += "rarelyseen ";
      text += l + "\n";
    }
    std::ofstream(dir / ("file" + std::to_string(i) + ".md"), std::ios::binary) << text;
  }
}

double seconds_of(const std::function<void()>& fn, int runs) {
  fn();  // warm-up: the page cache holds the tree for every contender
  double best = 1e9;
  for (int r = 0; r < runs; ++r) {
    auto t0 = Clock::now();
    fn();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
  }
  return best;
}

// ripgrep with the search's caps: folders 24 deep below the root, files of
// 2 MiB at most, 20 matching lines per file, the same names searched and
// skipped, links followed; it is stopped once it has reported as many files
// as the search returns at most. Returns the number of files it reported.
std::size_t run_rg_capped(const std::string& root, const std::string& query) {
  const vt::SearchLimits limits;
  const std::string depth = std::to_string(limits.max_depth + 1);
  const std::string matches = std::to_string(limits.max_matches);
  int out[2];
  if (pipe(out) != 0) return 0;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    close(out[0]);
    close(out[1]);
    execlp("rg", "rg", "--no-config", "--no-ignore", "--follow", "--text", "--null", "--line-number", "--with-filename",
           "--no-heading", "--fixed-strings", "--ignore-case", "--max-count", matches.c_str(), "--max-depth",
           depth.c_str(), "--max-filesize", "2M", "--iglob", "*.md", "--iglob", "*.markdown", "--iglob", "*.txt",
           "--glob", "!node_modules", "--iglob", "!.*", "--", query.c_str(), root.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  std::unordered_set<std::string> files;
  std::string pending;
  char buf[1 << 16];
  bool stopped = false;
  ssize_t n;
  while (!stopped && (n = read(out[0], buf, sizeof buf)) > 0) {
    pending.append(buf, static_cast<std::size_t>(n));
    std::size_t at = 0;
    for (std::size_t end; (end = pending.find('\n', at)) != std::string::npos; at = end + 1) {
      const std::size_t nul = pending.find('\0', at);
      if (nul == std::string::npos || nul > end) continue;
      files.insert(pending.substr(at, nul - at));
      if (files.size() > limits.max_results) {
        stopped = true;
        break;
      }
    }
    pending.erase(0, at);
  }
  if (stopped) kill(pid, SIGTERM);
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return std::min(files.size(), limits.max_results);
}

void run_tool(const std::string& command) {
  int status = std::system((command + " > /dev/null 2>&1").c_str());
  (void)status;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--ours") {
    vt::WorkerPool pool(vt::WorkerPool::default_size());
    std::printf("%zu\n", vt::search_workspace(argv[2], argv[3], false, &pool).size());
    return 0;
  }
  if (argc == 4 && std::string(argv[1]) == "--rg") {
    std::printf("%zu\n", run_rg_capped(argv[2], argv[3]));
    return 0;
  }
  vt::WorkerPool pool(vt::WorkerPool::default_size());
  fs::path base = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "vantorel-search-bench";
  std::printf("%-8s %-12s %10s %10s %10s %12s %12s %8s\n", "files", "query", "search_s", "grep_s", "rg_s",
              "grep/search", "search/rg", "results");
  for (int files : {10000, 20000}) {
    fs::path root = base / ("tree" + std::to_string(files));
    if (!fs::exists(root / "done")) {
      fs::remove_all(root);
      generate(root, files);
      std::ofstream(root / "done") << "";
    }
    for (const char* query : {"workspace", "rarelyseen"}) {
      std::size_t results = 0;
      std::size_t rg_results = 0;
      double ours = seconds_of([&] { results = vt::search_workspace(root.string(), query, false, &pool).size(); }, 5);
      double grep =
          seconds_of([&] { run_tool("grep -rniF -- '" + std::string(query) + "' '" + root.string() + "'"); }, 3);
      double rg = seconds_of([&] { rg_results = run_rg_capped(root.string(), query); }, 5);
      std::printf("%-8d %-12s %10.3f %10.3f %10.3f %12.2f %12.2f %8zu (rg %zu)\n", files, query, ours, grep, rg,
                  grep / ours, ours / rg, results, rg_results);
    }
  }
  return 0;
}
