// The item image control drawn for real over the Direct3D 9 back end, read
// back and compared with its golden per route: a row of four controls (a plain
// item on its plate with the state overlay; a count of 250; the key badge of
// '3'; a plate tinted by rarity under state cell 1). The art is patterned so
// that every cell shows which one it is: the plate cells in their own colours
// with a light inside, the state frames, a key bar as long as its cell's
// number, and the digits as a bar with one block per unit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "engine/frame/frrect.h"
#include "engine/model/mdlformat.h"
#include "engine/text/text.h"
#include "krz/item/cli/itclipriv.h"
#include "krz/item/itemcli.h"
#include "krz/pref/prapi.h"
#include "krz/ui/controls/uictl_pixel_testutil.h"
#include "krz/ui/game/controls/gmctlitemimage.h"
#include "krz/ui/uiicon.h"
#include "platform/d3d9/testlib/golden.h"

namespace {

constexpr uint32_t kItemFile = 0x7100;
constexpr float kW = 52, kH = 57.6f, kStep = 60, kLeft = 10, kBottom = 10;
constexpr float kCropW = 256, kCropH = 80;

uint32_t CellBorder(uint32_t cx, uint32_t cy, uint32_t w, uint32_t h, uint32_t edge) {
  return cx < edge || cy < edge || cx + edge >= w || cy + edge >= h;
}

class GmCtlItemImagePixel : public UiCtlPixelFixture {
 protected:
  void WriteArt() override {
    UiCtlPixelFixture::WriteArt();
    // The plate: four 52 x 64 cells, each its own edge colour round a light
    // inside that a tint colours.
    const uint32_t plateEdges[4] = {0xFF4060A0, 0xFF60A040, 0xFFA06040, 0xFF808080};
    Write(GM_CTL_ITEM_IMAGE_ART_BASE, UiPixelDds({128, 128}, [&](uint32_t x, uint32_t y) -> uint32_t {
            const uint32_t col = x / 52, row = y / 64;
            if (col > 1) return 0;
            const uint32_t cell = row * 2 + col;
            return CellBorder(x % 52, y % 64, 52, 64, 3) ? plateEdges[cell] : 0xFFD0D0D0;
          }));
    // The state overlay: a frame of its cell's colour, see-through inside.
    const uint32_t stateEdges[4] = {0xFFE0C060, 0xFF60C0E0, 0xFF909090, 0xFFE04040};
    Write(GM_CTL_ITEM_IMAGE_ART_STATE, UiPixelDds({128, 128}, [&](uint32_t x, uint32_t y) -> uint32_t {
            const uint32_t col = x / 52, row = y / 64;
            if (col > 1) return 0;
            return CellBorder(x % 52, y % 64, 52, 64, 2) ? stateEdges[row * 2 + col] : 0;
          }));
    // The key badge: a dark cell with a bar as long as the cell's number + 1.
    Write(GM_CTL_ITEM_IMAGE_ART_KEY, UiPixelDds({128, 128}, [](uint32_t x, uint32_t y) -> uint32_t {
            const uint32_t col = x / 24, row = y / 24, cx = x % 24, cy = y % 24;
            if (col > 4) return 0;
            const uint32_t cell = row * 5 + col;
            if (cy >= 10 && cy < 14 && cx >= 2 && cx < 2 + 2 * (cell + 1) && cx < 22)
              return 0xFFFFFFFF;
            return 0xE0202020;
          }));
    // The digits: a bar across the cell's top and one block per unit down its
    // left; cell 11 (overlay A) a green square.
    Write(GM_CTL_ITEM_IMAGE_ART_DIGITS, UiPixelDds({128, 64}, [](uint32_t x, uint32_t y) -> uint32_t {
            const uint32_t col = x / 20, row = y / 20, cx = x % 20, cy = y % 20;
            if (col > 5 || row > 1) return 0;
            const uint32_t cell = row * 6 + col;
            if (cell == 11) return 0xFF40C040;
            if (cy < 3 && cx >= 2 && cx < 18) return 0xFFFFE080;
            if (cx >= 3 && cx < 7 && cy >= 5 && cy < 5 + cell && cell > 0) return 0xFFFFFFFF;
            if (cell == 0 && cx >= 3 && cx < 17 && cy >= 8 && cy < 12) return 0xFFFFFFFF;
            return 0;
          }));
    Write(GM_CTL_ITEM_IMAGE_ART_OVERLAY_B, UiPixelDds({32, 32}, [](uint32_t x, uint32_t y) -> uint32_t {
            return x > y ? 0xFFC040C0 : 0;
          }));
    Write(GM_CTL_ITEM_IMAGE_ART_FIXED_ICON, UiPixelDds({64, 64}, [](uint32_t, uint32_t) { return 0xFF606060u; }));
    Write(GM_CTL_ITEM_IMAGE_ART_PLACEHOLDER, UiPixelDds({64, 64}, [](uint32_t, uint32_t) { return 0xFF303030u; }));
    // The item's model file and its picture: a diagonal gradient with a dark
    // ring, see-through in the corners.
    Write(kItemFile, UiPixelDds({4, 4}, [](uint32_t, uint32_t) { return 0xFF000000u; }));
    const std::string picture = UiPixelDds({64, 64}, [](uint32_t x, uint32_t y) -> uint32_t {
      const int dx = int(x) - 26, dy = int(y) - 32, d2 = dx * dx + dy * dy;
      if (d2 > 22 * 22) return 0;
      if (d2 > 19 * 19) return 0xFF202020;
      return 0xFF000000u | (x * 4) << 16 | (y * 4) << 8 | 0x60;
    });
    HFile file = FileOpenArchiveId(nullptr, kItemFile, MDL_STREAM_PICTURE, FILE_OPEN_WRITE, nullptr);
    ASSERT_NE(file, nullptr);
    FileWrite(file, picture.data(), unsigned(picture.size()));
    HandleClose(file);
  }
  void TearDown() override {
    ItemCliReset();
    UiIconShutdown();
    UiCtlPixelFixture::TearDown();
  }
  static void MakeItem(uint32_t id, uint32_t quantity, uint32_t flags) {
    ItemCliGeneral({id, kItemFile, 2, 0, 0, 0, 0, flags, 0});
    const std::u16string name = TextEncode(1);
    ItemCliDetail(ItemCliFindItem(id), 0, quantity, name.c_str(), 0, nullptr);
  }
  FrameId Image(unsigned index, uint32_t style, uint32_t item) {
    const GmCtlItemImageCreate create{style, 0, item, GM_CTL_ITEM_TYPE_ITEM};
    const FrameId id =
        FrameCreate(m_root, 0, int32_t(100 + index), GmCtlItemImageProc, uintptr_t(&create), nullptr);
    FrameSetRect(id, {kLeft + kStep * float(index), kBottom}, {kW, kH});
    return id;
  }
};

TEST_F(GmCtlItemImagePixel, ItemImageRow) {
  PrefSetFlag(GM_CTL_ITEM_IMAGE_PREF_RARITY, 1);
  MakeItem(40, 1, 0);
  MakeItem(41, 1, 0x10);  // rare: the plate turns green
  Image(0, 0, 40);
  const FrameId count = Image(1, GM_CTL_ITEM_IMAGE_STYLE_COUNT, 40);
  uint32_t value = 250;
  FrameSendMessage(count, GM_CTL_ITEM_IMAGE_MSG_SET_COUNT, &value, nullptr);
  const FrameId key = Image(2, 0, 40);
  value = '3';
  FrameSendMessage(key, GM_CTL_ITEM_IMAGE_MSG_SET_KEY, &value, nullptr);
  Image(3, GM_CTL_ITEM_IMAGE_STYLE_STATE1, 41);
  const std::vector<uint8_t> rgba = Draw(0, 0, kCropW, kCropH);
  EXPECT_EQ(GoldenCheck(KRZ_UI_GAME_GOLDEN_DIR, d3d9::testing::RouteKey(), "item_image_row", rgba,
                        uint32_t(kCropW), uint32_t(kCropH)),
            "");
  PrefSetFlag(GM_CTL_ITEM_IMAGE_PREF_RARITY, 0);
}

}  // namespace
