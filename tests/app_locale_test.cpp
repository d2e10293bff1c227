// The program's locale as its start-up sets it, from the environment the test
// runs in (on CI: no LANG at all) and from the environments users have. Each
// case runs in a child process, so this process's own locale stays "C".
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "app/program_locale.h"
#include "app/shown_rows.h"

namespace {

// Exits 0 when every check held; a failed check's number otherwise.
int CheckFoldingAndSort() {
  const std::string ctype = UseEnvironmentLocale();
  if (ctype.empty() || ctype == "C" || ctype == "POSIX") return 1;
  if (!ContainsIgnoringCase("ÉCHELON Deathmatch", "échelon")) return 2;
  if (!ContainsIgnoringCase("dm_échelon", "ÉCHELON")) return 3;
  if (CompareTextsForSort("ÉCHELON", "échelon") != 0) return 4;
  // Folded, "écho" comes before "Éclair" (h before l); by code point É (C9)
  // would come before é (E9).
  if (CompareTextsForSort("écho", "Éclair") >= 0) return 5;
  if (CompareTextsForSort("Zebra", "Émile") >= 0) return 6;
  if (std::strcmp(std::localeconv()->decimal_point, ".") != 0) return 7;
  return 0;
}

// The child's exit status after env(), then the checks.
int InChild(const std::function<void()>& env) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    env();
    ::_exit(CheckFoldingAndSort());
  }
  int status = -1;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

void ClearLocaleVariables() {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LC_COLLATE", "LC_NUMERIC", "LC_MESSAGES", "LANG", "LANGUAGE"}) {
    ::unsetenv(name);
  }
}

TEST(ProgramLocale, FoldsAndSortsBeyondAsciiInTheEnvironmentGiven) {
  // Before the start-up, this very process folds ASCII only.
  EXPECT_FALSE(ContainsIgnoringCase("ÉCHELON Deathmatch", "échelon"));
  EXPECT_EQ(InChild([] {}), 0) << "LANG=" << (std::getenv("LANG") ? std::getenv("LANG") : "(unset)");
}

TEST(ProgramLocale, FallsBackToUtf8CharactersWhereTheEnvironmentGivesNone) {
  struct Case {
    const char* what;
    std::vector<std::pair<const char*, const char*>> variables;
  };
  const Case cases[] = {
      {"nothing set", {}},
      {"LANG=C", {{"LANG", "C"}}},
      {"LANG=POSIX", {{"LANG", "POSIX"}}},
      {"LC_ALL=C over a UTF-8 LANG", {{"LANG", "C.UTF-8"}, {"LC_ALL", "C"}}},
      {"a locale not installed", {{"LANG", "xx_YY.UTF-8"}}},
      {"C.UTF-8", {{"LANG", "C.UTF-8"}}},
      {"a comma for decimals asked for", {{"LANG", "C.UTF-8"}, {"LC_NUMERIC", "de_DE.UTF-8"}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(InChild([&] {
                ClearLocaleVariables();
                for (const auto& [name, value] : c.variables) ::setenv(name, value, 1);
              }),
              0)
        << c.what;
  }
}

}  // namespace
