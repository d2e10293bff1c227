// The reference master's Prometheus metrics: the text the counters render,
// the HTTP endpoint read by a raw socket that knows nothing of the HTTP
// library, and the real master's counters moving as clients use it.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <future>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "master_test_support.h"
#include "support/loopback.h"
#include "support/steam_list_client.h"
#include "support/udp_fake_server.h"
#include "tools/tarnwick-master/master_metrics.h"
#include "tools/tarnwick-master/metrics_endpoint.h"
#include "tools/tarnwick-sim/sim_process.h"
#include "util/unique_fd.h"

using namespace std::chrono_literals;

namespace {

using namespace master_test;

// ---- a plain HTTP client ----

struct HttpReply {
  // Parsed from the three characters after "HTTP/1.1 ", so "HTTP/1.1 404 Not Found" gives 404; it
  // stays 0 only in a reply that is never returned.
  int status = 0;
  // Each header line overwrites its map entry, so when a name repeats only its last value is kept.
  std::map<std::string, std::string> headers;  // names in lower case
  // Everything after the first blank line; when Content-Length is present, its length must equal
  // that header's value.
  std::string body;
};

// One request on a connection of its own, read until the server closes it;
// no value when the connection fails, the reply is cut short or none comes.
std::optional<HttpReply> HttpRequest(int port, const std::string& method, const std::string& path) {
  // An invalid descriptor when nothing accepts on the port; the endpoint tests also use this to
  // prove a port was closed.
  UniqueFd fd = ConnectLoopback(port);
  if (!fd.Valid()) return std::nullopt;
  // A GET as Prometheus sends it; other methods with an empty body.
  const std::string request = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: raw-test\r\n" +
                              (method == "GET" ? "" : "Content-Length: 0\r\n") + "Connection: close\r\n\r\n";
  // MSG_NOSIGNAL turns a peer that already closed into an error return instead of a SIGPIPE that
  // would end the test process; a short send also counts as failure.
  if (::send(fd.Get(), request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
    return std::nullopt;
  }
  std::string raw;
  // One deadline for the whole reply, not one per read, so a server that trickles bytes cannot
  // stretch the wait past 10 s.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  for (;;) {
    using std::chrono::steady_clock;
    // Recomputed on each pass so earlier reads use up the budget: after 9.5 s have gone, poll
    // waits at most 500 ms.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - steady_clock::now());
    pollfd p{fd.Get(), POLLIN, 0};
    // A poll time-out or error gives no reply at all; data read so far is dropped, because only a
    // closed connection marks a complete reply.
    if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
    char chunk[4096];
    const ssize_t got = ::recv(fd.Get(), chunk, sizeof chunk, 0);
    if (got < 0) return std::nullopt;
    // recv returning 0 is the server closing, which the request asked for with "Connection:
    // close"; this is the only way out of the loop that keeps the data.
    if (got == 0) break;
    raw.append(chunk, static_cast<std::size_t>(got));
  }
  // The head ends at the first empty line; a reply without one was cut short.
  const std::size_t headEnd = raw.find("\r\n\r\n");
  if (headEnd == std::string::npos) return std::nullopt;
  HttpReply reply;
  std::istringstream head(raw.substr(0, headEnd));
  std::string line;
  std::getline(head, line);
  // Only an HTTP/1.1 status line is accepted, checked on its first nine characters including the
  // space.
  if (line.compare(0, 9, "HTTP/1.1 ") != 0) return std::nullopt;
  reply.status = std::stoi(line.substr(9, 3));
  while (std::getline(head, line)) {
    // getline splits on the newline alone, so the carriage return of each CRLF header line is
    // removed here.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::size_t colon = line.find(':');
    // One header line without a colon rejects the whole reply.
    if (colon == std::string::npos) return std::nullopt;
    std::string name = line.substr(0, colon);
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    // The value starts at the first non-space after the colon, so "Content-Type:  text/plain" is
    // stored as "text/plain".
    reply.headers[name] = line.substr(line.find_first_not_of(' ', colon + 1));
  }
  reply.body = raw.substr(headEnd + 4);
  // A body longer or shorter than the declared length means the reply was not read as the server
  // sent it.
  if (reply.headers.count("content-length") != 0 && std::stoul(reply.headers["content-length"]) != reply.body.size()) {
    return std::nullopt;
  }
  return reply;
}

// The value of one series ("name" or "name{labels}") in the text; no value when absent.
std::optional<std::uint64_t> Sample(const std::string& text, const std::string& series) {
  // Reads the text line by line; the HELP and TYPE lines start with '#', so they never match a
  // series name.
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    // A line matches only when the series is followed directly by a space, so "x" does not match
    // "x_total 5" or "x{a=\"1\"} 5"; labels must be given exactly as rendered, in the same order.
    // The rest of the line is parsed with std::stoull.
    if (line.compare(0, series.size() + 1, series + " ") == 0) return std::stoull(line.substr(series.size() + 1));
  }
  return std::nullopt;
}

