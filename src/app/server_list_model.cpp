#include "app/server_list_model.h"

#include <algorithm>

namespace {

constexpr std::size_t kDuplicateCellSize = 1024;

bool LowerSequence(const ServerRow& row, std::uint64_t sequence) { return row.sequence < sequence; }

}  // namespace

std::size_t ServerListModel::Insert(std::uint64_t sequence, RowTexts texts) {
  // Rows mostly arrive in order, so the common case appends.
  auto at = rows_.end();
  if (!rows_.empty() && rows_.back().sequence > sequence) {
    at = std::lower_bound(rows_.begin(), rows_.end(), sequence, LowerSequence);
  }
  at = rows_.insert(at, ServerRow{sequence, std::move(texts)});
  return static_cast<std::size_t>(at - rows_.begin());
}

std::optional<std::size_t> ServerListModel::Find(std::uint64_t sequence) const {
  const auto at = std::lower_bound(rows_.begin(), rows_.end(), sequence, LowerSequence);
  if (at == rows_.end() || at->sequence != sequence) return std::nullopt;
  return static_cast<std::size_t>(at - rows_.begin());
}

bool ServerListModel::Update(std::uint64_t sequence, RowTexts texts) {
  const std::optional<std::size_t> index = Find(sequence);
  if (!index) return false;
  rows_[*index].texts = std::move(texts);
  return true;
}

void ServerListModel::Remove(std::size_t index) {
  if (index < rows_.size()) rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(index));
}

bool ServerListModel::ListsAddress(const std::string& key) const {
  return std::any_of(rows_.begin(), rows_.end(), [&](const ServerRow& row) {
    return CutToBuffer(row.texts[kAddressColumn], kDuplicateCellSize) == key;
  });
}
