// The "Add" command apart from the window: how a typed address is read, the
// key it is looked up under, and what its verification query decides.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "query/server_query.h"
#include "util/ui_text.h"

// What a typed address stands for.
struct TypedServer {
  std::string host;          // the text before the colon, as typed
  int port = 0;              // DefaultGamePort when no port text was typed
  bool portValid = false;    // the port is a number from 1 to 65535
  std::string address;       // the host when it is dotted, else what it resolves to ("" when it does not)
  std::string duplicateKey;  // "%s:%d" of host and port, the form of an Address cell
};

// Reads the typed text as a 1024-byte buffer would hold it, without looking
// anything up: `address` is left empty. Nothing when it is empty.
std::optional<TypedServer> ParseTypedServer(const std::string& typed);
// Fills server.address: the host when it is dotted, else its name looked up (blocking).
void ResolveTypedServer(TypedServer& server);

// The verification query of a typed server: its result as QueryServerInfo
// gives it. A port outside 1-65535 is refused as a port that is no number
// is, without a query (-2), so no other port is ever asked or reported.
int VerifyTypedServer(const TypedServer& server, ServerInfo& info, std::chrono::milliseconds timeout);

// A box of the verification: the text; the caption is always kVerifyCaption.
inline constexpr const char* kVerifyCaption = N_("WinSock Error!");

// The box that refuses a server, given the result of its information query
// and the record it filled; nothing when the server passes.
std::optional<std::string> VerificationRefusal(int queryResult, const ServerInfo& info);

// The help box of the "?" button.
inline constexpr const char* kAddressHelpCaption = N_("Help");
inline constexpr const char* kAddressHelpText = N_(
    "Type the address of a game server in one of two forms:\n"
    "\n"
    "Hostname/IP:PORT\n"
    "    for example 192.168.0.1:27016 or hl2.example.com:27016\n"
    "\n"
    "Hostname/IP\n"
    "    for example 192.168.0.1 or hl2.example.com\n"
    "\n"
    "When the port is left out, it defaults to 27015.");
