// The Steam side's reply budget on its own clock: the share of each address,
// the overall one, and the bounded table of addresses.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>

#include "tools/tarnwick-master/reply_budget.h"

namespace {

using namespace std::chrono_literals;
using Clock = ReplyBudget::Clock;
using Verdict = ReplyBudget::Verdict;

constexpr std::uint32_t kVictim = 0x0A000001;

TEST(ReplyBudget, EachAddressHasItsShareAndAllTogetherTheOverallOne) {
  const Clock::time_point t0{};
  ReplyBudget budget({3, 5, 100}, t0);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(budget.Take(kVictim, t0), Verdict::kAllowed) << i;
  EXPECT_EQ(budget.Take(kVictim, t0), Verdict::kOverAddress);
  // Two more addresses take the rest of the second's five...
  EXPECT_EQ(budget.Take(kVictim + 1, t0), Verdict::kAllowed);
  EXPECT_EQ(budget.Take(kVictim + 2, t0), Verdict::kAllowed);
  EXPECT_EQ(budget.Take(kVictim + 3, t0), Verdict::kOverall);
  // ...and a refusal for the overall budget costs the address nothing.
  EXPECT_EQ(budget.Take(kVictim + 3, t0 + 200ms), Verdict::kAllowed);
  EXPECT_EQ(budget.Take(kVictim + 3, t0 + 200ms), Verdict::kOverall);
  EXPECT_EQ(budget.Take(kVictim + 3, t0 + 400ms), Verdict::kAllowed);
  EXPECT_EQ(budget.Take(kVictim + 3, t0 + 600ms), Verdict::kAllowed);
  EXPECT_EQ(budget.Take(kVictim + 3, t0 + 800ms), Verdict::kOverAddress);
  // The victim's share comes back at three a minute: one every 20 s.
  EXPECT_EQ(budget.Take(kVictim, t0 + 10s), Verdict::kOverAddress);
  EXPECT_EQ(budget.Take(kVictim, t0 + 20s), Verdict::kAllowed);
}

TEST(ReplyBudget, AFullTableForgetsTheAddressHeardFromLongestAgoNeverAll) {
  const Clock::time_point t0{};
  const std::uint32_t a = kVictim, b = kVictim + 1, c = kVictim + 2;
  ReplyBudget budget({1, 0, 2}, t0);
  EXPECT_EQ(budget.Take(a, t0), Verdict::kAllowed);
  EXPECT_EQ(budget.Take(b, t0), Verdict::kAllowed);
  EXPECT_EQ(budget.Take(a, t0), Verdict::kOverAddress);  // a is now the latest heard from
  EXPECT_EQ(budget.Take(c, t0), Verdict::kAllowed);       // b makes room
  EXPECT_EQ(budget.Take(a, t0), Verdict::kOverAddress);  // still limited
  EXPECT_EQ(budget.Take(b, t0), Verdict::kAllowed);       // forgotten, so a fresh share; c makes room
  EXPECT_EQ(budget.Take(a, t0), Verdict::kOverAddress);
  EXPECT_EQ(budget.Remembered(), 2u);
  // Once every share has refilled there is nothing left to remember.
  budget.Prune(t0 + 30s);
  EXPECT_EQ(budget.Remembered(), 2u);
  budget.Prune(t0 + 60s);
  EXPECT_EQ(budget.Remembered(), 0u);
}

TEST(ReplyBudget, ZeroMeansNoLimit) {
  const Clock::time_point t0{};
  ReplyBudget budget({0, 0, 1}, t0);
  for (std::uint32_t i = 0; i < 1000; ++i) EXPECT_EQ(budget.Take(kVictim + (i % 3), t0), Verdict::kAllowed);
  EXPECT_EQ(budget.Remembered(), 0u);
}

}  // namespace
