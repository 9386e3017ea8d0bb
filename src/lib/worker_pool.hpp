// The blocking pool on which asynchronous commands do their work.
#pragma once
#include <cstddef>
#include <functional>
#include <memory>

namespace vt {

class WorkerPool {
 public:
  explicit WorkerPool(std::size_t threads);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void post(std::function<void()> job);
  // Waits for every posted job to finish; no job may be posted afterwards.
  void join();

  static std::size_t default_size();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vt
