// Fuzz target: the shadow row decoder over arbitrary bytes at width 272, and
// the encoder's round trip of whatever image the decoder made.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/rtl/assert.h"
#include "engine/map/terrain/trnshadowcodec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> image(SHADOW_SIDE * SHADOW_STRIDE + 1, 0);
  image.back() = 0xA5;  // a guard past the image
  const bool ok =
      ShadowRowsDecode(data, size, SHADOW_SIDE, SHADOW_STRIDE, SHADOW_SIDE, image.data());
  ASSERT(image.back() == 0xA5);
  if (ok) {
    std::vector<uint8_t> coded(SHADOW_SIDE * (SHADOW_SIDE + 1));
    size_t count = 0;
    ASSERT(ShadowRowsEncode(image.data(), SHADOW_SIDE, SHADOW_STRIDE, SHADOW_SIDE, coded.size(),
                            coded.data(), &count));
    std::vector<uint8_t> back(SHADOW_SIDE * SHADOW_STRIDE);
    ASSERT(ShadowRowsDecode(coded.data(), count, SHADOW_SIDE, SHADOW_STRIDE, SHADOW_SIDE,
                            back.data()));
    ASSERT(memcmp(back.data(), image.data(), back.size()) == 0);
  }
  return 0;
}
