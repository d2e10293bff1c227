// tarnwick-query master: the addresses a Steam master server lists.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "master/steam_list_download.h"

struct MasterCommand {
  std::string master;  // "HOST[:PORT]"
  std::string filter;
  std::uint8_t region = kSteamRegionAll;
  bool json = false;
  bool help = false;
  bool version = false;
};

// Reads what follows "master": `HOST[:PORT] [--filter F] [--region R] [--json]`.
// Returns false with error set when the arguments are not of that form.
bool ParseMasterCommand(const std::vector<std::string>& args, MasterCommand& command, std::string& error);

// The "result" of --json for how a download ended: 0 the whole list, -1 no
// socket, -2 nothing sent (the host does not resolve), -3 the master stopped
// answering, -4 it repeated itself, -5 the list was cut off at its limit.
int MasterResult(SteamListEnd end);

// {"result":R,"servers":["a.b.c.d:port",...]}
std::string MasterJson(int result, const std::vector<SteamAddress>& servers);

// Runs `tarnwick-query master ARGS`: one address a line to out as each page
// comes (or one JSON object at the end), the statuses of the download to err.
// Returns the exit status: 0 for the whole list, 1 when it is not whole,
// 2 for a usage error.
int RunMasterCommand(const std::vector<std::string>& args, std::FILE* out, std::FILE* err,
                     SteamDownloadLimits limits = {});
