/*
 * Turns the text typed into the "Add" box into a TypedServer and decides whether its verification
 * passes. The calls go in order: ParseTypedServer splits host and port without any lookup,
 * ResolveTypedServer fills the address, VerifyTypedServer asks the server, and VerificationRefusal
 * reads the query's result and the filled record.
 */
#include "app/add_server.h"

#include <cstddef>

#include "app/server_rows.h"
#include "master/master_constants.h"
#include "settings/game_profile.h"
#include "util/resolve.h"
#include "util/text_fields.h"
#include "util/ui_text.h"

namespace {

constexpr std::size_t kTypedSize = 1024;
constexpr std::size_t kHostSize = 1024;
constexpr std::size_t kPortTextSize = 100;
constexpr std::size_t kAddressSize = 1024;

}  // namespace

std::optional<TypedServer> ParseTypedServer(const std::string& typed) {
  // Cut to what a kTypedSize buffer holds before splitting, so an overlong entry is read the way
  // that buffer would hold it; text that is empty here gives nothing.
  const std::string text = CutToBuffer(typed, kTypedSize);
  if (text.empty()) return std::nullopt;

  char host[kHostSize] = {};
  char portText[kPortTextSize] = {};
  SplitHostPort(text.c_str(), host, sizeof host, portText, sizeof portText);

  TypedServer server;
  server.host = host;
  // With no port text the default game port is used. A parsed port outside 1-65535 only leaves
  // portValid false, and the key still carries the number: host "a" with port 70000 keys as
  // "a:70000".
  server.port = portText[0] == '\0' ? DefaultGamePort : ParseDecimalPrefix(portText);
  server.portValid = server.port >= 1 && server.port <= 65535;
  server.duplicateKey = server.host + ":" + std::to_string(server.port);
  return server;
}

void ResolveTypedServer(TypedServer& server) {
  if (IsDottedAddress(server.host.c_str())) {
    server.address = server.host;
    return;
  }
  char resolved[kAddressSize] = {};
  ResolveHost(server.host.c_str(), resolved, sizeof resolved);
  server.address = resolved;
}

int VerifyTypedServer(const TypedServer& server, ServerInfo& info, std::chrono::milliseconds timeout) {
  // An out-of-range port gives -2 without any query, the same result the header names for a port
  // that is no number.
  if (!server.portValid) return -2;
  return QueryServerInfo(server.address.c_str(), server.port, info, timeout);
}

std::optional<std::string> VerificationRefusal(int queryResult, const ServerInfo& info) {
  // A -1 from the query means no socket. Any other nonzero result, including the -2 of an invalid
  // port, reads as no answer. Only 0 goes on to the current game profile's check.
  if (queryResult == -1) return std::string(N_("Failed to create socket"));
  if (queryResult != 0) return std::string(N_("Server failed to respond"));
  return ProfileRefusal(CurrentGameProfile(), info);
}
