// LruCache: a map of fixed capacity that forgets the least recently used
// entry when a new one does not fit. get() counts as a use.
//
// Not thread-safe: a cache shared between threads must be guarded by its
// owner (one mutex around every call; get() changes the order too).
#pragma once

#include <cstddef>
#include <functional>
#include <list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace tabvell {

// Transparent hash for std::string keys, so that a cache keyed by
// std::string can be searched with a std::string_view without a copy.
struct StringHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};

template <class Key, class Value, class Hash = std::hash<Key>, class KeyEqual = std::equal_to<Key>>
class LruCache {
 public:
  explicit LruCache(std::size_t capacity) : capacity_(capacity) {}

  LruCache(const LruCache&) = delete;
  LruCache& operator=(const LruCache&) = delete;

  // The value for `key`, now the most recently used; nullptr on a miss. The
  // pointer stays valid until the entry is evicted, erased or cleared. `K`
  // may differ from Key when Hash and KeyEqual are transparent.
  template <class K>
  Value* get(const K& key) {
    auto it = index_.find(key);
    if (it == index_.end()) return nullptr;
    order_.splice(order_.begin(), order_, it->second);
    return &it->second->second;
  }

  // Looks without counting as a use.
  template <class K>
  const Value* peek(const K& key) const {
    auto it = index_.find(key);
    return it == index_.end() ? nullptr : &it->second->second;
  }

  // Stores `value` under `key` as the most recently used entry, replacing an
  // earlier value and evicting the least recently used entry when full. A
  // cache of capacity 0 stores nothing.
  void put(Key key, Value value) {
    if (capacity_ == 0) return;
    auto it = index_.find(key);
    if (it != index_.end()) {
      it->second->second = std::move(value);
      order_.splice(order_.begin(), order_, it->second);
      return;
    }
    if (index_.size() >= capacity_) {
      // Reuse the evicted node rather than allocating a new one.
      auto last = std::prev(order_.end());
      index_.erase(last->first);
      last->first = std::move(key);
      last->second = std::move(value);
      order_.splice(order_.begin(), order_, last);
    } else {
      order_.emplace_front(std::move(key), std::move(value));
    }
    index_.emplace(order_.front().first, order_.begin());
  }

  template <class K>
  bool erase(const K& key) {
    auto it = index_.find(key);
    if (it == index_.end()) return false;
    auto node = it->second;
    index_.erase(it);
    order_.erase(node);
    return true;
  }

  void clear() {
    index_.clear();
    order_.clear();
  }

  std::size_t size() const { return index_.size(); }
  std::size_t capacity() const { return capacity_; }

 private:
  using Order = std::list<std::pair<Key, Value>>;  // most recent first

  std::size_t capacity_;
  Order order_;
  std::unordered_map<Key, typename Order::iterator, Hash, KeyEqual> index_;
};

}  // namespace tabvell
