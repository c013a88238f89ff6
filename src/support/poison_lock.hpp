// A value behind a reader-writer lock that remembers a writer left by an exception.
#pragma once

#include <atomic>
#include <exception>
#include <mutex>
#include <new>
#include <shared_mutex>
#include <utility>

namespace selvarin {

// Readers and writers take the guards below; a Writer unwound by an exception poisons the lock
// before releasing it, and nothing ever clears the flag. Readers check poisoned() after
// acquiring. Which waiter goes first (reader or writer) is the mutex's business: code that
// takes several of these locks must not rely on it (see the pair lock of the ephemeris
// searches, which takes its locks in one global order).
template <class T>
class PoisonLock {
 public:
  explicit PoisonLock(T value) : value_(std::move(value)) {}
  PoisonLock(const PoisonLock&) = delete;
  PoisonLock& operator=(const PoisonLock&) = delete;

  bool poisoned() const { return poisoned_.load(std::memory_order_acquire); }

  // Starts the lock afresh, unlocked, in the child of a fork. Only for a lock whose value stays
  // whole whatever a holder was doing at the fork (it guards no data, or only readers use it):
  // the holders were the parent's other threads, which the child does not have, and the
  // child's thread cannot unlock it in their place. The value and the poisoned flag stay.
  void restart_in_child() { new (&mutex_) std::shared_mutex; }

  // Shared access for the guard's lifetime.
  class Reader {
   public:
    explicit Reader(const PoisonLock& lock) : lock_(&lock), guard_(lock.mutex_) {}
    bool poisoned() const { return lock_->poisoned(); }
    const T& operator*() const { return lock_->value_; }
    const T* operator->() const { return &lock_->value_; }

   private:
    const PoisonLock* lock_;
    std::shared_lock<std::shared_mutex> guard_;
  };

  // Exclusive access for the guard's lifetime; an exception that unwinds through the guard
  // poisons the lock before it is released.
  class Writer {
   public:
    explicit Writer(PoisonLock& lock)
        : lock_(&lock), guard_(lock.mutex_), exceptions_(std::uncaught_exceptions()) {}
    ~Writer() {
      if (std::uncaught_exceptions() > exceptions_) {
        lock_->poisoned_.store(true, std::memory_order_release);
      }
    }
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;
    bool poisoned() const { return lock_->poisoned(); }
    T& operator*() const { return lock_->value_; }
    T* operator->() const { return &lock_->value_; }

   private:
    PoisonLock* lock_;
    std::unique_lock<std::shared_mutex> guard_;
    int exceptions_;
  };

 private:
  mutable std::shared_mutex mutex_;
  std::atomic<bool> poisoned_{false};
  T value_;
};

}  // namespace selvarin
