// A map from text keys to values that keeps its entries side by side in one array, in the order
// they arrived (a removal moves the last entry into the gap), with a seeded hash index from key
// to position. A pass over every entry in that order streams through memory, and so does what
// the entries were built with at the time, instead of following one list node per entry.
//
// Iteration follows another order, as undefined as a seeded hash map's: each arriving key takes
// a place drawn from its seeded hash, so the order is a permutation that differs between
// processes. Insertions and removals move entries, so iterators and references last only until
// the next change.
#pragma once

#include <cstddef>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "support/seeded_hash.hpp"

namespace selvarin {

template <class V>
class DenseTextMap {
  // Moving entries around must not be able to fail halfway, nor fall back to copies.
  static_assert(std::is_nothrow_move_constructible_v<V> && std::is_nothrow_move_assignable_v<V>);

 public:
  using Entry = std::pair<std::string, V>;
  using value_type = Entry;

  // Walks the entries in iteration order.
  template <bool Constant>
  class Iterator {
    using Entries = std::conditional_t<Constant, const std::vector<Entry>, std::vector<Entry>>;

   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = Entry;
    using difference_type = std::ptrdiff_t;
    using reference = std::conditional_t<Constant, const Entry&, Entry&>;
    using pointer = std::conditional_t<Constant, const Entry*, Entry*>;

    Iterator() = default;
    Iterator(Entries* entries, const std::size_t* place) : entries_(entries), place_(place) {}
    operator Iterator<true>() const
      requires(!Constant)
    {
      return {entries_, place_};
    }

    reference operator*() const { return (*entries_)[*place_]; }
    pointer operator->() const { return &**this; }
    Iterator& operator++() {
      ++place_;
      return *this;
    }
    Iterator operator++(int) {
      Iterator before = *this;
      ++place_;
      return before;
    }
    bool operator==(const Iterator& other) const { return place_ == other.place_; }

   private:
    Entries* entries_ = nullptr;
    const std::size_t* place_ = nullptr;
  };
  using iterator = Iterator<false>;
  using const_iterator = Iterator<true>;

  iterator begin() noexcept { return {&entries_, order_.data()}; }
  iterator end() noexcept { return {&entries_, order_.data() + order_.size()}; }
  const_iterator begin() const noexcept { return {&entries_, order_.data()}; }
  const_iterator end() const noexcept { return {&entries_, order_.data() + order_.size()}; }

  // The entries in the order they are stored, which is not the iteration order.
  std::span<const Entry> stored() const noexcept { return entries_; }

  std::size_t size() const noexcept { return entries_.size(); }
  bool empty() const noexcept { return entries_.empty(); }
  bool contains(std::string_view key) const { return index_.find(key) != index_.end(); }

  void reserve(std::size_t count) {
    entries_.reserve(count);
    order_.reserve(count);
    place_of_.reserve(count);
    index_.reserve(count);
  }

  void clear() noexcept {
    entries_.clear();
    order_.clear();
    place_of_.clear();
    index_.clear();
  }

  const_iterator find(std::string_view key) const {
    const auto found = index_.find(key);
    return found == index_.end() ? end() : at_position(found->second);
  }
  iterator find(std::string_view key) {
    const auto found = index_.find(key);
    return found == index_.end() ? end() : at_position(found->second);
  }

  // Stores `value` under `key` unless the key is present; false when it was.
  bool emplace(std::string key, V value) {
    if (contains(key)) return false;
    append(std::move(key), std::move(value));
    return true;
  }

  // Stores `value` under `key`, replacing the value already there.
  void insert_or_assign(std::string key, V value) {
    if (const iterator found = find(key); found != end()) {
      found->second = std::move(value);
      return;
    }
    append(std::move(key), std::move(value));
  }

  // Removes the entry under `key`; a missing key removes nothing.
  void erase(std::string_view key) {
    const auto found = index_.find(key);
    if (found == index_.end()) return;
    const std::size_t position = found->second;
    index_.erase(found);  // `key` may view the entry's own text: not used after this

    // Its place in the iteration order goes to the last place's entry.
    const std::size_t place = place_of_[position];
    order_[place] = order_.back();
    place_of_[order_[place]] = place;
    order_.pop_back();

    // Its storage goes to the last stored entry.
    const std::size_t last = entries_.size() - 1;
    if (position != last) {
      entries_[position] = std::move(entries_[last]);
      index_.find(entries_[position].first)->second = position;
      place_of_[position] = place_of_[last];
      order_[place_of_[position]] = position;
    }
    entries_.pop_back();
    place_of_.pop_back();
  }

 private:
  iterator at_position(std::size_t position) {
    return {&entries_, order_.data() + place_of_[position]};
  }
  const_iterator at_position(std::size_t position) const {
    return {&entries_, order_.data() + place_of_[position]};
  }

  void append(std::string key, V value) {
    const std::size_t position = entries_.size();
    const std::size_t drawn = SeededHash{}(key) % (position + 1);
    // Room first, so that nothing can fail once the entry is stored.
    make_room(order_);
    make_room(place_of_);
    entries_.emplace_back(std::move(key), std::move(value));
    try {
      index_.emplace(entries_.back().first, position);
    } catch (...) {
      entries_.pop_back();
      throw;
    }
    // The new entry takes the drawn place; the entry there moves to the end.
    order_.push_back(position);
    place_of_.push_back(position);
    if (drawn != position) {
      std::swap(order_[drawn], order_[position]);
      place_of_[order_[drawn]] = drawn;
      place_of_[order_[position]] = position;
    }
  }

  static void make_room(std::vector<std::size_t>& positions) {
    if (positions.size() == positions.capacity()) positions.reserve(2 * positions.size() + 16);
  }

  std::vector<Entry> entries_;   // in storage order
  std::vector<std::size_t> order_;    // the iteration order: storage positions
  std::vector<std::size_t> place_of_; // each stored entry's place in order_
  TextMap<std::size_t> index_;        // key -> storage position
};

}  // namespace selvarin
