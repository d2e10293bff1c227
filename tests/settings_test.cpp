/*
 * Tests a settings store that keeps named values in a REGEDIT4-style text file, together with its
 * parser, the default store's folder lookup and the launcher lookup. Each SettingsStoreTest gets a
 * fresh temporary root, and its store points at a "tarnwick" folder inside it that exists only
 * once Plant or a write makes it. Most tests plant exact file text, call the store's read, write
 * or update functions, and then compare return codes and the file's bytes. The concurrency tests
 * fork writers through RunConcurrentWriters, so several processes work on one file at once. The
 * lookup tests set HOME, XDG_CONFIG_HOME and PATH and put them back in TearDown.
 */
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "settings/reg_file.h"
#include "settings/settings_store.h"
#include "settings/steam_exe.h"
#include "support/concurrent_writers.h"
#include "support/temp_dir.h"
#include "util/unique_fd.h"

namespace {

using settings::RegDocument;
using settings::RegValue;

// Filler byte for the read buffer: the first byte still holding it marks where ReadString stopped
// writing, so none of the expected texts may contain '#'.
constexpr char kUntouched = '#';
// The smallest file the store writes: the header, a blank line and the settings key's section.
// Cases append value lines to it.
constexpr const char* kHeader = "REGEDIT4\n\n[HKEY_CURRENT_USER\\SOFTWARE\\Tarnwick]\n";

// lstat does not follow links, so a dangling link or a fifo counts as present too.
bool Exists(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

// Sorted so tests can compare against a fixed list whatever order readdir gives. A folder that
// cannot be opened gives an empty list.
std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// rfind with start position 0 only matches at the front, so this is a prefix test; it returns full
// paths ready to read.
std::vector<std::string> CorruptCopies(const std::string& folder) {
  std::vector<std::string> found;
  for (const std::string& name : FilesIn(folder)) {
    if (name.rfind("registry.reg.corrupt-", 0) == 0) found.push_back(folder + "/" + name);
  }
  return found;
}

// Builds the string byte by byte, so zero bytes can sit inside it: Bytes({'a', 0, 'b', 0}) is four
// bytes long, where a literal would end at the first zero.
std::string Bytes(std::initializer_list<int> bytes) {
  std::string out;
  for (int b : bytes) out += static_cast<char>(b);
  return out;
}

// Each test gets its own temporary root, so planted files and leftovers never carry over from one
// test to the next.
class SettingsStoreTest : public testing::Test {
 protected:
  std::string Folder() const { return root_.Path() + "/tarnwick"; }
  std::string File() const { return Folder() + "/registry.reg"; }
  // mkdir fails harmlessly when the folder already exists; only the file text matters here.
  void Plant(const std::string& text) const {
    ::mkdir(Folder().c_str(), 0700);
    WriteWholeFile(File(), text);
  }

  // root_ must be declared before store_: members start in declaration order, and store_'s
  // initializer calls Folder(), which reads root_.Path().
  TempDir root_;
  SettingsStore store_{Folder()};
};

// --- reads: every result of the string and number reads ---------------------

struct StringReadCase {
  const char* what;
  // nullopt means no file at all, which is a different case from an empty file.
  std::optional<std::string> file;  // nullopt: no file at all
  const char* name;
  // Passed to ReadString as the buffer size; the buffer itself always holds 2048 bytes, so a write
  // past the capacity stays visible.
  std::size_t capacity;
  // The expected return: the text's length on success, -1 on any failure.
  int result;
  // The exact bytes ReadString must leave in the buffer, even when the read fails.
  std::string text;  // what the buffer holds afterwards
};

class StringReadTest : public SettingsStoreTest, public testing::WithParamInterface<StringReadCase> {};

TEST_P(StringReadTest, ReadsAsTheRegistryWould) {
  const StringReadCase& c = GetParam();
  if (c.file) Plant(*c.file);
  // Twice the largest capacity used, so an overrun past 1024 bytes lands on filler and fails the
  // checks below.
  std::vector<char> buffer(2048, kUntouched);
  EXPECT_EQ(store_.ReadString(c.name, buffer.data(), c.capacity), c.result);
  // n counts every byte ReadString changed, up to the first filler byte.
  std::size_t n = 0;
  while (n < buffer.size() && buffer[n] != kUntouched) ++n;
  EXPECT_EQ(std::string(buffer.data(), n), c.text);
  // Every byte past the written text must still be filler: no stray writes beyond it.
  for (std::size_t i = n; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], kUntouched) << "byte " << i;
  if (c.file) {
    // A read must never rewrite or normalize the file.
    EXPECT_EQ(ReadWholeFile(File()), *c.file) << "a read changed the file";
  }
}

// Values on each side of the 1024-byte capacity: 1023 characters fit, while 1024 characters fail.
const std::string k1023(1023, 'a');
const std::string k1024(1024, 'a');

// Hex in the file's own form: two lowercase digits per byte, separated by commas, so "ab" gives
// "61,62". The unsigned cast turns a high byte such as 0xe9 into "e9" and never into a negative
// index.
std::string HexOf(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (char b : bytes) {
    if (!out.empty()) out += ',';
    out += digits[static_cast<unsigned char>(b) >> 4];
    out += digits[static_cast<unsigned char>(b) & 0xf];
  }
  return out;
}

// The cases show the rules. A missing file, key or value gives -1 and writes nothing. The text
// stops at the first zero byte, and the value's type is ignored. The text needs one more byte than
// its length: "abcdef" succeeds with capacity 7, but with capacity 6 the result is -1 and "abcde"
// is still written. A quoted 1024-character value writes nothing, while 1024 hex bytes without a
// zero leave 1023 of them. A line that does not parse makes the whole file unreadable.
INSTANTIATE_TEST_SUITE_P(
    Cases, StringReadTest,
    testing::Values(
        StringReadCase{"no file", std::nullopt, "GamePath", 1024, -1, ""},
        StringReadCase{"empty file", "", "GamePath", 1024, -1, ""},
        StringReadCase{"other key only", "REGEDIT4\n\n[HKEY_CURRENT_USER\\SOFTWARE\\Other]\n\"GamePath\"=\"x\"\n",
                       "GamePath", 1024, -1, ""},
        StringReadCase{"subkey is not the key", "REGEDIT4\n\n[HKEY_CURRENT_USER\\SOFTWARE\\Tarnwick\\Sub]\n\"GamePath\"=\"x\"\n",
                       "GamePath", 1024, -1, ""},
        StringReadCase{"missing value", std::string(kHeader) + "\"Other\"=\"x\"\n", "GamePath", 1024, -1, ""},
        StringReadCase{"empty text", std::string(kHeader) + "\"GamePath\"=\"\"\n", "GamePath", 1024, 0, ""},
        StringReadCase{"plain text", std::string(kHeader) + "\"GamePath\"=\"/usr/bin/steam\"\n", "GamePath", 1024, 14,
                       "/usr/bin/steam"},
        StringReadCase{"no terminating zero", std::string(kHeader) + "\"GamePath\"=hex(1):61,62,63\n", "GamePath", 1024, 3,
                       "abc"},
        StringReadCase{"terminating zero", std::string(kHeader) + "\"GamePath\"=hex(1):61,62,63,00\n", "GamePath", 1024, 3,
                       "abc"},
        StringReadCase{"text ends at the first zero", std::string(kHeader) + "\"GamePath\"=hex(1):61,00,62\n", "GamePath",
                       1024, 1, "a"},
        StringReadCase{"type is not checked", std::string(kHeader) + "\"GamePath\"=dword:00636261\n", "GamePath", 1024, 3,
                       "abc"},
        StringReadCase{"zero bytes", std::string(kHeader) + "\"GamePath\"=hex:\n", "GamePath", 1024, 0, ""},
        StringReadCase{"only a zero", std::string(kHeader) + "\"GamePath\"=hex:00,61\n", "GamePath", 1024, 0, ""},
        StringReadCase{"1023 characters", std::string(kHeader) + "\"GamePath\"=\"" + k1023 + "\"\n", "GamePath", 1024, 1023,
                       k1023},
        StringReadCase{"1024 characters", std::string(kHeader) + "\"GamePath\"=\"" + k1024 + "\"\n", "GamePath", 1024, -1,
                       ""},
        StringReadCase{"1024 bytes without zero", std::string(kHeader) + "\"GamePath\"=hex(1):" + HexOf(k1024) + "\n",
                       "GamePath", 1024, -1, k1023},
        StringReadCase{"1025 bytes", std::string(kHeader) + "\"GamePath\"=hex(1):" + HexOf(k1024 + "a") + "\n",
                       "GamePath", 1024, -1, ""},
        StringReadCase{"fits the capacity", std::string(kHeader) + "\"GamePath\"=\"abcdef\"\n", "GamePath", 7, 6, "abcdef"},
        StringReadCase{"one too long", std::string(kHeader) + "\"GamePath\"=\"abcdef\"\n", "GamePath", 6, -1, "abcde"},
        StringReadCase{"capacity zero", std::string(kHeader) + "\"GamePath\"=\"abcdef\"\n", "GamePath", 0, -1, ""},
        StringReadCase{"names ignore case", std::string(kHeader) + "\"gamepath\"=\"x\"\n", "GAMEPATH", 1024, 1, "x"},
        StringReadCase{"keys ignore case", "REGEDIT4\n\n[hkey_current_user\\software\\TARNWICK]\n\"GamePath\"=\"x\"\n",
                       "GamePath", 1024, 1, "x"},
        StringReadCase{"last definition wins", std::string(kHeader) + "\"GamePath\"=\"old\"\n\"GamePath\"=\"new\"\n",
                       "GamePath", 1024, 3, "new"},
        StringReadCase{"key in two sections",
                       std::string(kHeader) + "\"GamePath\"=\"old\"\n\n[HKEY_CURRENT_USER\\SOFTWARE\\Tarnwick]\n\"GamePath\"=\"new\"\n",
                       "GamePath", 1024, 3, "new"},
        StringReadCase{"deleted value", std::string(kHeader) + "\"GamePath\"=\"old\"\n\"GamePath\"=-\n", "GamePath", 1024, -1,
                       ""},
        StringReadCase{"escapes", std::string(kHeader) + "\"GamePath\"=\"C:\\\\Games\\\\\\\"x\\\"\"\n", "GamePath", 1024, 12,
                       "C:\\Games\\\"x\""},
        StringReadCase{"lone backslashes", std::string(kHeader) + "\"GamePath\"=\"C:\\Games\\Steam\"\n", "GamePath", 1024,
                       14, "C:\\Games\\Steam"},
        StringReadCase{"8-bit text", std::string(kHeader) + "\"GamePath\"=\"caf\xe9\"\n", "GamePath", 1024, 4,
                       "caf\xe9"},
        StringReadCase{"CRLF lines", "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\SOFTWARE\\Tarnwick]\r\n\"GamePath\"=\"x y\"\r\n",
                       "GamePath", 1024, 3, "x y"},
        StringReadCase{"byte order mark and version 5 header",
                       "\xEF\xBB\xBFWindows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\SOFTWARE\\Tarnwick]\n\"GamePath\"=\"x\"\n",
                       "GamePath", 1024, 1, "x"},
        StringReadCase{"blanks around =", std::string(kHeader) + "  \"GamePath\" = \"x\"  \n", "GamePath", 1024, 1, "x"},
        StringReadCase{"hex continued on more lines",
                       std::string(kHeader) + "\"GamePath\"=hex(1):61,62,\\\n  63,64,\\\n  65\n", "GamePath", 1024, 5, "abcde"},
        StringReadCase{"default value", std::string(kHeader) + "@=\"x\"\n", "", 1024, 1, "x"},
        StringReadCase{"corrupt file", std::string(kHeader) + "\"GamePath\"=\"x\"\nthis is not a value\n", "GamePath", 1024,
                       -1, ""},
        StringReadCase{"no header", "[HKEY_CURRENT_USER\\SOFTWARE\\Tarnwick]\n\"GamePath\"=\"x\"\n", "GamePath", 1024, -1,
                       ""}));

struct DwordReadCase {
  const char* what;
  std::optional<std::string> file;
  const char* name;
  // The expected return of ReadDword. 0 also stands for a missing value or an unreadable file.
  std::int32_t result;
};

class DwordReadTest : public SettingsStoreTest, public testing::WithParamInterface<DwordReadCase> {};

// The cases show one to four data bytes read little-endian, whatever the type: hex:01,02 gives
// 0x0201. The string "1" (0x31 plus its terminating zero, two bytes) gives 0x31, while "1000" plus
// its zero is five bytes and gives 0.
TEST_P(DwordReadTest, TakesOneToFourBytesOfAnyType) {
  const DwordReadCase& c = GetParam();
  if (c.file) Plant(*c.file);
  EXPECT_EQ(store_.ReadDword(c.name), c.result);
}

// Value names match without regard to case, as "serverviewupdateinterval" shows. Five or eight
// bytes, and a dword with nine digits, all give 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, DwordReadTest,
    testing::Values(DwordReadCase{"no file", std::nullopt, "GetListOnStartup", 0},
                    DwordReadCase{"missing", std::string(kHeader) + "\"Other\"=dword:00000001\n", "GetListOnStartup", 0},
                    DwordReadCase{"stored zero", std::string(kHeader) + "\"GetListOnStartup\"=dword:00000000\n",
                                  "GetListOnStartup", 0},
                    DwordReadCase{"stored 2", std::string(kHeader) + "\"GetListOnStartup\"=dword:00000002\n",
                                  "GetListOnStartup", 2},
                    DwordReadCase{"1000 ms", std::string(kHeader) + "\"ServerViewUpdateInterval\"=dword:000003e8\n",
                                  "serverviewupdateinterval", 1000},
                    DwordReadCase{"short hex", std::string(kHeader) + "\"X\"=dword:3E8\n", "X", 1000},
                    DwordReadCase{"negative", std::string(kHeader) + "\"X\"=dword:ffffffff\n", "X", -1},
                    DwordReadCase{"five bytes", std::string(kHeader) + "\"X\"=hex(4):01,00,00,00,00\n", "X", 0},
                    DwordReadCase{"eight bytes", std::string(kHeader) + "\"X\"=hex(b):01,00,00,00,00,00,00,00\n", "X", 0},
                    DwordReadCase{"one byte", std::string(kHeader) + "\"X\"=hex:07\n", "X", 7},
                    DwordReadCase{"two bytes", std::string(kHeader) + "\"X\"=hex(0):01,02\n", "X", 0x0201},
                    DwordReadCase{"no bytes", std::string(kHeader) + "\"X\"=hex:\n", "X", 0},
                    DwordReadCase{"a string", std::string(kHeader) + "\"X\"=\"1\"\n", "X", 0x31},
                    DwordReadCase{"a long string", std::string(kHeader) + "\"X\"=\"1000\"\n", "X", 0},
                    DwordReadCase{"corrupt file", std::string(kHeader) + "\"X\"=dword:000000001\n", "X", 0}));

