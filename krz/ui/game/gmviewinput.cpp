// The game view's world input: mouse buttons, moves and the wheel on the
// world, mouse-look, the drag queries and drops of the HUD's and the windows'
// drags, and the interaction a click or a key starts with an agent.
//
// Mouse records come as the frame system delivers them: buttons 0 left,
// 1 middle, 2 right; held masks 1, 2 and 4. The game view's points are
// normalised (-1..1) and go to the picks and the walking controls as they are.
#include <cmath>
#include <cstring>

#include "base/rtl/assert.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frkey.h"
#include "engine/frame/frmouse.h"
#include "engine/text/text.h"
#include "krz/agentview/avapi.h"
#include "krz/agentview/avchar.h"
#include "krz/agentview/avselect.h"
#include "krz/char/charcli.h"
#include "krz/char/charclinotice.h"
#include "krz/char/cli/charclientry.h"
#include "krz/char/cli/charclirequest.h"
#include "krz/const/constdata.h"
#include "krz/item/itemcli.h"
#include "krz/mission/missioncli.h"
#include "krz/ui/game/gmcam.h"
#include "krz/ui/game/gmchatkey.h"
#include "krz/ui/game/gmcoreaction.h"
#include "krz/ui/game/gmview_internal.h"
#include "krz/ui/game/gmviewdialogs.h"
#include "krz/ui/game/gmwalk.h"

