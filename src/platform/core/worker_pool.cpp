#include "platform/core/worker_pool.hpp"

#include <algorithm>
#include <asio/post.hpp>
#include <asio/thread_pool.hpp>
#include <thread>

namespace vt {

struct WorkerPool::Impl {
  Impl(std::size_t n, std::size_t files)
      : general(std::max<std::size_t>(1, n)), file_lane(std::max<std::size_t>(1, files)) {}
  asio::thread_pool general;
  asio::thread_pool file_lane;
};

WorkerPool::WorkerPool(std::size_t threads, std::size_t file_threads)
    : impl_(std::make_unique<Impl>(threads, file_threads)) {}
WorkerPool::~WorkerPool() { join(); }

namespace {
thread_local WorkerPool* t_current = nullptr;
}  // namespace

void WorkerPool::post(std::function<void()> job, Lane lane) {
  asio::post(lane == Lane::Files ? impl_->file_lane : impl_->general, [this, job = std::move(job)] {
    t_current = this;
    job();
  });
}

WorkerPool* WorkerPool::current() { return t_current; }

void WorkerPool::join() {
  impl_->general.join();
  impl_->file_lane.join();
}

std::size_t WorkerPool::default_size() {
  // Work here blocks on disks, child processes and the network as much as on
  // the processor, so the pool is wider than the core count.
  return std::max<std::size_t>(8, 2 * std::thread::hardware_concurrency());
}

std::size_t WorkerPool::default_file_lane_size() {
  // Saves of one document wait for each other in call order; saves of
  // different documents and reads run side by side up to this many.
  return 4;
}

}  // namespace vt
