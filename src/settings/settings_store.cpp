#include "settings/settings_store.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <utility>
#include <vector>

#include "settings/regular_file.h"
#include "settings/steam_exe.h"
#include "util/unique_fd.h"

namespace {

using settings::RegDocument;
using settings::RegValue;

// Far beyond any settings file; a bigger one is not ours to load.
constexpr std::size_t kMaxFileSize = 16 * 1024 * 1024;

enum class Load { kMissing, kOk, kUnreadable, kCorrupt };

struct Loaded {
  Load state = Load::kMissing;
  RegDocument doc;
  std::string problem;
  mode_t mode = 0600;
};

Loaded LoadFile(const std::string& path) {
  Loaded result;
  RegularFile file = ReadRegularFile(path, kMaxFileSize);
  switch (file.state) {
    case RegularFile::State::kMissing:
      result.state = Load::kMissing;
      return result;
    case RegularFile::State::kUnreadable:
      result.state = Load::kUnreadable;
      return result;
    case RegularFile::State::kTooLarge:
      result.mode = file.mode;
      result.state = Load::kCorrupt;
      result.problem = "larger than " + std::to_string(kMaxFileSize) + " bytes";
      return result;
    case RegularFile::State::kOk:
      break;
  }
  result.mode = file.mode;
  const std::string& text = file.text;
  auto doc = RegDocument::Parse(text, &result.problem);
  if (!doc) {
    result.state = Load::kCorrupt;
    return result;
  }
  result.doc = std::move(*doc);
  result.state = Load::kOk;
  return result;
}

std::optional<RegValue> FindValue(const std::string& file, const char* name) {
  if (name == nullptr) return std::nullopt;
  Loaded loaded = LoadFile(file);
  if (loaded.state != Load::kOk) return std::nullopt;
  const RegValue* value = loaded.doc.Find(kSettingsKeyPath, name);
  if (value == nullptr) return std::nullopt;
  return *value;
}

bool MakeFolders(const std::string& folder) {
  if (folder.empty()) return false;
  for (std::size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
    const std::string part = folder.substr(0, slash);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    if (slash == std::string::npos) break;
  }
  struct stat info {};
  return ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool WriteAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// A temporary file's name is the target's and this, then six characters.
constexpr const char* kTempInfix = ".tmp-";
constexpr std::size_t kTempSuffixLength = 6;
// A temporary file this old that no writer locks was left by a writer that died.
constexpr std::time_t kStaleTempAge = 60;

// Removes the temporary files of writes to target that were killed part-way.
// A writer holds a lock on its temporary file until the rename, so a locked
// one is never touched, however old.
void RemoveStaleTempFiles(const std::string& target) {
  const std::string folder = FolderOf(target);
  const std::size_t slash = target.rfind('/');
  const std::string prefix = (slash == std::string::npos ? target : target.substr(slash + 1)) + kTempInfix;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  const std::time_t now = std::time(nullptr);
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.size() != prefix.size() + kTempSuffixLength || name.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string path = folder + "/" + name;
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat info {};
    if (!fd.Valid() || ::fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    if (now - info.st_mtime < kStaleTempAge) continue;
    if (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) continue;  // a live writer's
    ::unlink(path.c_str());
  }
  ::closedir(dir);
}

// Temporary file beside the target, flushed to disk, then renamed over it:
// a reader sees the old file or the new one, never half of either. The
// temporary file stays locked until the rename, for RemoveStaleTempFiles.
bool ReplaceFile(const std::string& target, const std::string& text, mode_t mode) {
  std::string temp = target + kTempInfix + "XXXXXX";
  UniqueFd fd(::mkostemp(temp.data(), O_CLOEXEC));
  if (!fd.Valid()) return false;
  // The lock belongs to the open file, which this second descriptor keeps
  // open past the close below.
  const UniqueFd locked(::fcntl(fd.Get(), F_DUPFD_CLOEXEC, 0));
  bool ok = locked.Valid() && ::flock(locked.Get(), LOCK_EX) == 0;
  ok = ok && WriteAll(fd.Get(), text) && ::fchmod(fd.Get(), mode) == 0 && ::fsync(fd.Get()) == 0;
  ok = (::close(fd.Release()) == 0) && ok;
  if (ok) ok = ::rename(temp.c_str(), target.c_str()) == 0;
  if (!ok) {
    ::unlink(temp.c_str());
    return false;
  }
  UniqueFd dir(::open(FolderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.Valid()) ::fsync(dir.Get());
  return true;
}

// Renames without replacing anything already there.
bool RenameNoReplace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // File systems without RENAME_NOREPLACE: a hard link fails on an existing name too.
  if (::link(from.c_str(), to.c_str()) != 0) return false;
  ::unlink(from.c_str());
  return true;
}

bool MoveAside(const std::string& path, const std::string& problem) {
  char stamp[32] = {};
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  for (int attempt = 1; attempt <= 100; ++attempt) {
    std::string aside = path + ".corrupt-" + stamp;
    if (attempt > 1) aside += "-" + std::to_string(attempt);
    if (RenameNoReplace(path, aside)) {
      std::fprintf(stderr, "tarnwick: settings file %s could not be read (%s); moved it to %s\n",
                   path.c_str(), problem.c_str(), aside.c_str());
      return true;
    }
    if (errno != EEXIST) break;
  }
  return false;
}

// The file a write replaces: the target of a symbolic link, so that a linked
// settings file stays linked.
bool WriteTarget(const std::string& path, std::string* target) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
    *target = path;
    return true;
  }
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) == nullptr) return false;
  *target = resolved;
  return true;
}

