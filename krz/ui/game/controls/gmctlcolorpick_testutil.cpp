// The colour pick's test art (see gmctlcolorpick_testutil.h).
#include "krz/ui/game/controls/gmctlcolorpick_testutil.h"

#include <cstdint>
#include <vector>

#include "base/rtl/array.h"
#include "base/rtl/assert.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "engine/gr/img/imgfile.h"
#include "engine/gr/img/imgfmt.h"
#include "krz/const/constcolor.h"
#include "krz/const/constdata.h"
#include "krz/ui/game/controls/gmctlcolorpick.h"

// Supplies the colour pick's tests with their data in two independent parts. One paints a strip of
// square images pixel by pixel, encodes it as a single-level DDS and writes it to the default
// archive under the art's file id. The other fills a static table of dye records and installs it
// over the constant dye table until the override is cleared.
void GmCtlColorPickWriteTestArt() {
  constexpr uint32_t w = 128, h = 32, side = GM_CTL_COLOR_PICK_IMAGE_SIDE;
  std::vector<uint32_t> pixels(size_t{w} * h, 0);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      // The images lie side by side: x / side picks the image and x % side the column in it. With
      // a side of 32, x = 70 is column 6 of image 2.
      const uint32_t image = x / side, ix = x % side;
      const bool ring = ix < 3 || ix >= side - 3 || y < 3 || y >= side - 3;
      const bool inner = ix >= 5 && ix < side - 5 && y >= 5 && y < side - 5;
      uint32_t argb = 0;
      if (image == GM_CTL_COLOR_PICK_IMAGE_FRAME && ring) argb = 0xFF808080u;
      if (image == GM_CTL_COLOR_PICK_IMAGE_FRAME_HIGHLIGHT && ring) argb = 0xFFFFD040u;
      if (image == GM_CTL_COLOR_PICK_IMAGE_SHAPE && inner) argb = 0xFFC04040u;
      pixels[size_t{y} * w + x] = argb;
    }
  const void* levels[1] = {pixels.data()};
  TArray<uint8_t> bytes(1024);
  ASSERT(ImgDdsEncode(levels, nullptr, GR_FORMAT_ARGB8888, {w, h}, 1, &bytes) == 1);
  HFile file = FileOpenArchiveId(nullptr, GM_CTL_COLOR_PICK_ART, 0, FILE_OPEN_WRITE, nullptr);
  ASSERT(file);
  FileWrite(file, bytes.begin(), bytes.Count());
  HandleClose(file);
}

namespace {
uint8_t s_dyes[ITEM_MATERIALS * ITEM_DYE_MATERIAL_BYTES];
}  // namespace

void GmCtlColorPickUseTestDyes() {
  for (unsigned material = 0; material < ITEM_MATERIALS; ++material)
    for (unsigned dye = 0; dye < ITEM_COLORS; ++dye) {
      // Records are grouped by material, then by dye, and each material's block has its own
      // stride.
      uint8_t* record = s_dyes + material * ITEM_DYE_MATERIAL_BYTES + dye * CONST_DYE_RECORD_BYTES;
      // Brightness 0, contrast 1, hue, saturation, lightness 1.
      record[0] = 128;
      record[1] = 64;
      // Dye 3 gets (3 - 1) * 28 = 56 and dye 8 gets 196, so the steps stay within a byte.
      record[2] = material == 0 && dye >= 1 && dye <= 8 ? uint8_t((dye - 1) * 28) : 0;
      record[3] = material == 0 && dye == 9 ? 0 : 80;
      record[4] = 128;
    }
  ConstDataOverrideForTest(CONST_TABLE_ITEM_DYE, s_dyes);
}

void GmCtlColorPickClearTestDyes() { ConstDataOverrideForTest(CONST_TABLE_ITEM_DYE, nullptr); }
