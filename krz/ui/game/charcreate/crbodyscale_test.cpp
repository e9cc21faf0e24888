// The body scale pane over a real creation context: the slider's start and
// ends, its placement beside the creation model's heights and its fades.
#include "krz/ui/game/charcreate/crbodyscale.h"

#include <gtest/gtest.h>

#include <cmath>

#include "base/rtl/handle.h"
#include "base/rtl/time.h"
#include "engine/controls/ctlscroll.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frrect.h"
#include "krz/ui/controls/uictl_testutil.h"
#include "krz/ui/game/charcreate/cr_testfakes.h"
#include "krz/ui/game/charcreate/crcontext.h"
#include "krz/ui/uipregame.h"

namespace {

// The creation model's normalized heights the pregame answers.
float s_extent[2] = {0, 0};

// Stands in for the pregame frame: it answers the extent request from s_extent and leaves every
// other message to the default. A test moves the model by writing s_extent before the next Render.
uintptr_t Pregame(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->frameId && hdr->msgId == UI_PREGAME_MSG_CREATION_EXTENT) {
    auto* out = static_cast<float*>(reply);
    out[0] = s_extent[0];
    out[1] = s_extent[1];
    return 0;
  }
  return FrameDefProc(hdr, param, reply);
}

// Builds a root with a fake pregame frame and a wizard frame, plus a real CrContext that asks the
// fake for heights. SetUp puts back the heights of a visible model, since s_extent outlives a
// single test.
class CrBodyScaleTest : public UiCtlFixture {
 protected:
  void SetUp() override {
    UiCtlFixture::SetUp();
    // The clock choice is global, so TearDown switches back to the system clock for the tests that
    // follow.
    TimeUseContextClock();
    CrFakesReset();
    s_extent[0] = -0.5f;
    s_extent[1] = 0.5f;
    m_root = CtlFixture::Parent("root", 0, 0, 1024, 768);
    m_pregame = FrameCreate(m_root, 0, 1, Pregame, 0, u"Pregame");
    m_frame = FrameCreate(m_root, 0, 3, FrameDefProc, 0, u"CharCreate");
    FrameSetRect(m_frame, {0, 0}, {1024, 768});
    // The fixed seed makes the random sex and appearances the same in every run. It must come
    // before Pane(), whose creation reads the context's word.
    m_context.Init(m_pregame, 9);
    m_context.SetPvp(false);
  }
  void TearDown() override {
    TimeUseOsClock();
    UiCtlFixture::TearDown();
  }
  FrameId Pane() {
    const FrameId pane = FrameCreate(m_frame, 0, 1, CrBodyScaleFrameProc, uintptr_t(&m_context), u"BodyScale");
    // The pane's 400 by 600 size is the base of the expected coordinates: the centre is at x 200,
    // and a normalized height h lies at (h + 1) * 300.
    FrameSetRect(pane, {0, 0}, {400, 600});
    Step();
    return pane;
  }
  static FrameId Slider(FrameId pane) { return FrameGetChild(pane, CR_BODY_SCALE_CHILD_SLIDER); }
  // Frames of the render message, 0.25 s each, the fades advancing with them.
  void Render(int frames = 1) {
    for (int i = 0; i < frames; ++i) {
      // The broadcast reaches the pane's OnRender, which may start a fade; the step after it then
      // advances that fade by the same 0.25 s.
      FrameMsgLayoutDone done{0.25f};
      CMsg::Broadcast(FRAME_MSG_LAYOUT_DONE, &done, nullptr);
      Step(0.25f);
    }
  }
  static FrameRect Rect(FrameId frame) {
    Vec2 pos, size, parent;
    FrameGetGeometry(frame, &pos, &size, &parent, nullptr);
    return {pos.x, pos.y, pos.x + size.x, pos.y + size.y};
  }

  FrameId m_root = 0, m_pregame = 0, m_frame = 0;
  CrContext m_context;
};

TEST(CrBodyScaleWord, TheFourBitFieldReadsSigned) {
  for (uint32_t field = 0; field < 16; ++field) {
    // Starting from a word of all ones shows that neighbouring fields don't leak into the value
    // read back.
    const uint32_t word = CrContext::WithField(0xFFFFFFFFu, CR_PROP_BODY_SCALE, field);
    EXPECT_EQ(CrBodyScaleOfWord(word), field < 8 ? int32_t(field) : int32_t(field) - 16) << field;
  }
}

TEST_F(CrBodyScaleTest, TheSliderStartsAtTheWordsBodyScaleAlsoWhenNegative) {
  m_context.SetProperty(CR_PROP_BODY_SCALE, -3);
  // The context reports the raw field, -3 & 15 = 13, while the slider must show the signed value.
  ASSERT_EQ(m_context.GetProperty(CR_PROP_BODY_SCALE), 13u);
  const FrameId pane = Pane();
  EXPECT_EQ(CtlSliderGetValue(Slider(pane)), -3);
  // Another sex's word has its own scale: the slider follows.
  const uint32_t other = 1 - m_context.GetSex();
  m_context.SetSex(other);
  EXPECT_EQ(CtlSliderGetValue(Slider(pane)), CrBodyScaleOfWord(m_context.GetWord()));
}

TEST_F(CrBodyScaleTest, TheTrackIsKeptAndReleasedWithThePane) {
  // A first pane is made and destroyed before counting, so that handles created once and kept
  // elsewhere don't pass for a leak.
  FrameDestroy(Pane());
  const uint32_t handles = HandleLiveCount();
  const FrameId pane = Pane();
  // A few frames let the pane run with its track before it is destroyed; its references must then
  // all be gone.
  Render(3);
  FrameDestroy(pane);
  EXPECT_EQ(HandleLiveCount(), handles);
}

