#include "settings/launch_game.h"

#include "platform/process/spawn.h"
#include "settings/game_profile.h"
#include "settings/settings_store.h"

std::vector<std::string> LaunchArguments(const char* extraArguments, const char* address, int appId,
                                         const std::string* password) {
  std::vector<std::string> args = SplitCommandLine(extraArguments != nullptr ? extraArguments : "");
  args.emplace_back("-applaunch");
  args.push_back(std::to_string(appId));
  args.emplace_back("+connect");
  args.emplace_back(address != nullptr ? address : "");
  if (password != nullptr) {
    args.emplace_back("+password");
    args.push_back(*password);
  }
  return args;
}

std::vector<std::string> SplitCommandLine(const std::string& text) {
  std::vector<std::string> args;
  std::string current;
  bool inArgument = false;  // an argument has begun, maybe as an empty ""
  bool quoted = false;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if ((c == ' ' || c == '\t') && !quoted) {
      if (inArgument) args.push_back(std::move(current));
      current.clear();
      inArgument = false;
      ++i;
      continue;
    }
    inArgument = true;
    if (c == '\\') {
      std::size_t run = 0;
      while (i < text.size() && text[i] == '\\') {
        ++run;
        ++i;
      }
      if (i < text.size() && text[i] == '"') {
        current.append(run / 2, '\\');
        if (run % 2 == 1) {
          current += '"';
          ++i;
        }
        // An even run leaves the quote to the branch below.
      } else {
        current.append(run, '\\');
      }
      continue;
    }
    if (c == '"') {
      if (quoted && i + 1 < text.size() && text[i + 1] == '"') {
        current += '"';
        i += 2;
        continue;
      }
      quoted = !quoted;
      ++i;
      continue;
    }
    current += c;
    ++i;
  }
  if (inArgument) args.push_back(std::move(current));
  return args;
}

void LaunchGame(const char* address, const std::string* password) {
  char gamePath[kSettingsTextCapacity] = {};
  char commandLine[kSettingsTextCapacity] = {};
  // A path too long for the buffer reads as -1 with its first 1023
  // characters in it.
  if (ReadStringSetting("GamePath", gamePath, sizeof gamePath) < 0) return;
  ReadStringSetting("CommandLine", commandLine, sizeof commandLine);
  if (gamePath[0] == '\0') return;
  platform::SpawnDetached(gamePath, LaunchArguments(commandLine, address, ProfileAppId(CurrentGameProfile()), password));
}
