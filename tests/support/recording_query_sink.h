// A QueryMessageSink for tests: keeps every message the rules query shows.
#pragma once

#include <string>
#include <vector>

#include "query/server_query.h"

class RecordingQuerySink : public QueryMessageSink {
 public:
  void ShowQueryMessage(const std::string& text) override { messages.push_back(text); }
  std::vector<std::string> messages;
};
