/*
 * Reads and writes registry export text with a REGEDIT4 or version 5 header, held as a RegDocument
 * whose lines keep their original text, so a hand-edited file comes back unchanged except where
 * Set touches it. Parse splits the input into lines, notes whether the first line ended in CRLF,
 * and files each line under the preamble or the current key, with ParseValueLine decoding quoted
 * text, dword: and hex lists that may span lines. Serialize writes stored text where a line has it
 * and formats the rest through FormatValueLine. Lookups match key paths and value names without
 * ASCII case, and the last definition of a name wins.
 */
#include "settings/reg_file.h"

#include <cstddef>

namespace settings {
namespace {

constexpr const char* kRegedit4 = "REGEDIT4";
constexpr const char* kRegedit5 = "Windows Registry Editor Version 5.00";

// Only ASCII letters fold; other bytes, UTF-8 included, must match exactly.
char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

// Returns false as soon as the text ends before the prefix does, so at may be anywhere up to the
// text's end.
bool StartsWithNoCase(const std::string& text, std::size_t at, const char* prefix) {
  for (std::size_t i = 0; prefix[i] != '\0'; ++i) {
    if (at + i >= text.size() || LowerAscii(text[at + i]) != LowerAscii(prefix[i])) return false;
  }
  return true;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Carriage returns count as blanks here, so a line with stray \r trims to its content.
std::string Trim(const std::string& text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && (IsBlank(text[begin]) || text[begin] == '\r')) ++begin;
  while (end > begin && (IsBlank(text[end - 1]) || text[end - 1] == '\r')) --end;
  return text.substr(begin, end - begin);
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// 1 to 8 hex digits; false on anything else.
bool ParseHex32(const std::string& text, std::uint32_t* number) {
  // More than 8 digits could overflow 32 bits, so they are refused rather than wrapped; leading
  // zeros count too, so 000000001 fails.
  if (text.empty() || text.size() > 8) return false;
  std::uint32_t value = 0;
  for (char c : text) {
    const int digit = HexDigit(c);
    if (digit < 0) return false;
    value = (value << 4) | static_cast<std::uint32_t>(digit);
  }
  *number = value;
  return true;
}

// Escapes only the two characters that ReadQuoted unescapes, so ReadQuoted gives back exactly this
// text: C:\Games is written as "C:\\Games".
std::string Quote(const std::string& text) {
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '\\' || c == '"') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

// Reads a quoted text starting at text[*pos] == '"'. Only \\ and \" are
// escapes; any other backslash stands for itself, which is what a hand-typed
// Windows path such as "C:\Games" means.
bool ReadQuoted(const std::string& text, std::size_t* pos, std::string* out) {
  // Begins just past the opening quote; on success *pos lands just after the closing one.
  std::size_t i = *pos + 1;
  out->clear();
  while (i < text.size()) {
    const char c = text[i];
    if (c == '"') {
      *pos = i + 1;
      return true;
    }
    if (c == '\\' && i + 1 < text.size() && (text[i + 1] == '\\' || text[i + 1] == '"')) {
      *out += text[i + 1];
      i += 2;
      continue;
    }
    *out += c;
    ++i;
  }
  // An unclosed quote returns false and leaves *pos where it was.
  return false;
}

bool OnlyBlanksFrom(const std::string& text, std::size_t pos) {
  for (std::size_t i = pos; i < text.size(); ++i) {
    if (!IsBlank(text[i])) return false;
  }
  return true;
}

bool ParseHexBytes(const std::string& list, std::string* bytes) {
  bytes->clear();
  std::size_t start = 0;
  // The <= lets an empty list run once and succeed with zero bytes.
  while (start <= list.size()) {
    std::size_t comma = list.find(',', start);
    const bool last = comma == std::string::npos;
    if (last) comma = list.size();
    std::string token;
    for (std::size_t i = start; i < comma; ++i) {
      // Blanks and newlines inside a token are ignored, so "0 1" reads as the byte 01.
      if (!IsBlank(list[i]) && list[i] != '\n') token += list[i];
    }
    if (token.empty()) {
      // "hex:" holds no bytes, and a trailing comma is harmless.
      if (!last) return false;
    } else {
      // A byte has at most two digits; a single digit such as 1 reads as 0x01.
      if (token.size() > 2) return false;
      std::uint32_t byte = 0;
      if (!ParseHex32(token, &byte)) return false;
      *bytes += static_cast<char>(byte);
    }
    if (last) break;
    start = comma + 1;
  }
  return true;
}

struct LineSource {
  const std::vector<std::string>& lines;
  // ParseValueLine reads its first line at next - 1, so Parse must have advanced past it before
  // the call.
  std::size_t next;  // index of the next unread line
};

// Parses one value line (lines[index], maybe continued on following lines).
bool ParseValueLine(LineSource* source, RegLine* out, std::string* why) {
  const std::string& first = source->lines[source->next - 1];
  std::string text = first;
  std::size_t pos = 0;
  while (pos < text.size() && IsBlank(text[pos])) ++pos;

  RegLine line;
  // @ stands for the default value, whose name stays empty.
  if (text[pos] == '@') {
    ++pos;
  } else if (!ReadQuoted(text, &pos, &line.name)) {
    *why = "the value name has no closing quote";
    return false;
  }
  while (pos < text.size() && IsBlank(text[pos])) ++pos;
  if (pos >= text.size() || text[pos] != '=') {
    *why = "'=' expected after the value name";
    return false;
  }
  ++pos;
  while (pos < text.size() && IsBlank(text[pos])) ++pos;

  if (pos < text.size() && text[pos] == '"') {
    std::string content;
    if (!ReadQuoted(text, &pos, &content)) {
      *why = "the text has no closing quote";
      return false;
    }
    if (!OnlyBlanksFrom(text, pos)) {
      *why = "unexpected characters after the text";
      return false;
    }
    line.kind = RegLine::Kind::kValue;
    line.value = RegValue::String(content);
  } else if (pos < text.size() && text[pos] == '-' && OnlyBlanksFrom(text, pos + 1)) {
    line.kind = RegLine::Kind::kDeleted;
  } else if (StartsWithNoCase(text, pos, "dword:")) {
    std::uint32_t number = 0;
    // The substr skips the six characters of dword:, and Trim lets blanks follow it, so "dword:
    // ff" reads as 255.
    if (!ParseHex32(Trim(text.substr(pos + 6)), &number)) {
      *why = "a dword needs 1 to 8 hex digits";
      return false;
    }
    line.kind = RegLine::Kind::kValue;
    line.value = RegValue::Dword(number);
  } else if (StartsWithNoCase(text, pos, "hex")) {
    pos += 3;
    std::uint32_t type = kRegBinary;
    if (pos < text.size() && text[pos] == '(') {
      const std::size_t close = text.find(')', pos);
      // The type in the parentheses is hex too: hex(b) is type 11, while plain hex: keeps the
      // binary type.
      if (close == std::string::npos || !ParseHex32(text.substr(pos + 1, close - pos - 1), &type)) {
        *why = "hex(N) needs a hex type number";
        return false;
      }
      pos = close + 1;
    }
    if (pos >= text.size() || text[pos] != ':') {
      *why = "':' expected after hex";
      return false;
    }
    std::string list = text.substr(pos + 1);
    // A trailing backslash continues the byte list on the next line.
    for (;;) {
      std::string trimmed = Trim(list);
      if (trimmed.empty() || trimmed.back() != '\\') {
        list = trimmed;
        break;
      }
      if (source->next >= source->lines.size()) {
        *why = "the byte list continues past the end of the file";
        return false;
      }
      // Advancing next here keeps Parse from reading the continuation as a line of its own.
      const std::string& more = source->lines[source->next++];
      text += '\n';
      text += more;
      trimmed.pop_back();
      list = trimmed + Trim(more);
    }
    line.kind = RegLine::Kind::kValue;
    line.value.type = type;
    if (!ParseHexBytes(list, &line.value.data)) {
      *why = "bytes must be two hex digits separated by commas";
      return false;
    }
  } else {
    *why = "unknown value data (expected \"text\", dword:, hex: or hex(N):)";
    return false;
  }
  // The raw text, continuation lines joined by \n, is what Serialize writes back while the line is
  // left untouched.
  line.text = text;
  *out = std::move(line);
  return true;
}

std::string HexList(const std::string& prefix, const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  // Wrapped like a registry export so that long data stays editable.
  constexpr std::size_t kWidth = 77;
  std::string out = prefix;
  std::size_t column = prefix.size();
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (i > 0) {
      if (column + 3 > kWidth) {
        out += ",\\\n  ";
        column = 2;
      } else {
        out += ',';
        ++column;
      }
    }
    out += kDigits[byte >> 4];
    out += kDigits[byte & 0xf];
    column += 2;
  }
  return out;
}

// Only a string whose single NUL is its last byte and which holds no line break is written as
// quoted text; any other string falls to a hex form.
bool IsPlainString(const RegValue& value) {
  if (value.type != kRegSz || value.data.empty()) return false;
  // The first NUL must be the last byte: a missing terminator or an inner NUL fails here.
  if (value.data.find('\0') != value.data.size() - 1) return false;
  return value.data.find_first_of("\r\n") == std::string::npos;
}

bool IsBlankLine(const RegLine& line) {
  return line.kind == RegLine::Kind::kVerbatim && Trim(line.text).empty();
}

}  // namespace

RegValue RegValue::String(const std::string& text) {
  RegValue value;
  value.type = kRegSz;
  value.data = text;
  value.data += '\0';
  return value;
}

RegValue RegValue::Dword(std::uint32_t number) {
  RegValue value;
  value.type = kRegDword;
  // Little-endian: 0x12345678 is stored as the bytes 78 56 34 12, the order FormatValueLine reads
  // back.
  for (int i = 0; i < 4; ++i) value.data += static_cast<char>((number >> (8 * i)) & 0xff);
  return value;
}

std::string FormatValueLine(const std::string& name, const RegValue& value) {
  std::string line = name.empty() ? "@" : Quote(name);
  line += '=';
  if (IsPlainString(value)) {
    line += Quote(value.data.substr(0, value.data.size() - 1));
  } else if (value.type == kRegDword && value.data.size() == 4) {
    std::uint32_t number = 0;
    for (int i = 3; i >= 0; --i) number = (number << 8) | static_cast<unsigned char>(value.data[i]);
    static const char kDigits[] = "0123456789abcdef";
    line += "dword:";
    // Always eight digits, so 255 prints as dword:000000ff.
    for (int shift = 28; shift >= 0; shift -= 4) line += kDigits[(number >> shift) & 0xf];
  } else if (value.type == kRegBinary) {
    line = HexList(line + "hex:", value.data);
  } else {
    static const char kDigits[] = "0123456789abcdef";
    std::string type;
    std::uint32_t t = value.type;
    // A do-while, so type 0 still prints one digit, as hex(0):.
    do {
      type.insert(type.begin(), kDigits[t & 0xf]);
      t >>= 4;
    } while (t != 0);
    line = HexList(line + "hex(" + type + "):", value.data);
  }
  return line;
}

std::optional<RegDocument> RegDocument::Parse(const std::string& input, std::string* error) {
  std::string scratch;
  std::string& why = error != nullptr ? *error : scratch;
  why.clear();

  std::size_t start = 0;
  // A UTF-8 byte order mark before the header is skipped.
  if (input.compare(0, 3, "\xEF\xBB\xBF") == 0) start = 3;
  std::vector<std::string> lines;
  RegDocument doc;
  // REGEDIT4 stays the header when the input holds only blank lines.
  doc.header_ = kRegedit4;
  bool firstLine = true;
  while (start < input.size()) {
    std::size_t end = input.find('\n', start);
    if (end == std::string::npos) end = input.size();
    std::string line = input.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') {
      // Stray carriage returns go with the one of a CRLF line end.
      while (!line.empty() && line.back() == '\r') line.pop_back();
      // Only the first line's ending sets crlf_, and Serialize then uses that ending for every
      // line.
      if (firstLine) doc.crlf_ = true;
    }
    firstLine = false;
    lines.push_back(std::move(line));
    // A final newline leaves no empty last line, since start then equals the input's size.
    start = end + 1;
  }

