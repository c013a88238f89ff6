/*
 * Installs pthread_atfork handlers that take the observation imports' lock, the pool's lock and
 * the loggers' lock before a fork, in that order. In the parent they are released in the reverse
 * order. The child instead restarts or unlocks each of them and also resets the thread-state
 * makers and the fit lock.
 */
#include "bindings/threads.hpp"

#include <pthread.h>

#include "bindings/log_bridge.hpp"
#include "bindings/py/gil.hpp"
#include "estimation/batch_least_squares.hpp"
#include "estimation/observation.hpp"
#include "support/pool.hpp"

namespace selvarin::bindings {
namespace {

void before_fork() {
  lock_observation_imports_for_fork();
  pool::lock_for_fork();
  lock_loggers_for_fork();
}

void after_fork_in_parent() {
  unlock_loggers_after_fork();
  pool::unlock_after_fork();
  unlock_observation_imports_after_fork();
}

void after_fork_in_child() {
  restart_loggers_in_child();
  pool::unlock_in_child();
  unlock_observation_imports_after_fork();
  py::forget_state_makers_in_child();
  restart_fit_lock_in_child();
}

}  // namespace

void install_fork_handlers() {
  // The function-local static runs the registration only on the first call, so calling this again
  // adds no second set of handlers. The result of the registration is not used.
  [[maybe_unused]] static const bool installed =
      pthread_atfork(&before_fork, &after_fork_in_parent, &after_fork_in_child) == 0;
}

}  // namespace selvarin::bindings
