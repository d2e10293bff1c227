#include "app/server_rows.h"

#include <cmath>
#include <limits>

#include "master/master_sinks.h"
#include "util/text_fields.h"

namespace {

// Whole milliseconds, cut toward zero; a reading no int can hold shows as 0.
int WholeMilliseconds(double ms) {
  if (!std::isfinite(ms) || ms <= -1.0 || ms >= static_cast<double>(std::numeric_limits<int>::max())) {
    return 0;
  }
  return static_cast<int>(ms);
}

}  // namespace

RowTexts ServerRowTexts(const ServerInfo& info) {
  return RowTexts{
      info.serverType,
      info.address + ":" + std::to_string(info.port),
      info.name,
      std::to_string(info.players) + "/" + std::to_string(info.maxPlayers),
      info.map,
      std::to_string(WholeMilliseconds(info.pingMs)),
  };
}

bool IsBackgroundMap(const ServerInfo& info) { return info.map == kBackgroundMap; }


std::optional<RowTexts> QueryNewRow(const char* host, int port, std::chrono::milliseconds timeout) {
  ServerInfo info;
  if (QueryServerInfo(host, port, info, timeout) != 0) return std::nullopt;
  if (IsBackgroundMap(info)) return std::nullopt;
  return ServerRowTexts(info);
}

RowAddress SplitAddressCell(const std::string& cell, std::size_t portSize) {
  const std::string text = CutToBuffer(cell, kAddressCellSize);
  char host[kAddressCellSize] = {};
  std::string port(portSize, '\0');
  SplitHostPort(text.c_str(), host, sizeof host, port.data(), port.size());
  return RowAddress{host, ParseDecimalPrefix(port.c_str())};
}

std::string ServerCountText(long rows) { return "Total Servers: " + std::to_string(rows); }

std::string QueryProgressText(std::size_t ended, std::size_t records) {
  return "Querying " + std::to_string(ended) + " of " + std::to_string(records) + "...";
}

std::string RecordLimitText() {
  return "(the master's list was cut at " + std::to_string(kDownloadRecordLimit) + " servers)";
}

std::string CutToBuffer(const std::string& text, std::size_t size) {
  if (size == 0) return std::string();
  if (text.size() < size) return text;
  std::size_t length = size - 1;
  // Step back over continuation bytes so that no character is split.
  while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
  return text.substr(0, length);
}
