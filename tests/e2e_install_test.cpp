// `cmake --install` of this build into a fresh prefix: the four programs,
// the desktop entry and the icon where a desktop looks for them, the manual
// pages and bash completion.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "res/resources.h"
#include "support/find_on_path.h"
#include "support/temp_dir.h"
#include "tools/tarnwick-sim/sim_process.h"

namespace {

bool IsExecutableFile(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// Width and height from a PNG's header, or 0 x 0 when it is none.
std::pair<int, int> PngSize(const std::string& bytes) {
  if (bytes.size() < 24 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 || bytes.compare(12, 4, "IHDR") != 0) {
    return {0, 0};
  }
  const auto number = [&](std::size_t at) {
    int value = 0;
    for (std::size_t i = at; i < at + 4; ++i) value = value * 256 + static_cast<unsigned char>(bytes[i]);
    return value;
  };
  return {number(16), number(20)};
}

// The keys of the [Desktop Entry] group.
std::map<std::string, std::string> DesktopEntry(const std::string& text) {
  std::map<std::string, std::string> keys;
  std::istringstream in(text);
  std::string line;
  std::string group;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      group = line;
      continue;
    }
    const std::size_t equals = line.find('=');
    if (group == "[Desktop Entry]" && equals != std::string::npos) keys[line.substr(0, equals)] = line.substr(equals + 1);
  }
  return keys;
}

TEST(Install, PutsTheProgramsTheDesktopEntryAndTheIconInThePrefix) {
  TempDir prefix;
  const CapturedRun install = RunCaptured(
      CMAKE_COMMAND, {"--install", TARNWICK_BUILD_DIR, "--prefix", prefix.Path()}, std::chrono::seconds(60));
  ASSERT_EQ(install.status, 0) << install.out << install.err;

  for (const char* program : {"tarnwick", "tarnwick-query", "tarnwick-master", "tarnwick-sim"}) {
    EXPECT_TRUE(IsExecutableFile(prefix.File(std::string("bin/") + program))) << program;
  }
  // An installed tool runs from there.
  const CapturedRun help = RunCaptured(prefix.File("bin/tarnwick-query"), {"--help"});
  EXPECT_NE(help.out.find("usage"), std::string::npos) << help.out << help.err;

  // The icon at each size; the sizes the program carries are those very images.
  const res::Picture* icon = res::FindPicture(res::pic::ProgramIcon);
  ASSERT_NE(icon, nullptr);
  for (const int size : {16, 32, 48, 64, 128, 256}) {
    SCOPED_TRACE(size);
    const std::string name = std::to_string(size) + "x" + std::to_string(size);
    const std::string png = ReadWholeFile(prefix.File("share/icons/hicolor/" + name + "/apps/tarnwick.png"));
    EXPECT_EQ(PngSize(png), std::make_pair(size, size));
    for (const res::PictureImage& image : *icon) {
      if (image.width == size) {
        EXPECT_EQ(png, std::string(reinterpret_cast<const char*>(image.png), image.size));
      }
    }
  }

  const std::string entryPath = prefix.File("share/applications/tarnwick.desktop");
  auto entry = DesktopEntry(ReadWholeFile(entryPath));
  EXPECT_EQ(entry["Type"], "Application");
  EXPECT_EQ(entry["Name"], "Tarnwick");
  EXPECT_EQ(entry["Icon"], "tarnwick");
  EXPECT_EQ(entry["Categories"], "Game;Network;");
  EXPECT_EQ(entry["Terminal"], "false");
  // It names the installed program, which need not be on PATH.
  EXPECT_EQ(entry["Exec"], prefix.File("bin/tarnwick"));
  EXPECT_EQ(entry["TryExec"], prefix.File("bin/tarnwick"));

  const std::string validator = FindOnPath("desktop-file-validate");
  if (validator.empty()) {
    std::printf("desktop-file-validate not found (package desktop-file-utils): entry checked by key only\n");
  } else {
    // Hints (two main categories) are fine; errors and warnings are not.
    const CapturedRun check = RunCaptured(validator, {entryPath});
    EXPECT_EQ(check.status, 0) << check.out << check.err;
    EXPECT_EQ((check.out + check.err).find("error:"), std::string::npos) << check.out << check.err;
    EXPECT_EQ((check.out + check.err).find("warning:"), std::string::npos) << check.out << check.err;
  }
}