// ---- the text ----

struct Family {
  const char* name;
  const char* type;
};
// The order here is the order in which Render must emit the families, and each name ends in
// "_total" exactly when its type is counter.
const Family kFamilies[] = {
    {"tarnwick_master_servers_listed", "gauge"},
    {"tarnwick_master_connections_open", "gauge"},
    {"tarnwick_master_list_downloads_total", "counter"},
    {"tarnwick_master_adds_accepted_total", "counter"},
    {"tarnwick_master_adds_refused_total", "counter"},
    {"tarnwick_master_steam_replies_total", "counter"},
    {"tarnwick_master_steam_requests_dropped_total", "counter"},
    {"tarnwick_master_store_errors_total", "counter"},
    {"tarnwick_master_store_reachable", "gauge"},
    {"tarnwick_master_checks_total", "counter"},
};

// Every family once, HELP then TYPE then its samples together, every line
// one the format allows.
TEST(MasterMetricsText, EachFamilyOnceWithHelpTypeAndItsSamples) {
  // A fresh MasterMetrics with no bumps still renders every family, with zero values.
  const std::string text = MasterMetrics().Render();
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n');
  std::map<std::string, int> helps, types;
  // Set by each HELP line; TYPE and sample lines must belong to it, so a family's lines cannot be
  // split up.
  std::string current;  // the family whose samples may follow
  std::vector<std::string> seen;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    SCOPED_TRACE(line);
    if (line.compare(0, 7, "# HELP ") == 0) {
      // The family name runs from after "# HELP " to the next space.
      const std::string name = line.substr(7, line.find(' ', 7) - 7);
      ++helps[name];
      current = name;
      seen.push_back(name);
    } else if (line.compare(0, 7, "# TYPE ") == 0) {
      const std::string name = line.substr(7, line.find(' ', 7) - 7);
      EXPECT_EQ(name, current) << "TYPE right after its HELP";
      ++types[name];
    } else {
      // A sample's name ends at its label brace or at the space before the value.
      const std::size_t end = line.find_first_of("{ ");
      ASSERT_NE(end, std::string::npos);
      EXPECT_EQ(line.substr(0, end), current) << "a sample outside its family";
      // Everything before the last space is the series; Sample finds that same line again and
      // parses the text after it as an unsigned number.
      EXPECT_TRUE(Sample(line, line.substr(0, line.rfind(' '))).has_value());
    }
  }
  std::vector<std::string> expected;
  for (const Family& family : kFamilies) {
    SCOPED_TRACE(family.name);
    expected.push_back(family.name);
    EXPECT_EQ(helps[family.name], 1);
    EXPECT_EQ(types[family.name], 1);
    EXPECT_NE(text.find(std::string("# TYPE ") + family.name + " " + family.type + "\n"), std::string::npos);
    const std::string name = family.name;
    // For example "tarnwick_master_checks_total" is a counter and
    // "tarnwick_master_store_reachable", without the suffix, is a gauge.
    const bool total = name.size() > 6 && name.compare(name.size() - 6, 6, "_total") == 0;
    EXPECT_EQ(total, std::string(family.type) == "counter");
  }
  // Same families, same order, nothing extra: a new family must be added to kFamilies in the order
  // it is rendered.
  EXPECT_EQ(seen, expected);
}

