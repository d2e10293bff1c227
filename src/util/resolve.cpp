#include "util/resolve.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

int ResolveHost(const char* name, char* out, std::size_t capacity) {
  if (name == nullptr || out == nullptr) return 1;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(name, nullptr, &hints, &found) != 0 || found == nullptr) return 1;

  char text[INET_ADDRSTRLEN] = {};
  const auto* address = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
  const bool formatted = inet_ntop(AF_INET, &address->sin_addr, text, sizeof text) != nullptr;
  freeaddrinfo(found);
  // The capacity check follows the lookup, as callers expect of this helper.
  if (!formatted || capacity < 32) return 1;
  std::memcpy(out, text, std::strlen(text));
  return 0;
}
