// Reading and saving 64 MiB documents through the real commands, as ratios
// against the system's own tools on the same files in the same run:
//   reading UTF-8        vs  cat FILE > /dev/null
//   reading GBK          vs  iconv -f GBK -t UTF-8 FILE > /dev/null
//   reading UTF-16LE     vs  iconv -f UTF-16 -t UTF-8 FILE > /dev/null
//   saving               vs  cp FILE COPY && sync COPY
// plus the cost of writing the reply record as the JSON text the page gets.
// Each pair of runs times ours and then the reference, one after the other,
// and the figures are the medians over the pairs (the ratio is the median of
// the pairs' ratios), so a machine whose speed drifts still compares like
// with like. Page faults per read are the whole process's, counted by the
// system.
// Usage: text_files_bench [folder for the files, default /tmp]
//
// For whole-process figures, one command each (time them side by side with
// /usr/bin/time or hyperfine against `cat FILE` and `cp FILE COPY && sync COPY`):
//   text_files_bench --read FILE          read_text_file through the dispatcher
//   text_files_bench --save FILE TARGET   write_text_file of FILE's text to TARGET
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "commands/command_table.hpp"
#include "lib/text.hpp"
#include "platform/core/worker_pool.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::size_t kSize = 64u << 20;
constexpr int kRuns = 11;

// The main loop stand-in: replies are queued here and run by the caller.
struct MainQueue {
  std::mutex m;
  std::condition_variable cv;
  std::deque<std::function<void()>> q;
  void post(std::function<void()> fn) {
    {
      std::lock_guard<std::mutex> g(m);
      q.push_back(std::move(fn));
    }
    cv.notify_all();
  }
  void run_one() {
    std::function<void()> fn;
    {
      std::unique_lock<std::mutex> g(m);
      cv.wait(g, [&] { return !q.empty(); });
      fn = std::move(q.front());
      q.pop_front();
    }
    fn();
  }
};

