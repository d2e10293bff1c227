// The settings file reader: a refusal says where, every value it reads is
// written by FormatValueLine to a line that reads back the same, and what it
// writes back out reads back to the same file.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "fuzz/fuzz_check.h"
#include "settings/reg_file.h"

using settings::RegDocument;
using settings::RegLine;
using settings::RegValue;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 16 * 1024) return -1;  // far beyond any settings file the program writes
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::string error;
  const std::optional<RegDocument> doc = RegDocument::Parse(text, &error);
  if (!doc) {
    FUZZ_CHECK(!error.empty());
    return 0;
  }
  FUZZ_CHECK(error.empty());

  static const std::string kPath = "HKEY_CURRENT_USER\\Fuzz";
  for (const settings::RegKey& key : doc->Keys()) {
    for (const RegLine& line : key.lines) {
      if (line.kind != RegLine::Kind::kValue) continue;
      const std::string written =
          "REGEDIT4\n\n[" + kPath + "]\n" + settings::FormatValueLine(line.name, line.value) + "\n";
      const std::optional<RegDocument> again = RegDocument::Parse(written);
      FUZZ_CHECK(again.has_value());
      const RegValue* value = again->Find(kPath, line.name);
      FUZZ_CHECK(value != nullptr && *value == line.value);
    }
  }

  const std::string serialized = doc->Serialize();
  const std::optional<RegDocument> reread = RegDocument::Parse(serialized);
  FUZZ_CHECK(reread.has_value());
  FUZZ_CHECK(reread->Keys().size() == doc->Keys().size());
  FUZZ_CHECK(reread->Serialize() == serialized);
  return 0;
}
