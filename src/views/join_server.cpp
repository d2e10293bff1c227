/*
 * Joins a game server: takes the password it needs from the remembered ones or by asking, launches
 * the game, reports a failed launch in a box, and records the join in the history. Passwords and
 * history are keyed by address and query port; the launch uses the join port. StartSlotWait hands
 * the target to the starter the main window registered, or joins at once when none is set.
 */
#include "views/join_server.h"

#include <ctime>
#include <system_error>
#include <optional>
#include <utility>

#include "platform/message_box.h"
#include "platform/password_prompt.h"
#include "settings/join_history.h"
#include "settings/launch_game.h"
#include "settings/server_passwords.h"
#include "settings/settings_store.h"
#include "util/ui_text.h"

namespace {

SlotWaitStarter g_slotWaitStarter;  // UI thread only

std::string KeyOf(const std::string& address, int port) { return address + ":" + std::to_string(port); }

}  // namespace

std::string LaunchFailureText(const LaunchOutcome& outcome) {
  return FillText(Tr("Could not start %s: %s"), {outcome.program, std::generic_category().message(outcome.error)});
}

bool JoinServer(wxWindow* owner, const JoinTarget& target) {
  const SettingsStore store(DefaultSettingsFolder());
  const std::string key = KeyOf(target.address, target.port);
  std::optional<std::string> password;
  if (target.needsPassword) {
    password = RememberedPassword(store, key);
    if (!password) {
      std::optional<platform::PasswordAnswer> answer =
          platform::AskPassword(owner, target.name.empty() ? key : target.name);
      if (!answer) return false;
      password = std::move(answer->password);
      // The password is stored before the launch, so a launch that fails still keeps it.
      if (answer->remember) RememberPassword(store, key, *password);
    }
  }
  const LaunchOutcome launch = LaunchGame(
      KeyOf(target.address, target.joinPort > 0 ? target.joinPort : target.port).c_str(),
      password ? &*password : nullptr);
  // A launch that was not attempted is not reported and still goes into the history.
  if (launch.attempted && !launch.started) {
    platform::ShowMessageBox(owner, LaunchFailureText(launch), N_("Join"), platform::BoxIcon::Error);
    return false;
  }
  RecordJoin(store, JoinRecord{target.address, target.port, target.name, std::time(nullptr)});
  return true;
}

void SetSlotWaitStarter(SlotWaitStarter starter) { g_slotWaitStarter = std::move(starter); }

void StartSlotWait(wxWindow* owner, const JoinTarget& target) {
  if (g_slotWaitStarter) {
    g_slotWaitStarter(target);
  } else {
    JoinServer(owner, target);
  }
}

void ForgetServerPassword(const std::string& address, int port) {
  ForgetPassword(SettingsStore(DefaultSettingsFolder()), KeyOf(address, port));
}
