/*
 * Runs the lan command. ProbeLan calls back for each server that answers, and each record is
 * written and flushed to out at once. The count of servers and any write failure go to err once
 * probing ends.
 */
#include "tools/tarnwick-query/query_lan.h"

#include <cstdint>
#include <string>

#include "tools/tarnwick-query/query_output.h"

int RunLan(const LanProbeOptions& options, bool json, std::FILE* out, std::FILE* err) {
  std::uint64_t count = 0;
  bool writeFailed = false;
  ProbeLan(options, [&](const LanServer& server) {
    ++count;
    std::string text = json ? ScanJson(count, 0, server.info) + "\n" : InfoText(server.info);
    // In text mode a blank line goes before every record but the first.
    if (!json && count > 1) text = "\n" + text;
    // Flushed per server, so that a reader sees each as it answers.
    if (std::fwrite(text.data(), 1, text.size(), out) != text.size() || std::fflush(out) != 0) writeFailed = true;
  });
  std::fprintf(err, "tarnwick-query: %llu server%s found on ports %d-%d\n", static_cast<unsigned long long>(count),
               count == 1 ? "" : "s", options.firstPort, options.lastPort);
  if (writeFailed) std::fprintf(err, "tarnwick-query: cannot write the results\n");
  return writeFailed ? 1 : 0;
}
