/*
 * Runs the exchanges with the master in workers launched through MasterLink::Launch: the first
 * connect and version check, the keep-alive ping, the reconnect and the server list download.
 * While it talks on the connection, each Run function holds an exchange taken from the link; the
 * keep-alive uses TryBeginExchange, the others BeginExchange. Results go out through sinks: the
 * splash, the status line or the list. A lost keep-alive starts a reconnect worker, which installs
 * a new MasterConnection with Replace.
 */
#include "master/master_exchanges.h"

#include <cerrno>
#include <cstdio>
#include <string>
#include <unordered_set>
#include <utility>

#include "master/master_protocol.h"
#include "util/resolve.h"
#include "util/ui_text.h"

namespace {

// The master's dotted address text; empty when the name does not resolve,
// which the connect then reports as EADDRNOTAVAIL.
constexpr std::size_t kAddressTextSize = 34;

struct Attempt {
  UniqueFd fd;
  int error = 0;
};

// Connects fd, or a new socket when fd holds none.
Attempt ConnectOnce(const MasterLink& link, UniqueFd fd = UniqueFd()) {
  Attempt attempt;
  attempt.fd = fd.Valid() ? std::move(fd) : MakeTcpSocket();
  if (!attempt.fd.Valid()) {
    attempt.error = errno;
    return attempt;
  }
  char address[kAddressTextSize] = {};
  ResolveHost(link.Endpoint().host.c_str(), address, sizeof address);
  attempt.error = ConnectWithin(attempt.fd.Get(), address, link.Endpoint().port, link.Timeouts().connect);
  // A failed connect closes its socket, so an Attempt holds a socket exactly when its error is 0.
  if (attempt.error != 0) attempt.fd.Reset();
  return attempt;
}

}  // namespace

MasterBox SocketFailedBox() { return {N_("Could not create socket!"), N_("WinSock Error"), BoxIcon::kError}; }

MasterBox ConnectFailedBox(int error) {
  return {FillText(Tr("Connection to master server failed, Error: %s"), {std::to_string(error)}), N_("WinSock Error!"),
          BoxIcon::kError};
}

MasterBox UpdateAvailableBox() {
  return {N_("A new update is available(Auto Patch feature coming soon)"), N_("New Update!"), BoxIcon::kInformation};
}

MasterBox SendFailedBox(int error) {
  return {FillText(Tr("Error sending data, Error: %s"), {std::to_string(error)}), N_("WinSock Error!"),
          BoxIcon::kError};
}

std::string VersionLabelText(const std::string& version) { return FillText(Tr("Latest version: %s"), {version}); }

ConnectOutcome RunConnect(MasterLink& link, SplashSink& splash, StatusSink& status) {
  // The first socket is made here rather than in ConnectOnce, so that a socket failure shows its
  // own box instead of a connect error.
  UniqueFd fd = MakeTcpSocket();
  if (!fd.Valid()) {
    splash.ShowBox(SocketFailedBox());
    return ConnectOutcome::kExitProgram;
  }
  Attempt attempt = ConnectOnce(link, std::move(fd));
  if (attempt.error != 0) {
    splash.SetSplashText(kSplashRetryingText);
    // A socket whose connect failed cannot be connected again: the retry takes a new one.
    attempt = ConnectOnce(link);
    if (attempt.error != 0) {
      splash.ShowBox(ConnectFailedBox(attempt.error));
      return ConnectOutcome::kExitProgram;
    }
  }
  status.SetStatusText(kConnectedText);
  splash.SetSplashText(kSplashConnectedText);

  auto connection = std::make_shared<MasterConnection>(std::move(attempt.fd));
  char reply[kVersionReplySize];
  ReadResult result;
  {
    // The exchange spans the send, Replace and the reply read. Replace comes only after the send
    // succeeds, so a connection that could not send the version is never installed.
    MasterLink::Exchange exchange = link.BeginExchange();
    if (connection->Send(WireMessage(kVersionCommand), link.Timeouts().send) != 0) {
      // A failed version send returns kExitProgram without any box.
      return ConnectOutcome::kExitProgram;
    }
    link.Replace(connection);
    result = connection->Receive(reply, sizeof reply, link.Timeouts().versionReply);
  }
  // A missing or empty reply still counts as connected; only the update box and the version label
  // are skipped.
  if (result.status == ReadStatus::kMessage && result.length > 0) {
    if (!IsClientVersion(reply, sizeof reply)) splash.ShowBox(UpdateAvailableBox());
    splash.SetVersionLabel(VersionLabelText(reply));
  }
  splash.StartCloseTimer();
  return ConnectOutcome::kConnected;
}

