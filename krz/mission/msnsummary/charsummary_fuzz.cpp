// The character summary codec on any bytes: a record that reads writes back
// to one that reads to the same words.
#include <cstdint>
#include <cstring>

#include "base/rtl/assert.h"
#include "krz/mission/msnsummary/charsummary.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CharSummary first;
  if (!CharSummaryRead(unsigned(size > 4096 ? 4096 : size), data, &first, nullptr)) return 0;
  TArray<uint8_t> bytes;
  CharSummaryWrite(first, &bytes);
  CharSummary second;
  bool read = CharSummaryRead(bytes.Count(), bytes.Data(), &second, nullptr);
  bytes.Free();
  if (!read || memcmp(&first, &second, sizeof(first)) != 0) __builtin_trap();
  return 0;
}
