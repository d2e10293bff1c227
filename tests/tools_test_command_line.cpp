// What every program does with --help, --version and a wrong option, its
// manual page and its bash completion, seen from outside as a user sees them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/find_on_path.h"
#include "support/query_usage_error.h"
#include "support/temp_dir.h"
#include "tools/tarnwick-sim/sim_process.h"
#ifdef TARNWICK_PROGRAM
#include "app/command_line.h"
#endif

namespace {

using namespace std::chrono_literals;

// One program under test: the name it prints in its usage and version lines, the built binary the
// build defines, and the manual page's file name, used for both the .scd source and the built
// page.
struct Program {
  std::string name;
  std::string path;
  std::string page;  // the manual page, NAME.SECTION
};

// The three tools are always listed; the browser only when the build defines TARNWICK_PROGRAM, so
// every loop over this list checks it only then.
std::vector<Program> Programs() {
  std::vector<Program> programs = {
      {"tarnwick-query", TARNWICK_QUERY_BIN, "tarnwick-query.1"},
      {"tarnwick-sim", TARNWICK_SIM_BIN, "tarnwick-sim.1"},
      {"tarnwick-master", TARNWICK_MASTER_BIN, "tarnwick-master.8"},
  };
#ifdef TARNWICK_PROGRAM
  programs.push_back({"tarnwick", TARNWICK_PROGRAM, "tarnwick.6"});
#endif
  return programs;
}

// The browser must answer these before it looks for a display.
void WithoutDisplay() {
  ::unsetenv("DISPLAY");
  ::unsetenv("WAYLAND_DISPLAY");
}

// Every --option named in text, once each.
std::set<std::string> OptionsIn(const std::string& text) {
  // Needs at least two characters after the dashes and cannot end in '-', so a bare '--' or an
  // option cut off after a dash is not counted; from 'name --help|--version' it takes --help and
  // --version.
  static const std::regex option("--[a-z0-9][a-z0-9-]*[a-z0-9]");
  std::set<std::string> found;
  for (auto i = std::sregex_iterator(text.begin(), text.end(), option); i != std::sregex_iterator(); ++i) {
    found.insert(i->str());
  }
  return found;
}

// A failing exit status marks the test failed, but the output is still returned, so the caller
// compares against whatever was printed.
std::string HelpOf(const Program& program) {
  const CapturedRun run = RunCaptured(program.path, {"--help"}, 10s);
  EXPECT_EQ(run.status, 0) << program.name << ": " << run.err;
  return run.out;
}

TEST(CommandLine, EveryProgramAnswersHelpVersionAndWrongOptionsAlike) {
  WithoutDisplay();
  for (const Program& program : Programs()) {
    SCOPED_TRACE(program.name);
    // TARNWICK_VERSION is a string literal joined to the " " before it, so the expected line is
    // the name, one space, the build's version and a newline.
    const CapturedRun version = RunCaptured(program.path, {"--version"}, 10s);
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, program.name + " " TARNWICK_VERSION "\n");
    EXPECT_EQ(version.err, "");

    for (const char* help : {"--help", "-h"}) {
      const CapturedRun run = RunCaptured(program.path, {help}, 10s);
      EXPECT_EQ(run.status, 0) << help;
      // rfind starting at position 0 can only match at the start, so this checks that the help
      // begins with "usage: NAME ".
      EXPECT_EQ(run.out.rfind("usage: " + program.name + " ", 0), 0u) << help << ": " << run.out;
      EXPECT_NE(run.out.find(program.name + " --help|--version\n"), std::string::npos) << run.out;
      EXPECT_EQ(run.err, "") << help;
    }

    struct Wrong {
      std::vector<std::string> args;
      std::string why;
    };
    const std::vector<Wrong> wrongs = {
        {{"--no-such-option"}, "unknown option --no-such-option"},
        {{"-x"}, "unknown option -x"},
    };
    for (const Wrong& w : wrongs) {
      const CapturedRun run = RunCaptured(program.path, w.args, 10s);
      // Exit status 2 is a usage error: nothing on standard output, and standard error starts with
      // "NAME: reason" on one line and the usage on the next.
      EXPECT_EQ(run.status, 2) << ArgsText(w.args);
      EXPECT_EQ(run.out, "") << ArgsText(w.args);
      EXPECT_EQ(run.err.rfind(program.name + ": " + w.why + "\nusage: " + program.name + " ", 0), 0u) << run.err;
    }
  }
}

