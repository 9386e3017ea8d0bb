// Shared fixtures for host tests: temporary folders and a dispatcher with a
// main-thread queue that a test pumps itself.
#pragma once
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "commands/command_table.hpp"
#include "platform/core/worker_pool.hpp"

namespace vt::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

void write_file(const std::filesystem::path& p, std::string_view bytes);
std::string read_file(const std::filesystem::path& p);

// Stands in for the GTK main loop: replies of asynchronous commands are queued
// here and delivered when the test pumps.
class MainQueue {
 public:
  void post(std::function<void()> fn);
  // Runs queued functions until pred() holds (waiting for new ones as needed).
  void pump_until(const std::function<bool()>& pred);
  void pump_once();

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> q_;
};

class Harness {
 public:
  Harness();
  ManagedState state;
  WorkerPool pool{8};
  MainQueue main;
  Dispatcher dispatcher;
  // Calls a command and waits for its one reply. Fails the test when the name
  // is not handled or the reply comes more than once.
  // `attached` are texts that come beside the JSON arguments.
  Outcome call(const std::string& name, Json args = Json::object(), AttachedTexts attached = {});
  // Like call, but only starts the call; the reply lands in *out.
  void start(const std::string& name, Json args, std::optional<Outcome>* out, AttachedTexts attached = {});
};

}  // namespace vt::test
