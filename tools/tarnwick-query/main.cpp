// tarnwick-query: one game server query, a scan of many, the servers of the
// local networks, or a Steam master's list, from the command line.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "query/query_dialect.h"
#include "query/reply_parse.h"
#include "query/server_query.h"
#include "tools/tarnwick-query/query_lan.h"
#include "tools/tarnwick-query/query_master.h"
#include "tools/tarnwick-query/query_output.h"
#include "tools/tarnwick-query/query_scan.h"
#include "util/resolve.h"
#include "util/text_fields.h"

namespace {

// The rules query's "-1" and "-2" boxes become lines on standard error.
class StderrSink : public QueryMessageSink {
 public:
  void ShowQueryMessage(const std::string& text) override {
    std::fprintf(stderr, "Message: %s\n", text.c_str());
  }
};

// fwrite writes the bytes as given, so a '%' in server text is never read as a format directive.
void Print(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }

}  // namespace

int main(int argc, char** argv) {
  // Checked before ParseQueryCommand, which would refuse "master" as an unknown query; everything
  // after the word goes to the master command's own parser.
  if (argc > 1 && std::strcmp(argv[1], "master") == 0) {
    return RunMasterCommand(std::vector<std::string>(argv + 2, argv + argc), stdout, stderr);
  }
  QueryCommand command;
  std::string error;
  if (!ParseQueryCommand(std::vector<std::string>(argv + 1, argv + argc), command, error)) {
    // The reason comes first, then the whole usage text; exit status 2 marks a usage error.
    std::fprintf(stderr, "tarnwick-query: %s\n%s", error.c_str(), kQueryUsage);
    return 2;
  }
  if (command.help) {
    std::fputs(kQueryUsage, stdout);
    return 0;
  }
  if (command.version) {
    std::fputs(kQueryVersion, stdout);
    return 0;
  }
  if (command.verbose) {
    // The trace goes to standard error, so standard output keeps only the records or JSON.
    SetQueryTrace([](const std::string& line) { std::fprintf(stderr, "tarnwick-query: %s\n", line.c_str()); });
  }
  if (command.command == "lan") {
    LanProbeOptions options;
    options.firstPort = command.firstPort;
    options.lastPort = command.lastPort;
    // lan takes only the port range and --json from the command; host and port are not used.
    return RunLan(options, command.json, stdout, stderr);
  }
  if (command.command == "scan") {
    std::FILE* in = stdin;
    // The file is opened only when one was named; an empty name, left by "-" or by no argument,
    // keeps standard input.
    if (!command.file.empty() && (in = std::fopen(command.file.c_str(), "r")) == nullptr) {
      std::fprintf(stderr, "tarnwick-query: cannot read %s: %s\n", command.file.c_str(),
                   std::strerror(errno));
      return 1;
    }
    const int status = RunScan(in, command.rate, command.retries, stdout, stderr);
    // Standard input is left open; only a file opened above is closed.
    if (in != stdin) std::fclose(in);
    return status;
  }

  std::string address = command.host;
  if (!IsDottedAddress(command.host.c_str())) {
    char resolved[64] = {};
    // A name that is not a dotted address is resolved into the 64-byte buffer; a nonzero return
    // means there is no address.
    if (ResolveHost(command.host.c_str(), resolved, sizeof resolved) != 0) {
      // Nothing can be sent to a name without an address.
      std::fprintf(stderr, "tarnwick-query: cannot resolve host '%s'\n", command.host.c_str());
      if (command.json) {
        // With --json the failure still prints an object shaped like that query's own output, with
        // result -2, so a reader gets one object either way.
        Print(command.command == "info"      ? "{\"result\":-2}\n"
              : command.command == "players" ? "{\"result\":-2,\"players\":[]}\n"
                                             : "{\"result\":-2,\"entries\":[],\"rules\":[]}\n");
      }
      return 1;
    }
    address = resolved;
  }

  int result = 0;
  std::string output;
  if (command.command == "info") {
    ServerInfo info;
    result = QueryServerInfo(address.c_str(), command.port, info);
    // Without --json a failed query prints nothing on standard output; with it the object is
    // printed whatever the result.
    output = command.json ? InfoJson(result, info) + "\n" : result == 0 ? InfoText(info) : "";
  } else if (command.command == "players") {
    std::vector<unsigned char> buffer(kPlayerBufferSize, 0);
    std::size_t received = 0;
    result = QueryPlayerReply(address.c_str(), command.port, buffer.data(), buffer.size(),
                              kQueryTimeout, &received);
    // Only the received bytes are parsed, never the zero-filled rest of the buffer.
    const std::vector<PlayerInfo> players = PlayersInReply(buffer.data(), received);
    output = command.json ? PlayersJson(result, players) + "\n" : result == 0 ? PlayersText(players) : "";
  } else {
    RuleList rules;
    StderrSink sink;
    result = QueryRules(address.c_str(), command.port, rules, sink);
    output = command.json ? RulesJson(result, rules) + "\n" : result == 0 ? RulesText(rules) : "";
  }
  Print(output);
  if (result != 0) {
    std::fprintf(stderr, "tarnwick-query: %s query to %s:%d failed with result %d\n",
                 command.command.c_str(), address.c_str(), command.port, result);
    // Any nonzero query result gives exit status 1, after its JSON object, if any, was printed.
    return 1;
  }
  return 0;
}
