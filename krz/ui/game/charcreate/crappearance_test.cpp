// The appearance group and its pickers over a real creation context and real
// character dolls of the composite test player: the measure, grid and key
// tables, filling, activation by hover, the keys of an inactive picker, the
// refills and refreshes, and no model or composite left behind.
#include "krz/ui/game/charcreate/crappearance.h"

#include <gtest/gtest.h>

#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/time.h"
#include "engine/frame/frameint.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frinput_testutil.h"
#include "engine/frame/frkey.h"
#include "engine/frame/frrect.h"
#include "engine/model/mdlmodel.h"
#include "engine/model/mdlobject.h"
#include "engine/model/mdltex.h"
#include "engine/model/testlib/mdltestlib.h"
#include "krz/composite/composite.h"
#include "krz/composite/data/cpsdata.h"
#include "krz/composite/testlib/cpstestlib.h"
#include "krz/composite/testlib/cpstestmodels.h"
#include "krz/ui/controls/uictl_testutil.h"
#include "krz/ui/game/charcreate/crappearancepick.h"
#include "krz/ui/game/charcreate/crcontext.h"
#include "krz/ui/game/gmdoll.h"

namespace {

bool Same(Vec2 a, Vec2 b) { return a.x == b.x && a.y == b.y; }

TEST(CrAppearanceTables, MeasureAndGrid) {
  EXPECT_TRUE(Same(CrAppearancePickMeasure(7), {308, 173}));
  EXPECT_TRUE(Same(CrAppearancePickMeasure(16), {308, 319}));
  EXPECT_TRUE(Same(CrAppearancePickMeasure(4), {308, 100}));
  EXPECT_TRUE(Same(CrAppearanceCellPosition(5, 173), {81, 4}));
  EXPECT_TRUE(Same(CrAppearanceCellPosition(0, 173), {8, 77}));
  EXPECT_TRUE(Same(CrAppearanceCellPosition(15, 319), {227, 4}));
}

TEST(CrAppearanceTables, KeysWrapWithinTheChoices) {
  struct Case {
    uint32_t n, current, action, expected;
  };
  const Case cases[] = {
      // Down a row; past the end the same column of the first row.
      {7, 1, 28, 5}, {7, 3, 28, 3}, {7, 5, 28, 1}, {16, 13, 28, 1}, {16, 2, 28, 6},
      // Left; from the first to the last.
      {7, 0, 29, 6}, {7, 4, 29, 3}, {16, 0, 29, 15},
      // Right; from the last to the first.
      {7, 6, 30, 0}, {7, 3, 30, 4}, {16, 15, 30, 0},
      // Up a row; from the first row the same column in the last row that has it.
      {7, 5, 31, 1}, {7, 1, 31, 5}, {7, 3, 31, 3}, {7, 2, 31, 6}, {16, 0, 31, 12}, {16, 3, 31, 15},
      {16, 9, 31, 5},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CrAppearanceKeyIndex(c.n, c.current, c.action), c.expected)
        << c.n << " " << c.current << " " << c.action;
}

class CrAppearanceTest : public UiCtlFixture {
 protected:
  void SetUp() override {
    UiCtlFixture::SetUp();
    TimeUseContextClock();
    ModelSetTexturesForcedReady(1);
    LoadPlayer();
    m_root = CtlFixture::Parent("root", 0, 0, 1024, 768);
    m_context.Init(0, 3);
    m_context.SetPvp(false);
    m_context.SetState(3);
    // The count is taken after a first group came and went.
    Group();
    Fill(20);
    CompositeUpdate();
    EXPECT_GT(ModelGetLiveCount(), 0u);
    FrameDestroy(m_group);
    m_group = 0;
    CompositeUpdate();
    m_models = ModelGetLiveCount();
  }
  void TearDown() override {
    if (m_group) FrameDestroy(m_group);
    m_group = 0;
    CompositeUpdate();
    // Every cell's composite and model went with the group (the composite
    // texture cache keeps its textures for the process).
    EXPECT_EQ(ModelGetLiveCount(), m_models);
    while (ModelGetTexturesForcedReady() > 0) ModelSetTexturesForcedReady(0);
    TimeUseOsClock();
    UiCtlFixture::TearDown();
    CompositeDataFree();
  }
  void LoadPlayer() {
    MdlTestLitCylinderOptions body;
    body.height = 40;
    body.texture = kTexture;
    MdlTestSequence seq;
    seq.id = 7;
    seq.end = 200000;
    body.sequences = {seq};
    const uint32_t textures[2] = {kTexture, kTexture};
    for (const CpsTestModelFile& f : CpsTestPlayerModelFiles(kSkeleton, kParts, body, textures)) {
      HFile out = FileOpenArchiveId(m_archive, f.file, uint8_t(f.stream), FILE_OPEN_WRITE, nullptr);
      ASSERT_TRUE(out);
      FileWrite(out, f.bytes.data(), unsigned(f.bytes.size()));
      HandleClose(out);
    }
    // The cells are players of type 7, which take the second skeleton list.
    CpsTestData data = CpsTestPlayerData(kSkeleton, kParts);
    data.lists.push_back({0, 1, 2, {1}});
    const std::vector<uint8_t> bytes = CpsTestBuild(data);
    ASSERT_TRUE(CompositeDataParse(bytes.data(), unsigned(bytes.size())));
  }
  FrameId Group() {
    m_group = FrameCreate(m_root, 0, 0, CrAppearanceFrameProc, uintptr_t(&m_context), u"Appearance");
    FrameSetRect(m_group, {0, 0}, {1024, 768});
    Step();
    return m_group;
  }
  FrameId Picker(int32_t code) const { return FrameGetChild(m_group, code); }
  static FrameId Cell(FrameId picker, uint32_t i) {
    return FrameGetChild(picker, CR_APPEARANCE_PICK_CHILD_CELL + int32_t(i));
  }
  static bool Active(FrameId picker) {
    bool active = false;
    uint32_t filled = 0;
    EXPECT_TRUE(CrAppearancePickGetState(picker, &active, &filled));
    return active;
  }
  static uint32_t Filled(FrameId picker) {
    bool active = false;
    uint32_t filled = 0;
    EXPECT_TRUE(CrAppearancePickGetState(picker, &active, &filled));
    return filled;
  }
  // Runs the timers by ticks of 1/32 s.
  void Fill(int ticks) {
    for (int i = 0; i < ticks; ++i) Step(1.0f / 32);
  }
  // The key action as the input delivers it (to the registration that wins:
  // the focus's).
  void Key(FrameId focus, uint32_t action) {
    FrameSetFocus(focus);
    Feed({KeyDownRec(action), KeyUpRec(action)});
  }
  // The mouse moved to the frame's centre (and pressed there).
  void MouseTo(FrameId frame, bool press = false) {
    Step(0);
    const FrameRect r = FrameLookup(frame)->rect.frame;
    const float x = (r.x0 + r.x1) / 2, y = (r.y0 + r.y1) / 2;
    if (press)
      Feed({MoveRec(x, y), DownRec(0, x, y, 1), UpRec(0, x, y, 0)});
    else
      Feed({MoveRec(x, y)});
    Step(0);
  }
  void Hover(FrameId frame) {
    FrameMsgMouseOverFrame over{frame, 0};
    CMsg::Broadcast(FRAME_MSG_MOUSE_OVER_FRAME, &over, nullptr);
  }