  LineSource source{lines, 0};
  while (source.next < lines.size() && Trim(lines[source.next]).empty()) ++source.next;
  if (source.next == lines.size()) return doc;  // nothing but blanks

  const std::string header = Trim(lines[source.next++]);
  if (header != kRegedit4 && header != kRegedit5) {
    // next was just advanced, so it equals the header's 1-based line number.
    why = "line " + std::to_string(source.next) + ": not a registry export (no REGEDIT4 header)";
    return std::nullopt;
  }
  doc.header_ = header;

  while (source.next < lines.size()) {
    const std::size_t number = source.next + 1;
    const std::string& raw = lines[source.next++];
    const std::string trimmed = Trim(raw);
    // Lines before any key go to the preamble; every later line joins the last key opened.
    std::vector<RegLine>& target = doc.keys_.empty() ? doc.preamble_ : doc.keys_.back().lines;
    if (trimmed.empty() || trimmed[0] == ';') {
      RegLine line;
      line.text = raw;
      target.push_back(std::move(line));
    } else if (trimmed[0] == '[') {
      if (trimmed.back() != ']') {
        why = "line " + std::to_string(number) + ": a key line must end with ']'";
        return std::nullopt;
      }
      RegKey key;
      // Only the brackets are dropped; everything between them, a leading '-' included, is the
      // path.
      key.path = trimmed.substr(1, trimmed.size() - 2);
      // The raw line is kept so Serialize writes the key back exactly as read.
      key.header = raw;
      doc.keys_.push_back(std::move(key));
    } else if (trimmed[0] == '"' || trimmed[0] == '@') {
      if (doc.keys_.empty()) {
        why = "line " + std::to_string(number) + ": a value before the first key";
        return std::nullopt;
      }
      RegLine line;
      if (!ParseValueLine(&source, &line, &why)) {
        // The reason gets the number of the value's first line, even when a hex list continued
        // past it.
        why = "line " + std::to_string(number) + ": " + why;
        return std::nullopt;
      }
      target.push_back(std::move(line));
    } else {
      why = "line " + std::to_string(number) + ": neither a key, a value nor a comment";
      return std::nullopt;
    }
  }
  return doc;
}