// --- writes -------------------------------------------------------------------

TEST_F(SettingsStoreTest, NumberWriteWithoutTheKeyFailsAndCreatesNothing) {
  // A number write never creates the key: with no file it fails, and the folder is not even made.
  EXPECT_EQ(store_.WriteDword("GetListOnStartup", 1), -1);
  EXPECT_FALSE(Exists(Folder())) << "the folder was created";

  // A file that holds only another key must come back byte for byte unchanged after the failed
  // write.
  const std::string otherKey = "REGEDIT4\n\n[HKEY_CURRENT_USER\\SOFTWARE\\Other]\n\"X\"=dword:00000001\n";
  Plant(otherKey);
  EXPECT_EQ(store_.WriteDword("GetListOnStartup", 1), -1);
  EXPECT_EQ(ReadWholeFile(File()), otherKey);
  EXPECT_EQ(store_.ReadDword("GetListOnStartup"), 0);
}

TEST_F(SettingsStoreTest, StringWriteCreatesTheKeyThenNumbersCanBeWritten) {
  // The first string write makes the folder, the file, the header and the key section.
  ASSERT_EQ(store_.WriteString("Version", "1"), 0);
  EXPECT_EQ(ReadWholeFile(File()), std::string(kHeader) + "\"Version\"=\"1\"\n");
  ASSERT_EQ(store_.WriteDword("ServerViewUpdateInterval", 1000), 0);
  ASSERT_EQ(store_.WriteDword("Negative", -2), 0);
  ASSERT_EQ(store_.WriteString("GamePath", "C:\\Steam\\\"steam\".exe"), 0);
  // Rewriting Version keeps its place at the top of the section, and new values are appended in
  // the order they were written.
  ASSERT_EQ(store_.WriteString("Version", "2"), 0);
  // Dwords are written as eight lowercase hex digits, so -2 becomes fffffffe. Backslashes and
  // quotes in strings are escaped with a backslash.
  EXPECT_EQ(ReadWholeFile(File()), std::string(kHeader) +
                                       "\"Version\"=\"2\"\n"
                                       "\"ServerViewUpdateInterval\"=dword:000003e8\n"
                                       "\"Negative\"=dword:fffffffe\n"
                                       "\"GamePath\"=\"C:\\\\Steam\\\\\\\"steam\\\".exe\"\n");
  EXPECT_EQ(store_.ReadDword("ServerViewUpdateInterval"), 1000);
  EXPECT_EQ(store_.ReadDword("Negative"), -2);
  char buffer[1024] = {};
  // The returned 20 is the length after unescaping, not the length of the escaped form in the
  // file.
  EXPECT_EQ(store_.ReadString("GamePath", buffer, sizeof buffer), 20);
  EXPECT_STREQ(buffer, "C:\\Steam\\\"steam\".exe");
}

