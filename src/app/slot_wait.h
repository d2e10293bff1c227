// "Join when a slot frees": the decisions of a wait for a full server, apart
// from the window that asks the server and starts the game. No wx.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "query/server_query.h"

// Slots the user keeps free for others (a server's reserved slots), stored
// as the number ReservedSlots; missing or negative reads as none.
inline constexpr const char* kReservedSlotsSetting = "ReservedSlots";
std::int32_t ReservedSlots(std::int32_t stored);

// The wait asks at the server information window's interval, never more
// often than every 2 seconds.
inline constexpr std::chrono::milliseconds kShortestSlotWaitInterval{2000};
std::chrono::milliseconds SlotWaitInterval(std::int32_t storedServerViewInterval);

// A slot is free once fewer play than the most, less the reserved slots.
bool SlotFree(const ServerInfo& info, std::int32_t reservedSlots);
// A server that is full now, so that a wait makes sense.
bool ServerFull(int players, int maxPlayers, std::int32_t reservedSlots);

// "Waiting for a slot on NAME (players/max)".
std::string SlotWaitText(const std::string& name, int players, int maxPlayers);
