// Placement, the layout pass, measuring, scale, margins, anchors and forms.
#include <cmath>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "base/rtl/log.h"
#include "engine/frame/frame_testutil.h"
#include "engine/frame/frfont.h"
#include "engine/frame/frmargins.h"
#include "engine/frame/frtext.h"
#include "base/rtl/file.h"
#include "base/rtl/fileengine.h"
#include "base/rtl/str.h"
#include "engine/frame/frform.h"
#include "testing/logcapture.h"
#include "testing/testdir.h"
#include "engine/frame/frscale.h"
#include "engine/gr/grtransform.h"

namespace {

// Answers of the layout test class, per frame.
struct Answers {
  FrameMsgInsets insets{};
  Vec2 measure{0, 0};
  int hit21 = -1;  // -1 leaves the result
  int hit20 = -1;
  bool destroyOn51 = false;
  bool destroyOn52 = false;
};
// Keyed by frame id. Looking up a frame with no entry creates a default one, so a frame the test
// did not configure reports zero insets, measures 0 by 0, leaves hit results alone and survives 51
// and 52.
std::map<FrameId, Answers> g_answers;
// Messages in the order they arrived, each as its number followed by four values. Tests compare
// whole vectors, so a missing, extra or swapped message fails the comparison as surely as a wrong
// coordinate.
std::vector<std::string> g_layoutLog;
// The size offered in the latest measure message, kept so a test can see what was left after
// limits and insets were applied.
Vec2 g_lastAvailable{0, 0};

// The %g conversions in the callers drop trailing zeros, so 10.0 is logged as "10" and expected
// lines can be written as plain integers. Text beyond the buffer would be cut off by snprintf.
std::string Fmt(const char* format, double a, double b, double c, double d) {
  char text[128];
  snprintf(text, sizeof(text), format, a, b, c, d);
  return text;
}

// Answers the layout messages from g_answers and logs hit tests, geometry and remeasure messages;
// anything else takes the default path. Insets go out through the reply pointer, while measure and
// hit test results go through a pointer inside the parameter.
uintptr_t LayoutProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  // The reference stays usable if destroying the frame below brings further messages for other
  // frames, because inserting into a std::map does not move existing entries.
  Answers& a = g_answers[hdr->frameId];
  switch (hdr->msgId) {
    case FRAME_MSG_INSETS:
      *static_cast<FrameMsgInsets*>(reply) = a.insets;
      return 0;
    case FRAME_MSG_MEASURE: {
      auto* m = static_cast<FrameMsgMeasure*>(param);
      g_lastAvailable = {m->width, m->height};
      // A frame destroyed while being measured gives no answer: the handler returns at once and
      // the sender's result stays as the sender initialised it.
      if (a.destroyOn52) {
        FrameDestroy(hdr->frameId);
        return 0;
      }
      *m->result = a.measure;
      return 0;
    }
    case FRAME_MSG_HIT_TEST:
    case FRAME_MSG_HIT_TEST_CLIENT: {
      auto* h = static_cast<FrameMsgHitTest*>(param);
      // Both kinds share a format, so a log line shows which came first and which coordinates it
      // carried. The point is relative to the frame in 21 and to the client area in 20.
      g_layoutLog.push_back(Fmt(hdr->msgId == FRAME_MSG_HIT_TEST ? "21 %g %g %g %g"
                                                                  : "20 %g %g %g %g",
                                h->point.x, h->point.y, h->width, h->height));
      int answer = hdr->msgId == FRAME_MSG_HIT_TEST ? a.hit21 : a.hit20;
      // A negative answer leaves the value the sender put in the result, which is how the tests
      // observe the built-in outcome.
      if (answer >= 0) *h->result = uint32_t(answer);
      return 0;
    }
    case FRAME_MSG_GEOMETRY: {
      auto* g = static_cast<FrameMsgGeometry*>(param);
      g_layoutLog.push_back(Fmt("48 %g %g %g %g", g->x, g->y, g->width, g->height));
      return 0;
    }
    case FRAME_MSG_REMEASURED: {
      auto* r = static_cast<FrameMsgRemeasured*>(param);
      g_layoutLog.push_back(Fmt("51 %g %g %g %g", r->rect.x0, r->rect.y0, r->rect.x1, r->rect.y1));
      // Logged before the frame goes, so the 51 line is there even when the frame does not outlive
      // the message.
      if (a.destroyOn51) FrameDestroy(hdr->frameId);
      return 0;
    }
    default:
      return FrameDefProc(hdr, param, reply);
  }
}

class RectFixture : public FrameFixture {
 protected:
  // The 1024 by 768 screen gives a pixel size of 1, so expected coordinates are plain units. The
  // pass lays out what the base set-up left queued before the logs are cleared; otherwise that
  // work would appear in the first log a test takes. Old answers are dropped so they cannot speak
  // for a new frame with the same id.
  void SetUp() override {
    FrameSetScreenSize(1024, 768);
    FrameFixture::SetUp();
    FrRectLayoutPass();
    g_answers.clear();
    g_layoutLog.clear();
  }
  // Creates a frame answered by LayoutProc. The code is the number by which anchors and form
  // controls of the parent find this child, so tests of those pass a nonzero one.
  FrameId MakeL(FrameId parent = 0, uint32_t styles = 0, int32_t code = 0) {
    return FrameCreate(parent, styles, code, LayoutProc, 0, nullptr);
  }
  // Empties the log as it returns it, so each call yields just the messages since the previous
  // one. Calls whose result is ignored discard set-up traffic.
  std::vector<std::string> TakeLog() {
    std::vector<std::string> log;
    log.swap(g_layoutLog);
    return log;
  }
  // The rectangle from the last layout pass, with y growing upwards. Setters queue work, so a test
  // has to run FrRectLayoutPass before the new value shows here.
  FrameRect RectOf(FrameId id) { return FrameLookup(id)->rect.frame; }
};

}  // namespace

TEST_F(RectFixture, StretchedFrameFollowsItsParent) {
  FrameId parent = Make("p");
  FrameSetRect(parent, {0, 0}, {200, 100});
  FrameId child = Make("c", ProcA, parent);
  FrameSetPlacement(child, {FRAME_PLACE_HSTRETCH | FRAME_PLACE_BOTTOM, 10, 0, 10, 20});
  FrRectLayoutPass();
  EXPECT_FLOAT_EQ(RectOf(child).x0, 10);
  EXPECT_FLOAT_EQ(RectOf(child).x1, 190);
  // The child is not touched again, so the parent's resize alone has to bring it back into the
  // pass. In a stretched placement the third horizontal value is a right margin: 200 - 10 = 190 at
  // first, then 300 - 10 = 290.
  FrameSetSize(parent, {300, 100});
  FrRectLayoutPass();
  EXPECT_FLOAT_EQ(RectOf(child).x0, 10);
  EXPECT_FLOAT_EQ(RectOf(child).x1, 290);
}

