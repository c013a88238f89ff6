// The worker pool, the logging facade and the shared text forms.
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <iterator>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "check.hpp"
#include "support/dense_text_map.hpp"
#include "support/log.hpp"
#include "support/pool.hpp"
#include "support/sampling.hpp"
#include "support/text.hpp"
#include "support/uuid.hpp"

namespace {

// What the pool's hooks saw, and what the entry hook answers.
std::mutex g_hooks_mutex;
std::vector<std::thread::id> g_builders, g_workers;
std::atomic<bool> g_may_enter{true};

// The first test of the pool: it is built through its hooks, once, on the calling thread, and
// every other thread of the pool runs the worker hook as it starts, under none of the pool's
// locks (a fork could go on meanwhile); a thread knows when it runs a body of a parallel step,
// also after a nested step has returned.
void the_pool_is_built_through_its_hooks_and_marks_its_steps() {
  selvarin::pool::set_thread_hooks({
      [](void (*start)(void*), void* context) {
        {
          std::lock_guard lock(g_hooks_mutex);
          g_builders.push_back(std::this_thread::get_id());
        }
        start(context);
      },
      [] {
        selvarin::pool::lock_for_fork();  // waits for ever if the builder holds it
        selvarin::pool::unlock_after_fork();
        std::lock_guard lock(g_hooks_mutex);
        g_workers.push_back(std::this_thread::get_id());
      },
      [] { return g_may_enter.load(); },
  });
  CHECK(!selvarin::pool::in_parallel_step());
  const auto marked = selvarin::pool::parallel_map(200, [](std::size_t i) {
    const bool before = selvarin::pool::in_parallel_step();
    selvarin::pool::parallel_map(i % 3, [](std::size_t j) { return j; });
    return before && selvarin::pool::in_parallel_step();
  });
  CHECK(std::all_of(marked.begin(), marked.end(), [](bool step) { return step; }));
  CHECK(!selvarin::pool::in_parallel_step());
  selvarin::pool::thread_count();
  std::lock_guard lock(g_hooks_mutex);
  CHECK(g_builders == std::vector{std::this_thread::get_id()});
  const std::set<std::thread::id> workers(g_workers.begin(), g_workers.end());
  CHECK_EQ(g_workers.size(), selvarin::pool::thread_count() - 1);
  CHECK_EQ(workers.size(), g_workers.size());
  CHECK(!workers.contains(std::this_thread::get_id()));
}

// Where the entry hook says no, a parallel step runs on the calling thread alone, in order.
void a_step_the_entry_hook_refuses_runs_on_the_calling_thread() {
  g_may_enter.store(false);
  const std::thread::id caller = std::this_thread::get_id();
  std::vector<std::size_t> order;
  const auto here = selvarin::pool::parallel_map(500, [&](std::size_t i) {
    order.push_back(i);
    return std::this_thread::get_id() == caller;
  });
  g_may_enter.store(true);
  CHECK(std::all_of(here.begin(), here.end(), [](bool same) { return same; }));
  bool in_order = order.size() == 500;
  for (std::size_t i = 0; in_order && i < order.size(); ++i) in_order = order[i] == i;
  CHECK(in_order);
}

void parallel_map_keeps_input_order_and_nests() {
  const auto squares = selvarin::pool::parallel_map(1000, [](std::size_t i) { return i * i; });
  bool ordered = squares.size() == 1000;
  for (std::size_t i = 0; ordered && i < squares.size(); ++i) ordered = squares[i] == i * i;
  CHECK(ordered);

  // Every unordered pair once, as the screening loops walk them.
  const auto rows = selvarin::pool::parallel_map(50, [](std::size_t i) {
    return selvarin::pool::parallel_map(50 - i - 1, [i](std::size_t j) { return i + j; }).size();
  });
  std::size_t pairs = 0;
  for (std::size_t n : rows) pairs += n;
  CHECK_EQ(pairs, std::size_t{50 * 49 / 2});
}

void a_worker_failure_is_rethrown_on_the_calling_thread() {
  std::string caught;
  try {
    selvarin::pool::parallel_map(100, [](std::size_t i) {
      if (i == 37) throw std::runtime_error("worker 37 failed");
      return i;
    });
  } catch (const std::runtime_error& e) {
    caught = e.what();
  }
  CHECK_EQ(caught, std::string("worker 37 failed"));
}

void the_pool_is_built_once() {
  const std::size_t threads = selvarin::pool::thread_count();
  CHECK(threads >= 1);
  CHECK(!selvarin::pool::build(2).value());
  CHECK_EQ(selvarin::pool::thread_count(), threads);
}

// Guards against a child forked while the pool was busy waiting for ever for the pool's threads,
// which it does not have: it runs its parallel work on its own thread.
void a_child_forked_while_the_pool_is_busy_runs_its_parallel_work() {
  const std::size_t threads = selvarin::pool::thread_count();
  std::atomic<bool> release{false};
  std::atomic<std::size_t> running{0};
  std::thread busy([&] {
    selvarin::pool::parallel_map(4 * threads, [&](std::size_t i) {
      running.fetch_add(1);
      while (!release.load()) std::this_thread::yield();
      return i;
    });
  });
  while (running.load() < std::min<std::size_t>(threads, 2)) std::this_thread::yield();
  const int status = check::status_of_child(
      [] {
        const auto squares =
            selvarin::pool::parallel_map(1000, [](std::size_t i) { return i * i; });
        for (std::size_t i = 0; i < squares.size(); ++i) {
          if (squares[i] != i * i) return 1;
        }
        return squares.size() == 1000 ? 0 : 1;
      },
      20);
  release.store(true);
  busy.join();
  CHECK_EQ(status, 0);
}

std::vector<std::string> g_records;

void record(std::string_view target, selvarin::log::Level level, std::string_view message) {
  g_records.push_back(std::string(target) + " " + std::to_string(static_cast<int>(level)) + " " +
                      std::string(message));
}

// The sink's filter: the target "selvarin::quiet" writes errors only.
bool record_wants(std::string_view target, selvarin::log::Level level) {
  return target != "selvarin::quiet" || level >= selvarin::log::Level::Error;
}

void records_below_the_threshold_are_neither_formatted_nor_written() {
  using selvarin::log::Level;
  selvarin::log::debug("selvarin::test", "before install {}", 1);
  CHECK(g_records.empty());
  CHECK(!selvarin::log::enabled(Level::Error, "selvarin::test"));
  CHECK(selvarin::log::install(&record, Level::Debug, &record_wants));
  CHECK(!selvarin::log::install(&record, Level::Debug));
  CHECK(selvarin::log::enabled(Level::Debug, "selvarin::test"));
  CHECK(!selvarin::log::enabled(Level::Trace, "selvarin::test"));
  CHECK(!selvarin::log::enabled(Level::Info, "selvarin::quiet"));
  CHECK(selvarin::log::enabled(Level::Error, "selvarin::quiet"));
  selvarin::log::trace("selvarin::test", "trace {}", 1);
  selvarin::log::debug("selvarin::elements::tle", "{} propagating {} TLE to {}", "err", 5, 1.5);
  selvarin::log::error("selvarin::test", "{:.3}", 2.0 / 3.0);
  CHECK_EQ(g_records.size(), std::size_t{2});
  if (g_records.size() == 2) {
    CHECK_EQ(g_records[0], std::string("selvarin::elements::tle 10 err propagating 5 TLE to 1.5"));
    CHECK_EQ(g_records[1], std::string("selvarin::test 40 0.667"));
  }
}

void floats_are_written_in_their_shortest_form() {
  struct Case {
    double value;
    const char* shortest;
    const char* plain;
  } cases[] = {
      {27000.0, "27000.0", "27000"}, {0.1, "0.1", "0.1"},     {5.25, "5.25", "5.25"},
      {-3.0, "-3.0", "-3"},          {1e20, "1e+20", "100000000000000000000"},
      {1.5e-7, "1.5e-07", "0.00000015"},
  };
  for (const Case& c : cases) {
    CHECK_EQ(selvarin::text::shortest(c.value), std::string(c.shortest));
    CHECK_EQ(selvarin::text::shortest_plain(c.value), std::string(c.plain));
  }
}

// The points an ephemeris samples (through the first at or after end) and a plot samples
// (through the last at or before end), walked one by one as a builder without a count would.
std::vector<double> walked_grid(double first, double last, double step, bool cover) {
  std::vector<double> days{first};
  for (std::size_t k = 1;; ++k) {
    if (cover && days.back() >= last) break;
    double t = first + static_cast<double>(k) * step;
    if (std::fabs(last - t) < 1e-10) t = last;
    if (!cover && t > last) break;
    days.push_back(t);
  }
  return days;
}

void a_span_grid_counts_the_points_a_walk_would_visit() {
  using selvarin::sampling::GridEnd;
  struct Case {
    double first, last, step;
    std::size_t cover, within;  // expected counts, where known by hand
  } cases[] = {
      {27000.0, 27001.0, 10.0 / 1440.0, 145, 145},  // one day at 10 minutes, end on the grid
      {27000.0, 27000.25, 60.0 / 86400.0, 361, 361},
      {27000.0, 27001.0, 0.3, 5, 4},                // end between grid points
      {27000.0, 27000.0, 0.1, 1, 1},                // an empty span
      {27000.0, 26999.0, 0.1, 1, 1},                // end before start
      {27000.0, 27000.0 + 5e-11, 0.1, 2, 1},        // end within the tolerance of start
      {-5.0, 95.0, 1.0 / 3.0, 301, 301},
      {20000.0, 56525.0, 1.0 / 24.0, 876601, 876601},  // a century hourly
  };
  for (const Case& c : cases) {
    for (bool cover : {true, false}) {
      auto grid = selvarin::sampling::span_grid("Test", c.first, c.last, c.step, 1e-10,
                                                cover ? GridEnd::Cover : GridEnd::Within, 8);
      CHECK(grid.has_value());
      if (!grid) continue;
      const std::vector<double> walked = walked_grid(c.first, c.last, c.step, cover);
      CHECK_EQ(grid.value().count, cover ? c.cover : c.within);
      CHECK_EQ(grid.value().count, walked.size());
      bool same = grid.value().count == walked.size();
      for (std::size_t k = 0; same && k < walked.size(); ++k) same = grid.value().day(k) == walked[k];
      CHECK(same);
    }
  }
}

void a_result_too_large_to_hold_is_refused_before_any_work() {
  using selvarin::sampling::GridEnd;
  const std::size_t limit = selvarin::sampling::result_byte_limit();
  CHECK(limit >= std::size_t{1} << 26);
  // 2^50 steps of 1/1024 day: far beyond any machine, refused without walking the grid.
  auto grid = selvarin::sampling::span_grid("Orbit plot", 0.0, 1099511627776.0, 1.0 / 1024.0,
                                            1e-10, GridEnd::Within, 144);
  CHECK(!grid.has_value());
  if (!grid) {
    CHECK(grid.error().kind == selvarin::ErrorKind::Memory);
    CHECK_EQ(grid.error().message,
             "Orbit plot of 1125899906842625 samples needs 1.62e+17 bytes, more than the " +
                 std::to_string(limit) + " bytes a result may take");
  }
  // Exactly at the limit passes; one item more does not.
  CHECK(selvarin::sampling::check_result_size("Batch", static_cast<double>(limit), 1).has_value());
  auto over = selvarin::sampling::check_result_size("Batch", static_cast<double>(limit) + 1, 1);
  CHECK(!over.has_value() && over.error().kind == selvarin::ErrorKind::Memory);
  CHECK(!selvarin::sampling::check_result_size("Batch", 1e300 * 1e300, 1).has_value());
  // Steps the callers refuse first are not counted.
  for (double step : {0.0, -1.0, std::nan(""), 1.0 / 0.0}) {
    auto refused = selvarin::sampling::span_grid("Test", 0.0, 1.0, step, 1e-10, GridEnd::Cover, 8);
    CHECK(!refused.has_value() && refused.error().kind == selvarin::ErrorKind::Value);
  }
}

// Identifiers are version-4 UUIDs, all different: on one thread, across threads, and in the
// child of a fork, which must not repeat the bytes its parent had read ahead.
void uuids_are_version_4_and_never_repeat_not_even_across_a_fork() {
  std::set<std::string> seen;
  bool well_formed = true;
  for (int k = 0; k < 100000; ++k) {
    const std::string id = selvarin::uuid::v4();
    well_formed = well_formed && id.size() == 36 && id[8] == '-' && id[13] == '-' &&
                  id[18] == '-' && id[23] == '-' && id[14] == '4' &&
                  std::string("89ab").find(id[19]) != std::string::npos;
    seen.insert(id);
  }
  CHECK(well_formed);
  CHECK_EQ(seen.size(), std::size_t{100000});

  std::vector<std::string> from_threads(8 * 1000);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&from_threads, t] {
      for (int k = 0; k < 1000; ++k) from_threads[t * 1000 + k] = selvarin::uuid::v4();
    });
  }
  for (auto& thread : threads) thread.join();
  seen.insert(from_threads.begin(), from_threads.end());
  CHECK_EQ(seen.size(), std::size_t{108000});

  // The child writes its next identifier to a pipe; the parent takes its own next one.
  int fds[2];
  CHECK(::pipe(fds) == 0);
  const pid_t child = ::fork();
  if (child == 0) {
    const std::string id = selvarin::uuid::v4();
    const bool written = ::write(fds[1], id.data(), id.size()) == static_cast<ssize_t>(id.size());
    ::_exit(written ? 0 : 1);
  }
  ::close(fds[1]);
  const std::string parent_id = selvarin::uuid::v4();
  char buffer[36] = {};
  const ssize_t got = ::read(fds[0], buffer, sizeof buffer);
  ::close(fds[0]);
  int status = -1;
  ::waitpid(child, &status, 0);
  CHECK(got == 36 && status == 0);
  const std::string child_id(buffer, 36);
  check::report(child_id != parent_id && seen.count(child_id) == 0, __FILE__, __LINE__,
                "the forked child's identifier " + child_id + " repeats one of its parent's");
}

