// The window placement control over a window of a host frame: waiting for the
// window's layout, the grips' hit codes, dragging, nudging, the restore on a
// double click, the stored placement and the notices.
#include "krz/ui/controls/uictlplace.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/frame/frameint.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frkey.h"
#include "engine/frame/frnonclient.h"
#include "engine/frame/frrect.h"
#include "engine/frame/frscale.h"
#include "krz/pref/prapi.h"
#include "krz/ui/controls/uictlshell_testutil.h"

namespace {

constexpr unsigned kPref = 12;  // a window preference of the tests
constexpr int32_t kTarget = 3;

// A freely sized window: it needs what it is offered.
uintptr_t WindowProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->msgId == FRAME_MSG_MEASURE) {
    const auto* msg = static_cast<const FrameMsgMeasure*>(param);
    if (msg->result) *msg->result = {msg->width, msg->height};
    return 0;
  }
  return FrameDefProc(hdr, param, reply);
}

struct Rect4 {
  float x, y, w, h;
};

class UiCtlPlace : public UiCtlShellFixture {
 protected:
  void SetUp() override {
    UiCtlShellFixture::SetUp();
    m_host = Parent("host", 0, 0, 300, 200);
  }
  void TearDown() override {
    FrameDestroy(m_host);
    UiCtlShellFixture::TearDown();
  }
  // measured: the window needs what it is offered; else it measures nothing.
  FrameId Window(const Rect4& r, bool measured = true) {
    m_window = FrameCreate(m_host, 0, kTarget, measured ? WindowProc : nullptr, 0, u"Window");
    FrameSetRect(m_window, {r.x, r.y}, {r.w, r.h});
    return m_window;
  }
  // The frame system's tick to its subscribers.
  static void Tick() {
    FrameMsgTick msg{0.05f, 0.05f};
    CMsg::Broadcast(FRAME_MSG_TICK, &msg, nullptr);
  }
  // layout: the window is laid out first.
  FrameId Control(bool layout = true) {
    if (layout) Step(0);
    UiCtlPlaceCreate rec{kTarget, kPref};
    m_place = FrameCreate(m_host, 0, 20, UiCtlPlaceProc, uintptr_t(&rec), u"Place");
    Step(0);
    return m_place;
  }
  static Rect4 Geo(FrameId f) {
    Vec2 pos, size, parent;
    FrameGetGeometry(f, &pos, &size, &parent, nullptr);
    return {pos.x, pos.y, size.x, size.y};
  }
  void NonClient(uint32_t click, uint32_t track, uint32_t flags) {
    FrameMsgNonClientState msg{flags, 0, click, track};
    Send(FRAME_MSG_NONCLIENT_STATE, &msg);
  }
  // A frame-system message to the control, as the frame system sends it.
  void Send(uint32_t msgId, void* param) { FrameLookup(m_place)->msg.Send(msgId, param, nullptr); }
  FrameId m_host = 0, m_window = 0, m_place = 0;
};

void ExpectRect(const Rect4& got, const Rect4& want) {
  EXPECT_NEAR(got.x, want.x, 0.01);
  EXPECT_NEAR(got.y, want.y, 0.01);
  EXPECT_NEAR(got.w, want.w, 0.01);
  EXPECT_NEAR(got.h, want.h, 0.01);
}