// Setting the origin keeps the size the placement gave and places the frame
// from its bottom-left corner, whatever its anchoring was.
TEST_F(RectFixture, SetOriginKeepsThePlacedSizeAnchoredBottomLeft) {
  FrameId parent = Make("p");
  FrameSetRect(parent, {0, 0}, {200, 100});
  FrRectLayoutPass();
  // w and h are what each placement yields in the 200 by 100 parent. Right and top values are
  // distances from those edges, so 50 - 10 = 40 and 20 - 5 = 15. Centred values reach out from the
  // middle on both sides, so 10 + 30 = 40 and 5 + 7 = 12. Stretching leaves 200 - 10 - 30 = 160.
  // Reversed edges count as zero, not as a negative size.
  const struct {
    FramePlacement placement;
    float w, h;
  } cases[] = {
      {{FRAME_PLACE_LEFT | FRAME_PLACE_BOTTOM, 5, 6, 45, 16}, 40, 10},
      {{FRAME_PLACE_RIGHT | FRAME_PLACE_TOP, 50, 20, 10, 5}, 40, 15},
      {{0, 10, 5, 30, 7}, 40, 12},                                   // centred
      {{FRAME_PLACE_HSTRETCH | FRAME_PLACE_BOTTOM, 10, 0, 30, 8}, 160, 8},
      {{FRAME_PLACE_LEFT | FRAME_PLACE_BOTTOM, 0.1f, 0.3f, 60.4f, 16.7f}, 60.3f, 16.4f},
      {{FRAME_PLACE_LEFT | FRAME_PLACE_BOTTOM, 50, 30, 20, 10}, 0, 0},  // upside down: empty
  };
  for (const auto& c : cases) {
    FrameId child = Make("c", ProcA, parent);
    FrameSetPlacement(child, c.placement);
    FrRectLayoutPass();
    // The placement is read back before the next pass, so the conversion to bottom-left must
    // happen inside the setter and not wait for layout.
    FrameSetOrigin(child, {30.25f, 40.5f});
    FramePlacement placed;
    FrameGetPosition(child, &placed);
    EXPECT_EQ(placed.flags, uint32_t(FRAME_PLACE_LEFT | FRAME_PLACE_BOTTOM)) << c.placement.flags;
    EXPECT_FLOAT_EQ(placed.x1, 30.25f);
    EXPECT_FLOAT_EQ(placed.y1, 40.5f);
    EXPECT_FLOAT_EQ(placed.x2 - placed.x1, c.w) << c.placement.flags;
    EXPECT_FLOAT_EQ(placed.y2 - placed.y1, c.h) << c.placement.flags;
    // Queued: the next pass moves the frame there.
    FrRectLayoutPass();
    EXPECT_FLOAT_EQ(RectOf(child).x0, 30.25f);
    EXPECT_FLOAT_EQ(RectOf(child).y0, 40.5f);
    if (c.w) {  // an empty placement is measured instead
      EXPECT_FLOAT_EQ(RectOf(child).x1 - RectOf(child).x0, c.w);
    }
    FrameDestroy(child);
  }
}

// Every placement setter moves the frame to the layout queue's tail, from
// the middle, from its head, from no queue at all, or staying when already
// last; the pass lays frames out in that order.
TEST_F(RectFixture, PlacementSettersMoveTheFrameToTheQueuesTail) {
  FrameId parent = MakeL();
  FrameSetRect(parent, {0, 0}, {500, 500});
  FrameId a = MakeL(parent), b = MakeL(parent), c = MakeL(parent);
  // All three get their final 10 by 10 size here. The later pass therefore only moves them and
  // logs 48 lines with no 51 in between.
  for (FrameId f : {a, b, c}) FrameSetRect(f, {0, 0}, {10, 10});
  FrRectLayoutPass();
  TakeLog();
  FramePlacement centred{0, 0, 0, 10, 10};  // not bottom-left: the general path
  // The queue, head first, becomes c, then c a, then c a b, then a b c. The repeated call on c
  // changes nothing, moving a gives b c a, and the last call on b gives c a b, which is the order
  // of the expected log.
  FrameSetPlacement(c, centred);
  FrameSetOrigin(a, {1, 1});    // unqueued
  FrameSetOrigin(b, {2, 2});
  FrameSetOrigin(c, {3, 3});    // centred placement, from the middle
  FrameSetOrigin(c, {3, 3});    // already last
  FrameSetOrigin(a, {4, 4});    // from the head
  FrameSetRect(b, {5, 5}, {10, 10});
  FrRectLayoutPass();
  EXPECT_EQ(TakeLog(), (std::vector<std::string>{"48 3 3 10 10", "48 4 4 10 10",
                                                 "48 5 5 10 10"}));
}

// The root has no parent to be placed in: the setters that place a frame
// in its parent leave the root's placement as it was; a child's take.
TEST_F(RectFixture, PlacementSettersLeaveTheRootAlone) {
  FramePlacement before;
  FrameGetPosition(m_root, &before);
  FrameSetOrigin(m_root, {7, 8});
  FrameSetOriginTopLeft(m_root, {7, 8});
  FrameSetRect(m_root, {7, 8}, {9, 10});
  FramePlacement after;
  FrameGetPosition(m_root, &after);
  // A bytewise comparison also covers the flags, so a root whose numbers stayed but whose
  // anchoring was rewritten would fail too.
  EXPECT_EQ(std::memcmp(&before, &after, sizeof(before)), 0);
  // The counterpart: the same setter on a child must take effect, so the check above cannot pass
  // merely because the setter does nothing.
  const FrameId child = MakeL(m_root);
  FrameSetOrigin(child, {7, 8});
  FrameGetPosition(child, &after);
  EXPECT_EQ(after.flags, uint32_t(FRAME_PLACE_LEFT | FRAME_PLACE_BOTTOM));
  EXPECT_FLOAT_EQ(after.x1, 7);
  EXPECT_FLOAT_EQ(after.y1, 8);
}

TEST_F(RectFixture, SetWidthPerAnchoring) {
  FrameId parent = Make("p");
  FrameSetRect(parent, {0, 0}, {200, 100});
  FrRectLayoutPass();
  struct Case {
    uint32_t flags;
    float x0, x1;
  } cases[] = {
      {FRAME_PLACE_LEFT, 20, 100},
      {FRAME_PLACE_RIGHT, 20, 100},
      {0, 95, 175},  // centred 50 wide at 110..160 keeps its centre 135
  };
  for (const Case& c : cases) {
    FrameId child = Make("c", ProcA, parent);
    // Takes a rectangle in the parent's coordinates and stores it under the given anchoring, so
    // every case starts from 110..160 whatever its flags.
    FrameSetRectFlags(child, {110, 0}, {50, 10}, c.flags | FRAME_PLACE_BOTTOM);
    FrameSetWidth(child, 80);
    FrRectLayoutPass();
    FrameRect r = RectOf(child);
    EXPECT_FLOAT_EQ(r.x1 - r.x0, 80) << c.flags;
    // A centred frame grows equally on both sides: 80 units about the centre 135 give 95..175.
    if (c.flags == 0) {
      EXPECT_FLOAT_EQ((r.x0 + r.x1) / 2, 135);
    }
    FrameDestroy(child);
  }
}

TEST_F(RectFixture, SmallMoveSendsNoGeometryMessage) {
  FrameId f = Make("f");
  FrameSetRect(f, {10, 10}, {50, 50});
  FrRectLayoutPass();
  g_rec.Take();
  // A shift of 0.05 is well under the pixel size of 1, so the frame's class is not told. The later
  // move to 11 is a whole unit and must be reported exactly once.
  FrameSetRect(f, {10.05f, 10}, {50, 50});
  FrRectLayoutPass();
  EXPECT_TRUE(g_rec.Take({FRAME_MSG_GEOMETRY}).empty());
  FrameSetRect(f, {11, 10}, {50, 50});
  FrRectLayoutPass();
  EXPECT_EQ(g_rec.Take({FRAME_MSG_GEOMETRY}).size(), 1u);
}

TEST_F(RectFixture, ScrollOffsetBeyondSixteenBits) {
  FrameId p = Make("p");
  FrameSetRect(p, {0, 0}, {100, 100});
  FrameId c = Make("c", ProcA, p);
  FrameSetRect(c, {0, 0}, {10, 10});
  // 40000 does not fit a signed 16-bit number, where it would wrap to -25536 and put the child far
  // to the left instead of at x = 40000.
  FrameSetScroll(p, {40000, 0});
  FrRectLayoutPass();
  EXPECT_TRUE(FrameLookup(p)->state & FRAME_STATE_SCROLLS);
  EXPECT_FLOAT_EQ(RectOf(c).x0, 40000);
}

