// The master's Prometheus endpoint: GET /metrics over HTTP, served by
// cpp-httplib on threads of its own, so that neither a scrape nor a slow
// scraper ever holds up the event loop. Every other path is 404.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace httplib {
class Server;
}

class MetricsEndpoint {
 public:
  // Called on the endpoint's threads for each scrape.
  using Render = std::function<std::string()>;

  explicit MetricsEndpoint(Render render);
  ~MetricsEndpoint();  // Stop()
  MetricsEndpoint(const MetricsEndpoint&) = delete;
  MetricsEndpoint& operator=(const MetricsEndpoint&) = delete;

  // Binds bind:port (dotted IPv4; port 0 takes any free port) and serves
  // until Stop(). False with a reason in `error`.
  bool Start(const std::string& bind, int port, std::string& error);
  int Port() const { return port_; }
  // Closes the listener and waits for the scrapes under way; a client that
  // sends nothing, or half a request, holds this up a second or two at most.
  void Stop();

 private:
  Render render_;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  std::atomic<bool> ended_{false};
  int port_ = 0;
};
