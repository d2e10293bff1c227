// The lists a user picks from: the master's ("Internet"), the favourites, the
// servers joined before and those of the local network. Each keeps its own
// rows. No wx.
#pragma once

#include <array>
#include <cstddef>
#include <vector>

#include "app/favourites.h"
#include "app/server_list_model.h"
#include "settings/join_history.h"

enum class BrowseSource { kInternet, kFavourites, kHistory, kLan };
inline constexpr std::size_t kBrowseSourceCount = 4;
inline constexpr std::array<BrowseSource, kBrowseSourceCount> kBrowseSources = {
    BrowseSource::kInternet, BrowseSource::kFavourites, BrowseSource::kHistory, BrowseSource::kLan};

// "Internet", "Favourites", "History", "LAN".
const char* BrowseSourceName(BrowseSource source);

// Rows for the stored servers, in their order, not yet queried: each shows
// its stored name until its server answers.
std::vector<ServerRow> FavouriteRows(const std::vector<Favourite>& favourites);
std::vector<ServerRow> HistoryRows(const std::vector<JoinRecord>& history);

// Makes the model list exactly these servers in this order. A server the
// model already lists keeps what it last answered; the others come silent.
void ListStoredServers(ServerListModel& model, const std::vector<ServerRow>& rows);