TEST(MasterMetricsText, ValuesFollowTheBumps) {
  using Refusal = MasterMetrics::AddRefusal;
  using Drop = MasterMetrics::SteamDrop;
  using Kind = MasterMetrics::CheckKind;
  MasterMetrics metrics;
  metrics.SetServersListed(7);
  metrics.SetServersListed(3);  // a gauge takes the last value
  metrics.SetConnectionsOpen(2);
  // Four downloads, so the counter reads 4.
  for (int i = 0; i < 4; ++i) metrics.CountListDownload();
  metrics.CountAddAccepted();
  metrics.CountAddRefused(Refusal::kPrivateAddress);
  metrics.CountAddRefused(Refusal::kPrivateAddress);
  metrics.CountAddRefused(Refusal::kChecksBusy);
  metrics.CountSteamReply();
  metrics.CountSteamDropped(Drop::kOverall);
  metrics.CountSteamDropped(Drop::kMalformed);
  metrics.CountSteamDropped(Drop::kMalformed);
  metrics.CountCheck(Kind::kAdd, true);
  metrics.CountCheck(Kind::kRecheck, false);
  metrics.CountCheck(Kind::kRecheck, false);
  metrics.CountStoreError();
  const std::string text = metrics.Render();

  struct Case {
    const char* series;
    std::uint64_t value;
  };
  // Every reason and every kind/result pair is listed, zeros included, so each labelled series
  // must render before it is first counted; labels appear in the order kind, then result.
  const Case cases[] = {
      {"tarnwick_master_servers_listed", 3},
      {"tarnwick_master_connections_open", 2},
      {"tarnwick_master_list_downloads_total", 4},
      {"tarnwick_master_adds_accepted_total", 1},
      {"tarnwick_master_adds_refused_total{reason=\"rate_limit\"}", 0},
      {"tarnwick_master_adds_refused_total{reason=\"bad_address\"}", 0},
      {"tarnwick_master_adds_refused_total{reason=\"private_address\"}", 2},
      {"tarnwick_master_adds_refused_total{reason=\"no_answer\"}", 0},
      {"tarnwick_master_adds_refused_total{reason=\"checks_busy\"}", 1},
      {"tarnwick_master_steam_replies_total", 1},
      {"tarnwick_master_steam_requests_dropped_total{reason=\"per_address_limit\"}", 0},
      {"tarnwick_master_steam_requests_dropped_total{reason=\"overall_budget\"}", 1},
      {"tarnwick_master_steam_requests_dropped_total{reason=\"malformed\"}", 2},
      {"tarnwick_master_steam_requests_dropped_total{reason=\"filter_refused\"}", 0},
      {"tarnwick_master_steam_requests_dropped_total{reason=\"pending_full\"}", 0},
      {"tarnwick_master_steam_requests_dropped_total{reason=\"page_expired\"}", 0},
      {"tarnwick_master_store_errors_total", 1},
      {"tarnwick_master_store_reachable", 0},
      {"tarnwick_master_checks_total{kind=\"add\",result=\"answered\"}", 1},
      {"tarnwick_master_checks_total{kind=\"add\",result=\"silent\"}", 0},
      {"tarnwick_master_checks_total{kind=\"recheck\",result=\"answered\"}", 0},
      {"tarnwick_master_checks_total{kind=\"recheck\",result=\"silent\"}", 2},
  };
  // Comparing the optional with a number also fails when the series is missing from the text.
  for (const Case& c : cases) EXPECT_EQ(Sample(text, c.series), c.value) << c.series;

  // The store comes back: reachable again, the error still counted.
  metrics.SetStoreReachable(true);
  // The reachable gauge reads 0 on a fresh MasterMetrics; setting it true renders 1 while the
  // error counter keeps its 1.
  EXPECT_EQ(Sample(metrics.Render(), "tarnwick_master_store_reachable"), 1u);
  EXPECT_EQ(Sample(metrics.Render(), "tarnwick_master_store_errors_total"), 1u);
}

