// The worker pool, the logging facade and the shared text forms.
#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "check.hpp"
#include "support/log.hpp"
#include "support/pool.hpp"
#include "support/text.hpp"

namespace {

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
  CHECK(!selvarin::pool::build(2));
  CHECK_EQ(selvarin::pool::thread_count(), threads);
}

std::vector<std::string> g_records;

void record(std::string_view target, selvarin::log::Level level, std::string_view message) {
  g_records.push_back(std::string(target) + " " + std::to_string(static_cast<int>(level)) + " " +
                      std::string(message));
}

void records_below_the_threshold_are_neither_formatted_nor_written() {
  selvarin::log::debug("selvarin::test", "before install {}", 1);
  CHECK(g_records.empty());
  CHECK(selvarin::log::install(&record, selvarin::log::Level::Debug));
  CHECK(!selvarin::log::install(&record, selvarin::log::Level::Debug));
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

}  // namespace

int main() {
  parallel_map_keeps_input_order_and_nests();
  a_worker_failure_is_rethrown_on_the_calling_thread();
  the_pool_is_built_once();
  records_below_the_threshold_are_neither_formatted_nor_written();
  floats_are_written_in_their_shortest_form();
  return check::finish("test_support");
}
