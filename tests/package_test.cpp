// The Debian packages of `make package`, as built once for these tests by
// cpack (the fixture package_build): each unpacked with dpkg-deb into a
// fresh root and judged by what lands there, its control fields and the
// freedesktop validators.
#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <string>
#include <vector>

#include "support/find_on_path.h"
#include "support/temp_dir.h"
#include "tools/tarnwick-sim/sim_process.h"

namespace {

constexpr const char* kMetainfo = "usr/share/metainfo/io.github.tarnwick.Tarnwick.metainfo.xml";

struct PackageCase {
  const char* name;
  const char* section;
  const char* library;                // a package dpkg-shlibdeps must find it needs
  std::vector<std::string> programs;  // in usr/bin
  std::vector<std::string> files;     // besides the programs and the documents
};

const std::vector<PackageCase>& Packages() {
  static const std::vector<PackageCase> packages = {
      {"tarnwick",
       "games",
       "libwxgtk3.2-1",
       {"tarnwick"},
       {"usr/share/applications/tarnwick.desktop", kMetainfo, "usr/share/icons/hicolor/16x16/apps/tarnwick.png",
        "usr/share/icons/hicolor/32x32/apps/tarnwick.png", "usr/share/icons/hicolor/48x48/apps/tarnwick.png",
        "usr/share/icons/hicolor/64x64/apps/tarnwick.png", "usr/share/icons/hicolor/128x128/apps/tarnwick.png",
        "usr/share/icons/hicolor/256x256/apps/tarnwick.png", "usr/share/lintian/overrides/tarnwick",
        "usr/share/locale/de/LC_MESSAGES/tarnwick.mo"}},
      {"tarnwick-master",
       "net",
       "libsqlite3-0",
       {"tarnwick-master"},
       {"lib/systemd/system/tarnwick-master.service", "etc/default/tarnwick-master"}},
      {"tarnwick-tools", "utils", "libstdc++6", {"tarnwick-query", "tarnwick-sim"}, {}},
  };
  return packages;
}

bool IsFile(const std::string& path, mode_t* mode = nullptr) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  if (mode != nullptr) *mode = info.st_mode & 07777;
  return true;
}

// The one NAME_*.deb in folder, or "" when there is none or more than one.
std::string FindDeb(const std::string& folder, const std::string& name) {
  std::string found;
  int count = 0;
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (const dirent* entry = ::readdir(dir)) {
      const std::string file = entry->d_name;
      const std::string stem = name + "_";
      if (file.compare(0, stem.size(), stem) == 0 && file.size() > 4 && file.compare(file.size() - 4, 4, ".deb") == 0) {
        found = folder + "/" + file;
        ++count;
      }
    }
    ::closedir(dir);
  }
  return count == 1 ? found : "";
}

std::string DpkgDeb() {
  const std::string found = FindOnPath("dpkg-deb");
  return found.empty() ? "/usr/bin/dpkg-deb" : found;
}

std::string ControlField(const std::string& deb, const std::string& field) {
  const CapturedRun run = RunCaptured(DpkgDeb(), {"--field", deb, field});
  std::string value = run.out;
  while (!value.empty() && value.back() == '\n') value.pop_back();
  return run.status == 0 ? value : "<dpkg-deb failed: " + run.err + ">";
}

// Every package unpacked once for the whole suite, each into its own root.
class PackageTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    roots_ = new std::map<std::string, std::unique_ptr<TempDir>>;
    for (const PackageCase& package : Packages()) {
      const std::string deb = FindDeb(TARNWICK_PACKAGE_DIR, package.name);
      if (deb.empty()) continue;
      auto root = std::make_unique<TempDir>();
      const CapturedRun unpack = RunCaptured(DpkgDeb(), {"-x", deb, root->Path()}, std::chrono::seconds(60));
      if (unpack.status == 0) (*roots_)[package.name] = std::move(root);
    }
  }
  static void TearDownTestSuite() {
    delete roots_;
    roots_ = nullptr;
  }

  // The package file of NAME; fails the test when there is none.
  static std::string Deb(const std::string& name) {
    const std::string deb = FindDeb(TARNWICK_PACKAGE_DIR, name);
    if (deb.empty()) ADD_FAILURE() << "no " << name << "_*.deb (alone) in " << TARNWICK_PACKAGE_DIR;
    return deb;
  }
  // The root NAME was unpacked into; fails the test when there is none.
  static const TempDir* Root(const std::string& name) {
    const auto it = roots_->find(name);
    if (it == roots_->end()) {
      ADD_FAILURE() << "no " << name << "_*.deb (alone) in " << TARNWICK_PACKAGE_DIR << " that dpkg-deb unpacks";
      return nullptr;
    }
    return it->second.get();
  }

 private:
  static std::map<std::string, std::unique_ptr<TempDir>>* roots_;
};

