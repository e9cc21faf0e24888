// The drop menu as an event table over one menu: opening, choosing, closing
// by the button, disabling, refilling; the entries' colours and icon
// messages; adding without a list; the separator's thickness and insets.
#include "krz/ui/controls/uictldropmenu.h"
#include "krz/ui/controls/uictldivider.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "engine/controls/ctltext.h"
#include "engine/frame/frameint.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frrect.h"
#include "engine/frame/frscale.h"
#include "engine/frame/frmodel_testutil.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grtransform.h"
#include "engine/text/text.h"
#include "krz/ui/controls/uictl_testutil.h"

namespace {

std::vector<std::string> s_icon;

// An icon that records its class message 70.
uintptr_t IconProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->msgId == UI_CTL_DROPMENU_ICON_MSG_HOT) {
    s_icon.push_back(std::to_string(reinterpret_cast<uintptr_t>(param)));
    return 0;
  }
  return FrameDefProc(hdr, param, reply);
}

// Engine messages go straight to the frame's classes.
void SendRaw(FrameId f, uint32_t msg, void* param, void* reply = nullptr) {
  FrameLookup(f)->msg.Send(msg, param, reply);
}

class UiCtlDropMenu : public UiCtlFixture {
 protected:
  void SetUp() override {
    UiCtlFixture::SetUp();
    s_icon.clear();
    m_menu = Ctl("menu", UiCtlDropMenuProc, 0, reinterpret_cast<uintptr_t>(&m_create), 10, 10, 24, 24);
    FrameSendMessage(m_menu, UI_CTL_DROPMENU_MSG_GET_BUTTON, &m_button, nullptr);
  }
  FrameId List() const { return FrameGetChild(m_menu, UI_CTL_DROPMENU_CHILD_LIST); }
  void Press() {
    FrameMsgMouse m{FRAME_MOUSE_BUTTON_LEFT, 0, 5, 5, 1, 1, 0};
    SendRaw(m_button, FRAME_MSG_MOUSE_DOWN, &m);
  }
  void Add(uintptr_t value, bool enabled = true) {
    m_entries.push_back({value, {nullptr, IconProc, 0, TextEncode(1)}});
    FrameSendMessage(m_menu, enabled ? UI_CTL_DROPMENU_MSG_ADD : UI_CTL_DROPMENU_MSG_ADD_DISABLED,
                     &m_entries.back(), nullptr);
  }
  FrameId Entry(int32_t code) const { return FrameGetChild(List(), code); }
  static void Release(FrameId entry) {
    FrameLookup(entry)->state |= FRAME_STATE_MOUSE_OVER;
    FrameMsgMouse m{FRAME_MOUSE_BUTTON_LEFT, 0, 5, 5, 1, 0, 0};
    SendRaw(entry, FRAME_MSG_MOUSE_UP, &m);
  }
  static void Hover(FrameId f, bool on) {
    if (on)
      FrameLookup(f)->state |= FRAME_STATE_MOUSE_OVER;
    else
      FrameLookup(f)->state &= ~FRAME_STATE_MOUSE_OVER;
    SendRaw(f, FRAME_MSG_MOUSE_OVER, reinterpret_cast<void*>(uintptr_t(on)));
  }
  static void RenderBegin() {
    FrameMsgRender r{};
    CMsg::Broadcast(FRAME_MSG_RENDER, &r, nullptr);
  }

  UiCtlDropMenuCreate m_create{UiCtlDropMenuButtonProc, 0};
  std::deque<UiCtlDropMenuEntry> m_entries;
  FrameId m_menu = 0, m_button = 0;
};

TEST_F(UiCtlDropMenu, OpenAndChoose) {
  ASSERT_TRUE(m_button);
  Notes();
  Press();
  ASSERT_TRUE(List());
  EXPECT_EQ(Notes(), std::vector<std::string>{"6 0 0"});
  EXPECT_TRUE(FrameTestStyles(List(), UI_CTL_DROPMENU_LIST_STYLES) == UI_CTL_DROPMENU_LIST_STYLES);
  Add(41);
  Add(42);
  Release(Entry(1));
  EXPECT_FALSE(List());
  EXPECT_EQ(Notes(), std::vector<std::string>{"7 0 42"});
}

