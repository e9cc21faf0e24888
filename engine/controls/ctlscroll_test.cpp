// The scroll bar and the slider: clamping and 64-bit ranges, thumb geometry,
// show range, held arrows with their repeat, thumb drags, the smooth scroll,
// keys, measure and the default look; the slider's keys, stepping, drags, its
// knob moved by transform, and a slider without a range.
#include "engine/controls/ctlscroll.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>

#include "engine/controls/ctlview_testutil.h"
#include "engine/frame/frameint.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frkey.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frrect.h"
#include "engine/gr/grmodel.h"

namespace {

using Lines = std::vector<std::string>;

// The owner above the fixture's parent: applies the bar's notifications as
// a scroll bar's owner does (6 and 8 add, 7 and 9 subtract, 10 sets).
FrameId g_ownedBar = 0;
uintptr_t OwnerProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->msgId == FRAME_MSG_NOTIFY) {
    const auto* n = static_cast<const FrameNotifyRecord*>(param);
    if (g_ownedBar && n->childId == g_ownedBar) {
      int64_t pos = CtlScrollGetPos(g_ownedBar);
      const int64_t page = CtlScrollGetPageSize(g_ownedBar);
      switch (n->code) {
        case CTL_SCROLL_NOTIFY_LINE_NEXT:
          ++pos;
          break;
        case CTL_SCROLL_NOTIFY_LINE_PREV:
          --pos;
          break;
        case CTL_SCROLL_NOTIFY_PAGE_NEXT:
          pos += page;
          break;
        case CTL_SCROLL_NOTIFY_PAGE_PREV:
          pos -= page;
          break;
        case CTL_SCROLL_NOTIFY_SET_POS:
          pos = int32_t(n->value1);
          break;
        default:
          break;
      }
      CtlScrollSetPos(g_ownedBar,
                      int32_t(std::max<int64_t>(std::min<int64_t>(pos, INT_MAX), INT_MIN)));
    }
  }
  return FrameDefProc(hdr, param, reply);
}

// A skin above a control that logs its draw-element requests and its ticks,
// and passes everything on.
struct Request {
  uint32_t kind;
  FrameRect rect;
  uint32_t layer;
};
std::vector<Request> g_requests;
int g_ticks = 0;
uintptr_t RecorderProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->msgId == FRAME_MSG_DRAW_ELEMENT) {
    const auto* r = static_cast<const FrameDrawElementRecord*>(param);
    g_requests.push_back({r->element, r->rect, r->layer});
  }
  if (hdr->msgId == FRAME_MSG_TICK) ++g_ticks;
  return FrameDefProc(hdr, param, reply);
}

class CtlScroll : public CtlViewFixture {
 public:
  void SetUp() override {
    CtlViewFixture::SetUp();
    g_ownedBar = 0;
    g_requests.clear();
    g_ticks = 0;
    FrameAddClass(m_parent, OwnerProc, CLASS_FLAG_DISPATCHABLE);
  }
  void TearDown() override {
    g_ownedBar = 0;
    CtlViewFixture::TearDown();
  }

  // A scroll bar at (10, 10) with the size, its draw requests recorded.
  FrameId Bar(uint32_t styles, float w, float h, bool owned = false) {
    FrameId bar = Ctl("bar", CtlScrollProc, styles, 0, 10, 10, w, h);
    FrameAddClass(bar, RecorderProc, CLASS_FLAG_DISPATCHABLE);
    if (owned) g_ownedBar = bar;
    Step();
    return bar;
  }
  static void Setup(FrameId bar, int32_t min, int32_t max, uint32_t page, int32_t pos = INT_MIN) {
    CtlScrollSetRange(bar, {min, max});
    CtlScrollSetPageSize(bar, page);
    CtlScrollSetPos(bar, pos == INT_MIN ? min : pos);
  }
  // The rect of the latest request of a kind since the last Repaint.
  static const Request* Latest(uint32_t kind) {
    for (auto it = g_requests.rbegin(); it != g_requests.rend(); ++it)
      if (it->kind == kind) return &*it;
    return nullptr;
  }
  void Repaint(FrameId id) {
    g_requests.clear();
    FrameInvalidate(id);
    Step();
  }
  // The screen point of a client point of the control.
  static Vec2 At(FrameId id, float x, float y) {
    Vec2 out{};
    FrameMapPoint(&out, id, {x, y}, 0);
    return out;
  }
  void Press(FrameId id, float x, float y) {
    Vec2 p = At(id, x, y);
    Feed({MoveRec(p.x, p.y, 0), DownRec(FRAME_MOUSE_BUTTON_LEFT, p.x, p.y, 1)});
  }
  void DragTo(FrameId id, float x, float y) {
    Vec2 p = At(id, x, y);
    Feed({MoveRec(p.x, p.y, 1)});
  }
  void Release(FrameId id, float x, float y) {
    Vec2 p = At(id, x, y);
    Feed({UpRec(FRAME_MOUSE_BUTTON_LEFT, p.x, p.y, 0)});
  }
  void Key(FrameId id, uint32_t key) {
    FrameSetFocus(id);
    Feed({KeyDownRec(key), KeyUpRec(key)});
  }
  static void Tick(float seconds) {
    FrameMsgTick tick{seconds, seconds};
    CMsg::Broadcast(FRAME_MSG_TICK, &tick, nullptr);
  }
  static Vec2 Measure(FrameId id, float w, float h) {
    Vec2 result{};
    FrameMsgMeasure m{w, h, &result};
    FrameLookup(id)->msg.Send(FRAME_MSG_MEASURE, &m, nullptr);
    return result;
  }
  // Colours read back through a texture match within a rounding step.
  static bool Near(uint32_t a, uint32_t b) {
    for (int shift = 0; shift < 32; shift += 8) {
      int d = int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF);
      if (d < -2 || d > 2) return false;
    }
    return true;
  }
  static std::string Note(uint32_t code, int64_t value = 0) {
    return std::to_string(code) + " 0 " + std::to_string(uintptr_t(intptr_t(value)));
  }
};

