#include "app/shown_rows.h"

#include <algorithm>
#include <cstdint>
#include <cwchar>
#include <cwctype>

#include "app/server_rows.h"

namespace {

// UTF-8 to wide characters, letter case folded; a byte that is no part of a
// valid sequence stands for itself, so no text compares as empty.
std::wstring FoldedWide(const std::string& text) {
  std::wstring out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    std::size_t length = byte < 0x80 ? 1 : (byte >> 5) == 0x6 ? 2 : (byte >> 4) == 0xE ? 3 : (byte >> 3) == 0x1E ? 4 : 0;
    std::uint32_t code = length == 1 ? byte : length == 2 ? (byte & 0x1F) : length == 3 ? (byte & 0x0F) : (byte & 0x07);
    bool valid = length != 0 && i + length <= text.size();
    for (std::size_t k = 1; valid && k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      valid = (next & 0xC0) == 0x80;
      code = (code << 6) | (next & 0x3F);
    }
    if (!valid) {
      code = byte;
      length = 1;
    }
    out.push_back(static_cast<wchar_t>(std::towlower(static_cast<wint_t>(code))));
    i += length;
  }
  return out;
}

// A key whose plain comparison is the locale's comparison of the folded text.
std::wstring SortKey(const std::string& text) {
  const std::wstring folded = FoldedWide(text);
  const std::size_t size = std::wcsxfrm(nullptr, folded.c_str(), 0);
  std::wstring key(size + 1, L'\0');
  std::wcsxfrm(key.data(), folded.c_str(), key.size());
  key.resize(size);
  return key;
}

const std::string& SortedText(const ServerRow& row, Column column) {
  switch (column) {
    case Column::kType: return row.type;
    case Column::kMap: return row.map;
    case Column::kGame: return row.description;
    case Column::kSystem: return row.system;
    default: return row.name;
  }
}

template <typename T>
int Compare(const T& a, const T& b) {
  return a < b ? -1 : b < a ? 1 : 0;
}

// The facts of a column that are not texts, compared.
int CompareFacts(const ServerRow& a, const ServerRow& b, Column column) {
  switch (column) {
    case Column::kAddress:
      if (const int c = Compare(a.address, b.address)) return c;
      return Compare(a.port, b.port);
    case Column::kPlayers:
      if (const int c = Compare(a.players, b.players)) return c;
      return Compare(a.maxPlayers, b.maxPlayers);
    case Column::kPing: return Compare(a.pingMs, b.pingMs);
    case Column::kLock: return Compare(a.password, b.password);
    case Column::kVac: return Compare(a.vac, b.vac);
    case Column::kBots: return Compare(a.bots, b.bots);
    case Column::kGamePort: return Compare(a.JoinPort(), b.JoinPort());
    case Column::kLastAnswered: return Compare(a.lastAnswered, b.lastAnswered);
    default: return 0;
  }
}

bool SortsByText(const SortOrder& sort) { return IsColumn(sort.column) && IsTextColumn(static_cast<Column>(sort.column)); }

}  // namespace

int CompareTextsForSort(const std::string& a, const std::string& b) { return SortKey(a).compare(SortKey(b)); }

bool ContainsIgnoringCase(const std::string& haystack, const std::string& needle) {
  return FoldedWide(haystack).find(FoldedWide(needle)) != std::wstring::npos;
}

bool PassesFilter(const ServerRow& row, const RowFilter& filter) {
  if (filter.favouritesOnly && !row.favourite) return false;
  if (filter.hideEmpty && (!row.answered || row.players <= 0)) return false;
  if (filter.hideFull && row.answered && row.players >= row.maxPlayers) return false;
  if (filter.maxPing && (!row.answered || row.pingMs > *filter.maxPing)) return false;
  if (filter.hidePassworded && row.password) return false;
  if (filter.hideBotsOnly && row.answered && row.players > 0 && row.bots >= row.players) return false;
  if (filter.vacOnly && !row.vac) return false;
  if (!filter.text.empty()) {
    const std::wstring needle = FoldedWide(filter.text);
    if (FoldedWide(row.name).find(needle) == std::wstring::npos &&
        FoldedWide(row.map).find(needle) == std::wstring::npos) {
      return false;
    }
  }
  return true;
}

