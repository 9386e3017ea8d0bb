/*
 * Implements the shared test helpers: temporary folders, whole-file reading and writing, a queue
 * that stands in for the main loop, and a command harness. Replies the dispatcher posts to the
 * main thread are queued in MainQueue. call() pumps that queue on the test's own thread until the
 * reply has been stored.
 */
#include "support/test_support.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <sstream>

namespace vt::test {

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "vantorel-test-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Owner permissions are added first, so folders a test made unreadable can still be removed.
  // Errors are ignored.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

void write_file(const std::filesystem::path& p, std::string_view bytes) {
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!f) throw std::runtime_error("cannot write " + p.string());
}

std::string read_file(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

void MainQueue::post(std::function<void()> fn) {
  {
    std::lock_guard<std::mutex> g(m_);
    q_.push_back(std::move(fn));
  }
  cv_.notify_all();
}

void MainQueue::pump_once() {
  std::function<void()> fn;
  {
    std::unique_lock<std::mutex> g(m_);
    // The wait has no timeout, so pump_until blocks forever if the awaited reply is never posted.
    cv_.wait(g, [&] { return !q_.empty(); });
    fn = std::move(q_.front());
    q_.pop_front();
  }
  // Runs outside the lock, so fn may post further functions without deadlocking.
  fn();
}

void MainQueue::pump_until(const std::function<bool()>& pred) {
  while (!pred()) pump_once();
}

Harness::Harness() : dispatcher{state, pool, [this](std::function<void()> fn) { main.post(std::move(fn)); }} {}

void Harness::start(const std::string& name, Json args, std::optional<Outcome>* out, AttachedTexts attached) {
  // Every copy of the reply callback shares this counter, so a second reply fails the test.
  auto count = std::make_shared<int>(0);
  bool handled = dispatch_command(
      dispatcher, name, std::move(args),
      [out, count, name](Outcome o) {
        ++*count;
        EXPECT_EQ(*count, 1) << "second reply to " << name;
        *out = std::move(o);
      },
      std::move(attached));
  EXPECT_TRUE(handled) << name << " was not handled";
  // An unhandled name still gets an outcome, so call() does not wait forever.
  if (!handled) *out = Outcome::failure(not_found_message(name));
}

Outcome Harness::call(const std::string& name, Json args, AttachedTexts attached) {
  std::optional<Outcome> out;
  start(name, std::move(args), &out, std::move(attached));
  main.pump_until([&] { return out.has_value(); });
  return *out;
}

}  // namespace vt::test