// The master's service: the unit names the installed program and options
// file, runs it as a user of its own under the usual hardening, and passes
// systemd's own check where systemd-analyze is installed.
TEST(Install, PutsTheMastersServiceUnitAndItsOptionsFileInThePrefix) {
  TempDir prefix;
  const CapturedRun install = RunCaptured(
      CMAKE_COMMAND, {"--install", TARNWICK_BUILD_DIR, "--prefix", prefix.Path()}, std::chrono::seconds(60));
  ASSERT_EQ(install.status, 0) << install.out << install.err;
  const std::string unitPath = prefix.File("lib/systemd/system/tarnwick-master.service");
  const std::string unit = ReadWholeFile(unitPath);
  const std::string program = prefix.File("bin/tarnwick-master");
  for (const std::string& line :
       {"ExecStart=" + program + " --db ${STATE_DIRECTORY}/master.db $TARNWICK_MASTER_OPTIONS",
        "ExecStartPre=" + program + " --check --db ${STATE_DIRECTORY}/master.db $TARNWICK_MASTER_OPTIONS",
        "EnvironmentFile=-" + prefix.File("etc/default/tarnwick-master"), std::string("DynamicUser=yes"),
        std::string("StateDirectory=tarnwick-master"), std::string("ProtectSystem=strict"),
        std::string("ProtectHome=yes"), std::string("PrivateTmp=yes"), std::string("NoNewPrivileges=yes")}) {
    EXPECT_NE(unit.find("\n" + line + "\n"), std::string::npos) << line << "\n" << unit;
  }
  EXPECT_EQ(unit.find('@'), std::string::npos) << "a placeholder left unreplaced:\n" << unit;
  const std::string options = ReadWholeFile(prefix.File("etc/default/tarnwick-master"));
  EXPECT_NE(options.find("\nTARNWICK_MASTER_OPTIONS=\"--bind 127.0.0.1\"\n"), std::string::npos) << options;

  // The options the service starts with pass the master's own check.
  TempDir state;
  const CapturedRun check =
      RunCaptured(program, {"--check", "--db", state.File("master.db"), "--bind", "127.0.0.1"});
  EXPECT_EQ(check.status, 0) << check.err;

  const std::string analyze = FindOnPath("systemd-analyze");
  if (analyze.empty()) {
    std::printf("systemd-analyze not found (package systemd): the unit checked by its lines only\n");
    return;
  }
  const CapturedRun verify = RunCaptured(analyze, {"verify", unitPath});
  EXPECT_EQ(verify.status, 0) << verify.out << verify.err;
  // An unknown key is only a warning, which names the unit's file.
  EXPECT_EQ((verify.out + verify.err).find(unitPath), std::string::npos) << verify.out << verify.err;
}

// Each package's part of the install (`--component`, as the packages are
// made) holds its manual pages and completion scripts and no other package's.
TEST(Install, PutsManualPagesAndCompletionWithTheirPackages) {
  struct File {
    std::string component;
    std::string installed;  // under the prefix
    std::string built;      // what it must equal
  };
  const std::string man = TARNWICK_MAN_DIR;
  const std::string completion = std::string(TARNWICK_SOURCE_DIR) + "/data/completion/";
  std::vector<File> files = {
      {"tools", "share/bash-completion/completions/tarnwick-query", completion + "tarnwick-query"},
      {"tools", "share/bash-completion/completions/tarnwick-sim", completion + "tarnwick-sim"},
      {"master", "share/bash-completion/completions/tarnwick-master", completion + "tarnwick-master"},
  };
  if (TARNWICK_MAN_BUILT) {
    // Compressed, as installed pages are.
    files.push_back({"browser", "share/man/man6/tarnwick.6.gz", man + "/tarnwick.6.gz"});
    files.push_back({"tools", "share/man/man1/tarnwick-query.1.gz", man + "/tarnwick-query.1.gz"});
    files.push_back({"tools", "share/man/man1/tarnwick-sim.1.gz", man + "/tarnwick-sim.1.gz"});
    files.push_back({"master", "share/man/man8/tarnwick-master.8.gz", man + "/tarnwick-master.8.gz"});
  }
  for (const char* component : {"browser", "tools", "master"}) {
    SCOPED_TRACE(component);
    TempDir prefix;
    const CapturedRun install =
        RunCaptured(CMAKE_COMMAND, {"--install", TARNWICK_BUILD_DIR, "--prefix", prefix.Path(), "--component", component},
                    std::chrono::seconds(60));
    ASSERT_EQ(install.status, 0) << install.out << install.err;
    for (const File& file : files) {
      const bool mine = file.component == component;
      const std::string path = prefix.File(file.installed);
      EXPECT_EQ(::access(path.c_str(), F_OK) == 0, mine) << file.installed;
      if (mine) {
        const std::string built = ReadWholeFile(file.built);
        EXPECT_FALSE(built.empty()) << file.built;
        EXPECT_EQ(ReadWholeFile(path), built) << file.installed;
      }
    }
  }
  if (!TARNWICK_MAN_BUILT) GTEST_SKIP() << "scdoc was not found when the build was configured: no manual pages";
}

}  // namespace
