// The trade cart drawn for real over the Direct3D 9 back end, read back and
// compared with its golden per route: the player's cart holding a single item
// and a stack of 20 (its count shown), five empty slots, and the description
// "Offer: a Sword. 20 Iron Ingot" above them. The item image art is patterned
// so that each part shows which it is: the plate cells in their own colours,
// the state frames, the digits as a bar with one block per unit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "engine/frame/frrect.h"
#include "engine/model/mdlformat.h"
#include "engine/text/text.h"
#include "engine/text/text_testutil.h"
#include "krz/item/cli/itclipriv.h"
#include "krz/item/itemcli.h"
#include "krz/ui/controls/uictl_pixel_testutil.h"
#include "krz/ui/game/controls/gmctlitemimage.h"
#include "krz/ui/game/gmtradecart.h"
#include "krz/ui/uiicon.h"
#include "platform/d3d9/testlib/golden.h"

namespace {

constexpr uint32_t kSwordFile = 0x7100, kIngotFile = 0x7101;
constexpr uint32_t kTextSword = 37000, kTextIngot = 37001;
// The composer's "count and name" text.
constexpr uint32_t kTextCountName = 2357;
constexpr float kCropW = 400, kCropH = 120;

class GmTradeCartPixel : public UiCtlPixelFixture {
 protected:
  void WriteArt() override {
    UiCtlPixelFixture::WriteArt();
    const uint32_t plateEdges[4] = {0xFF4060A0, 0xFF60A040, 0xFFA06040, 0xFF808080};
    Write(GM_CTL_ITEM_IMAGE_ART_BASE, UiPixelDds({128, 128}, [&](uint32_t x, uint32_t y) -> uint32_t {
            const uint32_t col = x / 52, row = y / 64;
            if (col > 1) return 0;
            const uint32_t cx = x % 52, cy = y % 64;
            const bool edge = cx < 3 || cy < 3 || cx + 3 >= 52 || cy + 3 >= 64;
            return edge ? plateEdges[row * 2 + col] : 0xFF303030;
          }));
    const uint32_t stateEdges[4] = {0xFFE0C060, 0xFF60C0E0, 0xFF909090, 0xFFE04040};
    Write(GM_CTL_ITEM_IMAGE_ART_STATE, UiPixelDds({128, 128}, [&](uint32_t x, uint32_t y) -> uint32_t {
            const uint32_t col = x / 52, row = y / 64;
            if (col > 1) return 0;
            const uint32_t cx = x % 52, cy = y % 64;
            const bool edge = cx < 2 || cy < 2 || cx + 2 >= 52 || cy + 2 >= 64;
            return edge ? stateEdges[row * 2 + col] : 0;
          }));
    Write(GM_CTL_ITEM_IMAGE_ART_KEY, UiPixelDds({128, 128}, [](uint32_t, uint32_t) { return 0u; }));
    Write(GM_CTL_ITEM_IMAGE_ART_DIGITS, UiPixelDds({128, 64}, [](uint32_t x, uint32_t y) -> uint32_t {
            const uint32_t col = x / 20, row = y / 20, cx = x % 20, cy = y % 20;
            if (col > 5 || row > 1) return 0;
            const uint32_t cell = row * 6 + col;
            if (cy < 3 && cx >= 2 && cx < 18) return 0xFFFFE080;
            if (cx >= 3 && cx < 7 && cy >= 5 && cy < 5 + cell && cell > 0) return 0xFFFFFFFF;
            if (cell == 0 && cx >= 3 && cx < 17 && cy >= 8 && cy < 12) return 0xFFFFFFFF;
            return 0;
          }));
    Write(GM_CTL_ITEM_IMAGE_ART_OVERLAY_B, UiPixelDds({32, 32}, [](uint32_t, uint32_t) { return 0u; }));
    Write(GM_CTL_ITEM_IMAGE_ART_FIXED_ICON, UiPixelDds({64, 64}, [](uint32_t, uint32_t) { return 0u; }));
    Write(GM_CTL_ITEM_IMAGE_ART_PLACEHOLDER, UiPixelDds({64, 64}, [](uint32_t, uint32_t) { return 0xFF303030u; }));
    // The sword: a light diagonal blade; the ingot: a gold bar.
    WritePicture(kSwordFile, [](uint32_t x, uint32_t y) -> uint32_t {
      return (x + y > 56 && x + y < 72 && x > 8 && x < 56) ? 0xFFC0C0C0 : 0;
    });
    WritePicture(kIngotFile, [](uint32_t x, uint32_t y) -> uint32_t {
      return (x > 12 && x < 44 && y > 24 && y < 44) ? 0xFFE0B040 : 0;
    });
  }
  template <class F>
  void WritePicture(uint32_t file, F texel) {
    Write(file, UiPixelDds({4, 4}, [](uint32_t, uint32_t) { return 0xFF000000u; }));
    const std::string picture = UiPixelDds({64, 64}, texel);
    HFile handle = FileOpenArchiveId(nullptr, file, MDL_STREAM_PICTURE, FILE_OPEN_WRITE, nullptr);
    ASSERT_NE(handle, nullptr);
    FileWrite(handle, picture.data(), unsigned(picture.size()));
    HandleClose(handle);
  }
  void SetUp() override {
    UiCtlPixelFixture::SetUp();
    // The description's texts and the item names, by their ids.
    std::vector<std::u16string> texts(GM_TRADE_CART_TEXT_SINGLE + 1, u"-");
    texts[GM_TRADE_CART_TEXT_START] = u"Offer: ";
    texts[GM_TRADE_CART_TEXT_SEPARATOR] = kSlotTag[7];
    texts[GM_TRADE_CART_TEXT_SINGLE] = u"a " + kSlotTag[7];
    texts[kTextCountName] = kSlotTag[1] + u" " + kSlotTag[7];
    texts[kTextSword] = u"Sword";
    texts[kTextIngot] = u"Iron Ingot";
    UiCtlPixelUseStrings("gmtradecart_pixel_strings", texts);
  }
  void TearDown() override {
    ItemCliReset();
    UiIconShutdown();
    UiCtlPixelFixture::TearDown();
  }
  static void MakeItem(uint32_t id, uint32_t file, uint32_t nameText, uint32_t quantity) {
    ItemCliGeneral({id, file, 2, 0, 0, 0, 0, 0, 0});
    const std::u16string name = TextEncode(nameText);
    ItemCliDetail(ItemCliFindItem(id), 0, quantity, name.c_str(), 0, nullptr);
  }
};

TEST_F(GmTradeCartPixel, CartWithAnItemAndAStack) {
  ItemCliCreateInventory(7, 0);
  MakeItem(40, kSwordFile, kTextSword, 1);
  MakeItem(41, kIngotFile, kTextIngot, 20);
  const FrameId cart = FrameCreate(m_root, 0, 8, GmTradeCartProc, 0, u"CartPlayer");
  uint32_t words[2] = {40, 1};
  FrameSendMessage(cart, GM_TRADE_CART_MSG_ADD, words, nullptr);
  words[0] = 41;
  words[1] = 20;
  FrameSendMessage(cart, GM_TRADE_CART_MSG_ADD, words, nullptr);
  // Measured once the description has arrived (its height is the cart's).
  FrameSetRect(cart, {10, 10}, {378, 99});
  ASSERT_TRUE(TextPumpUntilSettled([&] { FrRectLayoutPass(); }));
  const Vec2 size = FrameCalcSize(cart, {FRAME_SIZE_UNLIMITED, FRAME_SIZE_UNLIMITED});
  FrameSetRect(cart, {10, 10}, size);
  ASSERT_TRUE(TextPumpUntilSettled([&] { FrRectLayoutPass(); }));
  const std::vector<uint8_t> rgba = Draw(0, 0, kCropW, kCropH);
  EXPECT_EQ(GoldenCheck(KRZ_UI_GAME_GOLDEN_DIR, d3d9::testing::RouteKey(), "trade_cart", rgba,
                        uint32_t(kCropW), uint32_t(kCropH)),
            "");
}

}  // namespace