std::string RegDocument::Serialize() const {
  const char* eol = crlf_ ? "\r\n" : "\n";
  std::string out;
  bool lastBlank = false;
  // Each text is split at \n, so a multi-line hex value gets the document's line ending between
  // its lines too.
  auto emit = [&](const std::string& text) {
    std::size_t start = 0;
    for (;;) {
      const std::size_t end = text.find('\n', start);
      out.append(text, start, end == std::string::npos ? std::string::npos : end - start);
      out += eol;
      if (end == std::string::npos) break;
      start = end + 1;
    }
    // lastBlank records whether the last thing written was blank, so a new key is not given a
    // second separating blank line.
    lastBlank = Trim(text).empty();
  };
  auto emitLine = [&](const RegLine& line) {
    // A line with stored text is written as read; Set clears the text, so only changed or new
    // lines are formatted.
    if (!line.text.empty() || line.kind == RegLine::Kind::kVerbatim) {
      emit(line.text);
    } else if (line.kind == RegLine::Kind::kValue) {
      emit(FormatValueLine(line.name, line.value));
    } else {
      emit((line.name.empty() ? std::string("@") : Quote(line.name)) + "=-");
    }
  };

  emit(header_);
  for (const RegLine& line : preamble_) emitLine(line);
  for (const RegKey& key : keys_) {
    if (key.header.empty()) {
      // A key from AddKey has no header: a blank line is put before it unless the previous line
      // was already blank.
      if (!lastBlank) emit("");
      emit("[" + key.path + "]");
    } else {
      emit(key.header);
    }
    for (const RegLine& line : key.lines) emitLine(line);
  }
  return out;
}

