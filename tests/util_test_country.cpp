// The country of an address from Debian's GeoIP database, and the flag pictures.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"
#include "util/country_lookup.h"

namespace {

std::uint32_t Address(const char* dotted) {
  in_addr parsed{};
  EXPECT_EQ(inet_pton(AF_INET, dotted, &parsed), 1) << dotted;
  return ntohl(parsed.s_addr);
}

// Tests that need real answers skip when the default database file cannot be stat'ed, so a machine
// without it still passes the rest.
bool HaveRealDatabase() {
  struct stat info {};
  return ::stat(kDefaultCountryDatabase, &info) == 0;
}

// Addresses whose owners have kept them in one country for many years.
struct Known {
  const char* address;
  const char* country;
};
// Each entry is checked through both CodeOf and CodeOfDotted. The same entries are reused by the
// thread test, and by the no-database test, where every one of them must come back empty.
constexpr Known kKnown[] = {
    {"8.8.8.8", "US"},         // Google's public resolver
    {"193.99.144.80", "DE"},   // heise online
    {"212.58.244.22", "GB"},   // the BBC
    {"133.242.0.3", "JP"},     // SAKURA Internet
};

TEST(CountryLookup, FindsTheCountryOfPublicAddresses) {
  if (!HaveRealDatabase()) GTEST_SKIP() << kDefaultCountryDatabase << " is missing (scripts/install-deps installs it)";
  const CountryLookup lookup;
  ASSERT_TRUE(lookup.HasDatabase());
  for (const Known& k : kKnown) {
    EXPECT_EQ(lookup.CodeOf(Address(k.address)), k.country) << k.address;
    EXPECT_EQ(lookup.CodeOfDotted(k.address), k.country) << k.address;
  }
  // The process-wide lookup must answer like a locally built one for the same address.
  EXPECT_EQ(ProcessCountryLookup().CodeOfDotted("8.8.8.8"), "US");
  // Only a plain four-part dotted address gets a code. An empty text, three parts, a host name or
  // an address with a port all give the empty code instead of a partial parse.
  for (const char* text : {"", "8.8.8", "host.example", "8.8.8.8:27015"}) {
    EXPECT_EQ(lookup.CodeOfDotted(text), "") << text;
  }
}

TEST(CountryLookup, UnroutedAddressesHaveNoCountry) {
  struct Case {
    const char* address;
    bool unrouted;
  };
  const Case cases[] = {
      {"0.0.0.0", true},         {"10.1.2.3", true},        {"100.64.0.1", true},     {"100.127.255.255", true},
      {"100.128.0.1", false},    {"127.0.0.1", true},       {"169.254.10.10", true},  {"172.15.255.255", false},
      {"172.16.0.1", true},      {"172.31.255.255", true},  {"172.32.0.1", false},    {"192.168.1.1", true},
      {"192.169.0.1", false},    {"224.0.0.1", true},       {"239.255.255.250", true}, {"255.255.255.255", true},
      {"8.8.8.8", false},        {"11.0.0.1", false},
  };
  const CountryLookup lookup;
  for (const Case& c : cases) {
    EXPECT_EQ(IsUnroutedAddress(Address(c.address)), c.unrouted) << c.address;
    // Only unrouted addresses are checked for an empty code, because this test does not skip
    // without the database and must pass either way.
    if (c.unrouted) {
      EXPECT_EQ(lookup.CodeOf(Address(c.address)), "") << c.address;
    }
  }
}

TEST(CountryLookup, WithoutAUsableDatabaseNothingHasACountry) {
  TempDir dir;
  WriteWholeFile(dir.File("empty.dat"), "");
  std::string garbage;
  // Builds 200000 bytes of fixed, repeatable content that is not a database, so a failure
  // reproduces the same way on every run.
  for (int i = 0; i < 200000; ++i) garbage += static_cast<char>((i * 7919) % 251);
  WriteWholeFile(dir.File("garbage.dat"), garbage);
  for (const std::string& path : {dir.File("missing.dat"), dir.File("empty.dat"), dir.File("garbage.dat"),
                                  dir.Path()}) {  // a folder cannot be read as a file
    SCOPED_TRACE(path);
    // Output is captured so the checks below can require that a missing, empty, garbled or folder
    // path is met without anything written to stdout or stderr.
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    const CountryLookup lookup(path);
    for (const Known& k : kKnown) EXPECT_EQ(lookup.CodeOf(Address(k.address)), "") << k.address;
    EXPECT_EQ(lookup.CodeOf(Address("1.2.3.4")), "");
    EXPECT_FALSE(lookup.HasDatabase());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  }
}

TEST(CountryLookup, LookupsOnSeveralThreadsAgree) {
  if (!HaveRealDatabase()) GTEST_SKIP() << kDefaultCountryDatabase << " is missing";
  // The first lookups race for the opening too.
  const CountryLookup lookup;
  std::vector<std::thread> threads;
  // Each thread owns one slot of wrong, so no counter is shared between threads; the number of
  // threads is the size of this vector.
  std::vector<int> wrong(4, 0);
  for (std::size_t t = 0; t < wrong.size(); ++t) {
    // t is captured by value because the loop variable moves on before the thread runs; everything
    // else, including lookup, is shared by reference.
    threads.emplace_back([&, t] {
      for (int round = 0; round < 2000; ++round) {
        // Adding t staggers the threads over the table. For example, thread 3 in round 2 reads
        // kKnown[(2 + 3) % 4], which is kKnown[1].
        const Known& k = kKnown[(round + t) % std::size(kKnown)];
        if (lookup.CodeOf(Address(k.address)) != k.country) ++wrong[t];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (std::size_t t = 0; t < wrong.size(); ++t) EXPECT_EQ(wrong[t], 0) << t;
}

TEST(CountryFlag, PathOfACodeWhenThePictureExists) {
  TempDir dir;
  WriteWholeFile(dir.File("de.png"), "png");
  // Upper- and lower-case codes both map to the lower-case file name de.png.
  EXPECT_EQ(CountryFlagPath("DE", dir.Path()), dir.File("de.png"));
  EXPECT_EQ(CountryFlagPath("de", dir.Path()), dir.File("de.png"));
  // Codes that are not two letters are refused before any file is looked at, including "../de",
  // which would leave the folder. "FR" is refused only because its picture is absent.
  for (const char* code : {"FR", "", "D", "DEU", "../de", "1E", "d."}) {
    EXPECT_EQ(CountryFlagPath(code, dir.Path()), "") << code;
  }
  ::mkdir(dir.File("zz.png").c_str(), 0700);  // a folder is no picture
  // "ZZ" passes the two-letter rule and zz.png exists, so the empty answer here comes from the
  // file-type check alone.
  EXPECT_EQ(CountryFlagPath("ZZ", dir.Path()), "");
  struct stat info {};
  // The one-argument form searches kDefaultFlagFolder, so this check runs only where that folder
  // is installed.
  if (::stat(kDefaultFlagFolder, &info) == 0) {
    EXPECT_EQ(CountryFlagPath("GB"), std::string(kDefaultFlagFolder) + "/gb.png");
  }
}

}  // namespace
