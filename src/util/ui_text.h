// The texts the windows show are written in English and looked up in the
// program's catalogue; the wx-free layers mark them here without knowing wx.
#pragma once

#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

// Marks a fixed text for the catalogue; it is looked up where it reaches a
// window (message boxes, status line, dialog tables), so it stays English in
// the layers below. wx's own N_ puts brackets around the text, which a char
// array cannot be initialised from: ours replaces it, whichever comes first.
#undef N_
#define N_(text) text

// The text translated now: for texts that are put together from parts, whose
// whole would never be found in the catalogue. English until a translator is
// set.
std::string Tr(const char* english);

// Set once by the program's start-up, before any window or worker exists.
using Translator = std::string (*)(const char* english);
void SetTranslator(Translator translate);

// The template with each "%s" replaced by the next of the parts, in order; a
// "%s" beyond the parts stays as it is. Translations may move words around
// the parts but keep their number, which msgfmt --check holds them to.
std::string FillText(const std::string& templ, std::initializer_list<std::string> parts);

// The languages the environment asks for, most wanted first, as catalogue
// names ("de_DE", then "de"): LANGUAGE's list, then the first of LC_ALL,
// LC_MESSAGES and LANG that is set. English ("C", "POSIX", "en...") ends the
// list, as the texts are English already. lookUp reads a variable.
std::vector<std::string> WantedLanguages(const char* (*lookUp)(const char*) = [](const char* name) {
  return static_cast<const char*>(std::getenv(name));
});