struct Bridge {
  vt::ManagedState state;
  vt::WorkerPool pool{4};
  MainQueue main;
  vt::Dispatcher d{state, pool, [this](std::function<void()> fn) { main.post(std::move(fn)); }};
  vt::Outcome call(const std::string& name, vt::Json args) {
    std::optional<vt::Outcome> out;
    vt::dispatch_command(d, name, std::move(args), [&](vt::Outcome o) { out = std::move(o); });
    while (!out) main.run_one();
    return std::move(*out);
  }
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

template <class F>
double time_ms(F&& f) {
  auto t0 = Clock::now();
  f();
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

long page_faults() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return u.ru_minflt + u.ru_majflt;
}

// Medians over kRuns pairs, ours first in each pair. `prepare` runs before
// each of ours, off the clock.
struct Paired {
  double ours = 0, ref = 0, ratio = 0;
};
template <class Prepare, class Ours, class Ref>
Paired paired(Prepare&& prepare, Ours&& ours, Ref&& ref) {
  std::vector<double> a, b, r;
  for (int i = 0; i < kRuns; ++i) {
    prepare();
    a.push_back(time_ms(ours));
    b.push_back(time_ms(ref));
    r.push_back(a.back() / b.back());
  }
  return {median(a), median(b), median(r)};
}
template <class Ours, class Ref>
Paired paired(Ours&& ours, Ref&& ref) {
  return paired([] {}, ours, ref);
}

void shell(const std::string& cmd) {
  if (std::system(cmd.c_str()) != 0) {
    std::fprintf(stderr, "failed: %s\n", cmd.c_str());
    std::exit(1);
  }
}

void write_bytes(const fs::path& p, const std::string& bytes) {
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Chinese prose with some ASCII markup, one line at a time, up to kSize.
template <class Hanzi>
std::string make_text(Hanzi hanzi) {
  std::mt19937 rng(42);
  std::string s;
  s.reserve(kSize);
  while (s.size() + 200 < kSize) {
    s += "## ";
    for (int i = 0; i < 40; ++i) s += hanzi(rng);
    s += " **markdown** text, `code` and [a link](https://example.com)\n";
  }
  while (s.size() < kSize) s += '\n';
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--read") {
    Bridge b;
    vt::Outcome o = b.call("read_text_file", {{"path", argv[2]}});
    if (!o.ok) std::fprintf(stderr, "read failed: %s\n", o.message().c_str());
    return o.ok ? 0 : 1;
  }
  if (argc == 4 && std::string(argv[1]) == "--save") {
    Bridge b;
    vt::Outcome doc = b.call("read_text_file", {{"path", argv[2]}});
    if (!doc.ok) return 1;
    vt::Json args = vt::make_record(3);
    args["path"] = argv[3];
    args["content"] = std::move(doc.value["content"]);
    args["keepBom"] = false;
    vt::Outcome o = b.call("write_text_file", std::move(args));
    if (!o.ok) std::fprintf(stderr, "save failed: %s\n", o.message().c_str());
    return o.ok ? 0 : 1;
  }
  fs::path dir = fs::path(argc > 1 ? argv[1] : "/tmp") / ("vantorel-bench-" + std::to_string(getpid()));
  fs::create_directories(dir);

  // GBK: two-byte codes of the GB2312 hanzi area; UTF-8 and UTF-16 of CJK
  // ideographs.
  std::uniform_int_distribution<int> lead(0xB0, 0xD6), trail(0xA1, 0xFE), cjk(0x4E00, 0x9FA5);
  const std::string gbk = make_text([&](std::mt19937& r) {
    return std::string{static_cast<char>(lead(r)), static_cast<char>(trail(r))};
  });
  const std::string utf8 = make_text([&](std::mt19937& r) {
    int c = cjk(r);
    return std::string{static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
                       static_cast<char>(0x80 | (c & 0x3F))};
  });
  std::string utf16 = "\xFF\xFE";
  {
    std::mt19937 rng(7);
    while (utf16.size() + 2 <= kSize) {
      int c = (utf16.size() / 2) % 48 == 47 ? '\n' : cjk(rng);
      utf16 += static_cast<char>(c & 0xFF);
      utf16 += static_cast<char>(c >> 8);
    }
  }
  write_bytes(dir / "utf8.md", utf8);
  write_bytes(dir / "gbk.md", gbk);
  write_bytes(dir / "utf16.md", utf16);

  Bridge b;
  auto read = [&](const char* name) {
    const std::string path = (dir / name).string();
    return [&b, path] {
      vt::Outcome o = b.call("read_text_file", {{"path", path}});
      if (!o.ok) std::fprintf(stderr, "read failed: %s\n", o.message().c_str());
    };
  };
  auto tool = [](std::string cmd) { return [cmd = std::move(cmd)] { shell(cmd); }; };
  const std::string d = dir.string();

  // Warm the page cache.
  shell("cat " + d + "/*.md > /dev/null");
  const long faults_before = page_faults();
  const Paired r_utf8 = paired(read("utf8.md"), tool("cat " + d + "/utf8.md > /dev/null"));
  const double faults_per_read = static_cast<double>(page_faults() - faults_before) / kRuns;
  const Paired r_gbk = paired(read("gbk.md"), tool("iconv -f GBK -t UTF-8 " + d + "/gbk.md > /dev/null"));
  const Paired r_16 = paired(read("utf16.md"), tool("iconv -f UTF-16 -t UTF-8 " + d + "/utf16.md > /dev/null"));

  vt::Outcome doc = b.call("read_text_file", {{"path", (dir / "utf8.md").string()}});
  std::size_t reply_bytes = 0;
  const double dump_ms = median([&] {
    std::vector<double> v;
    for (int i = 0; i < 3; ++i) v.push_back(time_ms([&] { reply_bytes = doc.value.dump().size(); }));
    return v;
  }());

  // Both replace the file their last run wrote. The call's arguments are
  // built before the clock starts: only the command is timed.
  vt::Json save_args;
  const Paired r_save = paired(
      [&] {
        save_args = vt::make_record(3);
        save_args["path"] = (dir / "saved.md").string();
        save_args["content"] = utf8;
        save_args["keepBom"] = false;
      },
      [&] {
        vt::Outcome o = b.call("write_text_file", std::move(save_args));
        if (!o.ok) std::fprintf(stderr, "save failed: %s\n", o.message().c_str());
      },
      tool("cp " + d + "/utf8.md " + d + "/copy.md && sync " + d + "/copy.md"));

  std::printf("64 MiB documents, medians of %d pairs of runs\n", kRuns);
  std::printf("%-34s %9s %9s %7s\n", "", "ours ms", "ref ms", "ratio");
  auto row = [](const char* what, const Paired& p) {
    std::printf("%-34s %9.1f %9.1f %7.2f\n", what, p.ours, p.ref, p.ratio);
  };
  row("read UTF-8 vs cat", r_utf8);
  row("read GBK vs iconv -f GBK", r_gbk);
  row("read UTF-16LE vs iconv -f UTF-16", r_16);
  row("save vs cp + sync", r_save);
  std::printf("%-34s %9.1f\n", "page faults per UTF-8 read", faults_per_read);
  std::printf("%-34s %9.1f   (%zu bytes of JSON text)\n", "reply record written as JSON", dump_ms, reply_bytes);
  fs::remove_all(dir);
  return 0;
}
