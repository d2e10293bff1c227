// A temporary folder removed with everything in it when the object goes.
#pragma once

#include <string>
#include <vector>

class TempDir {
 public:
  TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir();

  const std::string& Path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Gives this process a fresh HOME and XDG_CONFIG_HOME (called by the test mains).
void UsePrivateHome();

// The text of a whole file, or "" when it cannot be read.
std::string ReadWholeFile(const std::string& path);
void WriteWholeFile(const std::string& path, const std::string& content);
// The lines of a file that contain text, in order; none when it cannot be read.
std::vector<std::string> LinesWith(const std::string& path, const std::string& text);