namespace {

// What the reply to "#PING#" says about the master. The end of the stream
// and a failed receive mean the connection is gone; silence counts against
// it until it has lasted kMissedRepliesForLost keep-alives.
KeepAliveOutcome PingReplyOutcome(MasterLink& link, const ReadResult& result) {
  switch (result.status) {
    case ReadStatus::kMessage:
      link.ClearMissedReplies();
      return KeepAliveOutcome::kAlive;
    case ReadStatus::kTimedOut:
      if (result.partial) {  // a reply still arriving shows it is there
        link.ClearMissedReplies();
        return KeepAliveOutcome::kAlive;
      }
      // The outcome is kLost once the count that CountMissedReply returns reaches
      // kMissedRepliesForLost; any message or partial reply resets the count.
      return link.CountMissedReply() >= kMissedRepliesForLost ? KeepAliveOutcome::kLost : KeepAliveOutcome::kNoReply;
    case ReadStatus::kClosed:
    case ReadStatus::kFailed:
      break;
  }
  return KeepAliveOutcome::kLost;
}

}  // namespace

KeepAliveOutcome RunKeepAlive(MasterLink& link, StatusSink& status) {
  KeepAliveOutcome outcome = KeepAliveOutcome::kLost;
  {
    std::optional<MasterLink::Exchange> exchange = link.TryBeginExchange();
    // When another exchange holds the link, the ping is skipped rather than waited for, and the
    // status line is left as it is.
    if (!exchange) return KeepAliveOutcome::kSkipped;
    const std::shared_ptr<MasterConnection>& connection = exchange->Connection();
    // A missing connection, a stale flood or a failed ping send each leave outcome at kLost:
    // Disconnected is shown, and the keep-alive worker starts a reconnect.
    if (connection && connection->DropStale() &&
        connection->Send(WireMessage(kPingCommand), link.Timeouts().send) == 0) {
      std::chrono::milliseconds wait = link.Timeouts().keepAliveReply;
      // The wait is the shorter of the keep-alive limit and any receive time-out that a list
      // download set on this socket.
      if (const auto timeout = connection->ReceiveTimeout()) wait = std::min(wait, *timeout);
      char reply[kPingReplySize];
      outcome = PingReplyOutcome(link, connection->Receive(reply, sizeof reply, wait));
    }
  }
  // kNoReply also shows Disconnected, though it does not start a reconnect.
  if (outcome == KeepAliveOutcome::kAlive) {
    status.SetStatus(kConnectedText, kConnectedColour);
  } else {
    status.SetStatus(kDisconnectedText, kDisconnectedColour);
  }
  return outcome;
}

ReconnectOutcome RunReconnect(MasterLink& link, StatusSink& status) {
  // Stopping is checked again after the connect, because the link may begin stopping while the
  // connect runs; a connection made then is dropped rather than installed.
  if (link.Stopping()) return ReconnectOutcome::kFailed;
  if (!link.BeginReconnect()) return ReconnectOutcome::kAlreadyRunning;
  Attempt attempt = ConnectOnce(link);
  const bool replaced = attempt.error == 0 && !link.Stopping();
  if (replaced) link.Replace(std::make_shared<MasterConnection>(std::move(attempt.fd)));
  link.EndReconnect();
  if (!replaced) return ReconnectOutcome::kFailed;
  status.SetStatus(kConnectedText, kReconnectedColour);
  return ReconnectOutcome::kReplaced;
}

