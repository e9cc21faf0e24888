// The gold display drawn for real over the Direct3D 9 back end, read back and
// compared with its golden per route: 12,345 (platinum 12, gold 345) with
// affordability against 100 carried coins, so both amounts are red. The
// coins' art: a grey platinum coin and a yellow gold coin, each with a dark
// rim.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/controls/ctltext.h"
#include "engine/frame/frrect.h"
#include "engine/text/text_testutil.h"
#include "krz/item/cli/itclipriv.h"
#include "krz/item/itemcli.h"
#include "krz/ui/controls/uictl_pixel_testutil.h"
#include "krz/ui/game/gmgold.h"
#include "platform/d3d9/testlib/golden.h"

namespace {

constexpr float kCropW = 200, kCropH = 48;

class GmGoldPixel : public UiCtlPixelFixture {
 protected:
  void WriteArt() override {
    UiCtlPixelFixture::WriteArt();
    Write(GM_GOLD_ART_COINS, UiPixelDds({64, 32}, [](uint32_t x, uint32_t y) -> uint32_t {
            const int dx = int(x % 32) - 16, dy = int(y) - 16, d2 = dx * dx + dy * dy;
            if (d2 > 13 * 13) return 0;
            if (d2 > 11 * 11) return 0xFF402810;
            return x < 32 ? 0xFFC8C8D0 : 0xFFE8B830;
          }));
  }
  void SetUp() override {
    UiCtlPixelFixture::SetUp();
    // Text 4: one number.
    UiCtlPixelUseStrings("gmgold_pixel_strings", {u"-", u"-", u"-", u"-", kSlotTag[1]});
  }
  void TearDown() override {
    ItemCliReset();
    UiCtlPixelFixture::TearDown();
  }
};

TEST_F(GmGoldPixel, TwelveThousandWithAffordabilityRed) {
  ItemClient::CInventory* inventory = ItemCliCreateInventory(7, 0);
  inventory->coins = 100;
  const FrameId gold = FrameCreate(m_root, GM_GOLD_STYLE_AFFORD, 1, GmGoldProc, 0, nullptr);
  FrameSetRect(gold, {10, 10}, {180, 24});
  uint32_t amount = 12345;
  FrameSendMessage(gold, GM_GOLD_MSG_SET_AMOUNT, &amount, nullptr);
  ASSERT_TRUE(TextPumpUntilSettled([&] { FrRectLayoutPass(); }));
  EXPECT_EQ(CtlTextGetColor(FrameGetChild(gold, GM_GOLD_CHILD_GOLD_TEXT)), GM_GOLD_COLOR_SHORT);
  const std::vector<uint8_t> rgba = Draw(0, 0, kCropW, kCropH);
  EXPECT_EQ(GoldenCheck(KRZ_UI_GAME_GOLDEN_DIR, d3d9::testing::RouteKey(), "gold_display", rgba,
                        uint32_t(kCropW), uint32_t(kCropH)),
            "");
}

}  // namespace