TEST_F(RectFixture, UpdateLayoutSendsRemeasured) {
  FrameId f = Make("f");
  FrameSetRect(f, {0, 0}, {50, 50});
  FrRectLayoutPass();
  g_rec.Take();
  // The rectangle is unchanged, so the message can come from nothing but this request; an ordinary
  // pass sends it when the client size changes.
  FrameUpdateLayout(f);
  FrRectLayoutPass();
  EXPECT_EQ(g_rec.Take({FRAME_MSG_REMEASURED}).size(), 1u);
}

TEST_F(RectFixture, PopupIsKeptOnScreen) {
  FrameId f = Make("f", ProcA, 0, FRAME_STYLE_POPUP);
  // The popup would span 1000..1100 and overhang the right edge by 76. It is shifted left to
  // 924..1024 with its width of 100 intact, not cut off.
  FrameSetRect(f, {1000, 0}, {100, 50});
  FrRectLayoutPass();
  EXPECT_FLOAT_EQ(RectOf(f).x1, 1024);
  EXPECT_FLOAT_EQ(RectOf(f).x0, 924);
}

TEST(FrameScale, ScreenSizes) {
  // At 1000 by 700 the UI size is the screen size times the pixel size, 1000 * 1.1111 = 1111.1. At
  // 640 by 480 the pixel size reads 1 while the UI size is 792 by 594, so code must not derive one
  // from the other.
  struct Case {
    uint32_t w, h;
    float pixel, uiW, uiH;
  } cases[] = {{1024, 768, 1, 1024, 768}, {1000, 700, 1.1111112f, 1111.1112f, 777.7778f},
               {640, 480, 1, 792, 594}};
  for (const Case& c : cases) {
    FrameSetScreenSize(c.w, c.h);
    EXPECT_FLOAT_EQ(FrameGetPixelSize(), c.pixel);
    EXPECT_NEAR(FrameGetUiSize().x, c.uiW, 0.01);
    EXPECT_NEAR(FrameGetUiSize().y, c.uiH, 0.01);
  }
  FrameSetScreenSize(1024, 768);
  // Snapping rounds up to the next pixel but forgives a small excess: 10.005 still counts as 10,
  // while 10.02 becomes 11.
  EXPECT_FLOAT_EQ(FrameSnapToPixel(10.005f), 10);
  EXPECT_FLOAT_EQ(FrameSnapToPixel(10.02f), 11);
  // Outward means the low edges go down and the high edges go up, so the snapped rectangle covers
  // the original: 0.5 becomes 0 and 9.5 becomes 10.
  FrameRect r{0.5f, 0.5f, 9.5f, 9.5f};
  FrameSnapRectOutward(&r);
  EXPECT_FLOAT_EQ(r.x0, 0);
  EXPECT_FLOAT_EQ(r.x1, 10);
}

TEST(FrameScale, BadScaleAndHugeSizeAreRefused) {
  FrameSetScreenSize(1024, 768);
  FrameFontTestSetScale(true, 0.0f);
  FrameSetScreenSize(1280, 1024);
  EXPECT_FLOAT_EQ(FrameGetPixelSize(), 1);
  FrameFontTestSetScale(false, 1);
  // The refused size must not leave partial results behind: the UI width remains the 1280 of the
  // previous setting.
  FrameSetScreenSize(100000, 100000);
  EXPECT_FLOAT_EQ(FrameGetUiSize().x, 1280);
  FrameSetScreenSize(1024, 768);
}

TEST_F(RectFixture, MarginsTable) {
  FrameId f = Make("f");
  // Gives the frame a natural size of 30 by 20, from which the expected offsets in the table
  // follow.
  g_rec.On('A', FRAME_MSG_MEASURE, [](const FrameMsgHeader*, void* param, void*) {
    *static_cast<FrameMsgMeasure*>(param)->result = {30, 20};
    return uintptr_t(0);
  });
  // In the 100 by 50 area the first row puts the frame at the left and moves that margin to 30.
  // The second puts it at the right, 100 - 30 = 70, and pulls the right margin there. The third
  // spends height, raising the bottom margin by 20. In the last row the left and right margins
  // meet at the middle, 50, leaving no width.
  struct Case {
    uint32_t flags;
    float x, y;
    FrameRect after;
  } cases[] = {
      {0x4 | 0x1 | 0x80, 0, 0, {30, 0, 100, 50}},
      {0x8 | 0x1 | 0x80, 70, 0, {0, 0, 70, 50}},
      {0x20 | 0x1 | 0x100, 0, 0, {0, 20, 100, 50}},
      {0x20 | 0x1 | 0x80, 0, 0, {50, 0, 50, 50}},
  };
  // The call updates the margins in place, so each case needs a fresh rectangle; reusing one would
  // start from what the previous case had left.
  for (const Case& c : cases) {
    FrameRect m{0, 0, 100, 50};
    FrameMarginsParams params{};
    FrameSetMargins(f, c.flags, &m, &params);
    EXPECT_FLOAT_EQ(params.outX, c.x) << c.flags;
    EXPECT_FLOAT_EQ(params.outY, c.y) << c.flags;
    EXPECT_FLOAT_EQ(m.x0, c.after.x0) << c.flags;
    EXPECT_FLOAT_EQ(m.y0, c.after.y0) << c.flags;
    EXPECT_FLOAT_EQ(m.x1, c.after.x1) << c.flags;
    EXPECT_FLOAT_EQ(m.y1, c.after.y1) << c.flags;
  }
}

TEST_F(RectFixture, AnchorRightPlacesChild) {
  FrameId c = Make("c");
  FrameSetRect(c, {0, 0}, {300, 100});
  FrameId child = Make("k", ProcB, c, 0, 5);
  g_rec.On('B', FRAME_MSG_MEASURE, [](const FrameMsgHeader*, void* param, void*) {
    *static_cast<FrameMsgMeasure*>(param)->result = {80, 20};
    return uintptr_t(0);
  });
  // Anchored to the right side alone, the child touches that edge, 300 - 80 = 220, and is centred
  // in height, (100 - 20) / 2 = 40.
  FrameAddAnchor(c, 5, FRAME_ANCHOR_RIGHT, -1);
  FrRectLayoutPass();
  FrRectLayoutPass();
  FrameRect r = RectOf(child);
  EXPECT_FLOAT_EQ(r.x0, 220);
  EXPECT_FLOAT_EQ(r.y0, 40);
  // The child was created with no styles, so both of these bits must have been set by anchoring
  // it.
  EXPECT_EQ(FrameLookup(child)->styles & 0x300, 0x300u);
}

TEST_F(RectFixture, DrawTransformsMatchTheHandComputedMatrices) {
  FrameId f = Make("f", ProcA, 0, FRAME_STYLE_3D_VIEW);
  FrameSetRect(f, {10, 20}, {100, 50});
  FrRectLayoutPass();
  FrRectSetDrawTransforms(FrameLookup(f), true);
  const GrMatrix* p = GrTransformGetTop(GR_TRANSFORM_PROJECTION);
  // The clip rect is the frame rect: 10..110 x 20..70, centre (60, 45).
  EXPECT_FLOAT_EQ(p->m[0][0], 2.0f / 100);
  EXPECT_FLOAT_EQ(p->m[1][1], 2.0f / 50);
  EXPECT_FLOAT_EQ(p->m[2][2], 1);
  // Scale and offset together map the clip rect onto -1..1: for x, 10 * 0.02 - 1.2 = -1 and 110 *
  // 0.02 - 1.2 = 1; for y, 20 * 0.04 - 1.8 = -1 and 70 * 0.04 - 1.8 = 1.
  EXPECT_FLOAT_EQ(p->m[0][3], -60 * 2.0f / 100);
  EXPECT_FLOAT_EQ(p->m[1][3], -45 * 2.0f / 50);
  const GrMatrix* v = GrTransformGetTop(GR_TRANSFORM_VIEW);
  // The view matrix moves the frame's own origin to its place on the screen, so its offsets are
  // the lower left corner (10, 20).
  EXPECT_FLOAT_EQ(v->m[0][3], 10);
  EXPECT_FLOAT_EQ(v->m[1][3], 20);
  EXPECT_FLOAT_EQ(v->m[2][3], 1);

  FrameId empty = Make("e", ProcA, 0, FRAME_STYLE_3D_VIEW);
  FrameSetRect(empty, {10, 20}, {0, 0});
  FrameSetMinSize(empty, 0, 0);
  FrRectLayoutPass();
  // An empty frame offers no width to divide by. The projection's x scale must then be 1 and its x
  // offset 0, not infinity or NaN.
  FrameSetPerspective(empty, 1.0f, 100.0f, 0);
  EXPECT_FLOAT_EQ(GrTransformGetTop(GR_TRANSFORM_PROJECTION)->m[0][0], 1);
  EXPECT_FLOAT_EQ(GrTransformGetTop(GR_TRANSFORM_PROJECTION)->m[0][3], 0);
}