TEST_F(UiCtlDropMenu, TheButtonClosesAndTheListStaysClosed) {
  Press();
  ASSERT_TRUE(List());
  Press();  // closes
  EXPECT_FALSE(List());
  // The same press reaching the list's destruction does not open it again
  // until the next frame begins.
  Press();
  EXPECT_FALSE(List());
  RenderBegin();
  Press();
  EXPECT_TRUE(List());
}

TEST_F(UiCtlDropMenu, DisablingCloses) {
  Press();
  ASSERT_TRUE(List());
  FrameEnable(m_menu, 0);
  EXPECT_FALSE(List());
  EXPECT_FALSE(FrameIsEnabled(m_button));
}

TEST_F(UiCtlDropMenu, DisabledEntriesAreGreyAndSilent) {
  Press();
  Add(1);
  Add(2, false);
  Notes();
  const FrameId grey = Entry(1);
  EXPECT_FALSE(FrameIsEnabled(grey));
  EXPECT_EQ(CtlTextGetColor(FrameGetChild(grey, UI_CTL_DROPMENU_ENTRY_CHILD_TEXT)), UI_CTL_DROPMENU_TEXT_DISABLED);
  Release(grey);
  EXPECT_TRUE(List());
  EXPECT_TRUE(Notes().empty());
}

TEST_F(UiCtlDropMenu, RefillEmptiesAndAsksAgain) {
  Press();
  Add(1);
  Add(2);
  Notes();
  FrameSendMessage(m_menu, UI_CTL_DROPMENU_MSG_REFILL, nullptr, nullptr);
  EXPECT_FALSE(Entry(0));
  EXPECT_EQ(Notes(), std::vector<std::string>{"6 0 0"});
}

TEST_F(UiCtlDropMenu, EntryColoursAndIconMessages) {
  Press();
  Add(1);
  const FrameId e = Entry(0);
  const FrameId text = FrameGetChild(e, UI_CTL_DROPMENU_ENTRY_CHILD_TEXT);
  struct Case {
    bool enabled, hovered;
    uint32_t color;
    std::string icon;
  };
  const Case cases[] = {{true, false, UI_CTL_DROPMENU_TEXT_COLOR, "0"},
                        {true, true, UI_CTL_DROPMENU_TEXT_HOVERED, "1"},
                        {false, true, UI_CTL_DROPMENU_TEXT_DISABLED, "0"},
                        {false, false, UI_CTL_DROPMENU_TEXT_DISABLED, "0"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.enabled << c.hovered);
    FrameEnable(e, c.enabled);
    Hover(e, c.hovered);
    EXPECT_EQ(CtlTextGetColor(text), c.color);
    ASSERT_FALSE(s_icon.empty());
    EXPECT_EQ(s_icon.back(), c.icon);
    EXPECT_EQ(UiCtlDropMenuEntryColor(c.enabled, c.hovered), c.color);
  }
}

// The open list hangs from the button's bottom left corner and is measured
// from its entries: an entry is as high as its content, a separator claims
// no length (so it never widens a list sized to its items).
TEST_F(UiCtlDropMenu, TheListHangsBelowTheButtonSizedToItsEntries) {
  // High enough on the screen for the list to hang below it.
  FrameDestroy(m_menu);
  m_menu = Ctl("menu", UiCtlDropMenuProc, 0, reinterpret_cast<uintptr_t>(&m_create), 10, 400, 24, 24);
  FrameSendMessage(m_menu, UI_CTL_DROPMENU_MSG_GET_BUTTON, &m_button, nullptr);
  Step();
  Press();
  ASSERT_TRUE(List());
  Add(41);
  FrameSendMessage(m_menu, UI_CTL_DROPMENU_MSG_ADD_SEPARATOR, nullptr, nullptr);
  Add(42);
  Step();
  const FrameRect list = FrameLookup(List())->rect.frame, button = FrameLookup(m_button)->rect.frame;
  EXPECT_EQ(list.y1, button.y0);
  EXPECT_EQ(list.x0, button.x0);
  for (int32_t code = 0; code < 3; ++code) {
    const FrameRect r = FrameLookup(Entry(code))->rect.frame;
    EXPECT_LT(r.y1 - r.y0, 40.f) << code;
  }
  Vec2 size{};
  FrameMsgMeasure m{500, 500, &size};
  SendRaw(Entry(1), FRAME_MSG_MEASURE, &m);
  EXPECT_EQ(size.x, 0.f);
}

