#include "lib/worker_pool.hpp"

#include <algorithm>
#include <asio/post.hpp>
#include <asio/thread_pool.hpp>
#include <thread>

namespace vt {

struct WorkerPool::Impl {
  explicit Impl(std::size_t n) : pool(n) {}
  asio::thread_pool pool;
};

WorkerPool::WorkerPool(std::size_t threads) : impl_(std::make_unique<Impl>(threads)) {}
WorkerPool::~WorkerPool() { impl_->pool.join(); }

void WorkerPool::post(std::function<void()> job) { asio::post(impl_->pool, std::move(job)); }
void WorkerPool::join() { impl_->pool.join(); }

std::size_t WorkerPool::default_size() {
  // Work here blocks on disks, child processes and the network as much as on
  // the processor, so the pool is wider than the core count.
  return std::max<std::size_t>(8, 2 * std::thread::hardware_concurrency());
}

}  // namespace vt
