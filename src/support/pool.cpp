#include "support/pool.hpp"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include <tbb/global_control.h>
#include <tbb/info.h>

namespace selvarin::pool {
namespace {

// The stack of each worker: no smaller than that of a thread the system starts by default (a
// Python thread's), since workers run the Python code of log handlers too, which may recurse as
// deeply there as on the thread that called.
std::size_t worker_stack_size() {
  std::size_t size = tbb::global_control::active_value(tbb::global_control::thread_stack_size);
  pthread_attr_t defaults;
  if (pthread_getattr_default_np(&defaults) == 0) {
    std::size_t system = 0;
    if (pthread_attr_getstacksize(&defaults, &system) == 0) size = std::max(size, system);
    pthread_attr_destroy(&defaults);
  }
  return size;
}

struct Pool {
  explicit Pool(std::size_t threads)
      : limit(tbb::global_control::max_allowed_parallelism, threads),
        stack(tbb::global_control::thread_stack_size, worker_stack_size()),
        arena(static_cast<int>(threads)),
        threads(threads) {}
  tbb::global_control limit;  // caps the process's worker threads at the pool's size
  tbb::global_control stack;
  tbb::task_arena arena;
  std::size_t threads;
  bool forked = false;  // in the child of a fork, which has none of the arena's threads
};

// The pool is built at most once and never destroyed. Threads that nobody joins (Python's
// daemon threads) may still be inside a parallel step while the process exits and runs the
// destructors of its statics; their workers keep the arena, and the arena keeps the library's
// scheduler, until the process ends.
//
// Two locks: the build lock is held for the whole of a build, the worker hook included, so
// that no thread uses the pool before every worker has run it; the arena lock only while the
// library makes the arena and starts its threads, which a fork must not split. The fork
// handlers take the arena lock alone, so a fork waits for nothing the worker hook may wait for.
std::mutex g_build_mutex;
std::mutex g_arena_mutex;
Pool* g_pool = nullptr;  // written under both locks
std::atomic<Pool*> g_ready{nullptr};
ThreadHooks g_hooks;

thread_local bool t_in_parallel_step = false;

// Occupies every slot of the arena at once, so that every thread of it has started when it
// ends, and each but the calling thread has run `each` (when given) once. A thread that never
// arrives (the system gave fewer) ends the wait after a while rather than hanging the caller.
void on_every_thread(tbb::task_arena& arena, std::size_t threads, void (*each)()) {
  std::atomic<std::size_t> arrived{0};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  const std::thread::id caller = std::this_thread::get_id();
  arena.execute([&] {
    tbb::parallel_for(
        std::size_t{0}, threads,
        [&](std::size_t) {
          if (each != nullptr && std::this_thread::get_id() != caller) each();
          arrived.fetch_add(1, std::memory_order_acq_rel);
          while (arrived.load(std::memory_order_acquire) < threads &&
                 std::chrono::steady_clock::now() < deadline) {
            std::this_thread::yield();
          }
        },
        tbb::simple_partitioner());
  });
}

// Whether the system starts `count` threads that run at the same time: each is started and
// held until all are, then all end. The pool's library ends the process when it cannot start a
// worker, so the pool is built only after this has shown that it can.
bool system_starts_threads(std::size_t count) {
  std::vector<std::thread> started;
  started.reserve(count);
  std::mutex mutex;
  std::condition_variable released_cv;
  bool released = false;
  bool all = true;
  try {
    for (std::size_t i = 0; i < count; ++i) {
      started.emplace_back([&] {
        std::unique_lock lock(mutex);
        released_cv.wait(lock, [&] { return released; });
      });
    }
  } catch (const std::system_error&) {
    all = false;
  }
  {
    std::lock_guard lock(mutex);
    released = true;
  }
  released_cv.notify_all();
  for (std::thread& thread : started) thread.join();
  return all;
}

// One thread per logical processor, asked of the library as it is loaded: no other thread
// exists then, so no fork can split the library's first look at the processors, whose lock a
// child would otherwise wait for for ever.
const std::size_t g_default_threads =
    static_cast<std::size_t>(std::max(1, tbb::info::default_concurrency()));

std::size_t default_threads() { return g_default_threads; }

// Builds the pool of `threads` threads (0: the default size); the caller holds the build lock.
// Every thread is started under the arena lock, then each runs the worker hook outside it.
Pool& build_locked(std::size_t threads) {
  if (threads == 0) threads = default_threads();
  {
    const std::lock_guard lock(g_arena_mutex);
    g_pool = new Pool(threads);
    on_every_thread(g_pool->arena, threads, nullptr);
  }
  if (g_hooks.worker != nullptr) on_every_thread(g_pool->arena, threads, g_hooks.worker);
  g_ready.store(g_pool, std::memory_order_release);
  return *g_pool;
}

// Runs `build`, which takes the build lock and may build the pool, through the build hook.
template <class Build>
void build_through_hook(Build& build) {
  if (g_hooks.build == nullptr) return build();
  g_hooks.build([](void* context) { (*static_cast<Build*>(context))(); }, &build);
}

Pool& get() {
  if (Pool* pool = g_ready.load(std::memory_order_acquire)) return *pool;
  Pool* pool = nullptr;
  auto build = [&] {
    const std::lock_guard lock(g_build_mutex);
    // A system that cannot start the default workers gets a pool of the calling thread alone,
    // which gives the same results, only later.
    pool = g_pool ? g_pool : &build_locked(system_starts_threads(default_threads() - 1) ? 0 : 1);
  };
  build_through_hook(build);
  return *pool;
}

}  // namespace

std::size_t max_threads() { return std::max<std::size_t>(256, 4 * default_threads()); }

Result<bool> build(std::size_t threads) {
  Result<bool> built = false;
  auto build = [&] {
    const std::lock_guard lock(g_build_mutex);
    if (g_pool) return;
    if (threads > max_threads()) {
      built = Error::value(fmt::format(
          "The worker pool can have at most {} threads (four per logical processor, at least "
          "256), got {}",
          max_threads(), threads));
      return;
    }
    // The calling thread is one of the pool's threads; the others are started by the library.
    const std::size_t size = threads == 0 ? default_threads() : threads;
    if (!system_starts_threads(size - 1)) {
      built = Error::runtime(
          fmt::format("The system could not start the threads of a worker pool of {}", size));
      return;
    }
    build_locked(size);
    built = true;
  };
  build_through_hook(build);
  return built;
}

std::size_t thread_count() { return get().threads; }

bool in_parallel_step() noexcept { return t_in_parallel_step; }

void set_thread_hooks(ThreadHooks hooks) { g_hooks = hooks; }

void lock_for_fork() { g_arena_mutex.lock(); }
void unlock_after_fork() { g_arena_mutex.unlock(); }

// The child's thread may unlock the arena lock: a plain mutex does not check its owner. The
// build lock may be held by a thread the child does not have, so it starts afresh; a pool being
// built is ready there, to be used as forked.
void unlock_in_child() {
  if (g_pool != nullptr) {
    g_pool->forked = true;
    g_ready.store(g_pool, std::memory_order_release);
  }
  new (&g_build_mutex) std::mutex;
  g_arena_mutex.unlock();
}

namespace detail {
tbb::task_arena* arena() {
  if (!may_enter()) return nullptr;
  Pool& pool = get();
  return pool.forked ? nullptr : &pool.arena;
}

bool may_enter() { return g_hooks.may_enter == nullptr || g_hooks.may_enter(); }

ParallelStep::ParallelStep() noexcept : outer_(t_in_parallel_step) { t_in_parallel_step = true; }
ParallelStep::~ParallelStep() { t_in_parallel_step = outer_; }
}  // namespace detail

}  // namespace selvarin::pool
