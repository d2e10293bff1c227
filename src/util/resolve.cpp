#include "util/resolve.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cctype>
#include <cstring>
#include <string_view>

bool NeverResolves(const char* name) {
  if (name == nullptr) return false;
  std::string_view text(name);
  // Drops one trailing dot, so "x.invalid." is judged like "x.invalid".
  if (!text.empty() && text.back() == '.') text.remove_suffix(1);
  constexpr std::string_view kDomain = "invalid";
  if (text.size() < kDomain.size()) return false;
  const std::string_view last = text.substr(text.size() - kDomain.size());
  for (std::size_t i = 0; i < kDomain.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(last[i])) != kDomain[i]) return false;
  }
  // The label check means only "invalid" itself or a name ending in ".invalid" matches;
  // "notinvalid" does not.
  return text.size() == kDomain.size() || text[text.size() - kDomain.size() - 1] == '.';
}

int ResolveHost(const char* name, char* out, std::size_t capacity) {
  if (name == nullptr || out == nullptr || NeverResolves(name)) return 1;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  // Hinting one socket type keeps getaddrinfo from listing each address once per type. Only the
  // first address is used.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(name, nullptr, &hints, &found) != 0 || found == nullptr) return 1;

  char text[INET_ADDRSTRLEN] = {};
  const auto* address = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
  const bool formatted = inet_ntop(AF_INET, &address->sin_addr, text, sizeof text) != nullptr;
  freeaddrinfo(found);
  // The capacity check follows the lookup, as callers expect of this helper.
  if (!formatted || capacity < 32) return 1;
  // Copies at most 15 bytes and no terminating zero, well within the capacity of at least 32
  // checked above.
  std::memcpy(out, text, std::strlen(text));
  return 0;
}
