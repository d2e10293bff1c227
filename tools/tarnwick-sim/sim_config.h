// The simulated game servers of tarnwick-sim: from a file or generated.
#pragma once

#include <string>
#include <vector>

#include "query/reply_encode.h"

// How a simulated server speaks: the 2004 form (answers every request alike),
// today's Source form (ignores the 6-byte info request, challenges, splits
// long replies), or GoldSrc's ('m' info reply, GoldSrc fragments).
enum class SimDialect { k2004, kToday, kGoldSrc };

bool ParseSimDialect(const std::string& text, SimDialect& dialect);

struct SimServer {
  ServerDescription description;
  SimDialect dialect = SimDialect::k2004;
  // Today's and GoldSrc servers only:
  bool challenges[3] = {true, true, true};  // 'T', 'U', 'V' get a challenge first
  int challengeRounds = 1;   // challenges in a row before the reply
  int challengeMs = 30000;   // how long a challenge stays good
  int splitSize = 1248;      // replies longer than this are split
  bool compress = false;     // Source fragments as one bzip2 stream
  bool goldSrcInfoM = true;  // GoldSrc: info as 'm'; false: as 'I' with protocol 48
  int port = 0;             // 0: any free port
  int delayMs = 0;          // every reply waits this long
  bool answers[3] = {true, true, true};  // 'T', 'U', 'V'
  double stopAfterSeconds = -1;          // stop answering this long after the start; <0 never
  int lossPercent = 0;                   // share of requests dropped at random

  bool Answers(unsigned char request) const;
  std::string AnswersText() const;  // "TUV", "TU", ..., or "-"
};

// Parses a server file (format in the README). On failure returns false and
// sets error to "line N: what is wrong".
bool ParseSimFile(const std::string& text, std::vector<SimServer>& servers, std::string& error);

struct GeneratedServers {
  int count = 0;
  int basePort = 0;  // 0: any free port for each
  int dead = 0;      // spread evenly among them; they never answer
  int delayMs = 0;
  double stopAfterSeconds = -1;
  SimDialect dialect = SimDialect::k2004;
};

// Gives a server what its dialect reports: protocol 17, app 320, folder
// hl2mp, "Half-Life 2 Deathmatch" and the extra fields today; protocol 48,
// folder valve and "Half-Life" for GoldSrc. Nothing for 2004.
void ApplyDialect(SimDialect dialect, SimServer& server);

// Appends count servers with varied names, maps, players and rules.
void GenerateServers(const GeneratedServers& wanted, std::vector<SimServer>& servers);
