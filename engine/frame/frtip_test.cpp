// Tool tips: placement beside the owner, tracking the frame under the mouse,
// copied create data, and remaking or destroying the tip when its owner's
// record changes.
#include "engine/frame/frtip.h"

#include <gtest/gtest.h>

#include <cstring>

#include "engine/frame/frame_testutil.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frrect.h"
#include "engine/frame/frscale.h"
#include "testing/testdir.h"

namespace {

// The owner and the other frame lie apart, and tips have a fixed size, so each expected position
// can be worked out from the owner's edges.
class FrameTips : public FrameFixture {
 protected:
  void SetUp() override {
    FrameFixture::SetUp();
    FrameSetScreenSize(1280, 1024);
    // Tips (procedure B) measure 100 x 20 and record their create data.
    g_rec.On('B', FRAME_MSG_MEASURE, [](const FrameMsgHeader*, void* param, void*) {
      *static_cast<FrameMsgMeasure*>(param)->result = {100, 20};
      return uintptr_t(0);
    });
    g_rec.On('B', FRAME_MSG_CREATE, [this](const FrameMsgHeader*, void* param, void*) {
      // The message's parameter points at the create parameter, hence the extra load. The text is
      // copied at once because the pointer may lead into a tip record that is later replaced.
      m_created = reinterpret_cast<const char*>(*static_cast<uintptr_t*>(param));
      m_createdText = m_created ? m_created : "";
      return uintptr_t(0);
    });
    m_owner = Make("owner");
    FrameSetRect(m_owner, {210, 200}, {50, 30});  // x 210..260, y 200..230
    m_other = Make("other");
    FrameSetRect(m_other, {300, 300}, {10, 10});
    // The owner's rectangle must be laid out before a tip is shown, because the placement is
    // computed from it just once, at that time.
    FrRectLayoutPass();
  }
  void TearDown() override {
    // The active owner is kept in a static that outlives the fixture, so it is cleared while the
    // frames still exist.
    FrTipTrack(nullptr);
    FrameFixture::TearDown();
  }
  static FrameId Tip() { return FrameGetChild(FrRelationGetRoot()->msg.m_id, -1); }
  // A new or moved tip has its geometry only after a layout pass, so one is run before reading it.
  static Vec2 TipPosition() {
    FrRectLayoutPass();
    Vec2 pos{}, size{}, parent{};
    FrameGetGeometry(Tip(), &pos, &size, &parent, nullptr);
    return pos;
  }