TEST_F(UiCtlDropMenu, SeparatorSizes) {
  const float px = FrameGetPixelSize();
  struct Case {
    uint32_t styles;
    float thickness;
    std::vector<float> insets;  // left, bottom, right, top
  };
  const Case cases[] = {{0, px, {0, 3 * px, 0, 4 * px}},
                        {UI_CTL_SEPARATOR_VERTICAL, px, {3 * px, 0, 3 * px, 0}},
                        {UI_CTL_SEPARATOR_BORDER, 12 * px, {0, 0, 0, 0}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.styles);
    const FrameId s = Ctl("sep", UiCtlSeparatorProc, c.styles, 0, 0, 0, 100, 100);
    Vec2 size{};
    FrameMsgMeasure m{100, 100, &size};
    SendRaw(s, FRAME_MSG_MEASURE, &m);
    EXPECT_FLOAT_EQ((c.styles & UI_CTL_SEPARATOR_VERTICAL) ? size.x : size.y, c.thickness);
    const FrameMsgInsets in = FrameGetInsets(s);
    EXPECT_EQ((std::vector<float>{in.left, in.bottom, in.right, in.top}), c.insets);
    FrameDestroy(s);
  }
}

// The divider is the separator: for each style it measures, insets and
// draws the same line (its art and its vertex count), including the style
// the help guide gives it (the border art with 0x100).
TEST_F(UiCtlDropMenu, DividerDrawsAsTheSeparator) {
  const uint32_t V = UI_CTL_SEPARATOR_VERTICAL;
  const uint32_t styles[] = {0, UI_CTL_SEPARATOR_ALT, UI_CTL_SEPARATOR_BORDER | 0x100, V,
                             V | UI_CTL_SEPARATOR_BORDER};
  for (uint32_t style : styles) {
    SCOPED_TRACE(style);
    const FrameId sep = Ctl("sep", UiCtlSeparatorProc, style, 0, 20, 40, 80, 12);
    const FrameId div = Ctl("div", UiCtlDividerProc, style, 0, 20, 60, 80, 12);
    Vec2 a{}, b{};
    FrameMsgMeasure ma{100, 100, &a}, mb{100, 100, &b};
    SendRaw(sep, FRAME_MSG_MEASURE, &ma);
    SendRaw(div, FRAME_MSG_MEASURE, &mb);
    EXPECT_EQ(a.x, b.x);
    EXPECT_EQ(a.y, b.y);
    const FrameMsgInsets ia = FrameGetInsets(sep), ib = FrameGetInsets(div);
    EXPECT_EQ((std::vector<float>{ia.left, ia.bottom, ia.right, ia.top}),
              (std::vector<float>{ib.left, ib.bottom, ib.right, ib.top}));
    Repaint(sep);
    Repaint(div);
    ASSERT_EQ(LayerCount(div, 0), 1u);
    ASSERT_EQ(LayerCount(sep, 0), 1u);
    EXPECT_EQ(ArtOf(Layer(div, 0)[0]), ArtOf(Layer(sep, 0)[0]));
    EXPECT_EQ(FrModelVertices(Layer(div, 0)[0]).size(), FrModelVertices(Layer(sep, 0)[0]).size());
    FrameDestroy(sep);
    FrameDestroy(div);
  }
}

