// Sinks of the master exchanges that record what an exchange showed, for
// tests to compare: the status line, the splash and the list download.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "master/master_exchanges.h"
#include "query/server_query.h"

struct StatusEntry {
  std::string text;
  bool hasColour = false;
  StatusColour colour = 0;
};

class RecordingStatus : public StatusSink {
 public:
  void SetStatus(const std::string& text, StatusColour colour) override {
    std::lock_guard<std::mutex> guard(mutex_);
    entries_.push_back({text, true, colour});
  }
  void SetStatusText(const std::string& text) override {
    std::lock_guard<std::mutex> guard(mutex_);
    entries_.push_back({text, false, 0});
  }
  std::vector<StatusEntry> Entries() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return entries_;
  }
  std::optional<StatusEntry> Last() const {
    std::lock_guard<std::mutex> guard(mutex_);
    if (entries_.empty()) return std::nullopt;
    return entries_.back();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<StatusEntry> entries_;
};

class RecordingSplash : public SplashSink {
 public:
  // Called with each splash text before it is recorded, on the exchange's thread.
  std::function<void(const std::string&)> onText;

  void SetSplashText(const std::string& text) override {
    if (onText) onText(text);
    events.push_back("text " + text);
  }
  void SetVersionLabel(const std::string& text) override { events.push_back("label " + text); }
  void ShowBox(const MasterBox& box) override {
    boxes.push_back(box);
    events.push_back("box " + box.text);
  }
  void StartCloseTimer() override { events.push_back("close timer"); }

  std::vector<std::string> events;
  std::vector<MasterBox> boxes;
};

// Records what a download does; with queryServers it also queries each
// record's server and counts the rows that the list would show.
class RecordingList : public ListSink {
 public:
  bool queryServers = false;
  std::function<void(int record)> onRecord;

  void ShowBox(const MasterBox& box) override { Add("box " + box.text); }
  void ClearList() override {
    Add("clear");
    std::lock_guard<std::mutex> guard(mutex_);
    rows_ = 0;
  }
  void AddServer(const std::string& address, int port) override {
    Add("add " + address + ":" + std::to_string(port));
    if (queryServers) {
      ServerInfo info;
      if (QueryServerInfo(address.c_str(), port, info) == 0 && info.map != "background01") {
        std::lock_guard<std::mutex> guard(mutex_);
        ++rows_;
      }
    }
    if (onRecord) onRecord(++records_);
  }
  void ShowCount() override {
    std::lock_guard<std::mutex> guard(mutex_);
    events_.push_back("count " + std::to_string(rows_));
  }
  void ShowRecordLimit() override { Add("limit"); }
  void DownloadOver() override { Add("over"); }

  std::vector<std::string> Events() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return events_;
  }
  int Rows() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return rows_;
  }

 private:
  void Add(const std::string& event) {
    std::lock_guard<std::mutex> guard(mutex_);
    events_.push_back(event);
  }
  mutable std::mutex mutex_;
  std::vector<std::string> events_;
  int rows_ = 0;
  int records_ = 0;
};
