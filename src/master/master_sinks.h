// What the master exchanges show, and the small interfaces through which
// they show it. The windows implement the sinks; tests record them.
//
// Every sink method is called on the exchange's own thread and returns when
// the change is done (a box returns when the user has closed it).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "util/ui_text.h"

// A colour as 0x00BBGGRR: red in the low byte.
using StatusColour = std::uint32_t;

constexpr StatusColour RgbColour(std::uint32_t red, std::uint32_t green, std::uint32_t blue) {
  return (red & 0xFFu) | ((green & 0xFFu) << 8) | ((blue & 0xFFu) << 16);
}

// The status line's colour at start, and after a keep-alive that got its reply.
inline constexpr StatusColour kConnectedColour = RgbColour(0, 155, 0);
inline constexpr StatusColour kDisconnectedColour = RgbColour(155, 0, 0);
// After a reconnect: a shade apart from kConnectedColour.
inline constexpr StatusColour kReconnectedColour = RgbColour(0, 150, 0);

// Status texts; the status line shows them behind "Status: ".
inline constexpr char kConnectedText[] = N_("Connected...");
inline constexpr char kDisconnectedText[] = N_("Disconnected, reconnecting...");
// A server that passed its check but found the queue of add messages full.
inline constexpr char kAddQueueFullText[] = N_("Too many servers waiting to be reported; this one was not sent");

// Splash texts.
inline constexpr char kSplashConnectingText[] = N_("Connecting...");
inline constexpr char kSplashRetryingText[] = N_("Connection failed, retrying...");
inline constexpr char kSplashConnectedText[] = N_("Connected, waiting for wobbin to finish eating...");

// Most records one download takes: a master that lists more, or never ends
// its list, is cut off there.
inline constexpr std::size_t kDownloadRecordLimit = 100000;

// How long the splash stays after the version check, and how long after a
// download the "Get new list" button comes back.
inline constexpr std::chrono::milliseconds kSplashCloseDelay{2000};
inline constexpr std::chrono::milliseconds kListButtonDelay{500};

enum class BoxIcon { kError, kInformation };

// A message box with one OK button.
struct MasterBox {
  std::string text;
  std::string caption;
  BoxIcon icon = BoxIcon::kError;

  bool operator==(const MasterBox& other) const {
    return text == other.text && caption == other.caption && icon == other.icon;
  }
};

// The status line of the main window.
class StatusSink {
 public:
  virtual ~StatusSink() = default;
  // Shows text in colour.
  virtual void SetStatus(const std::string& text, StatusColour colour) = 0;
  // Shows text and keeps the current colour.
  virtual void SetStatusText(const std::string& text) = 0;
};

// The splash window of the first connection.
class SplashSink {
 public:
  virtual ~SplashSink() = default;
  virtual void SetSplashText(const std::string& text) = 0;
  // The whole text of the main window's version label.
  virtual void SetVersionLabel(const std::string& text) = 0;
  // A box owned by the splash; returns when the user has closed it.
  virtual void ShowBox(const MasterBox& box) = 0;
  // The splash closes itself kSplashCloseDelay after this.
  virtual void StartCloseTimer() = 0;
};

// The server list of the main window, during a download.
class ListSink {
 public:
  virtual ~ListSink() = default;
  // A box owned by no window; returns when the user has closed it.
  virtual void ShowBox(const MasterBox& box) = 0;
  // Removes every row: a new list begins.
  virtual void ClearList() = 0;
  // One record of the list, each address and port once: that server is to
  // be queried and get its row when it answers. Returns without waiting for
  // the query, so the next record is acknowledged at once.
  virtual void AddServer(const std::string& address, int port) = 0;
  // The list ended with "#DONE#".
  virtual void ShowCount() = 0;
  // The master sent kDownloadRecordLimit records and was cut off there.
  virtual void ShowRecordLimit() = 0;
  // The download is over (every ending comes here): once the servers' queries
  // have ended, "Total Servers: %d" shows, and kListButtonDelay later the
  // button comes back and one keep-alive runs.
  virtual void DownloadOver() = 0;
};

// The boxes of the exchanges.
MasterBox SocketFailedBox();                 // "Could not create socket!"
MasterBox ConnectFailedBox(int error);
// The status line while the start-up found no master and the browser tries again.
inline constexpr char kNoMasterText[] = N_("No connection to the master server");       // "Connection to master server failed, Error: %d"
MasterBox UpdateAvailableBox();              // "A new update is available(...)"
MasterBox SendFailedBox(int error);          // "Error sending data, Error: %d"

// "Latest version: %s".
std::string VersionLabelText(const std::string& version);
