// The reader-writer lock of the engine's process-wide stores, kept usable across fork().
//
// The child of a fork has only the thread that forked. A store lock that another thread held
// at that moment would stay held in the child for ever (its first registration or removal
// would wait for it), and a store that a writer was changing would be copied half changed. So
// the forking thread takes every store lock for writing just before the fork (store critical
// sections are short and wait for nothing else, so this waits only for those in progress); the
// parent then releases them, and the child starts each one afresh. (Unlocking would not do in
// the child: glibc tells a writer's unlock from a reader's by the thread id the lock recorded,
// and the child's thread has another id.)
#pragma once

#include <shared_mutex>

namespace saal_engine {

class StoreLock {
 public:
  StoreLock();
  ~StoreLock();
  StoreLock(const StoreLock&) = delete;
  StoreLock& operator=(const StoreLock&) = delete;

  void lock() { mutex_.lock(); }
  bool try_lock() { return mutex_.try_lock(); }
  void unlock() { mutex_.unlock(); }
  void lock_shared() { mutex_.lock_shared(); }
  bool try_lock_shared() { return mutex_.try_lock_shared(); }
  void unlock_shared() { mutex_.unlock_shared(); }

 private:
  // The fork handlers, over every store lock alive, registered as the engine is loaded.
  static const bool fork_handlers_installed_;
  static void take_all_for_fork();
  static void release_all_after_fork();
  static void restart_all_in_child();

  std::shared_mutex mutex_;
  // Links of the list of every store lock alive.
  StoreLock* previous_ = nullptr;
  StoreLock* next_ = nullptr;
};

}  // namespace saal_engine
