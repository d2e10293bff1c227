// The Steam master's reply reader: a refused reply leaves the result alone,
// an accepted one encodes back to a reply that reads the same.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "master/steam_protocol.h"

namespace {

// Fills every field with marker values, so a refused read that wrote anything into the result
// differs from a fresh sentinel.
SteamReply Sentinel() {
  SteamReply reply;
  SteamAddress marker;
  marker.octets = {9, 8, 7, 6};
  marker.port = 5;
  reply.servers = {marker};
  reply.ended = true;
  reply.last = marker;
  return reply;
}

bool Same(const SteamReply& a, const SteamReply& b) {
  return a.servers == b.servers && a.ended == b.ended && a.last == b.last;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<unsigned char> exact(data, data + size);
  SteamReply reply = Sentinel();
  const SteamReplyStatus status = ReadSteamReply(exact.data(), exact.size(), reply);
  // A refusal must leave all three fields exactly as the sentinel set them.
  if (status != SteamReplyStatus::kOk) {
    FUZZ_CHECK(Same(reply, Sentinel()));
    return 0;
  }
  FUZZ_CHECK(size >= kSteamReplyHeader.size() + kSteamRecordSize);
  // Each record after the header holds at most one server, so the count is bounded by the records
  // that fit.
  FUZZ_CHECK(reply.servers.size() <= (size - kSteamReplyHeader.size()) / kSteamRecordSize);
  for (const SteamAddress& server : reply.servers) FUZZ_CHECK(!server.IsEnd());
  // Without an end record, last is the final server, so such a reply carries at least one.
  FUZZ_CHECK(reply.ended ? reply.last.IsEnd() : !reply.servers.empty() && reply.last == reply.servers.back());

  std::vector<SteamAddress> records = reply.servers;
  // The end record never enters servers, so it is appended back before encoding to keep ended the
  // same on the reread.
  if (reply.ended) records.push_back(SteamAddress{});
  const std::vector<unsigned char> encoded = EncodeSteamReply(records);
  SteamReply again = Sentinel();
  FUZZ_CHECK(ReadSteamReply(encoded.data(), encoded.size(), again) == SteamReplyStatus::kOk);
  FUZZ_CHECK(Same(again, reply));
  return 0;
}
