/*
 * Finds a catalogue for the first wanted language among the given folders and installs it as wx's
 * global translations, with Tr() pointed at it. Translated() looks texts up in whatever catalogue
 * is installed, so it gives English until UseTranslations succeeds and again after
 * StopTranslations.
 */
#include "platform/translations.h"

#include <wx/filename.h>
#include <wx/stdpaths.h>
#include <wx/translation.h>

#include "util/ui_text.h"

namespace platform {
namespace {

// The hook handed to SetTranslator, so Tr() gets the same lookup as Translated(), as UTF-8 bytes.
std::string TranslateForTr(const char* english) { return Translated(english).utf8_string(); }

bool HasCatalog(const std::string& folder, const std::string& language) {
  return wxFileName::FileExists(wxString::FromUTF8(folder + "/" + language + "/LC_MESSAGES/" + kCatalogName + ".mo"));
}

}  // namespace

std::vector<std::string> ProgramLocaleFolders() {
  const wxFileName program(wxStandardPaths::Get().GetExecutablePath());
  const std::string beside = program.GetPath().utf8_string();
  std::vector<std::string> folders{beside + "/locale", beside + "/../share/locale"};
#ifdef TARNWICK_LOCALE_DIR
  folders.emplace_back(TARNWICK_LOCALE_DIR);
#endif
  return folders;
}

std::string UseTranslations(const std::vector<std::string>& folders) {
  // Clearing first means a search that finds nothing leaves English, not the previous catalogue.
  StopTranslations();
  // Languages outside and folders inside: a wanted language in the last folder beats a less wanted
  // one in the first.
  for (const std::string& language : WantedLanguages()) {
    for (const std::string& folder : folders) {
      if (!HasCatalog(folder, language)) continue;
      // wx looks in every folder added so far; this one holds the catalogue.
      wxFileTranslationsLoader::AddCatalogLookupPathPrefix(wxString::FromUTF8(folder));
      auto* translations = new wxTranslations;
      translations->SetLanguage(wxString::FromUTF8(language));
      // wxTranslations::Set takes ownership of the object and deletes the one it replaces.
      wxTranslations::Set(translations);
      if (!translations->AddCatalog(kCatalogName, wxLANGUAGE_ENGLISH_US)) {
        // wx did not take this catalogue, so the texts go back to English and the next folder is
        // tried.
        StopTranslations();
        continue;
      }
      SetTranslator(TranslateForTr);
      return language;
    }
  }
  return "";
}

void StopTranslations() {
  SetTranslator(nullptr);
  wxTranslations::Set(nullptr);
}

wxString Translated(const char* english) {
  if (english == nullptr || *english == '\0') return wxString();
  const wxString text = wxString::FromUTF8(english);
  // Not wxGetTranslation: it keeps each text it cannot find in a shared set,
  // and workers put their status texts together here too.
  const wxTranslations* translations = wxTranslations::Get();
  const wxString* found = translations != nullptr ? translations->GetTranslatedString(text) : nullptr;
  return found != nullptr ? *found : text;
}

wxString Translated(const std::string& english) { return Translated(english.c_str()); }

}  // namespace platform
