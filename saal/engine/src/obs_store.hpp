// The record store shared by the Sensor and Obs libraries: immutable records under unique 64-bit
// keys (1 or more, never handed out twice, not even after a removal), kept in load order, behind
// a reader-writer lock; and the one load of a store from a line-oriented file.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>

#include "status.hpp"
#include "store_lock.hpp"
#include "text_file.hpp"

namespace saal_engine {

// `Record` may name itself by a number (a `number()` member returning int32_t; UniqueNumbers =
// true): then a stored record of the same number is replaced by a later one, which takes a new
// key at the end of the load order, and a number finds its record's key.
template <class Record, bool UniqueNumbers>
class RecordStore {
 public:
  using Pointer = std::shared_ptr<const Record>;

  // Stores every record under a new key, in their order, as one operation: readers see all of
  // them or none. Allocates everything before it takes the lock, so it either stores all or
  // throws having changed nothing.
  void add_all(std::vector<Record> records) {
    std::vector<std::pair<std::int64_t, Pointer>> added;
    added.reserve(records.size());
    for (Record& record : records) {
      added.emplace_back(0, std::make_shared<const Record>(std::move(record)));
    }
    std::vector<Pointer> released;  // freed after the lock is let go
    std::unique_lock lock(mutex_);
    // The keys are drawn under the lock, so keys ascend in load order.
    for (auto& [key, record] : added) key = next_key_++;
    auto records_after = records_;
    auto index_after = index_;
    for (auto& [key, record] : added) {
      if constexpr (UniqueNumbers) {
        auto [at, fresh] = index_after.try_emplace(record->number(), key);
        if (!fresh) {
          released.push_back(records_after.at(at->second));
          records_after.erase(at->second);
          at->second = key;
        }
      }
      records_after.emplace(key, record);
    }
    records_.swap(records_after);
    index_.swap(index_after);
  }

  std::size_t count() const {
    std::shared_lock lock(mutex_);
    return records_.size();
  }

  // The keys in load order.
  std::vector<std::int64_t> keys() const {
    std::shared_lock lock(mutex_);
    std::vector<std::int64_t> result;
    result.reserve(records_.size());
    for (const auto& entry : records_) result.push_back(entry.first);
    return result;
  }

  // The record of `key`, or null. The pointer keeps it alive after a concurrent removal.
  Pointer find(std::int64_t key) const {
    std::shared_lock lock(mutex_);
    auto it = records_.find(key);
    return it == records_.end() ? nullptr : it->second;
  }

  // The key of the record numbered `number`.
  std::optional<std::int64_t> key_of(std::int32_t number) const {
    static_assert(UniqueNumbers, "only stores of numbered records look numbers up");
    std::shared_lock lock(mutex_);
    auto it = index_.find(number);
    if (it == index_.end()) return std::nullopt;
    return it->second;
  }

  void clear() {
    std::map<std::int64_t, Pointer> removed;
    std::unique_lock lock(mutex_);
    removed.swap(records_);
    index_.clear();
  }

 private:
  mutable StoreLock mutex_;
  std::int64_t next_key_ = 1;
  std::map<std::int64_t, Pointer> records_;          // ascending keys: load order
  std::unordered_map<std::int32_t, std::int64_t> index_;  // number -> key (UniqueNumbers only)
};

// Writes `keys` into the caller's array of `capacity` places for the key order `order`, of which
// only `supported` is known, and zero-fills the places left. Fails, writing zeros, for another
// order, a null array with places, or more keys than places (the store grew since the caller
// counted it). `function` names the entry point in the error text.
inline std::int32_t write_keys(const std::vector<std::int64_t>& keys, std::int32_t supported,
                               std::int32_t order, std::int64_t* out, std::int32_t capacity,
                               const char* function) {
  if (out == nullptr && capacity > 0) return fail(std::string(function) + ": null key array");
  const std::size_t places = capacity > 0 ? static_cast<std::size_t>(capacity) : 0;
  for (std::size_t i = 0; i < places; ++i) out[i] = 0;
  if (order != supported) {
    return fail(std::string(function) + ": unknown key order " + std::to_string(order));
  }
  if (keys.size() > places) {
    return fail(std::string(function) + ": " + std::to_string(keys.size()) +
                " keys are loaded, more than the " + std::to_string(places) + " places given");
  }
  for (std::size_t i = 0; i < keys.size(); ++i) out[i] = keys[i];
  return kOk;
}

// Whether a file's lines may be comments: the sensor file has them, while in a B3 line '#' can be
// the classification.
enum class Comments : bool { None, Hash };

// Loads every record of the file `path` (the engine's text form of the caller's buffer) into
// `store`, or none: `decode(line, record)` returns the empty text for a record, or why the line
// does not decode, which refuses the whole file with "Error loading {kind} file: {path}, line
// {n}: {why}" ("...: {path}: cannot be opened: {why}" for a file that cannot be opened). Blank
// lines, and with Comments::Hash lines whose first non-blank byte is '#', are skipped. Returns
// the engine status (kOk, or the failure with the last error text set).
template <class Record, bool UniqueNumbers, class Decode>
std::int32_t load_file(RecordStore<Record, UniqueNumbers>& store, const char* path,
                       std::string_view kind, Comments comments, Decode decode) {
  return guarded([&]() -> std::int32_t {
    const std::string file(read_text(path));
    std::vector<Record> records;
    const auto refused = text_file::read_lines(file, [&](long, std::string_view line) {
      const std::size_t first = line.find_first_not_of(" \t");
      if (first == std::string_view::npos || (comments == Comments::Hash && line[first] == '#')) {
        return std::string{};
      }
      Record record;
      std::string why = decode(line, record);
      if (why.empty()) records.push_back(std::move(record));
      return why;
    });
    if (refused) {
      if (refused->line == 0) {
        return fail(fmt::format("Error loading {} file: {}: cannot be opened: {}", kind, file,
                                refused->reason));
      }
      return fail(fmt::format("Error loading {} file: {}, line {}: {}", kind, file,
                              refused->line, refused->reason));
    }
    store.add_all(std::move(records));
    return kOk;
  });
}

}  // namespace saal_engine