// The loop and the worker threads bump at once while a scrape renders: no
// bump is lost.
TEST(MasterMetricsText, BumpsFromManyThreadsAllCount) {
  MasterMetrics metrics;
  constexpr int kThreads = 4;
  // Four threads of 20,000 bumps each, so each counter must end at 80,000.
  constexpr int kBumps = 20000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&metrics] {
      for (int i = 0; i < kBumps; ++i) {
        metrics.CountCheck(MasterMetrics::CheckKind::kRecheck, true);
        metrics.CountSteamReply();
      }
    });
  }
  std::uint64_t last = 0;
  // Renders run while the threads still bump; each read must be at least the previous one.
  for (int i = 0; i < 50; ++i) {
    const auto now = Sample(metrics.Render(), "tarnwick_master_steam_replies_total");
    ASSERT_TRUE(now);
    EXPECT_GE(*now, last);  // a counter never goes back
    last = *now;
  }
  for (std::thread& thread : threads) thread.join();
  const std::string text = metrics.Render();
  // Checked after join, when every bump has landed: 4 × 20,000 = 80,000 for both series.
  EXPECT_EQ(Sample(text, "tarnwick_master_steam_replies_total"), std::uint64_t{kThreads} * kBumps);
  EXPECT_EQ(Sample(text, "tarnwick_master_checks_total{kind=\"recheck\",result=\"answered\"}"),
            std::uint64_t{kThreads} * kBumps);
}

TEST(MasterMetricsText, LabelValuesAreEscaped) {
  struct Case {
    std::string value;
    std::string written;
  };
  // Backslash becomes \\, a double quote \" and a newline \n; the fifth case turns those three
  // characters into six.
  const Case cases[] = {
      {"plain", "plain"},
      {"say \"hi\"", "say \\\"hi\\\""},
      {"C:\\dir", "C:\\\\dir"},
      {"two\nlines", "two\\nlines"},
      {"\\\"\n", "\\\\\\\"\\n"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(EscapeLabelValue(c.value), c.written);
    // Labels are rendered in the order given, comma-separated inside one brace pair, after HELP
    // and TYPE.
    const std::string text = MetricFamily("x_total", MetricFamily::Type::kCounter, "An x.")
                                 .Add(5, {{"a", c.value}, {"b", "2"}})
                                 .Text();
    EXPECT_EQ(text, "# HELP x_total An x.\n# TYPE x_total counter\nx_total{a=\"" + c.written + "\",b=\"2\"} 5\n");
  }
  // HELP text escapes backslash and newline only.
  EXPECT_EQ(MetricFamily("y", MetricFamily::Type::kGauge, "a \\ \"b\"\nc").Add(1).Text(),
            "# HELP y a \\\\ \"b\"\\nc\n# TYPE y gauge\ny 1\n");
}

// ---- the endpoint ----

TEST(MetricsEndpoint, ServesTheTextToAPlainHttpClientAnd404Elsewhere) {
  MasterMetrics metrics;
  metrics.SetServersListed(42);
  // The endpoint calls this function for every scrape, so it serves whatever the metrics hold at
  // that moment.
  MetricsEndpoint endpoint([&metrics] { return metrics.Render(); });
  std::string error;
  // Port 0 lets the system choose; Port() then reports the port actually bound.
  ASSERT_TRUE(endpoint.Start("127.0.0.1", 0, error)) << error;
  ASSERT_GT(endpoint.Port(), 0);

  const auto reply = HttpRequest(endpoint.Port(), "GET", "/metrics");
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 200);
  // The content type of the Prometheus text exposition format, version 0.0.4.
  EXPECT_EQ(reply->headers.at("content-type"), "text/plain; version=0.0.4; charset=utf-8");
  EXPECT_EQ(Sample(reply->body, "tarnwick_master_servers_listed"), 42u);
  // Each scrape renders afresh.
  metrics.CountListDownload();
  // The counter bumped after the first scrape shows up here, proving replies are rendered afresh
  // rather than kept.
  const auto again = HttpRequest(endpoint.Port(), "GET", "/metrics");
  ASSERT_TRUE(again);
  EXPECT_EQ(Sample(again->body, "tarnwick_master_list_downloads_total"), 1u);

  struct Case {
    const char* method;
    const char* path;
    int status;
  };
  // Only a GET whose path is exactly /metrics gets 200, with a query string ignored; a trailing
  // slash, a longer name or POST gets 404.
  const Case cases[] = {
      {"GET", "/", 404},           {"GET", "/metrics/", 404}, {"GET", "/metricsx", 404},
      {"GET", "/other", 404},      {"POST", "/metrics", 404}, {"GET", "/metrics?x=1", 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.path);
    const auto r = HttpRequest(endpoint.Port(), c.method, c.path);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, c.status);
    // Metric text appears in the body exactly on 200 replies, never in a 404.
    EXPECT_EQ(r->body.find("tarnwick_master_") != std::string::npos, c.status == 200);
  }
}