TEST_F(RectFixture, PlacementTableOnA200By100Parent) {
  FrameId parent = MakeL();
  FrameSetRect(parent, {0, 0}, {200, 100});
  FrRectLayoutPass();
  // Bits 0x2 and 0x8 choose left and right, 0x4 and 0x10 bottom and top; both of a pair stretch
  // and neither centres. From the right, 60 and 10 give 200 - 60 = 140 and 200 - 10 = 190.
  // Centred, 20 and 30 give 100 - 20 = 80 and 100 + 30 = 130. From the top, 60 and 30 give 40 and
  // 70. Vertical centring of 10 and 20 gives 50 - 10 = 40 and 50 + 20 = 70.
  struct Case {
    uint32_t flags;
    FramePlacement values;
    FrameRect expected;
  } cases[] = {
      {0x2 | 0x4, {0, 10, 20, 60, 50}, {10, 20, 60, 50}},
      {0x8 | 0x4, {0, 60, 20, 10, 50}, {140, 20, 190, 50}},
      {0xA | 0x4, {0, 10, 20, 30, 50}, {10, 20, 170, 50}},
      {0x0 | 0x4, {0, 20, 20, 30, 50}, {80, 20, 130, 50}},
      {0x2 | 0x10, {0, 10, 60, 60, 30}, {10, 40, 60, 70}},
      {0x2 | 0x14, {0, 10, 20, 60, 30}, {10, 20, 60, 70}},
      {0x2 | 0x0, {0, 10, 10, 60, 20}, {10, 40, 60, 70}},
      // Stretch: a right edge left of the left one is raised to it.
      {0xA | 0x4, {0, 150, 20, 100, 50}, {150, 20, 150, 50}},
      // Otherwise a right edge below the left one pulls the left edge down.
      {0x2 | 0x4, {0, 60, 20, 10, 50}, {10, 20, 10, 50}},
  };
  for (const Case& c : cases) {
    FrameId child = MakeL(parent);
    FramePlacement p = c.values;
    // The rows leave the placement's own flags at zero, so they must be filled in from the case
    // before use.
    p.flags = c.flags;
    // Set before the pass, because the two rows that collapse to zero width make the pass ask the
    // frame for its size.
    g_answers[child].measure = {1, 1};
    FrameSetPlacement(child, p);
    FrRectLayoutPass();
    FrameRect r = RectOf(child);
    FrameRect e = c.expected;
    // A zero width is measured (1 unit here), so compare the left edge only then.
    EXPECT_FLOAT_EQ(r.x0, e.x0) << c.flags;
    if (e.x1 > e.x0) {
      EXPECT_FLOAT_EQ(r.x1, e.x1) << c.flags;
    }
    EXPECT_FLOAT_EQ(r.y0, e.y0) << c.flags;
    EXPECT_FLOAT_EQ(r.y1, e.y1) << c.flags;
    FrameDestroy(child);
  }
}

TEST_F(RectFixture, ZeroHeightTopAnchoredFrameHangsDown) {
  FrameId parent = MakeL();
  FrameSetRect(parent, {0, 0}, {200, 100});
  FrameId child = MakeL(parent);
  g_answers[child].measure = {0, 30};
  // Both vertical values are 20, so the height is zero and the measured 30 is used instead. The
  // top edge is the anchored one and stays at 100 - 20 = 80, so the frame extends down to 50.
  FrameSetPlacement(child, {FRAME_PLACE_LEFT | FRAME_PLACE_TOP, 10, 20, 60, 20});
  FrRectLayoutPass();
  EXPECT_FLOAT_EQ(RectOf(child).y1, 80);
  EXPECT_FLOAT_EQ(RectOf(child).y0, 50);
}

TEST_F(RectFixture, UnplacedFrameSitsAtTheClientCornerWithItsMeasuredSize) {
  FrameId parent = MakeL();
  FrameSetRect(parent, {30, 40}, {200, 100});
  // Insets are asked for during the pass, so setting them after FrameSetRect is early enough. The
  // client corner is (30 + 5, 40 + 6) = (35, 46), and the child's 25 by 15 then reaches (60, 61).
  g_answers[parent].insets = {5, 6, 0, 0};
  FrameId child = MakeL(parent);
  g_answers[child].measure = {25, 15};
  FrRectLayoutPass();
  EXPECT_FLOAT_EQ(RectOf(child).x0, 35);
  EXPECT_FLOAT_EQ(RectOf(child).y0, 46);
  EXPECT_FLOAT_EQ(RectOf(child).x1, 60);
  EXPECT_FLOAT_EQ(RectOf(child).y1, 61);
}

TEST_F(RectFixture, ModalPopupIsCentred) {
  FrameId f = MakeL(0, FRAME_STYLE_POPUP | FRAME_STYLE_MODAL);
  // The requested origin (3, 3) has no influence on a modal popup; its size does: (1024 - 100) / 2
  // = 462 and (768 - 50) / 2 = 359.
  FrameSetRect(f, {3, 3}, {100, 50});
  FrRectLayoutPass();
  EXPECT_FLOAT_EQ(RectOf(f).x0, 462);
  EXPECT_FLOAT_EQ(RectOf(f).y0, 359);
}

TEST_F(RectFixture, ChildQueuedBeforeItsParentIsLaidOutAfterIt) {
  FrameId parent = MakeL();
  FrameId child = MakeL(parent);
  FrameSetRect(child, {5, 5}, {10, 10});
  FrameSetRect(parent, {100, 100}, {50, 50});  // the parent now queues behind the child
  FrRectLayoutPass();
  // The child's offset of 5 is added to the parent's new origin of 100. Laid out before the
  // parent, it would have used the old one.
  EXPECT_FLOAT_EQ(RectOf(child).x0, 105);
  EXPECT_TRUE(FrameLookup(child)->state & FRAME_STATE_LAID_OUT);
}

TEST_F(RectFixture, ClientResizeSendsRemeasuredRelativeToTheClient) {
  FrameId f = MakeL();
  // The order is left, bottom, right, top. Message 51 gives the frame's rectangle as seen from the
  // client corner: it starts at (-2, -3) and ends at (50 - 2, 40 - 3) = (48, 37). Message 48 gives
  // the rectangle in the parent and follows 51 in the same step.
  g_answers[f].insets = {2, 3, 4, 5};
  FrameSetRect(f, {10, 10}, {50, 40});
  FrRectLayoutPass();
  EXPECT_EQ(TakeLog(), (std::vector<std::string>{"51 -2 -3 48 37", "48 10 10 50 40"}));
  FrameSetRect(f, {20, 10}, {50, 40});  // a move: no 51
  FrRectLayoutPass();
  EXPECT_EQ(TakeLog(), (std::vector<std::string>{"48 20 10 50 40"}));
  FrameSetRect(f, {20, 10}, {60, 40});
  FrRectLayoutPass();
  EXPECT_EQ(TakeLog(), (std::vector<std::string>{"51 -2 -3 58 37", "48 20 10 60 40"}));
  FrameRect client = FrameLookup(f)->rect.client;
  EXPECT_FLOAT_EQ(client.x0, 22);
  // The top inset comes off the upper edge: 10 + 40 - 5 = 45.
  EXPECT_FLOAT_EQ(client.y1, 45);
}

