#include "support/log.hpp"

namespace selvarin::log {
namespace detail {
std::atomic<Sink> g_sink{nullptr};
std::atomic<std::uint8_t> g_threshold{static_cast<std::uint8_t>(Level::Error) + 1};
std::atomic<Filter> g_filter{nullptr};

void emit(Sink sink, std::string_view target, Level level, fmt::string_view format,
          fmt::format_args args) {
  // A record that cannot be formatted or delivered is dropped: logging never ends an operation.
  try {
    const std::string message = fmt::vformat(format, args);
    sink(target, level, message);
  } catch (...) {
  }
}
}  // namespace detail

bool install(Sink sink, Level threshold, Filter filter) {
  Sink expected = nullptr;
  if (!detail::g_sink.compare_exchange_strong(expected, sink, std::memory_order_acq_rel)) {
    return false;
  }
  // Until the filter is stored every record counts as wanted.
  detail::g_filter.store(filter, std::memory_order_release);
  detail::g_threshold.store(static_cast<std::uint8_t>(threshold), std::memory_order_relaxed);
  return true;
}

}  // namespace selvarin::log
