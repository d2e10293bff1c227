// The rows of the server list, apart from any list control: the list control
// shows them in virtual mode and only reads them. UI thread only.
//
// Every row carries a sequence number handed out by the model: the order the
// servers were listed or added in. A row's number never changes and is never
// handed out again, so a late query result finds its row by number, or finds
// it gone. Rows are stored in the order they came, and a row keeps its index
// (its slot) until rows are removed or cleared, so the shown order can refer
// to slots while batches come in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "app/server_row.h"

// The keys ("a.b.c.d:port") of the user's favourite servers.
using FavouriteKeys = std::unordered_set<std::string>;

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
  const ServerRow& Row(std::size_t slot) const { return rows_[slot]; }

  void Clear();
  // Stores the row under its sequence number (one not yet in the model) and
  // marks it when it is a favourite; returns its slot.
  std::size_t Insert(ServerRow row);
  // A new row behind all others; returns its slot.
  std::size_t Append(ServerRow row);
  // The row's slot, or nothing when no row has that number.
  std::optional<std::size_t> Find(std::uint64_t sequence) const;
  // Takes a fresh reply's facts into the row; its slot, or nothing when the
  // row has gone.
  std::optional<std::size_t> Update(std::uint64_t sequence, const ServerRow& fresh);
  // The row's server did not answer its query: a row that was answering
  // keeps its facts and is marked silent. Its slot when the mark is new.
  std::optional<std::size_t> MarkSilent(std::uint64_t sequence);
  // Removes the rows at these slots; the slots of the rows after them move.
  void Remove(std::vector<std::size_t> slots);

  // True when some row's key is key byte for byte.
  bool ListsKey(const std::string& key) const;

  // Marks the rows of these keys as favourites, and no others.
  void MarkFavourites(const FavouriteKeys& keys);
  const FavouriteKeys& Favourites() const { return favourites_; }

 private:
  static constexpr std::uint32_t kNoSlot = UINT32_MAX;
  void Index(std::uint64_t sequence, std::size_t slot);

  std::vector<ServerRow> rows_;
  // Each row's slot by its sequence number less base_: the numbers of one
  // list are a block, so this costs four bytes a number where a hash table
  // costs forty a row.
  std::vector<std::uint32_t> slotOf_;
  std::uint64_t base_ = 1;
  FavouriteKeys favourites_;
  std::uint64_t lastSequence_ = 0;
};
