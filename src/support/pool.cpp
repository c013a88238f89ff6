#include "support/pool.hpp"

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

#include <tbb/global_control.h>
#include <tbb/info.h>

namespace selvarin::pool {
namespace {

struct Pool {
  explicit Pool(std::size_t threads)
      : limit(tbb::global_control::max_allowed_parallelism, threads),
        arena(static_cast<int>(threads)) {}
  tbb::global_control limit;  // caps the process's worker threads at the pool's size
  tbb::task_arena arena;
};

std::mutex g_mutex;
std::unique_ptr<Pool> g_pool;
std::atomic<Pool*> g_ready{nullptr};

// Occupies every slot of the arena at once, so that all its workers have started when it ends.
// A worker that never arrives (the system gave fewer threads) ends the wait after a while
// rather than hanging the caller.
void start_workers(tbb::task_arena& arena, std::size_t threads) {
  std::atomic<std::size_t> arrived{0};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  arena.execute([&] {
    tbb::parallel_for(
        std::size_t{0}, threads,
        [&](std::size_t) {
          arrived.fetch_add(1, std::memory_order_acq_rel);
          while (arrived.load(std::memory_order_acquire) < threads &&
                 std::chrono::steady_clock::now() < deadline) {
            std::this_thread::yield();
          }
        },
        tbb::simple_partitioner());
  });
}

Pool& build_locked(std::size_t threads) {
  if (threads == 0) threads = static_cast<std::size_t>(tbb::info::default_concurrency());
  g_pool = std::make_unique<Pool>(threads);
  start_workers(g_pool->arena, threads);
  g_ready.store(g_pool.get(), std::memory_order_release);
  return *g_pool;
}

Pool& get() {
  if (Pool* pool = g_ready.load(std::memory_order_acquire)) return *pool;
  std::lock_guard lock(g_mutex);
  return g_pool ? *g_pool : build_locked(0);
}

}  // namespace

bool build(std::size_t threads) {
  std::lock_guard lock(g_mutex);
  if (g_pool) return false;
  build_locked(threads);
  return true;
}

std::size_t thread_count() { return static_cast<std::size_t>(get().arena.max_concurrency()); }

namespace detail {
tbb::task_arena& arena() { return get().arena; }
}  // namespace detail

}  // namespace selvarin::pool