// --- scroll bar: positions

TEST_F(CtlScroll, PositionsAreClampedToTheRangeLessThePage) {
  FrameId bar = Bar(0, 12, 124);
  // Before a page is set it counts as 1: the position stays in the range.
  CtlScrollSetRange(bar, {0, 100});
  CtlScrollSetPos(bar, 500);
  EXPECT_EQ(CtlScrollGetPos(bar), 100);
  EXPECT_EQ(CtlScrollGetPageSize(bar), 0u);
  Setup(bar, 0, 99, 10);
  struct Case {
    uint32_t page;
    int32_t set, pos;
  } cases[] = {{10, 95, 90}, {10, -5, 0}, {10, 42, 42}, {200, 50, 0}, {0, 95, 95}, {0, 120, 99}};
  for (const Case& c : cases) {
    CtlScrollSetPageSize(bar, c.page);
    CtlScrollSetPos(bar, c.set);
    EXPECT_EQ(CtlScrollGetPos(bar), c.pos) << c.page << " " << c.set;
  }
  EXPECT_EQ(CtlScrollGetPageSize(bar), 1u);  // page 0 is stored as 1
  EXPECT_TRUE(CtlScrollIsScrollable(bar));

  // A page longer than the range: not scrollable, and the thumb fills the track.
  CtlScrollSetPageSize(bar, 200);
  EXPECT_EQ(CtlScrollGetPos(bar), 0);
  EXPECT_FALSE(CtlScrollIsScrollable(bar));
  Repaint(bar);
  ASSERT_TRUE(Latest(CTL_SCROLL_DRAW_THUMB) && Latest(CTL_SCROLL_DRAW_TRACK));
  const FrameRect thumb = Latest(CTL_SCROLL_DRAW_THUMB)->rect;
  const FrameRect track = Latest(CTL_SCROLL_DRAW_TRACK)->rect;
  EXPECT_EQ(thumb.y0, track.y0);
  EXPECT_EQ(thumb.y1, track.y1);
  EXPECT_EQ(Notes(), Lines{});  // setting never notifies
}

// Ranges from outside may span the whole 32-bit range: the count of
// positions and the last position are computed in 64 bits.
TEST_F(CtlScroll, TheWholeThirtyTwoBitRangeScrolls) {
  FrameId bar = Bar(CTL_SCROLL_STYLE_HORZ, 224, 12);
  Setup(bar, INT_MIN, INT_MAX, 10);
  EXPECT_TRUE(CtlScrollIsScrollable(bar));
  EXPECT_EQ(CtlScrollGetPos(bar), INT_MIN);
  CtlScrollSetPos(bar, INT_MAX);
  EXPECT_EQ(CtlScrollGetPos(bar), INT_MAX - 9);
  // Dragging the thumb from the far end back past the start lands on min.
  Repaint(bar);
  ASSERT_TRUE(Latest(CTL_SCROLL_DRAW_THUMB));
  EXPECT_NEAR(Latest(CTL_SCROLL_DRAW_THUMB)->rect.x1, 212, 1e-3);
  Press(bar, 200, 6);
  EXPECT_EQ(CtlScrollGetElement(bar), CTL_SCROLL_ELEMENT_THUMB);
  DragTo(bar, -500, 6);
  EXPECT_EQ(Notes(), Lines{Note(10, INT_MIN)});
  DragTo(bar, 5000, 6);
  EXPECT_EQ(Notes(), Lines{Note(10, INT_MAX - 9)});
  Release(bar, 5000, 6);

  // A range of one value less than the whole: still 2^32 - 1 positions.
  Setup(bar, INT_MIN + 1, INT_MAX, 0xFFFFFFFFu);
  EXPECT_FALSE(CtlScrollIsScrollable(bar));
  CtlScrollSetPageSize(bar, 0xFFFFFFFEu);
  EXPECT_TRUE(CtlScrollIsScrollable(bar));
  CtlScrollSetPos(bar, INT_MAX);
  EXPECT_EQ(CtlScrollGetPos(bar), INT_MIN + 2);
}

