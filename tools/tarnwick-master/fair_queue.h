// A queue that serves its keys in turn: one item of each waiting key before a
// second of any, so one key's flood waits behind everyone else's single items.
#pragma once

#include <cstddef>
#include <deque>
#include <map>
#include <optional>
#include <utility>

template <typename Key, typename Item>
class FairQueue {
 public:
  FairQueue(std::size_t maxPerKey, std::size_t maxTotal) : maxPerKey_(maxPerKey), maxTotal_(maxTotal) {}

  // False when key already has maxPerKey items waiting or the queue is full.
  bool Push(const Key& key, Item item) {
    if (size_ >= maxTotal_) return false;
    auto found = waiting_.find(key);
    if (found == waiting_.end()) {
      found = waiting_.emplace(key, std::deque<Item>()).first;
      turns_.push_back(key);
    } else if (found->second.size() >= maxPerKey_) {
      return false;
    }
    found->second.push_back(std::move(item));
    ++size_;
    return true;
  }

  // The next item of the key whose turn it is.
  std::optional<Item> Pop() {
    if (turns_.empty()) return std::nullopt;
    const Key key = turns_.front();
    turns_.pop_front();
    auto found = waiting_.find(key);
    Item item = std::move(found->second.front());
    found->second.pop_front();
    --size_;
    if (found->second.empty()) {
      waiting_.erase(found);
    } else {
      turns_.push_back(key);
    }
    return item;
  }

  bool Empty() const { return size_ == 0; }
  std::size_t Size() const { return size_; }
  void Clear() {
    waiting_.clear();
    turns_.clear();
    size_ = 0;
  }

 private:
  std::size_t maxPerKey_;
  std::size_t maxTotal_;
  std::map<Key, std::deque<Item>> waiting_;
  std::deque<Key> turns_;  // each key with items waiting, once, in serving order
  std::size_t size_ = 0;
};
