#include "app/shown_rows.h"

#include <algorithm>
#include <clocale>
#include <utility>
#include <cstdint>
#include <cwchar>
#include <cwctype>

#include "app/server_rows.h"
#include "util/ui_text.h"

namespace {

// UTF-8 to wide characters, letter case folded; a byte that is no part of a
// valid sequence stands for itself, so no text compares as empty.
std::wstring FoldedWide(const std::string& text) {
  std::wstring out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80) {
      // Most names are ASCII: no call into the locale for them.
      out.push_back(static_cast<wchar_t>(byte >= 'A' && byte <= 'Z' ? byte + ('a' - 'A') : byte));
      ++i;
      continue;
    }
    std::size_t length = (byte >> 5) == 0x6 ? 2 : (byte >> 4) == 0xE ? 3 : (byte >> 3) == 0x1E ? 4 : 0;
    std::uint32_t code = length == 2 ? (byte & 0x1F) : length == 3 ? (byte & 0x0F) : (byte & 0x07);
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

// True when the locale orders texts by their characters' numbers, as C and
// C.UTF-8 do: the folded text is then its own key.
bool CollatesByCodePoint() {
  const char* name = std::setlocale(LC_COLLATE, nullptr);
  if (name == nullptr) return true;
  const std::string collate = name;
  return collate == "C" || collate == "POSIX" || collate.rfind("C.", 0) == 0;
}

// A key whose plain comparison is the locale's comparison of the folded text.
std::wstring SortKey(const std::string& text, bool byCodePoint) {
  std::wstring folded = FoldedWide(text);
  if (byCodePoint) return folded;
  const std::size_t size = std::wcsxfrm(nullptr, folded.c_str(), 0);
  std::wstring key(size + 1, L'\0');
  std::wcsxfrm(key.data(), folded.c_str(), key.size());
  key.resize(size);
  return key;
}

const std::string& SortedText(const ServerRow& row, Column column) {
  switch (column) {
    case Column::kType: return row.type.Text();
    case Column::kMap: return row.map;
    case Column::kGame: return row.description;
    case Column::kSystem: return row.system.Text();
    default: return row.name;
  }
}

// A signed value as a number whose unsigned order is its order.
std::uint64_t Ordered(std::int64_t value) { return static_cast<std::uint64_t>(value) ^ (std::uint64_t{1} << 63); }

// The sorted value of a column that is no text.
void PackFacts(const ServerRow& row, Column column, std::uint64_t (&words)[3]) {
  switch (column) {
    case Column::kAddress:
      words[0] = row.address;
      words[1] = static_cast<std::uint64_t>(row.port & 0xFFFF);
      break;
    case Column::kPlayers:
      words[0] = Ordered(row.players);
      words[1] = Ordered(row.maxPlayers);
      break;
    case Column::kPing: words[0] = Ordered(row.pingMs); break;
    case Column::kLock: words[0] = row.password ? 1 : 0; break;
    case Column::kVac: words[0] = row.vac ? 1 : 0; break;
    case Column::kBots: words[0] = Ordered(row.bots); break;
    case Column::kGamePort: words[0] = Ordered(row.JoinPort()); break;
    case Column::kLastAnswered: words[0] = Ordered(row.lastAnswered); break;
    case Column::kCountry:
      for (const char letter : row.country) words[0] = words[0] << 8 | static_cast<unsigned char>(letter);
      break;
    default: break;
  }
}

// A row whose server stopped answering passes as one that never answered:
// its players and ping are of the past.
bool PassesFilter(const ServerRow& row, const RowFilter& filter, const std::wstring& needle) {
  const bool answering = row.Answering();
  if (filter.favouritesOnly && !row.favourite) return false;
  if (filter.hideEmpty && (!answering || row.players <= 0)) return false;
  if (filter.hideFull && answering && row.players >= row.maxPlayers) return false;
  if (filter.maxPing && (!answering || row.pingMs > *filter.maxPing)) return false;
  if (filter.hidePassworded && row.password) return false;
  if (filter.hideBotsOnly && answering && row.players > 0 && row.bots >= row.players) return false;
  if (filter.vacOnly && !row.vac) return false;
  if (!filter.countries.empty() && filter.countries.count(row.country) == 0) return false;
  if (!needle.empty() && FoldedWide(row.name).find(needle) == std::wstring::npos &&
      FoldedWide(row.map).find(needle) == std::wstring::npos) {
    return false;
  }
  return true;
}

}  // namespace

