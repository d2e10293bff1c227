#include "tools/tarnwick-master/metrics_endpoint.h"

#include <httplib.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "tools/tarnwick-master/master_metrics.h"
#include "tools/tarnwick-master/socket_address.h"

namespace {

// Scrapes are rare and quick; a couple of threads serve them.
constexpr std::size_t kWorkers = 2;
// Short enough that Stop() is never held long by an idle or slow client;
// a scraper sends its whole request at once.
constexpr time_t kIdleSeconds = 1;
constexpr auto kReadTimeout = std::chrono::milliseconds(1000);
constexpr auto kWriteTimeout = std::chrono::milliseconds(1000);

}  // namespace

MetricsEndpoint::MetricsEndpoint(Render render) : render_(std::move(render)) {}

MetricsEndpoint::~MetricsEndpoint() { Stop(); }

bool MetricsEndpoint::Start(const std::string& bind, int port, std::string& error) {
  // httplib would resolve a name; only dotted IPv4 is taken, as for the other sockets.
  if (!BindAddress(bind, port, error)) return false;
  server_ = std::make_unique<httplib::Server>();
  server_->new_task_queue = [] { return new httplib::ThreadPool(kWorkers); };
  server_->set_keep_alive_timeout(kIdleSeconds);
  server_->set_read_timeout(kReadTimeout);
  server_->set_write_timeout(kWriteTimeout);
  // httplib's default also sets SO_REUSEPORT, which would let a second
  // master share the port and answer half of the scrapes.
  server_->set_socket_options([](int fd) {
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  });
  server_->Get("/metrics", [this](const httplib::Request&, httplib::Response& response) {
    response.set_content(render_(), MasterMetrics::kContentType);
  });
  errno = 0;
  const int bound = port == 0 ? server_->bind_to_any_port(bind) : (server_->bind_to_port(bind, port) ? port : -1);
  if (bound <= 0) {
    error = "cannot serve metrics on " + bind + ":" + std::to_string(port) +
            (errno != 0 ? std::string(": ") + std::strerror(errno) : std::string());
    server_.reset();
    return false;
  }
  port_ = bound;
  ended_ = false;
  thread_ = std::thread([this] {
    server_->listen_after_bind();
    ended_ = true;
  });
  // httplib's stop() does nothing until its loop runs: wait for that, so a
  // Stop() right after Start() cannot be lost.
  while (!server_->is_running() && !ended_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return true;
}

void MetricsEndpoint::Stop() {
  if (!thread_.joinable()) return;
  server_->stop();
  thread_.join();
  server_.reset();
}
