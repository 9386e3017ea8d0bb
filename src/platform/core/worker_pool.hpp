// The blocking pools on which asynchronous commands do their work, in two
// lanes: reading and saving files has a lane of its own, so work that can
// wait long (git, the network, searching a folder tree) can never take every
// thread a save needs.
#pragma once
#include <cstddef>
#include <functional>
#include <memory>

namespace vt {

enum class Lane {
  General,  // git, S3, search, file association
  Files,    // reading and saving files
};

class WorkerPool {
 public:
  // `threads` for the general lane; the file lane has threads of its own.
  explicit WorkerPool(std::size_t threads, std::size_t file_threads = default_file_lane_size());
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void post(std::function<void()> job, Lane lane = Lane::General);
  // Waits for every posted job to finish; no job may be posted afterwards.
  void join();

  // The pool whose job the calling thread is running, or nullptr.
  static WorkerPool* current();

  static std::size_t default_size();
  static std::size_t default_file_lane_size();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vt