  static constexpr uint32_t kSkeleton = 0x7300, kParts = 0x7310, kTexture = 0x7350;
  FrameId m_root = 0, m_group = 0;
  CrContext m_context;
  unsigned m_models = 0;
};

TEST_F(CrAppearanceTest, OneCellMorePerTickUntilEveryChoiceHasOne) {
  Group();
  const FrameId skin = Picker(CR_APPEARANCE_CHILD_SKIN_COLOR);
  const uint32_t n = m_context.ChoiceCount(CR_PROP_SKIN_COLOR);
  ASSERT_GT(n, 2u);
  const uint32_t start = Filled(skin);
  Fill(1);
  EXPECT_EQ(Filled(skin), start + 1);
  Fill(int(n) + 4);
  EXPECT_EQ(Filled(skin), n);
  // The picker is as tall as its rows.
  Vec2 pos, size, parent;
  FrameGetGeometry(skin, &pos, &size, &parent, nullptr);
  EXPECT_TRUE(Same(size, CrAppearancePickMeasure(n)));
}

TEST_F(CrAppearanceTest, HairStyleStartsActiveAndHoverMovesTheLight) {
  Group();
  EXPECT_TRUE(Active(Picker(CR_APPEARANCE_CHILD_HAIR_STYLE)));
  for (int32_t code : {CR_APPEARANCE_CHILD_HAIR_COLOR, CR_APPEARANCE_CHILD_FACE, CR_APPEARANCE_CHILD_SKIN_COLOR})
    EXPECT_FALSE(Active(Picker(code))) << code;
  Fill(20);
  // A cell of the skin picker under the mouse.
  const FrameId skin = Picker(CR_APPEARANCE_CHILD_SKIN_COLOR);
  Hover(Cell(skin, 1));
  EXPECT_TRUE(Active(skin));
  EXPECT_FALSE(Active(Picker(CR_APPEARANCE_CHILD_HAIR_STYLE)));
  Step(1);
  EXPECT_FLOAT_EQ(FrameGetOpacity(FrameGetChild(skin, CR_APPEARANCE_PICK_CHILD_BACKGROUND)), 1);
  EXPECT_FLOAT_EQ(
      FrameGetOpacity(FrameGetChild(Picker(CR_APPEARANCE_CHILD_HAIR_STYLE), CR_APPEARANCE_PICK_CHILD_BACKGROUND)),
      CR_APPEARANCE_BACKGROUND_DIM);
  // A frame outside every picker changes nothing.
  Hover(m_root);
  EXPECT_TRUE(Active(skin));
}

TEST_F(CrAppearanceTest, OnlyTheActivePickerTakesTheKeys) {
  Group();
  Fill(20);
  const FrameId skin = Picker(CR_APPEARANCE_CHILD_SKIN_COLOR);
  const FrameId hairColor = Picker(CR_APPEARANCE_CHILD_HAIR_COLOR);
  m_context.SetProperty(CR_PROP_SKIN_COLOR, 0);
  m_context.SetProperty(CR_PROP_HAIR_COLOR, 0);
  Key(skin, 30);
  EXPECT_EQ(m_context.ValueToIndex(CR_PROP_SKIN_COLOR, m_context.GetProperty(CR_PROP_SKIN_COLOR)), 0);
  Hover(skin);
  Key(skin, 30);
  EXPECT_EQ(m_context.ValueToIndex(CR_PROP_SKIN_COLOR, m_context.GetProperty(CR_PROP_SKIN_COLOR)), 1);
  Key(skin, 29);
  Key(skin, 29);
  const int32_t last = int32_t(m_context.ChoiceCount(CR_PROP_SKIN_COLOR)) - 1;
  EXPECT_EQ(m_context.ValueToIndex(CR_PROP_SKIN_COLOR, m_context.GetProperty(CR_PROP_SKIN_COLOR)), last);
  Key(hairColor, 30);
  EXPECT_EQ(m_context.ValueToIndex(CR_PROP_HAIR_COLOR, m_context.GetProperty(CR_PROP_HAIR_COLOR)), 0);
  // The current cell is marked and lifted.
  Step(1);
  CrAppearanceCellState state{};
  ASSERT_TRUE(CrAppearanceCellGetState(Cell(skin, uint32_t(last)), &state));
  EXPECT_TRUE(state.current);
  ASSERT_TRUE(CrAppearanceCellGetState(Cell(skin, 0), &state));
  EXPECT_FALSE(state.current);
}

TEST_F(CrAppearanceTest, AHairColourChangeRefillsTheOthersOnly) {
  Group();
  Fill(20);
  const FrameId hairColor = Picker(CR_APPEARANCE_CHILD_HAIR_COLOR);
  const FrameId hairStyle = Picker(CR_APPEARANCE_CHILD_HAIR_STYLE);
  const FrameId skin = Picker(CR_APPEARANCE_CHILD_SKIN_COLOR);
  const uint32_t colours = Filled(hairColor), skins = Filled(skin);
  ASSERT_GT(colours, 1u);
  // The active picker refills at once, the inactive ones when activated.
  m_context.SetProperty(CR_PROP_HAIR_COLOR, 1);
  EXPECT_EQ(Filled(hairColor), colours);
  EXPECT_EQ(Filled(hairStyle), 0u);
  EXPECT_EQ(Filled(skin), skins);
  Hover(skin);
  EXPECT_EQ(Filled(skin), 0u);
  Fill(20);
  EXPECT_EQ(Filled(skin), skins);
}

TEST_F(CrAppearanceTest, ClickingACellSetsItsChoiceAndHoverLiftsIt) {
  Group();
  Fill(20);
  const FrameId skin = Picker(CR_APPEARANCE_CHILD_SKIN_COLOR);
  MouseTo(Cell(skin, 2));
  EXPECT_TRUE(Active(skin));
  Step(1);
  MouseTo(Cell(skin, 2), true);
  EXPECT_EQ(m_context.ValueToIndex(CR_PROP_SKIN_COLOR, m_context.GetProperty(CR_PROP_SKIN_COLOR)), 2);
  const FrameId other = Cell(skin, 1);
  MouseTo(other);
  for (int i = 0; i < 40; ++i) {
    FrameMsgTick tick{0.05f, 0.05f};
    CMsg::Broadcast(FRAME_MSG_TICK, &tick, nullptr);
  }
  CrAppearanceCellState state{};
  ASSERT_TRUE(CrAppearanceCellGetState(other, &state));
  EXPECT_NEAR(state.offset, CR_APPEARANCE_CELL_OFFSET, 0.01f);
  EXPECT_NEAR(state.size, CR_APPEARANCE_CELL_GROWN, 0.01f);
  MouseTo(m_root);
  for (int i = 0; i < 40; ++i) {
    FrameMsgTick tick{0.05f, 0.05f};
    CMsg::Broadcast(FRAME_MSG_TICK, &tick, nullptr);
  }
  ASSERT_TRUE(CrAppearanceCellGetState(other, &state));
  EXPECT_NEAR(state.size, CR_APPEARANCE_CELL_SIZE, 0.01f);
}

}  // namespace