std::map<std::string, std::unique_ptr<TempDir>>* PackageTest::roots_ = nullptr;

TEST_F(PackageTest, EachPackageHoldsItsProgramsFilesAndDocumentsAndNoOthers) {
  std::vector<std::string> allPrograms;
  for (const PackageCase& package : Packages()) {
    allPrograms.insert(allPrograms.end(), package.programs.begin(), package.programs.end());
  }
  for (const PackageCase& package : Packages()) {
    SCOPED_TRACE(package.name);
    const TempDir* root = Root(package.name);
    if (root == nullptr) continue;
    for (const std::string& program : allPrograms) {
      const bool ours = std::find(package.programs.begin(), package.programs.end(), program) != package.programs.end();
      mode_t mode = 0;
      EXPECT_EQ(IsFile(root->File("usr/bin/" + program), &mode), ours) << program;
      if (ours) {
        EXPECT_EQ(mode, 0755u) << program;
      }
    }
    std::vector<std::string> files = package.files;
    files.push_back(std::string("usr/share/doc/") + package.name + "/copyright");
    files.push_back(std::string("usr/share/doc/") + package.name + "/changelog.Debian.gz");
    for (const std::string& file : files) {
      mode_t mode = 0;
      EXPECT_TRUE(IsFile(root->File(file), &mode)) << file;
      EXPECT_EQ(mode, 0644u) << file;
    }
    // The copyright file is the machine-readable kind Debian asks for.
    EXPECT_EQ(ReadWholeFile(root->File(std::string("usr/share/doc/") + package.name + "/copyright"))
                  .rfind("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n", 0),
              0u);
    // Nothing under the prefix's own etc or lib/systemd, which Debian does not read.
    EXPECT_FALSE(IsFile(root->File("usr/etc/default/tarnwick-master")));
    EXPECT_FALSE(IsFile(root->File("usr/lib/systemd/system/tarnwick-master.service")));
  }
}

TEST_F(PackageTest, ControlFieldsNameTheVersionSectionAndLibrariesTheProgramsNeed) {
  std::set<std::string> synopses;
  for (const PackageCase& package : Packages()) {
    SCOPED_TRACE(package.name);
    const std::string deb = Deb(package.name);
    if (deb.empty()) continue;
    EXPECT_EQ(ControlField(deb, "Package"), package.name);
    EXPECT_EQ(ControlField(deb, "Version"), std::string(TARNWICK_VERSION) + "-1");
    EXPECT_EQ(ControlField(deb, "Section"), package.section);
    EXPECT_EQ(ControlField(deb, "Priority"), "optional");
    EXPECT_NE(ControlField(deb, "Maintainer").find('@'), std::string::npos);
    // A synopsis, then a long description on indented lines.
    const std::string description = ControlField(deb, "Description");
    EXPECT_TRUE(!description.empty() && description[0] != '\n' && description[0] != ' ') << description;
    EXPECT_NE(description.find("\n "), std::string::npos) << description;
    synopses.insert(description.substr(0, description.find('\n')));
    // dpkg-shlibdeps: the C library always, and the package's own libraries.
    const std::string depends = ControlField(deb, "Depends");
    EXPECT_NE(depends.find("libc6 (>="), std::string::npos) << depends;
    EXPECT_NE(depends.find(std::string(package.library) + " (>="), std::string::npos) << depends;
  }
  // Each package says in its own words what it holds.
  EXPECT_EQ(synopses.size(), Packages().size());
  // The browser reads the country database and flags, which are data, not
  // libraries: recommended by hand.
  if (const std::string browser = Deb("tarnwick"); !browser.empty()) {
    EXPECT_EQ(ControlField(browser, "Recommends"), "geoip-database, famfamfam-flag-png");
  }
}

TEST_F(PackageTest, MasterPackageKeepsTheOptionsFileAndFollowsTheService) {
  const std::string deb = Deb("tarnwick-master");
  if (deb.empty()) return;
  // dpkg keeps an operator's edits of the options file across upgrades.
  const CapturedRun conffiles = RunCaptured(DpkgDeb(), {"--info", deb, "conffiles"});
  EXPECT_EQ(conffiles.status, 0) << conffiles.err;
  EXPECT_EQ(conffiles.out, "/etc/default/tarnwick-master\n");
  // The service follows the package: systemd rereads units after an install
  // or removal, and a removed master is stopped first.
  for (const auto& [script, action] : std::vector<std::pair<std::string, std::string>>{
           {"postinst", "daemon-reload"}, {"prerm", "stop tarnwick-master.service"}, {"postrm", "daemon-reload"}}) {
    const CapturedRun text = RunCaptured(DpkgDeb(), {"--info", deb, script});
    EXPECT_EQ(text.status, 0) << script << text.err;
    EXPECT_NE(text.out.find(action), std::string::npos) << script << "\n" << text.out;
  }
}