TEST_F(RectFixture, ChildWithStyle0x100RemeasuresItsParentAtCreationAndDestruction) {
  FrameId parent = MakeL();
  FrameSetRect(parent, {0, 0}, {50, 50});
  FrRectLayoutPass();
  TakeLog();
  FrameId child = MakeL(parent, FRAME_STYLE_PARENT_REMEASURE);
  FrRectLayoutPass();
  std::vector<std::string> log = TakeLog();
  // Searched for rather than compared whole, because the new child's own layout is logged in the
  // same pass. After the child is destroyed the parent's line stands alone and can be matched
  // exactly.
  EXPECT_NE(std::find(log.begin(), log.end(), "51 0 0 50 50"), log.end());
  FrameDestroy(child);
  FrRectLayoutPass();
  EXPECT_EQ(TakeLog(), (std::vector<std::string>{"51 0 0 50 50"}));
}

TEST_F(RectFixture, ParentDestroyedBySizeNoticeOfADestroyedChildIsNotQueued) {
  FrameId grand = Make("g", ProcB);
  FrameId parent = MakeL(grand);
  FrameId child = MakeL(parent, FRAME_STYLE_PARENT_SIZE | FRAME_STYLE_PARENT_REMEASURE);
  g_rec.On('B', FRAME_MSG_NOTIFY, [](const FrameMsgHeader*, void* param, void*) {
    auto* n = static_cast<FrameNotifyRecord*>(param);
    if (n->code == FRAME_NOTIFY_SIZE) FrameDestroy(n->childId);
    return uintptr_t(0);
  });
  // Destroying the child makes the parent send a size notice to its own parent, whose handler
  // destroys the parent while the child's destruction is still running. The parent must then not
  // be queued for remeasuring, and the pass at the end would run into the dead frame if it were.
  FrameDestroy(child);
  EXPECT_FALSE(FrameIsValid(parent));
  FrRectLayoutPass();
}

TEST_F(RectFixture, ClassThatDestroysItsFrameIn51EndsTheStep) {
  FrameId f = MakeL();
  g_answers[f].destroyOn51 = true;
  FrameSetRect(f, {10, 10}, {50, 40});
  FrRectLayoutPass();
  EXPECT_FALSE(FrameIsValid(f));
  // No 48 line follows: once the frame is gone, the pass must stop using it instead of carrying on
  // to the geometry message.
  EXPECT_EQ(TakeLog(), (std::vector<std::string>{"51 0 0 50 40"}));
}

TEST_F(RectFixture, ClippedOutStateFollowsTheParentsClipRect) {
  // The 3D view style makes the parent's own rectangle the clip rect for its children, so a child
  // can be clipped out while still on the screen.
  FrameId parent = MakeL(0, FRAME_STYLE_3D_VIEW);
  FrameSetRect(parent, {0, 0}, {100, 100});
  FrameId inside = MakeL(parent);
  FrameSetRect(inside, {10, 10}, {20, 20});
  FrameId outside = MakeL(parent);
  FrameSetRect(outside, {150, 10}, {20, 20});
  FrameId offScreen = MakeL();
  FrameSetRect(offScreen, {2000, 10}, {20, 20});
  FrRectLayoutPass();
  EXPECT_FALSE(FrameLookup(inside)->state & FRAME_STATE_CLIPPED);
  EXPECT_TRUE(FrameLookup(outside)->state & FRAME_STATE_CLIPPED);
  EXPECT_TRUE(FrameLookup(offScreen)->state & FRAME_STATE_CLIPPED);
  // The outside child spans 150..170 and does not move. Only the parent's clip rect widens to 200,
  // and that alone must clear the child's state.
  FrameSetSize(parent, {200, 100});
  FrRectLayoutPass();
  EXPECT_FALSE(FrameLookup(outside)->state & FRAME_STATE_CLIPPED);
}

TEST_F(RectFixture, ScrollMovesChildrenAndSetsTheStateOnce) {
  FrameId p = MakeL();
  FrameSetRect(p, {0, 0}, {100, 100});
  FrameId c = MakeL(p);
  FrameSetRect(c, {0, 0}, {10, 10});
  FrRectLayoutPass();
  // The child moves from 0..10 to -30..-20 in y, below the bottom of the screen, so it becomes
  // clipped; scrolling back to zero has to undo both.
  FrameSetScroll(p, {0, -30});
  FrRectLayoutPass();
  EXPECT_FLOAT_EQ(RectOf(c).y0, -30);
  EXPECT_TRUE(FrameLookup(c)->state & FRAME_STATE_CLIPPED);
  EXPECT_TRUE(FrameLookup(p)->state & FRAME_STATE_SCROLLS);
  FrameSetScroll(p, {0, 0});
  FrRectLayoutPass();
  EXPECT_FLOAT_EQ(RectOf(c).y0, 0);
  EXPECT_FALSE(FrameLookup(c)->state & FRAME_STATE_CLIPPED);
}

TEST_F(RectFixture, CalcSizeLimitsAndFallbacks) {
  FrameId f = MakeL();
  g_answers[f].insets = {1, 2, 3, 4};
  g_answers[f].measure = {10, 20};
  // A zero limit means unlimited, for which the frame is offered 100000 per axis less its insets:
  // 1 + 3 across and 2 + 4 up. The insets are added back to the answer, so 10 by 20 becomes 14 by
  // 26.
  Vec2 size = FrameCalcSize(f, {0, 0});
  EXPECT_FLOAT_EQ(g_lastAvailable.x, 100000 - 4);
  EXPECT_FLOAT_EQ(g_lastAvailable.y, 100000 - 6);
  EXPECT_FLOAT_EQ(size.x, 14);
  EXPECT_FLOAT_EQ(size.y, 26);

  // Zero answers fall back to the form's default size ...
  FrameFormControl control{7, 0, 0, 0, 0, FRAME_FORM_LEFT | FRAME_FORM_TOP, 0, 0};
  FrameId withForm = MakeL();
  // The form supplies a default width of 120 but no height, so the two axes can be seen falling
  // back separately.
  FrameRegisterForm(withForm, u"CalcSizeForm", 120, 0, 1, &control);
  Vec2 formSize = FrameCalcSize(withForm, {500, 500});
  EXPECT_FLOAT_EQ(formSize.x, 120);
  // ... and then to the anchors.
  FrameId child = MakeL(withForm, 0, 7);
  g_answers[child].measure = {30, 40};
  // The form's width still wins over the anchored child's 30. The height, for which neither the
  // class nor the form has a value, comes from the child's 40.
  FrameAddAnchor(withForm, 7, FRAME_ANCHOR_LEFT, -1);
  formSize = FrameCalcSize(withForm, {500, 500});
  EXPECT_FLOAT_EQ(formSize.x, 120);
  EXPECT_FLOAT_EQ(formSize.y, 40);

  FrameId doomed = MakeL();
  g_answers[doomed].destroyOn52 = true;
  // The frame dies inside its own measure message, so the calculation must return zero without
  // reading the frame again.
  Vec2 gone = FrameCalcSize(doomed, {0, 0});
  EXPECT_FALSE(FrameIsValid(doomed));
  EXPECT_FLOAT_EQ(gone.x, 0);
  EXPECT_FLOAT_EQ(gone.y, 0);
}

