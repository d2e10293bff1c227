// tarnwick-query's refusal of a command line, as a test sees it from outside.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/tarnwick-sim/sim_process.h"

// The words of a command line, for a test's trace.
inline std::string ArgsText(const std::vector<std::string>& args) {
  std::string text;
  for (const std::string& a : args) text += a + " ";
  return text;
}

// Runs the program with args and expects a usage error: status 2, nothing on
// standard output, and "tarnwick-query: WHY" then the usage on standard error.
inline void ExpectUsageError(const std::string& program, const std::vector<std::string>& args,
                             const std::string& why) {
  const CapturedRun run = RunCaptured(program, args, std::chrono::seconds(10));
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("tarnwick-query: " + why + "\nusage: tarnwick-query"), std::string::npos) << run.err;
}
