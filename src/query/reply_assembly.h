// Puts a reply split over several datagrams back together, pure so that it
// can be tested and fuzzed on plain buffers.
//
// Every datagram a server sends starts with four bytes: FF FF FF FF for a
// whole reply, FE FF FF FF for one fragment of a split one. Source fragments
// carry id u32, total u8, number u8, size u16 (and, in the first fragment of
// a compressed reply, the whole length u32 and its CRC32 u32); GoldSrc ones
// carry id u32 and one byte (number << 4 | total). The joined payloads are
// the reply, with or without its own FF FF FF FF; a compressed reply is one
// bzip2 stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Limits of one reassembly; the query's deadline is the third.
inline constexpr int kMaxFragments = 32;
inline constexpr std::size_t kMaxAssembledReply = 64 * 1024;

enum class SplitForm {
  kSource,
  kSourceWithoutSize,  // a few 2006 engines leave the size field out (see SplitWithoutSize)
  kGoldSrc,
};

// Protocol 7 servers of apps 215, 17550, 17700 and 240 send Source fragments
// without the size field.
bool SplitWithoutSize(int protocol, int appId);

class ReplyAssembler {
 public:
  enum class Status {
    kIncomplete,  // more fragments are needed (or the datagram was ignored)
    kComplete,    // Reply() holds the whole reply
    kRejected,    // the reassembly broke a limit or its CRC; it starts over
  };

  explicit ReplyAssembler(SplitForm form = SplitForm::kSource) : form_(form) {}

  // Takes one datagram of length bytes (never read beyond). A whole reply
  // completes at once. A fragment of another id than the first one's is
  // ignored, as is a repeated one; a fragment that disagrees on the total,
  // a total over kMaxFragments, a reply over kMaxAssembledReply, a failed
  // decompression or a wrong CRC rejects the reassembly.
  Status Add(const unsigned char* datagram, std::size_t length);

  // The whole reply, starting with FF FF FF FF and the type byte.
  const std::vector<unsigned char>& Reply() const { return reply_; }

  void Reset();

 private:
  Status Reject();
  Status Finish();

  SplitForm form_;
  bool started_ = false;
  std::uint32_t id_ = 0;
  int total_ = 0;
  int have_ = 0;
  std::size_t bytes_ = 0;
  std::uint32_t wholeLength_ = 0;
  std::uint32_t crc_ = 0;
  std::vector<std::vector<unsigned char>> parts_;
  std::vector<bool> got_;
  std::vector<unsigned char> reply_;
};

// The CRC32 (IEEE 802.3, as zlib computes it) of data.
std::uint32_t Crc32(const unsigned char* data, std::size_t length);