TEST_F(SettingsStoreTest, EveryValueTypeSurvivesTheFile) {
  struct Case {
    std::string name;
    RegValue value;
  };
  std::string binary;
  // i * 7 truncated to a char runs through many byte values. At 300 bytes the value is far too
  // long for one line, so the 80-column check below covers the wrapped hex.
  for (int i = 0; i < 300; ++i) binary += static_cast<char>(i * 7);
  const std::vector<Case> cases = {
      {"Plain", RegValue::String("text with blanks")},
      {"Empty", RegValue::String("")},
      {"Quotes", RegValue::String("say \"hi\" \\ bye \\")},
      {"HighBytes", RegValue::String("caf\xe9 \x80\xff")},
      {"Newline", RegValue::String("two\nlines\r")},
      {"NoZero", RegValue{settings::kRegSz, "abc"}},
      {"InnerZero", RegValue{settings::kRegSz, Bytes({'a', 0, 'b', 0})}},
      {"Number", RegValue::Dword(0x12345678)},
      {"ShortNumber", RegValue{settings::kRegDword, Bytes({1, 2})}},
      {"LongNumber", RegValue{settings::kRegDword, Bytes({1, 0, 0, 0, 0})}},
      {"Binary", RegValue{settings::kRegBinary, binary}},
      {"EmptyBinary", RegValue{settings::kRegBinary, ""}},
      {"Expand", RegValue{settings::kRegExpandSz, Bytes({'%', 'H', '%', 0})}},
      {"Multi", RegValue{7, Bytes({'a', 0, 'b', 0, 0})}},
      {"Qword", RegValue{11, Bytes({1, 2, 3, 4, 5, 6, 7, 8})}},
      {"None", RegValue{0, Bytes({9})}},
      {"HugeType", RegValue{0xffffffffu, Bytes({0xab})}},
      {"name with \"quotes\" and \\", RegValue::String("v")},
      {"", RegValue::String("default")},
  };
  // Creates the key first; the values below go into the existing section.
  ASSERT_EQ(store_.WriteString("Version", "1"), 0);
  // A type outside the well-known ones, even 0xffffffff, must survive the round trip with its type
  // number intact.
  for (const Case& c : cases) ASSERT_EQ(store_.WriteValue(c.name, c.value, false), 0) << c.name;

  const std::string text = ReadWholeFile(File());
  for (const Case& c : cases) {
    const std::optional<RegValue> back = store_.ReadValue(c.name);
    ASSERT_TRUE(back.has_value()) << c.name;
    EXPECT_EQ(back->type, c.value.type) << c.name;
    EXPECT_EQ(back->data, c.value.data) << c.name;
  }
  // The forms a reader of the file expects.
  EXPECT_NE(text.find("\n\"Plain\"=\"text with blanks\"\n"), std::string::npos);
  // A four-byte dword uses the dword: form, but a five-byte one falls back to hex(4):, and a
  // string without a zero falls back to hex(1):, so nothing is lost.
  EXPECT_NE(text.find("\n\"Number\"=dword:12345678\n"), std::string::npos);
  EXPECT_NE(text.find("\n\"LongNumber\"=hex(4):01,00,00,00,00\n"), std::string::npos);
  EXPECT_NE(text.find("\n\"NoZero\"=hex(1):61,62,63\n"), std::string::npos);
  EXPECT_NE(text.find("\n\"EmptyBinary\"=hex:\n"), std::string::npos);
  EXPECT_NE(text.find("\n\"Qword\"=hex(b):01,02,03,04,05,06,07,08\n"), std::string::npos);
  // The value with an empty name is written as @.
  EXPECT_NE(text.find("\n@=\"default\"\n"), std::string::npos);
  // Every line, including the continuation lines of long hex values, stays within 80 characters.
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    EXPECT_LE(end - start, 80u) << "long line: " << text.substr(start, 60);
    start = end + 1;
  }
  // Parsing and writing again changes nothing.
  const auto doc = RegDocument::Parse(text);
  ASSERT_TRUE(doc.has_value());
  EXPECT_EQ(doc->Serialize(), text);
}