namespace {

GmViewState& State() { return GmViewGetState(); }

// Mouse buttons and held masks as the frame system gives them.
enum : uint32_t {
  BUTTON_LEFT = 0,
  BUTTON_MIDDLE = 1,
  BUTTON_RIGHT = 2,
  HELD_LEFT = 1,
  HELD_MIDDLE = 2,
  HELD_RIGHT = 4,
};
constexpr uint32_t kModsAltCtrlShift = 7;

// Agent pick masks.
constexpr uint32_t kPickObserving = 0x40026DB;
constexpr uint32_t kPickPlaying = 0x60026DB;
constexpr uint32_t kPickDeveloper = 219;

// The map where clicking the ground never walks.
constexpr uint32_t kMapNoGroundWalk = 467;

// Agent view types and the gadget flag a drop of kind 15 needs.
constexpr uint32_t kViewTypeCharacter = 219;
constexpr uint32_t kGadgetFlagAcceptsDrop = 4;
constexpr uint32_t kCharFlagDead = 0x10;
constexpr uint32_t kItemFlagNoDrop = 0x100;
constexpr uint32_t kBagSlotNone = 21;
constexpr uint32_t kSkillFromOutsideBar = 8;

// The compass takes drops of kind 0 (message 70 with the record and a reply
// word).
constexpr uint32_t kCompassMsgDrop = 70;

// The kind-0 click hint: on maps of regions 7 and 11 without map flag 0x40000.
enum : unsigned { MAP_RECORD_REGION = 2, MAP_RECORD_FLAGS = 4 };
constexpr uint32_t kMapFlagNoClickHint = 0x40000;
constexpr uint32_t kRegionHintA = 7, kRegionHintB = 11;
constexpr float kClickHintCount = 5.0f;
constexpr uint32_t kNoticeHint = 0x100000DF;
constexpr uint32_t kHintId = 0x10000000;
constexpr uint32_t kTextClickHint = 2243;
constexpr uint32_t kHintMs = 15000;
constexpr uint32_t kHintValue = 18;

constexpr uint32_t kCallTargetCharacter = 10;
constexpr uint32_t kCallTargetDead = 0;

uint32_t MapWord(unsigned word) {
  const uint32_t mapId = State().mapId;
  if (mapId >= CONST_MISSION_MAPS) return 0;
  uint32_t value;
  std::memcpy(&value, ConstMissionGetClientData(mapId) + 4 * word, sizeof value);
  return value;
}

bool IsFinite(const Vec2& point) { return std::isfinite(point.x) && std::isfinite(point.y); }
bool SamePoint(const Vec2& a, const Vec2& b) { return a.x == b.x && a.y == b.y; }

bool GameMapNoCinematic() { return State().mapKind == 1 && !GmViewIsCinematic(); }

// Stores the cursor point: bit 0x1 when it moved.
void StoreHoverPoint(const Vec2& point) {
  GmViewState& state = State();
  if (SamePoint(point, state.hoverPoint)) return;
  state.hoverPoint = point;
  state.flags |= GMVIEW_STATE_CURSOR_MOVED;
}

void SetFlag(uint32_t flag, bool on) {
  if (on)
    State().flags |= flag;
  else
    State().flags &= ~flag;
}

// The first word of a drag's data block (a HUD drag's item, amount or entry),
// 0 without data.
uint32_t DragWord(const FrameMsgDrag& drag, unsigned index) {
  if (!drag.data) return 0;
  uint32_t value;
  std::memcpy(&value, static_cast<const uint8_t*>(drag.data) + 4 * index, sizeof value);
  return value;
}

// The left button alone at a point: a developer's pick with Alt+Ctrl+Shift,
// else the agent under the cursor is selected, or the ground walked to.
void LeftClick(FrameId view, const FrameMsgMouse& mouse, const Vec2& point) {
  GmViewState& state = State();
  GmViewCloseNpcDialogs(view);
  FrameSetFocus(0);
  if (mouse.modifiers == kModsAltCtrlShift && MissionCliIsDeveloper()) {
    const uint32_t agent = AvPickAgent(kPickDeveloper, point);
    if (agent && AvValidate(agent)) GmCamSetSubject(agent);
    return;
  }
  const uint32_t agent = AvPickAgent(state.observing ? kPickObserving : kPickPlaying, point);
  if (agent && AvValidate(agent)) {
    UiMsgGameSelect select{FLAG_DUE_TO_CLICK | ((mouse.doubleClick & 1) ? FLAG_DBL_CLICK : 0u), agent};
    FrameBroadcast(0x100000B1, &select, nullptr);
    return;
  }
  if (state.observing || (state.flags & (GMVIEW_STATE_NO_CLICK_WALK | GMVIEW_STATE_HOLD_208)) ||
      state.mapId == kMapNoGroundWalk)
    return;
  GmCamNoteWorldClick();
  GmWalkClickGround(point);
}

// The kind-0 counter of the maps that teach clicking: the fifth click within
// about five seconds shows the hint and starts the count again.
void CountAttackClick() {
  if (MapWord(MAP_RECORD_FLAGS) & kMapFlagNoClickHint) return;
  const uint32_t region = MapWord(MAP_RECORD_REGION);
  if (region != kRegionHintA && region != kRegionHintB) return;
  GmViewState& state = State();
  state.clickCounter += 1.0f;
  if (state.clickCounter < kClickHintCount) return;
  state.clickCounter = 0.0f;
  if (state.hide[GMVIEW_CODE_HINT] & (1u << GMVIEW_SHOW_CUSTOMIZE)) return;
  CharNoticeHint hint{kHintId, TextEncode(kTextClickHint), 0, kHintMs, kHintValue};
  FrameBroadcast(kNoticeHint, &hint, nullptr);
}

}  // namespace

void GmViewOnMouseButton(FrameId view, const FrameMsgMouse& mouse) {
  GmViewState& state = State();
  if (GmViewIsWorldMapOpaque(view) || GmViewIsCinematic()) return;
  const uint32_t held = mouse.buttonState;
  // 1. The right and the middle button look with the mouse; pressed together
  // they start it once.
  if (mouse.button == BUTTON_RIGHT && !(held & HELD_MIDDLE)) {
    GmCamSetMode(GMCAM_MODE_DRAG, 1);
    FrameLockMouse(BUTTON_RIGHT);
  } else if (mouse.button == BUTTON_MIDDLE && !(held & HELD_RIGHT)) {
    GmCamSetMode(GMCAM_MODE_DRAG, 1);
    FrameLockMouse(BUTTON_MIDDLE);
  }
  if (mouse.button == BUTTON_LEFT) {
    const Vec2 point{mouse.x, mouse.y};
    if (held == HELD_LEFT) {
      // 2. A point that is no number does nothing.
      if (IsFinite(point)) LeftClick(view, mouse, point);
    } else if (!state.observing) {
      // 3. The left button with another: no click-walking.
      GmViewCloseNpcDialogs(view);
      GmWalkCancelClick();
    }
  }
  // 4.
  if (!state.observing) GmWalkButtonsChanged(held, true);
}

