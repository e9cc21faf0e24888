// Decodes arbitrary bytes as an MP3 stream: Mp3Open, then Mp3Decode with
// destination sizes taken from the input (including too small ones) until it
// returns 0. The stream is an exact copy of the input, so a read past its end
// is caught, and every destination is exactly as large as it claims.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "engine/sound/mp3/mp3api.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  Mp3Startup();
  const uint8_t sizes = data[0];
  const std::vector<uint8_t> stream(data + 1, data + size);
  auto state = std::make_unique<Mp3Decoder>();
  if (!Mp3Open(state.get(), stream.data(), int(stream.size()), nullptr)) return 0;
  // Each call either consumes bytes of the stream or ends it: bounded by its size.
  for (int call = 0;; ++call) {
    // Every eighth call (by the first byte's bits) gets a destination too small.
    const bool small = (sizes >> (call % 8)) & 1;
    const int room = small ? (call * 997) % MP3_MAX_FRAME_PCM_BYTES : MP3_MAX_FRAME_PCM_BYTES;
    std::vector<uint8_t> out(size_t(room > 0 ? room : 1));
    uint8_t* dst = out.data();
    int left = room;
    const int result = Mp3Decode(state.get(), &dst, &left);
    if (result == 0) break;
    if (result == 1 && (left < 0 || dst - out.data() + left != room)) abort();
    if (result != 1 && result != MP3_DECODE_TOO_SMALL) abort();
    if (call > int(stream.size())) abort();  // no progress
  }
  return 0;
}