// Only the changed line is rewritten: CRLF endings, comments, other sections, the key's lowercase
// spelling and the deletion section all stay. The rewritten line keeps its stored name
// "masterserver", loses the blanks around =, and a new value goes at the end of its section,
// before the blank line.
TEST_F(SettingsStoreTest, HandEditedFileKeepsEverythingItDoesNotChange) {
  const std::string before =
      "REGEDIT4\r\n"
      "; written by hand\r\n"
      "\r\n"
      "[HKEY_CURRENT_USER\\SOFTWARE\\Other]\r\n"
      "\"Keep\"=hex:01,02,\\\r\n"
      "  03\r\n"
      "\r\n"
      "[hkey_current_user\\software\\tarnwick]\r\n"
      "; the master\r\n"
      "\"masterserver\" = \"old.example\"\r\n"
      "\"Odd\"=hex(4):01,00,00,00,00\r\n"
      "\"Unknown\"=dword:0000ABCD\r\n"
      "\r\n"
      "[-HKEY_CURRENT_USER\\SOFTWARE\\Gone]\r\n"
      "\r\n";
  Plant(before);
  ASSERT_EQ(store_.WriteString("MasterServer", "new.example"), 0);
  ASSERT_EQ(store_.WriteDword("ServerViewUpdateInterval", 5000), 0);
  EXPECT_EQ(ReadWholeFile(File()),
            "REGEDIT4\r\n"
            "; written by hand\r\n"
            "\r\n"
            "[HKEY_CURRENT_USER\\SOFTWARE\\Other]\r\n"
            "\"Keep\"=hex:01,02,\\\r\n"
            "  03\r\n"
            "\r\n"
            "[hkey_current_user\\software\\tarnwick]\r\n"
            "; the master\r\n"
            "\"masterserver\"=\"new.example\"\r\n"
            "\"Odd\"=hex(4):01,00,00,00,00\r\n"
            "\"Unknown\"=dword:0000ABCD\r\n"
            "\"ServerViewUpdateInterval\"=dword:00001388\r\n"
            "\r\n"
            "[-HKEY_CURRENT_USER\\SOFTWARE\\Gone]\r\n"
            "\r\n");
}

TEST_F(SettingsStoreTest, CorruptFileIsMovedAsideAndReported) {
  const std::string first = "REGEDIT4\n\n[HKEY_CURRENT_USER\\SOFTWARE\\Tarnwick]\n\"GamePath\"=\"/opt/steam\"\ngarbage\n";
  // The explicit length of 14 keeps the leading zero byte, which would otherwise end the literal
  // at once.
  const std::string second = std::string("\x00\x01 binary junk", 14);
  Plant(first);

  // Reading neither fails loudly nor touches the file.
  char buffer[1024] = {};
  EXPECT_EQ(store_.ReadString("GamePath", buffer, sizeof buffer), -1);
  EXPECT_EQ(ReadWholeFile(File()), first);
  // A number write has no key to write into: it leaves the file alone.
  EXPECT_EQ(store_.WriteDword("GetListOnStartup", 1), -1);
  EXPECT_EQ(ReadWholeFile(File()), first);
  EXPECT_TRUE(CorruptCopies(Folder()).empty());

  testing::internal::CaptureStderr();
  // Only a string write, which may create the key, moves the unreadable file aside to a corrupt-
  // copy and starts a fresh file.
  ASSERT_EQ(store_.WriteString("Version", "1"), 0);
  const std::string report = testing::internal::GetCapturedStderr();
  std::vector<std::string> copies = CorruptCopies(Folder());
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(ReadWholeFile(copies[0]), first);
  // Exactly one line on stderr, naming the copy's path.
  EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 1) << report;
  EXPECT_NE(report.find(copies[0]), std::string::npos) << report;
  EXPECT_NE(report.find("line 5"), std::string::npos) << report;
  EXPECT_EQ(ReadWholeFile(File()), std::string(kHeader) + "\"Version\"=\"1\"\n");

  // A second bad file within the same second gets a name of its own.
  WriteWholeFile(File(), second);
  testing::internal::CaptureStderr();
  ASSERT_EQ(store_.WriteString("Version", "1"), 0);
  testing::internal::GetCapturedStderr();
  copies = CorruptCopies(Folder());
  ASSERT_EQ(copies.size(), 2u);
  std::vector<std::string> contents = {ReadWholeFile(copies[0]), ReadWholeFile(copies[1])};
  // Sorted on both sides, because the order of the copies' names need not follow the order they
  // were made.
  std::sort(contents.begin(), contents.end());
  std::vector<std::string> expected = {first, second};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(contents, expected);
}

// The store takes a lock through registry.reg.lock. That file is still there after the first
// write, so the rename can move it aside, and a folder under its name then makes the lock
// impossible to take.
TEST_F(SettingsStoreTest, FailedWriteKeepsTheStoredValue) {
  ASSERT_EQ(store_.WriteString("GamePath", "/old"), 0);
  const std::string before = ReadWholeFile(File());
  // A lock that cannot be taken makes the write fail as a whole.
  ASSERT_EQ(::rename((File() + ".lock").c_str(), (File() + ".lock.old").c_str()), 0);
  ASSERT_EQ(::mkdir((File() + ".lock").c_str(), 0700), 0);
  // Both write kinds fail as a whole: the old value stays readable and the file is unchanged.
  EXPECT_EQ(store_.WriteString("GamePath", "/new"), -1);
  EXPECT_EQ(store_.WriteDword("GetListOnStartup", 1), -1);
  EXPECT_EQ(ReadWholeFile(File()), before);
  char buffer[1024] = {};
  EXPECT_EQ(store_.ReadString("GamePath", buffer, sizeof buffer), 4);
  EXPECT_STREQ(buffer, "/old");
  // Nothing is left behind by the failed attempts.
  EXPECT_EQ(FilesIn(Folder()), (std::vector<std::string>{"registry.reg", "registry.reg.lock", "registry.reg.lock.old"}));
}

