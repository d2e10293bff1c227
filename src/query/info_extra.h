// What today's servers say in an information reply beyond the 2004 layout:
// the fields behind the VAC byte of an 'I' reply, and the GoldSrc 'm' reply.
//
// Both readers work on a zero-padded buffer and never read outside
// [0, size); a string that runs to the end of the buffer ends the reading.
#pragma once

#include <cstddef>

#include "query/server_query.h"

inline constexpr unsigned char kGoldSrcInfoReplyType = 'm';

// The Ship's 'I' replies carry three more bytes after VAC: mode, witnesses
// and duration.
inline constexpr int kTheShipAppId = 2400;

// Fills info's newer members (appId, version and the extra-data fields) from
// an 'I' reply whose game description ends just before tail. Strings are cut
// at 1024 bytes; the members of fields the reply leaves out stay as they are.
void ReadInfoExtra(const unsigned char* buffer, std::size_t size, std::size_t tail, ServerInfo& info);

// Fills info from a GoldSrc 'm' reply of size bytes as ParseInfoReply does
// from an 'I' reply (the sender's address comes from the socket, not from the
// reply), and sets goldSrc. Returns 0, or -3 and leaves info untouched when
// byte 4 is not 'm' or the data runs out before the game description's
// terminator.
int ParseGoldSrcInfoReply(const unsigned char* buffer, std::size_t size, ServerInfo& info);