TEST(UiCtlPlaceHit, GripsThenTheRect) {
  const struct {
    float x, y;
    uint32_t code;
  } cases[] = {
      {0, 100, 4},   {3.9f, 96.1f, 4}, {200, 100, 5}, {199, 99, 5}, {200, 0, 6},
      {0, 0, 7},     {100, 100, 8},    {200, 50, 9},  {100, 0, 10}, {0, 50, 11},
      {-3.9f, 50, 11}, {50, 50, 12},   {5, 5, 12},    {100, 4.1f, 12},
      {-5, 50, 0},   {250, 50, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(UiCtlPlaceHitTest(c.x, c.y, 200, 100), c.code) << c.x << ", " << c.y;
}

TEST_F(UiCtlPlace, WaitsForAWindowOfZeroSize) {
  // Before its first layout the window has no size: the control waits.
  Window({40, 50, 120, 80});
  EXPECT_EQ(Geo(m_window).w, 0);
  Control(false);
  EXPECT_TRUE(FrameTestStyles(m_place, 0x20));
  EXPECT_NE(Geo(m_place).x, 40);
  // Laid out, the next tick places the control over it.
  Step(0);
  Tick();
  Step(0);
  ExpectRect(Geo(m_place), {40, 50, 120, 80});
}

TEST_F(UiCtlPlace, DraggingAGripKeepsTheOppositeEdges) {
  const struct {
    uint32_t grip;
    Rect4 control;  // the control's new rect
    Rect4 window;   // the window's after it
  } cases[] = {
      // Bottom right: the top left corner stays.
      {6, {40, 30, 150, 100}, {40, 30, 150, 100}},
      {4, {20, 50, 140, 100}, {20, 50, 140, 100}},
      {12, {60, 60, 120, 80}, {60, 60, 120, 80}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.grip);
    Window({40, 50, 120, 80});
    Control();
    NonClient(c.grip, c.grip, 0);
    FrameSetRect(m_place, {c.control.x, c.control.y}, {c.control.w, c.control.h});
    Step(0);
    ExpectRect(Geo(m_window), c.window);
    FrameDestroy(m_place);
    FrameDestroy(m_window);
  }
}

TEST_F(UiCtlPlace, ArrowKeysMoveByOnePixelAndStore) {
  // A screen below the full size: the UI is drawn at 0.9, a pixel is 1/0.9.
  FrameSetScreenSize(1000, 700);
  Window({40, 50, 120, 80});
  Control();
  const float px = FrameGetPixelSize();
  EXPECT_FLOAT_EQ(px, 1.1111112f);
  FrameSetFocus(m_place);
  const struct {
    uint32_t key;
    float dx, dy;
  } keys[] = {{28, 0, -1}, {29, -1, 0}, {30, 1, 0}, {31, 0, 1}};
  for (const auto& k : keys) {
    const Rect4 before = Geo(m_window);
    FrameMsgKey msg{k.key, 0, 0};
    Send(FRAME_MSG_KEY_DOWN, &msg);
    Step(0);
    ExpectRect(Geo(m_window), {before.x + k.dx * px, before.y + k.dy * px, 120, 80});
    ExpectRect(Geo(m_place), Geo(m_window));
  }
  PrefWindowPlacement stored{};
  PrefGetWindow(kPref, &stored);
  FramePlacement pos{};
  FrameGetPosition(m_window, &pos);
  PrefWindowPlacement expected{};
  PrefWindowSetFromLayout(kPref, {pos.flags, {pos.x1, pos.y1, pos.x2, pos.y2}}, &expected);
  EXPECT_EQ(stored.flags, expected.flags);
  for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(stored.pos[i], expected.pos[i]);
  FrameSetScreenSize(1024, 768);
}

TEST_F(UiCtlPlace, MoveEndStoresAndDoubleClickPutsBackTheStart) {
  PrefWindowPlacement start{};
  PrefGetWindow(kPref, &start);
  Window({40, 50, 120, 80});
  Control();
  NonClient(12, 12, 0);
  EXPECT_EQ(FrameGetFocus(), m_place);
  FrameSetRect(m_place, {70, 20}, {120, 80});
  Step(0);
  Send(FRAME_MSG_MOVE_END, nullptr);
  PrefWindowPlacement moved{};
  PrefGetWindow(kPref, &moved);
  EXPECT_NE(moved.pos[0], start.pos[0]);
  // A double click on the body: the placement of creation, with the current
  // visible bit.
  PrefSetWindowVisible(kPref, !(start.flags & PREF_WINDOW_VISIBLE));
  NonClient(12, 12, 1);
  PrefWindowPlacement back{};
  PrefGetWindow(kPref, &back);
  EXPECT_EQ(back.flags & ~PREF_WINDOW_VISIBLE, start.flags & ~PREF_WINDOW_VISIBLE);
  EXPECT_EQ(back.flags & PREF_WINDOW_VISIBLE, ~start.flags & PREF_WINDOW_VISIBLE);
  for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(back.pos[i], start.pos[i]);
}

TEST_F(UiCtlPlace, NoticesShowHideAndDestroy) {
  Window({40, 50, 120, 80});
  Control();
  FrameBroadcast(UI_CTL_PLACE_MSG_SHOW, reinterpret_cast<void*>(uintptr_t(0)), nullptr);
  EXPECT_FALSE(FrameIsShown(m_place));
  FrameBroadcast(UI_CTL_PLACE_MSG_SHOW, reinterpret_cast<void*>(uintptr_t(1)), nullptr);
  EXPECT_TRUE(FrameIsShown(m_place));
  FrameBroadcast(UI_CTL_PLACE_MSG_DESTROY, nullptr, nullptr);
  EXPECT_FALSE(FrameIsValid(m_place));
}

TEST_F(UiCtlPlace, OutlineColours) {
  Window({40, 50, 120, 80});
  Control();
  const auto colour = [&] {
    Repaint(m_place);
    const auto& layer = Layer(m_place, 0);
    return layer.Count() ? TexelColor(layer[0]) : 0u;
  };
  EXPECT_EQ(colour(), UI_CTL_PLACE_COLOR);
  NonClient(0, 12, 0);  // hovered
  EXPECT_EQ(colour(), UI_CTL_PLACE_COLOR_HOVER);
  NonClient(0, 0, 0);
  EXPECT_EQ(LayerCount(m_place, 0), 1u);  // no grips without the focus
  FrameSetFocus(m_place);
  EXPECT_EQ(colour(), UI_CTL_PLACE_COLOR_FOCUS);
  EXPECT_EQ(LayerCount(m_place, 0), 9u);  // the outline and eight grips
  EXPECT_EQ(TexelColor(Layer(m_place, 0)[1]), UI_CTL_PLACE_COLOR_FOCUS);
}

}  // namespace
