// The wx-free side of the window texts: which catalogues the environment
// asks for, and texts put together from a translated template.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "util/ui_text.h"

namespace {

std::map<std::string, std::string> g_env;

const char* FakeGetenv(const char* name) {
  const auto found = g_env.find(name);
  return found != g_env.end() ? found->second.c_str() : nullptr;
}

TEST(UiText, WantedLanguagesFollowTheEnvironmentsOrder) {
  using Languages = std::vector<std::string>;
  const struct {
    std::map<std::string, std::string> env;
    Languages wanted;
  } cases[] = {
      {{}, {}},
      {{{"LANG", "C.UTF-8"}}, {}},
      {{{"LANG", "POSIX"}}, {}},
      {{{"LANG", "de_DE.UTF-8"}}, {"de_DE", "de"}},
      {{{"LANG", "de_AT.UTF-8@euro"}}, {"de_AT", "de"}},
      {{{"LANG", "de"}}, {"de"}},
      {{{"LANG", "en_GB.UTF-8"}}, {}},
      // LC_ALL outranks LC_MESSAGES, which outranks LANG; only the first set counts.
      {{{"LC_ALL", "fr_FR.UTF-8"}, {"LC_MESSAGES", "de_DE.UTF-8"}, {"LANG", "it_IT.UTF-8"}}, {"fr_FR", "fr"}},
      {{{"LC_MESSAGES", "C"}, {"LANG", "de_DE.UTF-8"}}, {}},
      {{{"LC_ALL", ""}, {"LANG", "de_DE.UTF-8"}}, {"de_DE", "de"}},
      // LANGUAGE comes first, in its order, with the locale's language after it.
      {{{"LANGUAGE", "de"}, {"LANG", "C.UTF-8"}}, {"de"}},
      {{{"LANGUAGE", "fr:de_CH"}, {"LANG", "it_IT.UTF-8"}}, {"fr", "de_CH", "de", "it_IT", "it"}},
      {{{"LANGUAGE", "de::de"}}, {"de"}},
      // English in LANGUAGE ends the list: the texts are English already.
      {{{"LANGUAGE", "en:de"}, {"LANG", "de_DE.UTF-8"}}, {}},
      {{{"LANGUAGE", "de:en"}, {"LANG", "fr_FR.UTF-8"}}, {"de"}},
  };
  for (const auto& c : cases) {
    g_env = c.env;
    std::string shown;
    for (const auto& [name, value] : c.env) shown += name + "=" + value + " ";
    SCOPED_TRACE(shown);
    EXPECT_EQ(WantedLanguages(FakeGetenv), c.wanted);
  }
}

TEST(UiText, FillTextPutsThePartsInOrder) {
  EXPECT_EQ(FillText("Querying %s of %s...", {"3", "10"}), "Querying 3 of 10...");
  EXPECT_EQ(FillText("%s von %s", {"3", "10"}), "3 von 10");
  // A part that holds "%s" itself is not filled again.
  EXPECT_EQ(FillText("Waiting for %s (%s)", {"%s server", "1/2"}), "Waiting for %s server (1/2)");
  EXPECT_EQ(FillText("no parts", {}), "no parts");
  EXPECT_EQ(FillText("%s and %s", {"one"}), "one and %s");
  EXPECT_EQ(FillText("", {"x"}), "");
}

std::string Shouting(const char* english) { return std::string(english) + "!"; }

TEST(UiText, TrIsEnglishUntilATranslatorIsSet) {
  EXPECT_EQ(Tr("Stop"), "Stop");
  SetTranslator(Shouting);
  EXPECT_EQ(Tr("Stop"), "Stop!");
  // The empty text stays empty: a catalogue's empty entry is its header.
  EXPECT_EQ(Tr(""), "");
  SetTranslator(nullptr);
  EXPECT_EQ(Tr("Stop"), "Stop");
}

}  // namespace
