// Workspace search over generated trees of Markdown files, timed against
// `grep -rniF` and `rg -niF` on the same tree and query in the same run.
// Prints the best of several runs (after one warm-up run each) and ratios.
//
//   search_bench [folder-for-trees]
#include <stdlib.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>

#include "commands/workspace_search.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// About 8 KB of Markdown per file; "rarelyseen" in one file of 50, and
// "workspace" a few times in every file.
void generate(const fs::path& root, int files) {
  std::mt19937 rng(42);
  const char* words[] = {"编辑", "文档", "note", "markdown", "section", "列表", "table", "image", "同步", "folder",
                         "link", "代码", "quote", "paragraph", "标题", "content"};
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

void run_tool(const std::string& command) {
  int status = std::system((command + " > /dev/null 2>&1").c_str());
  (void)status;
}

}  // namespace

int main(int argc, char** argv) {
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
      double ours = seconds_of([&] { results = vt::search_workspace(root.string(), query, false).size(); }, 3);
      double grep = seconds_of([&] { run_tool("grep -rniF -- '" + std::string(query) + "' '" + root.string() + "'"); }, 3);
      double rg = seconds_of([&] { run_tool("rg -niF -- '" + std::string(query) + "' '" + root.string() + "'"); }, 3);
      std::printf("%-8d %-12s %10.3f %10.3f %10.3f %12.2f %12.2f %8zu\n", files, query, ours, grep, rg, grep / ours,
                  ours / rg, results);
    }
  }
  return 0;
}