// The thumb is placed from the range's start: a range that does not start at
// 0 puts its first position at the track's start and its last at the end.
TEST_F(CtlScroll, TheThumbRunsFromTheRangesStartToItsLastPosition) {
  for (uint32_t styles : {0u, uint32_t(CTL_SCROLL_STYLE_REVERSE)}) {
    FrameId bar = Bar(CTL_SCROLL_STYLE_HORZ | styles, 124, 12, true);
    Setup(bar, 10, 29, 10);  // 20 positions: thumb 50, 5 per position
    const bool rev = styles != 0;
    for (int32_t pos : {10, 20}) {
      CtlScrollSetPos(bar, pos);
      Repaint(bar);
      ASSERT_TRUE(Latest(CTL_SCROLL_DRAW_THUMB));
      const bool atStart = (pos == 10) != rev;
      EXPECT_FLOAT_EQ(Latest(CTL_SCROLL_DRAW_THUMB)->rect.x0, atStart ? 12 : 62) << styles << pos;
    }
    // A drag to the track's start asks for the first (or with reverse the last) position.
    CtlScrollSetPos(bar, 15);
    Step();
    float start = rev ? 12 + 5 * 5 : 12 + 5 * 5;
    Press(bar, start + 1, 6);
    EXPECT_EQ(CtlScrollGetElement(bar), CTL_SCROLL_ELEMENT_THUMB);
    DragTo(bar, 0, 6);
    Release(bar, 0, 6);
    EXPECT_EQ(CtlScrollGetPos(bar), rev ? 20 : 10) << styles;
    Notes();
    FrameDestroy(bar);
    g_ownedBar = 0;
  }
}

TEST_F(CtlScroll, ThumbLengthAndStep) {
  struct Case {
    float height;  // the bar is 12 wide: each arrow is 12 when the bar is 24 or longer
    int32_t max;
    uint32_t page;
    int32_t pos;
    float thumbStart, thumbEnd;
  } cases[] = {
      {224, 999, 10, 0, 12, 44},           // 2 proportional: 32, step 168 / 990
      {224, 999, 10, 990, 12 + 168, 212},  // the last position ends at the track's end
      {224, 999, 10, 495, 12 + 168.0f * 495 / 990, 12 + 168.0f * 495 / 990 + 32},
      {64, 999, 10, 0, 12, 32},  // a 40 track: half of it
      {124, 19, 10, 2, 22, 72},  // proportional 50, step 5
  };
  for (const Case& c : cases) {
    FrameId bar = Bar(0, 12, c.height);
    Setup(bar, 0, c.max, c.page, c.pos);
    Repaint(bar);
    const Request* thumb = Latest(CTL_SCROLL_DRAW_THUMB);
    ASSERT_TRUE(thumb);
    // A vertical bar's distance runs down from its top.
    EXPECT_NEAR(c.height - thumb->rect.y1, c.thumbStart, 1e-3) << c.height << " " << c.pos;
    EXPECT_NEAR(c.height - thumb->rect.y0, c.thumbEnd, 1e-3) << c.height << " " << c.pos;
    EXPECT_EQ(thumb->layer, 5u);
    FrameDestroy(bar);
  }

  // Shorter than two arrows: each arrow takes half, and the empty track and
  // thumb are not requested.
  FrameId bar = Bar(0, 12, 20);
  Setup(bar, 0, 99, 10);
  Repaint(bar);
  EXPECT_FALSE(Latest(CTL_SCROLL_DRAW_TRACK));
  EXPECT_FALSE(Latest(CTL_SCROLL_DRAW_THUMB));
  ASSERT_TRUE(Latest(CTL_SCROLL_DRAW_START_ARROW) && Latest(CTL_SCROLL_DRAW_FAR_ARROW));
  const FrameRect start = Latest(CTL_SCROLL_DRAW_START_ARROW)->rect;
  const FrameRect far = Latest(CTL_SCROLL_DRAW_FAR_ARROW)->rect;
  EXPECT_EQ((std::vector<float>{start.x0, start.y0, start.x1, start.y1}),
            (std::vector<float>{0, 10, 12, 20}));
  EXPECT_EQ((std::vector<float>{far.x0, far.y0, far.x1, far.y1}),
            (std::vector<float>{0, 0, 12, 10}));
}

