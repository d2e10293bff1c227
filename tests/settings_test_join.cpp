// What Join keeps in the settings file: remembered server passwords, in a
// file only its owner reads, and the history of joins, newest first.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "settings/join_history.h"
#include "settings/reg_file.h"
#include "settings/server_passwords.h"
#include "settings/settings_store.h"
#include "settings/text_list_value.h"
#include "support/concurrent_writers.h"
#include "support/temp_dir.h"

namespace {

mode_t ModeOf(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

TEST(ServerPasswords, RememberedReplacedAndForgottenPerServer) {
  TempDir dir;
  const SettingsStore store(dir.Path());
  EXPECT_EQ(RememberedPassword(store, "10.0.0.1:27015"), std::nullopt);
  ASSERT_EQ(RememberPassword(store, "10.0.0.1:27015", "first"), 0);
  // Any bytes but the zero that ends a text: spaces, quotes, non-ASCII.
  const std::string odd = "p \"w\" d\\ \xc3\xa9";
  ASSERT_EQ(RememberPassword(store, "10.0.0.2:27015", odd), 0);
  ASSERT_EQ(RememberPassword(store, "10.0.0.1:27015", "second"), 0);
  EXPECT_EQ(RememberedPassword(store, "10.0.0.1:27015"), "second");
  EXPECT_EQ(RememberedPassword(store, "10.0.0.2:27015"), odd);
  EXPECT_EQ(RememberedPassword(store, "10.0.0.2:27016"), std::nullopt);

  ASSERT_EQ(ForgetPassword(store, "10.0.0.1:27015"), 0);
  EXPECT_EQ(RememberedPassword(store, "10.0.0.1:27015"), std::nullopt);
  EXPECT_EQ(RememberedPassword(store, "10.0.0.2:27015"), odd);
  EXPECT_EQ(ForgetPassword(store, "10.0.0.9:1"), 0);  // none remembered: nothing to do
}

// A settings file others may read becomes the owner's alone before it holds
// a password; other settings keep the file's mode as it is.
TEST(ServerPasswords, TheFileHoldingThemIsTheOwnersAlone) {
  TempDir dir;
  const SettingsStore store(dir.Path());
  ASSERT_EQ(store.WriteString("CommandLine", "-novid"), 0);
  ASSERT_EQ(::chmod(store.FilePath().c_str(), 0644), 0);
  ASSERT_EQ(store.WriteString("CommandLine", "-console"), 0);
  EXPECT_EQ(ModeOf(store.FilePath()), 0644u);

  ASSERT_EQ(RememberPassword(store, "10.0.0.1:27015", "secret"), 0);
  EXPECT_EQ(ModeOf(store.FilePath()), 0600u);
  ASSERT_EQ(store.WriteString("CommandLine", "-novid"), 0);
  EXPECT_EQ(ModeOf(store.FilePath()), 0600u);
  char text[64] = {};
  ASSERT_GT(store.ReadString("CommandLine", text, sizeof text), 0);
  EXPECT_STREQ(text, "-novid");
}

TEST(JoinHistory, NewestFirstOneEntryPerServerAtMostAHundred) {
  TempDir dir;
  const SettingsStore store(dir.Path());
  ASSERT_EQ(RecordJoin(store, {"10.0.0.1", 27015, "One", 100}), 0);
  ASSERT_EQ(RecordJoin(store, {"10.0.0.2", 27015, "Two", 200}), 0);
  ASSERT_EQ(RecordJoin(store, {"10.0.0.1", 27015, "One renamed", 300}), 0);
  EXPECT_EQ(ReadJoinHistory(store), (std::vector<JoinRecord>{{"10.0.0.1", 27015, "One renamed", 300},
                                                             {"10.0.0.2", 27015, "Two", 200}}));

  for (int i = 0; i < 105; ++i) {
    ASSERT_EQ(RecordJoin(store, {"10.1.0." + std::to_string(i), 27015, "S" + std::to_string(i), 1000 + i}), 0);
  }
  const std::vector<JoinRecord> history = ReadJoinHistory(store);
  ASSERT_EQ(history.size(), kHistoryLimit);
  EXPECT_EQ(history.front().name, "S104");
  EXPECT_EQ(history.back().name, "S5");
}

// A hand-edited value: triples that name no server, repeat one, or come
// cut are skipped; a time that is no number reads as 0.
TEST(JoinHistory, BrokenStoredEntriesAreSkipped) {
  TempDir dir;
  const SettingsStore store(dir.Path());
  const std::vector<std::string> texts = {
      "10.0.0.1:27015", "Good",     "50",
      "not an address", "Bad",      "60",
      "10.0.0.2:70000", "Bad port", "70",
      "10.0.0.3:27015", "No time",  "soon",
      "10.0.0.1:27015", "Again",    "80",
      "10.0.0.4:27015", "Cut"};
  ASSERT_EQ(store.WriteValue(kHistoryValue, TextListValue(texts), true), 0);
  EXPECT_EQ(ReadJoinHistory(store), (std::vector<JoinRecord>{{"10.0.0.1", 27015, "Good", 50},
                                                             {"10.0.0.3", 27015, "No time", 0}}));
  settings::RegValue number;
  number.type = 4;
  number.data = std::string("\x01\x00\x00\x00", 4);
  ASSERT_EQ(store.WriteValue(kHistoryValue, number, true), 0);
  EXPECT_TRUE(ReadJoinHistory(store).empty());
}

// Two programs joining at once on one settings file lose no join.
TEST(JoinHistory, ConcurrentJoinsAreAllKept) {
  TempDir dir;
  const SettingsStore store(dir.Path());
  ASSERT_TRUE(RunConcurrentWriters(2, 4, [&](int process, int thread) {
    for (int i = 0; i < 10; ++i) {
      const std::string address = "10." + std::to_string(process) + "." + std::to_string(thread) + "." + std::to_string(i);
      if (RecordJoin(store, {address, 27015, "S", 1}) != 0) return false;
    }
    return true;
  }));
  EXPECT_EQ(ReadJoinHistory(store).size(), 80u);
}

}  // namespace
