#include "app/shown_rows.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstdint>
#include <cwchar>
#include <cwctype>
#include <numeric>

namespace {

// Column numbers of the list.
constexpr int kTypeColumn = 0;
constexpr int kTitleColumn = 2;
constexpr int kPlayersColumn = 3;
constexpr int kMapColumn = 4;
constexpr int kPingColumn = 5;

// A whole decimal number filling text exactly; nothing otherwise.
std::optional<int> WholeNumber(const std::string& text) {
  if (text.empty() || text.size() > 10) return std::nullopt;
  std::size_t i = text[0] == '-' ? 1 : 0;
  if (i == text.size()) return std::nullopt;
  long long value = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  if (text[0] == '-') value = -value;
  if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
  return static_cast<int>(value);
}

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

bool IsTextColumn(int column) {
  return column == kTypeColumn || column == kTitleColumn || column == kMapColumn;
}

// Missing values sort after present ones in either direction.
template <typename T>
int CompareOptional(const std::optional<T>& a, const std::optional<T>& b) {
  if (a && b) return *a < *b ? -1 : *b < *a ? 1 : 0;
  return a ? -1 : b ? 1 : 0;
}

template <typename T>
int Compare(const T& a, const T& b) {
  return a < b ? -1 : b < a ? 1 : 0;
}

bool Passes(const ServerRow& row, const RowFacts& facts, const RowFilter& filter, const std::wstring& needle,
            const FavouriteKeys& favourites) {
  if (filter.favouritesOnly && favourites.count(row.texts[kAddressColumn]) == 0) return false;
  if (filter.hideEmpty && facts.players.value_or(0) <= 0) return false;
  if (filter.hideFull && facts.players && facts.maxPlayers && *facts.players >= *facts.maxPlayers) return false;
  if (filter.maxPing && (!facts.ping || *facts.ping > *filter.maxPing)) return false;
  if (!needle.empty()) {
    const bool found = FoldedWide(row.texts[kTitleColumn]).find(needle) != std::wstring::npos ||
                       FoldedWide(row.texts[kMapColumn]).find(needle) != std::wstring::npos;
    if (!found) return false;
  }
  return true;
}

}  // namespace

RowFacts ReadRowFacts(const RowTexts& texts) {
  RowFacts facts;
  const std::string& players = texts[kPlayersColumn];
  if (const std::size_t slash = players.find('/'); slash != std::string::npos) {
    facts.players = WholeNumber(players.substr(0, slash));
    facts.maxPlayers = WholeNumber(players.substr(slash + 1));
  }
  facts.ping = WholeNumber(texts[kPingColumn]);
  const std::string& address = texts[kAddressColumn];
  const std::size_t colon = address.rfind(':');
  in_addr parsed{};
  if (colon != std::string::npos && inet_pton(AF_INET, address.substr(0, colon).c_str(), &parsed) == 1) {
    facts.address = ntohl(parsed.s_addr);
  }
  if (colon != std::string::npos) facts.port = WholeNumber(address.substr(colon + 1)).value_or(0);
  return facts;
}

int CompareTextsForSort(const std::string& a, const std::string& b) { return SortKey(a).compare(SortKey(b)); }

bool ContainsIgnoringCase(const std::string& haystack, const std::string& needle) {
  return FoldedWide(haystack).find(FoldedWide(needle)) != std::wstring::npos;
}

void ShownRows::Arrange(const ServerListModel& model, const SortOrder& sort, const RowFilter& filter,
                        const FavouriteKeys& favourites) {
  const std::size_t count = model.Size();
  std::vector<RowFacts> facts(count);
  for (std::size_t i = 0; i < count; ++i) facts[i] = ReadRowFacts(model.Row(i).texts);

  const std::wstring needle = FoldedWide(filter.text);
  shown_.clear();
  shown_.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    if (Passes(model.Row(i), facts[i], filter, needle, favourites)) shown_.push_back(i);
  }
  if (sort.column == kNoSortColumn) return;

  std::vector<std::wstring> keys;
  if (IsTextColumn(sort.column)) {
    keys.resize(count);
    for (const std::size_t i : shown_) keys[i] = SortKey(model.Row(i).texts[static_cast<std::size_t>(sort.column)]);
  }
  const auto compare = [&](std::size_t a, std::size_t b) -> int {
    const RowFacts& fa = facts[a];
    const RowFacts& fb = facts[b];
    switch (sort.column) {
      case kAddressColumn: {
        if (const int c = CompareOptional(fa.address, fb.address)) return c;
        if (!fa.address) {
          if (const int c = model.Row(a).texts[kAddressColumn].compare(model.Row(b).texts[kAddressColumn])) return c;
        }
        return Compare(fa.port, fb.port);
      }
      case kPlayersColumn:
        if (const int c = CompareOptional(fa.players, fb.players)) return c;
        return CompareOptional(fa.maxPlayers, fb.maxPlayers);
      case kPingColumn:
        return CompareOptional(fa.ping, fb.ping);
      default:
        return keys[a].compare(keys[b]);
    }
  };
  const auto missingLast = [&](std::size_t i) {
    // Rows that lack the sorted value stay at the bottom whichever way the sort goes.
    switch (sort.column) {
      case kPlayersColumn: return !facts[i].players.has_value();
      case kPingColumn: return !facts[i].ping.has_value();
      default: return false;
    }
  };
  std::stable_sort(shown_.begin(), shown_.end(), [&](std::size_t a, std::size_t b) {
    const bool aMissing = missingLast(a);
    const bool bMissing = missingLast(b);
    if (aMissing != bMissing) return bMissing;
    const int c = compare(a, b);
    return sort.ascending ? c < 0 : c > 0;
  });
}

std::optional<std::size_t> ShownRows::PositionOf(std::size_t modelIndex) const {
  const auto at = std::find(shown_.begin(), shown_.end(), modelIndex);
  if (at == shown_.end()) return std::nullopt;
  return static_cast<std::size_t>(at - shown_.begin());
}

std::string ShownCountText(std::size_t shown, std::size_t total) {
  if (shown == total) return ServerCountText(static_cast<long>(total));
  return "Servers: " + std::to_string(shown) + " of " + std::to_string(total);
}