TEST_F(CtlScroll, ShowRangeAsksForTheNearestPositionThatShowsIt) {
  FrameId bar = Bar(0, 12, 124);
  Setup(bar, 0, 99, 4, 10);
  struct Case {
    int32_t first, end;
    Lines notes;
  } cases[] = {
      {5, 8, {Note(10, 5)}},      // before, fits: its start at the view's start
      {16, 18, {Note(10, 14)}},   // after, fits: its end at the view's end
      {12, 20, {Note(10, 12)}},   // after, longer than a page: its start at the view's start
      {2, 12, {Note(10, 8)}},     // before, longer: its end at the view's end
      {11, 13, {}},               // inside
      {8, 20, {}},                // over both ends
      {98, 120, {Note(10, 96)}},  // clamped
  };
  for (const Case& c : cases) {
    CtlScrollShowRange(bar, {c.first, c.end});
    EXPECT_EQ(Notes(), c.notes) << c.first << ".." << c.end;
    EXPECT_EQ(CtlScrollGetPos(bar), 10);
  }
}

// --- scroll bar: mouse

TEST_F(CtlScroll, AHeldArrowRepeatsAfterHalfASecondWhileThePointerIsOnIt) {
  for (uint32_t styles : {0u, uint32_t(CTL_SCROLL_STYLE_REVERSE)}) {
    FrameId bar = Bar(styles, 12, 124);
    Setup(bar, 0, 99, 10, 50);
    const std::string note = Note(styles ? 7 : 6);
    Press(bar, 6, 6);  // the far (bottom) arrow
    EXPECT_EQ(CtlScrollGetElement(bar), CTL_SCROLL_ELEMENT_FAR_ARROW);
    EXPECT_EQ(Notes(), Lines{note});
    Step(0.45f);
    EXPECT_EQ(Notes(), Lines{});
    Step(0.06f);
    EXPECT_EQ(Notes(), Lines{note});
    Step(0.1f);
    EXPECT_EQ(Notes(), Lines{note});
    DragTo(bar, 6, 60);  // onto the track: the repeat pauses
    Step(0.1f);
    Step(0.1f);
    EXPECT_EQ(Notes(), Lines{});
    DragTo(bar, 6, 5);  // back on the arrow
    Step(0.1f);
    EXPECT_EQ(Notes(), Lines{note});
    Release(bar, 6, 5);
    EXPECT_EQ(CtlScrollGetElement(bar), CTL_SCROLL_ELEMENT_NONE);
    Step(1);
    EXPECT_EQ(Notes(), Lines{});
    FrameDestroy(bar);
  }
}

TEST_F(CtlScroll, AHeldTrackPagesUntilTheThumbReachesThePointer) {
  FrameId bar = Bar(0, 12, 124, true);
  Setup(bar, 0, 19, 4);     // thumb 32 (20 proportional), step (100 - 32) / 16 = 4.25
  Press(bar, 6, 124 - 80);  // d = 80: the track after the thumb
  EXPECT_EQ(Notes(), Lines{Note(8)});
  EXPECT_EQ(CtlScrollGetPos(bar), 4);
  Step(0.5f);
  EXPECT_EQ(CtlScrollGetPos(bar), 8);  // thumb 46..78
  Step(0.1f);
  EXPECT_EQ(CtlScrollGetPos(bar), 12);  // thumb 63..95: under the pointer now
  Step(0.1f);
  Step(0.1f);
  EXPECT_EQ(CtlScrollGetPos(bar), 12);
  Release(bar, 6, 124 - 80);
}

TEST_F(CtlScroll, AThumbDragNotifiesOncePerStepBoundary) {
  FrameId bar = Bar(CTL_SCROLL_STYLE_HORZ, 124, 12);
  Setup(bar, 0, 19, 10);  // thumb 12..62 at 0, 5 per position
  Press(bar, 30, 6);      // grab 18
  EXPECT_EQ(CtlScrollGetElement(bar), CTL_SCROLL_ELEMENT_THUMB);
  EXPECT_EQ(Notes(), Lines{});
  DragTo(bar, 32, 6);  // 0.4 of a step
  EXPECT_EQ(Notes(), Lines{});
  Lines seen;
  for (int x = 33; x <= 56; ++x) {
    DragTo(bar, float(x), 6);
    for (const std::string& n : Notes()) seen.push_back(n);
  }
  EXPECT_EQ(seen, (Lines{Note(10, 1), Note(10, 2), Note(10, 3), Note(10, 4), Note(10, 5)}));
  Release(bar, 56, 6);
  EXPECT_EQ(Notes(), Lines{});
  EXPECT_EQ(CtlScrollGetElement(bar), CTL_SCROLL_ELEMENT_NONE);
}

