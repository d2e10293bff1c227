/*
 * Runs the master command. Its arguments are parsed into a MasterCommand, and a SteamListDownload
 * is run with a sink that either prints each page of addresses as it arrives or keeps them all for
 * one JSON object. The way the download ended is then mapped to a result code and an exit status.
 * The sink also records whether any write to out failed, and that turns the exit status to 1 once
 * the download is over.
 */
#include "tools/tarnwick-query/query_master.h"

#include <algorithm>

#include "tools/tarnwick-query/query_output.h"

bool ParseMasterCommand(const std::vector<std::string>& args, MasterCommand& command, std::string& error) {
  std::vector<std::string> positional;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--json") {
      command.json = true;
    } else if (a == "--filter") {
      if (i + 1 >= args.size()) {
        error = "--filter needs a filter, e.g. \\gamedir\\hl2mp";
        return false;
      }
      command.filter = args[++i];
    } else if (a == "--region") {
      // A missing value becomes an empty string, which fails the number test and gives the same
      // message.
      const std::string value = i + 1 < args.size() ? args[++i] : "";
      // At most three digits keeps std::stoi in range; 256 to 999 pass this test and are refused
      // by the > 255 check.
      const bool number = !value.empty() && value.size() <= 3 &&
                          std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
      if (!number || std::stoi(value) > 255) {
        error = "--region needs a number from 0 to 255";
        return false;
      }
      command.region = static_cast<std::uint8_t>(std::stoi(value));
    } else if (a == "-h" || a == "--help") {
      command.help = true;
      // Returns at once, so arguments after --help are not checked.
      return true;
    } else if (a == "--version") {
      command.version = true;
      return true;
    } else if (!a.empty() && a[0] == '-') {
      error = "unknown option " + a;
      return false;
    } else {
      positional.push_back(a);
    }
  }
  if (positional.size() != 1) {
    error = positional.empty() ? "master needs a Steam master server" : "too many arguments";
    return false;
  }
  std::string host;
  int port = 0;
  // SplitSteamMaster only checks the text here; its host and port are dropped and the text is kept
  // whole for the query.
  if (!SplitSteamMaster(positional[0], host, port)) {
    error = "'" + positional[0] + "' is not HOST[:PORT] with PORT from 1 to 65535";
    return false;
  }
  command.master = positional[0];
  return true;
}

int MasterResult(SteamListEnd end) {
  switch (end) {
    case SteamListEnd::kComplete: return 0;
    case SteamListEnd::kNoSocket: return -1;
    case SteamListEnd::kUnknownHost: return -2;
    case SteamListEnd::kStoppedAnswering: return -3;
    case SteamListEnd::kRepeated: return -4;
    case SteamListEnd::kRecordLimit: return -5;
    // kStopped, and any value outside the listed ones, reach the -3 below, the code of a master
    // that stopped answering.
    case SteamListEnd::kStopped: break;
  }
  return -3;
}

std::string MasterJson(int result, const std::vector<SteamAddress>& servers) {
  std::string json = "{\"result\":" + std::to_string(result) + ",\"servers\":[";
  for (std::size_t i = 0; i < servers.size(); ++i) {
    if (i > 0) json += ',';
    json += JsonString(servers[i].Text());
  }
  return json + "]}";
}

namespace {

// Prints each page as it comes, or keeps it for the JSON object.
class PrintingSink : public SteamListSink {
 public:
  PrintingSink(bool json, std::FILE* out, std::FILE* err) : json_(json), out_(out), err_(err) {}

  void AddServers(const std::vector<SteamAddress>& servers) override {
    if (json_) {
      // In JSON mode pages are only gathered; RunMasterCommand writes them as one object after the
      // download.
      kept_.insert(kept_.end(), servers.begin(), servers.end());
      return;
    }
    std::string lines;
    for (const SteamAddress& server : servers) lines += server.Text() + "\n";
    Write(lines);
  }

  void ShowStatus(const std::string& text) override { std::fprintf(err_, "tarnwick-query: %s\n", text.c_str()); }

  void Write(const std::string& text) {
    // A short write or a failed flush is latched in failed_ and reported once when the download is
    // over.
    if (std::fwrite(text.data(), 1, text.size(), out_) != text.size() || std::fflush(out_) != 0) failed_ = true;
  }

  const std::vector<SteamAddress>& Kept() const { return kept_; }
  bool Failed() const { return failed_; }

 private:
  const bool json_;
  std::FILE* const out_;
  std::FILE* const err_;
  std::vector<SteamAddress> kept_;
  bool failed_ = false;
};

}  // namespace

int RunMasterCommand(const std::vector<std::string>& args, std::FILE* out, std::FILE* err,
                     SteamDownloadLimits limits) {
  MasterCommand command;
  std::string error;
  if (!ParseMasterCommand(args, command, error)) {
    std::fprintf(err, "tarnwick-query: %s\n%s", error.c_str(), kQueryUsage);
    return 2;
  }
  if (command.help) {
    std::fputs(kQueryUsage, out);
    return 0;
  }
  if (command.version) {
    std::fputs(kQueryVersion, out);
    return 0;
  }
  SteamListQuery query;
  query.master = command.master;
  query.region = command.region;
  query.filter = command.filter;
  PrintingSink sink(command.json, out, err);
  SteamListDownload download(query, sink, limits);
  const SteamListOutcome outcome = download.Run();
  const int result = MasterResult(outcome.end);
  // The object is written whatever the result, so a failed download still prints its result code
  // and the addresses kept so far.
  if (command.json) sink.Write(MasterJson(result, sink.Kept()) + "\n");
  if (sink.Failed()) {
    std::fprintf(err, "tarnwick-query: cannot write the list\n");
    return 1;
  }
  return result == 0 ? 0 : 1;
}
