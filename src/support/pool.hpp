// The process-wide worker pool: one work-stealing pool, sized once, that serves every parallel
// step. Parallel steps are called only with the interpreter lock released, so workers that log
// can take it. The pool is never destroyed: a call that still runs on it while the process
// exits keeps its workers and their arena.
#pragma once

#include <cstddef>
#include <optional>
#include <type_traits>
#include <vector>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include "support/result.hpp"

namespace selvarin::pool {

// The most threads the pool may have: four per logical processor, and at least 256. More
// threads than that cannot make a search faster, only exhaust the system's threads and memory.
std::size_t max_threads();

// Builds the pool with `threads` threads (0: one per logical processor) and returns once every
// worker has started. Returns false, changing nothing, when the pool already exists. A count
// above max_threads() is a value error naming the maximum, and a system that cannot start that
// many threads at once a runtime error; in both cases nothing is built.
Result<bool> build(std::size_t threads);

// The number of threads of the pool; builds it with the default size when none exists yet.
std::size_t thread_count();

// Whether the calling thread runs a body of a parallel step now: a worker of the pool, or the
// thread that called parallel_map while it takes part in the work.
bool in_parallel_step() noexcept;

// What a layer above the pool needs on the pool's threads, set once before the pool is built;
// without them the pool is built and used as it is.
// - `build` runs on the thread that builds the pool and must call `start(context)` once: that
//   builds the pool and runs `worker` on each of the pool's other threads before any work.
//   `worker` runs while no thread holds the lock the fork handlers take (the bindings make a
//   Python thread state there, which may wait for the interpreter's own locks, also for a fork
//   in progress); the build stays serialised, and unused, until every worker has run it.
// - `may_enter` is asked on a thread before it enters the pool's library: before a parallel
//   step, and by each body of one before its range. True: as usual. False: the step runs on the
//   calling thread alone (a body's answer goes unused). A thread that must never enter it again
//   (the process is ending, and its exit tears the library down) is stopped inside the hook,
//   which does not return.
struct ThreadHooks {
  void (*build)(void (*start)(void*), void* context) = nullptr;
  void (*worker)() = nullptr;
  bool (*may_enter)() = nullptr;
};
void set_thread_hooks(ThreadHooks hooks);

// The handlers that keep the pool whole across fork(): the forking thread holds the pool's
// lock across the fork, so that a child never starts with a pool half built; the child, which
// has none of the pool's threads, runs parallel steps on its own thread.
void lock_for_fork();
void unlock_after_fork();
void unlock_in_child();

namespace detail {
// The pool's arena, built on first use; null where a step runs on the calling thread alone: in
// the child of a fork of the process that built it, where the pool's threads do not exist (and
// a busy arena would wait for them forever), and where `may_enter` says so.
tbb::task_arena* arena();

// Asks `may_enter` on the calling thread; true without the hook.
bool may_enter();

// Marks the calling thread as running a body of a parallel step for its lifetime.
class ParallelStep {
 public:
  ParallelStep() noexcept;
  ~ParallelStep();
  ParallelStep(const ParallelStep&) = delete;
  ParallelStep& operator=(const ParallelStep&) = delete;

 private:
  bool outer_;  // a step of a nested loop runs inside one of the enclosing loop
};
}  // namespace detail

// Calls `body(i)` for every i in [0, count) on the pool and returns the results in index order.
// May be called from inside another parallel_map (nested loops share the pool). An exception
// thrown by a body is rethrown here, on the calling thread, once the loop has stopped. Where
// detail::arena() is null (a forked child, the end of the process) the calling thread runs
// every body itself, in index order: the results are the same, as they never depend on the
// threads.
template <class Body>
auto parallel_map(std::size_t count, Body&& body) {
  using Value = std::invoke_result_t<Body&, std::size_t>;
  const auto run = [count](auto&& store) {
    tbb::task_arena* arena = detail::arena();
    if (arena == nullptr) {
      for (std::size_t i = 0; i < count; ++i) store(i);
      return;
    }
    arena->execute([&] {
      tbb::parallel_for(tbb::blocked_range<std::size_t>(0, count),
                        [&](const tbb::blocked_range<std::size_t>& range) {
                          const detail::ParallelStep step;
                          detail::may_enter();  // a range is the next step inside the library
                          for (std::size_t i = range.begin(); i != range.end(); ++i) store(i);
                        });
    });
  };
  // Values that can be made empty are written in place; the others are built in optional slots
  // and moved out. (Elements of std::vector<bool> share bytes, so bool takes the slots too.)
  if constexpr (std::is_default_constructible_v<Value> && !std::is_same_v<Value, bool>) {
    std::vector<Value> results(count);
    run([&](std::size_t i) { results[i] = body(i); });
    return results;
  } else {
    std::vector<std::optional<Value>> slots(count);
    run([&](std::size_t i) { slots[i].emplace(body(i)); });
    std::vector<Value> results;
    results.reserve(count);
    for (auto& slot : slots) results.push_back(std::move(*slot));
    return results;
  }
}

}  // namespace selvarin::pool
