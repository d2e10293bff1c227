/*
 * Opens the path once without blocking and uses fstat on that same descriptor to check that it is
 * a regular file within the limit. It then reads the file in 8 KiB chunks until end of file, and
 * clears the text whenever it stops in a failure state.
 */
#include "settings/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "util/unique_fd.h"

RegularFile ReadRegularFile(const std::string& path, std::size_t limit) {
  RegularFile result;
  // O_NONBLOCK: a FIFO planted under the file's name must not hang a read.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!fd.Valid()) {
    result.state = (errno == ENOENT) ? RegularFile::State::kMissing : RegularFile::State::kUnreadable;
    return result;
  }
  struct stat info {};
  if (::fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    result.state = RegularFile::State::kUnreadable;
    return result;
  }
  // The mode is recorded before the size check, so a kTooLarge result still carries the permission
  // bits.
  result.mode = info.st_mode & 07777;
  // The stat size is only a first check; the loop below checks again as the bytes arrive.
  if (info.st_size < 0 || static_cast<std::size_t>(info.st_size) > limit) {
    result.state = RegularFile::State::kTooLarge;
    return result;
  }
  char chunk[8192];
  for (;;) {
    const ssize_t got = ::read(fd.Get(), chunk, sizeof chunk);
    if (got < 0) {
      if (errno == EINTR) continue;
      result.state = RegularFile::State::kUnreadable;
      result.text.clear();
      return result;
    }
    if (got == 0) break;
    result.text.append(chunk, static_cast<std::size_t>(got));
    // The file may grow while it is read.
    if (result.text.size() > limit) {
      result.state = RegularFile::State::kTooLarge;
      result.text.clear();
      return result;
    }
  }
  result.state = RegularFile::State::kOk;
  return result;
}