// Random insertions, replacements and removals, checked after each step against a std::map:
// every key finds its own value, iteration visits each entry exactly once, and storage holds
// the same entries.
void a_dense_map_keeps_every_entry_through_changes() {
  selvarin::DenseTextMap<int> dense;
  std::map<std::string, int> oracle;
  std::mt19937 random(11);
  bool consistent = true;
  for (int step = 0; step < 4000 && consistent; ++step) {
    const std::string key = "k" + std::to_string(random() % 300);
    switch (random() % 4) {
      case 0:
        consistent = dense.emplace(key, step) == oracle.emplace(key, step).second;
        break;
      case 1:
        dense.insert_or_assign(key, step);
        oracle.insert_or_assign(key, step);
        break;
      default:
        dense.erase(key);
        oracle.erase(key);
    }
    consistent = consistent && dense.size() == oracle.size() &&
                 std::distance(dense.begin(), dense.end()) ==
                     static_cast<std::ptrdiff_t>(oracle.size());
    std::map<std::string, int> iterated, stored;
    for (const auto& [k, v] : dense) iterated.emplace(k, v);
    for (const auto& [k, v] : dense.stored()) stored.emplace(k, v);
    consistent = consistent && iterated == oracle && stored == oracle;
    for (const auto& [k, v] : oracle) {
      const auto found = dense.find(k);
      consistent = consistent && found != dense.end() && found->first == k && found->second == v;
    }
    consistent = consistent && dense.find("absent") == dense.end() && !dense.contains("absent");
  }
  CHECK(consistent);

  // Iteration is not the arrival order, which storage keeps.
  selvarin::DenseTextMap<int> arrivals;
  for (int i = 0; i < 64; ++i) arrivals.emplace("k" + std::to_string(i), i);
  std::vector<int> iterated, stored;
  for (const auto& entry : arrivals) iterated.push_back(entry.second);
  for (const auto& entry : arrivals.stored()) stored.push_back(entry.second);
  bool in_arrival_order = true;
  for (int i = 0; i < 64; ++i) in_arrival_order = in_arrival_order && stored[i] == i;
  CHECK(in_arrival_order);
  CHECK(iterated != stored);
}

}  // namespace

int main() {
  // The pool's fork handlers, as the module registers them.
  pthread_atfork(&selvarin::pool::lock_for_fork, &selvarin::pool::unlock_after_fork,
                 &selvarin::pool::unlock_in_child);
  the_pool_is_built_through_its_hooks_and_marks_its_steps();
  a_step_the_entry_hook_refuses_runs_on_the_calling_thread();
  parallel_map_keeps_input_order_and_nests();
  a_worker_failure_is_rethrown_on_the_calling_thread();
  the_pool_is_built_once();
  a_child_forked_while_the_pool_is_busy_runs_its_parallel_work();
  records_below_the_threshold_are_neither_formatted_nor_written();
  floats_are_written_in_their_shortest_form();
  a_span_grid_counts_the_points_a_walk_would_visit();
  a_result_too_large_to_hold_is_refused_before_any_work();
  uuids_are_version_4_and_never_repeat_not_even_across_a_fork();
  a_dense_map_keeps_every_entry_through_changes();
  return check::finish("test_support");
}
