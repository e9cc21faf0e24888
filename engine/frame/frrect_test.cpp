// Placement, the layout pass, measuring, scale, margins, anchors and forms.
#include <cmath>

#include "base/rtl/log.h"
#include "engine/frame/frame_testutil.h"
#include "engine/frame/frfont.h"
#include "engine/frame/frmargins.h"
#include "engine/frame/frscale.h"
#include "engine/gr/grtransform.h"

namespace {

class RectFixture : public FrameFixture {
 protected:
  void SetUp() override {
    FrameSetScreenSize(1024, 768);
    FrameFixture::SetUp();
    FrRectLayoutPass();
  }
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
  FrameSetSize(parent, {300, 100});
  FrRectLayoutPass();
  EXPECT_FLOAT_EQ(RectOf(child).x0, 10);
  EXPECT_FLOAT_EQ(RectOf(child).x1, 290);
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
    FrameSetRectFlags(child, {110, 0}, {50, 10}, c.flags | FRAME_PLACE_BOTTOM);
    FrameSetWidth(child, 80);
    FrRectLayoutPass();
    FrameRect r = RectOf(child);
    EXPECT_FLOAT_EQ(r.x1 - r.x0, 80) << c.flags;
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
  FrameUpdateLayout(f);
  FrRectLayoutPass();
  EXPECT_EQ(g_rec.Take({FRAME_MSG_REMEASURED}).size(), 1u);
}

TEST_F(RectFixture, PopupIsKeptOnScreen) {
  FrameId f = Make("f", ProcA, 0, FRAME_STYLE_POPUP);
  FrameSetRect(f, {1000, 0}, {100, 50});
  FrRectLayoutPass();
  EXPECT_FLOAT_EQ(RectOf(f).x1, 1024);
  EXPECT_FLOAT_EQ(RectOf(f).x0, 924);
}

TEST(FrameScale, ScreenSizes) {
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
  EXPECT_FLOAT_EQ(FrameSnapToPixel(10.005f), 10);
  EXPECT_FLOAT_EQ(FrameSnapToPixel(10.02f), 11);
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
  FrameSetScreenSize(100000, 100000);
  EXPECT_FLOAT_EQ(FrameGetUiSize().x, 1280);
  FrameSetScreenSize(1024, 768);
}

TEST_F(RectFixture, MarginsTable) {
  FrameId f = Make("f");
  g_rec.On('A', FRAME_MSG_MEASURE, [](const FrameMsgHeader*, void* param, void*) {
    *static_cast<FrameMsgMeasure*>(param)->result = {30, 20};
    return uintptr_t(0);
  });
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
  FrameAddAnchor(c, 5, FRAME_ANCHOR_RIGHT, -1);
  FrRectLayoutPass();
  FrRectLayoutPass();
  FrameRect r = RectOf(child);
  EXPECT_FLOAT_EQ(r.x0, 220);
  EXPECT_FLOAT_EQ(r.y0, 40);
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
  EXPECT_FLOAT_EQ(p->m[0][3], -60 * 2.0f / 100);
  EXPECT_FLOAT_EQ(p->m[1][3], -45 * 2.0f / 50);
  const GrMatrix* v = GrTransformGetTop(GR_TRANSFORM_VIEW);
  EXPECT_FLOAT_EQ(v->m[0][3], 10);
  EXPECT_FLOAT_EQ(v->m[1][3], 20);
  EXPECT_FLOAT_EQ(v->m[2][3], 1);

  FrameId empty = Make("e", ProcA, 0, FRAME_STYLE_3D_VIEW);
  FrameSetRect(empty, {10, 20}, {0, 0});
  FrameSetMinSize(empty, 0, 0);
  FrRectLayoutPass();
  FrameSetPerspective(empty, 1.0f, 100.0f, 0);
  EXPECT_FLOAT_EQ(GrTransformGetTop(GR_TRANSFORM_PROJECTION)->m[0][0], 1);
  EXPECT_FLOAT_EQ(GrTransformGetTop(GR_TRANSFORM_PROJECTION)->m[0][3], 0);
}