bool ShownRows::Before(const ServerListModel& model, std::size_t a, std::size_t b) const {
  const ServerRow& ra = model.Row(a);
  const ServerRow& rb = model.Row(b);
  if (IsColumn(sort_.column)) {
    // Rows that never answered stay at the bottom whichever way the sort goes.
    if (ra.answered != rb.answered) return ra.answered;
    const int c = SortsByText(sort_) ? keys_[a].compare(keys_[b])
                                     : CompareFacts(ra, rb, static_cast<Column>(sort_.column));
    if (c != 0) return sort_.ascending ? c < 0 : c > 0;
  }
  return ra.sequence < rb.sequence;
}

void ShownRows::KeepKey(const ServerListModel& model, std::size_t slot) {
  if (!SortsByText(sort_)) return;
  if (keys_.size() < model.Size()) keys_.resize(model.Size());
  keys_[slot] = SortKey(SortedText(model.Row(slot), static_cast<Column>(sort_.column)));
}

void ShownRows::Arrange(const ServerListModel& model, const SortOrder& sort, const RowFilter& filter) {
  sort_ = sort;
  filter_ = filter;
  const std::size_t count = model.Size();
  shown_.clear();
  shown_.reserve(count);
  keys_.clear();
  for (std::size_t slot = 0; slot < count; ++slot) {
    if (!PassesFilter(model.Row(slot), filter_)) continue;
    shown_.push_back(slot);
    KeepKey(model, slot);
  }
  std::sort(shown_.begin(), shown_.end(), [&](std::size_t a, std::size_t b) { return Before(model, a, b); });
  IndexPositions(count);
}

void ShownRows::Merge(const ServerListModel& model, const std::vector<std::size_t>& slots) {
  if (slots.empty()) return;
  std::vector<bool> changed(model.Size(), false);
  for (const std::size_t slot : slots) changed[slot] = true;
  // Rewritten rows leave their old places and come back where they now belong.
  if (std::any_of(shown_.begin(), shown_.end(), [&](std::size_t slot) { return changed[slot]; })) {
    shown_.erase(std::remove_if(shown_.begin(), shown_.end(), [&](std::size_t slot) { return changed[slot]; }),
                 shown_.end());
  }
  std::vector<std::size_t> coming;
  for (std::size_t slot = 0; slot < changed.size(); ++slot) {
    if (!changed[slot] || !PassesFilter(model.Row(slot), filter_)) continue;
    KeepKey(model, slot);
    coming.push_back(slot);
  }
  const auto before = [&](std::size_t a, std::size_t b) { return Before(model, a, b); };
  std::sort(coming.begin(), coming.end(), before);
  // Each coming row's place by binary search, then one pass that moves each
  // shown row at most once.
  std::vector<std::size_t> merged;
  merged.reserve(shown_.size() + coming.size());
  auto from = shown_.begin();
  for (const std::size_t slot : coming) {
    const auto at = std::upper_bound(from, shown_.end(), slot, before);
    merged.insert(merged.end(), from, at);
    merged.push_back(slot);
    from = at;
  }
  merged.insert(merged.end(), from, shown_.end());
  shown_.swap(merged);
  IndexPositions(model.Size());
}

void ShownRows::IndexPositions(std::size_t slots) {
  positionOf_.assign(slots, 0);
  for (std::size_t position = 0; position < shown_.size(); ++position) positionOf_[shown_[position]] = position + 1;
}

std::optional<std::size_t> ShownRows::PositionOf(std::size_t slot) const {
  if (slot >= positionOf_.size() || positionOf_[slot] == 0) return std::nullopt;
  return positionOf_[slot] - 1;
}

std::string ShownCountText(std::size_t shown, std::size_t total) {
  if (shown == total) return ServerCountText(static_cast<long>(total));
  return "Servers: " + std::to_string(shown) + " of " + std::to_string(total);
}