void LetterRanks::Clear() {
  std::fill(met_.begin(), met_.end(), false);
  ranks_.clear();
  bits_ = 16;
  perWord_ = 4;
}

void LetterRanks::Meet(const std::wstring& key) {
  for (const wchar_t letter : key) {
    const auto code = static_cast<std::uint32_t>(letter);
    if (code < met_.size()) met_[code] = true;
  }
}

void LetterRanks::Assign() {
  if (std::find(met_.begin(), met_.end(), true) == met_.end()) return;
  ranks_.assign(met_.size(), 0);
  std::uint32_t rank = 0;  // 0 is where a key ends: before every letter
  for (std::size_t code = 0; code < met_.size(); ++code) {
    if (met_[code]) ++rank;
    ranks_[code] = rank | (met_[code] ? kMet : 0);
  }
  bits_ = 1;
  while ((1u << bits_) - 1 < rank) ++bits_;
  perWord_ = 64 / bits_;
}

bool LetterRanks::Pack(const std::wstring& key, std::size_t offset, PackedWords& words, bool& inexact) const {
  const std::uint64_t largest = (std::uint64_t{1} << bits_) - 1;
  const std::size_t size = key.size();
  inexact = false;
  std::size_t at = offset;
  for (std::size_t word = 0; word < 3; ++word) {
    std::uint64_t packed = 0;
    for (std::size_t i = 0; i < perWord_; ++i, ++at) {
      std::uint64_t letter = 0;
      if (inexact) {
        // Past a letter told only roughly, nothing can be told.
        letter = largest;
      } else if (at < size) {
        const auto code = static_cast<std::uint32_t>(key[at]);
        if (ranks_.empty()) {
          inexact = code >= largest;
          letter = inexact ? largest : code;
        } else if (code < ranks_.size()) {
          inexact = (ranks_[code] & kMet) == 0;
          letter = ranks_[code] & ~kMet;
        } else {
          inexact = true;
          letter = ranks_.back() & ~kMet;
        }
      }
      packed = packed << bits_ | letter;
    }
    words[word] = packed;
  }
  return !inexact && size <= offset + Letters();
}

int CompareTextsForSort(const std::string& a, const std::string& b) {
  const bool byCodePoint = CollatesByCodePoint();
  return SortKey(a, byCodePoint).compare(SortKey(b, byCodePoint));
}

bool ContainsIgnoringCase(const std::string& haystack, const std::string& needle) {
  return FoldedWide(haystack).find(FoldedWide(needle)) != std::wstring::npos;
}

const std::wstring& ShownRows::TextKey(const std::string& text, Column column) {
  // Titles seldom repeat; the other texts mostly do.
  if (column == Column::kTitle) {
    scratchKey_ = SortKey(text, byCodePoint_);
    return scratchKey_;
  }
  const auto known = keysOfTexts_.find(text);
  if (known != keysOfTexts_.end()) return known->second;
  return keysOfTexts_.emplace(text, SortKey(text, byCodePoint_)).first->second;
}

ShownRows::Entry ShownRows::MakeEntry(const ServerListModel& model, std::size_t slot) {
  const ServerRow& row = model.Row(slot);
  Entry entry;
  entry.sequence = row.sequence;
  entry.slot = static_cast<std::uint32_t>(slot);
  if (!IsColumn(sort_.column)) return entry;
  const Column column = static_cast<Column>(sort_.column);
  // Rows that never answered, or stopped answering, stay at the bottom
  // whichever way the sort goes, and by country, above them, so do those of
  // no known country.
  entry.silent = !row.Answering() ? 2 : column == Column::kCountry && row.country.empty() ? 1 : 0;
  if (IsTextColumn(column)) {
    const std::wstring& key = TextKey(SortedText(row, column), column);
    entry.whole = ranks_.Pack(key, 0, entry.words, entry.inexact);
    if (!entry.whole) {
      if (keys_.size() < model.Size()) keys_.resize(model.Size());
      keys_[slot] = key;
    }
  } else {
    PackFacts(row, column, entry.words);
  }
  if (!sort_.ascending) {
    for (std::uint64_t& word : entry.words) word = ~word;
  }
  return entry;
}