// --version alone prints the program's version; with a text it still sets
// the text the master answers to a version request (see master_test_server).
TEST(CommandLine, MasterVersionIsTheProgramsAloneAndTheProtocolsWithAText) {
  TempDir dir;
  const std::string db = dir.File("master.db");
  const std::string mine = "tarnwick-master " TARNWICK_VERSION "\n";
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err;  // the start of standard error for a usage error
  };
  // --version with no text after it, anywhere on the line, prints the program's version; followed
  // by a text, even an empty one, it acts as --protocol-version and the --check run prints
  // nothing. A 1024-character text is one past the limit of 1023.
  const std::vector<Case> cases = {
      {{"--version"}, 0, mine, ""},
      {{"--version", "--check", "--db", db}, 0, mine, ""},
      {{"--check", "--db", db, "--version"}, 0, mine, ""},
      {{"--version", "2.5", "--check", "--db", db}, 0, "", ""},
      {{"--protocol-version", "2.5", "--check", "--db", db}, 0, "", ""},
      {{"--version", "", "--check", "--db", db}, 0, "", ""},
      {{"--protocol-version"}, 2, "", "tarnwick-master: --protocol-version needs a text\nusage:"},
      {{"--protocol-version", std::string(1024, 'x')}, 2, "",
       "tarnwick-master: --protocol-version text is longer than 1023 characters\nusage:"},
      {{"--version", std::string(1024, 'x')}, 2, "",
       "tarnwick-master: --version text is longer than 1023 characters\nusage:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ArgsText(c.args));
    const CapturedRun run = RunCaptured(TARNWICK_MASTER_BIN, c.args, 20s);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_EQ(run.out, c.out);
    // Only the usage-error cases carry an expected start of standard error; an empty one skips the
    // check.
    if (!c.err.empty()) {
      EXPECT_EQ(run.err.rfind(c.err, 0), 0u) << run.err;
    }
  }
}

#ifdef TARNWICK_PROGRAM
TEST(CommandLine, BrowserLeavesTheToolkitsOptionsToIt) {
  using Action = BrowserCommand::Action;
  struct Case {
    std::vector<std::string> args;
    Action action;
    std::string error;
  };
  // Toolkit options, with their values in either form, pass as kRun; the word after a toolkit
  // option is its value whatever it looks like, so "--name --help" asks for no help, and -h before
  // an unknown option wins.
  const std::vector<Case> cases = {
      {{}, Action::kRun, ""},
      {{"--display", ":1", "--name", "tw", "--class", "Tw"}, Action::kRun, ""},
      {{"--display=:1", "--gtk-module=a:b", "--g-fatal-warnings"}, Action::kRun, ""},
      {{"--display", ":1", "--version"}, Action::kVersion, ""},
      {{"--name", "--help"}, Action::kRun, ""},  // a value, whatever it looks like
      {{"-h", "--bogus"}, Action::kHelp, ""},
      {{"--display"}, Action::kUsageError, "--display needs a value"},
      {{"--displays=:1"}, Action::kUsageError, "unknown option --displays=:1"},
      {{"servers.txt"}, Action::kUsageError, "unexpected argument 'servers.txt'"},
      {{"-"}, Action::kUsageError, "unknown option -"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ArgsText(c.args));
    const BrowserCommand command = ReadBrowserCommand(c.args);
    EXPECT_EQ(command.action, c.action);
    EXPECT_EQ(command.error, c.error);
  }
  // And the program itself, with no display to fall back on.
  WithoutDisplay();
  // DISPLAY is unset first, so this passes only if the program reports the usage error before it
  // needs a display.
  const CapturedRun run = RunCaptured(TARNWICK_PROGRAM, {"servers.txt"}, 10s);
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err.rfind("tarnwick: unexpected argument 'servers.txt'\nusage: tarnwick ", 0), 0u) << run.err;
}
#endif

// ---- manual pages ----

TEST(ManualPages, NameEveryOptionOfTheHelpAndRenderWithoutWarnings) {
#if !TARNWICK_MAN_BUILT
  GTEST_SKIP() << "scdoc was not found when the build was configured, so no pages were built";
#else
  WithoutDisplay();
  // Empty when groff is missing: the pages are still checked against the help and only the
  // rendering is skipped, the skip being reported after the loop so that the other checks still
  // count.
  const std::string groff = FindOnPath("groff");
  for (const Program& program : Programs()) {
    SCOPED_TRACE(program.name);
    const std::string source = ReadWholeFile(std::string(TARNWICK_MAN_SOURCE_DIR) + "/" + program.page + ".scd");
    ASSERT_FALSE(source.empty());
    const std::set<std::string> options = OptionsIn(HelpOf(program));
    // Every help shows "NAME --help|--version", so fewer than two options means the help was not
    // read.
    EXPECT_GT(options.size(), 1u);
    for (const std::string& option : options) {
      // scdoc writes bold as *text*, so each option of the help must appear in bold somewhere in
      // the page's source.
      EXPECT_NE(source.find("*" + option + "*"), std::string::npos) << option << " is not in " << program.page;
    }
    const std::string page = std::string(TARNWICK_MAN_DIR) + "/" + program.page;
    const std::string built = ReadWholeFile(page);
    EXPECT_NE(built.find(".SH NAME"), std::string::npos) << page;
    if (groff.empty()) continue;  // said below
    // -ww turns on every warning and -z throws the rendered output away, so anything left on
    // standard error is a warning.
    const CapturedRun run = RunCaptured(groff, {"-man", "-Tutf8", "-ww", "-z", page}, 20s);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
  }
  if (groff.empty()) GTEST_SKIP() << "groff is not installed: the pages were not rendered";
#endif
}

// ---- bash completion ----

