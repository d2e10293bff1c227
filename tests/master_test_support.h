// Talking to the reference master from tests: a plain socket client, a
// whole list download over it, and a master run on a temporary database.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "master/master_protocol.h"
#include "support/plain_client.h"
#include "support/temp_dir.h"
#include "tools/tarnwick-master/master_process.h"
#include "util/unique_fd.h"

namespace master_test {

using namespace std::chrono_literals;

const std::string kMasterProgram = TARNWICK_MASTER_BIN;

using ::PlainClient;

inline std::string Record(const std::string& address, int port) { return ServerRecordText(address.c_str(), port); }

// The whole list with "#OK#" pacing; no value when it does not end with "#DONE#".
inline std::optional<std::vector<std::string>> Download(PlainClient& client) {
  if (!client.SendMessage("#GETSERVERS#") || client.Receive() != "#SENDINGLIST#") return std::nullopt;
  std::vector<std::string> records;
  for (;;) {
    const auto message = client.Receive();
    if (!message) return std::nullopt;
    if (*message == "#DONE#") return records;
    records.push_back(*message);
    client.SendMessage("#OK#");
  }
}

struct RunningMaster {
  TempDir dir;
  MasterProcess process;

  bool Start(const std::vector<std::string>& seedLines, std::vector<std::string> extra = {}) {
    // No re-checks unless asked for: seeded addresses may be anyone's.
    std::vector<std::string> args{"--port", "0", "--db", dir.File("master.db"), "--verify-timeout", "300",
                                  "--recheck-seconds", "0"};
    if (!seedLines.empty()) {
      std::string seed;
      for (const std::string& line : seedLines) seed += line + "\n";
      WriteWholeFile(dir.File("seed.txt"), seed);
      args.push_back("--seed");
      args.push_back(dir.File("seed.txt"));
    }
    args.insert(args.end(), extra.begin(), extra.end());
    const bool started = process.Start(kMasterProgram, args);
    EXPECT_TRUE(started) << process.Error();
    return started;
  }
  int Port() const { return process.Port(); }
};

}  // namespace master_test
