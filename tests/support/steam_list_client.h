// A Steam list client for tests that knows nothing of the program's own
// download: one UDP socket, a request, a reply, page after page.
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

#include "master/steam_protocol.h"
#include "util/unique_fd.h"

// A Steam list client of its own: one UDP socket, bound to `from`.
class SteamClient {
 public:
  explicit SteamClient(int port, const char* from = "127.0.0.1") : fd_(::socket(AF_INET, SOCK_DGRAM, 0)) {
    sockaddr_in source{};
    source.sin_family = AF_INET;
    ::inet_pton(AF_INET, from, &source.sin_addr);
    ::bind(fd_.Get(), reinterpret_cast<sockaddr*>(&source), sizeof source);
    master_.sin_family = AF_INET;
    master_.sin_port = htons(static_cast<std::uint16_t>(port));
    master_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  }

  void SendBytes(const std::vector<unsigned char>& bytes) {
    ::sendto(fd_.Get(), bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&master_), sizeof master_);
  }

  // One page; no value when no reply comes within wait.
  std::optional<SteamReply> Ask(const SteamAddress& seed, const std::string& filter, std::uint8_t region = 0xFF,
                                std::chrono::milliseconds wait = std::chrono::seconds(2)) {
    SteamRequest request;
    request.region = region;
    request.seed = seed;
    request.filter = filter;
    SendBytes(EncodeSteamRequest(request));
    return Receive(wait);
  }

  // The next reply; no value when none comes within wait.
  std::optional<SteamReply> Receive(std::chrono::milliseconds wait) {
    pollfd p{fd_.Get(), POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(wait.count())) <= 0) return std::nullopt;
    unsigned char reply[4096];
    const ssize_t got = ::recv(fd_.Get(), reply, sizeof reply, 0);
    SteamReply parsed;
    if (got <= 0 || ReadSteamReply(reply, static_cast<std::size_t>(got), parsed) != SteamReplyStatus::kOk) {
      ADD_FAILURE() << "a reply that is not a Steam list reply";
      return std::nullopt;
    }
    pageSizes.push_back(parsed.servers.size() + (parsed.ended ? 1 : 0));
    return parsed;
  }

  // Every page from the first seed to the end record; no value when a page does not come.
  std::optional<std::vector<SteamAddress>> List(const std::string& filter) {
    std::vector<SteamAddress> all;
    SteamAddress seed;
    for (int page = 0; page < 1000; ++page) {
      const auto reply = Ask(seed, filter);
      if (!reply) return std::nullopt;
      all.insert(all.end(), reply->servers.begin(), reply->servers.end());
      if (reply->ended) return all;
      seed = reply->last;
    }
    return std::nullopt;
  }

  std::vector<std::size_t> pageSizes;

 private:
  UniqueFd fd_;
  sockaddr_in master_{};
};

