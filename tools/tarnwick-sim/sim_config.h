// The simulated game servers of tarnwick-sim: from a file or generated.
#pragma once

#include <string>
#include <vector>

#include "query/reply_encode.h"

struct SimServer {
  ServerDescription description;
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
};

// Appends count servers with varied names, maps, players and rules.
void GenerateServers(const GeneratedServers& wanted, std::vector<SimServer>& servers);