// --- scroll bar: smooth scroll

TEST_F(CtlScroll, ASmoothScrollEndsExactlyTheDeltaFurtherAfterAQuarterSecond) {
  FrameId bar = Bar(0, 12, 124, true);
  Setup(bar, 0, 99, 10, 20);
  CtlScrollSmoothScroll(bar, 10);
  std::vector<int32_t> positions;
  for (int i = 0; i < 16; ++i) {
    Tick(1.0f / 64);
    positions.push_back(CtlScrollGetPos(bar));
  }
  EXPECT_EQ(positions.front(), 20 + 1);  // 1.2 of 10 after the first 1/64 s
  EXPECT_EQ(positions.back(), 30);
  EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end()));
  // The record lives for exactly 0.25 s: the next tick finds none and
  // unsubscribes, so the one after does not reach the bar.
  EXPECT_EQ(g_ticks, 16);
  Tick(1.0f / 64);
  Tick(1.0f / 64);
  EXPECT_EQ(g_ticks, 17);
  EXPECT_EQ(CtlScrollGetPos(bar), 30);
}

// Each tick's share is the curve's rounded total minus the total before, so
// the shares add up to the delta: at 60 or 30 ticks a second, rounding each
// tick's own share would stop a scroll by 10 one position short.
TEST_F(CtlScroll, ASmoothScrollLosesNoPositionAtAnyTickRate) {
  FrameId bar = Bar(0, 12, 124, true);
  for (float rate : {60.0f, 30.0f, 10.0f, 64.0f}) {
    for (int32_t delta : {10, -10, 32, -32, 1}) {
      Setup(bar, 0, 99, 10, 50);
      CtlScrollSmoothScroll(bar, delta);
      for (int i = 0; i < 100; ++i) Tick(1.0f / rate);
      EXPECT_EQ(CtlScrollGetPos(bar), 50 + delta) << rate << " " << delta;
    }
  }
}

TEST_F(CtlScroll, AClickCancelsTheRestOfASmoothScroll) {
  FrameId bar = Bar(0, 12, 124, true);
  Setup(bar, 0, 99, 10, 20);
  CtlScrollSmoothScroll(bar, 10);
  Tick(0.05f);
  Tick(0.05f);
  const int32_t reached = CtlScrollGetPos(bar);
  EXPECT_GT(reached, 20);
  EXPECT_LT(reached, 30);
  Repaint(bar);
  const Request* thumb = Latest(CTL_SCROLL_DRAW_THUMB);
  ASSERT_TRUE(thumb);
  Press(bar, 6, (thumb->rect.y0 + thumb->rect.y1) / 2);  // on the thumb: no notification
  Notes();
  for (int i = 0; i < 10; ++i) Tick(0.05f);
  Release(bar, 6, (thumb->rect.y0 + thumb->rect.y1) / 2);
  EXPECT_EQ(CtlScrollGetPos(bar), reached);
  EXPECT_EQ(Notes(), Lines{});
  // An owner that refuses the positions stops the motion.
  g_ownedBar = 0;
  CtlScrollSmoothScroll(bar, 10);
  for (int i = 0; i < 10; ++i) Tick(0.05f);
  EXPECT_EQ(CtlScrollGetPos(bar), reached);
}

// --- scroll bar: keys, measure, look

TEST_F(CtlScroll, KeysStepTowardsTheEndsMirroredByReverse) {
  struct Case {
    uint32_t key, code, reversed;
  } cases[] = {{26, 8, 9}, {27, 9, 8}, {28, 6, 7}, {30, 6, 7}, {29, 7, 6}, {31, 7, 6}};
  for (uint32_t styles : {0u, uint32_t(CTL_SCROLL_STYLE_REVERSE)}) {
    FrameId bar = Bar(styles, 12, 124);
    Setup(bar, 0, 99, 10, 50);
    for (const Case& c : cases) {
      Key(bar, c.key);
      EXPECT_EQ(Notes(), Lines{Note(styles ? c.reversed : c.code)}) << c.key << " " << styles;
    }
    Key(bar, 20);  // Enter: nothing
    EXPECT_EQ(Notes(), Lines{});
    FrameDestroy(bar);
  }
}

