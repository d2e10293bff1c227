#include "settings/launch_game.h"

#include <cstdlib>

#include "platform/process/spawn.h"
#include "settings/game_profile.h"
#include "settings/settings_store.h"
#include "settings/steam_exe.h"

std::vector<std::string> LaunchArguments(const char* extraArguments, const char* address, int appId,
                                         const std::string* password) {
  std::vector<std::string> args = {"-applaunch", std::to_string(appId)};
  // Steam hands the game everything after the app id.
  const std::vector<std::string> extra = SplitCommandLine(extraArguments != nullptr ? extraArguments : "");
  args.insert(args.end(), extra.begin(), extra.end());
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
      // inArgument decides, not whether current is empty, so a quoted "" between blanks still
      // yields an empty argument.
      if (inArgument) args.push_back(std::move(current));
      current.clear();
      inArgument = false;
      ++i;
      continue;
    }
    inArgument = true;
    if (c == '\\') {
      // The run is counted first because its meaning depends on what follows: three backslashes
      // then a quote give one backslash and a literal quote, while four give two backslashes and
      // leave the quote to toggle quoting.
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
      // A doubled quote inside a quoted part yields one literal quote and keeps the part open;
      // outside a quoted part, the first quote opens one and the second closes it, adding no
      // character.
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

std::vector<std::string> LauncherCommand(const std::string& gamePath) {
  // A path that does not start with a quote stays one word, spaces and all; an empty path gives
  // one empty word.
  if (gamePath.empty() || gamePath[0] != '"') return {gamePath};
  std::vector<std::string> words = SplitCommandLine(gamePath);
  // Keeps at least one word, so command.front() in LaunchGame always has an element.
  if (words.empty()) words.emplace_back();
  return words;
}

std::string SteamConnectUrl(const std::string& address, const std::string* password) {
  std::string url = "steam://connect/" + address;
  // With no password or an empty one, the URL ends with the address and no slash follows.
  if (password == nullptr || password->empty()) return url;
  static const char kHex[] = "0123456789ABCDEF";
  url += '/';
  for (const char c : *password) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
        byte == '-' || byte == '.' || byte == '_' || byte == '~') {
      url += c;
    } else {
      url += '%';
      // High nibble, then low nibble: a space (0x20) becomes %20.
      url += kHex[byte >> 4];
      url += kHex[byte & 0x0f];
    }
  }
  return url;
}

LaunchOutcome LaunchGame(const char* address, const std::string* password) {
  LaunchOutcome outcome;
  std::vector<std::string> command;
  std::vector<std::string> args;
  // Only the value 1 picks the URL path; any other value read uses GamePath.
  if (ReadDwordSetting("JoinThroughSteamUrl") == 1) {
    // Looked up here, not by the spawn, so that the box names what ran.
    const std::string found = settings::FindOnPath("xdg-open", std::getenv("PATH"), kSettingsTextCapacity - 1);
    // When PATH yields no xdg-open, the bare name is still tried.
    command = {found.empty() ? std::string("xdg-open") : found};
    args = {SteamConnectUrl(address != nullptr ? address : "", password)};
  } else {
    char gamePath[kSettingsTextCapacity] = {};
    char commandLine[kSettingsTextCapacity] = {};
    // A path too long for the buffer reads as -1 with its first 1023
    // characters in it.
    if (ReadStringSetting("GamePath", gamePath, sizeof gamePath) < 0) return outcome;
    // The result is not checked; whatever the buffer holds is split as extra arguments.
    ReadStringSetting("CommandLine", commandLine, sizeof commandLine);
    // Checked after both reads; this return, like the one above, leaves attempted false.
    if (gamePath[0] == '\0') return outcome;
    command = LauncherCommand(gamePath);
    args = LaunchArguments(commandLine, address, ProfileAppId(CurrentGameProfile()), password);
  }
  outcome.attempted = true;
  outcome.program = command.front();
  // The launcher's own extra words, such as run com.valvesoftware.Steam for a Flatpak path, go
  // before -applaunch, and only the program itself is spawned as the executable.
  args.insert(args.begin(), command.begin() + 1, command.end());
  outcome.started = platform::SpawnDetached(outcome.program, args, &outcome.error);
  return outcome;
}
