#include "util/country_lookup.h"

#include <GeoIP.h>
#include <arpa/inet.h>
#include <sys/stat.h>

#include <cstdlib>

namespace {

bool InBlock(std::uint32_t address, std::uint32_t block, int bits) {
  const std::uint32_t mask = bits == 0 ? 0 : ~std::uint32_t{0} << (32 - bits);
  return (address & mask) == block;
}

bool IsCapital(char c) { return c >= 'A' && c <= 'Z'; }

}  // namespace

bool IsUnroutedAddress(std::uint32_t a) {
  return InBlock(a, 0x00000000, 8) ||   // this network, unspecified
         InBlock(a, 0x0A000000, 8) ||   // private
         InBlock(a, 0x64400000, 10) ||  // shared address space
         InBlock(a, 0x7F000000, 8) ||   // loopback
         InBlock(a, 0xA9FE0000, 16) ||  // link-local
         InBlock(a, 0xAC100000, 12) ||  // private
         InBlock(a, 0xC0A80000, 16) ||  // private
         InBlock(a, 0xE0000000, 4) ||   // multicast
         InBlock(a, 0xF0000000, 4);     // reserved, broadcast
}

struct CountryLookup::Database {
  GeoIP* geoIp = nullptr;
  ~Database() {
    if (geoIp != nullptr) GeoIP_delete(geoIp);
  }
};

CountryLookup::CountryLookup(std::string databasePath) : path_(std::move(databasePath)) {}

CountryLookup::~CountryLookup() = default;

const CountryLookup::Database* CountryLookup::Open() const {
  std::call_once(opened_, [this] {
    // GEOIP_MEMORY_CACHE reads the file whole, without GEOIP_CHECK_CACHE it
    // is never read or reloaded again; GEOIP_SILENCE keeps libGeoIP's
    // complaints about a bad file off standard error. Opening checks that
    // the tree's index lies within the file, so lookups stay inside it.
    GeoIP* geoIp = GeoIP_open(path_.c_str(), GEOIP_MEMORY_CACHE | GEOIP_SILENCE);
    if (geoIp == nullptr) return;
    auto database = std::make_unique<Database>();
    database->geoIp = geoIp;
    // A file that is no country database still opens (libGeoIP takes
    // anything as the country edition); only a real one carries its info text.
    char* info = GeoIP_database_info(geoIp);
    const bool usable = info != nullptr && GeoIP_database_edition(geoIp) == GEOIP_COUNTRY_EDITION;
    std::free(info);
    if (usable) database_ = std::move(database);
  });
  return database_.get();
}

bool CountryLookup::HasDatabase() const { return Open() != nullptr; }

std::string CountryLookup::CodeOf(std::uint32_t addressHostOrder) const {
  if (IsUnroutedAddress(addressHostOrder)) return std::string();
  const Database* database = Open();
  if (database == nullptr) return std::string();
  GeoIPLookup lookup{};
  int id = 0;
  {
    std::lock_guard<std::mutex> lock(lookupMutex_);
    id = GeoIP_id_by_ipnum_gl(database->geoIp, addressHostOrder, &lookup);
  }
  if (id <= 0 || static_cast<unsigned>(id) >= GeoIP_num_countries()) return std::string();
  const char* code = GeoIP_code_by_id(id);
  // "--", "A1" (anonymous proxy) and the regions "EU" and "AP" are no country.
  if (code == nullptr || !IsCapital(code[0]) || !IsCapital(code[1]) || code[2] != '\0') return std::string();
  const std::string text(code, 2);
  if (text == "EU" || text == "AP") return std::string();
  return text;
}

std::string CountryLookup::CodeOfDotted(const std::string& dotted) const {
  in_addr parsed{};
  if (inet_pton(AF_INET, dotted.c_str(), &parsed) != 1) return std::string();
  return CodeOf(ntohl(parsed.s_addr));
}

const CountryLookup& ProcessCountryLookup() {
  static const CountryLookup lookup;
  return lookup;
}

std::string CountryFlagPath(const std::string& code, const std::string& folder) {
  if (code.size() != 2) return std::string();
  std::string name;
  for (const char c : code) {
    const char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    if (lower < 'a' || lower > 'z') return std::string();
    name += lower;
  }
  const std::string path = folder + "/" + name + ".png";
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::string();
  return path;
}
