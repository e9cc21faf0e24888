// The party marker: the label for a party number below 2, else the number
// and the party icon; its flags, layout and measure.
#include <gtest/gtest.h>

#include <algorithm>

#include "base/rtl/handle.h"

#include "engine/controls/ctlimage.h"
#include "engine/controls/ctltext.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frrect.h"
#include "krz/ui/game/agenttext/atavoid.h"
#include "krz/ui/game/agenttext/atparty.h"
#include "krz/ui/game/agenttext/attexttest.h"
#include "krz/ui/game/gmagentdoll.h"

namespace {

// Makes markers for player 7 and agent 1 under the fixture's view; the cases vary only the number
// and the colour.
class AtPartyTest : public AtTextTest {
 protected:
  FrameId Make(uint32_t number, uint32_t color) {
    // A local record is enough, because the create message reads it before FrameCreate returns and
    // the marker keeps copies of what it needs.
    const AtPartyCreate create{7, number, color, 1};
    return FrameCreate(m_view, 0x100, int32_t(0x4000000 + 1), AtPartyFrameProc,
                       reinterpret_cast<uintptr_t>(&create), nullptr);
  }
};

// 1 is the highest number that still selects the label, so this checks the lower side of the
// limit.
TEST_F(AtPartyTest, NumberBelowTwoShowsTheAgentLabel) {
  const FrameId marker = Make(1, 0xFFFFFFFF);
  const FrameId label = FrameGetChild(marker, AT_PARTY_CHILD_LABEL);
  ASSERT_TRUE(label);
  EXPECT_TRUE(FrameHasClass(label, GmAgentNameProfProc));
  EXPECT_FALSE(FrameGetChild(marker, AT_PARTY_CHILD_NUMBER));
  EXPECT_FALSE(FrameGetChild(marker, AT_PARTY_CHILD_ICON));
  const AtAvoid* text = AtAvoidFind(marker);
  ASSERT_TRUE(text);
  // The hidden flag is masked out to compare the other flags exactly, which also catches an
  // unexpected extra one; hiding is checked separately below.
  EXPECT_EQ(text->flags & ~AT_FLAG_HIDDEN,
            AT_FLAG_BACKGROUND | AT_FLAG_SELECTABLE | AT_FLAG_ABOVE_HEAD);
  EXPECT_TRUE(text->flags & AT_FLAG_HIDDEN);
}

TEST_F(AtPartyTest, NumberThreeShowsTheNumberAndTheIconInTheColour) {
  const FrameId marker = Make(3, 0xFF00FFFF);
  const FrameId number = FrameGetChild(marker, AT_PARTY_CHILD_NUMBER);
  const FrameId icon = FrameGetChild(marker, AT_PARTY_CHILD_ICON);
  ASSERT_TRUE(number && icon);
  EXPECT_FALSE(FrameGetChild(marker, AT_PARTY_CHILD_LABEL));
  EXPECT_EQ(CtlTextGetColor(number), 0xFF00FFFFu);
  HFrameImageList list = nullptr;
  // Starts at a value other than the expected 0, so the check fails if the getter writes nothing.
  uint32_t index = 99;
  CtlImageListGetImage(icon, &list, &index);
  EXPECT_TRUE(list && AtPartyIconList());
  EXPECT_EQ(index, 0u);
  // The handle received from the getter is closed here, apart from the module's own list, which
  // shutdown closes.
  if (list) HandleClose(list);
  // Measure: the number, 17 more for the icon, at least 16 high, + 4.
  const Vec2 numberSize = FrameCalcSize(number, {1000, 1000});
  const Vec2 size = FrameCalcSize(marker, {1000, 1000});
  EXPECT_FLOAT_EQ(size.x, numberSize.x + 17 + 4);
  EXPECT_FLOAT_EQ(size.y, std::max(numberSize.y, 16.0f) + 4);
  // Layout: the number at x = 2, the icon 3 after it, both centred.
  FrameSetRect(marker, {0, 0}, size);
  // The marker places its children during this pass, so their geometry is read only afterwards.
  FrRectLayoutPass();
  Vec2 pos, got, parentSize;
  uint32_t placement;
  FrameGetGeometry(icon, &pos, &got, &parentSize, &placement);
  EXPECT_NEAR(pos.x, numberSize.x + 3, 1e-3);
  EXPECT_FLOAT_EQ(pos.y, (size.y - 16) / 2);
  EXPECT_FLOAT_EQ(got.x, 16);
  FrameGetGeometry(number, &pos, &got, &parentSize, &placement);
  EXPECT_FLOAT_EQ(pos.x, 2);
}

}  // namespace