TEST_F(RectFixture, HitTestEdgesAndMessages) {
  FrameId parent = MakeL(0, FRAME_STYLE_3D_VIEW);
  FrameSetRect(parent, {0, 0}, {100, 100});
  FrameId f = MakeL(parent);
  g_answers[f].insets = {5, 5, 0, 0};
  FrameSetRect(f, {10, 10}, {20, 20});
  FrRectLayoutPass();
  TakeLog();
  IFrame* frame = FrameLookup(f);
  EXPECT_EQ(FrRectHitTest(frame, {10, 10}), 1u);
  // Point (10, 10) is the frame's corner, hence 0 0 of 20 by 20 in message 21. With insets of 5 at
  // the left and bottom the client sees it at -5 -5 of 15 by 15 in message 20. Neither is
  // answered, so the default result 1 stands.
  EXPECT_EQ(TakeLog(), (std::vector<std::string>{"21 0 0 20 20", "20 -5 -5 15 15"}));
  EXPECT_EQ(FrRectHitTest(frame, {30, 20}), 0u);  // the right edge is exclusive
  // A point outside the frame is still offered to message 21, but the resulting miss ends the test
  // before message 20 is sent.
  EXPECT_EQ(TakeLog(), (std::vector<std::string>{"21 20 10 20 20"}));
  // A class answer to 21 that differs from the default is final, so a single message is logged.
  g_answers[f].hit21 = 2;
  EXPECT_EQ(FrRectHitTest(frame, {15, 15}), 2u);
  EXPECT_EQ(TakeLog().size(), 1u);
  g_answers[f].hit21 = -1;
  // With 21 left alone the test goes on to 20, where the class can turn a hit into a miss.
  g_answers[f].hit20 = 0;
  EXPECT_EQ(FrRectHitTest(frame, {15, 15}), 0u);
  EXPECT_EQ(TakeLog().size(), 2u);
  EXPECT_EQ(FrRectHitTest(frame, {100, 50}), 0u);  // outside the parent's clip rect
  EXPECT_TRUE(TakeLog().empty());
}

TEST_F(RectFixture, ScaleMessagesAndLanguage) {
  FrameId listener = Make("l");
  // The listener has to sign up for both messages before the changes below, since it is counted on
  // to receive each of them.
  FrameRegisterMessage(listener, FRAME_MSG_SCREEN_SIZE);
  FrameRegisterMessage(listener, FRAME_MSG_LANGUAGE);
  std::vector<FrameMsgLanguage> seen;
  g_rec.On('A', FRAME_MSG_LANGUAGE, [&seen](const FrameMsgHeader*, void* param, void*) {
    seen.push_back(*static_cast<FrameMsgLanguage*>(param));
    return uintptr_t(0);
  });
  g_rec.Take();
  FrameSetScreenSize(1280, 1024);
  // Setting the size already in force must be silent, so two calls yield one message.
  FrameSetScreenSize(1280, 1024);
  EXPECT_EQ(g_rec.Take({FRAME_MSG_SCREEN_SIZE}).size(), 1u);
  FrameSetScreenSize(1024, 768);

  FrRectLayoutPass();
  g_rec.Take();
  FrameSetLanguage(3, FRAME_LANGUAGE_FLAG | FRAME_LANGUAGE_KEEP_LAYOUT);
  EXPECT_EQ(g_rec.Take({FRAME_MSG_LANGUAGE}).size(), 1u);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].language, 3);
  EXPECT_EQ(seen[0].flag, 1);
  EXPECT_TRUE(FrameLookup(listener)->state & FRAME_STATE_LAID_OUT);  // layout kept
  // Without the keep-layout flag a language change invalidates the layout at once, before any pass
  // runs; the pass below lays everything out again.
  FrameSetLanguage(0, 0);
  EXPECT_FALSE(FrameLookup(listener)->state & FRAME_STATE_LAID_OUT);
  FrRectLayoutPass();
}

TEST(FrameScale, ZeroFontScaleLogsOnce) {
  TestLogCapture log;
  FrameFontTestSetScale(true, 0.0f);
  FrameSetScreenSize(1280, 1024);
  FrameSetScreenSize(1024, 768);
  FrameFontTestSetScale(false, 1);
  EXPECT_FLOAT_EQ(FrameGetPixelSize(), 1);
  unsigned lines = 0;
  for (const std::u16string& m : log.Messages())
    if (m.find(u"Font scale") != std::u16string::npos) ++lines;
  // Both size changes met the zero scale, yet it is reported once, so repeated resizing does not
  // flood the log.
  EXPECT_EQ(lines, 1u);
  FrameSetScreenSize(100000, 100000);
  EXPECT_TRUE(log.Contains(u"out of range"));
  EXPECT_FLOAT_EQ(FrameGetUiSize().x, 1024);
}

// ---------------------------------------------------------------------------
// Anchors

TEST_F(RectFixture, AnchorsMissingChildLeavesAnEmptyPlacedEntry) {
  FrameId c = MakeL();
  FrameSetRect(c, {0, 0}, {300, 100});
  FrameId second = MakeL(c, 0, 2);
  g_answers[second].measure = {40, 10};
  FrameAddAnchor(c, 1, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM, -1);  // no child 1
  // No sibling is named (-1), so this anchor goes by the entry added just before it, the one whose
  // child does not exist.
  FrameAddAnchor(c, 2, FRAME_ANCHOR_RIGHT_OF, -1);
  FrRectLayoutPass();
  FrRectLayoutPass();
  // The empty entry sits at (0, 0): the second child starts right of it.
  EXPECT_FLOAT_EQ(RectOf(second).x0, 0);
  EXPECT_FLOAT_EQ(RectOf(second).y0, 0);
}

TEST_F(RectFixture, AnchorSideBitsWithAndWithoutCellExtent) {
  struct Case {
    uint32_t flags;
    float x0;
  } cases[] = {
      {FRAME_ANCHOR_RIGHT_OF, 50},                              // right of the sibling's rect
      {FRAME_ANCHOR_RIGHT_OF | FRAME_ANCHOR_CELL_EXTENT, 70},   // right of its column
      {FRAME_ANCHOR_RIGHT_OF | FRAME_ANCHOR_SPACING, 50 + 14},  // plus one text line
  };
  for (const Case& k : cases) {
    FrameId c = MakeL();
    FrameSetRect(c, {0, 0}, {300, 100});
    FrameId wide = MakeL(c, 0, 1);
    g_answers[wide].measure = {70, 10};
    FrameId narrow = MakeL(c, 0, 2);
    g_answers[narrow].measure = {50, 10};
    FrameId third = MakeL(c, 0, 3);
    g_answers[third].measure = {20, 10};
    FrameAddAnchor(c, 1, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_TOP, -1);
    // The wide child, 70, and the narrow one, 50, share a column that is 70 wide. The third child
    // is set against the narrow one, so it starts at 50 by the sibling's own rectangle and at 70
    // when the whole cell counts.
    FrameAddAnchor(c, 2, FRAME_ANCHOR_BELOW | FRAME_ANCHOR_LEFT, 1);
    FrameAddAnchor(c, 3, k.flags, 2);
    FrRectLayoutPass();
    EXPECT_FLOAT_EQ(RectOf(third).x0, k.x0) << k.flags;
    FrameDestroy(c);
  }
}

