/*
 * Joins split reply datagrams back into one reply. ReplyAssembler::Add takes datagrams in any
 * order, and an unsplit reply completes at once. Fragments of the first reply id seen are stored
 * by number until all have come. Finish then joins them, decompresses and checks a compressed
 * Source reply, and gives the reply with its four FF bytes. A broken bound rejects and clears
 * everything, the last reply included.
 */
#include "query/reply_assembly.h"

#include <bzlib.h>

#include <array>
#include <utility>

namespace {

std::uint32_t Word(const unsigned char* p) {
  return p[0] | static_cast<std::uint32_t>(p[1]) << 8 | static_cast<std::uint32_t>(p[2]) << 16 |
         static_cast<std::uint32_t>(p[3]) << 24;
}

// With first 0xFF this matches a whole reply's header, with 0xFE a fragment's.
bool Starts(const unsigned char* p, std::size_t length, unsigned char first) {
  return length >= 4 && p[0] == first && p[1] == 0xFF && p[2] == 0xFF && p[3] == 0xFF;
}

constexpr std::uint32_t kCompressedBit = 0x80000000u;

}  // namespace

bool SplitWithoutSize(int protocol, int appId) {
  // True only for protocol 7 with one of these four app ids.
  return protocol == 7 && (appId == 215 || appId == 17550 || appId == 17700 || appId == 240);
}

std::uint32_t Crc32(const unsigned char* data, std::size_t length) {
  // The table for the reflected CRC-32 polynomial, built once on the first call.
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < length; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

// form_ and reply_ survive, so a completed reply stays readable after the state is cleared.
void ReplyAssembler::Reset() {
  started_ = false;
  id_ = 0;
  total_ = 0;
  have_ = 0;
  bytes_ = 0;
  wholeLength_ = 0;
  crc_ = 0;
  parts_.clear();
  got_.clear();
}

ReplyAssembler::Status ReplyAssembler::Reject() {
  Reset();
  reply_.clear();
  return Status::kRejected;
}

ReplyAssembler::Status ReplyAssembler::Add(const unsigned char* datagram, std::size_t length) {
  if (Starts(datagram, length, 0xFF)) {
    if (length > kMaxAssembledReply) return Reject();
    reply_.assign(datagram, datagram + length);
    Reset();
    return Status::kComplete;
  }
  if (!Starts(datagram, length, 0xFE)) return Status::kIncomplete;

  const bool source = form_ != SplitForm::kGoldSrc;
  // Fragment header lengths are 12 for Source and 10 when the form leaves out the two bytes after
  // the number. GoldSrc uses 9, because it packs number and total into byte 8.
  const std::size_t header = form_ == SplitForm::kSource ? 12 : form_ == SplitForm::kSourceWithoutSize ? 10 : 9;
  if (length < header) return Status::kIncomplete;
  const std::uint32_t id = Word(datagram + 4);
  const int total = source ? datagram[8] : datagram[8] & 0x0F;
  // A GoldSrc byte 8 of 0x13 gives total 3 and number 1.
  const int number = source ? datagram[9] : datagram[8] >> 4;
  // Only the first id seen is gathered; fragments with other ids are ignored, not rejected.
  if (started_ && id != id_) return Status::kIncomplete;  // a late fragment of another reply
  if (total == 0 || total > kMaxFragments || number >= total) return Reject();
  if (started_ && total != total_) return Reject();
  if (!started_) {
    started_ = true;
    id_ = id;
    total_ = total;
    parts_.assign(static_cast<std::size_t>(total), {});
    got_.assign(static_cast<std::size_t>(total), false);
  }
  // A repeated fragment is dropped without being counted twice.
  if (got_[static_cast<std::size_t>(number)]) return Status::kIncomplete;

  std::size_t start = header;
  // Only fragment 0 of a compressed Source reply carries the whole length and the CRC.
  if (source && (id & kCompressedBit) != 0 && number == 0) {
    if (length < header + 8) return Reject();
    wholeLength_ = Word(datagram + header);
    crc_ = Word(datagram + header + 4);
    start += 8;
  }
  bytes_ += length - start;
  // The bound holds on the running total before anything is stored.
  if (bytes_ > kMaxAssembledReply) return Reject();
  parts_[static_cast<std::size_t>(number)].assign(datagram + start, datagram + length);
  got_[static_cast<std::size_t>(number)] = true;
  return ++have_ == total_ ? Finish() : Status::kIncomplete;
}

ReplyAssembler::Status ReplyAssembler::Finish() {
  std::vector<unsigned char> joined;
  joined.reserve(bytes_);
  // Parts join in number order, whatever order they arrived in.
  for (const auto& part : parts_) joined.insert(joined.end(), part.begin(), part.end());

  if (form_ != SplitForm::kGoldSrc && (id_ & kCompressedBit) != 0) {
    if (wholeLength_ == 0 || wholeLength_ > kMaxAssembledReply) return Reject();
    std::vector<unsigned char> whole(wholeLength_);
    // produced goes in as the room in whole and comes back as the number of bytes bzip2 wrote.
    unsigned int produced = wholeLength_;
    const int status = BZ2_bzBuffToBuffDecompress(
        reinterpret_cast<char*>(whole.data()), &produced, reinterpret_cast<char*>(joined.data()),
        static_cast<unsigned int>(joined.size()), 0, 0);
    if (status != BZ_OK || produced != wholeLength_ || Crc32(whole.data(), whole.size()) != crc_) {
      return Reject();
    }
    joined = std::move(whole);
  }

  // Some servers put the reply's own header in the first fragment, some leave it out.
  reply_.clear();
  // FF FF FF FF is put in front only when the joined data lacks it.
  if (!Starts(joined.data(), joined.size(), 0xFF)) reply_.assign(4, 0xFF);
  if (reply_.size() + joined.size() > kMaxAssembledReply) return Reject();
  reply_.insert(reply_.end(), joined.begin(), joined.end());
  Reset();
  return Status::kComplete;
}
