// Host name resolution to dotted IPv4 text.
#pragma once

#include <cstddef>

// Looks name up (IPv4, blocking) and writes the first address as dotted text
// (at most 15 characters, no terminating zero) to out. Returns 0 on success;
// 1 when the name does not resolve or capacity is below 32, and then out is
// left untouched. A name that never resolves is not asked about.
int ResolveHost(const char* name, char* out, std::size_t capacity);

// Whether name lies in the special-use domain "invalid." (RFC 6761), which
// no resolver may answer: asking would only send a query off the machine.
bool NeverResolves(const char* name);