TEST_F(CrBodyScaleTest, TheEndsStoreTheirFields) {
  const FrameId pane = Pane();
  // Dragged to the bottom (changed) and to the top (released).
  FrameNotifyParent(Slider(pane), CTL_SLIDER_NOTIFY_CHANGED, uintptr_t(intptr_t(-8)), 0);
  // -8 & 15 is 8, so the lowest position stores 8 and the highest, 7, is stored as it is.
  EXPECT_EQ(m_context.GetProperty(CR_PROP_BODY_SCALE), 8u);
  FrameNotifyParent(Slider(pane), CTL_SLIDER_NOTIFY_RELEASED, uintptr_t(intptr_t(7)), 0);
  EXPECT_EQ(m_context.GetProperty(CR_PROP_BODY_SCALE), 7u);
  // The press (6) changes nothing.
  FrameNotifyParent(Slider(pane), CTL_SLIDER_NOTIFY_PRESSED, 0, 0);
  EXPECT_EQ(m_context.GetProperty(CR_PROP_BODY_SCALE), 7u);
}

TEST_F(CrBodyScaleTest, TheSliderStandsBesideTheModelAndFadesWithIt) {
  const FrameId pane = Pane();
  const FrameId slider = Slider(pane);
  // Six frames make 1.5 s, longer than the fade of one second, so the opacity has settled.
  Render(6);
  EXPECT_FLOAT_EQ(FrameGetOpacity(slider), 1);
  // Heights -0.5 and 0.5 of 600: 150 and 450 in the pane, y up.
  const FrameRect r = Rect(slider);
  EXPECT_FLOAT_EQ(r.y0, 150 - 32);
  EXPECT_FLOAT_EQ(r.y1, 450 + 48);
  EXPECT_FLOAT_EQ((r.x0 + r.x1) / 2, 200);
  const FrameRect marker = Rect(FrameGetChild(pane, CR_BODY_SCALE_CHILD_MARKER));
  EXPECT_FLOAT_EQ(marker.x1, r.x0);
  EXPECT_FLOAT_EQ(marker.y0, r.y0 + 16);
  EXPECT_FLOAT_EQ(marker.y1, r.y1 - 16);
  // One pair for each way to be off the screen: both zero, upper above 1, lower below -1, and a
  // height that isn't a number.
  const float off[][2] = {{0, 0}, {-0.5f, 1.2f}, {-1.1f, 0.5f}, {-0.5f, std::nanf("")}};
  for (const auto& heights : off) {
    s_extent[0] = heights[0];
    s_extent[1] = heights[1];
    Render(6);
    EXPECT_FLOAT_EQ(FrameGetOpacity(slider), 0) << heights[0] << " " << heights[1];
    s_extent[0] = -0.5f;
    s_extent[1] = 0.5f;
    // The heights return to exactly the last placed ones, so only the low opacity can trigger the
    // placement. After 0.25 s of a one-second fade the slider must be partly visible.
    Render(1);
    EXPECT_GT(FrameGetOpacity(slider), 0);
    EXPECT_LT(FrameGetOpacity(slider), 1);
    Render(6);
    EXPECT_FLOAT_EQ(FrameGetOpacity(slider), 1);
  }
  // A taller model moves the slider up.
  s_extent[1] = 0.7f;
  // 0.7 is 40 percent above the last placed 0.5, past the tenth that is ignored, and maps to 1.7 *
  // 300 = 510.
  Render();
  EXPECT_FLOAT_EQ(Rect(slider).y1, 510 + 48);
}

TEST(CrBodyScalePlacing, RelativeChangesOfTheUpperHeight) {
  struct Case {
    float last, upper, opacity;
    bool place;
  };
  // The rows cover changes just under and over a tenth in both directions, negative heights, a
  // nearly hidden slider at an unchanged height, and a last height of 0, where any move counts but
  // staying at 0 doesn't.
  const Case cases[] = {
      {1, 1, 1, false},       {0.5f, 0.54f, 1, false}, {0.5f, 0.56f, 1, true},  {0.5f, 0.44f, 1, true},
      {-0.5f, -0.52f, 1, false}, {-0.5f, -0.6f, 1, true}, {0.5f, 0.5f, 0.1f, true}, {0, 0.3f, 1, true},
      {0, 0, 1, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CrBodyScaleNeedsPlacing(c.last, c.upper, c.opacity), c.place) << c.last << " " << c.upper;
  EXPECT_TRUE(CrBodyScaleOffScreen(0, 0));
  EXPECT_TRUE(CrBodyScaleOffScreen(-0.5f, 1.01f));
  EXPECT_TRUE(CrBodyScaleOffScreen(-1.01f, 0.5f));
  // The exact limits still count as on the screen.
  EXPECT_FALSE(CrBodyScaleOffScreen(-1, 1));
  EXPECT_TRUE(CrBodyScaleOffScreen(-0.5f, std::nanf("")));
  EXPECT_TRUE(CrBodyScaleOffScreen(-INFINITY, 0.5f));
  EXPECT_FALSE(CrBodyScaleOffScreen(0, 0.5f));
  // The two offsets, in y-up units: 48 above the upper height, 32 below the lower.
  const FrameRect r = CrBodyScaleSliderRect(400, 100, 300);
  EXPECT_EQ(r.y1, 348);
  EXPECT_EQ(r.y0, 68);
  EXPECT_EQ(r.x1 - r.x0, CR_BODY_SCALE_SLIDER_WIDTH);
  EXPECT_FLOAT_EQ(CrBodyScaleShimmer(0), 0);
  // The rate times the phase gives the sine's argument: 5.737337 * 0.1 = 0.5737337.
  EXPECT_FLOAT_EQ(CrBodyScaleShimmer(0.1f), 0.011021f * std::sin(0.5737337f));
}

}  // namespace
