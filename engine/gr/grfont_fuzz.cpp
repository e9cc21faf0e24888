// Arbitrary bytes as a downloaded font range of 64 characters from 0x41: the
// checked load, then measuring and building a line of every character of the
// range. A damaged range may cost glyphs, never an assertion or a read past
// the data.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/rtl/handle.h"
#include "engine/gr/grfont.h"
#include "engine/gr/grfont_internal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0xFFFFFF) return 0;
  constexpr uint16_t kFirst = 0x41, kTerm = 0x41 + 64;
  HGrFont font = GrFontCreate(1, 18, 21);
  GrFontAddRange(font, kFirst, kTerm, u"fuzz-range");
  CGrFont* fontPtr = GrFontFromHandle(font);
  // An exact copy, so a read past the end is caught.
  std::vector<uint8_t> bytes(data, data + size);
  fontPtr->LoadRangeBytes(fontPtr->m_ranges[0].get(), bytes.data(), uint32_t(bytes.size()));

  wchar text[65];
  for (uint32_t i = 0; i < 64; ++i) text[i] = wchar(kFirst + i);
  text[64] = 0;
  uint32_t count = 0;
  float width = 0;
  GrFontMeasure(font, text, 64, 1e30f, 21, 0x1FF, &count, &width);
  const float pos[3] = {3, 4, 0};
  const float clip[4] = {0, 0, 640, 480};
  const uint32_t color = 0xC0FFE080;
  for (uint32_t flags : {0x0u, 0x1FFu}) {
    HGrModel model = GrFontBuildModel(font, text, 64, 21, pos, clip, &color, flags);
    HandleClose(model);
  }
  HandleClose(font);
  return 0;
}
