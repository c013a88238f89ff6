// The extension module's own registration: submodules in order and the thread-count functions.
#include "bindings/register.hpp"

#include "bindings/log_bridge.hpp"
#include "support/pool.hpp"

namespace selvarin::bindings {
namespace {

std::size_t get_thread_count() { return pool::thread_count(); }

void set_thread_count(unsigned int count) {
  // value_or_throw turns the build's error into an exception. A successful build that returns
  // false means the pool already existed, which becomes a fault.
  if (!pool::build(count).value_or_throw()) {
    raise_fault("The worker pool already exists; its size can be set only before first use");
  }
}

}  // namespace

// Each step throws on failure, so nothing after a failed step is registered. Because the two
// thread-count functions are added last, they are the last names in the module's `__all__`.
void register_bindings(py::Module& module) {
  install_log_bridge();
  register_enums(module);
  register_time(module);
  register_elements(module);
  register_bodies(module);
  register_catalogs(module);
  register_events(module);
  register_propagation(module);
  register_estimation(module);
  module.def<&get_thread_count>(
      "get_thread_count", {},
      "The number of threads of the worker pool; builds the pool with one thread per logical "
      "processor when it does not exist yet.");
  module.def<&set_thread_count>(
      "set_thread_count", {"count"},
      "Builds the worker pool with `count` threads (0: one per logical processor) and returns "
      "once all have started. Raises ValueError above the maximum (four per logical processor "
      "or 256, whichever is more) and selvarin.Fault when the pool already exists.");
}

}  // namespace selvarin::bindings
