#include "store_lock.hpp"

#include <pthread.h>

#include <mutex>
#include <new>
#include <type_traits>

namespace saal_engine {
namespace {

// Every store lock alive, linked through the locks themselves. Plain statics without
// destructors of their own, so that they outlast every store.
std::mutex g_locks_mutex;
StoreLock* g_first = nullptr;
static_assert(std::is_trivially_destructible_v<std::mutex>);

}  // namespace

// Registered as the engine is loaded, before any code that uses it runs. Handlers registered
// later run earlier before a fork, so the forking thread takes a user's lock that is held
// around store calls (an observation import's) before the store locks, in the order the user
// takes them.
const bool StoreLock::fork_handlers_installed_ =
    pthread_atfork(&take_all_for_fork, &release_all_after_fork, &restart_all_in_child) == 0;

StoreLock::StoreLock() {
  std::lock_guard guard(g_locks_mutex);
  next_ = g_first;
  if (g_first != nullptr) g_first->previous_ = this;
  g_first = this;
}

StoreLock::~StoreLock() {
  std::lock_guard guard(g_locks_mutex);
  if (previous_ != nullptr) previous_->next_ = next_;
  if (next_ != nullptr) next_->previous_ = previous_;
  if (g_first == this) g_first = next_;
}

// The list's mutex is held from before the fork to after it, so that no lock joins or leaves
// the list meanwhile. (The child's thread may unlock it: a plain mutex does not check its
// owner.)
void StoreLock::take_all_for_fork() {
  g_locks_mutex.lock();
  for (StoreLock* lock = g_first; lock != nullptr; lock = lock->next_) lock->mutex_.lock();
}

void StoreLock::release_all_after_fork() {
  for (StoreLock* lock = g_first; lock != nullptr; lock = lock->next_) lock->mutex_.unlock();
  g_locks_mutex.unlock();
}

void StoreLock::restart_all_in_child() {
  for (StoreLock* lock = g_first; lock != nullptr; lock = lock->next_) {
    new (&lock->mutex_) std::shared_mutex;
  }
  g_locks_mutex.unlock();
}

}  // namespace saal_engine