// Stop() closes the port and returns even with a client connected that
// never sends; the bound is only against a hang.
TEST(MetricsEndpoint, StopsWithAnIdleClientAndFreesThePort) {
  MasterMetrics metrics;
  MetricsEndpoint endpoint([&metrics] { return metrics.Render(); });
  std::string error;
  ASSERT_TRUE(endpoint.Start("127.0.0.1", 0, error)) << error;
  const int port = endpoint.Port();
  ASSERT_TRUE(HttpRequest(port, "GET", "/metrics"));
  // Connected but never sends a byte, so Stop must not wait for it to finish a request.
  UniqueFd idle = ConnectLoopback(port);
  ASSERT_TRUE(idle.Valid());
  // Stop runs on another thread so a hang shows as a failed wait after 20 s rather than a test
  // that never ends.
  auto stopped = std::async(std::launch::async, [&endpoint] { endpoint.Stop(); });
  ASSERT_EQ(stopped.wait_for(20s), std::future_status::ready);
  // Once Stop returns, connecting to the port fails.
  EXPECT_FALSE(ConnectLoopback(port).Valid());
  endpoint.Stop();  // twice is harmless

  // Stopped at once after starting: nothing is left running.
  MetricsEndpoint quick([&metrics] { return metrics.Render(); });
  // Stop is called straight after Start, before any client has connected.
  ASSERT_TRUE(quick.Start("127.0.0.1", 0, error)) << error;
  auto quickStopped = std::async(std::launch::async, [&quick] { quick.Stop(); });
  ASSERT_EQ(quickStopped.wait_for(20s), std::future_status::ready);
}

TEST(MetricsEndpoint, RefusesAPortInUseAndAnAddressThatIsNotOne) {
  MasterMetrics metrics;
  MetricsEndpoint first([&metrics] { return metrics.Render(); });
  std::string error;
  ASSERT_TRUE(first.Start("127.0.0.1", 0, error)) << error;
  struct Case {
    const char* bind;
    int port;
    std::string said;
  };
  // A port already bound, a host name that is not resolved, and an incomplete dotted address each
  // fail Start with a reason naming the input.
  const Case cases[] = {
      {"127.0.0.1", first.Port(), "cannot serve metrics on 127.0.0.1:" + std::to_string(first.Port())},
      {"localhost", 0, "not an IPv4 address: localhost"},
      {"1.2.3", 0, "not an IPv4 address: 1.2.3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bind);
    MetricsEndpoint second([&metrics] { return metrics.Render(); });
    // Cleared so each case's message is checked on its own, not on text left by the one before.
    error.clear();
    EXPECT_FALSE(second.Start(c.bind, c.port, error));
    EXPECT_NE(error.find(c.said), std::string::npos) << error;
  }
  // The first still serves.
  const auto reply = HttpRequest(first.Port(), "GET", "/metrics");
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 200);
}

// ---- the real master ----