TEST_F(CtlScroll, MeasureTakesTheThicknessAcrossAndStretchesAlong) {
  struct Case {
    uint32_t styles;
    CtlScrollMetrics metrics;
    Vec2 expected;
  } cases[] = {
      {0, {0, 0}, {12, 300}},
      {CTL_SCROLL_STYLE_HORZ, {0, 0}, {200, 12}},
      {CTL_SCROLL_STYLE_ARROWS_ONLY, {0, 0}, {12, 24}},
      {CTL_SCROLL_STYLE_HORZ | CTL_SCROLL_STYLE_ARROWS_ONLY, {0, 0}, {24, 12}},
      {CTL_SCROLL_STYLE_ARROWS_ONLY, {16, 20}, {16, 40}},
      {0, {16, 200}, {16, 400}},  // never shorter than two arrows
  };
  for (const Case& c : cases) {
    g_skin.clear();
    if (c.metrics.thickness != 0 || c.metrics.arrowLength != 0) {
      CtlScrollMetrics m = c.metrics;
      g_skin[CTL_SCROLL_MSG_METRICS] = [m](const FrameMsgHeader*, void*, void* reply) {
        *static_cast<CtlScrollMetrics*>(reply) = m;
        return uintptr_t(0);
      };
    }
    FrameId bar = Bar(c.styles, 12, 100);
    FrameAddClass(bar, CtlSkinProc, CLASS_FLAG_DISPATCHABLE);
    Vec2 size = Measure(bar, 200, 300);
    EXPECT_EQ(size.x, c.expected.x) << c.styles;
    EXPECT_EQ(size.y, c.expected.y) << c.styles;
    FrameDestroy(bar);
  }
}

TEST_F(CtlScroll, TheDefaultLookIsFlatRectanglesThatASkinReplaces) {
  FrameId bar = Bar(0, 12, 124);
  Setup(bar, 0, 19, 10);
  Step();
  ASSERT_EQ(LayerCount(bar, 4), 3u);
  EXPECT_TRUE(Near(ModelColor(LayerModel(bar, 4, 0)), 0xffc8c8c8u));  // track
  EXPECT_TRUE(Near(ModelColor(LayerModel(bar, 4, 1)), 0xff606060u));  // start arrow
  EXPECT_TRUE(Near(ModelColor(LayerModel(bar, 4, 2)), 0xff606060u));  // far arrow
  ASSERT_EQ(LayerCount(bar, 5), 1u);
  EXPECT_TRUE(Near(ModelColor(LayerModel(bar, 5, 0)), 0xff808080u));

  // Arrows only: no track and no thumb.
  FrameId arrows = Bar(CTL_SCROLL_STYLE_ARROWS_ONLY, 12, 124);
  Setup(arrows, 0, 19, 10);
  Step();
  EXPECT_EQ(LayerCount(arrows, 4), 2u);
  EXPECT_EQ(LayerCount(arrows, 5), 0u);

  // A skin answering the draw requests suppresses the default look.
  int answered = 0;
  g_skin[FRAME_MSG_DRAW_ELEMENT] = [&answered](const FrameMsgHeader*, void* param, void*) {
    const uint32_t kind = static_cast<FrameDrawElementRecord*>(param)->element;
    if (kind >= 1 && kind <= 4) ++answered;
    return uintptr_t(0);
  };
  FrameAddClass(bar, CtlSkinProc, CLASS_FLAG_DISPATCHABLE);
  Repaint(bar);
  EXPECT_EQ(answered, 4);
  EXPECT_EQ(LayerCount(bar, 4), 0u);
  EXPECT_EQ(LayerCount(bar, 5), 0u);
}

// A parent may destroy the control from any notification: the control then
// touches nothing of its state.
TEST_F(CtlScroll, AParentMayDestroyTheBarFromItsNotifications) {
  struct Case {
    uint32_t code;
    std::function<void(CtlScroll*, FrameId)> act;
  } cases[] = {
      {6, [](CtlScroll* t, FrameId b) { t->Press(b, 6, 6); }},   // the far arrow
      {8, [](CtlScroll* t, FrameId b) { t->Press(b, 6, 20); }},  // the track
      {7, [](CtlScroll* t, FrameId b) { t->Key(b, 31); }},
      {10,
       [](CtlScroll*, FrameId b) {
         CtlScrollShowRange(b, {80, 90});
       }},
      {10,
       [](CtlScroll*, FrameId b) {
         CtlScrollSmoothScroll(b, 5);
         Tick(0.05f);
       }},
      {10,
       [](CtlScroll* t, FrameId b) {
         t->Press(b, 6, 100);  // the thumb
         t->DragTo(b, 6, 60);
       }},
  };
  for (const Case& c : cases) {
    FrameId bar = Bar(0, 12, 124);
    Setup(bar, 0, 99, 10);
    s_destroyOn = c.code;
    c.act(this, bar);
    EXPECT_FALSE(FrameIsValid(bar)) << c.code;
    s_destroyOn = 0;
    Feed({UpRec(FRAME_MOUSE_BUTTON_LEFT, 0, 0, 0)});
    Step(1);
    Tick(0.05f);
    Notes();
  }
}

