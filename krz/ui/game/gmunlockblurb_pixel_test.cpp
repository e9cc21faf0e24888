// The unlock blurb of an item drawn for real over the Direct3D 9 back end and
// compared with its golden per route: the item's icon (52 x 64 of its
// 64 x 64 texture) on the left, the title, the name in its colour and the
// description to its right, in the tip skin, faded in to full opacity.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/frame/frameint.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frrect.h"
#include "engine/text/text.h"
#include "engine/text/text_testutil.h"
#include "krz/account/acctcli.h"
#include "krz/ui/controls/uictl_pixel_testutil.h"
#include "krz/ui/game/gmunlockblurb.h"
#include "krz/ui/uiframequeue.h"
#include "platform/d3d9/testlib/golden.h"
#include "testing/testdir.h"

namespace {

constexpr uint32_t kTextLiteral = 1100;
constexpr uint32_t kIconFile = 0x7301;
constexpr float kQueueLeft = 200, kQueueBottom = 200, kQueueWidth = 400, kQueueHeight = 200;

class UnlockBlurbPixel : public UiCtlPixelFixture {
 protected:
  void WriteArt() override {
    UiCtlPixelFixture::WriteArt();
    Write(kIconFile, UiPixelFrameArt({64, 64}, 6, 0xFFE0C060u, 0xFF305080u));
  }
  void SetUp() override {
    UiCtlPixelFixture::SetUp();
    UiPixelInstallStrings(TestMakeDir("unlockblurb_pixel_strings"),
                          {{1, u""},
                           {kTextLiteral, kSlotTag[7]},
                           {GM_UNLOCK_TEXT_TITLE[GM_UNLOCK_ITEM], u"New item unlocked"},
                           {GM_UNLOCK_TEXT_ANNOUNCE[GM_UNLOCK_ITEM], u"Unlocked"}});
  }
  void TearDown() override {
    if (m_queue && FrameIsValid(m_queue)) FrameDestroy(m_queue);
    UiCtlPixelFixture::TearDown();
  }
  FrameId m_queue = 0;
};

TEST_F(UnlockBlurbPixel, AnItemUnlockBlurb) {
  static const uint32_t kPriority = 1;
  m_queue = FrameCreate(0, 0, 97, UiFrameQueueProc, uintptr_t(&kPriority), nullptr);
  FrameSetRect(m_queue, {kQueueLeft, kQueueBottom}, {kQueueWidth, kQueueHeight});
  const std::u16string name = TextEncodeParams(kTextLiteral, TEXT_PARAM_LITERAL_1, u"Flame Sword", 0);
  const std::u16string description = TextEncodeParams(
      kTextLiteral, TEXT_PARAM_LITERAL_1,
      u"A blade that burns with an inner fire. Now yours to equip in any battle.", 0);
  const AccountNoticePvp item{1, name.c_str(), description.c_str(), kIconFile};
  const GmUnlockBlurbCreate create{GM_UNLOCK_ITEM, &item};
  UiPlacementItemCreate entry{0, 1, GmUnlockBlurbProc, uintptr_t(&create)};
  FrameId blurb = 0;
  FrameSendMessage(m_queue, UI_FRAME_QUEUE_MSG_ENQUEUE, &entry, &blurb);
  ASSERT_TRUE(blurb);
  ASSERT_TRUE(TextPumpUntilSettled([&] { FrRectLayoutPass(); }));
  ASSERT_EQ(UiFrameQueueGetActive(), blurb);
  // The fade in ends after 1 s; the blurb's timer (7 s) is not advanced.
  FrContentUpdate(1.5f);
  FrRectLayoutPass();
  ASSERT_FLOAT_EQ(FrameGetOpacity(blurb), 1);
  Vec2 position{}, size{};
  FrameGetGeometry(blurb, &position, &size, nullptr, nullptr);
  ASSERT_GT(size.x, 0);
  ASSERT_GT(size.y, 0);
  // The whole queue, where the blurb is placed, with a margin.
  const float x = kQueueLeft - 8, y = kQueueBottom - 8, w = kQueueWidth + 16, h = kQueueHeight + 16;
  const std::vector<uint8_t> rgba = Draw(x, y, w, h);
  EXPECT_EQ(GoldenCheck(KRZ_UI_GAME_GOLDEN_DIR, d3d9::testing::RouteKey(), "unlock_blurb_item", rgba,
                        uint32_t(w), uint32_t(h)),
            "");
}

}  // namespace
