// The single instance on Windows, with real processes: later starts hand
// their arguments to the running instance over the named pipe.
#include <gtest/gtest.h>
#include <windows.h>

#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/process.hpp"
#include "platform/core/single_instance.hpp"
#include "platform/core/single_instance_message.hpp"
#include "platform/core/win_text.hpp"
#include "win_support.hpp"

namespace vt {
namespace {

// An application identifier no other test uses.
std::string unique_app_id(const char* what) {
  // Adding the process id keeps the ids of test processes that run at the same time apart, and
  // each test passes its own word.
  return std::string("app.vantorel.test.") + what + "." + std::to_string(GetCurrentProcessId());
}

// What the running instance received, in order.
class Received {
 public:
  // This is called from the listen callback, so the list is guarded and waiters are woken after
  // each append.
  void add(SecondStart s) {
    std::lock_guard<std::mutex> guard(lock_);
    starts_.push_back(std::move(s));
    changed_.notify_all();
  }
  // Waits at most 60 seconds for n starts and returns a copy of everything received; on timeout
  // the copy can hold fewer than n, so callers check the size.
  std::vector<SecondStart> wait_for(std::size_t n) {
    std::unique_lock<std::mutex> guard(lock_);
    changed_.wait_for(guard, std::chrono::seconds(60), [&] { return starts_.size() >= n; });
    return starts_;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<SecondStart> starts_;
};

// Runs the probe's "si" command with the id and working folder, then the arguments; the tests
// expect it to print "handed" when a running instance took the message and "first" when it claimed
// the id itself.
ProcessResult later_start(const std::string& app_id, const std::string& cwd, const std::vector<std::string>& args) {
  std::vector<std::string> probe_args{"si", app_id, cwd};
  probe_args.insert(probe_args.end(), args.begin(), args.end());
  return run_process({wintest::probe_path(), probe_args, "", {}, std::chrono::seconds(60), true});
}

TEST(WindowsSingleInstance, LaterStartsHandOverExactBytesInOrder) {
  const std::string app_id = unique_app_id("order");
  // The claim must succeed here, and listen runs before any later start so no message goes
  // unheard.
  auto first = SingleInstance::claim_or_hand_over(app_id, {"vantorel.exe"}, "C:\\");
  ASSERT_NE(first, nullptr);
  Received received;
  first->listen([&](SecondStart s) { received.add(std::move(s)); });

  const std::vector<std::pair<std::string, std::vector<std::string>>> starts = {
      {"C:\\users\\用户\\文档", {"笔记 一.md", "D:\\notes\\two.markdown"}},
      {"D:\\", {"", "with \"quotes\" and spaces", "trailing\\", "-flag"}},
      {"C:\\x", {}},
      {"E:\\深\\层 folder", {"😀.md", "a\\\\\"b.md", "%PATH%.md"}},
  };
  // The starts run one after another, each waiting for its child, so the messages have a fixed
  // order to compare against.
  for (const auto& [cwd, args] : starts) {
    ProcessResult r = later_start(app_id, cwd, args);
    ASSERT_TRUE(r.started) << r.start_error;
    EXPECT_EQ(r.out, "handed");
  }
  // Each later start has ended only after the instance took its message.
  const auto got = received.wait_for(starts.size());
  ASSERT_EQ(got.size(), starts.size());
  for (std::size_t i = 0; i < starts.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got[i].cwd, starts[i].first);
    EXPECT_EQ(got[i].args, starts[i].second);
  }
}

// Six children start at once from threads, so arrival order is not fixed; the comparison uses
// sets, and the size check catches duplicates that a set would hide.
TEST(WindowsSingleInstance, StartsAtOnceAllArriveWhole) {
  const std::string app_id = unique_app_id("burst");
  auto first = SingleInstance::claim_or_hand_over(app_id, {"vantorel.exe"}, "C:\\");
  ASSERT_NE(first, nullptr);
  Received received;
  first->listen([&](SecondStart s) { received.add(std::move(s)); });

  constexpr int kStarts = 6;
  std::vector<std::thread> starters;
  std::vector<ProcessResult> results(kStarts);
  for (int i = 0; i < kStarts; ++i) {
    starters.emplace_back([&, i] {
      results[i] = later_start(app_id, "C:\\start" + std::to_string(i), {"file " + std::to_string(i) + ".md"});
    });
  }
  for (auto& t : starters) t.join();
  for (const auto& r : results) EXPECT_EQ(r.out, "handed") << r.start_error << r.err;
  const auto got = received.wait_for(kStarts);
  std::set<std::pair<std::string, std::vector<std::string>>> seen;
  for (const auto& s : got) seen.insert({s.cwd, s.args});
  std::set<std::pair<std::string, std::vector<std::string>>> expected;
  for (int i = 0; i < kStarts; ++i)
    expected.insert({"C:\\start" + std::to_string(i), {"file " + std::to_string(i) + ".md"}});
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(got.size(), static_cast<std::size_t>(kStarts));
}

TEST(WindowsSingleInstance, BrokenMessagesAreDroppedAndTheNextStartArrives) {
  const std::string app_id = unique_app_id("broken");
  auto first = SingleInstance::claim_or_hand_over(app_id, {"vantorel.exe"}, "C:\\");
  ASSERT_NE(first, nullptr);
  Received received;
  first->listen([&](SecondStart s) { received.add(std::move(s)); });

  // The pipe's name is the app id joined by "-" to the user's SID, under \\.\pipe\.
  const std::wstring pipe = L"\\\\.\\pipe\\" + widen(app_id) + L"-" + windows_user_sid();
  const std::string too_long = std::string("\xff\xff\xff\x7f", 4) + "xxxx";
  // A valid encoded message with its last byte cut off.
  std::string truncated = handover::encode({"a.md"}, "C:\\", "");
  truncated.pop_back();
  for (const std::string& bytes : {too_long, truncated}) {
    HANDLE h = INVALID_HANDLE_VALUE;
    // Opening fails while the pipe has no free instance, so the test waits up to 100 ms for one
    // and retries, at most 100 times.
    for (int attempt = 0; attempt < 100 && h == INVALID_HANDLE_VALUE; ++attempt) {
      h = CreateFileW(pipe.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
      if (h == INVALID_HANDLE_VALUE) WaitNamedPipeW(pipe.c_str(), 100);
    }
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << GetLastError() << " at " << bytes.size();
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
    CloseHandle(h);
  }
  // A well-formed start after the two broken messages must still be handed over and must be the
  // only start received.
  ProcessResult r = later_start(app_id, "C:\\after", {"after.md"});
  EXPECT_EQ(r.out, "handed");
  const auto got = received.wait_for(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].cwd, "C:\\after");
  EXPECT_EQ(got[0].args, std::vector<std::string>{"after.md"});
}

TEST(WindowsSingleInstance, TheNextStartAfterTheInstanceEndsRunsItself) {
  const std::string app_id = unique_app_id("again");
  {
    auto first = SingleInstance::claim_or_hand_over(app_id, {"vantorel.exe"}, "C:\\");
    ASSERT_NE(first, nullptr);
    first->listen([](SecondStart) {});
    EXPECT_EQ(later_start(app_id, "C:\\", {"x.md"}).out, "handed");
  }
  // With no instance left, the probe's start claims the id itself.
  EXPECT_EQ(later_start(app_id, "C:\\", {"x.md"}).out, "first");
  // Another application identifier is another instance.
  auto first = SingleInstance::claim_or_hand_over(app_id, {"vantorel.exe"}, "C:\\");
  ASSERT_NE(first, nullptr);
  // While this id is held, a start with a different id must still claim its own instance.
  EXPECT_EQ(later_start(app_id + ".other", "C:\\", {}).out, "first");
}

}  // namespace
}  // namespace vt