// The separator's one model on layer 0: its art, the cut of that art it
// shows, and where it lies once its world transform is applied. A vertical
// separator is the horizontal model turned upright: the art's length runs up
// the frame.
TEST_F(UiCtlDropMenu, SeparatorDrawing) {
  struct Case {
    uint32_t styles;
    uint32_t art;
    unsigned vertices;
  };
  const uint32_t V = UI_CTL_SEPARATOR_VERTICAL;
  const Case cases[] = {
      {0, UI_CTL_SEPARATOR_ART, 4},
      {UI_CTL_SEPARATOR_ALT, UI_CTL_SEPARATOR_ART_ALT, 4},
      {UI_CTL_SEPARATOR_BORDER, UI_CTL_SEPARATOR_ART_BORDER, 16},
      {V, UI_CTL_SEPARATOR_ART, 4},
      {V | UI_CTL_SEPARATOR_ALT, UI_CTL_SEPARATOR_ART_ALT, 4},
      {V | UI_CTL_SEPARATOR_BORDER, UI_CTL_SEPARATOR_ART_BORDER, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.styles);
    const bool vertical = c.styles & V;
    const bool bordered = c.styles & UI_CTL_SEPARATOR_BORDER;
    // 80 long, 12 across.
    const FrameId s = vertical ? Ctl("sep", UiCtlSeparatorProc, c.styles, 0, 40, 20, 12, 80)
                               : Ctl("sep", UiCtlSeparatorProc, c.styles, 0, 20, 40, 80, 12);
    Repaint(s);
    ASSERT_EQ(LayerCount(s, 0), 1u);
    const HGrModel model = Layer(s, 0)[0];
    EXPECT_EQ(ArtOf(model), c.art);
    std::vector<FrVertex> vertices = FrModelVertices(model);
    ASSERT_EQ(vertices.size(), c.vertices);
    // Where the vertices lie: through the world transform.
    const GrMatrix* world = IGrModelGetWorldTransform(GrModelFromHandle(model), 0);
    ASSERT_TRUE(world);
    for (FrVertex& v : vertices) {
      const float x = v.x, y = v.y;
      v.x = world->m[0][0] * x + world->m[0][1] * y + world->m[0][3];
      v.y = world->m[1][0] * x + world->m[1][1] * y + world->m[1][3];
    }
    // The model's own rect (untransformed) is the horizontal one; placed,
    // it covers the client rect, widened 7 before and 8 after along its
    // length with the border style (which has no insets).
    const FrameRect own = Bounds(model);
    EXPECT_FLOAT_EQ(own.x1 - own.x0, bordered ? 95.f : 80.f);
    EXPECT_FLOAT_EQ(own.y1 - own.y0, bordered ? 12.f : vertical ? 6.f : 5.f);
    FrameRect placed{1e9f, 1e9f, -1e9f, -1e9f};
    float uMin = 1e9f, uMax = -1e9f, vMin = 1e9f, vMax = -1e9f;
    for (const FrVertex& v : vertices) {
      placed = {std::min(placed.x0, v.x), std::min(placed.y0, v.y), std::max(placed.x1, v.x),
                std::max(placed.y1, v.y)};
      uMin = std::min(uMin, v.u), uMax = std::max(uMax, v.u);
      vMin = std::min(vMin, v.v), vMax = std::max(vMax, v.v);
    }
    // The client rect: the frame less its insets (the room round the line).
    const FrameMsgInsets in = FrameGetInsets(s);
    const float w = vertical ? 12.f : 80.f, h = vertical ? 80.f : 12.f;
    const FrameRect paint{0, 0, w - in.left - in.right, h - in.bottom - in.top};
    const float before = bordered ? 7.f : 0.f, after = bordered ? 8.f : 0.f;
    if (vertical) {
      EXPECT_EQ(placed, (FrameRect{paint.x0, paint.y0 - before, paint.x1, paint.y1 + after}));
    } else {
      EXPECT_EQ(placed, (FrameRect{paint.x0 - before, paint.y0, paint.x1 + after, paint.y1}));
    }
    // The art's u runs along the length (up a vertical separator): every
    // vertex at the start of the length is at the art's left edge.
    for (const FrVertex& v : vertices) {
      if ((vertical ? v.y : v.x) == (vertical ? placed.y0 : placed.x0)) {
        EXPECT_FLOAT_EQ(v.u, uMin);
      }
    }
    if (bordered) {
      // Corners of 5 texels of the 32 x 32 art.
      std::vector<float> xs;
      for (const FrVertex& v : FrModelVertices(model)) xs.push_back(v.x);
      std::sort(xs.begin(), xs.end());
      xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
      ASSERT_EQ(xs.size(), 4u);
      EXPECT_FLOAT_EQ(xs[1] - xs[0], 5.f);
      EXPECT_FLOAT_EQ(xs[3] - xs[2], 5.f);
    } else {
      // The 32 x 4 cut at the art's origin: the top four rows of 32 (the
      // art's top is v = 0), half a texel inside.
      EXPECT_FLOAT_EQ(uMin, 0.5f / 32);
      EXPECT_FLOAT_EQ(uMax, 31.5f / 32);
      EXPECT_FLOAT_EQ(vMin, 0.5f / 32);
      EXPECT_FLOAT_EQ(vMax, 3.5f / 32);
    }
    FrameDestroy(s);
  }
}

using UiCtlDropMenuDeathTest = UiCtlDropMenu;
TEST_F(UiCtlDropMenuDeathTest, AddingWithoutAListIsFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(Add(1), testing::ExitedWithCode(1), "");  // "listFrame"
}

}  // namespace
