// The reader of Steam's registry.vdf: any text gives a path no longer than
// itself, and any text quoted as SteamExe in its place comes back whole.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_check.h"
#include "settings/steam_exe.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 16 * 1024) return -1;
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::string found = settings::SteamExeFromVdf(text);
  FUZZ_CHECK(found.size() <= text.size());

  std::string quoted;
  for (char c : text) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  const std::string file = "\"Registry\"\n{\n \"HKCU\"\n {\n  \"Software\"\n  {\n   \"valve\"\n   {\n"
                           "    \"Steam\"\n    {\n     \"SteamExe\"\t\t\"" + quoted + "\"\n    }\n   }\n  }\n }\n}\n";
  FUZZ_CHECK(settings::SteamExeFromVdf(file) == text);
  return 0;
}
