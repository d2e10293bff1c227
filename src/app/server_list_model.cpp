#include "app/server_list_model.h"

#include <algorithm>

void ServerListModel::Clear() {
  rows_.clear();
  slotOf_.clear();
}

std::size_t ServerListModel::Insert(ServerRow row) {
  row.favourite = !favourites_.empty() && favourites_.count(row.Key()) != 0;
  const std::size_t slot = rows_.size();
  slotOf_[row.sequence] = slot;
  rows_.push_back(std::move(row));
  return slot;
}

std::size_t ServerListModel::Append(ServerRow row) {
  row.sequence = NextSequence();
  return Insert(std::move(row));
}

std::optional<std::size_t> ServerListModel::Find(std::uint64_t sequence) const {
  const auto at = slotOf_.find(sequence);
  if (at == slotOf_.end()) return std::nullopt;
  return at->second;
}

std::optional<std::size_t> ServerListModel::Update(std::uint64_t sequence, const ServerRow& fresh) {
  const std::optional<std::size_t> slot = Find(sequence);
  if (slot) TakeFacts(rows_[*slot], fresh);
  return slot;
}

void ServerListModel::Remove(std::vector<std::size_t> slots) {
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
  slotOf_.clear();
  for (std::size_t slot = 0; slot < rows_.size(); ++slot) slotOf_[rows_[slot].sequence] = slot;
}

bool ServerListModel::ListsKey(const std::string& key) const {
  return std::any_of(rows_.begin(), rows_.end(), [&](const ServerRow& row) { return row.Key() == key; });
}

void ServerListModel::MarkFavourites(const FavouriteKeys& keys) {
  favourites_ = keys;
  for (ServerRow& row : rows_) row.favourite = favourites_.count(row.Key()) != 0;
}