// --- slider

class CtlSlider : public CtlScroll {
 public:
  // A horizontal slider 88 x 16: travel 80 for the knob 8 wide.
  FrameId Slider(const CtlSliderRange* range, uint32_t styles = 0) {
    FrameId s =
        Ctl("slider", CtlSliderProc, styles, reinterpret_cast<uintptr_t>(range), 10, 10,
            styles & CTL_SLIDER_STYLE_VERT ? 16 : 88, styles & CTL_SLIDER_STYLE_VERT ? 88 : 16);
    Step();
    return s;
  }
  // The knob model's translation along the axis.
  static float KnobOffset(FrameId id, bool vertical = false) {
    if (LayerCount(id, 5) != 1) return NAN;
    const GrMatrix* world = IGrModelGetWorldTransform(GrModelFromHandle(LayerModel(id, 5, 0)), 0);
    return vertical ? world->m[1][3] : world->m[0][3];
  }
};

TEST_F(CtlSlider, KeysStepByOneValueWithinTheRange) {
  const CtlSliderRange range{0, 10};
  FrameId s = Slider(&range);
  EXPECT_EQ(CtlSliderGetValue(s), 0);
  Key(s, 30);  // Right
  EXPECT_EQ(CtlSliderGetValue(s), 1);
  EXPECT_EQ(Notes(), Lines{Note(7, 1)});
  Key(s, 29);  // Left
  Key(s, 29);
  EXPECT_EQ(CtlSliderGetValue(s), 0);
  EXPECT_EQ(Notes(), Lines{Note(7, 0)});
  CtlSliderSetValue(s, 10);
  Key(s, 30);
  Key(s, 28);  // Down adds too
  EXPECT_EQ(CtlSliderGetValue(s), 10);
  Key(s, 31);  // Up subtracts
  EXPECT_EQ(CtlSliderGetValue(s), 9);
  EXPECT_EQ(Notes(), Lines{Note(7, 9)});
}

TEST_F(CtlSlider, SettingTheValueMovesTheKnobByItsTransformAndNotifiesNothing) {
  const CtlSliderRange range{0, 10};
  FrameId s = Slider(&range);
  ASSERT_EQ(LayerCount(s, 5), 1u);
  const HGrModel knob = LayerModel(s, 5, 0);
  EXPECT_TRUE(Near(ModelColor(knob), 0xff808080u));
  EXPECT_TRUE(Near(ModelColor(LayerModel(s, 4, 0)), 0xffc8c8c8u));
  CtlSliderSetValue(s, 4);
  Step();
  EXPECT_EQ(CtlSliderGetValue(s), 4);
  EXPECT_EQ(LayerModel(s, 5, 0), knob);  // the same model, moved
  EXPECT_FLOAT_EQ(KnobOffset(s), 32);
  EXPECT_EQ(Notes(), Lines{});
  // A rebuilt knob keeps its place.
  FrameInvalidate(s);
  Step();
  EXPECT_FLOAT_EQ(KnobOffset(s), 32);
  // Disabled: the knob is drawn light.
  FrameEnable(s, 0);
  FrameInvalidate(s);
  Step();
  EXPECT_TRUE(Near(ModelColor(LayerModel(s, 5, 0)), 0xffc8c8c8u));
}

TEST_F(CtlSlider, AClickBesideTheKnobStepsToThePointer) {
  const CtlSliderRange range{0, 10};
  FrameId s = Slider(&range);
  Press(s, 4 + 40, 8);  // the fraction 0.5: value 5
  EXPECT_EQ(Notes(), (Lines{Note(6), Note(7, 1)}));
  Step(0.2f);
  EXPECT_EQ(Notes(), Lines{});
  Step(0.06f);
  EXPECT_EQ(Notes(), Lines{Note(7, 2)});
  for (int32_t v = 3; v <= 5; ++v) {
    Step(0.1f);
    EXPECT_EQ(Notes(), Lines{Note(7, v)});
  }
  Step(0.1f);
  Step(0.1f);
  EXPECT_EQ(Notes(), Lines{});
  Release(s, 4 + 40, 8);
  EXPECT_EQ(Notes(), Lines{Note(8, 5)});
  EXPECT_EQ(CtlSliderGetValue(s), 5);
}

