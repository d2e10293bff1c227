// What the master has done, for a Prometheus scrape. The event loop and the
// worker threads only bump relaxed atomics here; the metrics endpoint's
// thread reads them when it renders the text, so a scrape never waits on
// the loop and the loop never waits on a scrape.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>

class MasterMetrics {
 public:
  // Why an #ADDSERVER# did not list its server.
  enum class AddRefusal {
    kRateLimit,       // over the address's add budget
    kBadAddress,      // not a record, or an address no game server can have
    kPrivateAddress,  // in a private range without --allow-private
    kNoAnswer,        // the server did not answer its check
    kChecksBusy,      // too many checks waiting
    kCount
  };
  // Why a Steam list request went unanswered.
  enum class SteamDrop {
    kPerAddress,        // over the per-address limit
    kOverall,           // over the reply budget of all addresses
    kMalformed,         // not a request
    kFilterRefused,     // a filter over its budget, or malformed
    kPendingFull,       // no room among the pages being built
    kPageExpired,       // its page not built in time
    kCount
  };
  // Whose check of a game server: a reported server's, or a listed one's re-check.
  enum class CheckKind { kAdd, kRecheck, kCount };

  void SetServersListed(std::size_t servers) { Set(serversListed_, servers); }
  void SetConnectionsOpen(std::size_t connections) { Set(connectionsOpen_, connections); }
  void CountListDownload() { Bump(listDownloads_); }
  void CountAddAccepted() { Bump(addsAccepted_); }
  void CountAddRefused(AddRefusal reason) { Bump(addsRefused_[Index(reason)]); }
  void CountSteamReply() { Bump(steamReplies_); }
  void CountSteamDropped(SteamDrop reason) { Bump(steamDropped_[Index(reason)]); }
  void CountCheck(CheckKind kind, bool answered) { Bump(checks_[Index(kind)][answered ? 1 : 0]); }
  // A read or write of the store that failed: counted, and the store is unreachable
  // until SetStoreReachable(true).
  void CountStoreError() {
    Bump(storeErrors_);
    SetStoreReachable(false);
  }
  void SetStoreReachable(bool reachable) { Set(storeReachable_, reachable ? 1 : 0); }

  // Everything, in Prometheus' text exposition format (version 0.0.4).
  std::string Render() const;

  // The content type of Render()'s text.
  static constexpr const char* kContentType = "text/plain; version=0.0.4; charset=utf-8";

 private:
  using Counter = std::atomic<std::uint64_t>;
  static void Bump(Counter& counter) { counter.fetch_add(1, std::memory_order_relaxed); }
  static void Set(Counter& gauge, std::size_t value) { gauge.store(value, std::memory_order_relaxed); }
  template <typename Enum>
  static std::size_t Index(Enum value) {
    const auto index = static_cast<std::size_t>(value);
    return index < static_cast<std::size_t>(Enum::kCount) ? index : 0;
  }

  Counter serversListed_{0};
  Counter connectionsOpen_{0};
  Counter listDownloads_{0};
  Counter addsAccepted_{0};
  std::array<Counter, static_cast<std::size_t>(AddRefusal::kCount)> addsRefused_{};
  Counter steamReplies_{0};
  std::array<Counter, static_cast<std::size_t>(SteamDrop::kCount)> steamDropped_{};
  Counter storeErrors_{0};
  Counter storeReachable_{1};
  std::array<std::array<Counter, 2>, static_cast<std::size_t>(CheckKind::kCount)> checks_{};
};

// Builds one metric family of the text format: HELP and TYPE once, then its
// samples. Label values are escaped as the format asks.
class MetricFamily {
 public:
  enum class Type { kCounter, kGauge };
  MetricFamily(std::string name, Type type, const std::string& help);

  using Label = std::pair<std::string, std::string>;
  MetricFamily& Add(std::uint64_t value, std::initializer_list<Label> labels = {});
  const std::string& Text() const { return text_; }

 private:
  std::string name_;
  std::string text_;
};

// A label value as the text format writes it: \ " and newline escaped.
std::string EscapeLabelValue(const std::string& value);