// Scrapes until the series has the value; the last value seen otherwise.
std::optional<std::uint64_t> WaitForSample(int port, const std::string& series, std::uint64_t value) {
  // Scrapes every 20 ms for up to 10 s, skipping failed requests; the last value seen is returned
  // so a failing check prints it, say 0 where 1 was expected.
  std::optional<std::uint64_t> seen;
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < deadline) {
    if (const auto reply = HttpRequest(port, "GET", "/metrics")) {
      seen = Sample(reply->body, series);
      if (seen == value) return seen;
    }
    std::this_thread::sleep_for(20ms);
  }
  return seen;
}

TEST(MasterMetricsEndpoint, CountersMoveAsClientsUseTheMaster) {
  UdpFakeServer seeded;
  UdpFakeServer reported;
  UdpFakeServer silent;
  silent.SetAllSilent();
  RunningMaster master;
  // Port 0 for both listeners lets the system choose, and the process reports the chosen ports; an
  // hour between re-checks leaves only the first re-check of the seeded server within the test.
  ASSERT_TRUE(master.Start({"127.0.0.1:" + std::to_string(seeded.Port())},
                           {"--metrics-port", "0", "--steam-port", "0", "--steam-limit", "0", "--recheck-seconds",
                            "3600"}));
  const int metrics = master.process.MetricsPort();
  ASSERT_GT(metrics, 0);
  const auto first = HttpRequest(metrics, "GET", "/metrics");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->status, 200);
  // The one seeded server is listed from the start, and no client has downloaded yet.
  EXPECT_EQ(Sample(first->body, "tarnwick_master_servers_listed"), 1u);
  EXPECT_EQ(Sample(first->body, "tarnwick_master_list_downloads_total"), 0u);
  EXPECT_EQ(Sample(first->body, "tarnwick_master_store_reachable"), 1u);
  // The seeded server has no facts yet: it is re-checked at once.
  EXPECT_EQ(WaitForSample(metrics, "tarnwick_master_checks_total{kind=\"recheck\",result=\"answered\"}", 1), 1u);

  PlainClient tcp(master.Port());
  ASSERT_TRUE(tcp.Connected());
  const auto records = Download(tcp);
  ASSERT_TRUE(records);
  EXPECT_EQ(records->size(), 1u);
  EXPECT_EQ(WaitForSample(metrics, "tarnwick_master_list_downloads_total", 1), 1u);
  // The TCP client is still connected, so it is counted as open.
  EXPECT_EQ(WaitForSample(metrics, "tarnwick_master_connections_open", 1), 1u);

  // A private address, a port of 0, a server that answers and one that stays silent: in turn
  // private_address, bad_address, an accepted add with an answered check, and no_answer with a
  // silent check, taking the list from 1 server to 2.
  tcp.SendMessage("#ADDSERVER#(192.168.1.5)(27015)");
  tcp.SendMessage("#ADDSERVER#(127.0.0.1)(0)");
  tcp.SendMessage("#ADDSERVER#(127.0.0.1)(" + std::to_string(reported.Port()) + ")");
  tcp.SendMessage("#ADDSERVER#(127.0.0.1)(" + std::to_string(silent.Port()) + ")");
  EXPECT_EQ(WaitForSample(metrics, "tarnwick_master_adds_refused_total{reason=\"private_address\"}", 1), 1u);
  EXPECT_EQ(WaitForSample(metrics, "tarnwick_master_adds_refused_total{reason=\"bad_address\"}", 1), 1u);
  EXPECT_EQ(WaitForSample(metrics, "tarnwick_master_adds_accepted_total", 1), 1u);
  EXPECT_EQ(WaitForSample(metrics, "tarnwick_master_adds_refused_total{reason=\"no_answer\"}", 1), 1u);
  EXPECT_EQ(WaitForSample(metrics, "tarnwick_master_checks_total{kind=\"add\",result=\"answered\"}", 1), 1u);
  EXPECT_EQ(WaitForSample(metrics, "tarnwick_master_checks_total{kind=\"add\",result=\"silent\"}", 1), 1u);
  EXPECT_EQ(WaitForSample(metrics, "tarnwick_master_servers_listed", 2), 2u);

  SteamClient steam(master.process.SteamPort());
  // A lone zero byte is counted as malformed.
  steam.SendBytes({0x00});
  EXPECT_EQ(WaitForSample(metrics, "tarnwick_master_steam_requests_dropped_total{reason=\"malformed\"}", 1), 1u);
  // A query with an empty filter gets a reply, counted once.
  ASSERT_TRUE(steam.Ask(SteamAddress{}, ""));
  EXPECT_EQ(WaitForSample(metrics, "tarnwick_master_steam_replies_total", 1), 1u);

  const auto last = HttpRequest(metrics, "GET", "/metrics");
  ASSERT_TRUE(last);
  // None of the four adds above was refused for rate, and the store gave no error.
  EXPECT_EQ(Sample(last->body, "tarnwick_master_adds_refused_total{reason=\"rate_limit\"}"), 0u);
  EXPECT_EQ(Sample(last->body, "tarnwick_master_store_errors_total"), 0u);

  // SIGTERM stops the endpoint with the master.
  EXPECT_EQ(master.process.Stop(), 0);
  EXPECT_FALSE(ConnectLoopback(metrics).Valid());
}

