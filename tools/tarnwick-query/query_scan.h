// tarnwick-query scan: a list of servers asked at once through the scan engine.
#pragma once

#include <cstdio>
#include <string>

// One line of a scan list: `HOST[:PORT]` with blanks around it, a blank
// line or a `#` comment (skipped), or anything else (an error).
struct ScanLine {
  bool skip = false;
  bool valid = false;
  std::string host;
  int port = 0;
  std::string error;  // why a line that is not skipped is not valid
};

ScanLine ReadScanLine(const std::string& text);

// Scans the servers listed in `in` at `rate` sends per second (0 unpaced),
// asking each silent one `retries` times more:
// one JSON line per server to `out` as its result comes, a line's number as
// its sequence; bad lines and the summary to `err`. Host names are resolved
// once each. Returns 0 when every line was scanned, 1 when reading or
// writing failed.
int RunScan(std::FILE* in, double rate, int retries, std::FILE* out, std::FILE* err);