TEST_F(CtlSlider, ADragSnapsOnReleaseWithoutAChange) {
  const CtlSliderRange range{0, 10};
  FrameId s = Slider(&range);
  Press(s, 5, 8);  // on the knob at 0..8: grab 1
  EXPECT_EQ(Notes(), Lines{Note(6)});
  DragTo(s, 5 + 27, 8);  // knob centre 31: fraction 27 / 80, value 3
  EXPECT_EQ(Notes(), Lines{Note(7, 3)});
  EXPECT_FLOAT_EQ(KnobOffset(s), 24);  // drawn at whole values
  Release(s, 5 + 27, 8);
  EXPECT_EQ(Notes(), Lines{Note(8, 3)});
  EXPECT_EQ(CtlSliderGetValue(s), 3);
  // Snapped: one Right key moves exactly one value.
  Key(s, 30);
  EXPECT_EQ(Notes(), Lines{Note(7, 4)});
  EXPECT_FLOAT_EQ(KnobOffset(s), 32);
}

// Without a create parameter the range is 0..0: nothing divides by zero, no
// step is taken and no timer is set, and message 70 brings it to life.
TEST_F(CtlSlider, ASliderWithoutARangeTakesInputAndWorksOnceItHasOne) {
  FrameId s = Slider(nullptr);
  EXPECT_EQ(CtlSliderGetValue(s), 0);
  EXPECT_FLOAT_EQ(KnobOffset(s), 0);
  EXPECT_EQ(Measure(s, 500, 500).x, 0);
  Key(s, 30);
  Key(s, 29);
  Press(s, 60, 8);
  Step(1);
  DragTo(s, 80, 8);
  Release(s, 80, 8);
  Press(s, 4, 8);  // on the knob
  DragTo(s, 70, 8);
  Release(s, 70, 8);
  EXPECT_EQ(Notes(), (Lines{Note(6), Note(8), Note(6), Note(8)}));
  EXPECT_EQ(CtlSliderGetValue(s), 0);
  EXPECT_FLOAT_EQ(KnobOffset(s), 0);

  const CtlSliderRange range{0, 10};
  CtlSliderSetRange(s, range);
  Step();
  EXPECT_EQ(Measure(s, 500, 500).x, 80);
  Key(s, 30);
  EXPECT_EQ(Notes(), Lines{Note(7, 1)});
  EXPECT_FLOAT_EQ(KnobOffset(s), 8);
}

TEST_F(CtlSlider, AParentMayDestroyTheSliderFromItsNotifications) {
  const CtlSliderRange range{0, 10};
  struct Case {
    uint32_t code;
    std::function<void(CtlSlider*, FrameId)> act;
  } cases[] = {
      {6, [](CtlSlider* t, FrameId s) { t->Press(s, 44, 8); }},
      {7, [](CtlSlider* t, FrameId s) { t->Press(s, 44, 8); }},
      {7, [](CtlSlider* t, FrameId s) { t->Key(s, 30); }},
      {7,
       [](CtlSlider* t, FrameId s) {
         t->Press(s, 4, 8);
         t->DragTo(s, 60, 8);
       }},
      {8,
       [](CtlSlider* t, FrameId s) {
         t->Press(s, 4, 8);
         t->Release(s, 4, 8);
       }},
  };
  for (const Case& c : cases) {
    FrameId s = Slider(&range);
    s_destroyOn = c.code;
    c.act(this, s);
    EXPECT_FALSE(FrameIsValid(s)) << c.code;
    s_destroyOn = 0;
    Feed({UpRec(FRAME_MOUSE_BUTTON_LEFT, 0, 0, 0)});
    Step(1);
    Notes();
  }
}

TEST_F(CtlSlider, MeasureAndTheVerticalSlider) {
  const CtlSliderRange range{-5, 15};
  FrameId h = Slider(&range);
  Vec2 size = Measure(h, 500, 500);
  EXPECT_EQ(size.x, 20 * 16 / 2);
  EXPECT_EQ(size.y, 16);
  FrameId v = Slider(&range, CTL_SLIDER_STYLE_VERT);
  size = Measure(v, 500, 500);
  EXPECT_EQ(size.x, 8);
  EXPECT_EQ(size.y, 20 * 8 / 2);
  // 16 x 88: travel 72 up; a click at the top steps up towards it.
  CtlSliderSetValue(v, 5);
  Step();
  EXPECT_FLOAT_EQ(KnobOffset(v, true), 36);
  Notes();
  Press(v, 8, 85);
  EXPECT_EQ(Notes(), (Lines{Note(6), Note(7, 6)}));
  Release(v, 8, 85);
  EXPECT_EQ(Notes(), Lines{Note(8, 6)});
}

}  // namespace
