// The list record reader as the download uses it: any text gives a record,
// and a record whose address has no parentheses prints back as text that
// reads the same.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_check.h"
#include "master/master_protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kMaxMessageLength) return -1;  // the receive keeps no more
  // The message as the receive buffer holds it: its bytes and one zero.
  std::string text(reinterpret_cast<const char*>(data), size);
  const ServerRecord record = ParseServerRecord(text.c_str());
  FUZZ_CHECK(record.address.size() < kRecordAddressSize);
  FUZZ_CHECK(record.address.find('\0') == std::string::npos);
  if (text.find('(') == std::string::npos) FUZZ_CHECK(record.address.empty() && record.port == 0);
  if (record.address.find_first_of("()") != std::string::npos) return 0;

  const std::string printed = ServerRecordText(record.address.c_str(), record.port);
  const ServerRecord again = ParseServerRecord(printed.c_str());
  FUZZ_CHECK(again.address == record.address && again.port == record.port);
  FUZZ_CHECK(ServerRecordText(again.address.c_str(), again.port) == printed);
  return 0;
}