void GmViewOnMouseMove(FrameId view, const FrameMsgMouse& mouse) {
  (void)view;
  GmViewState& state = State();
  const Vec2 point{mouse.x, mouse.y};
  StoreHoverPoint(point);
  SetFlag(GMVIEW_STATE_CURSOR_INSIDE, mouse.over != 0);
  state.flags &= ~GMVIEW_STATE_PICK_DROP;
  if (!state.observing) GmWalkMouseMove(point);
}

void GmViewOnMouseUp(FrameId view, const FrameMsgMouse& mouse) {
  (void)view;
  const GmViewState& state = State();
  if (mouse.button == BUTTON_LEFT) {
    if (!state.observing) GmWalkLeftReleased();
  } else if (mouse.button == BUTTON_RIGHT || mouse.button == BUTTON_MIDDLE) {
    GmCamSetMode(GMCAM_MODE_DRAG, 0);
  }
  if (!state.observing) GmWalkButtonsChanged(mouse.buttonState, false);
}

void GmViewOnMouseWheel(FrameId view, const FrameMsgMouse& mouse) {
  if (GmViewIsWorldMapOpaque(view) || GmViewIsCinematic()) return;
  GmCamOnWheel(static_cast<float>(static_cast<int32_t>(mouse.button)) / 120.0f);
}

void GmViewOnMouseLook(const FrameMsgMouse& mouse) {
  GmCamOnMouseMove(mouse.buttonState, Vec2{mouse.x, mouse.y});
}

void GmViewQueryCursor(const FrameMsgDrag& drag) {
  if (!drag.resultPtr) return;
  int32_t& result = *drag.resultPtr;
  switch (drag.kind) {
    case GMVIEW_DRAG_COMPASS:
      result = 1;
      break;
    case GMVIEW_DRAG_GOLD:
      result = GameMapNoCinematic() ? 5 : 0;
      break;
    case GMVIEW_DRAG_ITEM: {
      const uint32_t item = DragWord(drag, 0);
      result = GameMapNoCinematic() && item && ItemCliValidate(item) &&
                       !(ItemCliGetData(item)->flags & kItemFlagNoDrop)
                   ? 5
                   : 0;
      break;
    }
    case GMVIEW_DRAG_BAG: {
      const uint32_t item = DragWord(drag, 0);
      uint32_t bag = kBagSlotNone, count = 0;
      if (item && ItemCliValidate(item)) ItemCliGetBagItemSlot(item, &bag, &count);
      result = GameMapNoCinematic() && bag != kBagSlotNone && count == 0 ? 5 : 0;
      break;
    }
    case GMVIEW_DRAG_KIND_7:
      result = 5;
      break;
    case GMVIEW_DRAG_SKILL:
      // A skill dragged off a skill bar is dropped on an outpost-like map.
      if (State().mapKind == 0 && drag.data && DragWord(drag, 2) != kSkillFromOutsideBar) result = 5;
      break;
    case GMVIEW_DRAG_START_MENU_ENTRY:
    case GMVIEW_DRAG_START_MENU_ICON:
      result = static_cast<int32_t>(drag.kind);
      break;
    case GMVIEW_DRAG_USE_ON_AGENT: {
      StoreHoverPoint(Vec2{drag.x, drag.y});
      State().flags |= GMVIEW_STATE_CURSOR_INSIDE | GMVIEW_STATE_PICK_DROP;
      const uint32_t hover = AvSelectGetHover();
      if (hover && AvValidate(hover))
        result = AvGetAgentType(hover) == AV_AGENT_TYPE_GADGET &&
                         (AvGadgetGetKindFlags(hover) & kGadgetFlagAcceptsDrop)
                     ? int32_t{GMVIEW_DRAG_USE_ON_AGENT}
                     : 0;
      break;
    }
    default:
      break;
  }
}