  FrameId m_owner = 0, m_other = 0;
  // Kept to compare addresses, not to be read later: the storage may have been released since.
  const char* m_created = nullptr;
  std::string m_createdText;
};

TEST_F(FrameTips, DefaultPlacementPutsTheTipAboveRightOfTheOwner) {
  FrameSetTip(m_owner, 0, ProcB, nullptr, 0);
  FrTipTrack(FrameLookup(m_owner));
  ASSERT_NE(Tip(), 0u);
  EXPECT_TRUE(FrameLookup(Tip())->styles & FRAME_STYLE_POPUP);
  EXPECT_EQ(FrameSetMouseFlags(Tip(), 0, 0), 0u);  // never hit
  EXPECT_TRUE(FrTipIsTipFrame(FrameLookup(Tip())));
  EXPECT_FALSE(FrTipIsTipFrame(FrameLookup(m_owner)));
  Vec2 pos = TipPosition();
  // The owner's right top point is (260, 230) and the tip's left bottom corner is put on it, so
  // the tip's position is that point itself.
  EXPECT_FLOAT_EQ(pos.x, 260);
  EXPECT_FLOAT_EQ(pos.y, 230);
}

TEST_F(FrameTips, PlacementFlagsAndOffset) {
  // In the first case the owner's point (210, 200) takes the tip's right top corner, giving (110,
  // 180). In the second the centre (235, 215) less half the tip gives (185, 205). The third leaves
  // out the vertical flags, so y is centred: 215 - 10 - 3 = 202, and x is 260 + 5 = 265.
  struct Case {
    uint32_t owner, tip;
    Vec2 offset, expected;
  } cases[] = {
      {FRAME_TIP_LEFT | FRAME_TIP_BOTTOM, FRAME_TIP_RIGHT | FRAME_TIP_TOP, {0, 0}, {210 - 100, 200 - 20}},
      {0, 0, {0, 0}, {235 - 50, 215 - 10}},  // centre on centre
      {FRAME_TIP_RIGHT, FRAME_TIP_LEFT, {5, -3}, {260 + 5, 215 - 10 - 3}},
  };
  FrameSetTip(m_owner, 0, ProcB, nullptr, 0);
  // Tracked once only: each placement in the loop must move the tip without the mouse coming over
  // the owner again.
  FrTipTrack(FrameLookup(m_owner));
  for (const Case& c : cases) {
    FrameSetTipPlacement(m_owner, c.owner, c.tip, c.offset);  // remakes the active tip
    ASSERT_NE(Tip(), 0u);
    Vec2 pos = TipPosition();
    EXPECT_FLOAT_EQ(pos.x, c.expected.x);
    EXPECT_FLOAT_EQ(pos.y, c.expected.y);
  }
}

TEST_F(FrameTips, TrackingKeepsTheTipOverItselfAndDropsItElsewhere) {
  FrameSetTip(m_owner, 0, ProcB, nullptr, 0);
  FrTipTrack(FrameLookup(m_owner));
  FrameId tip = Tip();
  ASSERT_NE(tip, 0u);
  FrTipTrack(FrameLookup(tip));  // over the tip itself
  EXPECT_EQ(Tip(), tip);
  // A frame below the tip counts as the tip, which exercises the ancestor test and not just the
  // equal id.
  FrameId inside = Make("inside", ProcC, tip);
  FrTipTrack(FrameLookup(inside));
  EXPECT_EQ(Tip(), tip);
  // The other frame becomes the active owner though it has no record, so the old tip goes and none
  // replaces it.
  FrTipTrack(FrameLookup(m_other));  // no tip there
  EXPECT_EQ(Tip(), 0u);
  EXPECT_FALSE(FrameIsValid(tip));
  FrTipTrack(FrameLookup(m_owner));
  EXPECT_NE(Tip(), 0u);
  FrTipTrack(nullptr);
  EXPECT_EQ(Tip(), 0u);
}

TEST_F(FrameTips, CreateDataIsCopied) {
  char data[] = "tip text";
  FrameSetTip(m_owner, 0, ProcB, data, sizeof(data));
  // Everything but the terminator is overwritten, so a tip that still read this buffer would show
  // a row of x.
  std::memset(data, 'x', sizeof(data) - 1);  // the caller's buffer changes at once
  FrTipTrack(FrameLookup(m_owner));
  EXPECT_EQ(m_createdText, "tip text");
  EXPECT_NE(m_created, data);
  // A larger record keeps the placement; without bytes the pointer itself goes.
  FrameSetTipPlacement(m_owner, FRAME_TIP_LEFT, FRAME_TIP_RIGHT, {0, 0});
  static const char kLonger[] = "a longer tip text";
  // These 18 bytes do not fit the 9 held so far, so the record is replaced. The tip is remade at
  // once, and its x of 110 shows that the placement was carried over.
  FrameSetTip(m_owner, 0, ProcB, kLonger, sizeof(kLonger));  // remade
  EXPECT_EQ(m_createdText, kLonger);
  EXPECT_FLOAT_EQ(TipPosition().x, 210 - 100);
  FrameSetTip(m_owner, 0, ProcB, kLonger, 0);
  // Both sides are char pointers, so this compares addresses: with no byte count the caller's own
  // pointer reaches the procedure.
  EXPECT_EQ(m_created, kLonger);
}

TEST_F(FrameTips, ClearKeepsThePlacementAndDestroysTheShownTip) {
  // Set before any tip exists, so the placement has to survive both the later FrameSetTip and the
  // clear.
  FrameSetTipPlacement(m_owner, FRAME_TIP_LEFT, FRAME_TIP_RIGHT, {0, 0});
  FrameSetTip(m_owner, 0, ProcB, nullptr, 0);
  FrTipTrack(FrameLookup(m_owner));
  ASSERT_NE(Tip(), 0u);
  FrameClearTip(m_owner);
  EXPECT_EQ(Tip(), 0u);
  // Clearing left the owner active, and tracking the active owner again returns early. Moving away
  // first makes the next call really try to show a tip.
  FrTipTrack(nullptr);
  FrTipTrack(FrameLookup(m_owner));  // no procedure: no tip
  EXPECT_EQ(Tip(), 0u);
  FrTipTrack(nullptr);
  FrameSetTip(m_owner, 0, ProcB, nullptr, 0);
  FrTipTrack(FrameLookup(m_owner));
  ASSERT_NE(Tip(), 0u);
  EXPECT_FLOAT_EQ(TipPosition().x, 210 - 100);
}

TEST_F(FrameTips, DestroyingTheOwnerDestroysItsTip) {
  FrameSetTip(m_owner, 0, ProcB, nullptr, 0);
  FrTipTrack(FrameLookup(m_owner));
  FrameId tip = Tip();
  ASSERT_NE(tip, 0u);
  // The tip is a child of the root, not of the owner, so it goes only because the owner's teardown
  // destroys it.
  FrameDestroy(m_owner);
  EXPECT_FALSE(FrameIsValid(tip));
  // Would compare against or use the destroyed owner if the teardown had not reset the active one.
  FrTipTrack(FrameLookup(m_other));  // the old owner is not touched
}

TEST_F(FrameTips, Assertions) {
  // Each call breaks a single precondition, and the expected text is that assertion's message. The
  // last one promises 4 bytes of data but passes no pointer to copy from.
  EXPECT_ASSERTS(FrameSetTip(0, 0, ProcB, nullptr, 0), "frameId");
  EXPECT_ASSERTS(FrameSetTip(m_owner, 0, nullptr, nullptr, 0), "frameProc");
  EXPECT_ASSERTS(FrameSetTip(m_owner, 0, ProcB, nullptr, 4), "!createBytes || createParam");
}

}  // namespace
