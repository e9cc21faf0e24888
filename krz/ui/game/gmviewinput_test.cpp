// The game view's world input on its frame: mouse-look with the right and
// middle buttons, the left click's pick, selection and ground walk, the drag
// queries and drops by kind, and the interaction a click or key starts, as
// decision tables. The agent view's picks, the walking controls and the camera
// calls are recorded by wrappers of their symbols (CMakeLists.txt); the
// agents, the controlled character and the camera's mode requests are the
// notices' test fakes (gmviewnotices_test.cpp), the core actions and the
// character client's sends the input fakes (testlib/gminputfakes.h).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "engine/frame/frapi.h"
#include "engine/frame/frmouse.h"
#include "engine/text/text.h"
#include "krz/char/charclinotice.h"
#include "krz/const/constdata.h"
#include "krz/item/cli/itclipriv.h"
#include "krz/item/itemcli.h"
#include "krz/mission/cli/msclipriv.h"
#include "krz/param/param.h"
#include "krz/pref/prapi.h"
#include "krz/ui/controls/uictl_testutil.h"
#include "krz/ui/game/gmcam.h"
#include "krz/ui/game/gmcontext.h"
#include "krz/ui/game/gmcoreaction.h"
#include "krz/ui/game/gmview.h"
#include "krz/ui/game/gmview_internal.h"
#include "krz/ui/game/gmviewdialogs.h"
#include "krz/ui/game/testlib/gminputfakes.h"
#include "krz/ui/game/testlib/gmitemsplitfakes.h"
#include "krz/ui/game/testlib/gmwindowfakes.h"

void GmViewNoticeFakesEngage(bool on);
void GmViewNoticeFakeAgent(uint32_t agent, uint32_t flags, uint32_t allegiance);
void GmViewNoticeFakeControlled(uint32_t agent);
std::vector<std::string> GmViewNoticeFakeTake();

namespace {

// While engaged the wrappers below answer from these and record the calls.
bool g_engaged = false;
std::vector<std::string> g_calls;
uint32_t g_pick = 0;                       // the agent under the cursor
uint32_t g_hover = 0;                      // the hover agent
std::map<uint32_t, uint32_t> g_types;      // agent view types (219 when absent)
std::map<uint32_t, uint32_t> g_gadgetFlags;
bool g_developer = false;

std::string Num(float value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}
void Rec(const std::string& line) { g_calls.push_back(line); }

}  // namespace

extern "C" {
uint32_t __real__Z11AvPickAgentjRK4Vec2(uint32_t, const Vec2&);
uint32_t __wrap__Z11AvPickAgentjRK4Vec2(uint32_t mask, const Vec2& point) {
  if (!g_engaged) return __real__Z11AvPickAgentjRK4Vec2(mask, point);
  Rec("pick " + std::to_string(mask) + " " + Num(point.x) + " " + Num(point.y));
  return g_pick;
}
uint32_t __real__Z14AvGetAgentTypej(uint32_t);
uint32_t __wrap__Z14AvGetAgentTypej(uint32_t agent) {
  if (!g_engaged) return __real__Z14AvGetAgentTypej(agent);
  const auto it = g_types.find(agent);
  return it == g_types.end() ? 219 : it->second;
}
uint32_t __real__Z16AvSelectGetHoverv();
uint32_t __wrap__Z16AvSelectGetHoverv() { return g_engaged ? g_hover : __real__Z16AvSelectGetHoverv(); }
uint32_t __real__Z20AvGadgetGetKindFlagsj(uint32_t);
uint32_t __wrap__Z20AvGadgetGetKindFlagsj(uint32_t agent) {
  if (!g_engaged) return __real__Z20AvGadgetGetKindFlagsj(agent);
  const auto it = g_gadgetFlags.find(agent);
  return it == g_gadgetFlags.end() ? 0 : it->second;
}
bool __real__Z21MissionCliIsDeveloperv();
bool __wrap__Z21MissionCliIsDeveloperv() { return g_engaged ? g_developer : __real__Z21MissionCliIsDeveloperv(); }
void __real__Z17GmWalkClickGroundRK4Vec2(const Vec2&);
void __wrap__Z17GmWalkClickGroundRK4Vec2(const Vec2& point) {
  if (!g_engaged) return __real__Z17GmWalkClickGroundRK4Vec2(point);
  Rec("walk.click " + Num(point.x) + " " + Num(point.y));
}
void __real__Z17GmWalkCancelClickv();
void __wrap__Z17GmWalkCancelClickv() {
  if (!g_engaged) return __real__Z17GmWalkCancelClickv();
  Rec("walk.cancel");
}
void __real__Z15GmWalkMouseMoveRK4Vec2(const Vec2&);
void __wrap__Z15GmWalkMouseMoveRK4Vec2(const Vec2& point) {
  if (!g_engaged) return __real__Z15GmWalkMouseMoveRK4Vec2(point);
  Rec("walk.move " + Num(point.x) + " " + Num(point.y));
}
void __real__Z20GmWalkButtonsChangedjb(uint32_t, bool);
void __wrap__Z20GmWalkButtonsChangedjb(uint32_t buttons, bool pressed) {
  if (!g_engaged) return __real__Z20GmWalkButtonsChangedjb(buttons, pressed);
  Rec("walk.buttons " + std::to_string(buttons) + " " + std::to_string(pressed ? 1 : 0));
}
void __real__Z18GmWalkLeftReleasedv();
void __wrap__Z18GmWalkLeftReleasedv() {
  if (!g_engaged) return __real__Z18GmWalkLeftReleasedv();
  Rec("walk.leftup");
}
void __real__Z19GmCamNoteWorldClickv();
void __wrap__Z19GmCamNoteWorldClickv() {
  if (!g_engaged) return __real__Z19GmCamNoteWorldClickv();
  Rec("cam.worldclick");
}
void __real__Z12GmCamOnWheelf(float);
void __wrap__Z12GmCamOnWheelf(float notches) {
  if (!g_engaged) return __real__Z12GmCamOnWheelf(notches);
  Rec("cam.wheel " + Num(notches));
}
void __real__Z16GmCamOnMouseMovejRK4Vec2(uint32_t, const Vec2&);
void __wrap__Z16GmCamOnMouseMovejRK4Vec2(uint32_t flags, const Vec2& delta) {
  if (!g_engaged) return __real__Z16GmCamOnMouseMovejRK4Vec2(flags, delta);
  Rec("cam.look " + std::to_string(flags) + " " + Num(delta.x) + " " + Num(delta.y));
}
void __real__Z14FrameLockMousej(uint32_t);
void __wrap__Z14FrameLockMousej(uint32_t button) {
  if (!g_engaged) return __real__Z14FrameLockMousej(button);
  Rec("lock " + std::to_string(button));
}
}  // extern "C"