class Completion : public testing::Test {
 protected:
  // Three empty files give file completion something to offer: "s" matches two of them, "ser" one
  // and "o" only "other".
  void SetUp() override {
    bash_ = FindOnPath("bash");
    if (bash_.empty()) GTEST_SKIP() << "bash is not installed";
    WriteWholeFile(dir_.File("servers.txt"), "");
    WriteWholeFile(dir_.File("seed.list"), "");
    WriteWholeFile(dir_.File("other"), "");
  }

  // What the program's completion offers for words, the last one being
  // completed, in the test's folder; sorted.
  std::set<std::string> Complete(const std::vector<std::string>& words) {
    // The function is the one the script registers for the program.
    const char* script =
        "cd \"$1\" && source \"$2\" || exit 9\n"
        "shift 2\n"
        "COMP_WORDS=(\"$@\"); COMP_CWORD=$(($# - 1))\n"
        "COMP_LINE=\"$*\"; COMP_POINT=${#COMP_LINE}\n"
        "spec=$(complete -p \"$1\") || exit 8\n"
        "function=${spec#*-F }; function=${function%% *}\n"
        "\"$function\" \"$1\" \"${COMP_WORDS[COMP_CWORD]}\" \"${COMP_WORDS[COMP_CWORD-1]}\"\n"
        "printf '%s\\n' \"${COMPREPLY[@]}\"\n";
    // "bash" becomes $0, so the folder is $1 and the completion script named after the program is
    // $2; after shift 2 the words are $@ and the last is the one being completed. Exit 9 means the
    // script could not be sourced, 8 that it registered no function for the program.
    std::vector<std::string> args = {"--norc", "--noprofile", "-c", script, "bash", dir_.Path(),
                                     std::string(TARNWICK_COMPLETION_DIR) + "/" + words.at(0)};
    args.insert(args.end(), words.begin(), words.end());
    const CapturedRun run = RunCaptured(bash_, args, 10s);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    std::set<std::string> offered;
    std::istringstream lines(run.out);
    // Empty lines are dropped because printf with an empty COMPREPLY still prints a single
    // newline, so offering nothing reads back as an empty set.
    for (std::string line; std::getline(lines, line);) {
      if (!line.empty()) offered.insert(line);
    }
    return offered;
  }

  std::string bash_;
  TempDir dir_;
};

TEST_F(Completion, OffersQueriesOptionsAndFiles) {
  using Words = std::set<std::string>;
  struct Case {
    std::vector<std::string> words;
    Words offered;
  };
  // An empty set means nothing is offered, as after an option that takes a number or, for info, a
  // host.
  const std::vector<Case> cases = {
      {{"tarnwick-query", ""}, {"info", "players", "rules", "scan", "master", "lan"}},
      {{"tarnwick-query", "sc"}, {"scan"}},
      {{"tarnwick-query", "--v"}, {"--version"}},
      {{"tarnwick-query", "scan", "--r"}, {"--rate", "--retries"}},
      {{"tarnwick-query", "scan", "s"}, {"servers.txt", "seed.list"}},
      {{"tarnwick-query", "--verbose", "scan", "--rate", "5", "ser"}, {"servers.txt"}},
      {{"tarnwick-query", "scan", "--rate", ""}, {}},
      {{"tarnwick-query", "master", "--"}, {"--filter", "--region", "--json", "--help"}},
      {{"tarnwick-query", "info", "s"}, {}},  // a host, not a file
      {{"tarnwick-sim", "--dialect", "t"}, {"today"}},
      {{"tarnwick-sim", "--log"}, {"--log-requests"}},
      {{"tarnwick-sim", "ser"}, {"servers.txt"}},
      {{"tarnwick-sim", "--seed", ""}, {}},  // a number here
      {{"tarnwick-master", "--db", "s"}, {"servers.txt", "seed.list"}},
      {{"tarnwick-master", "--port", "0", "--seed", "o"}, {"other"}},
      {{"tarnwick-master", "--steam-r"}, {"--steam-replies-per-second"}},
      {{"tarnwick-master", "--port", ""}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ArgsText(c.words));
    EXPECT_EQ(Complete(c.words), c.offered);
  }
}

// The options completed are the ones the program's --help names, so that a
// new option cannot be left out of either.
TEST_F(Completion, OffersEveryOptionOfTheHelp) {
  for (const Program& program : Programs()) {
    if (program.name == "tarnwick") continue;  // no completion: it takes only the toolkit's options
    SCOPED_TRACE(program.name);
    std::set<std::string> offered;
    // tarnwick-query's options are spread over its queries, so what is offered after each of these
    // queries and before any query is merged before the comparison.
    if (program.name == "tarnwick-query") {
      for (const char* query : {"info", "scan", "master", "lan"}) {
        const std::set<std::string> some = Complete({program.name, query, "--"});
        offered.insert(some.begin(), some.end());
      }
      const std::set<std::string> first = Complete({program.name, "--"});
      offered.insert(first.begin(), first.end());
    } else {
      offered = Complete({program.name, "--"});
    }
    // Equality catches both directions: an option of the help that completion lacks, and a
    // completed option that the help does not name.
    EXPECT_EQ(offered, OptionsIn(HelpOf(program)));
  }
}

}  // namespace
