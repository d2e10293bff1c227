// Which rows of the model the list shows, and in what order: the user's sort
// and filter applied to the model's rows. No wx.
//
// A change of sort or filter arranges every row anew; rows that come or
// change while a list is queried are merged into the order as it stands, so
// a batch costs what its rows cost, not what the whole list costs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/server_list_model.h"

// No column: the rows keep the order they were listed in.
inline constexpr int kNoSortColumn = -1;

struct SortOrder {
  int column = kNoSortColumn;  // a Column's number
  bool ascending = true;

  bool operator==(const SortOrder& other) const { return column == other.column && ascending == other.ascending; }
};

struct RowFilter {
  std::string text;  // found in the name or the map, letter case ignored
  // A row that does not answer now counts as one that never answered: it
  // is not full, has no players and no ping.
  bool hideEmpty = false;
  bool hideFull = false;
  std::optional<int> maxPing;  // milliseconds; a row without a ping does not pass
  bool favouritesOnly = false;
  bool hidePassworded = false;
  bool hideBotsOnly = false;  // servers whose every player is a bot
  bool vacOnly = false;
  // Only rows of these countries ("DE"); empty: every row, known country or not.
  std::set<std::string> countries;

  bool operator==(const RowFilter& other) const {
    return text == other.text && hideEmpty == other.hideEmpty && hideFull == other.hideFull &&
           maxPing == other.maxPing && favouritesOnly == other.favouritesOnly &&
           hidePassworded == other.hidePassworded && hideBotsOnly == other.hideBotsOnly && vacOnly == other.vacOnly &&
           countries == other.countries;
  }
  bool HidesAnything() const {
    return !text.empty() || hideEmpty || hideFull || maxPing || favouritesOnly || hidePassworded || hideBotsOnly ||
           vacOnly || !countries.empty();
  }
};

// The codes of a text such as "de, FR;us": two letters each, separated by
// commas, semicolons or blanks, made capital; any other word is left out.
std::set<std::string> ParseCountryCodes(const std::string& text);
// The codes as "DE,FR", in order: what ParseCountryCodes reads back.
std::string CountryCodesText(const std::set<std::string>& codes);

// Compares two texts as the user's locale sorts them, letter case ignored:
// below, equal to or above zero.
int CompareTextsForSort(const std::string& a, const std::string& b);
// True when needle is in haystack, letter case ignored ("" is in anything).
bool ContainsIgnoringCase(const std::string& haystack, const std::string& needle);

using PackedWords = std::uint64_t[3];

// The letters met in a column's sort keys, ranked in their order, so that a
// key packs into three words with as few bits a letter as the letters met
// need. A letter not met when the ranks were given, or beyond sixteen bits,
// packs inexactly: the words then never contradict the keys' order, but may
// tie where the keys differ.
class LetterRanks {
 public:
  void Clear();
  void Meet(const std::wstring& key);
  // Ranks the letters met; before any are met, keys pack sixteen bits a letter.
  void Assign();
  // Letters a key packs into three words.
  std::size_t Letters() const { return 3 * perWord_; }
  // Packs the key's letters from offset on; true when the key ends within them.
  bool Pack(const std::wstring& key, std::size_t offset, PackedWords& words, bool& inexact) const;

 private:
  static constexpr std::uint32_t kMet = 1u << 31;
  std::vector<bool> met_ = std::vector<bool>(0x10000, false);
  // For each letter, the rank of the greatest letter met at or below it, and
  // kMet when it was met itself.
  std::vector<std::uint32_t> ranks_;
  unsigned bits_ = 16;
  std::size_t perWord_ = 4;
};

class ShownRows {
 public:
  // Arranges every row of the model anew. Rows that never answered, or did
  // not answer their last query, come last whichever way the sort goes, and
  // so do rows of no known country when sorted by country; ties keep the
  // listed order.
  void Arrange(const ServerListModel& model, const SortOrder& sort, const RowFilter& filter);
  // The rows at these slots came or changed since the last arrangement or
  // merge: each goes where the sort and the filter put it, and the others
  // keep their order. The model's other slots must not have moved.
  void Merge(const ServerListModel& model, const std::vector<std::size_t>& slots);

  std::size_t Size() const { return shown_.size(); }
  // The model slot of the shown row at position.
  std::size_t ModelIndex(std::size_t position) const { return shown_[position]; }
  // The sequence number of the shown row at position, as it was when it was
  // placed: valid even after the model's rows have moved.
  std::uint64_t SequenceAt(std::size_t position) const { return sequences_[position]; }
  // The position of the model's row at slot, when it is shown.
  std::optional<std::size_t> PositionOf(std::size_t slot) const;

 private:
  // What a row is sorted by, packed so that most comparisons are of
  // integers: rows that do not answer after all others, then the sorted
  // value with the direction applied (for a text, its key's first twelve
  // letters), then the listed order.
  struct Entry {
    // 0; 1 for a row without the sorted fact (no known country); 2 for a
    // row that never answered or did not answer its last query. Higher goes
    // last whichever way the sort goes.
    std::uint8_t silent = 0;
    bool whole = true;     // the words hold the whole value: equal words, equal values
    bool inexact = false;  // a letter the packing cannot tell apart: only the whole key tells
    PackedWords words = {0, 0, 0};
    std::uint64_t sequence = 0;
    std::uint32_t slot = 0;
  };
  // The sort key of a text of the column; valid until the next call.
  const std::wstring& TextKey(const std::string& text, Column column);
  Entry MakeEntry(const ServerListModel& model, std::size_t slot);
  // The order of the entries' words; Less goes on to the whole keys.
  bool LessWords(const Entry& a, const Entry& b) const;
  bool Less(const Entry& a, const Entry& b) const;
  void Refine(std::vector<Entry>::iterator first, std::vector<Entry>::iterator last, std::size_t depth);
  void IndexPositions(std::size_t slots);

  SortOrder sort_;
  RowFilter filter_;
  std::wstring needle_;  // the filter's text, folded
  bool byCodePoint_ = true;
  std::vector<std::size_t> shown_;
  std::vector<std::uint64_t> sequences_;  // of the rows in shown_
  // position + 1 of each slot's row, 0 when it is not shown.
  std::vector<std::size_t> positionOf_;
  // Each shown slot's entry, and for a text column the whole key of those
  // whose words do not hold it all.
  std::vector<Entry> entries_;
  std::vector<std::wstring> keys_;
  // The keys of texts met in this arrangement: most columns hold a few texts
  // many times.
  std::unordered_map<std::string, std::wstring> keysOfTexts_;
  LetterRanks ranks_;
  std::wstring scratchKey_;
};

// "Total Servers: N" when every row is shown, else "Servers: shown of total".
std::string ShownCountText(std::size_t shown, std::size_t total);
