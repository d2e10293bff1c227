// The tests expect the English window texts, whatever language the machine
// running them speaks: the test mains call this before anything starts, and
// programs the tests start inherit it.
#pragma once

#include <cstdlib>

inline void UseEnglishTexts() {
  ::unsetenv("LANGUAGE");
  // LC_ALL would outrank LC_MESSAGES: its value moves to LANG, so the
  // character type it gave stays.
  if (const char* all = std::getenv("LC_ALL")) {
    ::setenv("LANG", all, 1);
    ::unsetenv("LC_ALL");
  }
  ::setenv("LC_MESSAGES", "C", 1);
}
