// ShardedMap: a concurrent hash map for the per-calculation caches that many
// worker threads fill and read at once. Keys spread over a fixed number of
// shards, each a hash map behind its own reader-writer lock; values are
// shared and immutable, so a reader keeps what it found after the shard's
// lock is released and never waits for a writer of another shard.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>
#include <utility>

namespace tabvell::formula {

template <class Key, class Value, class Hash = std::hash<Key>>
class ShardedMap {
 public:
  using Shared = std::shared_ptr<const Value>;

  // The value stored under the key, or null.
  Shared find(const Key& key) const {
    const std::size_t h = Hash{}(key);
    const Shard& s = shards_[shard_of(h)];
    std::shared_lock lock(s.mutex);
    auto it = s.map.find(key);
    return it == s.map.end() ? nullptr : it->second;
  }

  // Stores the value, replacing whatever another thread stored meanwhile
  // (both built the same content, so either may stay).
  void insert(const Key& key, Shared value) {
    const std::size_t h = Hash{}(key);
    Shard& s = shards_[shard_of(h)];
    std::unique_lock lock(s.mutex);
    s.map.insert_or_assign(key, std::move(value));
    stored_.store(true, std::memory_order_relaxed);
  }

  // The value stored under the key; when there is none, `make()` is stored
  // and returned, with true. Two threads asking at once get the same value.
  template <class Make>
  std::pair<Shared, bool> find_or_insert(const Key& key, Make&& make) {
    if (Shared found = find(key)) return {std::move(found), false};
    const std::size_t h = Hash{}(key);
    Shard& s = shards_[shard_of(h)];
    std::unique_lock lock(s.mutex);
    auto [it, inserted] = s.map.try_emplace(key);
    if (inserted) {
      it->second = make();
      stored_.store(true, std::memory_order_relaxed);
    }
    return {it->second, inserted};
  }

  // Calls f(key, value) for every entry, a shard at a time (under its read
  // lock: f must not touch this map).
  template <class F>
  void for_each(F&& f) const {
    for (const Shard& s : shards_) {
      std::shared_lock lock(s.mutex);
      for (const auto& [k, v] : s.map) f(k, v);
    }
  }

  // Whether nothing was ever stored; takes no lock.
  bool empty() const { return !stored_.load(std::memory_order_relaxed); }

  std::size_t size() const {
    std::size_t n = 0;
    for (const Shard& s : shards_) {
      std::shared_lock lock(s.mutex);
      n += s.map.size();
    }
    return n;
  }

 private:
  static constexpr std::size_t kShards = 16;
  // The low bits of std::hash are often the weakest; mix before choosing.
  static std::size_t shard_of(std::size_t h) { return ((h * 0x9E3779B97F4A7C15ull) >> 56) % kShards; }

  struct Shard {
    mutable std::shared_mutex mutex;
    std::unordered_map<Key, Shared, Hash> map;
  };
  std::array<Shard, kShards> shards_;
  std::atomic<bool> stored_{false};
};

// A value built by the first thread that asks for it; threads asking
// meanwhile wait for that one build instead of repeating it.
template <class T>
class BuiltOnce {
 public:
  template <class Build>
  const T& get(Build&& build) const {
    std::call_once(once_, [&] { value_ = build(); });
    return value_;
  }

 private:
  mutable std::once_flag once_;
  mutable T value_;
};

}  // namespace tabvell::formula
