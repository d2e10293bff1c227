/*
 * Parses text into caller buffers: parenthesised fields, host:port pairs, dotted-address checks
 * and saturating decimal prefixes.
 */
#include "util/text_fields.h"

#include <cctype>
#include <cstdint>
#include <limits>

int ExtractField(const char* text, char* out, std::size_t capacity, int n) {
  if (text == nullptr || *text == '\0' || n < 1 || capacity == 0) return 0;
  int opened = 0;
  std::size_t written = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    // Characters up to and including the n-th '(' are skipped; after that, copying runs to the
    // first ')'. For example, "(a)(bc)" with n = 2 gives "bc".
    if (opened < n) {
      if (*p == '(') ++opened;
      continue;
    }
    if (*p == ')') break;
    if (written + 1 >= capacity) break;
    out[written++] = *p;
  }
  return 0;
}

void SplitHostPort(const char* text, char* host, std::size_t hostCapacity, char* port,
                   std::size_t portCapacity) {
  if (text == nullptr) return;
  bool inPort = false;
  std::size_t hostLen = 0;
  std::size_t portLen = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    // Every ':' switches to the port and is dropped, so "a:b:c" gives host "a" and port "bc".
    if (*p == ':') {
      inPort = true;
      continue;
    }
    if (!inPort) {
      // Returning here ends the whole walk, so the port is left unfilled.
      if (hostLen + 1 >= hostCapacity) return;
      host[hostLen++] = *p;
    } else {
      if (portLen + 1 >= portCapacity) return;
      port[portLen++] = *p;
    }
  }
}

bool IsDottedAddress(const char* text) {
  if (text == nullptr) return false;
  int dots = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p == '.') ++dots;
    if (std::isalpha(static_cast<unsigned char>(*p))) return false;
  }
  return dots == 3;
}

std::int32_t ParseDecimalPrefix(const char* text) {
  if (text == nullptr) return 0;
  const char* p = text;
  while (std::isspace(static_cast<unsigned char>(*p))) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') {
    negative = (*p == '-');
    ++p;
  }
  std::int64_t value = 0;
  // Digits stop adding once the value reaches 2^31, so long digit runs cannot overflow int64.
  // "-2147483648" still comes out exact.
  constexpr std::int64_t kLimit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
  while (std::isdigit(static_cast<unsigned char>(*p))) {
    if (value < kLimit) value = value * 10 + (*p - '0');
    ++p;
  }
  if (negative) value = -value;
  // For example, "  -5000000000x" gives INT32_MIN and "99999999999" gives INT32_MAX.
  if (value > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
  if (value < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(value);
}
