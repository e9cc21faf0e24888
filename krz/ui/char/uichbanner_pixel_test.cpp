// The store banner drawn for real in offer mode 100 (no rule passes, message
// 70 with flags 0): 216 x 256 with text 33141 above the button. Its art is
// content nothing names yet, so no art is drawn behind the texts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/controls/ctltext.h"
#include "engine/frame/frameint.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frrect.h"
#include "engine/text/text_testutil.h"
#include "krz/net/cli/gcapi.h"
#include "krz/ui/char/uichbanner.h"
#include "krz/ui/controls/uictl_pixel_testutil.h"
#include "krz/ui/ui_pixel_testutil.h"
#include "platform/d3d9/testlib/golden.h"

namespace {

uintptr_t OwnerProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return FrameDefProc(hdr, param, reply);
}

class UiChBannerPixel : public UiCtlPixelFixture {
 protected:
  void SetUp() override {
    UiCtlPixelFixture::SetUp();
    UiPixelInstallStrings(m_dir, {{60, u"Buy now"}, {33141, u"Visit the store"}, {1, u""}});
  }
};

TEST_F(UiChBannerPixel, TheBannerInOfferMode100) {
  // Masks and features that pass no rule.
  uint8_t masks[16] = {0x7};
  masks[8 + 2] = 0x02;  // B 0x20000
  masks[8 + 4] = 0x02;  // B 0x200000000
  GcApiStoreContentMasks(masks, 0, 8);
  const uint16_t features[][2] = {{1, 5},  {28, 1}, {29, 1}, {30, 1}, {31, 1},
                                  {32, 1}, {90, 2}, {91, 2}, {93, 1}};
  GcApiSetFeatures(reinterpret_cast<const uint8_t*>(features), sizeof(features));
  ASSERT_EQ(UiChBannerChooseOffer(), UI_CH_BANNER_OFFER_NONE);

  const FrameId owner = FrameCreate(0, 0, 0, OwnerProc, 0, nullptr);
  FrameSetRect(owner, {0, 0}, {float(kWidth), float(kHeight)});
  const FrameId banner = FrameCreate(owner, 0, 9, UiChBannerProc, 0, u"Purchase");
  FrameSendMessage(banner, UI_CH_BANNER_MSG_SET_FLAGS, nullptr, nullptr);
  const Vec2 size = FrameCalcSize(banner, {FRAME_SIZE_UNLIMITED, FRAME_SIZE_UNLIMITED});
  ASSERT_EQ(size.x, 216);
  FrameSetRect(banner, {100, 100}, size);
  ASSERT_TRUE(TextPumpUntil([&] {
    TArray<wchar> text;
    CtlTextGetDecodedText(FrameGetChild(banner, UI_CH_BANNER_CHILD_LINE1), &text);
    return text.Count() > 1;
  }));
  FrRectLayoutPass();
  const std::vector<uint8_t> rgba = Draw(100, 100, 216, 256);
  EXPECT_EQ(GoldenCheck(KRZ_UI_CHAR_GOLDEN_DIR, d3d9::testing::RouteKey(), "banner_offer100", rgba,
                        216, 256),
            "");
  FrameDestroy(owner);
  GcApiLogout();
}

}  // namespace
