// Writes every text of the resource tables as a C++ file of N_("...") marks,
// the form xgettext reads: the tables are data, so the catalogue learns their
// texts from the tables themselves, never from a second list kept by hand.
#include <cctype>
#include <cstdio>
#include <set>
#include <string>

#include "res/resources.h"

namespace {

// Texts without a letter ("?", "...") read the same in every language.
bool Wanted(const char* text) {
  for (const char* c = text; c != nullptr && *c != '\0'; ++c) {
    if (std::isalpha(static_cast<unsigned char>(*c))) return true;
  }
  return false;
}

std::string Quoted(const char* text) {
  std::string out = "\"";
  for (const char* c = text; *c != '\0'; ++c) {
    switch (*c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      default: out += *c;
    }
  }
  return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT.cpp\n", argv[0]);
    return 2;
  }
  struct Found {
    std::set<std::string> seen;
    std::string body;
  } found;
  res::ForEachText(
      [](const char* text, const char* table, void* context) {
        auto& f = *static_cast<Found*>(context);
        if (!Wanted(text) || !f.seen.insert(text).second) return;
        f.body += std::string("// TRANSLATORS: from a ") + table + " table in src/res/resources.cpp\n";
        f.body += "N_(" + Quoted(text) + ");\n";
      },
      &found);

  std::FILE* out = std::fopen(argv[1], "w");
  if (out == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  std::fputs("// Written by res_texts from the resource tables; for xgettext only.\n", out);
  std::fputs(found.body.c_str(), out);
  return std::fclose(out) == 0 ? 0 : 1;
}
