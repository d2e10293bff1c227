// The byte scanner with any source, start, length and limit.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "query/server_query.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 6) return -1;
  const unsigned char delimiter = data[0];
  const int start = static_cast<std::int16_t>(data[1] | data[2] << 8);  // may be negative
  const int limit = (data[3] | data[4] << 8) & 0x7FF;
  const int shorten = data[5];  // scan a length shorter than the source
  const std::vector<unsigned char> source(data + 6, data + size);
  const int length = static_cast<int>(source.size()) - (shorten % 4 == 0 ? shorten % 16 : 0);

  // dest holds exactly limit bytes, so one more written meets the sanitizer.
  std::vector<char> dest(static_cast<std::size_t>(limit), '\0');
  std::vector<char> canary(dest);
  const int result = CopyToDelimiter(source.data(), length, delimiter, start, dest.data(), limit);

  if (start < 0 || start >= length) {
    FUZZ_CHECK(result == -2);
    FUZZ_CHECK(dest == canary);
    return 0;
  }
  int copied = 0;
  if (result >= 0) {
    FUZZ_CHECK(result >= start && result < length);
    FUZZ_CHECK(source[result] == delimiter);
    copied = result - start;
    FUZZ_CHECK(copied <= limit);
  } else if (result == -1) {
    copied = limit;
    FUZZ_CHECK(start + limit < length && source[start + limit] != delimiter);
  } else {
    FUZZ_CHECK(result == -2);
    copied = length - start;
    FUZZ_CHECK(copied <= limit);
  }
  for (int i = 0; i < copied; ++i) {
    FUZZ_CHECK(source[start + i] != delimiter);
    FUZZ_CHECK(static_cast<unsigned char>(dest[i]) == source[start + i]);
  }
  for (int i = copied; i < limit; ++i) FUZZ_CHECK(dest[i] == '\0');
  return 0;
}
