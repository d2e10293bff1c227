// The rows of the server list, apart from any list control: the list control
// shows them in virtual mode and only reads them. UI thread only.
//
// Every row carries a sequence number handed out by the model; rows stay in
// sequence order, which is the order the servers were listed or added in. A
// row's number never changes and is never handed out again, so a late query
// result finds its row by number, or finds it gone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/server_rows.h"

struct ServerRow {
  std::uint64_t sequence = 0;
  RowTexts texts;
};

class ServerListModel {
 public:
  // A number later than every number handed out before.
  std::uint64_t NextSequence() { return ++lastSequence_; }
  // count numbers in a row, later than every one before; returns the first.
  std::uint64_t ReserveSequences(std::uint64_t count) {
    const std::uint64_t first = lastSequence_ + 1;
    lastSequence_ += count;
    return first;
  }

  std::size_t Size() const { return rows_.size(); }
  const ServerRow& Row(std::size_t index) const { return rows_[index]; }

  void Clear() { rows_.clear(); }
  // Places the row after every row of a lower number; returns its index.
  std::size_t Insert(std::uint64_t sequence, RowTexts texts);
  // A new row behind all others; returns its index.
  std::size_t Append(RowTexts texts) { return Insert(NextSequence(), std::move(texts)); }
  // The row's index, or nothing when no row has that number.
  std::optional<std::size_t> Find(std::uint64_t sequence) const;
  // Rewrites the row's texts; false when the row has gone.
  bool Update(std::uint64_t sequence, RowTexts texts);
  void Remove(std::size_t index);

  // True when some row's Address cell, as a 1024-byte buffer holds it, is
  // key byte for byte.
  bool ListsAddress(const std::string& key) const;

 private:
  std::vector<ServerRow> rows_;
  std::uint64_t lastSequence_ = 0;
};
