// The colour pick: the grid's arrangement, picking by click and by message,
// the swatch spring and the palettes' colour shifts.
#include "krz/ui/game/controls/gmctlcolorpick.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "base/rtl/handle.h"
#include "engine/controls/ctlbtn.h"
#include "engine/frame/frameint.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frrect.h"
#include "engine/gr/grdevice.h"
#include "engine/gr/grtex2d.h"
#include "engine/frame/frmodel_testutil.h"
#include "testing/testdir.h"
#include "krz/const/constcolor.h"
#include "krz/ui/controls/uictl_testutil.h"
#include "krz/ui/game/controls/gmctlcolorpick_testutil.h"

namespace {

class GmCtlColorPickTest : public UiCtlFixture {
 protected:
  void SetUp() override {
    UiCtlFixture::SetUp();
    GmCtlColorPickWriteTestArt();
  }
  FrameId Make(uint32_t count, uint32_t rows, int32_t selected, float w, float h,
               uint32_t palette = GM_CTL_COLOR_PALETTE_ITEM) {
    m_colors.assign(count, 0);
    for (uint32_t i = 0; i < count; ++i) m_colors[i] = palette ? i * 16 + 5 : i + 1;
    m_create = {m_colors.data(), palette, 0, count, rows, selected};
    m_pick = Ctl("pick", GmCtlColorPickProc, 0, reinterpret_cast<uintptr_t>(&m_create), 0, 0, w, h);
    Step();
    return m_pick;
  }
  FrameId Swatch(int32_t index) const { return FrameGetChild(m_pick, index); }
  FrameRect Place(int32_t index) const {
    Vec2 pos{}, size{}, parent{};
    uint32_t flags = 0;
    FrameGetGeometry(Swatch(index), &pos, &size, &parent, &flags);
    return {pos.x, pos.y, pos.x + size.x, pos.y + size.y};
  }
  int32_t Selected() const {
    int32_t selected = -2;
    FrameSendMessage(m_pick, GM_CTL_COLOR_PICK_MSG_GET_SELECTED, nullptr, &selected);
    return selected;
  }
  // The drawn width of a swatch's frame image over its cell's (image quads
  // land on whole pixels: within 1 of 50).
  float Scale(int32_t index) {
    Update();
    const FrameRect r = Bounds(LayerModel(Swatch(index), 1, 0));
    return (r.x1 - r.x0) / (Place(index).x1 - Place(index).x0);
  }
  static void Tick(float dt) {
    FrameMsgTick tick{dt, dt};
    CMsg::Broadcast(FRAME_MSG_TICK, &tick, nullptr);
  }

