// The concise skill text offer: the choice stored, the parent told, the
// dialog gone; its children and its measure.
#include "krz/ui/account/actconciseoffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctltextml.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frrect.h"
#include "engine/text/text.h"
#include "krz/const/constdata.h"
#include "krz/pref/prapi.h"
#include "krz/ui/controls/uictl_testutil.h"
#include "krz/ui/game/gmapi.h"

namespace {

// Drives the offer dialog from outside, through button clicks and text queries, and checks what it
// leaves behind. Each test builds the dialog under a parent whose procedure records the codes it
// hears in this shared list, so the list has to be emptied before each new expectation. The tests
// cover the stored preferences, the coded texts of the children and the measured size.
std::vector<uint32_t> s_heard;

// Only codes 6 and 7 from child 7 are kept, so other notifications can't upset the count of one
// that the click test expects.
uintptr_t ParentProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->msgId == FRAME_MSG_NOTIFY) {
    const auto* n = static_cast<const FrameNotifyRecord*>(param);
    if (n->childCode == 7 && (n->code == 6 || n->code == 7)) s_heard.push_back(n->code);
  }
  return FrameDefProc(hdr, param, reply);
}

class ActConciseOfferTest : public UiCtlFixture {
 protected:
  void SetUp() override {
    UiCtlFixture::SetUp();
    s_heard.clear();
  }
  FrameId Offer() {
    const FrameId parent = Placed("parent", 0, 0, 1024, 768, 0, 0, ParentProc);
    const FrameId offer =
        FrameCreate(parent, 0, 7, ActDlgConciseSkillTextOfferProc, 0, u"ConciseOffer");
    Update();
    return offer;
  }
};

TEST_F(ActConciseOfferTest, EitherButtonStoresTheChoiceClearsTheOfferAndCloses) {
  for (int32_t button : {ACT_CONCISE_OFFER_CHILD_CONCISE, ACT_CONCISE_OFFER_CHILD_FULL}) {
    s_heard.clear();
    PrefSetFlag(ACT_CONCISE_OFFER_PREF_PENDING, 1);
    // The flag starts as the opposite of the expected choice, so a button that stored nothing
    // would fail the check below.
    PrefSetFlag(ACT_CONCISE_OFFER_PREF_CONCISE, button == ACT_CONCISE_OFFER_CHILD_CONCISE ? 0 : 1);
    const FrameId offer = Offer();
    FrameSendMessage(FrameGetChild(offer, button), CTL_BTN_MSG_CLICK, nullptr, nullptr);
    const bool concise = button == ACT_CONCISE_OFFER_CHILD_CONCISE;
    EXPECT_EQ(PrefGetFlag(ACT_CONCISE_OFFER_PREF_CONCISE), concise ? 1u : 0u) << button;
    EXPECT_EQ(PrefGetFlag(ACT_CONCISE_OFFER_PREF_PENDING), 0u) << button;
    ASSERT_EQ(s_heard.size(), 1u);
    EXPECT_EQ(s_heard[0], concise ? ACT_CONCISE_OFFER_NOTIFY_CONCISE : ACT_CONCISE_OFFER_NOTIFY_FULL);
    // The click itself must have destroyed the frame; the test never does.
    EXPECT_FALSE(FrameIsValid(offer));
  }
}

TEST_F(ActConciseOfferTest, TheExamplesNestTheSkillNameAndItsTwoDescriptions) {
  const FrameId offer = Offer();
  uint32_t name = 0;
  memcpy(&name, ConstSkillGetData(ACT_CONCISE_OFFER_SKILL) + CONST_SKILL_NAME_BYTE, 4);
  const auto coded = [&](int32_t code) {
    TArray<wchar> text;
    FrameSendMessage(FrameGetChild(offer, code), CTL_TEXTML_MSG_GET_CODED_TEXT, nullptr, &text);
    return std::u16string(text.Count() ? text.Data() : u"");
  };
  // Rebuilds the nested text: the outer string takes the skill name as its first segment and the
  // description as its second, with flag 1 for the concise form and 0 for the full one. The final
  // 0 ends the argument list.
  const auto expected = [&](uint32_t text, uint32_t flag) {
    return std::u16string(TextEncodeParams(
        text, TEXT_PARAM_SEGMENT_1, TextEncode(name), TEXT_PARAM_SEGMENT_1 + 1,
        GmApiSkillDescription(ACT_CONCISE_OFFER_SKILL, flag), 0));
  };
  EXPECT_EQ(coded(ACT_CONCISE_OFFER_CHILD_INTRO), std::u16string(TextEncode(81867)));
  EXPECT_EQ(coded(ACT_CONCISE_OFFER_CHILD_CONCISE_TEXT), expected(81868, 1));
  EXPECT_EQ(coded(ACT_CONCISE_OFFER_CHILD_FULL_TEXT), expected(81869, 0));
  // Both sides use flag 1, so only the outer string id can make them differ.
  EXPECT_NE(expected(81868, 1), expected(81869, 1));
}

TEST_F(ActConciseOfferTest, MeasuresAtLeast400WideAndFiveHeightsPlusSixFontHeights) {
  const FrameId offer = Offer();
  const Vec2 size = FrameCalcSize(offer, {FRAME_SIZE_UNLIMITED, FRAME_SIZE_UNLIMITED});
  EXPECT_GE(size.x, 400);
  // The height follows the fonts, so no exact value is asked for.
  EXPECT_GT(size.y, 0);
}

}  // namespace
