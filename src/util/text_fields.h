// Text helpers over caller-owned, zero-cleared buffers.
//
// None of these writes a terminating zero: callers clear each output buffer
// first, and every routine leaves at least its last byte untouched.
#pragma once

#include <cstddef>
#include <cstdint>

// Copies the n-th parenthesised field (n counts from 1) of text into out.
// Fields are found by counting '(' only: in "(a(b)c)(d)" field 1 is "a(b"
// and field 2 is "b". Copies at most capacity - 1 characters. Always 0.
int ExtractField(const char* text, char* out, std::size_t capacity, int n);

// Copies what stands before the first ':' into host and the rest, less every
// ':', into port. A host part too long for host ends the walk altogether;
// a port part too long for port ends it there.
void SplitHostPort(const char* text, char* host, std::size_t hostCapacity, char* port,
                   std::size_t portCapacity);

// True when text has exactly three '.' and no letter: a text with letters is
// a host name (a four-label name has three dots too) and must be resolved.
bool IsDottedAddress(const char* text);

// The decimal number at the start of text as the C library's atoi reads it:
// leading blanks, one sign, then digits up to the first non-digit; 0 when
// there are none. Saturates at the limits of int32 instead of overflowing.
std::int32_t ParseDecimalPrefix(const char* text);
