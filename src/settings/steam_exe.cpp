/*
 * Finds a command that starts Steam, trying in order Steam's registry.vdf, PATH, fixed install
 * places and an installed Flatpak app. VdfTokens turns the vdf text into brace and text tokens one
 * at a time. SteamExeFromVdf reads those tokens as key/value pairs and keeps a stack of open block
 * names, so AtSteamKey can test how deep the current block lies. Each candidate is held within
 * kMaxPathLength so that ReadSteamExePath can copy the result whole into a settings text buffer.
 */
#include "settings/steam_exe.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "settings/regular_file.h"
#include "settings/settings_store.h"

namespace settings {
namespace {

// A registry.vdf larger than 4 MiB reads as empty text, so the search falls back to PATH.
constexpr std::size_t kMaxVdfSize = 4 * 1024 * 1024;
// Leaves one byte of the settings text capacity after the path for a terminating zero.
constexpr std::size_t kMaxPathLength = kSettingsTextCapacity - 1;

// Folds only ASCII letters, so the result does not depend on the locale as std::tolower would.
char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameNoCase(const std::string& a, const char* b) {
  const std::size_t length = std::strlen(b);
  // Comparing lengths first keeps the loop from reading past the end of either text.
  if (a.size() != length) return false;
  for (std::size_t i = 0; i < length; ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

// Valve's KeyValues text: "quoted" or bare tokens, braces, // comments and
// [$CONDITION] tags (skipped).
class VdfTokens {
 public:
  // kEnd also ends the stream when a quoted text has no closing quote.
  enum class Kind { kText, kOpen, kClose, kEnd };

  explicit VdfTokens(const std::string& text) : text_(text) {}

  // Skips blanks, // comments up to the end of the line and [..] tags, then returns one brace or
  // one text. A bare token stops at a blank, a brace or a quote, so `key{` gives "key" and then
  // kOpen. The token is cleared first, so brace and end results leave it empty.
  Kind Next(std::string* token) {
    token->clear();
    for (;;) {
      while (pos_ < text_.size() && IsSpace(text_[pos_])) ++pos_;
      if (pos_ >= text_.size()) return Kind::kEnd;
      const char c = text_[pos_];
      if (c == '/' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '/') {
        // A comment with no newline after it moves to the end, and the next round returns kEnd.
        pos_ = text_.find('\n', pos_);
        if (pos_ == std::string::npos) pos_ = text_.size();
        continue;
      }
      if (c == '[') {
        pos_ = text_.find(']', pos_);
        // A '[' that is never closed swallows the rest of the text.
        pos_ = (pos_ == std::string::npos) ? text_.size() : pos_ + 1;
        continue;
      }
      break;
    }
    const char c = text_[pos_];
    if (c == '{') {
      ++pos_;
      return Kind::kOpen;
    }
    if (c == '}') {
      ++pos_;
      return Kind::kClose;
    }
    if (c == '"') return Quoted(token);
    while (pos_ < text_.size() && !IsSpace(text_[pos_]) && text_[pos_] != '{' && text_[pos_] != '}' &&
           text_[pos_] != '"') {
      *token += text_[pos_++];
    }
    return Kind::kText;
  }

 private:
  static bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
  }

  Kind Quoted(std::string* token) {
    for (std::size_t i = pos_ + 1; i < text_.size(); ++i) {
      const char c = text_[i];
      if (c == '"') {
        pos_ = i + 1;
        return Kind::kText;
      }
      if (c == '\\' && i + 1 < text_.size()) {
        const char next = text_[i + 1];
        if (next == '\\' || next == '"') {
          *token += next;
          ++i;
          continue;
        }
      }
      *token += c;
    }
    // An unterminated text is a broken file, not a value.
    pos_ = text_.size();
    token->clear();
    return Kind::kEnd;
  }

  // A reference only, so the tokenizer must not outlive the text given to its constructor.
  const std::string& text_;
  std::size_t pos_ = 0;
};

// The open blocks must be exactly these five names (any case), so a SteamExe nested one block
// deeper inside Steam does not match.
bool AtSteamKey(const std::vector<std::string>& path) {
  static const char* const kSteamKey[] = {"Registry", "HKCU", "Software", "Valve", "Steam"};
  if (path.size() != 5) return false;
  for (std::size_t i = 0; i < 5; ++i) {
    if (!SameNoCase(path[i], kSteamKey[i])) return false;
  }
  return true;
}

// The text of a regular file of at most `limit` bytes; "" otherwise.
std::string ReadSmallFile(const std::string& path, std::size_t limit) {
  RegularFile file = ReadRegularFile(path, limit);
  // Any state other than kOk gives "", which SteamExeFromVdf treats as a file with no value.
  return file.state == RegularFile::State::kOk ? std::move(file.text) : std::string();
}

}  // namespace

// Reads a key token, then the token after it. A '{' makes the key a block name, and a text makes a
// key/value pair. A '}' drops the key and closes a block. For example,
// "Registry"{"HKCU"{"Software"{"Valve"{"Steam"{"SteamExe" "/usr/bin/steam"}}}}} returns
// /usr/bin/steam.
std::string SteamExeFromVdf(const std::string& text) {
  VdfTokens tokens(text);
  std::vector<std::string> path;
  std::string key;
  std::string value;
  for (;;) {
    switch (tokens.Next(&key)) {
      case VdfTokens::Kind::kEnd:
        return "";
      case VdfTokens::Kind::kClose:
        if (path.empty()) return "";  // more closing braces than opening ones
        path.pop_back();
        continue;
      case VdfTokens::Kind::kOpen:
        // An unnamed block still takes a stack entry so that its '}' pops it; its empty name can
        // never match AtSteamKey.
        path.emplace_back();  // a block without a name
        continue;
      case VdfTokens::Kind::kText:
        break;
    }
    switch (tokens.Next(&value)) {
      case VdfTokens::Kind::kEnd:
        return "";
      case VdfTokens::Kind::kOpen:
        path.push_back(key);
        break;
      case VdfTokens::Kind::kClose:
        if (path.empty()) return "";
        path.pop_back();
        break;
      case VdfTokens::Kind::kText:
        // An empty SteamExe is passed over, so a later non-empty one can still be returned.
        if (AtSteamKey(path) && SameNoCase(key, "SteamExe") && !value.empty()) return value;
        break;
    }
  }
}

std::string FindOnPath(const std::string& program, const char* pathList, std::size_t maxLength) {
  if (pathList == nullptr || program.empty()) return "";
  const std::string list = pathList;
  std::size_t start = 0;
  // The `<=` lets the entry after the last colon be visited; start moves past the end once that
  // entry is done.
  while (start <= list.size()) {
    std::size_t end = list.find(':', start);
    if (end == std::string::npos) end = list.size();
    std::string folder = list.substr(start, end - start);
    start = end + 1;
    // Trailing slashes are trimmed, so "/usr/bin/" gives /usr/bin/steam and "/" gives /steam, not
    // //steam.
    if (folder.empty() || folder[0] != '/') continue;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    const std::string candidate = (folder == "/" ? "" : folder) + "/" + program;
    // A candidate that is too long is skipped rather than cut short, and the search goes on with
    // the next folder.
    if (candidate.size() > maxLength) continue;
    if (IsExecutableFile(candidate)) return candidate;
  }
  return "";
}

bool IsExecutableFile(const std::string& path) {
  struct stat info {};
  // stat follows symlinks, so a link to an executable counts. S_ISREG rules out directories, which
  // access(X_OK) alone would accept.
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::string FlatpakLauncher(const std::string& flatpakPath) {
  return "\"" + flatpakPath + "\" run " + kSteamFlatpakApp;
}

// The first hit wins: the vdf value or `steam` on PATH, then the fixed places in list order, then
// Flatpak.
std::string FindLauncher(const LauncherSearch& search) {
  const std::string steam = FindSteamExe(search.vdfFile, search.pathList);
  if (!steam.empty()) return steam;
  std::vector<std::string> places = {search.gamesFolder + "/steam"};
  if (!search.home.empty()) {
    places.push_back(search.home + "/.steam/steam/steam.sh");
    places.push_back(search.home + "/.local/share/Steam/steam.sh");
  }
  for (const std::string& place : places) {
    if (place.size() <= kMaxPathLength && IsExecutableFile(place)) return place;
  }
  // A quote in its path would end the quoted program early.
  const std::string flatpak = FindOnPath("flatpak", search.pathList, kMaxPathLength - 40);
  // The 40 characters held back cover the 30 that FlatpakLauncher adds (two quotes, " run " and
  // the 23-character app name), so the command fits in kMaxPathLength.
  if (flatpak.empty() || flatpak.find('"') != std::string::npos) return "";
  const std::string app = std::string("/app/") + kSteamFlatpakApp;
  struct stat info {};
  // The user's install is checked before the system's, and an empty root is skipped. Steam counts
  // as installed when <root>/app/com.valvesoftware.Steam is a directory.
  for (const std::string& root : {search.home.empty() ? std::string() : search.home + "/.local/share/flatpak",
                                  search.systemFlatpakFolder}) {
    if (!root.empty() && ::stat((root + app).c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
      return FlatpakLauncher(flatpak);
    }
  }
  return "";
}

std::string FindSteamExe(const std::string& vdfFile, const char* pathList) {
  const std::string fromVdf = SteamExeFromVdf(ReadSmallFile(vdfFile, kMaxVdfSize));
  // The vdf value is returned as written, without the IsExecutableFile test that PATH hits must
  // pass.
  if (!fromVdf.empty() && fromVdf.size() <= kMaxPathLength) return fromVdf;
  return FindOnPath("steam", pathList, kMaxPathLength);
}

// A non-empty HOME wins. Otherwise getpwuid_r looks up the home folder using a 16 KiB scratch
// buffer, and an error or a missing entry gives "".
std::string HomeFolder() {
  const char* env = std::getenv("HOME");
  if (env != nullptr && env[0] != '\0') return env;
  passwd entry{};
  passwd* found = nullptr;
  std::vector<char> scratch(16384);
  if (::getpwuid_r(::getuid(), &entry, scratch.data(), scratch.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr) {
    return found->pw_dir;
  }
  return "";
}

}  // namespace settings

// Copies at most kSettingsTextCapacity - 1 bytes and writes no terminating zero, so the caller's
// buffer needs that capacity and must be zeroed beforehand. An empty home leaves vdfFile empty and
// skips the places under home.
void ReadSteamExePath(char* buffer) {
  if (buffer == nullptr) return;
  settings::LauncherSearch search;
  search.home = settings::HomeFolder();
  search.vdfFile = search.home.empty() ? std::string() : search.home + "/.steam/registry.vdf";
  search.pathList = std::getenv("PATH");
  const std::string path = settings::FindLauncher(search);
  std::memcpy(buffer, path.data(), path.size() < kSettingsTextCapacity ? path.size() : kSettingsTextCapacity - 1);
}
