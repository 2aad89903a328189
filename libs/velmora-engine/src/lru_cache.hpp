#pragma once
// A least-recently-used map bounded both by its number of entries and by the
// total weight (bytes) of its values. Not thread-safe: the engine thread owns
// its one cache.

#include <cstddef>
#include <functional>
#include <list>
#include <unordered_map>
#include <utility>

namespace velmora_engine {

template <class Key, class Value, class Hash = std::hash<Key>>
class LruCache {
 public:
  LruCache(std::size_t max_entries, std::size_t max_bytes)
      : max_entries_(max_entries), max_bytes_(max_bytes) {}

  /// The value under `key`, now the most recently used; null when absent.
  Value* get(const Key& key) {
    auto found = index_.find(key);
    if (found == index_.end()) return nullptr;
    entries_.splice(entries_.begin(), entries_, found->second);
    return &found->second->value;
  }

  /// Stores `value` (weighing `bytes`) as the most recently used entry, then
  /// drops least recently used entries until both bounds hold.
  void put(const Key& key, Value value, std::size_t bytes) {
    if (auto found = index_.find(key); found != index_.end()) erase(found->second);
    entries_.push_front(Entry{key, std::move(value), bytes});
    index_.emplace(key, entries_.begin());
    bytes_ += bytes;
    while (!entries_.empty() && (entries_.size() > max_entries_ || bytes_ > max_bytes_)) {
      erase(std::prev(entries_.end()));
    }
  }

  /// Removes every entry whose key satisfies `pred`.
  template <class Pred>
  void remove_if(Pred pred) {
    for (auto it = entries_.begin(); it != entries_.end();) {
      auto next = std::next(it);
      if (pred(it->key)) erase(it);
      it = next;
    }
  }

  bool contains(const Key& key) const { return index_.contains(key); }
  std::size_t size() const { return entries_.size(); }
  std::size_t bytes() const { return bytes_; }

 private:
  struct Entry {
    Key key;
    Value value;
    std::size_t bytes;
  };
  using Iterator = typename std::list<Entry>::iterator;

  void erase(Iterator it) {
    bytes_ -= it->bytes;
    index_.erase(it->key);
    entries_.erase(it);
  }

  std::size_t max_entries_;
  std::size_t max_bytes_;
  std::size_t bytes_ = 0;
  std::list<Entry> entries_;  // most recently used first
  std::unordered_map<Key, Iterator, Hash> index_;
};

}  // namespace velmora_engine
