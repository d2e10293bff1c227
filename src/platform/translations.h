// The program's catalogue: the window texts in the language the environment
// asks for, English when there is no catalogue for it.
#pragma once

#include <wx/string.h>

#include <string>
#include <vector>

namespace platform {

// The catalogue's name: <folder>/<language>/LC_MESSAGES/tarnwick.mo.
inline constexpr const char* kCatalogName = "tarnwick";

// The folders a catalogue is looked for in, first found first: the build
// folder's locale/ beside the program, the prefix's share/locale relative to
// the program (so a moved install still finds it), the configured prefix's.
std::vector<std::string> ProgramLocaleFolders();

// Loads the catalogue of the first wanted language (WantedLanguages) that one
// of the folders holds, and has Tr() and Translated() use it; with none, the
// texts stay English. Needs no system locale for the language, so a language
// not generated on the machine neither fails nor warns. Gives the language
// loaded, "" for English. Called again, it replaces the catalogue.
std::string UseTranslations(const std::vector<std::string>& folders);

// Back to the English texts.
void StopTranslations();

// The text from the catalogue, or as it is; "" stays "" (the catalogue's
// empty entry is its header).
wxString Translated(const char* english);
wxString Translated(const std::string& english);

}  // namespace platform