// A folder or a fifo at the file's name must make every call fail. For the fifo, an open that
// blocked would hang the test.
TEST_F(SettingsStoreTest, OddThingsUnderTheFileNameNeitherHangNorCrash) {
  ASSERT_EQ(::mkdir(Folder().c_str(), 0700), 0);
  struct Case {
    const char* what;
    void (*make)(const std::string& path);
  };
  const std::vector<Case> cases = {
      {"folder", [](const std::string& p) { ::mkdir(p.c_str(), 0700); }},
      {"fifo", [](const std::string& p) { ::mkfifo(p.c_str(), 0600); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case cleans up with both unlink and rmdir; only the one that matches the entry
    // succeeds.
    c.make(File());
    char buffer[16] = {};
    EXPECT_EQ(store_.ReadString("GamePath", buffer, sizeof buffer), -1);
    EXPECT_EQ(store_.ReadDword("GetListOnStartup"), 0);
    EXPECT_EQ(store_.WriteString("GamePath", "x"), -1);
    EXPECT_EQ(store_.WriteDword("GetListOnStartup", 1), -1);
    ::unlink(File().c_str());
    ::rmdir(File().c_str());
  }
}

// A write through a symlink must change the link's target and leave a link in place, not a regular
// file, and the target's 0640 mode must stay.
TEST_F(SettingsStoreTest, LinkedFileStaysLinkedAndKeepsItsMode) {
  const std::string real = root_.File("dotfiles.reg");
  WriteWholeFile(real, std::string(kHeader) + "\"Version\"=\"1\"\n");
  ASSERT_EQ(::chmod(real.c_str(), 0640), 0);
  ASSERT_EQ(::mkdir(Folder().c_str(), 0700), 0);
  ASSERT_EQ(::symlink(real.c_str(), File().c_str()), 0);

  ASSERT_EQ(store_.WriteString("MasterServer", "m"), 0);
  struct stat info {};
  ASSERT_EQ(::lstat(File().c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  ASSERT_EQ(::stat(real.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_EQ(ReadWholeFile(real), std::string(kHeader) + "\"Version\"=\"1\"\n\"MasterServer\"=\"m\"\n");
}

// Two processes with four threads each, 100 writes apiece: all 800 values must be readable
// afterwards.
TEST_F(SettingsStoreTest, TwoWritersAtOnceLoseNothing) {
  ASSERT_EQ(store_.WriteString("Version", "1"), 0);
  constexpr int kThreads = 4;
  constexpr int kProcesses = 2;
  constexpr int kWrites = 100;

  // Two processes, each with threads of its own, all writing to one file.
  EXPECT_TRUE(RunConcurrentWriters(kProcesses, kThreads, [this](int p, int t) {
    int failures = 0;
    for (int i = 0; i < kWrites; ++i) {
      const std::string name = "P" + std::to_string(p) + "T" + std::to_string(t) + "N" + std::to_string(i);
      // Each write returns 0 or -1, so the negation gives 0 or 1 and the OR records any failure.
      // Even i writes a string, odd i a dword.
      failures |= i % 2 == 0 ? -store_.WriteString(name.c_str(), name.c_str()) : -store_.WriteDword(name.c_str(), i);
    }
    return failures == 0;
  })) << "a write failed";

  int missing = 0;
  for (int p = 0; p < kProcesses; ++p) {
    for (int t = 0; t < kThreads; ++t) {
      for (int i = 0; i < kWrites; ++i) {
        const std::string name = "P" + std::to_string(p) + "T" + std::to_string(t) + "N" + std::to_string(i);
        if (i % 2 == 0) {
          char buffer[64] = {};
          // The return must equal the name's length and the text must match; a value lost to an
          // overlapping writer fails either check.
          if (store_.ReadString(name.c_str(), buffer, sizeof buffer) != static_cast<int>(name.size()) ||
              name != buffer) {
            ++missing;
          }
        } else if (store_.ReadDword(name.c_str()) != i) {
          ++missing;
        }
      }
    }
  }
  EXPECT_EQ(missing, 0);
  // No temporary file is left behind.
  EXPECT_EQ(FilesIn(Folder()), (std::vector<std::string>{"registry.reg", "registry.reg.lock"}));
}

TEST_F(SettingsStoreTest, UpdateValueChangesTheValueAsStoredUnderTheLock) {
  ASSERT_EQ(store_.WriteString("Version", "1"), 0);
  // The callback sees the value as stored under the lock and returns the new one. The stored
  // string is cut at its first zero before the part is appended.
  const auto append = [](const std::string& part) {
    return [part](const std::optional<RegValue>& stored) -> std::optional<RegValue> {
      // When there is no zero, find gives npos and substr keeps the whole string.
      return RegValue::String((stored ? stored->data.substr(0, stored->data.find('\0')) : "") + part);
    };
  };
  // Threads of two processes each append their own parts to one value: a
  // change made from a stale copy would drop another writer's part.
  constexpr int kProcesses = 2;
  constexpr int kThreads = 3;
  constexpr int kParts = 40;
  // 2 × 3 × 40 = 240 appends to one value. A change computed from a copy read outside the lock
  // would drop another writer's part.
  EXPECT_TRUE(RunConcurrentWriters(kProcesses, kThreads, [&](int p, int t) {
    int failures = 0;
    for (int i = 0; i < kParts; ++i) {
      const std::string part = "<" + std::to_string(p) + "." + std::to_string(t) + "." + std::to_string(i) + ">";
      failures |= -store_.UpdateValue("Parts", append(part), false);
    }
    return failures == 0;
  })) << "an update failed";
  const std::optional<RegValue> parts = store_.ReadValue("Parts");
  ASSERT_TRUE(parts);
  int missing = 0;
  for (int p = 0; p < kProcesses; ++p) {
    for (int t = 0; t < kThreads; ++t) {
      for (int i = 0; i < kParts; ++i) {
        const std::string part = "<" + std::to_string(p) + "." + std::to_string(t) + "." + std::to_string(i) + ">";
        if (parts->data.find(part) == std::string::npos) ++missing;
      }
    }
  }
  EXPECT_EQ(missing, 0);

  // A change that gives nothing leaves the file as it was, byte for byte.
  const std::string before = ReadWholeFile(File());
  std::optional<RegValue> seen;
  // Returning nullopt means no change: the file must stay byte for byte the same, and the callback
  // must still see the current value.
  ASSERT_EQ(store_.UpdateValue("Parts", [&](const std::optional<RegValue>& stored) {
    seen = stored;
    return std::optional<RegValue>();
  }, false), 0);
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->data, parts->data);
  EXPECT_EQ(ReadWholeFile(File()), before);

  // A missing value is seen as nothing; with no file and no leave to create the key, nothing is written.
  EXPECT_EQ(store_.UpdateValue("Fresh", [&](const std::optional<RegValue>& stored) {
    EXPECT_FALSE(stored);
    return std::optional<RegValue>(RegValue::Dword(5));
  }, false), 0);
  EXPECT_EQ(store_.ReadDword("Fresh"), 5);
  SettingsStore elsewhere(root_.Path() + "/nowhere");
  bool called = false;
  EXPECT_EQ(elsewhere.UpdateValue("Fresh", [&](const std::optional<RegValue>&) {
    called = true;
    return std::optional<RegValue>(RegValue::Dword(5));
  }, false), -1);
  EXPECT_FALSE(called);
  // The failed update must not create the store's folder either.
  EXPECT_FALSE(Exists(root_.Path() + "/nowhere"));
}

// Sets a file's modification time to `age` before now.
void MakeOlder(const std::string& path, std::chrono::seconds age) {
  // UTIME_OMIT leaves the access time alone, so only the modification time is set, with zero
  // nanoseconds.
  timespec times[2] = {};
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = std::time(nullptr) - static_cast<std::time_t>(age.count());
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// The cases show the cleanup rule: only registry.reg.tmp- with a six-character suffix, older than
// a minute and not flocked, is removed. 61 s goes, 5 s stays. A locked file stays however old it
// is, and so do a seven-character suffix, another file's prefix and corrupt copies.
TEST_F(SettingsStoreTest, WriteRemovesTheStaleTemporaryFilesOfKilledWrites) {
  using std::chrono::seconds;
  ASSERT_EQ(store_.WriteString("Version", "1"), 0);
  struct Case {
    const char* name;
    seconds age;
    bool locked;  // a writer holds it
    bool removed;
  };
  const Case cases[] = {
      {"registry.reg.tmp-aB3xYz", seconds(120), false, true},  // left by a killed write
      {"registry.reg.tmp-cD4wVu", seconds(61), false, true},
      {"registry.reg.tmp-eF5tSr", seconds(5), false, false},   // a write may just have made it
      {"registry.reg.tmp-gH6qPo", seconds(120), true, false},  // a live writer's, however old
      {"registry.reg.tmp-toolong", seconds(120), false, false},
      {"other.reg.tmp-iJ7nMl", seconds(120), false, false},
      {"registry.reg.corrupt-20260101-000000", seconds(120), false, false},
  };
  std::vector<UniqueFd> writers;
  for (const Case& c : cases) {
    const std::string path = Folder() + "/" + c.name;
    WriteWholeFile(path, "half a file");
    MakeOlder(path, c.age);
    if (c.locked) {
      // The descriptors stay open in writers until the test ends, so each flock is held while the
      // store cleans up.
      writers.emplace_back(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
      ASSERT_EQ(::flock(writers.back().Get(), LOCK_EX), 0);
    }
  }

  ASSERT_EQ(store_.WriteString("MasterServer", "m"), 0);
  for (const Case& c : cases) EXPECT_EQ(Exists(Folder() + "/" + c.name), !c.removed) << c.name;
  EXPECT_EQ(ReadWholeFile(File()), std::string(kHeader) + "\"Version\"=\"1\"\n\"MasterServer\"=\"m\"\n");
}

TEST_F(SettingsStoreTest, WritersKilledPartWayLeaveNothingOnceTheNextWriteIsAMinuteLater) {
  ASSERT_EQ(store_.WriteString("Version", "1"), 0);
  // A fixed seed makes the kill times the same on every run.
  std::mt19937 random(7);
  for (int kill = 0; kill < 20; ++kill) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // The child writes until it is killed and never returns into the test framework, so it can
      // die at any point of a write.
      for (int i = 0;; ++i) store_.WriteDword("Counter", i);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1 + random() % 20));
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
  }
  // A minute on, as far as the files' times tell.
  for (const std::string& name : FilesIn(Folder())) MakeOlder(Folder() + "/" + name, std::chrono::seconds(120));
  ASSERT_EQ(store_.WriteString("MasterServer", "m"), 0);
  EXPECT_EQ(FilesIn(Folder()), (std::vector<std::string>{"registry.reg", "registry.reg.lock"}));
  // Version is still the string "1": 0x31 plus its zero read as a number. The file survived twenty
  // killed writers.
  EXPECT_EQ(store_.ReadDword("Version"), 0x31);
}

// Mangled files: parsing never crashes, and whatever parses writes back to
// text that parses to the same values.
TEST(RegDocumentTest, MangledFilesNeverBreakTheParser) {
  // The seed covers every value form: comment, escapes, dword, five-byte hex, continued hex,
  // default, deletion and a second section.
  const std::string seed = std::string(kHeader) +
                           "; comment\n\"Version\"=\"1\"\n\"GamePath\"=\"C:\\\\Steam\\\\steam.exe\"\n"
                           "\"N\"=dword:000003e8\n\"Odd\"=hex(4):01,00,00,00,00\n\"B\"=hex:01,02,\\\n  03\n"
                           "@=\"d\"\n\"Gone\"=-\n\n[HKEY_CURRENT_USER\\SOFTWARE\\Other]\n\"X\"=\"y\"\n";
  // File syntax characters plus a zero and a 0xff byte; the size minus one drops only the
  // literal's own terminating zero.
  const char kAlphabet[] = "\"\\[]=@-:,;()\n\r\t hexdword0123456789abcdefABCDEF\x00\xff";
  const std::string alphabet(kAlphabet, sizeof kAlphabet - 1);
  // A fixed seed makes the 3000 rounds the same on every run.
  std::mt19937 rng(20240601);
  int parsed = 0;
  for (int round = 0; round < 3000; ++round) {
    std::string text = seed;
    // One to six edits: replace a byte, insert one, erase 1 to 8 bytes, or cut the text at a
    // point.
    const int edits = 1 + static_cast<int>(rng() % 6);
    for (int e = 0; e < edits; ++e) {
      const std::size_t at = text.empty() ? 0 : rng() % text.size();
      const char c = alphabet[rng() % alphabet.size()];
      switch (rng() % 4) {
        case 0: if (!text.empty()) text[at] = c; break;
        case 1: text.insert(text.begin() + static_cast<std::ptrdiff_t>(at), c); break;
        case 2: if (!text.empty()) text.erase(at, 1 + rng() % 8); break;
        default: text.resize(at); break;
      }
    }
    const auto doc = RegDocument::Parse(text);
    if (!doc) continue;
    ++parsed;
    // Whatever parses must serialize to text that parses again, serializes to the same text, and
    // gives the same value or absence for each name in the settings key.
    const std::string written = doc->Serialize();
    const auto again = RegDocument::Parse(written);
    ASSERT_TRUE(again.has_value()) << text;
    EXPECT_EQ(again->Serialize(), written);
    for (const char* name : {"Version", "GamePath", "N", "Odd", "B", "", "Gone"}) {
      const RegValue* a = doc->Find(kSettingsKeyPath, name);
      const RegValue* b = again->Find(kSettingsKeyPath, name);
      ASSERT_EQ(a == nullptr, b == nullptr) << name;
      if (a != nullptr) {
        EXPECT_TRUE(*a == *b) << name;
      }
    }
  }
  // The mutations must leave some files readable, or the check above says nothing.
  EXPECT_GT(parsed, 100);
}

// --- the default store --------------------------------------------------------

class DefaultStoreTest : public testing::Test {
 protected:
  // Keeps the caller's HOME and XDG_CONFIG_HOME, so the tests can change them and TearDown can put
  // them back, or unset them if they were unset.
  void SetUp() override {
    SaveEnv("HOME", &home_);
    SaveEnv("XDG_CONFIG_HOME", &xdg_);
  }
  void TearDown() override {
    RestoreEnv("HOME", home_);
    RestoreEnv("XDG_CONFIG_HOME", xdg_);
  }
  static void SaveEnv(const char* name, std::optional<std::string>* out) {
    const char* value = std::getenv(name);
    if (value != nullptr) *out = value;
  }
  static void RestoreEnv(const char* name, const std::optional<std::string>& value) {
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  std::optional<std::string> home_;
  std::optional<std::string> xdg_;
  TempDir dir_;
};

// The store's file is found anew at each call. An absolute XDG_CONFIG_HOME gives
// XDG_CONFIG_HOME/tarnwick/registry.reg. Unset, empty or relative values give
// HOME/.config/tarnwick/registry.reg.
TEST_F(DefaultStoreTest, FolderFollowsTheEnvironmentAtEveryCall) {
  struct Case {
    const char* xdg;  // relative to dir_ when it starts with '/', else as is; nullptr: unset
    const char* expectedUnderDir;
  };
  const std::vector<Case> cases = {
      {"/xdg", "/xdg/tarnwick/registry.reg"},
      {nullptr, "/home/.config/tarnwick/registry.reg"},
      {"", "/home/.config/tarnwick/registry.reg"},
      {"relative/config", "/home/.config/tarnwick/registry.reg"},
      {"/other", "/other/tarnwick/registry.reg"},
  };
  setenv("HOME", (dir_.Path() + "/home").c_str(), 1);
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xdg ? c.xdg : "(unset)");
    if (c.xdg == nullptr) {
      unsetenv("XDG_CONFIG_HOME");
    } else {
      // Entries that start with '/' are placed under the temporary folder; the relative one is
      // passed as is.
      setenv("XDG_CONFIG_HOME", (c.xdg[0] == '/' ? dir_.Path() + c.xdg : std::string(c.xdg)).c_str(), 1);
    }
    const std::string value = "v" + std::to_string(++n);
    ASSERT_EQ(WriteStringSetting("MasterServer", value.c_str()), 0);
    ASSERT_EQ(WriteDwordSetting("GetListOnStartup", n), 0);
    const std::string file = dir_.Path() + c.expectedUnderDir;
    EXPECT_NE(ReadWholeFile(file).find("\"MasterServer\"=\"" + value + "\""), std::string::npos);
    char buffer[1024] = {};
    EXPECT_EQ(ReadStringSetting("MasterServer", buffer, sizeof buffer), static_cast<int>(value.size()));
    EXPECT_EQ(value, buffer);
    EXPECT_EQ(ReadDwordSetting("GetListOnStartup"), n);
  }
  // Had the relative value been used, a folder would now exist under the working directory.
  EXPECT_FALSE(Exists("relative/config")) << "a relative XDG_CONFIG_HOME was used";
}

// --- Steam's path -------------------------------------------------------------

TEST(SteamExeFromVdfTest, FindsTheValueOrNothing) {
  struct Case {
    const char* what;
    std::string text;
    std::string expected;
  };
  const std::string typical =
      "\"Registry\"\n{\n\t\"HKCU\"\n\t{\n\t\t\"Software\"\n\t\t{\n\t\t\t\"Valve\"\n\t\t\t{\n"
      "\t\t\t\t\"Steam\"\n\t\t\t\t{\n\t\t\t\t\t\"language\"\t\t\"english\"\n"
      "\t\t\t\t\t\"SteamExe\"\t\t\"/usr/lib/steam/steam\"\n\t\t\t\t\t\"Apps\"\n\t\t\t\t\t{\n\t\t\t\t\t}\n"
      "\t\t\t\t}\n\t\t\t}\n\t\t}\n\t}\n}\n";
  std::string deep;
  for (int i = 0; i < 200000; ++i) deep += "\"k\"{";
  // The cases show that the value is found only at Registry/HKCU/Software/Valve/Steam/SteamExe,
  // matched without regard to case, with comments, bare words and bracketed conditions allowed. A
  // deeper or other path gives "". So do an empty value, an unterminated value and a leading stray
  // brace, though missing closing braces are accepted. 200000 nested blocks must give "" without
  // crashing.
  const std::vector<Case> cases = {
      {"typical", typical, "/usr/lib/steam/steam"},
      {"case of keys",
       "\"registry\"{\"hkcu\"{\"SOFTWARE\"{\"valve\"{\"steam\"{\"steamexe\" \"/x/steam\"}}}}}", "/x/steam"},
      {"comments, bare words, conditions",
       "// Steam\nRegistry { HKCU { Software { Valve { Steam { // here\n"
       "SteamExe \"/opt/s t/steam\" [$LINUX] } } } } }",
       "/opt/s t/steam"},
      {"escapes", R"("Registry"{"HKCU"{"Software"{"Valve"{"Steam"{"SteamExe" "/a\\b\"c"}}}}})", "/a\\b\"c"},
      {"other key", R"("Registry"{"HKLM"{"Software"{"Valve"{"Steam"{"SteamExe" "/x"}}}}})", ""},
      {"too deep", R"("Registry"{"HKCU"{"Software"{"Valve"{"Steam"{"Sub"{"SteamExe" "/x"}}}}}})", ""},
      {"sibling after a block",
       R"("Registry"{"HKCU"{"Software"{"Valve"{"Other"{"SteamExe" "/no"}"Steam"{"SteamExe" "/yes"}}}}})", "/yes"},
      {"empty value then none", R"("Registry"{"HKCU"{"Software"{"Valve"{"Steam"{"SteamExe" ""}}}}})", ""},
      {"no closing braces", R"("Registry"{"HKCU"{"Software"{"Valve"{"Steam"{"SteamExe" "/x")", "/x"},
      {"unterminated value", R"("Registry"{"HKCU"{"Software"{"Valve"{"Steam"{"SteamExe" "/x)", ""},
      {"extra closing brace first", R"(}"Registry"{"HKCU"{"Software"{"Valve"{"Steam"{"SteamExe" "/x"}}}}})", ""},
      {"empty", "", ""},
      {"binary", std::string("\0\xff{{}}\"\"", 9), ""},
      {"very deep", deep, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(settings::SteamExeFromVdf(c.text), c.expected) << c.what;
}

