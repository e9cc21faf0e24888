// The name over an agent: creation and update from the overlay record, the
// distance fade and its preference, the backgrounds, measure and layout.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "base/rtl/log.h"
#include "engine/frame/frameint.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frrect.h"
#include "engine/text/text.h"
#include "krz/agentview/avnotice.h"
#include "krz/pref/prapi.h"
#include "krz/ui/game/agenttext/atname.h"
#include "krz/ui/game/agenttext/attexttest.h"
#include "krz/ui/game/gmcam.h"

namespace {

class AtNameTest : public AtTextTest {
 protected:
  void SetUp() override {
    AtTextTest::SetUp();
    // Refusals are logged once per 10 s of the clock, and the clock starts
    // alike in every test: forget what the tests before this one logged.
    LogMsgOnceForgetForTest();
    m_name = TextEncode(0);
    m_desc = TextEncode(1);
    m_savedPref = PrefGetFlag(AT_NAME_PREF_NO_FADE);
    PrefSetFlag(AT_NAME_PREF_NO_FADE, 0);
  }
  void TearDown() override {
    PrefSetFlag(AT_NAME_PREF_NO_FADE, m_savedPref);
    AtTextTest::TearDown();
  }
  AvNoticeOverlay Record(uint32_t agent, int32_t layer = -6, bool desc = false) {
    return {agent, 1, 1, m_name.c_str(), layer, 0xFFFFFFFF, 0, 0,
            desc ? m_desc.c_str() : nullptr, 0, 0};
  }
  FrameId Make(const AvNoticeOverlay& record) {
    return FrameCreate(m_view, 0x100, int32_t(0x3000000 + record.agent), AtNameFrameProc,
                       reinterpret_cast<uintptr_t>(&record), nullptr);
  }
  static AtAvoid* Text(FrameId frame) { return AtAvoidFind(frame); }
  // An agent at distance d along x from the camera's eye.
  void AddAgentAtDistance(uint32_t agent, float d) {
    Vec3 eye, target;
    float fov;
    GmCamGetPlacement(&eye, &target, &fov);
    AddView(agent, eye.x + d, eye.y);
  }
  std::u16string m_name, m_desc;
  uint32_t m_savedPref = 0;
};

TEST(AtNameFade, DistanceTable) {
  struct Case {
    float distance, opacity;
  } cases[] = {{0, 1}, {1000, 1}, {2000, 0.83125f}, {3000, 0.55f}, {5000, 0.55f}};
  for (const Case& c : cases)
    EXPECT_NEAR(AtNameDistanceOpacity(c.distance * c.distance), c.opacity, 1e-6) << c.distance;
}

TEST_F(AtNameTest, CreationFadesByDistanceAndEachTickAgain) {
  AddAgentAtDistance(1, 2000);
  const FrameId frame = Make(Record(1));
  ASSERT_TRUE(Text(frame));
  EXPECT_NEAR(FrameGetOpacity(frame), 0.83125f, 1e-5);
  // Hidden until the anchor step shows it; children 0 and 1, 1 hidden.
  EXPECT_TRUE(Text(frame)->flags & AT_FLAG_HIDDEN);
  EXPECT_TRUE(FrameGetChild(frame, AT_NAME_CHILD_NAME));
  EXPECT_FALSE(FrameIsShown(FrameGetChild(frame, AT_NAME_CHILD_DESC)));
  // Each tick applies the fade again.
  FrameSetOpacity(frame, 0.2f);
  FrameMsgTick tick{0.016f, 0.016f};
  FrameLookup(frame)->msg.Send(FRAME_MSG_TICK, &tick, nullptr);
  EXPECT_NEAR(FrameGetOpacity(frame), 0.83125f, 1e-5);
}

TEST_F(AtNameTest, FadePreferenceMakesNamesOpaqueAndOffRestoresTheFade) {
  AddAgentAtDistance(1, 2000);
  AddAgentAtDistance(2, 3000);
  const FrameId a = Make(Record(1));
  const FrameId b = Make(Record(2));
  PrefSetFlag(AT_NAME_PREF_NO_FADE, 1);
  EXPECT_FLOAT_EQ(FrameGetOpacity(a), 1.0f);
  EXPECT_FLOAT_EQ(FrameGetOpacity(b), 1.0f);
  PrefSetFlag(AT_NAME_PREF_NO_FADE, 0);
  EXPECT_NEAR(FrameGetOpacity(a), 0.83125f, 1e-5);
  EXPECT_NEAR(FrameGetOpacity(b), 0.55f, 1e-5);
  // Made while the preference is on: opaque from the start.
  PrefSetFlag(AT_NAME_PREF_NO_FADE, 1);
  AddAgentAtDistance(3, 3000);
  EXPECT_FLOAT_EQ(FrameGetOpacity(Make(Record(3))), 1.0f);
}

TEST_F(AtNameTest, LayerChoosesTheBackgroundAndRecordFlagsApply) {
  struct Case {
    int32_t layer;
    bool dark;
  } cases[] = {{-2, true}, {-1, true}, {-3, false}, {-4, false}};
  uint32_t agent = 1;
  for (const Case& c : cases) {
    AddView(agent, 10, 0);
    const FrameId frame = Make(Record(agent, c.layer));
    EXPECT_EQ((Text(frame)->flags & AT_FLAG_DARK) != 0, c.dark) << c.layer;
    EXPECT_TRUE(Text(frame)->flags & AT_FLAG_BACKGROUND);
    EXPECT_TRUE(Text(frame)->flags & AT_FLAG_SELECTABLE);
    ++agent;
  }
  // An update clears what the record no longer asks for.
  const FrameId frame = FrameGetChild(m_view, 0x3000001);
  AvNoticeOverlay update = Record(1, -5);
  update.prominent = update.prominent2 = 0;
  FrameSendMessage(frame, AT_NAME_MSG_UPDATE, &update, nullptr);
  EXPECT_EQ(Text(frame)->flags & (AT_FLAG_DARK | AT_FLAG_BACKGROUND | AT_FLAG_SELECTABLE), 0u);
}

TEST_F(AtNameTest, DescriptionAddsASecondLineBelowAndAnUpdateDropsIt) {
  AddView(1, 10, 0);
  const FrameId frame = Make(Record(1, -6, true));
  const FrameId name = FrameGetChild(frame, AT_NAME_CHILD_NAME);
  const FrameId desc = FrameGetChild(frame, AT_NAME_CHILD_DESC);
  EXPECT_TRUE(FrameIsShown(desc));
  ASSERT_TRUE(TextPumpUntil([&] {
    return FrameCalcSize(name, {400, 1000}).x > 0 && FrameCalcSize(desc, {400, 1000}).x > 0;
  }));
  const Vec2 nameSize = FrameCalcSize(name, {400, 1000});
  const Vec2 descSize = FrameCalcSize(desc, {400, 1000});
  const Vec2 whole = FrameCalcSize(frame, {FRAME_SIZE_UNLIMITED, FRAME_SIZE_UNLIMITED});
  EXPECT_FLOAT_EQ(whole.x, std::max(nameSize.x, descSize.x) + 2);
  EXPECT_FLOAT_EQ(whole.y, nameSize.y + descSize.y + 5 + 2);
  // Layout: the name is the top line, the description fills the rest.
  FrameSetRect(frame, {0, 0}, whole);
  FrRectLayoutPass();
  Vec2 pos, size, parentSize;
  uint32_t placement;
  FrameGetGeometry(name, &pos, &size, &parentSize, &placement);
  EXPECT_FLOAT_EQ(pos.x, 1);
  EXPECT_FLOAT_EQ(pos.y, whole.y - nameSize.y - 1);
  FrameGetGeometry(desc, &pos, &size, &parentSize, &placement);
  EXPECT_FLOAT_EQ(pos.y, 1);
  EXPECT_FLOAT_EQ(size.x, whole.x - 2);
  EXPECT_FLOAT_EQ(size.y, whole.y - nameSize.y - 1 - 5);
  // The update without a description hides it and the frame shrinks.
  const AvNoticeOverlay update = Record(1);
  FrameSendMessage(frame, AT_NAME_MSG_UPDATE, const_cast<AvNoticeOverlay*>(&update), nullptr);
  EXPECT_FALSE(FrameIsShown(desc));
  const Vec2 shrunk = FrameCalcSize(frame, {FRAME_SIZE_UNLIMITED, FRAME_SIZE_UNLIMITED});
  EXPECT_FLOAT_EQ(shrunk.y, nameSize.y + 2);
}

TEST_F(AtNameTest, CharacterFlagBit31MarksTheName) {
  AddView(1, 10, 0);
  const FrameId frame = Make(Record(1));
  EXPECT_FALSE(Text(frame)->flags & AT_FLAG_SUBCLASS);
  AvNoticeStatus status{1, 0x80000000u, 0x80000000u};
  FrameSendMessage(frame, AT_NAME_MSG_FLAGS, &status, nullptr);
  EXPECT_TRUE(Text(frame)->flags & AT_FLAG_SUBCLASS);
  status.status = 0;
  FrameSendMessage(frame, AT_NAME_MSG_FLAGS, &status, nullptr);
  EXPECT_FALSE(Text(frame)->flags & AT_FLAG_SUBCLASS);
}

// The record's name is the agent view's copy of a server text: a record
// without one shows an empty line and is logged, where it once ended the
// client on an assertion.
TEST_F(AtNameTest, RecordWithoutANameShowsAnEmptyLine) {
  AddView(1, 10, 0);
  AvNoticeOverlay record = Record(1);
  record.text = nullptr;
  const FrameId frame = Make(record);
  ASSERT_TRUE(Text(frame));
  FrameSendMessage(frame, AT_NAME_MSG_UPDATE, &record, nullptr);
  EXPECT_TRUE(FrameGetChild(frame, AT_NAME_CHILD_NAME));
  bool logged = false;
  for (const std::string& line : Logs()) logged |= line.find("without a name") != std::string::npos;
  EXPECT_TRUE(logged);
}

TEST_F(AtNameTest, NamesTakePartInAvoidance) {
  AddView(1, 10, 0);
  AddView(2, 10, 0);
  const FrameId a = Make(Record(1));
  const FrameId b = Make(Record(2));
  ASSERT_TRUE(TextPumpUntil([&] {
    return FrameCalcSize(FrameGetChild(b, 0), {400, 1000}).y > 0;
  }));
  Layout();
  const FrameRect ra = Text(a)->rect, rb = Text(b)->rect;
  EXPECT_FALSE(Text(a)->flags & AT_FLAG_HIDDEN);
  EXPECT_FALSE(AtRectsOverlap(ra, rb));
  EXPECT_FLOAT_EQ(std::min(ra.y1, rb.y1), std::max(ra.y0, rb.y0));
}

}  // namespace
