/*
 * Names the four browse sources and builds silent rows for stored favourites and joined servers.
 * It also refills a list model from such rows, keeping the answers the model already had.
 */
#include "app/browse_sources.h"

#include <string>
#include <unordered_map>

const char* BrowseSourceName(BrowseSource source) {
  switch (source) {
    case BrowseSource::kInternet: return "Internet";
    case BrowseSource::kFavourites: return "Favourites";
    case BrowseSource::kHistory: return "History";
    case BrowseSource::kLan: return "LAN";
  }
  // Reached only for a value outside the four enumerators.
  return "";
}

std::vector<ServerRow> FavouriteRows(const std::vector<Favourite>& favourites) {
  std::vector<ServerRow> rows;
  for (const Favourite& f : favourites) {
    // A favourite for which SilentRow gives nothing is left out, so there can be fewer rows than
    // favourites.
    if (std::optional<ServerRow> row = SilentRow(f.address, f.port, f.name, RowSource::kFavourite)) {
      rows.push_back(std::move(*row));
    }
  }
  return rows;
}

std::vector<ServerRow> HistoryRows(const std::vector<JoinRecord>& history) {
  std::vector<ServerRow> rows;
  for (const JoinRecord& joined : history) {
    // Joined servers come back as typed rows, not as favourites.
    if (std::optional<ServerRow> row = SilentRow(joined.address, joined.port, joined.name, RowSource::kTyped)) {
      rows.push_back(std::move(*row));
    }
  }
  return rows;
}

void ListStoredServers(ServerListModel& model, const std::vector<ServerRow>& rows) {
  std::unordered_map<std::string, ServerRow> listed;
  for (std::size_t slot = 0; slot < model.Size(); ++slot) {
    const ServerRow& row = model.Row(slot);
    // Only rows that answered are remembered. emplace keeps the first row under a key, so with
    // duplicate keys the earliest answered row wins.
    if (row.answered) listed.emplace(row.Key(), row);
  }
  model.Clear();
  for (const ServerRow& row : rows) {
    const auto known = listed.find(row.Key());
    // A given row whose key had an answered row takes that row whole; every other row comes as
    // given, in the given order.
    model.Append(known != listed.end() ? known->second : row);
  }
}
