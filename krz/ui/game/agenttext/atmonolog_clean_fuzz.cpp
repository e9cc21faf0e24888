// The speech bubble's cleaning over arbitrary UTF-16 text: the first byte
// picks the chat filter level (bits 0-1) and shortening (bit 2), the rest is
// the text. The text sits in a buffer of exactly its length plus the
// terminator, so a read outside it is caught; the result is never longer.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "krz/ui/game/agenttext/atmonolog.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint32_t level = data[0] & 3;
  const bool shorten = (data[0] & 4) != 0;
  const size_t length = (size - 1) / 2;
  std::vector<wchar> text(length + 1);
  if (length) std::memcpy(text.data(), data + 1, length * 2);
  text[length] = 0;
  const uint32_t n = AtMonologCleanText(text.data(), uint32_t(length), level, shorten);
  if (n > length || text[n] != 0) std::abort();
  return 0;
}