bool ShownRows::LessWords(const Entry& a, const Entry& b) const {
  if (a.silent != b.silent) return a.silent < b.silent;
  for (std::size_t i = 0; i < 3; ++i) {
    if (a.words[i] != b.words[i]) return a.words[i] < b.words[i];
  }
  // The same letters so far: a key that ends here is the smaller.
  if (a.whole != b.whole) return a.whole == sort_.ascending;
  return a.sequence < b.sequence;
}

bool ShownRows::Less(const Entry& a, const Entry& b) const {
  if (a.silent == b.silent && !a.whole && !b.whole && std::equal(a.words, a.words + 3, b.words)) {
    if (const int c = keys_[a.slot].compare(keys_[b.slot])) return sort_.ascending ? c < 0 : c > 0;
    return a.sequence < b.sequence;
  }
  return LessWords(a, b);
}

// Entries in [first, last) are in order by their words at depth; runs of
// keys that go on past those words are put in order by their next words.
void ShownRows::Refine(std::vector<Entry>::iterator first, std::vector<Entry>::iterator last, std::size_t depth) {
  const auto sameWords = [](const Entry& a, const Entry& b) {
    return a.silent == b.silent && std::equal(a.words, a.words + 3, b.words);
  };
  for (auto run = first; run != last;) {
    auto end = run + 1;
    while (end != last && sameWords(*run, *end)) ++end;
    // Keys that end here came first (or last, downwards); the others go on.
    auto more = std::find_if(run, end, [](const Entry& e) { return !e.whole; });
    auto moreEnd = more;
    while (moreEnd != end && !moreEnd->whole) ++moreEnd;
    if (moreEnd - more > 1) {
      const bool anyInexact = std::any_of(more, moreEnd, [](const Entry& e) { return e.inexact; });
      if (anyInexact) {
        // Letters the packing cannot tell apart: whole keys decide.
        std::sort(more, moreEnd, [this](const Entry& a, const Entry& b) { return Less(a, b); });
      } else {
        for (auto e = more; e != moreEnd; ++e) {
          e->whole = ranks_.Pack(keys_[e->slot], (depth + 1) * ranks_.Letters(), e->words, e->inexact);
          if (!sort_.ascending) {
            for (std::uint64_t& word : e->words) word = ~word;
          }
        }
        std::sort(more, moreEnd, [this](const Entry& a, const Entry& b) { return LessWords(a, b); });
        Refine(more, moreEnd, depth + 1);
      }
    }
    run = end;
  }
}

void ShownRows::Arrange(const ServerListModel& model, const SortOrder& sort, const RowFilter& filter) {
  sort_ = sort;
  filter_ = filter;
  needle_ = FoldedWide(filter.text);
  byCodePoint_ = CollatesByCodePoint();
  const std::size_t count = model.Size();
  keys_.clear();
  keysOfTexts_.clear();
  entries_.assign(count, Entry{});
  std::vector<std::size_t> passing;
  passing.reserve(count);
  for (std::size_t slot = 0; slot < count; ++slot) {
    if (PassesFilter(model.Row(slot), filter_, needle_)) passing.push_back(slot);
  }
  // A text column packs its keys in as few bits a letter as the letters met need.
  ranks_.Clear();
  if (IsColumn(sort_.column) && IsTextColumn(static_cast<Column>(sort_.column))) {
    const Column column = static_cast<Column>(sort_.column);
    for (const std::size_t slot : passing) ranks_.Meet(TextKey(SortedText(model.Row(slot), column), column));
  }
  ranks_.Assign();
  std::vector<Entry> order;
  order.reserve(passing.size());
  for (const std::size_t slot : passing) {
    entries_[slot] = MakeEntry(model, slot);
    order.push_back(entries_[slot]);
  }
  std::sort(order.begin(), order.end(), [this](const Entry& a, const Entry& b) { return LessWords(a, b); });
  if (!keys_.empty()) Refine(order.begin(), order.end(), 0);
  shown_.resize(order.size());
  sequences_.resize(order.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    shown_[i] = order[i].slot;
    sequences_[i] = order[i].sequence;
  }
  IndexPositions(count);
}

