/*
 * Holds a process-wide translation function, which Tr applies to English texts. FillText fills %s
 * placeholders in order. WantedLanguages builds the user's language list from LANGUAGE, then from
 * the first set variable among LC_ALL, LC_MESSAGES and LANG.
 */
#include "util/ui_text.h"

#include <algorithm>
#include <atomic>

namespace {

// Atomic so that SetTranslator can swap the function while other threads call Tr; null leaves
// texts as given.
std::atomic<Translator> g_translator{nullptr};

bool IsEnglish(const std::string& name) {
  // rfind(x, 0) is a prefix test, so "en_GB" and "C.UTF-8" count as English.
  return name == "C" || name == "POSIX" || name.rfind("C.", 0) == 0 || name.rfind("en", 0) == 0;
}

// "de_DE.UTF-8@euro" gives "de_DE" and "de".
void AddLanguage(const std::string& name, std::vector<std::string>& out) {
  const std::string bare = name.substr(0, name.find_first_of(".@"));
  if (bare.empty()) return;
  const std::string language = bare.substr(0, bare.find('_'));
  for (const std::string& candidate : {bare, language}) {
    bool known = false;
    // A language already listed is not added again, and the first-seen order is kept.
    for (const std::string& seen : out) known = known || seen == candidate;
    if (!known && !candidate.empty()) out.push_back(candidate);
  }
}

}  // namespace

std::string Tr(const char* english) {
  const Translator translate = g_translator.load();
  // A null text gives "", and an empty text is never passed to the translator.
  if (translate == nullptr || english == nullptr || *english == '\0') return english != nullptr ? english : "";
  return translate(english);
}

void SetTranslator(Translator translate) { g_translator.store(translate); }

std::string FillText(const std::string& templ, std::initializer_list<std::string> parts) {
  std::string out;
  auto part = parts.begin();
  std::size_t from = 0;
  // Filling stops when the parts run out, leaving later %s as written; extra parts are ignored.
  // For example, FillText("%s of %s", {"3"}) gives "3 of %s".
  for (std::size_t at = templ.find("%s"); at != std::string::npos; at = templ.find("%s", from)) {
    if (part == parts.end()) break;
    out.append(templ, from, at - from);
    out += *part++;
    from = at + 2;
  }
  out.append(templ, from, std::string::npos);
  return out;
}

std::vector<std::string> WantedLanguages(const char* (*lookUp)(const char*)) {
  std::vector<std::string> wanted;
  std::string list;
  if (const char* language = lookUp("LANGUAGE")) list = language;
  std::size_t from = 0;
  // An English entry ends the search: languages before it are kept and the locale variables are
  // not read. For example, "de:en:fr" gives just "de".
  while (from <= list.size() && !list.empty()) {
    const std::size_t colon = std::min(list.find(':', from), list.size());
    const std::string name = list.substr(from, colon - from);
    if (IsEnglish(name)) return wanted;
    AddLanguage(name, wanted);
    from = colon + 1;
  }
  // Only the first set, non-empty variable is used; an English value there adds nothing.
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = lookUp(variable);
    if (value == nullptr || *value == '\0') continue;
    if (!IsEnglish(value)) AddLanguage(value, wanted);
    break;
  }
  return wanted;
}