TEST_F(RectFixture, AnchorsMeasureIgnoresPopupsAndArrangeDoesNotClampThem) {
  FrameId c = MakeL();
  FrameId child = MakeL(c, 0, 1);
  g_answers[child].measure = {40, 30};
  FrameId popup = MakeL(c, FRAME_STYLE_POPUP, 2);
  g_answers[popup].measure = {500, 10};
  FrameAddAnchor(c, 1, FRAME_ANCHOR_LEFT, -1);
  FrameAddAnchor(c, 2, FRAME_ANCHOR_RIGHT_OF, -1);
  // The popup would add 500 to the width if it took part; the container needs just the 40 by 30 of
  // the ordinary child.
  Vec2 size = FrameCalcSize(c, {0, 0});
  EXPECT_FLOAT_EQ(size.x, 40);
  EXPECT_FLOAT_EQ(size.y, 30);
  FrameSetRect(c, {0, 0}, {100, 100});
  g_lastAvailable = {0, 0};
  FrRectLayoutPass();
  FrRectLayoutPass();
  EXPECT_FLOAT_EQ(RectOf(popup).x1 - RectOf(popup).x0, 500);  // not clamped to the container
  // Although left out of the measuring, the popup is still arranged to the right of the first
  // child, which ends at 40.
  EXPECT_FLOAT_EQ(RectOf(popup).x0, 40);
}

TEST_F(RectFixture, TwoSideCellsOfOneRowNeedTheirWidthsPlusALine) {
  // Both anchors start chains: the left and right cells of the bottom row.
  FrameId d = MakeL();
  FrameId l = MakeL(d, 0, 1);
  g_answers[l].measure = {40, 10};
  FrameId r = MakeL(d, 0, 2);
  g_answers[r].measure = {30, 10};
  FrameAddAnchor(d, 1, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM, -1);
  FrameAddAnchorSized(d, 2, FRAME_ANCHOR_RIGHT | FRAME_ANCHOR_BOTTOM | FRAME_ANCHOR_FIRST, 0,
                      {0, 0}, {0, 0});
  // The gap between the opposite cells is one text line of style 0, so the two cannot touch even
  // at the smallest width the container asks for.
  Vec2 need = FrameCalcSize(d, {0, 0});
  EXPECT_FLOAT_EQ(need.x, 40 + 30 + FrameTextStyleGetHeight(0));
}

// ---------------------------------------------------------------------------
// Forms

namespace {

// Writes the text under the shared forms directory and returns its path as wide characters. The
// tests use different file names, so one does not overwrite another's form.
std::u16string WriteForm(const std::string& name, const std::string& text) {
  std::string path = TestMakeDir("forms") + "/" + name;
  TestWriteFile(path, text);
  return TestWidePath(path);
}

}  // namespace

TEST_F(RectFixture, FormControlsFollowTheirAnchorLetters) {
  // A control is x, y, width, height, with y counted down from the form's top. With both L and R
  // the left edge stays at 10 and the right margin at 400 - 60 = 340, so in a 500 wide parent the
  // control stretches to 160.
  FrameLoadForms(WriteForm("a.ini",
                           "[AnchorForm]\nDefSize = 400, 300\n"
                           "lr1 = 10, 20, 50, 30, LR\nlr2 = 10, 20, 50, 30, lr\n"
                           "r = 10, 20, 50, 30, RT\nb = 10, 20, 50, 30, LB\n")
                     .c_str());
  FrameId parent = MakeL();
  FrameSetRect(parent, {0, 0}, {500, 400});
  FrameId lr1 = FrameCreate(parent, 0, 0, LayoutProc, 0, u"lr1");
  // Created as LR2 for the key lr2, and the form is attached below in lower case: control and form
  // names match without regard to case. The anchor letters are likewise accepted in either case.
  FrameId lr2 = FrameCreate(parent, 0, 0, LayoutProc, 0, u"LR2");
  FrameId r = FrameCreate(parent, 0, 0, LayoutProc, 0, u"r");
  FrameId b = FrameCreate(parent, 0, 0, LayoutProc, 0, u"b");
  FrameSetForm(parent, u"anchorform");
  FrRectLayoutPass();
  for (FrameId id : {lr1, lr2}) {
    EXPECT_FLOAT_EQ(RectOf(id).x0, 10);
    EXPECT_FLOAT_EQ(RectOf(id).x1, 160);
  }
  // R alone keeps the right margin (400 - 60), B alone the bottom one (300 - 50).
  EXPECT_FLOAT_EQ(RectOf(r).x1, 500 - 340);
  EXPECT_FLOAT_EQ(RectOf(r).y1, 400 - 20);
  EXPECT_FLOAT_EQ(RectOf(b).y0, 250);
}

TEST_F(RectFixture, FormControlWithoutLettersOrDefSizeIsCentredAndLogged) {
  TestLogCapture log;
  FrameLoadForms(WriteForm("c.ini", "[CentreForm]\nmid = 10, 20, 40, 30\n").c_str());
  // The missing size is reported but does not reject the form; it is attached and used further
  // down with a default size of zero.
  EXPECT_TRUE(log.Contains(u"requires a non-zero 'DefSize' width value"));
  EXPECT_TRUE(log.Contains(u"requires a non-zero 'DefSize' height value"));
  FrameId parent = MakeL();
  FrameSetRect(parent, {0, 0}, {500, 400});
  FrameId mid = FrameCreate(parent, 0, 0, LayoutProc, 0, u"mid");
  FrameSetForm(parent, u"CentreForm");
  FrRectLayoutPass();
  // x = 40/2 + 500/2 + 10 - 0 - 40/2; y (downward) = 15 + 200 + 20 - 0 - 15.
  EXPECT_FLOAT_EQ(RectOf(mid).x0, 260);
  EXPECT_FLOAT_EQ(RectOf(mid).y1, 400 - 220);
}

TEST_F(RectFixture, ScreenControlIsPlacedAgainstTheScreen) {
  FrameLoadForms(WriteForm("s.ini", "[ScreenForm]\nDefSize = 10, 10\ns = 200, 300, 40, 30, SLT\n")
                     .c_str());
  FrameId parent = MakeL();
  FrameSetRect(parent, {100, 100}, {500, 300});
  FrameId s = FrameCreate(parent, 0, 0, LayoutProc, 0, u"s");
  FrameSetForm(parent, u"ScreenForm");
  FrRectLayoutPass();
  // The parent's corner at (100, 100) plays no part: the left edge is 200, not 300, and the top
  // edge is measured down from the screen's 768.
  EXPECT_FLOAT_EQ(RectOf(s).x0, 200);
  EXPECT_FLOAT_EQ(RectOf(s).y1, 768 - 300);
}