namespace {

using Lines = std::vector<std::string>;

constexpr uint32_t kMapId = 10;
constexpr uint32_t kControlled = 1;

class GmViewInputTest : public UiCtlFixture {
 protected:
  void SetUp() override {
    UiCtlFixture::SetUp();
    m_maps.assign(size_t{CONST_MISSION_MAPS} * CONST_MISSION_CLIENT_BYTES, 0);
    ConstDataOverrideForTest(CONST_TABLE_MISSION_CLIENT, m_maps.data());
    GmContextCreate();
    m_game = Parent("Game", 0, 0, 1024, 768);
    MissionCliContext* mission = MissionCliGetContext();
    mission->map = 1;
    mission->mapId = mission->ownMapId = kMapId;
    ParamSetFlag(PARAM_FLAG_PERF, 0);
    for (uint32_t row = 0; row < GMVIEW_DLG_ROWS; ++row)
      if (s_floatingDialogs[row].windowPref < GMVIEW_DLG_NO_PREF)
        PrefSetWindowVisible(s_floatingDialogs[row].windowPref, false);
    m_view = FrameCreate(m_game, 0x80, 6, GmViewFrameProc, 0, nullptr);
    FrameSetLayer(m_view, -1);
    GmViewState& state = GmViewGetState();
    state.flags &= ~(GMVIEW_STATE_NO_CLICK_WALK | GMVIEW_STATE_NO_CLICK_INTERACT);
    GmWindowFakeClear();
    GmInputFakeReset();
    GmInputFakeEngage(true);
    g_gmItemFakesEngaged = true;
    g_gmItemFakeCalls.clear();
    g_gmFakeActionKeyHeld = false;
    GmViewNoticeFakesEngage(true);
    GmViewNoticeFakeAgent(kControlled, 0, 1);
    GmViewNoticeFakeControlled(kControlled);
    g_engaged = true;
    g_calls.clear();
    g_pick = g_hover = 0;
    g_types.clear();
    g_gadgetFlags.clear();
    g_developer = false;
  }
  void TearDown() override {
    g_engaged = false;
    GmViewNoticeFakesEngage(false);
    g_gmItemFakesEngaged = false;
    GmInputFakeReset();
    GmWindowFakeClear();
    GmViewGetState().observing = false;
    if (m_view && FrameIsValid(m_view)) FrameDestroy(m_view);
    ItemCliReset();
    GmCamReset();
    GmContextDestroy();
    MissionCliGetContext()->map = 0;
    ConstDataOverrideForTest(CONST_TABLE_MISSION_CLIENT, nullptr);
    UiCtlFixture::TearDown();
  }

  // Every recorded call since the last take: the walking, pick and camera
  // input calls, then the camera modes and selections, then the sends.
  Lines Take() {
    Lines lines;
    lines.swap(g_calls);
    for (std::string& line : GmViewNoticeFakeTake()) lines.push_back(std::move(line));
    for (std::string& line : GmInputFakeTake()) lines.push_back(std::move(line));
    lines.insert(lines.end(), g_gmItemFakeCalls.begin(), g_gmItemFakeCalls.end());
    g_gmItemFakeCalls.clear();
    return lines;
  }