class SteamPathTest : public DefaultStoreTest {
 protected:
  // HOME points at the temporary folder, so .steam/registry.vdf is read from there.
  void SetUp() override {
    DefaultStoreTest::SetUp();
    SaveEnv("PATH", &path_);
    setenv("HOME", dir_.Path().c_str(), 1);
    ::mkdir(dir_.File("bin").c_str(), 0700);
    ::mkdir(dir_.File("other").c_str(), 0700);
    ::mkdir(dir_.File(".steam").c_str(), 0700);
  }
  void TearDown() override {
    RestoreEnv("PATH", path_);
    DefaultStoreTest::TearDown();
  }
  void MakeSteam(const std::string& path, mode_t mode) const {
    WriteWholeFile(path, "#!/bin/sh\n");
    ::chmod(path.c_str(), mode);
  }
  void WriteVdf(const std::string& exe) const {
    WriteWholeFile(dir_.File(".steam/registry.vdf"),
                   "\"Registry\"{\"HKCU\"{\"Software\"{\"Valve\"{\"Steam\"{\"SteamExe\" \"" + exe + "\"}}}}}");
  }
  // Runs ReadSteamExePath on a 1024-byte buffer within a larger guarded one.
  std::string Read() const {
    // 1024 bytes for ReadSteamExePath plus 64 guard bytes, all zero. Every byte from 1023 on must
    // still be zero, so at most 1023 characters fit before the terminator.
    std::vector<char> buffer(1024 + 64, '\0');
    ReadSteamExePath(buffer.data());
    for (std::size_t i = 1023; i < buffer.size(); ++i) EXPECT_EQ(buffer[i], '\0') << "byte " << i;
    return buffer.data();
  }
  std::optional<std::string> path_;
};