TEST_F(RectFixture, FormFileCollisionsAndFailuresAreLoggedAndSkipped) {
  // Checked first, because the collision messages below depend on these two names sharing a hash.
  // If the hash function changed, this line would fail and point to the cause.
  ASSERT_EQ(StrHashI(u"M80DG"), StrHashI(u"M80T7"));  // a pair found by a birthday search
  FrameFormControl control{1, 0, 0, 10, 10, FRAME_FORM_LEFT | FRAME_FORM_TOP, 0, 0};
  // Registered before the file is loaded, so the section of the same name has something to collide
  // with.
  FrameRegisterForm(m_root, u"TakenForm", 100, 100, 1, &control);
  TestLogCapture log;
  FrameLoadForms(WriteForm("k.ini",
                           "[TakenForm]\nx = 1, 2, 3, 4, LT\n"
                           "[KeyForm]\nDefSize = 100, 100\nM80DG = 1, 2, 3, 4, LT\n"
                           "M80T7 = 5, 6, 7, 8, LT\n")
                     .c_str());
  EXPECT_TRUE(log.Contains(u"Frame: Form 'TakenForm' hashes to same value as an existing form."));
  EXPECT_TRUE(log.Contains(u"Frame: Control key 'M80T7' in form 'KeyForm' hashes to the same value "
                           u"as another key in the same section."));
  FrameId parent = MakeL();
  FrameSetRect(parent, {0, 0}, {100, 100});
  FrameId child = FrameCreate(parent, 0, 0, LayoutProc, 0, u"M80DG");
  FrameSetForm(parent, u"KeyForm");
  FrRectLayoutPass();
  EXPECT_FLOAT_EQ(RectOf(child).x0, 1);  // the first key's values

  std::string missing = TestMakeDir("forms") + "/missing.ini";
  FrameLoadForms(TestWidePath(missing).c_str());
  EXPECT_TRUE(log.Contains(u"Frame: Failed to load form file"));
  EXPECT_TRUE(log.Contains(u"missing.ini"));
  // A file-id path names a file of the archive; this one is not in it.
  unsigned error = 99;
  std::string archivePath = TestMakeDir("forms") + "/archive";
  HArchive archive = FileArchiveOpen(TestWidePath(archivePath).c_str(), FILE_OPEN_WRITE, &error);
  ASSERT_TRUE(archive);
  // An id path carries no directory, so it is looked up in the default archive, which has to be
  // set before the form is loaded.
  FileArchiveSetDefault(archive);
  wchar idPath[FILE_ID_MAX_PATH];
  FileIdToPath(0x12345, idPath);
  FrameLoadForms(idPath);
  HandleClose(archive);
  // Gives the engine time to release its objects after the archive is closed. The loop is bounded
  // to 5000 waits of a millisecond, so an object that never goes away cannot hang the test.
  for (int i = 0; i < 5000 && ExeEngineObjectCount(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // For an id path the message shows the id as six hexadecimal digits, 0x12345 as 0x012345, and
  // not the path text.
  EXPECT_TRUE(log.Contains(u"Frame: Failed to load form file 0x012345"));
}

TEST_F(RectFixture, RegisteredFormsKeepTheirFirstControlsAndBindAtAttachOnly) {
  FrameFormControl first{4, 10, 10, 20, 20, FRAME_FORM_LEFT | FRAME_FORM_TOP, 0, 0};
  FrameFormControl second{4, 50, 50, 20, 20, FRAME_FORM_LEFT | FRAME_FORM_TOP, 0, 0};
  FrameId parent = MakeL();
  FrameSetRect(parent, {0, 0}, {200, 200});
  FrameId early = MakeL(parent, 0, 4);
  FrameRegisterForm(parent, u"TwiceForm", 200, 200, 1, &first);
  FrameId late = MakeL(parent, 0, 4);
  // The name is already registered, so this does not replace the controls: the early child lands
  // at 10 from the first set, not at 50 from the second.
  FrameRegisterForm(parent, u"TwiceForm", 200, 200, 1, &second);
  FrRectLayoutPass();
  EXPECT_FLOAT_EQ(RectOf(early).x0, 10);
  (void)late;

  FrameId other = MakeL();
  FrameSetRect(other, {0, 0}, {200, 200});
  FrameSetForm(other, u"TwiceForm");
  // Created after the form was attached, so it has no form layout yet. Attaching the same form
  // again picks up children that have appeared since.
  FrameId after = MakeL(other, 0, 4);
  EXPECT_FALSE(FrFormHasLayout(FrameLookup(after)));
  FrameSetForm(other, u"TwiceForm");
  EXPECT_TRUE(FrFormHasLayout(FrameLookup(after)));
  FrameSetForm(other, u"NoSuchForm");  // does nothing
  EXPECT_TRUE(FrFormHasLayout(FrameLookup(after)));
}

// ---------------------------------------------------------------------------
// Margins

TEST_F(RectFixture, MarginsCentringInputLimitsMeasureAndAdvance) {
  FrameId f = MakeL();
  g_answers[f].measure = {30, 20};
  FrameRect m{0, 0, 100, 50};
  FrameMarginsParams p{};
  // The 30 by 20 frame is centred in 100 by 50: (100 - 30) / 2 = 35 and (50 - 20) / 2 = 15. The
  // frame itself moves in the next pass.
  FrameSetMargins(f, FRAME_MARGINS_CENTER, &m, &p);
  EXPECT_FLOAT_EQ(p.outX, 35);
  EXPECT_FLOAT_EQ(p.outY, 15);
  FrRectLayoutPass();
  EXPECT_FLOAT_EQ(RectOf(f).x0, 35);

  // The mask says how the given value acts on the measured 30 by 20. A plain width replaces it,
  // 60. At most takes the smaller, 25 for 25 but 30 for 45. At least takes the larger, 45. Height
  // works alike, and an axis the mask does not name keeps its measure.
  struct Case {
    uint32_t mask;
    float width, height;
    float outW, outH;
  } cases[] = {
      {FrameMarginsParams::INPUT_WIDTH, 60, 0, 60, 20},
      {FrameMarginsParams::INPUT_WIDTH_AT_MOST, 25, 0, 25, 20},
      {FrameMarginsParams::INPUT_WIDTH_AT_MOST, 45, 0, 30, 20},
      {FrameMarginsParams::INPUT_WIDTH_AT_LEAST, 45, 0, 45, 20},
      {FrameMarginsParams::INPUT_HEIGHT_AT_MOST, 0, 5, 30, 5},
      {FrameMarginsParams::INPUT_HEIGHT_AT_LEAST, 0, 40, 30, 40},
  };
  for (const Case& c : cases) {
    FrameRect margins{0, 0, 100, 50};
    FrameMarginsParams params{c.mask, c.width, c.height, 0, 0, 0, 0};
    // Starts at zero, so after advancing in x it holds exactly the width used, and the left margin
    // has moved by the same amount.
    Vec2 occupied{0, 0};
    FrameMarginsMeasure(f, FRAME_MARGINS_LEFT | FRAME_MARGINS_BOTTOM | FRAME_MARGINS_ADVANCE_X,
                        &margins, &occupied, &params);
    EXPECT_FLOAT_EQ(params.outWidth, c.outW) << c.mask;
    EXPECT_FLOAT_EQ(params.outHeight, c.outH) << c.mask;
    EXPECT_FLOAT_EQ(margins.x0, c.outW) << c.mask;
    EXPECT_FLOAT_EQ(occupied.x, c.outW) << c.mask;
  }
  EXPECT_FLOAT_EQ(RectOf(f).x0, 35);  // measuring never moved the frame

  FrameRect margins{0, 0, 100, 50};
  Vec2 occupied{5, 5};
  // Left and right each add 10 across, 5 + 10 + 10 = 25, while the top alone adds 10 in height, 5
  // + 10 = 15.
  FrameMarginsAdvance(10, FRAME_MARGINS_LEFT | FRAME_MARGINS_RIGHT | FRAME_MARGINS_TOP, &margins,
                      &occupied);
  EXPECT_FLOAT_EQ(occupied.x, 25);
  EXPECT_FLOAT_EQ(occupied.y, 15);
  // 500 exceeds the whole width of the area. The edge must stop where the margins meet, or the
  // rectangle would turn inside out.
  FrameMarginsShrink(500, FRAME_MARGINS_LEFT, &margins);
  EXPECT_FLOAT_EQ(margins.x0, margins.x1);  // stops at the opposite edge
}

TEST(FrameMarginsDeathTest, MissingHorizontalFlagAsserts) {
  // Runs in the death test's child process without a fixture, so it sets the screen size and
  // creates a parentless frame itself before making the frame under test.
  auto place = [] {
    FrameSetScreenSize(1024, 768);
    FrameCreateInternal(nullptr, 0, 0, nullptr, 0, nullptr);
    FrameId f = FrameCreate(0, 0, 0, nullptr, 0, nullptr);
    FrameRect m{0, 0, 100, 50};
    FrameSetMargins(f, FRAME_MARGINS_BOTTOM, &m, nullptr);
    // Reached only if nothing asserted. Exit code 0 then fails the expectation of 1, and _exit
    // ends the child without running exit handlers or static destructors.
    _exit(0);
  };
  EXPECT_EXIT(place(), testing::ExitedWithCode(1), "");
  // The message is read from the crash log after the child has ended, which ties the exit code to
  // this particular assertion and not to some other failure.
  EXPECT_NE(TestReadCrashLog().find("No horizontal placement flags were specified."),
            std::string::npos);
}