  // A frame message straight to the game view's procedure (the input
  // messages cannot be sent).
  void Send(uint32_t msg, void* param) {
    FrameMsgHeader hdr{m_view, msg, nullptr, 0, 0, 0};
    GmViewFrameProc(&hdr, param, nullptr);
  }
  void Mouse(uint32_t msg, uint32_t button, uint32_t held, float x = 0.25f, float y = -0.5f,
             uint32_t dbl = 0, uint32_t mods = 0, uint32_t over = 1) {
    FrameMsgMouse mouse{button, dbl, x, y, over, held, mods};
    Send(msg, &mouse);
  }
  int32_t Query(uint32_t kind, const void* data, int32_t start = -1, float x = 0.5f, float y = 0.5f) {
    int32_t result = start;
    FrameMsgDrag drag{x, y, kind, data, 0, &result, 0, 0};
    Send(FRAME_MSG_DRAG_OVER, &drag);
    return result;
  }
  void Drop(uint32_t kind, const void* data, int32_t accepted) {
    int32_t result = accepted;
    FrameMsgDrag drag{0.5f, 0.5f, kind, data, 0, &result, 0, 0};
    Send(FRAME_MSG_DRAG_DROP, &drag);
  }
  void SetMapWord(unsigned word, uint32_t value) {
    std::memcpy(m_maps.data() + size_t{kMapId} * CONST_MISSION_CLIENT_BYTES + 4 * word, &value, 4);
  }

