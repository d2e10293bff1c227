/*
 * Formats an IPv4 socket address's host as dotted text.
 */
#include "util/dotted_address.h"

#include <arpa/inet.h>

std::string DottedText(const sockaddr_in& address) {
  char text[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
  return text;
}
