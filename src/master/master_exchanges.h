// The exchanges with the master server, each run to its end on the calling
// thread and reported through the sinks, and the workers that run them on
// threads of their own.
#pragma once

#include <functional>
#include <memory>

#include "master/master_link.h"
#include "master/master_sinks.h"

enum class ConnectOutcome {
  kConnected,    // the connection is stored in the link
  kExitProgram,  // the program must end with status 0 (a box was shown, or the send failed)
};

// The first connection at start-up: connect (one retry on a new socket),
// "#VERSION#", store the connection, read and show the latest version.
// A version reply that fails, times out or is empty is never shown as a
// version: the label keeps its text and no update box appears.
ConnectOutcome RunConnect(MasterLink& link, SplashSink& splash, StatusSink& status);

enum class KeepAliveOutcome {
  kAlive,    // a reply came (or is still arriving): "Connected..." in green
  kNoReply,  // no reply within the wait, fewer than kMissedRepliesForLost times in a row: red
  kLost,     // the send failed, the stream ended or failed, or too many replies were missed:
             // red, and a reconnect is due
  kSkipped,  // another exchange was using the connection; nothing shown
};

// Keep-alives in a row without a reply after which the master counts as lost.
inline constexpr int kMissedRepliesForLost = 3;

// One keep-alive. It waits for its reply at most MasterTimeouts::keepAliveReply,
// or the connection's receive time-out when that is shorter.
KeepAliveOutcome RunKeepAlive(MasterLink& link, StatusSink& status);

enum class ReconnectOutcome {
  kReplaced,        // a new connection is current: "Connected..." in the reconnect green
  kFailed,          // nothing changed and nothing is shown
  kAlreadyRunning,  // another attempt is still connecting
};

// One reconnect attempt: a new socket, the master's address resolved anew,
// one connect. No message is sent on the new connection.
ReconnectOutcome RunReconnect(MasterLink& link, StatusSink& status);

enum class DownloadOutcome {
  kNotSendingList,  // the first reply was not "#SENDINGLIST#": the list is left as it was
  kDone,            // "#DONE#" ended the list and the count was shown
  kEnded,           // the connection ended, failed or went quiet while records came, or
                    // the list ran past kDownloadRecordLimit records
};

// One list download, holding the connection for its whole length. Every
// ending calls DownloadOver, so the "Get new list" button always comes back.
// A record past recordLimit ends it (tests take a smaller limit).
DownloadOutcome RunListDownload(MasterLink& link, ListSink& list,
                                std::size_t recordLimit = kDownloadRecordLimit);

// Reports a verified server to the master. Never waits for the connection:
// the message is queued and sent as soon as no other exchange runs. When
// the queue is full the link's status sink says so (MasterLink::QueueAddServer).
void SendAddServer(MasterLink& link, const char* address, int port);

// Workers: each runs on a thread that nobody joins and that keeps the link
// and its sinks alive. False when the link is shut down. The connect and
// keep-alive workers also give the link their status sink.
bool StartConnectWorker(const std::shared_ptr<MasterLink>& link, std::shared_ptr<SplashSink> splash,
                        std::shared_ptr<StatusSink> status, std::function<void(ConnectOutcome)> done);
// A keep-alive that finds the master lost starts a reconnect worker and ends.
bool StartKeepAliveWorker(const std::shared_ptr<MasterLink>& link, std::shared_ptr<StatusSink> status);
bool StartReconnectWorker(const std::shared_ptr<MasterLink>& link, std::shared_ptr<StatusSink> status);
bool StartListDownloadWorker(const std::shared_ptr<MasterLink>& link, std::shared_ptr<ListSink> list);
