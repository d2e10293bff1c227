// The rules reply reader on any datagram, received whole or not.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "query/reply_parse.h"

namespace {

void Check(const RuleList& rules) {
  for (const Rule& rule : rules) {
    FUZZ_CHECK(rule.key.size() <= static_cast<std::size_t>(kRuleTextLimit));
    FUZZ_CHECK(rule.value.size() <= static_cast<std::size_t>(kRuleTextLimit));
    FUZZ_CHECK(rule.key.find('\0') == std::string::npos);
    FUZZ_CHECK(rule.value.find('\0') == std::string::npos);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<unsigned char> buffer(kRulesReplySize, 0);
  std::memcpy(buffer.data(), data, size < buffer.size() ? size : buffer.size());
  const int received = size > kRulesReplySize ? -1 : static_cast<int>(size);

  RuleList rules;
  const int result = ParseRulesReply(buffer.data(), buffer.size(), received, rules);
  FUZZ_CHECK(result == 0 || result == -3);
  FUZZ_CHECK(rules.size() <= (static_cast<unsigned>(buffer[5]) | static_cast<unsigned>(buffer[6]) << 8));
  Check(rules);

  // The same bytes in a buffer of exactly their size, with a length that
  // claims more than there is.
  std::vector<unsigned char> exact(data, data + size);
  RuleList more;
  ParseRulesReply(exact.data(), exact.size(), static_cast<int>(size) + 100, more);
  Check(more);
  return 0;
}