// Run from the unpacked root without a display: each program answers --help.
TEST_F(PackageTest, EveryInstalledProgramAnswersHelpWithoutADisplay) {
  for (const PackageCase& package : Packages()) {
    const TempDir* root = Root(package.name);
    if (root == nullptr) continue;
    for (const std::string& program : package.programs) {
      SCOPED_TRACE(program);
      const CapturedRun help = RunCaptured(
          "/usr/bin/env", {"-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", root->File("usr/bin/" + program), "--help"});
      EXPECT_EQ(help.status, 0) << help.out << help.err;
      EXPECT_NE(help.out.find(program), std::string::npos) << help.out << help.err;
    }
  }
}

// The installed files name the programs and the options file where the
// packages put them.
TEST_F(PackageTest, DesktopEntryAndUnitNameTheInstalledPaths) {
  if (const TempDir* browser = Root("tarnwick")) {
    const std::string entry = ReadWholeFile(browser->File("usr/share/applications/tarnwick.desktop"));
    EXPECT_NE(entry.find("\nExec=/usr/bin/tarnwick\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("\nIcon=tarnwick\n"), std::string::npos) << entry;
    const std::string metainfo = ReadWholeFile(browser->File(kMetainfo));
    EXPECT_NE(metainfo.find("<launchable type=\"desktop-id\">tarnwick.desktop</launchable>"), std::string::npos);
    EXPECT_NE(metainfo.find("<release version=\"" + std::string(TARNWICK_VERSION) + "\""), std::string::npos);
  }
  if (const TempDir* master = Root("tarnwick-master")) {
    const std::string unit = ReadWholeFile(master->File("lib/systemd/system/tarnwick-master.service"));
    for (const std::string line : {"EnvironmentFile=-/etc/default/tarnwick-master",
                                   "ExecStart=/usr/bin/tarnwick-master --db ${STATE_DIRECTORY}/master.db "
                                   "$TARNWICK_MASTER_OPTIONS"}) {
      EXPECT_NE(unit.find("\n" + line + "\n"), std::string::npos) << line << "\n" << unit;
    }
  }
}

struct ValidatorCase {
  const char* tool;
  const char* debianPackage;
  std::vector<std::string> args;  // the file is added last
  const char* file;
};

// desktop-file-validate and appstreamcli on the files as installed; a hint or
// a pedantic note is fine, an error or a warning is not.
TEST_F(PackageTest, TheFreedesktopValidatorsAcceptTheInstalledEntryAndMetainfo) {
  const TempDir* browser = Root("tarnwick");
  if (browser == nullptr) return;
  const std::vector<ValidatorCase> cases = {
      {"desktop-file-validate", "desktop-file-utils", {}, "usr/share/applications/tarnwick.desktop"},
      {"appstreamcli", "appstream", {"validate", "--no-net", "--no-color"}, kMetainfo},
  };
  std::string missing;
  for (const ValidatorCase& c : cases) {
    SCOPED_TRACE(c.tool);
    const std::string tool = FindOnPath(c.tool);
    if (tool.empty()) {
      missing += std::string(missing.empty() ? "" : ", ") + c.tool + " (package " + c.debianPackage + ")";
      continue;
    }
    std::vector<std::string> args = c.args;
    args.push_back(browser->File(c.file));
    const CapturedRun check = RunCaptured(tool, args, std::chrono::seconds(60));
    const std::string said = "\n" + check.out + check.err;
    EXPECT_EQ(check.status, 0) << said;
    EXPECT_EQ(said.find("error:"), std::string::npos) << said;
    EXPECT_EQ(said.find("warning:"), std::string::npos) << said;
    EXPECT_EQ(said.find("\nE: "), std::string::npos) << said;
    EXPECT_EQ(said.find("\nW: "), std::string::npos) << said;
  }
  if (!missing.empty()) GTEST_SKIP() << "not installed: " << missing;
}

// Debian's own checker finds nothing that policy forbids (warnings, such
// as a program without a manual page, are not judged here).
TEST_F(PackageTest, LintianReportsNoError) {
  const std::string lintian = FindOnPath("lintian");
  if (lintian.empty()) GTEST_SKIP() << "lintian not installed (package lintian)";
  for (const PackageCase& package : Packages()) {
    SCOPED_TRACE(package.name);
    const std::string deb = Deb(package.name);
    if (deb.empty()) continue;
    const CapturedRun check = RunCaptured(lintian, {"--fail-on", "error", deb}, std::chrono::seconds(240));
    EXPECT_EQ(check.status, 0) << check.out << check.err;
    EXPECT_EQ(("\n" + check.out).find("\nE: "), std::string::npos) << check.out;
  }
}

}  // namespace