  std::vector<uint8_t> m_maps;
  FrameId m_game = 0;
  FrameId m_view = 0;
};

// Buttons as the frame system numbers them: 0 left, 1 middle, 2 right; held
// masks 1, 2, 4.
enum : uint32_t { LEFT = 0, MIDDLE = 1, RIGHT = 2 };

// The right and the middle button start mouse-look (camera mode 5) once
// between them, each locking the mouse for itself; releasing either ends it.
TEST_F(GmViewInputTest, RightAndMiddleLookOnce) {
  Mouse(FRAME_MSG_MOUSE_DOWN, RIGHT, 4);
  EXPECT_EQ(Take(), (Lines{"lock 2", "walk.buttons 4 1", "cam.mode 5 1"}));
  Mouse(FRAME_MSG_MOUSE_DOWN, MIDDLE, 6);
  EXPECT_EQ(Take(), (Lines{"walk.buttons 6 1"}));
  Mouse(FRAME_MSG_MOUSE_UP, RIGHT, 2);
  EXPECT_EQ(Take(), (Lines{"walk.buttons 2 0", "cam.mode 5 0"}));
  Mouse(FRAME_MSG_MOUSE_UP, MIDDLE, 0);
  EXPECT_EQ(Take(), (Lines{"walk.buttons 0 0", "cam.mode 5 0"}));
  // The middle button first.
  Mouse(FRAME_MSG_MOUSE_DOWN, MIDDLE, 2);
  EXPECT_EQ(Take(), (Lines{"lock 1", "walk.buttons 2 1", "cam.mode 5 1"}));
  Mouse(FRAME_MSG_MOUSE_DOWN, RIGHT, 6);
  EXPECT_EQ(Take(), (Lines{"walk.buttons 6 1"}));
  // The left button released: the walking controls hear it.
  Mouse(FRAME_MSG_MOUSE_UP, LEFT, 6);
  EXPECT_EQ(Take(), (Lines{"walk.leftup", "walk.buttons 6 0"}));
  // While looking, relative motion goes to the camera with the held buttons.
  Mouse(FRAME_MSG_MOUSE_MOVE_RELATIVE, 0, 6, 3.0f, -2.0f);
  EXPECT_EQ(Take(), (Lines{"cam.look 6 3 -2"}));
  // Observing: the camera still looks, the walking controls hear nothing.
  GmViewGetState().observing = true;
  Mouse(FRAME_MSG_MOUSE_UP, RIGHT, 2);
  EXPECT_EQ(Take(), (Lines{"cam.mode 5 0"}));
  Mouse(FRAME_MSG_MOUSE_UP, LEFT, 0);
  EXPECT_EQ(Take(), Lines{});
}

// The left click alone: the agent under the cursor is selected through notice
// 0x100000B1 (with the double-click flag); on nothing the ground is walked to,
// except while observing, with click-walking off, while key action 208 is
// held or on map 467. A point that is no number does nothing.
TEST_F(GmViewInputTest, LeftClickSelectsOrWalks) {
  struct Case {
    const char* what;
    bool observing;
    uint32_t flags;
    uint32_t map;
    uint32_t pick;
    uint32_t dbl;
    bool walks;
  };
  const Case cases[] = {
      {"ground", false, 0, kMapId, 0, 0, true},
      {"ground, observing", true, 0, kMapId, 0, 0, false},
      {"ground, click-walking off", false, GMVIEW_STATE_NO_CLICK_WALK, kMapId, 0, 0, false},
      {"ground, 208 held", false, GMVIEW_STATE_HOLD_208, kMapId, 0, 0, false},
      {"ground, map 467", false, 0, 467, 0, 0, false},
      {"an agent", false, 0, kMapId, 7, 0, false},
      {"an agent, double click", false, 0, kMapId, 7, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GmViewState& state = GmViewGetState();
    state.observing = c.observing;
    state.flags = (state.flags & ~(GMVIEW_STATE_NO_CLICK_WALK | GMVIEW_STATE_HOLD_208)) | c.flags;
    state.mapId = c.map;
    g_pick = c.pick;
    GmViewNoticeFakeAgent(7, 0, 3);
    GmInputFakeState().coreKinds[7] = GM_CORE_ACTION_ATTACK;
    Mouse(FRAME_MSG_MOUSE_DOWN, LEFT, 1, 0.25f, -0.5f, c.dbl);
    Lines expected{c.observing ? "pick 67118811 0.25 -0.5" : "pick 100673243 0.25 -0.5"};
    if (c.walks) {
      expected.push_back("cam.worldclick");
      expected.push_back("walk.click 0.25 -0.5");
    }
    // The view hears its own broadcast: the selection and the interaction.
    if (c.pick && !c.observing) expected.push_back("cam.worldclick");
    if (!c.observing) expected.push_back("walk.buttons 1 1");
    if (c.pick) {
      expected.push_back("select 7");
      expected.push_back("cam.selection");
    }
    if (c.pick && !c.observing)
      expected.push_back(std::string("core.perform 0 7 ") + (c.dbl ? "0" : "1"));
    EXPECT_EQ(Take(), expected);
    state.mapId = kMapId;
  }
  // Non-finite points.
  GmViewGetState().observing = false;
  GmViewGetState().flags &= ~(GMVIEW_STATE_NO_CLICK_WALK | GMVIEW_STATE_HOLD_208);
  Mouse(FRAME_MSG_MOUSE_DOWN, LEFT, 1, std::numeric_limits<float>::quiet_NaN(), 0.0f);
  EXPECT_EQ(Take(), Lines{"walk.buttons 1 1"});
  Mouse(FRAME_MSG_MOUSE_DOWN, LEFT, 1, 0.0f, std::numeric_limits<float>::infinity());
  EXPECT_EQ(Take(), Lines{"walk.buttons 1 1"});
  // The left button with another held cancels the click-walk (not observing).
  Mouse(FRAME_MSG_MOUSE_DOWN, LEFT, 5);
  EXPECT_EQ(Take(), (Lines{"walk.cancel", "walk.buttons 5 1"}));
  GmViewGetState().observing = true;
  Mouse(FRAME_MSG_MOUSE_DOWN, LEFT, 5);
  EXPECT_EQ(Take(), Lines{});
}

// Alt+Ctrl+Shift: a developer picks with mask 219 and the camera follows the
// agent; anyone else clicks as usual.
TEST_F(GmViewInputTest, DeveloperPick) {
  g_pick = 9;
  GmViewNoticeFakeAgent(9, 0, 1);
  g_developer = true;
  Mouse(FRAME_MSG_MOUSE_DOWN, LEFT, 1, 0.0f, 0.0f, 0, 7);
  EXPECT_EQ(Take(), (Lines{"pick 219 0 0", "walk.buttons 1 1", "cam.subject 9"}));
  Mouse(FRAME_MSG_MOUSE_DOWN, LEFT, 1, 0.0f, 0.0f, 0, 6);
  const Lines plain = Take();
  ASSERT_FALSE(plain.empty());
  EXPECT_EQ(plain[0], "pick 100673243 0 0");
  g_developer = false;
  Mouse(FRAME_MSG_MOUSE_DOWN, LEFT, 1, 0.0f, 0.0f, 0, 7);
  const Lines other = Take();
  ASSERT_FALSE(other.empty());
  EXPECT_EQ(other[0], "pick 100673243 0 0");
}

// Nothing while the world map covers the screen or a cinematic runs; the
// wheel zooms in notches of 120 otherwise.
TEST_F(GmViewInputTest, ButtonsAndWheelWaitForTheWorld) {
  Mouse(FRAME_MSG_MOUSE_WHEEL, uint32_t(-240), 0);
  EXPECT_EQ(Take(), Lines{"cam.wheel -2"});
  GmCamSetMode(GMCAM_MODE_CINEMATIC, 1);
  Take();
  Mouse(FRAME_MSG_MOUSE_WHEEL, 120, 0);
  Mouse(FRAME_MSG_MOUSE_DOWN, RIGHT, 4);
  Mouse(FRAME_MSG_MOUSE_DOWN, LEFT, 1);
  EXPECT_EQ(Take(), Lines{});
  GmCamSetMode(GMCAM_MODE_CINEMATIC, 0);
  Take();
}

// The move stores the point (bit 0x1 when it moved), bit 0x100 follows the
// inside flag, bit 0x200 is cleared and the walking controls hear it.
TEST_F(GmViewInputTest, MouseMoveKeepsTheHoverPoint) {
  GmViewState& state = GmViewGetState();
  state.hoverPoint = {0.1f, 0.2f};
  state.flags = (state.flags & ~(GMVIEW_STATE_CURSOR_MOVED | GMVIEW_STATE_CURSOR_INSIDE)) |
                GMVIEW_STATE_PICK_DROP;
  Mouse(FRAME_MSG_MOUSE_MOVE, 0, 0, 0.1f, 0.2f, 0, 0, 1);
  EXPECT_EQ(state.flags & (GMVIEW_STATE_CURSOR_MOVED | GMVIEW_STATE_CURSOR_INSIDE | GMVIEW_STATE_PICK_DROP),
            GMVIEW_STATE_CURSOR_INSIDE);
  Mouse(FRAME_MSG_MOUSE_MOVE, 0, 0, 0.3f, 0.2f, 0, 0, 0);
  EXPECT_EQ(state.flags & (GMVIEW_STATE_CURSOR_MOVED | GMVIEW_STATE_CURSOR_INSIDE),
            GMVIEW_STATE_CURSOR_MOVED);
  EXPECT_EQ(state.hoverPoint.x, 0.3f);
  EXPECT_EQ(Take(), (Lines{"walk.move 0.1 0.2", "walk.move 0.3 0.2"}));
  state.observing = true;
  Mouse(FRAME_MSG_MOUSE_MOVE, 0, 0, 0.4f, 0.2f);
  EXPECT_EQ(Take(), Lines{});
}

// The drag query by kind and map: the answer written through the result
// pointer, or left as it was.
TEST_F(GmViewInputTest, DragQueryByKind) {
  constexpr uint32_t kItem = 500, kNoDrop = 501, kGadget = 30, kOther = 31;
  ItemCliGeneral(ItemGeneral{kItem, 300, 2, 0, 0, 0, 0, 0, 0});
  ItemCliGeneral(ItemGeneral{kNoDrop, 300, 2, 0, 0, 0, 0, 0x100, 0});
  struct Case {
    const char* what;
    uint32_t mapKind;
    bool cinematic;
    uint32_t kind;
    uint32_t data[3];
    int32_t expected;  // -1: unchanged
  };
  const Case cases[] = {
      {"compass", 1, false, 0, {0, 0, 0}, 1},
      {"gold, game map", 1, false, 3, {5, 0, 0}, 5},
      {"gold, outpost", 0, false, 3, {5, 0, 0}, 0},
      {"gold, cinematic", 1, true, 3, {5, 0, 0}, 0},
      {"item", 1, false, 5, {kItem, 0, 0}, 5},
      {"item, flag 0x100", 1, false, 5, {kNoDrop, 0, 0}, 0},
      {"item, unknown", 1, false, 5, {4711, 0, 0}, 0},
      {"item, outpost", 0, false, 5, {kItem, 0, 0}, 0},
      {"item, cinematic", 1, true, 5, {kItem, 0, 0}, 0},
      {"not a bag", 1, false, 6, {kItem, 0, 0}, 0},
      {"unknown bag", 1, false, 6, {4711, 0, 0}, 0},
      {"kind 7", 0, false, 7, {0, 0, 0}, 5},
      {"skill off a bar, outpost", 0, false, 8, {3, 1, 2}, 5},
      {"skill from outside a bar, outpost", 0, false, 8, {3, 1, 8}, -1},
      {"skill off a bar, game map", 1, false, 8, {3, 1, 2}, -1},
      {"start-menu entry", 1, false, 9, {2, 0, 0}, 9},
      {"start-menu icon", 0, false, 10, {2, 0, 0}, 10},
      {"other kind", 1, false, 11, {0, 0, 0}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GmViewGetState().mapKind = c.mapKind;
    GmCamSetMode(GMCAM_MODE_CINEMATIC, c.cinematic ? 1 : 0);
    EXPECT_EQ(Query(c.kind, c.data), c.expected);
  }
  GmCamSetMode(GMCAM_MODE_CINEMATIC, 0);
  GmViewGetState().mapKind = 1;

  // Kind 15: the point is stored and the drop pick engaged; a gadget that
  // takes drops answers 15, another agent 0, no hover agent leaves it.
  GmViewNoticeFakeAgent(kGadget, 0, 1);
  GmViewNoticeFakeAgent(kOther, 0, 1);
  g_types[kGadget] = 512;
  g_types[kOther] = 512;
  g_gadgetFlags[kGadget] = 4;
  g_gadgetFlags[kOther] = 2;
  GmViewState& state = GmViewGetState();
  state.flags &= ~(GMVIEW_STATE_CURSOR_MOVED | GMVIEW_STATE_CURSOR_INSIDE | GMVIEW_STATE_PICK_DROP);
  state.hoverPoint = {0.5f, 0.5f};
  const uint32_t dye[1] = {77};
  EXPECT_EQ(Query(15, dye, -1, 0.5f, 0.5f), -1);
  EXPECT_EQ(state.flags & (GMVIEW_STATE_CURSOR_MOVED | GMVIEW_STATE_CURSOR_INSIDE | GMVIEW_STATE_PICK_DROP),
            GMVIEW_STATE_CURSOR_INSIDE | GMVIEW_STATE_PICK_DROP);
  g_hover = kGadget;
  EXPECT_EQ(Query(15, dye, -1, 0.6f, 0.5f), 15);
  EXPECT_TRUE(state.flags & GMVIEW_STATE_CURSOR_MOVED);
  g_hover = kOther;
  EXPECT_EQ(Query(15, dye), 0);
  g_types[kOther] = 219;
  g_gadgetFlags[kOther] = 4;
  EXPECT_EQ(Query(15, dye), 0);
}

// A bag dragged over the world is taken only when empty.
TEST_F(GmViewInputTest, DragQueryOfABag) {
  constexpr uint32_t kBagItem = 503;
  ItemClient::CInventory* inventory = ItemCliCreateInventory(50, 0);
  ItemCliGeneral(ItemGeneral{kBagItem, 300, ITEM_TYPE_BAG, 0, 0, 0, 0, 0, 0});
  ItemClient::CBag* bag = ItemCliCreateBag(ITEM_BAG_BASIC, 2, 908, 5, ItemCliFindItem(kBagItem));
  ItemCliInstallBasicBag(inventory, bag, ItemCliFindItem(kBagItem));
  uint32_t bagSlot = 0, count = 0;
  ItemCliGetBagItemSlot(kBagItem, &bagSlot, &count);
  ASSERT_EQ(bagSlot, 2u);
  const uint32_t data[1] = {kBagItem};
  EXPECT_EQ(Query(6, data), 5);
  ItemCliGeneral(ItemGeneral{504, 300, 2, 0, 0, 0, 0, 0, 0});
  ItemCliPlaceItem(ItemCliFindItem(504), bag, 0);
  EXPECT_EQ(Query(6, data), 0);
}

// The drops by kind and accepted kind: the compass gets kind 0; gold drops
// one coin below two, else asks; items go to the drop confirmation; kind 15
// uses the object on the hover agent.
TEST_F(GmViewInputTest, DropsByKind) {
  ItemCliCreateInventory(50, 0);
  ItemCliGeneral(ItemGeneral{500, 300, 2, 0, 0, 0, 0, 0, 0});
  ItemCliDetail(ItemCliFindItem(500), 0, 3, TextEncode(37000), 0, nullptr);
  ItemCliGetContext()->player->coins = 1;
  const uint32_t gold[1] = {1};
  Drop(3, gold, 0);
  EXPECT_EQ(Take(), Lines{});
  Drop(3, gold, 5);
  EXPECT_EQ(Take(), Lines{"send.dropgold 1"});
  ItemCliGetContext()->player->coins = 40;
  Drop(3, gold, 5);
  EXPECT_EQ(Take(), Lines{});
  EXPECT_TRUE(FrameGetChild(m_view, GMVIEW_CODE_GOLD_SPLIT));

  const uint32_t item[1] = {500};
  Drop(5, item, 0);
  EXPECT_FALSE(FrameGetChild(m_view, GMVIEW_CODE_ITEM_SPLIT));
  Drop(5, item, 5);
  EXPECT_TRUE(FrameGetChild(m_view, GMVIEW_CODE_ITEM_SPLIT));
  FrameDestroy(FrameGetChild(m_view, GMVIEW_CODE_ITEM_SPLIT));
  Drop(6, item, 5);
  EXPECT_TRUE(FrameGetChild(m_view, GMVIEW_CODE_ITEM_SPLIT));

  const uint32_t dye[1] = {77};
  GmViewNoticeFakeAgent(30, 0, 1);
  Drop(15, dye, 15);
  EXPECT_EQ(Take(), Lines{});
  g_hover = 30;
  Drop(15, dye, 0);
  EXPECT_EQ(Take(), Lines{});
  Drop(15, dye, 15);
  EXPECT_EQ(Take(), Lines{"send.useon 30 77"});

  // Kind 0: the compass's message 70 with the record.
  GmWindowFakeClear();
  Drop(0, nullptr, 1);
  EXPECT_EQ(Take(), Lines{});
}

// The interaction's kind as a decision table: (view type, allegiance,
// single or double click, flag preference 21 off, key 208 held, controlled
// character dead, second action) -> the core action performed (or none) and
// whether the target is called while the call-target key is held.
TEST_F(GmViewInputTest, InteractionDecisions) {
  constexpr uint32_t kAgent = 7;
  constexpr uint32_t kSingle = FLAG_DUE_TO_CLICK, kDouble = FLAG_DUE_TO_CLICK | FLAG_DBL_CLICK, kKey = 0;
  struct Case {
    uint32_t viewType, allegiance, flags;
    bool noClickInteract, hold208, controlledDead, second;
    uint32_t coreKind;  // the core action module's kind for the agent
    int32_t performed;  // -1: none
    bool callsWhenHeld; // with no action: a call-target send while key 148 is held
  };
  const Case cases[] = {
      // A single click on a hostile character attacks; with preference 21
      // off only a double click does.
      {219, 3, kSingle, false, false, false, false, 0, 0, false},
      {219, 3, kSingle, true, false, false, false, 0, -1, false},
      {219, 3, kDouble, true, false, false, false, 0, 0, false},
      // A single click on a friendly character never interacts.
      {219, 1, kSingle, false, false, false, false, 2, -1, false},
      {219, 2, kSingle, false, false, false, false, 0, -1, false},
      {219, 4, kSingle, false, false, false, false, 1, -1, false},
      {219, 5, kSingle, false, false, false, false, 1, -1, false},
      {219, 6, kSingle, false, false, false, false, 2, 2, false},
      {219, 1, kDouble, false, false, false, false, 2, 2, false},
      {219, 1, kKey, false, false, false, false, 2, 2, false},
      // Other view types follow the module on a single click.
      {512, 1, kSingle, false, false, false, false, 5, 5, false},
      {1024, 1, kSingle, false, false, false, false, 3, 3, false},
      // Key 208 held, or the controlled character dead: nothing; a double
      // click or a key calls the target while the call-target key is held.
      {219, 3, kDouble, false, true, false, false, 0, -1, true},
      {219, 3, kSingle, false, true, false, false, 0, -1, false},
      {219, 3, kKey, false, false, true, false, 0, -1, true},
      // The module's "none".
      {512, 1, kDouble, false, false, false, false, 6, -1, true},
      // The second action: approach unless approach or trade.
      {219, 3, kKey, false, false, false, true, 0, 1, false},
      {219, 6, kKey, false, false, false, true, 2, 1, false},
      {1024, 1, kKey, false, false, false, true, 3, 1, false},
      {512, 1, kKey, false, false, false, true, 5, 1, false},
      {219, 1, kKey, false, false, false, true, 1, 1, false},
      {219, 1, kKey, false, false, false, true, 6, -1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.viewType << " allegiance " << c.allegiance
                                    << " flags " << c.flags << " pref21off " << c.noClickInteract
                                    << " 208 " << c.hold208 << " dead " << c.controlledDead
                                    << " second " << c.second << " core " << c.coreKind);
    GmViewState& state = GmViewGetState();
    state.flags &= ~(GMVIEW_STATE_NO_CLICK_INTERACT | GMVIEW_STATE_HOLD_208);
    if (c.noClickInteract) state.flags |= GMVIEW_STATE_NO_CLICK_INTERACT;
    if (c.hold208) state.flags |= GMVIEW_STATE_HOLD_208;
    GmViewNoticeFakeAgent(kControlled, c.controlledDead ? 0x10 : 0, 1);
    GmViewNoticeFakeAgent(kAgent, 0, c.allegiance);
    g_types[kAgent] = c.viewType;
    GmInputFakeState().coreKinds[kAgent] = c.coreKind;
    for (const bool held : {false, true}) {
      g_gmFakeActionKeyHeld = held;
      GmViewInteract(kAgent, c.second, c.flags);
      Lines expected;
      if (c.performed >= 0) {
        if (c.flags & FLAG_DUE_TO_CLICK) expected.push_back("cam.worldclick");
        expected.push_back("core.perform " + std::to_string(c.performed) + " 7 " +
                           (c.flags == kSingle ? "1" : "0"));
      } else if (held && c.callsWhenHeld) {
        expected.push_back("send.calltarget 10 7");
      }
      EXPECT_EQ(Take(), expected) << "call-target key held " << held;
    }
  }
}

// The interaction does nothing for an invalid agent, while observing, for
// the controlled character itself or without one; a dead target is called
// with 0.
TEST_F(GmViewInputTest, InteractionWithoutAnAction) {
  g_gmFakeActionKeyHeld = true;
  GmInputFakeState().coreKinds[7] = 0;
  GmViewInteract(7, false, 0);  // not a known agent
  GmViewInteract(0, false, 0);
  GmViewNoticeFakeAgent(7, 0x10, 3);
  GmViewGetState().observing = true;
  GmViewInteract(7, false, 0);
  GmViewGetState().observing = false;
  EXPECT_EQ(Take(), Lines{});
  GmViewInteract(kControlled, false, 0);
  EXPECT_EQ(Take(), Lines{"send.calltarget 10 1"});
  GmViewNoticeFakeControlled(0);
  GmViewInteract(7, false, 0);
  EXPECT_EQ(Take(), Lines{"send.calltarget 0 7"});
}

// On maps of regions 7 and 11 (without map flag 0x40000) the fifth attack
// within about five seconds shows hint 2243 for 15 s, then the count starts
// again; the tick drops it by one a second; a hint hidden by the HUD
// customization is not shown.
TEST_F(GmViewInputTest, AttackClicksShowTheHint) {
  std::vector<CharNoticeHint> hints;
  const FrameId listener = FrameCreate(m_game, 0, 99, [](const FrameMsgHeader* hdr, void* param, void* reply) -> uintptr_t {
    if (hdr->msgId == 0x100000DF) {
      auto* out = reinterpret_cast<std::vector<CharNoticeHint>*>(FrameGetUserData(hdr->frameId));
      if (out) out->push_back(*static_cast<CharNoticeHint*>(param));
      return 0;
    }
    return FrameDefProc(hdr, param, reply);
  }, 0, nullptr);
  FrameSetUserData(listener, reinterpret_cast<uintptr_t>(&hints));
  FrameRegisterMessage(listener, 0x100000DF);
  GmViewNoticeFakeAgent(7, 0, 3);
  GmInputFakeState().coreKinds[7] = GM_CORE_ACTION_ATTACK;
  GmViewState& state = GmViewGetState();
  state.clickCounter = 0;

  for (const uint32_t region : {3u, 7u, 11u}) {
    SCOPED_TRACE(region);
    SetMapWord(2, region);
    hints.clear();
    for (int i = 0; i < 5; ++i) GmViewInteract(7, false, 0);
    if (region == 3) {
      EXPECT_TRUE(hints.empty());
      EXPECT_EQ(state.clickCounter, 0.0f);
      continue;
    }
    ASSERT_EQ(hints.size(), 1u);
    EXPECT_EQ(hints[0].hintId, 0x10000000u);
    EXPECT_EQ(std::u16string(hints[0].data), std::u16string(TextEncode(2243)));
    EXPECT_EQ(hints[0].value, 0u);
    EXPECT_EQ(hints[0].ms, 15000u);
    EXPECT_EQ(hints[0].value2, 18u);
    EXPECT_EQ(state.clickCounter, 0.0f);
  }
  // Other kinds do not count; the map flag turns the count off.
  GmInputFakeState().coreKinds[7] = GM_CORE_ACTION_APPROACH;
  for (int i = 0; i < 6; ++i) GmViewInteract(7, false, 0);
  EXPECT_EQ(state.clickCounter, 0.0f);
  GmInputFakeState().coreKinds[7] = GM_CORE_ACTION_ATTACK;
  SetMapWord(4, 0x40000);
  for (int i = 0; i < 6; ++i) GmViewInteract(7, false, 0);
  EXPECT_EQ(state.clickCounter, 0.0f);
  SetMapWord(4, 0);
  // The tick's decay: four clicks, two seconds, three more clicks: 5 again.
  hints.clear();
  for (int i = 0; i < 4; ++i) GmViewInteract(7, false, 0);
  FrameMsgTick tick{};
  tick.smoothed = 2.0f;
  Send(FRAME_MSG_TICK, &tick);
  EXPECT_FLOAT_EQ(state.clickCounter, 2.0f);
  for (int i = 0; i < 2; ++i) GmViewInteract(7, false, 0);
  EXPECT_TRUE(hints.empty());
  GmViewInteract(7, false, 0);
  EXPECT_EQ(hints.size(), 1u);
  // Hidden by the customization: counted, not shown.
  state.hide[GMVIEW_CODE_HINT] |= 1u << GMVIEW_SHOW_CUSTOMIZE;
  hints.clear();
  for (int i = 0; i < 5; ++i) GmViewInteract(7, false, 0);
  EXPECT_TRUE(hints.empty());
  EXPECT_EQ(state.clickCounter, 0.0f);
  state.hide[GMVIEW_CODE_HINT] = 0;
  FrameDestroy(listener);
  Take();
}

// A selection record whose double click is not due to a click is refused
// before the interaction's assertion; one without interaction only selects.
TEST_F(GmViewInputTest, SelectionNoticesInteract) {
  GmViewNoticeFakeAgent(7, 0, 3);
  GmInputFakeState().coreKinds[7] = GM_CORE_ACTION_ATTACK;
  UiMsgGameSelect bad{FLAG_DBL_CLICK, 7};
  FrameSendMessage(m_view, 0x100000B1, &bad, nullptr);
  EXPECT_EQ(Take(), Lines{"select 7"});
  UiMsgGameSelect quiet{FLAG_DUE_TO_CLICK | FLAG_NO_INTERACT, 7};
  FrameSendMessage(m_view, 0x100000B1, &quiet, nullptr);
  EXPECT_EQ(Take(), (Lines{"select 7", "cam.selection"}));
  UiMsgGameSelect click{FLAG_DUE_TO_CLICK | FLAG_DBL_CLICK, 7};
  FrameSendMessage(m_view, 0x100000B1, &click, nullptr);
  EXPECT_EQ(Take(), (Lines{"cam.worldclick", "select 7", "cam.selection", "core.perform 0 7 0"}));
}

}  // namespace
