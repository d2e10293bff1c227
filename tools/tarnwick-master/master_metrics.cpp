/*
 * Renders MasterMetrics counters as Prometheus text. Render reads each relaxed atomic once, and
 * MetricFamily builds one family at a time: its HELP and TYPE header first, then one sample line
 * per Add call. The reason and kind tables give each array slot its label value, in enum order.
 * The static_asserts stop a build where a table's size and its enum's kCount differ. Values are
 * read one by one, not at one instant, so a scrape may mix counts from before and after an event.
 */
#include "tools/tarnwick-master/master_metrics.h"

#include <iterator>

namespace {

// Indexed by AddRefusal's value: slot i of addsRefused_ renders with reason kAddRefusals[i], so a
// new enum entry needs its label at the same position here.
const char* const kAddRefusals[] = {"rate_limit", "bad_address", "private_address", "no_answer", "checks_busy"};
const char* const kSteamDrops[] = {"per_address_limit", "overall_budget", "malformed", "filter_refused",
                                     "pending_full", "page_expired"};
const char* const kCheckKinds[] = {"add", "recheck"};
static_assert(std::size(kAddRefusals) == static_cast<std::size_t>(MasterMetrics::AddRefusal::kCount));
static_assert(std::size(kSteamDrops) == static_cast<std::size_t>(MasterMetrics::SteamDrop::kCount));
static_assert(std::size(kCheckKinds) == static_cast<std::size_t>(MasterMetrics::CheckKind::kCount));

// Relaxed is enough: each value is reported on its own, with no ordering needed against the other
// counters.
std::uint64_t Read(const std::atomic<std::uint64_t>& value) { return value.load(std::memory_order_relaxed); }

// HELP text escapes \ and newline (not ").
std::string EscapeHelp(const std::string& text) {
  std::string out;
  // A newline becomes the two characters backslash and n, so each HELP stays on one output line.
  for (const char c : text) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

std::string EscapeLabelValue(const std::string& value) {
  std::string out;
  // Reserves only the unescaped size; each escaped character adds one more byte.
  out.reserve(value.size());
  for (const char c : value) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '"') {
      out += "\\\"";
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out;
}

MetricFamily::MetricFamily(std::string name, Type type, const std::string& help) : name_(std::move(name)) {
  // The header is written once here; Add only appends sample lines after it, so Text() before any
  // Add holds HELP and TYPE alone.
  text_ = "# HELP " + name_ + " " + EscapeHelp(help) + "\n# TYPE " + name_ + " " +
          (type == Type::kCounter ? "counter" : "gauge") + "\n";
}

MetricFamily& MetricFamily::Add(std::uint64_t value, std::initializer_list<Label> labels) {
  text_ += name_;
  // With no labels a sample is the name then the value, e.g. tarnwick_master_connections_open 3;
  // with labels it is name{reason="rate_limit"} 3.
  if (labels.size() > 0) {
    text_ += '{';
    bool first = true;
    for (const Label& label : labels) {
      if (!first) text_ += ',';
      first = false;
      // Label names are written as given; only values are escaped.
      text_ += label.first + "=\"" + EscapeLabelValue(label.second) + "\"";
    }
    text_ += '}';
  }
  // Returns *this so a call chains straight into Text(), as single does below.
  text_ += ' ' + std::to_string(value) + '\n';
  return *this;
}

std::string MasterMetrics::Render() const {
  using Type = MetricFamily::Type;
  std::string text;
  // Each call renders one family with a single unlabelled sample, from a fresh MetricFamily.
  auto single = [&text](const char* name, Type type, const char* help, const Counter& value) {
    text += MetricFamily(name, type, help).Add(Read(value)).Text();
  };
  single("tarnwick_master_servers_listed", Type::kGauge, "Servers in the list the master serves.", serversListed_);
  single("tarnwick_master_connections_open", Type::kGauge, "TCP clients connected now.", connectionsOpen_);
  single("tarnwick_master_list_downloads_total", Type::kCounter, "List downloads (#GETSERVERS#) begun.",
         listDownloads_);
  single("tarnwick_master_adds_accepted_total", Type::kCounter,
         "Reported servers added to the list after answering their check.", addsAccepted_);

  MetricFamily refused("tarnwick_master_adds_refused_total", Type::kCounter,
                       "Reported servers not listed, by reason.");
  // One sample per reason, zeros included, so every series exists from the first scrape.
  for (std::size_t i = 0; i < addsRefused_.size(); ++i) {
    refused.Add(Read(addsRefused_[i]), {{"reason", kAddRefusals[i]}});
  }
  text += refused.Text();

  single("tarnwick_master_steam_replies_total", Type::kCounter, "Steam list protocol replies sent.", steamReplies_);
  MetricFamily dropped("tarnwick_master_steam_requests_dropped_total", Type::kCounter,
                       "Steam list protocol requests left unanswered, by reason.");
  for (std::size_t i = 0; i < steamDropped_.size(); ++i) {
    dropped.Add(Read(steamDropped_[i]), {{"reason", kSteamDrops[i]}});
  }
  text += dropped.Text();

  single("tarnwick_master_store_errors_total", Type::kCounter, "Reads and writes of the store by the list's own thread that failed.",
         storeErrors_);
  single("tarnwick_master_store_reachable", Type::kGauge,
         "1 when the last read or write of the store succeeded, else 0.", storeReachable_);

  MetricFamily checks("tarnwick_master_checks_total", Type::kCounter,
                      "Information queries of game servers, for reported servers (add) and listed ones (recheck).");
  // checks_[kind][1] holds answered checks and [0] silent ones, matching CountCheck's answered ? 1
  // : 0; two kinds give four samples.
  for (std::size_t kind = 0; kind < checks_.size(); ++kind) {
    checks.Add(Read(checks_[kind][1]), {{"kind", kCheckKinds[kind]}, {"result", "answered"}});
    checks.Add(Read(checks_[kind][0]), {{"kind", kCheckKinds[kind]}, {"result", "silent"}});
  }
  text += checks.Text();
  return text;
}
