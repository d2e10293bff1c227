/*
 * Checks the fixed-capacity text helpers, host resolution and endpoint keys. Helpers that write
 * into a buffer get a vector pre-filled with kUntouched plus kGuard spare bytes. Written then
 * recovers the text while checking that nothing past the capacity or past the text changed, and
 * that no terminating zero was added. Most cases are tables run through gtest value-parameterized
 * suites. Separate tests cover null input, names under the invalid domain, lookups on several
 * threads and the inet_aton spellings of one endpoint.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "util/endpoint_key.h"
#include "util/resolve.h"
#include "util/text_fields.h"

namespace {

// Output buffers are pre-filled with this byte instead of zero, so a test sees
// exactly which bytes a helper wrote and that it wrote no terminating zero.
constexpr char kUntouched = '#';
// Spare bytes after the capacity: a helper that overruns its capacity writes into these instead of
// past the vector, where Written can see the damage.
constexpr std::size_t kGuard = 16;

// The bytes a helper wrote into a buffer pre-filled with kUntouched; checks
// that nothing at or beyond `capacity` changed.
std::string Written(const std::vector<char>& buffer, std::size_t capacity) {
  for (std::size_t i = capacity; i < buffer.size(); ++i) {
    EXPECT_EQ(buffer[i], kUntouched) << "byte " << i << " beyond the capacity was written";
  }
  // n is the length up to the first untouched byte. A terminating zero counts as written, so "abc"
  // plus a zero in a capacity of 8 gives "abc\0", which fails against "abc". For the same reason,
  // text containing '#' cannot be checked this way.
  std::size_t n = 0;
  while (n < capacity && buffer[n] != kUntouched) ++n;
  // A changed byte after the first untouched one means the helper skipped a position, and each
  // such byte fails.
  for (std::size_t i = n; i < capacity; ++i) {
    EXPECT_EQ(buffer[i], kUntouched) << "byte " << i << " after the written text changed";
  }
  return std::string(buffer.data(), n);
}

struct ExtractCase {
  const char* text;
  int n;
  std::size_t capacity;
  const char* expected;
};

class ExtractFieldTest : public testing::TestWithParam<ExtractCase> {};

// ExtractField is expected to return 0 in every case below, whether the field was found, empty or
// cut.
TEST_P(ExtractFieldTest, CopiesTheNthFieldWithinCapacity) {
  const ExtractCase& c = GetParam();
  std::vector<char> out(c.capacity + kGuard, kUntouched);
  EXPECT_EQ(ExtractField(c.text, out.data(), c.capacity, c.n), 0);
  EXPECT_EQ(Written(out, c.capacity), c.expected);
}

// Fields count from 1. An n of 0 or less, or a field past the last '(', writes nothing, and a
// field with no ')' runs to the end of the text. With capacity 4, at most 3 characters are kept.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExtractFieldTest,
    testing::Values(
        ExtractCase{"(192.168.0.1)(27015)", 1, 250, "192.168.0.1"},
        ExtractCase{"(192.168.0.1)(27015)", 2, 50, "27015"},
        ExtractCase{"(192.168.0.1)(27015)", 3, 50, ""},
        ExtractCase{"()(x)", 1, 50, ""},
        ExtractCase{"()(x)", 2, 50, "x"},
        ExtractCase{"(abc", 1, 50, "abc"},
        ExtractCase{"abc", 1, 50, ""},
        ExtractCase{"abc", 2, 50, ""},
        ExtractCase{"", 1, 50, ""},
        // Fields are found by counting '(' and not by matching pairs.
        ExtractCase{"(a(b)c)(d)", 1, 50, "a(b"},
        ExtractCase{"(a(b)c)(d)", 2, 50, "b"},
        ExtractCase{"(a(b)c)(d)", 3, 50, "d"},
        // A ')' before the field has no effect.
        ExtractCase{")x)(y)", 1, 50, "y"},
        ExtractCase{"(x)", 0, 50, ""},
        ExtractCase{"(x)", -3, 50, ""},
        // Capacity: at most capacity - 1 characters, the rest of the field ignored.
        ExtractCase{"(abcdef)(gh)", 1, 4, "abc"},
        ExtractCase{"(abc)", 1, 4, "abc"},
        ExtractCase{"(abcd)", 1, 4, "abc"},
        ExtractCase{"(abc)", 1, 1, ""},
        ExtractCase{"(abc)", 1, 0, ""},
        ExtractCase{"(key with blanks)(value)", 1, 1024, "key with blanks"}));

struct SplitCase {
  const char* text;
  std::size_t hostCapacity;
  std::size_t portCapacity;
  const char* host;
  const char* port;
};

class SplitHostPortTest : public testing::TestWithParam<SplitCase> {};

// Host and port each get their own guard bytes, so the two capacities are checked separately.
TEST_P(SplitHostPortTest, SplitsAtTheFirstColon) {
  const SplitCase& c = GetParam();
  std::vector<char> host(c.hostCapacity + kGuard, kUntouched);
  std::vector<char> port(c.portCapacity + kGuard, kUntouched);
  SplitHostPort(c.text, host.data(), c.hostCapacity, port.data(), c.portCapacity);
  EXPECT_EQ(Written(host, c.hostCapacity), c.host);
  EXPECT_EQ(Written(port, c.portCapacity), c.port);
}

// Only the first colon splits. Later colons are skipped inside the port, so "a:1:2" gives port
// "12", and "ab:1:2:3:4" with port capacity 4 gives "123".
INSTANTIATE_TEST_SUITE_P(
    Cases, SplitHostPortTest,
    testing::Values(SplitCase{"gameserver:27015", 200, 20, "gameserver", "27015"},
                    SplitCase{"192.168.0.1", 200, 20, "192.168.0.1", ""},
                    SplitCase{":27015", 200, 20, "", "27015"},
                    SplitCase{"a:1:2", 200, 20, "a", "12"},
                    SplitCase{"a::", 200, 20, "a", ""},
                    SplitCase{"", 200, 20, "", ""},
                    // A host too long for its buffer ends the walk: the port stays untouched.
                    SplitCase{"abcd:27015", 4, 20, "abc", ""},
                    SplitCase{"abc:27015", 4, 20, "abc", "27015"},
                    SplitCase{"x:1", 0, 20, "", ""},
                    SplitCase{":1", 0, 20, "", "1"},
                    // A port too long for its buffer is cut there.
                    SplitCase{"ab:123456", 200, 4, "ab", "123"},
                    SplitCase{"ab:1:2:3:4", 200, 4, "ab", "123"},
                    SplitCase{"ab:123", 200, 4, "ab", "123"}));

struct DottedCase {
  const char* text;
  bool expected;
};

class IsDottedAddressTest : public testing::TestWithParam<DottedCase> {};

// Only dots and letters decide the answer. "..." and "999.1..1" pass with three dots and no
// letters, so no octet range is checked, while a four-label host name fails on its letters.
TEST_P(IsDottedAddressTest, CountsThreeDotsAndNoLetters) {
  EXPECT_EQ(IsDottedAddress(GetParam().text), GetParam().expected) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(Cases, IsDottedAddressTest,
                         testing::Values(DottedCase{"192.168.0.1", true},
                                         DottedCase{"...", true},
                                         DottedCase{"999.1..1", true},
                                         DottedCase{"192.168.0", false},
                                         DottedCase{"1.2.3.4.5", false},
                                         DottedCase{"", false},
                                         // A host name with four labels has three dots too.
                                         DottedCase{"game.eu.example.org", false},
                                         DottedCase{"1.2.3.4a", false},
                                         DottedCase{"A.2.3.4", false}));

TEST(IsDottedAddressTest, NullIsNotAnAddress) { EXPECT_FALSE(IsDottedAddress(nullptr)); }

struct DecimalCase {
  const char* text;
  std::int32_t expected;
};

class ParseDecimalPrefixTest : public testing::TestWithParam<DecimalCase> {};

// The reading follows atoi: leading white space of the six isspace kinds, one optional sign, then
// digits up to the first other character. So "0x10" gives 0 and "12 34" gives 12. Values outside
// the int32 range clamp, so "2147483648" gives INT32_MAX.
TEST_P(ParseDecimalPrefixTest, ReadsLikeAtoiAndSaturates) {
  EXPECT_EQ(ParseDecimalPrefix(GetParam().text), GetParam().expected) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(Cases, ParseDecimalPrefixTest,
                         testing::Values(DecimalCase{"27015", 27015},
                                         DecimalCase{"007", 7},
                                         DecimalCase{"  42abc", 42},
                                         DecimalCase{"\t\n\v\f\r 12", 12},
                                         DecimalCase{"-7", -7},
                                         DecimalCase{"+5", 5},
                                         DecimalCase{"", 0},
                                         DecimalCase{"abc", 0},
                                         DecimalCase{"- 5", 0},
                                         DecimalCase{"--1", 0},
                                         DecimalCase{"0x10", 0},
                                         DecimalCase{"12 34", 12},
                                         DecimalCase{"2147483647", INT32_MAX},
                                         DecimalCase{"2147483648", INT32_MAX},
                                         DecimalCase{"99999999999999999999999", INT32_MAX},
                                         DecimalCase{"-2147483648", INT32_MIN},
                                         DecimalCase{"-2147483649", INT32_MIN},
                                         DecimalCase{"-99999999999999999999999", INT32_MIN}));

TEST(ParseDecimalPrefixTest, NullReadsAsZero) { EXPECT_EQ(ParseDecimalPrefix(nullptr), 0); }

// Names that fail inside the resolver itself: nothing leaves the machine.
const std::string kUnresolvable = std::string(64, 'a') + ".invalid";

// result is ResolveHost's return value; the cases below use 0 for success and 1 for failure.
struct ResolveCase {
  std::string name;
  std::size_t capacity;
  int result;
  const char* expected;  // nullptr: any loopback address
};

class ResolveHostTest : public testing::TestWithParam<ResolveCase> {};

TEST_P(ResolveHostTest, WritesTheDottedTextOnlyWhenItFits) {
  const ResolveCase& c = GetParam();
  // The buffer is at least 32 bytes even when a smaller capacity is passed,
  // so a helper that ignored the capacity would show up as written bytes.
  std::vector<char> out(std::max<std::size_t>(c.capacity, 32) + kGuard, kUntouched);
  ASSERT_EQ(ResolveHost(c.name.c_str(), out.data(), c.capacity), c.result);
  // The written text is measured over the whole buffer less its guard, not over c.capacity, so a
  // write past a small capacity such as 0 shows up as text.
  const std::string written = Written(out, out.size() - kGuard);
  if (c.result != 0) {
    EXPECT_EQ(written, "");
    return;
  }
  // A dotted IPv4 address is at most 15 characters, as in 255.255.255.255.
  EXPECT_LE(written.size(), 15u);
  in_addr address{};
  ASSERT_EQ(inet_pton(AF_INET, written.c_str(), &address), 1) << written;
  if (c.expected != nullptr) {
    EXPECT_EQ(written, c.expected);
  } else {
    // localhost may map to any 127. address, so only that prefix is checked.
    EXPECT_EQ(written.rfind("127.", 0), 0u) << written;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ResolveHostTest,
                         testing::Values(ResolveCase{"127.0.0.1", 32, 0, "127.0.0.1"},
                                         ResolveCase{"127.0.0.1", 1024, 0, "127.0.0.1"},
                                         ResolveCase{"127.0.0.1", 31, 1, ""},
                                         ResolveCase{"127.0.0.1", 0, 1, ""},
                                         ResolveCase{"localhost", 34, 0, nullptr},
                                         ResolveCase{"localhost", 31, 1, ""},
                                         ResolveCase{kUnresolvable, 1024, 1, ""},
                                         ResolveCase{"", 1024, 1, ""}));

// The special-use domain is refused by name, so tests that need a name that
// does not resolve send nothing off the machine; look-alikes are looked up.
TEST(ResolveHostTest, NamesUnderInvalidNeverResolveAndAreNotAskedAbout) {
  // invalid matches as the last label, in any letter case, with or without a trailing dot. Names
  // that only contain it, such as notinvalid or invalid.example, do not match. Only the never
  // cases go to ResolveHost, which must then fail with 1 and write nothing.
  const struct {
    const char* name;
    bool never;
  } cases[] = {
      {"nonexistent.invalid", true}, {"NO-SUCH-HOST.Invalid", true}, {"a.b.invalid.", true},
      {"invalid", true},             {"invalid.", true},             {"notinvalid", false},
      {"invalid.example", false},    {"xinvalid.", false},           {"localhost", false},
      {"", false},                   {".", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NeverResolves(c.name), c.never) << c.name;
    if (!c.never) continue;
    std::vector<char> out(64, kUntouched);
    EXPECT_EQ(ResolveHost(c.name, out.data(), out.size()), 1) << c.name;
    EXPECT_EQ(Written(out, out.size()), "") << c.name;
  }
  EXPECT_FALSE(NeverResolves(nullptr));
}

// Eight threads each resolve one of two addresses 50 times. codes collects the return values, and
// gets 2 added whenever a round's text differs from that thread's first, so a result mixed up with
// another thread's shows as a nonzero code.
TEST(ResolveHostTest, LookupsOnSeveralThreadsKeepTheirOwnResults) {
  constexpr int kThreads = 8;
  std::array<std::string, kThreads> results;
  std::array<int, kThreads> codes{};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([i, &results, &codes] {
      const char* name = (i % 2 == 0) ? "127.0.0.1" : "127.0.0.2";
      for (int round = 0; round < 50; ++round) {
        char out[64] = {};
        codes[i] |= ResolveHost(name, out, sizeof out);
        // The first round's text becomes the reference for the thread's later rounds.
        if (results[i].empty()) results[i] = out;
        if (results[i] != out) codes[i] |= 2;
      }
    });
  }
  for (auto& t : threads) t.join();
  for (int i = 0; i < kThreads; ++i) {
    EXPECT_EQ(codes[i], 0) << "thread " << i;
    EXPECT_EQ(results[i], (i % 2 == 0) ? "127.0.0.1" : "127.0.0.2") << "thread " << i;
  }
}

// Spellings inet_aton reads alike are one endpoint; the port tells endpoints
// apart by its low 16 bits, as the queries send to it.
TEST(EndpointKey, SpellingsOfOneEndpointAreOneKey) {
  // The key from the text must equal the key from the numeric form 0x01020304 of 1.2.3.4.
  const std::optional<std::uint64_t> plain = EndpointKey("1.2.3.4", 27015);
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(plain, EndpointKey(0x01020304u, 27015));
  // inet_aton lets the last part fill the remaining low bytes. 1.2.772 uses 772 = 3 * 256 + 4,
  // 1.131844 uses 131844 = 2 * 65536 + 3 * 256 + 4, and 16909060 is 0x01020304. A leading 0 means
  // octal and 0x means hex.
  for (const char* same : {"1.2.3.04", "1.2.3.0x4", "1.2.772", "1.131844", "16909060", "01.02.03.04"}) {
    SCOPED_TRACE(same);
    EXPECT_EQ(EndpointKey(same, 27015), plain);
    // 27015 + 65536 has the same low 16 bits, 27015, so the key stays the same.
    EXPECT_EQ(EndpointKey(same, 27015 + 65536), plain);
  }
  for (const auto& [address, port] : std::vector<std::pair<const char*, int>>{
           {"1.2.3.4", 27016}, {"1.2.3.5", 27015}, {"4.3.2.1", 27015}, {"1.2.3.040", 27015}}) {
    SCOPED_TRACE(address);
    EXPECT_NE(EndpointKey(address, port), plain);
  }
  // No address: nothing, never a key another server has.
  for (const char* none : {"", "1.2.3.08", "1.2.3.4.5", "1.2.3.256", "host"}) {
    SCOPED_TRACE(none);
    EXPECT_FALSE(EndpointKey(none, 27015).has_value());
  }
}

}  // namespace
