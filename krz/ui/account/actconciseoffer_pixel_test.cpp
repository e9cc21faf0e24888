// The concise skill text offer drawn for real as it opens: the introduction,
// skill 345 described in full above its button, then concisely above the
// other button, in the dialog frame class's art.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/controls/ctltextml.h"
#include "engine/frame/frameint.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frrect.h"
#include "engine/text/text_testutil.h"
#include "krz/const/constdata.h"
#include "krz/ui/account/actconciseoffer.h"
#include "krz/ui/controls/uictl_pixel_testutil.h"
#include "krz/ui/ui_pixel_testutil.h"
#include "platform/d3d9/testlib/golden.h"

namespace {

// Renders the opened offer through the real text and layout path and compares its pixels with a
// stored golden image. The fixture installs the strings under the ids the dialog and the skill's
// record ask for, so the picture depends on no other texts. The test then waits for the text,
// sizes the offer to its own measure and draws it. The owner frame only passes messages on to the
// default procedure.
uintptr_t OwnerProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return FrameDefProc(hdr, param, reply);
}

// The record is raw bytes, so memcpy reads the 32-bit string id without any demand on alignment.
uint32_t SkillWord(unsigned byte) {
  uint32_t value = 0;
  memcpy(&value, ConstSkillGetData(ACT_CONCISE_OFFER_SKILL) + byte, 4);
  return value;
}

class ActConciseOfferPixel : public UiCtlPixelFixture {
 protected:
  void SetUp() override {
    UiCtlPixelFixture::SetUp();
    UiPixelInstallStrings(
        m_dir, {{81865, u"Concise"},
                {81866, u"Full"},
                {81867, u"Choose how skills are described."},
                {81868, u"Concise: " + kSlotTag[7] + u" - " + kSlotTag[8]},
                {81869, u"Full: " + kSlotTag[7] + u" - " + kSlotTag[8]},
                {SkillWord(CONST_SKILL_NAME_BYTE), u"Healing Breeze"},
                {SkillWord(CONST_SKILL_DESCRIPTION_BYTE), u"Heals " + kSlotTag[1] + u" each second."}});
  }
};

TEST_F(ActConciseOfferPixel, TheOfferAsItOpens) {
  const FrameId owner = FrameCreate(0, 0, 0, OwnerProc, 0, nullptr);
  FrameSetRect(owner, {0, 0}, {float(kWidth), float(kHeight)});
  const FrameId offer = FrameCreate(owner, 0, 7, ActDlgConciseSkillTextOfferProc, 0, nullptr);
  // Texts arrive later than the frames. A count of 1 is not yet taken as text, since a terminator
  // alone could give it.
  ASSERT_TRUE(TextPumpUntil([&] {
    TArray<wchar> text;
    FrameSendMessage(FrameGetChild(offer, ACT_CONCISE_OFFER_CHILD_FULL_TEXT),
                     CTL_TEXTML_MSG_GET_DECODED_TEXT, nullptr, &text);
    return text.Count() > 1;
  }));
  FrRectLayoutPass();
  const Vec2 size = FrameCalcSize(offer, {FRAME_SIZE_UNLIMITED, FRAME_SIZE_UNLIMITED});
  FrameSetRect(offer, {200, 200}, size);
  // This second pass must run before the rectangle is read back.
  FrRectLayoutPass();
  const FrameRect r = FrameLookup(offer)->rect.frame;
  // The cut leaves 8 units on three sides and 16 past y1: a width of 400 draws 416.
  const float w = r.x1 - r.x0 + 16, h = r.y1 - r.y0 + 24;
  const std::vector<uint8_t> rgba = Draw(r.x0 - 8, r.y0 - 8, w, h);
  EXPECT_EQ(GoldenCheck(KRZ_UI_ACCOUNT_GOLDEN_DIR, d3d9::testing::RouteKey(), "concise_offer", rgba,
                        uint32_t(w), uint32_t(h)),
            "");
  FrameDestroy(owner);
}

}  // namespace