bool RegDocument::HasKey(const std::string& path) const {
  for (const RegKey& key : keys_) {
    if (SameNoCase(key.path, path)) return true;
  }
  return false;
}

void RegDocument::AddKey(const std::string& path) {
  RegKey key;
  key.path = path;
  keys_.push_back(std::move(key));
}

const RegValue* RegDocument::Find(const std::string& path, const std::string& name) const {
  // The const_cast only lets Find share the search; the line found is only read here.
  const RegLine* found = const_cast<RegDocument*>(this)->LastDefinition(path, name);
  if (found == nullptr || found->kind != RegLine::Kind::kValue) return nullptr;
  return &found->value;
}

RegLine* RegDocument::LastDefinition(const std::string& path, const std::string& name) {
  RegLine* found = nullptr;
  for (RegKey& key : keys_) {
    if (!SameNoCase(key.path, path)) continue;
    for (RegLine& line : key.lines) {
      // Every match replaces the previous one, so the last definition wins, across repeated key
      // sections as well.
      if (line.kind != RegLine::Kind::kVerbatim && SameNoCase(line.name, name)) found = &line;
    }
  }
  return found;
}

bool RegDocument::Set(const std::string& path, const std::string& name, const RegValue& value) {
  // A name the file format cannot hold on one line is refused.
  if (name.find_first_of(std::string("\r\n\0", 3)) != std::string::npos) return false;
  if (RegLine* line = LastDefinition(path, name)) {
    line->kind = RegLine::Kind::kValue;
    line->value = value;
    // Clearing the text makes Serialize format the new value instead of echoing the old line.
    line->text.clear();
    return true;
  }
  RegKey* last = nullptr;
  for (RegKey& key : keys_) {
    // The new value goes into the last section of that path, after any earlier definitions, so it
    // is the one that counts.
    if (SameNoCase(key.path, path)) last = &key;
  }
  // Set adds no key: without an AddKey first, a missing path returns false.
  if (last == nullptr) return false;
  // New values go after the key's last value, before the blank lines that
  // separate it from the next key.
  std::size_t at = last->lines.size();
  while (at > 0 && IsBlankLine(last->lines[at - 1])) --at;
  RegLine line;
  line.kind = RegLine::Kind::kValue;
  line.name = name;
  line.value = value;
  last->lines.insert(last->lines.begin() + static_cast<std::ptrdiff_t>(at), std::move(line));
  return true;
}

}  // namespace settings
