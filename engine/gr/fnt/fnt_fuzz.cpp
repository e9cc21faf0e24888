// Walks arbitrary bytes as a glyph range: Parse until it refuses a record,
// then profiles, draws and counts the accepted records.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/gr/fnt/fntrle.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exact copy, so a read past the end is caught.
  std::vector<uint8_t> range(data, data + size);
  const uint8_t* begin = range.data();
  const uint8_t* end = begin + range.size();
  std::vector<CFontGlyph> glyphs;
  uint32_t offset = 0;
  for (;;) {
    CFontGlyph glyph;
    uint32_t bytes = glyph.Parse(begin, end, offset, 0);
    if (!bytes) break;
    glyphs.push_back(glyph);
    offset += bytes;
  }
  static uint8_t canvas[256 * 128];
  for (CFontGlyph& glyph : glyphs) {
    glyph.Profile(begin, 21, 128, true);
    glyph.Draw(begin, canvas, 128, {0, 0, 128, 256});
    glyph.Draw(begin, canvas, 128, {3, 5, 40, 30});
  }
  if (offset) {
    uint32_t histogram[256];
    FontHistBuild(histogram, begin, begin + offset);
  }
  return 0;
}
