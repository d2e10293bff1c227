#include "tools/tarnwick-query/query_scan.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <sstream>

#include "query/scan_engine.h"
#include "tools/tarnwick-query/query_output.h"
#include "util/resolve.h"
#include "util/text_fields.h"

namespace {

// Letters, digits, dots, dashes and underscores: all a host name or a dotted address is made of.
bool HostCharacters(const std::string& host) {
  return !host.empty() && std::all_of(host.begin(), host.end(), [](unsigned char c) {
    return std::isalnum(c) != 0 || c == '.' || c == '-' || c == '_';
  });
}

// A word that can only be meant as a server: a dotted address or HOST:PORT.
bool PlainlyServer(const std::string& word) {
  std::string host;
  int port = 0;
  std::string ignored;
  return ParseServerText(word, host, port, ignored) && HostCharacters(host) &&
         (word.find(':') != std::string::npos || IsDottedAddress(host.c_str()));
}

}  // namespace

ScanLine ReadScanLine(const std::string& text) {
  ScanLine line;
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos || text[first] == '#') {
    line.skip = true;
    return line;
  }
  const auto last = text.find_last_not_of(" \t\r\n");
  const std::string server = text.substr(first, last - first + 1);
  if (server.find_first_of(" \t") != std::string::npos) {
    // Words such as "not a server" each pass as a host name; only a line of
    // plain servers is taken for a list written on one line.
    std::istringstream words(server);
    std::string word;
    bool allServers = true;
    while (words >> word) allServers = allServers && PlainlyServer(word);
    line.error = allServers ? "more than one server on the line" : "not a server address";
    return line;
  }
  line.valid = ParseServerText(server, line.host, line.port, line.error);
  if (line.valid && !HostCharacters(line.host)) {
    line.valid = false;
    line.error = "not a server address";
  }
  return line;
}

namespace {

// The dotted address of host, looked up once per name; the name itself when
// it does not resolve, which the engine then fails with -2 without a send.
class Resolver {
 public:
  bool Address(const std::string& host, std::string& address) {
    if (IsDottedAddress(host.c_str())) {
      address = host;
      return true;
    }
    auto known = names_.find(host);
    if (known == names_.end()) {
      char resolved[64] = {};
      const bool ok = ResolveHost(host.c_str(), resolved, sizeof resolved) == 0;
      known = names_.emplace(host, ok ? std::string(resolved) : std::string()).first;
    }
    address = known->second.empty() ? host : known->second;
    return !known->second.empty();
  }

 private:
  std::map<std::string, std::string> names_;
};

}  // namespace

int RunScan(std::FILE* in, double rate, int retries, std::FILE* out, std::FILE* err) {
  const auto started = std::chrono::steady_clock::now();
  std::mutex outMutex;
  bool writeFailed = false;

  ScanOptions options;
  options.queriesPerSecond = rate;
  options.retries = retries;
  ScanCallbacks callbacks;
  callbacks.onResult = [&](const ScanResult& r) {
    const std::string line = ScanJson(r.sequence, r.result, r.info) + "\n";
    std::lock_guard<std::mutex> lock(outMutex);
    if (std::fwrite(line.data(), 1, line.size(), out) != line.size()) writeFailed = true;
  };
  // Flushed once per batch, before the scan waits, so that a reader sees each
  // server as it answers without a write per line at 100,000 lines.
  callbacks.onIdle = [&] {
    std::lock_guard<std::mutex> lock(outMutex);
    if (std::fflush(out) != 0) writeFailed = true;
  };
  ScanEngine engine(options, callbacks);

  Resolver resolver;
  std::uint64_t number = 0;
  char* text = nullptr;
  std::size_t capacity = 0;
  ssize_t length = 0;
  errno = 0;
  while ((length = ::getline(&text, &capacity, in)) >= 0) {
    ++number;
    const ScanLine line = ReadScanLine(std::string(text, static_cast<std::size_t>(length)));
    if (line.skip) continue;
    ScanTarget target;
    target.sequence = number;
    target.port = line.port;
    if (!line.valid) {
      std::lock_guard<std::mutex> lock(outMutex);
      std::fprintf(err, "tarnwick-query: line %llu: %s\n", static_cast<unsigned long long>(number),
                   line.error.c_str());
    } else if (!resolver.Address(line.host, target.address)) {
      std::lock_guard<std::mutex> lock(outMutex);
      std::fprintf(err, "tarnwick-query: line %llu: cannot resolve host '%s'\n",
                   static_cast<unsigned long long>(number), line.host.c_str());
    }
    // A bad line goes in with an empty address or an unresolved name: the
    // engine fails it with -2 in its turn, so every line has its result.
    engine.Add(std::move(target));
  }
  const bool readFailed = std::ferror(in) != 0;
  const int readError = errno;
  std::free(text);
  engine.EndInput();
  while (!engine.WaitForEnd(std::chrono::seconds(1))) {
  }
  const ScanStats stats = engine.Stats();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

  std::lock_guard<std::mutex> lock(outMutex);
  if (readFailed)
    std::fprintf(err, "tarnwick-query: cannot read the list: %s\n", std::strerror(readError));
  if (writeFailed) std::fprintf(err, "tarnwick-query: cannot write the results\n");
  std::fprintf(err,
               "tarnwick-query: scanned %llu: %llu answered, %llu failed in %.3f s; "
               "kernel drops %llu, receive buffer %d bytes, at most %d in flight, %llu requests sent again\n",
               static_cast<unsigned long long>(stats.added),
               static_cast<unsigned long long>(stats.answered),
               static_cast<unsigned long long>(stats.failed), seconds,
               static_cast<unsigned long long>(stats.kernelDrops), stats.receiveBufferGranted, stats.inFlightCap,
               static_cast<unsigned long long>(stats.retriesSent));
  return readFailed || writeFailed ? 1 : 0;
}
