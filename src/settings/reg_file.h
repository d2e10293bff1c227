// The settings file: a registry export in the REGEDIT4 text format.
//
//   REGEDIT4
//
//   [HKEY_CURRENT_USER\SOFTWARE\Tarnwick]
//   "Version"="1"                        REG_SZ: the text and its zero
//   "Interval"=dword:000003e8            REG_DWORD: four bytes, little-endian
//   "Raw"=hex:01,02                      REG_BINARY
//   "Odd"=hex(4):01,00,00,00,00          any type number, any bytes
//   "Gone"=-                             value absent
//
// Lines the program does not change are written back exactly as they were
// read, so comments, unknown keys and unknown values survive in their order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace settings {

inline constexpr std::uint32_t kRegSz = 1;
inline constexpr std::uint32_t kRegExpandSz = 2;
inline constexpr std::uint32_t kRegBinary = 3;
inline constexpr std::uint32_t kRegDword = 4;

struct RegValue {
  std::uint32_t type = kRegSz;
  std::string data;  // raw bytes, as the registry would hold them

  static RegValue String(const std::string& text);  // the text and its zero
  static RegValue Dword(std::uint32_t number);
  bool operator==(const RegValue& other) const { return type == other.type && data == other.data; }
};

// One logical line of the file: a value, a deleted value, or anything kept
// verbatim (blank lines, comments).
struct RegLine {
  enum class Kind { kVerbatim, kValue, kDeleted };
  Kind kind = Kind::kVerbatim;
  std::string name;  // "" is the key's default value, written @
  RegValue value;
  std::string text;  // as read (continuation lines joined by '\n'); empty once changed
};

struct RegKey {
  std::string path;    // between the brackets, e.g. HKEY_CURRENT_USER\SOFTWARE\Tarnwick
  std::string header;  // the bracket line as read; empty for a key added by the program
  std::vector<RegLine> lines;
};

class RegDocument {
 public:
  // Parses a whole file. Returns nothing when the text is not a registry
  // export this parser understands; `error` then says where and why. Text
  // with nothing but blanks parses as an empty document.
  static std::optional<RegDocument> Parse(const std::string& text, std::string* error = nullptr);
  std::string Serialize() const;

  // Key paths and value names are matched without regard to ASCII case, as
  // the registry does. A key may appear in several sections; like an import,
  // the last line naming a value wins.
  bool HasKey(const std::string& path) const;
  void AddKey(const std::string& path);
  // nullptr when the key or the value is missing.
  const RegValue* Find(const std::string& path, const std::string& name) const;
  // Replaces the value where it was last defined, or appends it to the last
  // section of the key. False when the key does not exist.
  bool Set(const std::string& path, const std::string& name, const RegValue& value);

  const std::vector<RegKey>& Keys() const { return keys_; }

 private:
  RegLine* LastDefinition(const std::string& path, const std::string& name);

  std::string header_ = "REGEDIT4";  // unless the file says otherwise
  std::vector<RegLine> preamble_;  // verbatim lines between the header and the first key
  std::vector<RegKey> keys_;
  bool crlf_ = false;
};

// One value line in the form the program writes it (without line end).
std::string FormatValueLine(const std::string& name, const RegValue& value);

}  // namespace settings