bool IsWritableName(const char* name) {
  return name != nullptr && std::strpbrk(name, "\r\n") == nullptr;
}

}  // namespace

SettingsStore::SettingsStore(std::string folder) : folder_(std::move(folder)) {}

std::string SettingsStore::FilePath() const { return folder_ + "/" + kSettingsFileName; }

std::optional<RegValue> SettingsStore::ReadValue(const std::string& name) const {
  if (folder_.empty()) return std::nullopt;
  return FindValue(FilePath(), name.c_str());
}

int SettingsStore::ReadString(const char* name, char* buffer, std::size_t capacity) const {
  if (buffer == nullptr || name == nullptr || folder_.empty()) return -1;
  const std::optional<RegValue> value = FindValue(FilePath(), name);
  if (!value || value->data.size() > kSettingsTextCapacity) return -1;
  // The text ends at its first zero; data stored without one ends with the data.
  const std::size_t zero = value->data.find('\0');
  const std::size_t length = (zero == std::string::npos) ? value->data.size() : zero;
  if (length == 0) return 0;
  const std::size_t room = capacity > 0 ? capacity - 1 : 0;
  const std::size_t copied = length < room ? length : room;
  std::memcpy(buffer, value->data.data(), copied);
  if (copied < length) return -1;
  return static_cast<int>(length);
}

std::int32_t SettingsStore::ReadDword(const char* name) const { return FindDword(name).value_or(0); }

std::optional<std::int32_t> SettingsStore::FindDword(const char* name) const {
  if (name == nullptr || folder_.empty()) return std::nullopt;
  const std::optional<RegValue> value = FindValue(FilePath(), name);
  if (!value || value->data.size() > 4) return std::nullopt;
  std::uint32_t number = 0;
  for (std::size_t i = value->data.size(); i > 0; --i) {
    number = (number << 8) | static_cast<unsigned char>(value->data[i - 1]);
  }
  return static_cast<std::int32_t>(number);
}

int SettingsStore::WriteString(const char* name, const char* text) const {
  if (name == nullptr || text == nullptr) return -1;
  return WriteValue(name, RegValue::String(text), true);
}

int SettingsStore::WriteDword(const char* name, std::int32_t value) const {
  if (name == nullptr) return -1;
  return WriteValue(name, RegValue::Dword(static_cast<std::uint32_t>(value)), false);
}

int SettingsStore::WriteValue(const std::string& name, const RegValue& value, bool createKey) const {
  return UpdateValue(name, [&value](const std::optional<RegValue>&) { return value; }, createKey);
}

int SettingsStore::UpdateValue(const std::string& name, const ValueChange& change, bool createKey,
                               FileAccess access) const {
  if (folder_.empty() || !IsWritableName(name.c_str())) return -1;
  const std::string path = FilePath();
  if (createKey) {
    if (!MakeFolders(folder_)) return -1;
  } else {
    // Without the file there is no key, and a write that may not create the
    // key leaves no trace, not even a lock file.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return -1;
  }

  const std::string lockPath = path + ".lock";
  UniqueFd lock(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!lock.Valid()) return -1;
  while (::flock(lock.Get(), LOCK_EX) != 0) {
    if (errno != EINTR) return -1;
  }
  // From here to the rename the file is ours: read, change, replace.
  std::string target;
  if (!WriteTarget(path, &target)) return -1;
  Loaded loaded = LoadFile(target);
  switch (loaded.state) {
    case Load::kOk:
    case Load::kMissing:
      break;
    case Load::kUnreadable:
      return -1;
    case Load::kCorrupt:
      if (!createKey) return -1;  // no key to write into; the file stays as it is
      if (!MoveAside(target, loaded.problem)) return -1;
      loaded.doc = RegDocument();
      break;
  }
  if (!loaded.doc.HasKey(kSettingsKeyPath)) {
    if (!createKey) return -1;
    loaded.doc.AddKey(kSettingsKeyPath);
  }
  const RegValue* stored = loaded.doc.Find(kSettingsKeyPath, name);
  const std::optional<RegValue> value = change(stored ? std::optional<RegValue>(*stored) : std::nullopt);
  if (!value) return 0;
  if (!loaded.doc.Set(kSettingsKeyPath, name, *value)) return -1;
  RemoveStaleTempFiles(target);
  const mode_t mode = access == FileAccess::kOwnerOnly ? (loaded.mode & 0600) | 0600 : loaded.mode;
  return ReplaceFile(target, loaded.doc.Serialize(), mode) ? 0 : -1;
}

std::string DefaultSettingsFolder() {
  // Relative values are ignored, as the XDG base directory rules say.
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg != nullptr && xdg[0] == '/') return std::string(xdg) + "/tarnwick";
  const std::string home = settings::HomeFolder();
  if (home.empty()) return "";
  return home + "/.config/tarnwick";
}

int ReadStringSetting(const char* name, char* buffer, std::size_t capacity) {
  return SettingsStore(DefaultSettingsFolder()).ReadString(name, buffer, capacity);
}

std::int32_t ReadDwordSetting(const char* name) {
  return SettingsStore(DefaultSettingsFolder()).ReadDword(name);
}

std::optional<std::int32_t> FindDwordSetting(const char* name) {
  return SettingsStore(DefaultSettingsFolder()).FindDword(name);
}

int WriteStringSetting(const char* name, const char* text) {
  return SettingsStore(DefaultSettingsFolder()).WriteString(name, text);
}

int WriteDwordSetting(const char* name, std::int32_t value) {
  return SettingsStore(DefaultSettingsFolder()).WriteDword(name, value);
}
