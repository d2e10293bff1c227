#include "app/favourites.h"

#include <arpa/inet.h>

#include <set>

namespace {

constexpr const char* kFavouritesValue = "Favourites";
constexpr std::uint32_t kRegMultiSz = 7;

bool IsDotted(const std::string& text) {
  in_addr parsed{};
  return inet_pton(AF_INET, text.c_str(), &parsed) == 1;
}

}  // namespace

std::optional<Favourite> FavouriteFromCell(const std::string& addressCell, const std::string& name) {
  const std::size_t colon = addressCell.rfind(':');
  if (colon == std::string::npos) return std::nullopt;
  const std::string address = addressCell.substr(0, colon);
  const std::string portText = addressCell.substr(colon + 1);
  if (!IsDotted(address) || portText.empty() || portText.size() > 5 ||
      portText.find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  const int port = std::stoi(portText);
  if (port < 1 || port > 65535) return std::nullopt;
  return Favourite{address, port, name};
}

std::vector<Favourite> ReadFavourites(const SettingsStore& store) {
  std::vector<Favourite> favourites;
  const std::optional<settings::RegValue> value = store.ReadValue(kFavouritesValue);
  if (!value || value->type != kRegMultiSz) return favourites;

  std::vector<std::string> texts;
  std::string current;
  for (const char c : value->data) {
    if (c == '\0') {
      texts.push_back(current);
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  std::set<std::string> seen;
  for (std::size_t i = 0; i + 1 < texts.size() && favourites.size() < kFavouriteLimit; i += 2) {
    std::optional<Favourite> favourite = FavouriteFromCell(texts[i], texts[i + 1]);
    if (favourite && seen.insert(favourite->Key()).second) favourites.push_back(std::move(*favourite));
  }
  return favourites;
}

int WriteFavourites(const SettingsStore& store, const std::vector<Favourite>& favourites) {
  settings::RegValue value;
  value.type = kRegMultiSz;
  for (const Favourite& favourite : favourites) {
    value.data += favourite.Key();
    value.data.push_back('\0');
    // A name holds no zero byte that would split the pair.
    value.data += favourite.name.substr(0, favourite.name.find('\0'));
    value.data.push_back('\0');
  }
  value.data.push_back('\0');
  return store.WriteValue(kFavouritesValue, value, true);
}

FavouriteKeys KeysOf(const std::vector<Favourite>& favourites) {
  FavouriteKeys keys;
  for (const Favourite& favourite : favourites) keys.insert(favourite.Key());
  return keys;
}
