// The add check and the list's refresh under each game profile, against fake
// game servers of both dialects' records.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/add_server.h"
#include "app/list_scans.h"
#include "app/server_list_model.h"
#include "app/server_rows.h"
#include "settings/game_profile.h"
#include "support/temp_dir.h"
#include "support/udp_fake_server.h"

namespace {

using namespace std::chrono_literals;

// A settings folder of the test's own holding the profile.
class ProfileSettings {
 public:
  explicit ProfileSettings(GameProfile profile) {
    setenv("XDG_CONFIG_HOME", folder_.Path().c_str(), 1);
    EXPECT_EQ(WriteGameProfile(profile), 0);
  }
  ~ProfileSettings() { unsetenv("XDG_CONFIG_HOME"); }

 private:
  TempDir folder_;
};

ServerDescription TodaysServer(const std::string& name) {
  ServerDescription d;
  d.name = name;
  d.protocol = 17;
  d.appId = 320;
  d.gameDir = "hl2mp";
  d.game = "Half-Life 2 Deathmatch";
  d.extraFields = true;
  d.gamePort = 27016;
  return d;
}

// A 2004 server of another folder: the Deathmatch profile takes any 2004
// server of folder hl2mp in its refresh, as the default takes any server whose
// game is "Half-Life 2".
ServerDescription OldServer(const std::string& name) {
  ServerDescription d;
  d.name = name;
  d.gameDir = "hl2";
  return d;
}

TEST(GameProfiles, TheAddCheckFollowsTheChosenProfile) {
  struct Case {
    GameProfile profile;
    ServerDescription server;
    std::optional<std::string> box;
  };
  const Case cases[] = {
      {GameProfile::kHalfLife2Of2004, OldServer("old"), std::nullopt},
      {GameProfile::kHalfLife2Of2004, TodaysServer("today"),
       std::string("Server is not running the source engine, Protocol: 17")},
      {GameProfile::kDeathmatch, TodaysServer("today"), std::nullopt},
      {GameProfile::kDeathmatch, OldServer("old"), std::string("Server is not running the source engine, Protocol: 6")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(GameProfileName(c.profile) + std::string(" / ") + c.server.name);
    ProfileSettings settings(c.profile);
    UdpFakeServer fake(c.server);
    TypedServer typed = *ParseTypedServer("127.0.0.1:" + std::to_string(fake.Port()));
    ResolveTypedServer(typed);
    ServerInfo info;
    const int result = VerifyTypedServer(typed, info, 1000ms);
    EXPECT_EQ(VerificationRefusal(result, info), c.box);
  }
}

TEST(GameProfiles, TheRefreshRewritesTheRowsOfTheProfilesGame) {
  for (GameProfile profile : AllGameProfiles()) {
    SCOPED_TRACE(GameProfileName(profile));
    ProfileSettings settings(profile);
    UdpFakeServer old(OldServer("old, answered"));
    UdpFakeServer today(TodaysServer("today, answered"));
    ServerListModel model;
    for (const UdpFakeServer* s : {&old, &today}) {
      ServerRow row = *SilentRow("127.0.0.1", s->Port(), "before", RowSource::kDownload);
      row.answered = true;
      model.Append(std::move(row));
    }
    ListScans scans;
    ScanOptions options;
    options.timeout = 400ms;
    ASSERT_TRUE(scans.BeginRefresh(model, options));
    const auto end = std::chrono::steady_clock::now() + 5s;
    bool ended = false;
    while (!ended && std::chrono::steady_clock::now() < end) {
      ended = scans.ApplyResults(model).refreshEnded;
      std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(ended);
    // Each Half-Life 2 profile takes its own server; the other games' take neither.
    const bool of2004 = profile == GameProfile::kHalfLife2Of2004;
    const bool deathmatch = profile == GameProfile::kDeathmatch;
    EXPECT_EQ(model.Row(0).name, of2004 ? "old, answered" : "before");
    EXPECT_EQ(model.Row(1).name, deathmatch ? "today, answered" : "before");
  }
}

}  // namespace