TEST_F(SteamPathTest, TakesTheVdfValueThenPathThenNothing) {
  const std::string binSteam = dir_.File("bin/steam");
  setenv("PATH", (dir_.File("other") + ":" + dir_.File("bin")).c_str(), 1);

  // Neither a vdf file nor a steam in PATH gives an empty result.
  EXPECT_EQ(Read(), "") << "neither";
  MakeSteam(binSteam, 0644);
  // A non-executable file and a folder named steam are passed over; only then is bin/steam taken
  // from the second PATH entry.
  EXPECT_EQ(Read(), "") << "not executable";
  ::mkdir(dir_.File("other/steam").c_str(), 0700);
  EXPECT_EQ(Read(), "") << "a folder named steam";
  MakeSteam(binSteam, 0755);
  EXPECT_EQ(Read(), binSteam) << "from PATH";
  // A trailing slash on the entry gives the same path, with no doubled slash.
  setenv("PATH", (dir_.File("bin") + "/:/usr/bin").c_str(), 1);
  EXPECT_EQ(Read(), binSteam) << "trailing slash";

  // The vdf value comes before PATH.
  WriteVdf("/games/steam/steam.sh");
  EXPECT_EQ(Read(), "/games/steam/steam.sh") << "vdf first";
  WriteVdf(std::string(1024, 'x'));
  // A 1024-character vdf value cannot fit, so the search falls back to PATH.
  EXPECT_EQ(Read(), binSteam) << "an over-long vdf value is no path";
  WriteVdf(std::string(1023, 'x'));
  EXPECT_EQ(Read(), std::string(1023, 'x')) << "1023 characters fit";
  WriteWholeFile(dir_.File(".steam/registry.vdf"), "\"Registry\" { \"HKCU\" {");
  EXPECT_EQ(Read(), binSteam) << "broken vdf";

  // Relative PATH entries name no fixed place: they are skipped.
  ::unlink(dir_.File(".steam/registry.vdf").c_str());
  // The working directory holds an executable steam, so finding nothing proves that ".", the empty
  // entry and "bin" are all skipped.
  ASSERT_EQ(::chdir(dir_.File("bin").c_str()), 0);
  setenv("PATH", ".::bin", 1);
  EXPECT_EQ(Read(), "") << "relative entries";
  unsetenv("PATH");
  EXPECT_EQ(Read(), "") << "no PATH";
  ASSERT_EQ(::chdir("/"), 0);
}

