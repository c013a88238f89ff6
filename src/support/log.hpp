// The logging facade. Core code writes records with a target (the emitting module's path, as
// "selvarin::elements::tle") and a level; an installed sink (the bridge to Python's logging)
// receives them. Before a sink is installed nothing is formatted or written.
#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace selvarin::log {

enum class Level : std::uint8_t { Trace = 5, Debug = 10, Info = 20, Warning = 30, Error = 40 };

// Receives one formatted record. Called from any thread, with no lock of the facade held. A
// sink that can see its thread ended by a forced unwind (pthread_exit) stops the unwind itself:
// the frames that log include noexcept ones, and the facade drops whatever a sink throws.
using Sink = void (*)(std::string_view target, Level level, std::string_view message);

// Tells whether the sink would write a record of `level` for `target`, for a sink that filters
// records by target after the facade's threshold. Called from any thread; must not block on
// the sink's own work and may answer true when it cannot tell yet.
using Filter = bool (*)(std::string_view target, Level level);

// Installs the sink (with its target filter, if it has one) and sets the facade's threshold to
// `threshold`. Returns false, changing nothing, when a sink is already installed: there is one
// per process.
bool install(Sink sink, Level threshold, Filter filter = nullptr);

namespace detail {
extern std::atomic<Sink> g_sink;
extern std::atomic<std::uint8_t> g_threshold;
extern std::atomic<Filter> g_filter;
void emit(Sink sink, std::string_view target, Level level, fmt::string_view format,
          fmt::format_args args);
}  // namespace detail

// True when a record of `level` is formatted and handed to the sink.
inline bool enabled(Level level) {
  return detail::g_sink.load(std::memory_order_acquire) != nullptr &&
         static_cast<std::uint8_t>(level) >= detail::g_threshold.load(std::memory_order_relaxed);
}

// True when a record of `level` for `target` is handed to the sink and the sink's filter does
// not drop it: for records whose values cost real work to compute.
inline bool enabled(Level level, std::string_view target) {
  if (!enabled(level)) return false;
  const Filter filter = detail::g_filter.load(std::memory_order_acquire);
  return filter == nullptr || filter(target, level);
}

template <class... Args>
void write(Level level, std::string_view target, fmt::format_string<Args...> format,
           Args&&... args) {
  const Sink sink = detail::g_sink.load(std::memory_order_acquire);
  if (sink == nullptr ||
      static_cast<std::uint8_t>(level) < detail::g_threshold.load(std::memory_order_relaxed)) {
    return;
  }
  detail::emit(sink, target, level, format, fmt::make_format_args(args...));
}

template <class... Args>
void error(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  write(Level::Error, target, format, std::forward<Args>(args)...);
}
template <class... Args>
void warning(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  write(Level::Warning, target, format, std::forward<Args>(args)...);
}
template <class... Args>
void info(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  write(Level::Info, target, format, std::forward<Args>(args)...);
}
template <class... Args>
void debug(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  write(Level::Debug, target, format, std::forward<Args>(args)...);
}
template <class... Args>
void trace(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  write(Level::Trace, target, format, std::forward<Args>(args)...);
}

}  // namespace selvarin::log