// --metrics-port and --metrics-bind as the command line gives them; --check
// reads them like every other option.
TEST(MasterMetricsEndpoint, OptionsAreCheckedLikeTheOthers) {
  TempDir dir;
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string said;
  };
  const Case cases[] = {
      {{"--metrics-port", "0"}, 0, "usable"},
      {{"--metrics-port", "9100", "--metrics-bind", "0.0.0.0"}, 0, "usable"},
      {{"--metrics-bind", "10.1.2.3", "--metrics-port", "65535"}, 0, "usable"},
      {{"--metrics-port", "65536"}, 2, "--metrics-port needs a port from 0 to 65535"},
      {{"--metrics-port", "-1"}, 2, "--metrics-port needs a port from 0 to 65535"},
      {{"--metrics-port", "x"}, 2, "--metrics-port needs a port from 0 to 65535"},
      {{"--metrics-port", ""}, 2, "--metrics-port needs a port from 0 to 65535"},
      {{"--metrics-port"}, 2, "--metrics-port needs a port from 0 to 65535"},
      {{"--metrics-port", "0", "--metrics-bind", "localhost"}, 2, "--metrics-bind needs an IPv4 address"},
      {{"--metrics-port", "0", "--metrics-bind", "1.2.3"}, 2, "--metrics-bind needs an IPv4 address"},
      {{"--metrics-port", "0", "--metrics-bind"}, 2, "--metrics-bind needs an IPv4 address"},
      {{"--metrics-bind", "127.0.0.1"}, 2, "--metrics-bind needs --metrics-port"},
  };
  for (const Case& c : cases) {
    // Each case runs the master with --check against a database in a temporary directory.
    std::vector<std::string> args{"--check", "--db", dir.File("master.db")};
    args.insert(args.end(), c.args.begin(), c.args.end());
    std::string trace;
    for (const std::string& a : c.args) trace += a + " ";
    SCOPED_TRACE(trace);
    const CapturedRun run = RunCaptured(kMasterProgram, args, 10s);
    EXPECT_EQ(run.status, c.status) << run.err;
    // A refused option prints the program name, the reason, then a usage line and exits with 2;
    // accepted options print "usable" and exit with 0.
    const std::string expected = c.status == 2 ? "tarnwick-master: " + c.said + "\nusage: tarnwick-master" : c.said;
    EXPECT_NE(run.err.find(expected), std::string::npos) << run.err;
  }

  // A port that is taken stops the start, with the reason.
  MasterMetrics metrics;
  MetricsEndpoint taken([&metrics] { return metrics.Render(); });
  std::string error;
  ASSERT_TRUE(taken.Start("127.0.0.1", 0, error)) << error;
  MasterProcess master;
  EXPECT_FALSE(master.Start(kMasterProgram, {"--port", "0", "--db", dir.File("master.db"), "--metrics-port",
                                             std::to_string(taken.Port())}));
  EXPECT_NE(master.Error().find("cannot serve metrics on 127.0.0.1:" + std::to_string(taken.Port())),
            std::string::npos)
      << master.Error();
}

}  // namespace