void ShownRows::Merge(const ServerListModel& model, const std::vector<std::size_t>& slots) {
  if (slots.empty()) return;
  const std::size_t count = model.Size();
  std::vector<bool> changed(count, false);
  for (const std::size_t slot : slots) changed[slot] = true;
  // Rewritten rows leave their old places and come back where they now belong.
  std::size_t kept = 0;
  for (std::size_t i = 0; i < shown_.size(); ++i) {
    if (changed[shown_[i]]) continue;
    shown_[kept] = shown_[i];
    sequences_[kept] = sequences_[i];
    ++kept;
  }
  shown_.resize(kept);
  sequences_.resize(kept);
  if (entries_.size() < count) entries_.resize(count);
  std::vector<Entry> coming;
  for (std::size_t slot = 0; slot < count; ++slot) {
    if (!changed[slot] || !PassesFilter(model.Row(slot), filter_, needle_)) continue;
    entries_[slot] = MakeEntry(model, slot);
    coming.push_back(entries_[slot]);
  }
  std::sort(coming.begin(), coming.end(), [this](const Entry& a, const Entry& b) { return Less(a, b); });
  // Each coming row's place by binary search, then one pass that moves each
  // shown row at most once.
  const auto before = [this](const Entry& entry, std::size_t slot) { return Less(entry, entries_[slot]); };
  std::vector<std::size_t> merged;
  std::vector<std::uint64_t> mergedSequences;
  merged.reserve(shown_.size() + coming.size());
  mergedSequences.reserve(shown_.size() + coming.size());
  std::size_t from = 0;
  for (const Entry& entry : coming) {
    const std::size_t at = static_cast<std::size_t>(
        std::upper_bound(shown_.begin() + static_cast<std::ptrdiff_t>(from), shown_.end(), entry, before) -
        shown_.begin());
    merged.insert(merged.end(), shown_.begin() + static_cast<std::ptrdiff_t>(from),
                  shown_.begin() + static_cast<std::ptrdiff_t>(at));
    mergedSequences.insert(mergedSequences.end(), sequences_.begin() + static_cast<std::ptrdiff_t>(from),
                           sequences_.begin() + static_cast<std::ptrdiff_t>(at));
    merged.push_back(entry.slot);
    mergedSequences.push_back(entry.sequence);
    from = at;
  }
  merged.insert(merged.end(), shown_.begin() + static_cast<std::ptrdiff_t>(from), shown_.end());
  mergedSequences.insert(mergedSequences.end(), sequences_.begin() + static_cast<std::ptrdiff_t>(from),
                         sequences_.end());
  shown_.swap(merged);
  sequences_.swap(mergedSequences);
  IndexPositions(count);
}

void ShownRows::IndexPositions(std::size_t slots) {
  positionOf_.assign(slots, 0);
  for (std::size_t position = 0; position < shown_.size(); ++position) positionOf_[shown_[position]] = position + 1;
}

std::optional<std::size_t> ShownRows::PositionOf(std::size_t slot) const {
  if (slot >= positionOf_.size() || positionOf_[slot] == 0) return std::nullopt;
  return positionOf_[slot] - 1;
}

std::set<std::string> ParseCountryCodes(const std::string& text) {
  std::set<std::string> codes;
  std::string word;
  const auto take = [&] {
    for (char& c : word) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    if (word.size() == 2 && word[0] >= 'A' && word[0] <= 'Z' && word[1] >= 'A' && word[1] <= 'Z') codes.insert(word);
    word.clear();
  };
  for (const char c : text) {
    if (c == ',' || c == ';' || c == ' ' || c == '\t') {
      take();
    } else {
      word += c;
    }
  }
  take();
  return codes;
}

std::string CountryCodesText(const std::set<std::string>& codes) {
  std::string text;
  for (const std::string& code : codes) text += (text.empty() ? "" : ",") + code;
  return text;
}

std::string ShownCountText(std::size_t shown, std::size_t total) {
  if (shown == total) return ServerCountText(static_cast<long>(total));
  return FillText(Tr("Servers: %s of %s"), {std::to_string(shown), std::to_string(total)});
}
