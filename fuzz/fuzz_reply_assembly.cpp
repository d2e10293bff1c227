// The reassembly of split replies on any run of datagrams: each input is a
// form byte, then datagrams of a 16-bit length and that many bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "query/reply_assembly.h"
#include "query/reply_encode.h"
#include "query/reply_parse.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const SplitForm form = (data[0] & 1) != 0   ? SplitForm::kGoldSrc
                         : (data[0] & 4) != 0 ? SplitForm::kSourceWithoutSize
                                              : SplitForm::kSource;
  ReplyAssembler assembler(form);
  std::size_t p = 1;
  while (p + 2 <= size) {
    const std::size_t length = data[p] | static_cast<std::size_t>(data[p + 1]) << 8;
    p += 2;
    const std::size_t take = length < size - p ? length : size - p;
    // Exactly the datagram's bytes, so that a read beyond them meets the sanitizer.
    const std::vector<unsigned char> datagram(data + p, data + p + take);
    p += take;
    if (assembler.Add(datagram.data(), datagram.size()) != ReplyAssembler::Status::kComplete) continue;
    const std::vector<unsigned char>& reply = assembler.Reply();
    FUZZ_CHECK(reply.size() >= 4 && reply.size() <= kMaxAssembledReply);
    FUZZ_CHECK(reply[0] == 0xFF && reply[1] == 0xFF && reply[2] == 0xFF && reply[3] == 0xFF);
    RuleList rules;
    ParseRulesReply(reply.data(), reply.size(), static_cast<int>(reply.size()), rules);
  }

  // Whatever the bytes, cut and joined again they come back as they were.
  // Sized first and then filled: gcc 12 takes an insert into the short
  // vector for an overflow (-Warray-bounds) in the replay build.
  const std::size_t kept = size < 16000 ? size : 16000;
  Bytes whole(4 + kept, 0xFF);
  if (kept > 0) std::memcpy(whole.data() + 4, data, kept);
  const auto fragments = form == SplitForm::kGoldSrc ? SplitGoldSrcReply(whole, 1, 1200)
                                                     : SplitSourceReply(whole, 1, 1248, (data[0] & 2) != 0, true,
                                                                        form == SplitForm::kSource);
  if (fragments.size() > (form == SplitForm::kGoldSrc ? 15u : 32u)) return 0;
  ReplyAssembler again(form);
  ReplyAssembler::Status status = ReplyAssembler::Status::kIncomplete;
  for (auto it = fragments.rbegin(); it != fragments.rend(); ++it) status = again.Add(it->data(), it->size());
  FUZZ_CHECK(status == ReplyAssembler::Status::kComplete);
  FUZZ_CHECK(again.Reply() == whole);
  return 0;
}
