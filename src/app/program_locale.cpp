#include "app/program_locale.h"

#include <langinfo.h>

#include <clocale>
#include <cstring>

namespace {

bool CharactersAreUtf8() {
  const char* codeset = nl_langinfo(CODESET);
  return codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0;
}

}  // namespace

std::string UseEnvironmentLocale() {
  // A locale the environment names but the system lacks fails as a whole;
  // the program then goes on in "C", with the character type below.
  std::setlocale(LC_ALL, "");
  // Numbers keep one form whatever the language.
  std::setlocale(LC_NUMERIC, "C");
  if (!CharactersAreUtf8()) std::setlocale(LC_CTYPE, "C.UTF-8");
  const char* ctype = std::setlocale(LC_CTYPE, nullptr);
  return ctype != nullptr ? ctype : "";
}