void GmViewOnDrop(FrameId view, const FrameMsgDrag& drag) {
  const int32_t accepted = drag.resultPtr ? *drag.resultPtr : 0;
  switch (drag.kind) {
    case GMVIEW_DRAG_COMPASS:
      if (const FrameId compass = FrameGetChild(view, GMVIEW_CODE_COMPASS)) {
        uintptr_t answer = 0;
        FrameSendMessage(compass, kCompassMsgDrop, const_cast<FrameMsgDrag*>(&drag), &answer);
      }
      break;
    case GMVIEW_DRAG_GOLD:
      if (accepted == 5) GmViewDropGold(view);
      break;
    case GMVIEW_DRAG_ITEM:
    case GMVIEW_DRAG_BAG:
      if (accepted == 5) GmViewConfirmItemDrop(view, DragWord(drag, 0));
      break;
    case GMVIEW_DRAG_USE_ON_AGENT:
      if (accepted == int32_t{GMVIEW_DRAG_USE_ON_AGENT}) {
        const uint32_t hover = AvSelectGetHover();
        if (hover && AvValidate(hover)) CharCliSendAction80(hover, DragWord(drag, 0));
      }
      break;
    default:
      break;
  }
}

uint32_t GmViewInteractionKind(uint32_t agent, uint32_t secondAction, uint32_t selectFlags) {
  const GmViewState& state = State();
  const bool singleClick = (selectFlags & (FLAG_DBL_CLICK | FLAG_DUE_TO_CLICK)) == FLAG_DUE_TO_CLICK;
  if (state.flags & GMVIEW_STATE_HOLD_208) return GM_CORE_ACTION_NONE;
  if (singleClick && (state.flags & GMVIEW_STATE_NO_CLICK_INTERACT)) return GM_CORE_ACTION_NONE;
  const uint32_t controlled = CharCliAgentGetControlled();
  if (!controlled) return GM_CORE_ACTION_NONE;
  if (AvGetCharFlags(controlled) & kCharFlagDead) return GM_CORE_ACTION_NONE;
  if (agent == controlled) return GM_CORE_ACTION_NONE;
  if (singleClick && AvGetAgentType(agent) == kViewTypeCharacter) {
    const uint32_t allegiance = AvGetCharAllegiance(agent);
    if (allegiance == 1 || allegiance == 2 || allegiance == 4 || allegiance == 5)
      return GM_CORE_ACTION_NONE;
  }
  uint32_t kind = GmCoreActionGetDefault(agent);
  if (secondAction && kind <= GM_CORE_ACTION_GADGET && kind != GM_CORE_ACTION_APPROACH &&
      kind != GM_CORE_ACTION_TRADE)
    kind = GM_CORE_ACTION_APPROACH;
  return kind;
}

void GmViewInteract(uint32_t agent, uint32_t secondAction, uint32_t selectFlags) {
  ASSERTMSG(!(selectFlags & FLAG_NO_INTERACT), "!(selectFlags & UiMsgGameSelect::FLAG_NO_INTERACT)");
  ASSERTMSG(!((selectFlags & FLAG_DBL_CLICK) && !(selectFlags & FLAG_DUE_TO_CLICK)),
            "!( (selectFlags & UiMsgGameSelect::FLAG_DBL_CLICK) && !(selectFlags & "
            "UiMsgGameSelect::FLAG_DUE_TO_CLICK) )");
  // 1.
  if (!agent || !AvValidate(agent) || State().observing) return;
  const bool singleClick = (selectFlags & (FLAG_DBL_CLICK | FLAG_DUE_TO_CLICK)) == FLAG_DUE_TO_CLICK;
  // 2.
  const uint32_t kind = GmViewInteractionKind(agent, secondAction, selectFlags);
  // 3. No interaction: a double click or a key may still call the target.
  if (kind == GM_CORE_ACTION_NONE) {
    if (singleClick || !GmChatIsActionKeyHeld()) return;
    CharCliSendCallTarget(AvGetCharFlags(agent) & kCharFlagDead ? kCallTargetDead : kCallTargetCharacter,
                          agent);
    return;
  }
  // 4.
  if (kind == GM_CORE_ACTION_ATTACK) CountAttackClick();
  // 5.
  if (selectFlags & FLAG_DUE_TO_CLICK) GmCamNoteWorldClick();
  // 6. A single click never calls the target to the party.
  GmCoreActionPerform(kind, agent, singleClick);
}