namespace {

DownloadOutcome DownloadList(MasterLink& link, ListSink& list, std::size_t recordLimit) {
  MasterLink::Exchange exchange = link.BeginExchange();
  const std::shared_ptr<MasterConnection>& connection = exchange.Connection();
  if (!connection) {
    list.ShowBox(SendFailedBox(ENOTCONN));
    return DownloadOutcome::kNotSendingList;
  }
  // The result is ignored: on a flood DropStale has already shut the socket down, so the receive
  // below cannot get the sending-list token.
  connection->DropStale();
  const int error = connection->Send(WireMessage(kGetServersCommand), link.Timeouts().send);
  // A failed send shows a box but does not stop here; the receive below ends the download unless
  // it gets the sending-list reply.
  if (error != 0) list.ShowBox(SendFailedBox(error));
  // The list time-out is stored on the connection and outlives this download, and later
  // keep-alives cap their wait by it.
  connection->SetReceiveTimeout(link.Timeouts().listReceive);

  char buffer[kListReplySize];
  ReadResult result = connection->Receive(buffer, sizeof buffer, connection->ReceiveTimeout());
  if (result.status != ReadStatus::kMessage || !IsTokenReply(buffer, sizeof buffer, kSendingListToken)) {
    return DownloadOutcome::kNotSendingList;
  }
  // The old list is cleared only once the master agrees to send, so a refused request keeps it.
  list.ClearList();
  // A master may list a server again and again; each is queried once.
  std::unordered_set<std::string> seen;
  std::size_t records = 0;
  for (;;) {
    result = connection->Receive(buffer, sizeof buffer, connection->ReceiveTimeout());
    if (result.status != ReadStatus::kMessage) return DownloadOutcome::kEnded;
    if (IsTokenReply(buffer, sizeof buffer, kDoneToken)) {
      list.ShowCount();
      return DownloadOutcome::kDone;
    }
    // The check comes before counting: with a limit of 500, the 501st record ends the download
    // after 500 were taken, and a limit of 0 takes none.
    if (records == recordLimit) {
      list.ShowRecordLimit();
      return DownloadOutcome::kEnded;
    }
    ++records;
    const ServerRecord record = ParseServerRecord(buffer);
    // The key is address:port, so one address on two ports counts as two servers.
    if (seen.insert(record.address + ":" + std::to_string(record.port)).second) {
      list.AddServer(record.address, record.port);
    }
    // A failed send is left to the next receive, which then ends the download.
    connection->Send(WireMessage(kOkCommand), link.Timeouts().send);
  }
}

}  // namespace

DownloadOutcome RunListDownload(MasterLink& link, ListSink& list, std::size_t recordLimit) {
  const DownloadOutcome outcome = DownloadList(link, list, recordLimit);
  // DownloadOver follows every outcome, including the early returns inside DownloadList.
  list.DownloadOver();
  return outcome;
}

void SendAddServer(MasterLink& link, const char* address, int port) { link.QueueAddServer(address, port); }

bool StartConnectWorker(const std::shared_ptr<MasterLink>& link, std::shared_ptr<SplashSink> splash,
                        std::shared_ptr<StatusSink> status, std::function<void(ConnectOutcome)> done) {
  link->SetStatusSink(status);
  return link->Launch([link, splash = std::move(splash), status = std::move(status), done = std::move(done)] {
    const ConnectOutcome outcome = RunConnect(*link, *splash, *status);
    if (done) done(outcome);
  });
}

bool StartReconnectWorker(const std::shared_ptr<MasterLink>& link, std::shared_ptr<StatusSink> status) {
  return link->Launch([link, status = std::move(status)] { RunReconnect(*link, *status); });
}

bool StartKeepAliveWorker(const std::shared_ptr<MasterLink>& link, std::shared_ptr<StatusSink> status) {
  link->SetStatusSink(status);
  return link->Launch([link, status = std::move(status)] {
    // Only kLost starts a reconnect; kNoReply and kSkipped leave it to a later keep-alive.
    if (RunKeepAlive(*link, *status) == KeepAliveOutcome::kLost) StartReconnectWorker(link, status);
  });
}

bool StartListDownloadWorker(const std::shared_ptr<MasterLink>& link, std::shared_ptr<ListSink> list) {
  return link->Launch([link, list = std::move(list)] { RunListDownload(*link, *list); });
}
