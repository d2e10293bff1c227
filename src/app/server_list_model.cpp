/*
 * Keeps the rows in a vector in arrival order, beside a second vector that maps each sequence less
 * base_ to a slot. Insertion, removal and clearing keep the two in step, so Find gives a row's
 * current slot in constant time.
 */
#include "app/server_list_model.h"

#include <algorithm>

void ServerListModel::Clear() {
  rows_.clear();
  slotOf_.clear();
  // The base moves past every number handed out so far, so the index starts empty and the next
  // numbers begin at offset zero.
  base_ = lastSequence_ + 1;
}

void ServerListModel::Index(std::uint64_t sequence, std::size_t slot) {
  if (sequence < base_) {
    // A sequence below the base grows the index at its front and fills the gap with kNoSlot: with
    // base 10 and sequence 7, three entries are prepended and the base becomes 7.
    slotOf_.insert(slotOf_.begin(), static_cast<std::size_t>(base_ - sequence), kNoSlot);
    base_ = sequence;
  }
  const auto at = static_cast<std::size_t>(sequence - base_);
  if (at >= slotOf_.size()) slotOf_.resize(at + 1, kNoSlot);
  slotOf_[at] = static_cast<std::uint32_t>(slot);
}

std::size_t ServerListModel::Insert(ServerRow row) {
  // An empty favourites set skips the Key() call and the hash lookup for every row.
  row.favourite = !favourites_.empty() && favourites_.count(row.Key()) != 0;
  const std::size_t slot = rows_.size();
  Index(row.sequence, slot);
  rows_.push_back(std::move(row));
  return slot;
}

std::size_t ServerListModel::Append(ServerRow row) {
  row.sequence = NextSequence();
  return Insert(std::move(row));
}

std::optional<std::size_t> ServerListModel::Find(std::uint64_t sequence) const {
  if (sequence < base_ || sequence - base_ >= slotOf_.size()) return std::nullopt;
  const std::uint32_t slot = slotOf_[static_cast<std::size_t>(sequence - base_)];
  if (slot == kNoSlot) return std::nullopt;
  return slot;
}

std::optional<std::size_t> ServerListModel::Update(std::uint64_t sequence, const ServerRow& fresh) {
  const std::optional<std::size_t> slot = Find(sequence);
  if (slot) TakeFacts(rows_[*slot], fresh);
  return slot;
}

std::optional<std::size_t> ServerListModel::MarkSilent(std::uint64_t sequence) {
  const std::optional<std::size_t> slot = Find(sequence);
  if (!slot || !rows_[*slot].Answering()) return std::nullopt;
  rows_[*slot].silent = true;
  return slot;
}

void ServerListModel::Remove(std::vector<std::size_t> slots) {
  // Sorting and removing duplicates lets one pass match the slots in order, so {4,1,4} becomes
  // {1,4}. A slot past the end is never matched and is ignored.
  std::sort(slots.begin(), slots.end());
  slots.erase(std::unique(slots.begin(), slots.end()), slots.end());
  if (slots.empty()) return;
  std::size_t kept = 0;
  std::size_t next = 0;
  for (std::size_t slot = 0; slot < rows_.size(); ++slot) {
    if (next < slots.size() && slots[next] == slot) {
      ++next;
      continue;
    }
    if (kept != slot) rows_[kept] = std::move(rows_[slot]);
    ++kept;
  }
  rows_.resize(kept);
  // After compaction the kept rows may all have moved, so the whole index is cleared and rebuilt
  // from them; the index keeps its size and its base.
  std::fill(slotOf_.begin(), slotOf_.end(), kNoSlot);
  for (std::size_t slot = 0; slot < rows_.size(); ++slot) Index(rows_[slot].sequence, slot);
}

bool ServerListModel::ListsKey(const std::string& key) const {
  return std::any_of(rows_.begin(), rows_.end(), [&](const ServerRow& row) { return row.Key() == key; });
}

void ServerListModel::MarkFavourites(const FavouriteKeys& keys) {
  favourites_ = keys;
  for (ServerRow& row : rows_) row.favourite = favourites_.count(row.Key()) != 0;
}
