// The country of a server's address, from the GeoIP country database that
// Debian's geoip-database installs, and the flag picture of a country from
// famfamfam-flag-png. No wx.
//
// Without a usable database every address reads as no country: nothing fails
// and nothing is printed, at opening or at any lookup.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

inline constexpr char kDefaultCountryDatabase[] = "/usr/share/GeoIP/GeoIP.dat";
inline constexpr char kDefaultFlagFolder[] = "/usr/share/flags/countries/16x11";

// True for addresses no country owns: private (10/8, 172.16/12,
// 192.168/16), shared (100.64/10), link-local (169.254/16), loopback
// (127/8), multicast (224/4) and reserved (240/4), and 0/8.
bool IsUnroutedAddress(std::uint32_t addressHostOrder);

class CountryLookup {
 public:
  // Nothing is read until the first lookup, which opens the file once.
  explicit CountryLookup(std::string databasePath = kDefaultCountryDatabase);
  ~CountryLookup();
  CountryLookup(const CountryLookup&) = delete;
  CountryLookup& operator=(const CountryLookup&) = delete;

  // The two capital letters of the address's country ("DE"), or "" when the
  // address is unrouted, the database has no country for it or there is no
  // usable database. Any thread: the whole database is read into memory at
  // opening and only read afterwards, but every libGeoIP lookup, its *_gl
  // form too, writes the handle's last netmask, so lookups take turns.
  std::string CodeOf(std::uint32_t addressHostOrder) const;
  // CodeOf a dotted IPv4 text; "" for any other text.
  std::string CodeOfDotted(const std::string& dotted) const;
  // Opens the database if not yet done: whether lookups can find anything.
  bool HasDatabase() const;

 private:
  struct Database;
  const Database* Open() const;

  std::string path_;
  mutable std::once_flag opened_;
  mutable std::unique_ptr<Database> database_;
  mutable std::mutex lookupMutex_;
};

// The process's lookup on the default database, opened at its first use.
const CountryLookup& ProcessCountryLookup();

// The flag picture of a two-letter code ("de" or "DE") in folder, or "" when
// the code is not two letters or the folder has no picture for it.
std::string CountryFlagPath(const std::string& code, const std::string& folder = kDefaultFlagFolder);
