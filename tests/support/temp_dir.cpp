/*
 * Makes a uniquely named folder under the system temporary directory and removes it recursively
 * when the object ends, alongside helpers that read, write or search whole files.
 */
#include "support/temp_dir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "tarnwick-test-XXXXXX").string();
  // mkdtemp fills in the XXXXXX in place, so pattern itself becomes the path.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void UsePrivateHome() {
  // Being static, one folder serves every call and outlives all tests.
  static TempDir home;  // lives until the process ends
  setenv("HOME", home.Path().c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home.Path() + "/.config").c_str(), 1);
}

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteWholeFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  // Existing content is replaced; failures are not reported.
  out << content;
}

std::vector<std::string> LinesWith(const std::string& path, const std::string& text) {
  std::vector<std::string> found;
  std::ifstream in(path, std::ios::binary);
  std::string line;
  // getline drops the newline, but a carriage return stays in the line.
  while (std::getline(in, line)) {
    if (line.find(text) != std::string::npos) found.push_back(line);
  }
  return found;
}
