// The TLE store: one map from key to immutable record behind a reader-writer lock.
#include "tle_store.hpp"

#include <atomic>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

#include "store_lock.hpp"

namespace saal_engine::tle {
namespace {

struct Store {
  StoreLock mutex;
  std::unordered_map<std::int64_t, std::shared_ptr<const Record>> records;
};

// Made on first use and never destroyed: threads that nobody joins may still read it while the
// process exits.
Store& store() {
  static Store& instance = *new Store;
  return instance;
}

// Keys come from one process-wide counter, so a key is never handed out twice, not even after
// its record was removed.
std::atomic<std::int64_t> g_next_key{1};

}  // namespace

std::shared_ptr<const Record> find(std::int64_t key) {
  Store& s = store();
  std::shared_lock lock(s.mutex);
  auto it = s.records.find(key);
  return it == s.records.end() ? nullptr : it->second;
}

std::int64_t add(Record record) {
  auto shared = std::make_shared<const Record>(std::move(record));
  const std::int64_t key = g_next_key.fetch_add(1, std::memory_order_relaxed);
  Store& s = store();
  std::unique_lock lock(s.mutex);
  s.records.emplace(key, std::move(shared));
  return key;
}

bool remove(std::int64_t key) {
  Store& s = store();
  std::shared_ptr<const Record> removed;  // released after the lock, outside the critical section
  std::unique_lock lock(s.mutex);
  auto it = s.records.find(key);
  if (it == s.records.end()) return false;
  removed = std::move(it->second);
  s.records.erase(it);
  return true;
}

}  // namespace saal_engine::tle