// Every place a Linux player has Steam, in a fake home, PATH and system
// folders: each found alone, and the earlier one wins while it is there.
TEST_F(SteamPathTest, FindsTheLauncherWhereLinuxPlayersHaveIt) {
  // The folders stand in for the fixed system places and the home folder layout, so the test never
  // touches the real ones.
  for (const char* folder : {"games", "flatpakbin", "var", ".steam/steam", ".local", ".local/share",
                             ".local/share/Steam"}) {
    ASSERT_EQ(::mkdir(dir_.File(folder).c_str(), 0700), 0) << folder;
  }
  const std::string flatpakBin = dir_.File("flatpakbin/flatpak");
  MakeSteam(flatpakBin, 0755);
  const std::string pathList = dir_.File("bin") + ":" + dir_.File("flatpakbin");
  settings::LauncherSearch search;
  search.vdfFile = dir_.File(".steam/registry.vdf");
  // pathList is only a pointer into the string above, which must outlive every FindLauncher call;
  // it is later pointed at binOnly.
  search.pathList = pathList.c_str();
  search.home = dir_.Path();
  search.gamesFolder = dir_.File("games");
  search.systemFlatpakFolder = dir_.File("var");
  // A Flatpak install is reported as the quoted flatpak program found on PATH, followed by the run
  // command for the app.
  const std::string flatpak = "\"" + flatpakBin + "\" run com.valvesoftware.Steam";

  EXPECT_EQ(settings::FindLauncher(search), "") << "none";
  const std::string userApp = dir_.File(".local/share/flatpak/app/com.valvesoftware.Steam");
  const std::string systemApp = dir_.File("var/app/com.valvesoftware.Steam");
  for (const char* folder : {".local/share/flatpak", ".local/share/flatpak/app", "var/app"}) {
    ASSERT_EQ(::mkdir(dir_.File(folder).c_str(), 0700), 0) << folder;
  }

  // From the last place to the first: each one added takes over.
  struct Place {
    const char* what;
    std::function<void()> add;
    std::string found;
  };
  const std::string localSteam = dir_.File(".local/share/Steam/steam.sh");
  const std::string dotSteam = dir_.File(".steam/steam/steam.sh");
  const std::string gamesSteam = dir_.File("games/steam");
  const std::string pathSteam = dir_.File("bin/steam");
  // Added from last place to first, each must take over. The order found is vdf, PATH, games
  // folder, ~/.steam/steam, ~/.local/share/Steam, user Flatpak, system Flatpak.
  const std::vector<Place> places = {
      {"system Flatpak", [&] { ASSERT_EQ(::mkdir(systemApp.c_str(), 0700), 0); }, flatpak},
      {"user Flatpak",
       [&] {
         // The system app is removed first, so the user app is found on its own, with the same
         // result.
         ASSERT_EQ(::rmdir(systemApp.c_str()), 0);
         ASSERT_EQ(::mkdir(userApp.c_str(), 0700), 0);
       },
       flatpak},
      {"~/.local/share/Steam", [&] { MakeSteam(localSteam, 0755); }, localSteam},
      {"~/.steam/steam", [&] { MakeSteam(dotSteam, 0755); }, dotSteam},
      {"the games folder", [&] { MakeSteam(gamesSteam, 0755); }, gamesSteam},
      {"PATH", [&] { MakeSteam(pathSteam, 0755); }, pathSteam},
      {"the vdf file", [&] { WriteVdf("/opt/steam/steam.sh"); }, "/opt/steam/steam.sh"},
  };
  // The Flatpak app folders alone, without the app inside them, are not a launcher.
  EXPECT_EQ(settings::FindLauncher(search), "") << "flatpak without the app";
  for (const Place& place : places) {
    place.add();
    EXPECT_EQ(settings::FindLauncher(search), place.found) << place.what;
  }

  // A script that is not executable, or a folder, is no launcher.
  ::unlink(search.vdfFile.c_str());
  // What remains is a non-executable script at ~/.local/share/Steam and a folder at
  // ~/.steam/steam/steam.sh, and neither counts.
  for (const std::string& path : {pathSteam, gamesSteam, dotSteam}) ::unlink(path.c_str());
  ::chmod(localSteam.c_str(), 0644);
  ASSERT_EQ(::mkdir(dotSteam.c_str(), 0700), 0);
  EXPECT_EQ(settings::FindLauncher(search), flatpak) << "only the Flatpak is left";
  // Without flatpak on PATH the app's folders mean nothing.
  const std::string binOnly = dir_.File("bin");
  // With flatpak gone from the PATH list, the app folders are ignored.
  search.pathList = binOnly.c_str();
  EXPECT_EQ(settings::FindLauncher(search), "") << "no flatpak program";
  // Without a home only the fixed places count.
  MakeSteam(localSteam, 0755);
  // With no home, ~/.local/share/Steam is not looked at even though it is executable again; the
  // games folder still counts.
  search.home.clear();
  EXPECT_EQ(settings::FindLauncher(search), "") << "no home";
  MakeSteam(gamesSteam, 0755);
  EXPECT_EQ(settings::FindLauncher(search), gamesSteam) << "no home, the games folder";
}

}  // namespace
