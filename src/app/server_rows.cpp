/*
 * Turns a typed server address into a row and builds the status texts around the list. The texts
 * are made from translated templates filled with counts. QueryNewRow blocks for up to its timeout,
 * so callers run it off the UI thread. For the same reason it also sets the row's country.
 */
#include "app/server_rows.h"

#include <ctime>

#include "master/master_sinks.h"
#include "util/country_lookup.h"
#include "util/ui_text.h"

std::optional<ServerRow> QueryNewRow(const char* host, int port, std::chrono::milliseconds timeout) {
  ServerInfo info;
  // Any nonzero result from the query counts as no answer, and no row is made.
  if (QueryServerInfo(host, port, info, timeout) != 0) return std::nullopt;
  if (IsBackgroundMap(info)) return std::nullopt;
  std::optional<ServerRow> row = RowFromReply(info, RowSource::kTyped, std::time(nullptr));
  // Typed servers are queried off the UI thread: the country is looked up here too.
  if (row) row->country = ProcessCountryLookup().CodeOf(row->address);
  return row;
}

std::string ServerCountText(long rows) { return FillText(Tr("Total Servers: %s"), {std::to_string(rows)}); }

std::string QueryProgressText(std::size_t ended, std::size_t records) {
  return FillText(Tr("Querying %s of %s..."), {std::to_string(ended), std::to_string(records)});
}

std::string StoppedText(std::size_t queried, std::size_t total) {
  return FillText(Tr("Stopped: %s of %s servers queried"), {std::to_string(queried), std::to_string(total)});
}

std::string RecordLimitText() {
  return FillText(Tr("(the master's list was cut at %s servers)"), {std::to_string(kDownloadRecordLimit)});
}

std::string CutToBuffer(const std::string& text, std::size_t size) {
  if (size == 0) return std::string();
  // The buffer's last byte is kept for the terminator. For example, "héllo" with size 3 keeps 2
  // bytes at first; byte 2 is the tail of "é", so only "h" is returned.
  if (text.size() < size) return text;
  std::size_t length = size - 1;
  // Step back over continuation bytes so that no character is split.
  while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
  return text.substr(0, length);
}
