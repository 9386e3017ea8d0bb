// The host-alone reference of the page-level document benchmark
// (bench/page_documents_bench.mjs): read_text_file and write_text_file of
// one file, through the dispatcher in this process, as the host runs them for
// the page but without the web view. Prints one JSON line with the median
// milliseconds of each over the runs; handedSaveMs is the same save with the
// text handed over as the page's lane hands it: another thread writes it into
// a memory file a piece at a time while the host reads, checks and saves it
// (on the clock from the first piece to the save's answer).
// Usage: document_commands_bench FILE TARGET [runs]
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "commands/command_table.hpp"
#include "platform/core/memory_file.hpp"
#include "platform/core/worker_pool.hpp"

namespace {

using Clock = std::chrono::steady_clock;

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

struct Host {
  vt::ManagedState state;
  vt::WorkerPool pool{vt::WorkerPool::default_size()};
  MainQueue main;
  vt::Dispatcher d{state, pool, [this](std::function<void()> fn) { main.post(std::move(fn)); }};
  vt::Outcome call(const std::string& name, vt::Json args, vt::AttachedTexts attached = {}) {
    std::optional<vt::Outcome> out;
    vt::dispatch_command(
        d, name, std::move(args), [&](vt::Outcome o) { out = std::move(o); }, std::move(attached));
    while (!out) main.run_one();
    return std::move(*out);
  }
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: document_commands_bench FILE TARGET [runs]\n");
    return 2;
  }
  const std::string file = argv[1], target = argv[2];
  const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
  Host host;
  std::vector<double> reads, saves, handed_saves;
  for (int i = 0; i < runs; ++i) {
    auto t0 = Clock::now();
    vt::Outcome doc = host.call("read_text_file", {{"path", file}});
    reads.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    if (!doc.ok) {
      std::fprintf(stderr, "read failed: %s\n", doc.message().c_str());
      return 1;
    }
    // Built off the clock, as one record the text is moved into (a braced
    // list would copy the text while the record grows).
    vt::Json args = vt::make_record(3);
    args["path"] = target;
    args["content"] = std::move(doc.value["content"]);
    args["keepBom"] = false;
    auto t1 = Clock::now();
    vt::Outcome saved = host.call("write_text_file", std::move(args));
    saves.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t1).count());
    if (!saved.ok) {
      std::fprintf(stderr, "save failed: %s\n", saved.message().c_str());
      return 1;
    }

    // The page's lane: the text handed over while another thread writes it
    // a piece at a time, as the page does, and the host saves it as it comes.
    vt::Outcome again = host.call("read_text_file", {{"path", file}});
    const std::string& text = again.value["content"].get_ref<const std::string&>();
    auto t2 = Clock::now();
    auto hand_over = vt::new_text_hand_over();
    if (!hand_over) {
      std::fprintf(stderr, "no hand-over\n");
      return 1;
    }
    vt::AttachedTexts attached;
    attached.emplace_back("content", vt::AttachedText{std::make_shared<const vt::ArrivingText>(
                                         std::move(hand_over->second), text.size(), vt::kArrivingTextPatienceMs)});
    std::thread writer([&text, w = std::move(hand_over->first)]() mutable {
      constexpr std::size_t kPiece = 3u << 20;
      for (std::size_t at = 0; at < text.size(); at += kPiece) {
        if (!vt::append_text(w, std::string_view(text).substr(at, kPiece))) return;
      }
      vt::end_text(w, text.size());
    });
    vt::Json handed_args = vt::make_record(2);
    handed_args["path"] = target;
    handed_args["keepBom"] = false;
    vt::Outcome handed_saved = host.call("write_text_file", std::move(handed_args), std::move(attached));
    handed_saves.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t2).count());
    writer.join();
    if (!handed_saved.ok) {
      std::fprintf(stderr, "save of a text handed over failed: %s\n", handed_saved.message().c_str());
      return 1;
    }
  }
  std::printf("{\"readMs\":%.1f,\"saveMs\":%.1f,\"handedSaveMs\":%.1f,\"runs\":%d}\n", median(reads), median(saves),
              median(handed_saves), runs);
  return 0;
}
