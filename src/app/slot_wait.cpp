/*
 * Turns stored settings and player counts into a slot wait's decisions: how many slots to leave
 * free, how often to ask, whether a server is full, and the line shown while waiting.
 */
#include "app/slot_wait.h"

#include <algorithm>

#include "settings/setting_values.h"
#include "util/ui_text.h"

std::int32_t ReservedSlots(std::int32_t stored) { return std::max<std::int32_t>(stored, 0); }

std::chrono::milliseconds SlotWaitInterval(std::int32_t storedServerViewInterval) {
  return std::max(std::chrono::milliseconds(ServerViewIntervalMs(storedServerViewInterval)),
                  kShortestSlotWaitInterval);
}

bool ServerFull(int players, int maxPlayers, std::int32_t reservedSlots) {
  // Subtracts in 64 bits, so no reserved count can overflow. With 20 of 24 players and 4 reserved,
  // 20 >= 20 counts as full. A maxPlayers of 0 or less is never full.
  return maxPlayers > 0 && static_cast<std::int64_t>(players) >= static_cast<std::int64_t>(maxPlayers) - reservedSlots;
}

bool SlotFree(const ServerInfo& info, std::int32_t reservedSlots) {
  return !ServerFull(info.players, info.maxPlayers, reservedSlots);
}

std::string SlotWaitText(const std::string& name, int players, int maxPlayers) {
  return FillText(Tr("Waiting for a slot on %s (%s/%s)"), {name, std::to_string(players), std::to_string(maxPlayers)});
}