  std::vector<uint32_t> m_colors;
  GmCtlColorPickCreate m_create{};
  FrameId m_pick = 0;
};

TEST_F(GmCtlColorPickTest, NineColorsInTwoRowsGiveFiveColumns) {
  Make(9, 2, -1, 250, 100);
  // Cells of min(250 / 5, 100 / 2) = 50; the first row at the top.
  const FrameRect expected[] = {
      {0, 50, 50, 100},  {50, 50, 100, 100},  {100, 50, 150, 100}, {150, 50, 200, 100},
      {200, 50, 250, 100}, {0, 0, 50, 50},    {50, 0, 100, 50},    {100, 0, 150, 50},
      {150, 0, 200, 50},
  };
  for (int32_t i = 0; i < 9; ++i) EXPECT_EQ(Place(i), expected[i]) << i;
  // The cell follows the narrower side.
  FrameSetRect(m_pick, {0, 0}, {100, 300});
  Step();
  EXPECT_EQ(Place(0), (FrameRect{0, 280, 20, 300}));
  EXPECT_EQ(Place(8), (FrameRect{60, 260, 80, 280}));
}

TEST_F(GmCtlColorPickTest, ClickOnSwatchNotifiesItsIndex) {
  Make(9, 2, -1, 250, 100);
  Notes();
  EXPECT_EQ(Selected(), -1);
  // Swatch 3: x 150..200 of the top row; the press clicks.
  Feed({MoveRec(175, 75), DownRec(0, 175, 75, 1), UpRec(0, 175, 75, 0)});
  EXPECT_EQ(Notes(), std::vector<std::string>{"6 0 3"});
  EXPECT_EQ(Selected(), 3);
  EXPECT_TRUE(CtlBtnGetChecked(Swatch(3)));
  // Another pick leaves one swatch checked.
  Feed({MoveRec(25, 25), DownRec(0, 25, 25, 1), UpRec(0, 25, 25, 0)});
  EXPECT_EQ(Notes(), std::vector<std::string>{"6 0 5"});
  EXPECT_FALSE(CtlBtnGetChecked(Swatch(3)));
  EXPECT_TRUE(CtlBtnGetChecked(Swatch(5)));
}

TEST_F(GmCtlColorPickTest, SelectMessageClicksAndSetColorsMovesTheCheck) {
  Make(8, 1, 0, 400, 50);
  EXPECT_TRUE(CtlBtnGetChecked(Swatch(0)));
  FrameSendMessage(m_pick, GM_CTL_COLOR_PICK_MSG_SELECT, reinterpret_cast<void*>(uintptr_t{6}),
                   nullptr);
  EXPECT_EQ(Selected(), 6);
  EXPECT_EQ(Notes(), std::vector<std::string>{"6 0 6"});
  EXPECT_FALSE(CtlBtnGetChecked(Swatch(0)));
  const GmCtlColorPickColors colors{m_colors.data(), 2};
  FrameSendMessage(m_pick, GM_CTL_COLOR_PICK_MSG_SET_COLORS, const_cast<GmCtlColorPickColors*>(&colors),
                   nullptr);
  EXPECT_EQ(Selected(), 2);
  for (int32_t i = 0; i < 8; ++i) EXPECT_EQ(CtlBtnGetChecked(Swatch(i)), i == 2) << i;
  const GmCtlColorPickColors none{m_colors.data(), -1};
  FrameSendMessage(m_pick, GM_CTL_COLOR_PICK_MSG_SET_COLORS, const_cast<GmCtlColorPickColors*>(&none),
                   nullptr);
  EXPECT_EQ(Selected(), -1);
  for (int32_t i = 0; i < 8; ++i) EXPECT_FALSE(CtlBtnGetChecked(Swatch(i))) << i;
}

TEST_F(GmCtlColorPickTest, SelectBeyondTheCountIsFatal) {
  Make(9, 2, -1, 250, 100);
  EXPECT_EXIT(FrameSendMessage(m_pick, GM_CTL_COLOR_PICK_MSG_SELECT,
                               reinterpret_cast<void*>(uintptr_t{9}), nullptr),
              testing::ExitedWithCode(1), "");
}

TEST_F(GmCtlColorPickTest, HoverGrowsToFullSizeWithoutOvershootAndShrinksBack) {
  Make(9, 2, -1, 250, 100);
  EXPECT_NEAR(Scale(3), 0.85f, 0.02f);
  Feed({MoveRec(175, 75)});
  Update();
  float last = Scale(3);
  for (int n = 0; n < 30; ++n) {  // half a second at 60 frames a second
    Tick(1.0f / 60);
    const float now = Scale(3);
    EXPECT_GE(now, last - 1e-6f) << n;
    EXPECT_LE(now, 1.0f + 0.02f) << n;
    last = now;
  }
  EXPECT_NEAR(last, 1.0f, 0.02f);
  // The others stayed at rest.
  EXPECT_NEAR(Scale(4), 0.85f, 0.02f);
  Feed({MoveRec(390, 290)});
  Update();
  for (int n = 0; n < 30; ++n) {
    Tick(1.0f / 60);
    const float now = Scale(3);
    EXPECT_LE(now, last + 1e-6f) << n;
    EXPECT_GE(now, 0.85f - 0.02f) << n;
    last = now;
  }
  EXPECT_NEAR(last, 0.85f, 0.02f);
}

TEST_F(GmCtlColorPickTest, SpringStepMatchesTheClosedForm) {
  // One step of 0.05 s from rest toward 1 with no velocity: x = 2 / 0.075 * 0.05.
  float current = 0.85f, velocity = 0;
  GmCtlColorSwatchSpringStep(&current, &velocity, 1.0f, 0.075f, 0.05f);
  const double x = 2.0 / 0.075 * 0.05;
  const double decay = 1 / (1 + x + 0.5 * x * x + x * x * x / 6);
  const double change = -0.15, temp = (2.0 / 0.075) * change * 0.05;
  EXPECT_NEAR(current, 1.0 + (change + temp) * decay, 1e-5);
  EXPECT_NEAR(velocity, -(2.0 / 0.075) * temp * decay, 1e-4);
}

TEST_F(GmCtlColorPickTest, PaletteShifts) {
  // Guild colour 0x35: hue row 3, shade 5.
  ConstColorShift guild{}, expected{};
  GmCtlColorPickShift(0x35, GM_CTL_COLOR_PALETTE_GUILD, &guild);
  ConstColorGuildGet({3, 5}, &expected);
  EXPECT_FLOAT_EQ(guild.brightness, expected.brightness);
  EXPECT_FLOAT_EQ(guild.contrast, expected.contrast);
  EXPECT_FLOAT_EQ(guild.hue, expected.hue);
  EXPECT_FLOAT_EQ(guild.saturation, expected.saturation);
  EXPECT_FLOAT_EQ(guild.lightness, expected.lightness);
  const ConstGuildColor unpacked = ConstColorGuildUnpack(0x35);
  EXPECT_EQ(unpacked.colorId, 3u);
  EXPECT_EQ(unpacked.brightness, 5u);
  // Item dyes as a dye-based item's on material 0: dye 3 turns the hue by
  // 56/256 of a turn.
  GmCtlColorPickUseTestDyes();
  ConstColorShift item{};
  GmCtlColorPickShift(3, GM_CTL_COLOR_PALETTE_ITEM, &item);
  EXPECT_NEAR(item.hue, 56 * 2 * 3.14159265f / 256, 1e-5f);
  EXPECT_NEAR(item.contrast, 1.0f, 1e-6f);
  GmCtlColorPickClearTestDyes();
}

// Each swatch's colour image is the art's shape with its colour's tint, though
// the art is still loading when the colours are set.
TEST_F(GmCtlColorPickTest, ColorImagesAreTheTintedShape) {
  GmCtlColorPickUseTestDyes();
  m_colors = {1, 9};
  m_create = {m_colors.data(), GM_CTL_COLOR_PALETTE_ITEM, 0, 2, 1, -1};
  m_pick = Ctl("pick", GmCtlColorPickProc, 0, reinterpret_cast<uintptr_t>(&m_create), 0, 0, 100, 50);
  // The art loads on the file workers; the per-frame steps take it in and
  // apply the queued texture changes.
  ASSERT_TRUE(TestWaitUntil([&] {
    GrTextureFileFrameStep();
    GrTextureModFrameBegin();
    GrTextureModFrameStep();
    Step(0.02f);
    return !GrTextureFilePendingCount() && !GrTextureModPendingCount();
  }));
  // The middle of each image: opaque; dye 1 keeps the shape red, dye 9 takes
  // the colour out.
  uint32_t middle[2] = {};
  for (int32_t i = 0; i < 2; ++i) {
    const std::vector<uint32_t> ids = FrModelTextureIds(LayerModel(Swatch(i), 0, 0));
    ASSERT_FALSE(ids.empty());
    middle[i] = FrReadTexture(ids[0], {32, 32}).at(16 * 32 + 16);
  }
  GmCtlColorPickClearTestDyes();
  const auto channel = [](uint32_t argb, int shift) { return int((argb >> shift) & 0xFF); };
  EXPECT_EQ(channel(middle[0], 24), 255);
  EXPECT_GT(channel(middle[0], 16), channel(middle[0], 8) + 60);
  EXPECT_EQ(channel(middle[1], 24), 255);
  EXPECT_NEAR(channel(middle[1], 16), channel(middle[1], 8), 12);
  EXPECT_NEAR(channel(middle[1], 8), channel(middle[1], 0), 12);
  EXPECT_GT(channel(middle[1], 16), 40);
}

TEST_F(GmCtlColorPickTest, HideFirstLeavesSwatchZeroWithoutItsColor) {
  m_colors = {1, 2, 3};
  m_create = {m_colors.data(), GM_CTL_COLOR_PALETTE_ITEM, 1, 3, 1, -1};
  m_pick = Ctl("pick", GmCtlColorPickProc, 0, reinterpret_cast<uintptr_t>(&m_create), 0, 0, 150, 50);
  Step();
  EXPECT_EQ(LayerCount(Swatch(0), 0), 0u);
  EXPECT_EQ(LayerCount(Swatch(0), 1), 1u);
  EXPECT_EQ(LayerCount(Swatch(1), 0), 1u);
  EXPECT_EQ(LayerCount(Swatch(1), 1), 1u);
}

// The class's art list lives from the class's registration to its
// unregistration, which the frame system sends once every frame is gone.
TEST_F(GmCtlColorPickTest, ClassListLivesUntilTheLastFrameIsGone) {
  EXPECT_EQ(GmCtlColorPickGetSharedList(), nullptr);
  Make(4, 1, 1, 200, 50);
  const FrameId second = Ctl("pick2", GmCtlColorPickProc, 0, reinterpret_cast<uintptr_t>(&m_create),
                             0, 60, 200, 50);
  Step();
  FrameDestroy(m_pick);
  EXPECT_NE(GmCtlColorPickGetSharedList(), nullptr);
  FrameDestroy(second);
  UiCtlFixture::TearDown();
  EXPECT_EQ(GmCtlColorPickGetSharedList(), nullptr);
  UiCtlFixture::SetUp();
}

// The colour images are the control's own: a control made and destroyed
// leaves no handle behind once the list of the class is there.
TEST_F(GmCtlColorPickTest, DestroyedControlLeavesNoHandle) {
  Make(4, 1, 1, 200, 50);
  FrameDestroy(m_pick);
  Step();
  GrDeviceFlush(m_device);
  const uint32_t before = HandleLiveCount();
  Make(9, 2, 3, 250, 100);
  FrameDestroy(m_pick);
  Step();
  GrDeviceFlush(m_device);
  EXPECT_EQ(HandleLiveCount(), before);
}

}  // namespace
