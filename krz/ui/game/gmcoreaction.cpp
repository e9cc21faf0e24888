// Core actions (see gmcoreaction.h).
#include "krz/ui/game/gmcoreaction.h"

#include <cstring>

#include "base/rtl/assert.h"
#include "base/rtl/handle.h"
#include "engine/agent/agent.h"
#include "engine/frame/frapi.h"
#include "engine/gr/grbuild.h"
#include "engine/text/text.h"
#include "krz/agentview/avagent.h"
#include "krz/agentview/avapi.h"
#include "krz/agentview/avchar.h"
#include "krz/agentview/avselect.h"
#include "krz/char/charcli.h"
#include "krz/char/cli/charclirequest.h"
#include "krz/char/cli/charclivalue.h"
#include "krz/item/itemcli.h"
#include "krz/mission/missioncli.h"
#include "krz/ui/controls/uictldropmenu.h"
#include "krz/ui/controls/uictlinstance.h"
#include "krz/ui/game/gmchatkey.h"
#include "krz/ui/game/gmwalk.h"

namespace {

// Works out which actions a target agent offers, lists them in a drop menu and carries out the
// chosen one. OfferFor holds the rules, and both the menu list and the default action come from
// it. The control keeps one target, set by frame messages, and fills its menu from that target
// when the menu opens. A choice goes through GmCoreActionOnChosen to GmCoreActionPerform, which
// sends a character request, walks to a point or broadcasts a notice. Targets are validated again
// at the choice, because the agent may be gone by then.
constexpr uint32_t kCharFlagDead = 0x10;
constexpr uint32_t kMapOutpost = 0, kMapGame = 1;
constexpr uint32_t kWeaponFlag = 1u << 25;
constexpr uint32_t kEquipSlotWeapon = 0;
// Kinds of the call request (client message 33).
constexpr uint32_t kCallDead = 0, kCallApproach = 3, kCallLiving = 10;
// The order in which the offered world actions follow the default.
constexpr uint32_t kDisplayOrder[WORLD_ACTIONS] = {0, 3, 5, 1, 2, 4};
// The colour rectangles' material, as the frames' own plain rectangles.
constexpr uint32_t kColorMaterialFlags = 0x3E0;
constexpr uint32_t kElementFirst = 2, kElementLast = 5;

bool IsCharacter(uint32_t agent) { return AvGetAgentType(agent) == IAgentView::VIEW_TYPE_CHAR; }
bool IsLivingCharacter(uint32_t agent) {
  return IsCharacter(agent) && !(AvGetCharFlags(agent) & kCharFlagDead);
}

// The controlled character's record exists and it is not dead.
bool ControlledAlive() {
  // The flags are read only after the character data is known to exist; no controlled character
  // counts as not alive.
  const uint32_t controlled = CharCliAgentGetControlled();
  return controlled && AvHasCharData(controlled) && !(AvGetCharFlags(controlled) & kCharFlagDead);
}

// The rules of the world actions a target offers: its set (bit w) and its
// default.
struct Offer {
  uint32_t set;
  uint32_t def;
};

constexpr uint32_t Bit(uint32_t w) { return 1u << w; }

// Approach is in the set for each target, whatever its type. The default may still be
// GM_CORE_ACTION_NONE, so callers must test it before using it as a bit number.
Offer OfferFor(uint32_t agent) {
  const uint32_t type = AvGetAgentType(agent);
  if (type == IAgentView::VIEW_TYPE_GADGET)
    return {Bit(GM_CORE_ACTION_APPROACH) | Bit(GM_CORE_ACTION_GADGET), GM_CORE_ACTION_GADGET};
  if (type == IAgentView::VIEW_TYPE_ITEM)
    return {Bit(GM_CORE_ACTION_APPROACH) | Bit(GM_CORE_ACTION_PICK_UP), GM_CORE_ACTION_PICK_UP};
  if (type != IAgentView::VIEW_TYPE_CHAR) return {Bit(GM_CORE_ACTION_APPROACH), GM_CORE_ACTION_NONE};
  Offer offer{Bit(GM_CORE_ACTION_APPROACH), GM_CORE_ACTION_NONE};
  const uint32_t allegiance = AvGetCharAllegiance(agent);
  if (AvGetCharFlags(agent) & kCharFlagDead) {
    offer.def = GM_CORE_ACTION_APPROACH;
  } else if (allegiance < 1 || allegiance > 6) {
    // Outside 1..6 the character can still be approached, but nothing is done by default.
    offer.def = GM_CORE_ACTION_NONE;
  } else if (allegiance == 2 || allegiance == 3) {
    // Allegiances 2 and 3 offer the attack only while the controlled side can make one; otherwise
    // approaching becomes the default.
    if (GmCoreActionCanAttack()) {
      offer.set |= Bit(GM_CORE_ACTION_ATTACK);
      offer.def = GM_CORE_ACTION_ATTACK;
    } else {
      offer.def = GM_CORE_ACTION_APPROACH;
    }
  } else if (allegiance == 6) {
    offer.set |= Bit(GM_CORE_ACTION_TALK);
    offer.def = GM_CORE_ACTION_TALK;
  } else if (MissionCliGetMap() == kMapOutpost && AvIsCharClassFlagged(agent)) {
    // Allegiance 1, 4 or 5: an invitable character on an outpost is talked to.
    offer.set |= Bit(GM_CORE_ACTION_TALK);
    offer.def = GM_CORE_ACTION_TALK;
  } else {
    offer.def = GM_CORE_ACTION_APPROACH;
  }
  // Trade is added on top of the branches above and does not change the default. It also applies
  // to a dead player character. A living player of allegiance 2 therefore offers approach, attack
  // and trade when GmCoreActionCanAttack holds, with attack as the default; allegiance 3 gets no
  // trade.
  if (AvGetCharPlayerId(agent) && allegiance != 3) offer.set |= Bit(GM_CORE_ACTION_TRADE);
  return offer;
}

void Send(FrameId frame, uint32_t msg, uintptr_t value) {
  FrameSendMessage(frame, msg, reinterpret_cast<void*>(value), nullptr);
}

// The element must have passed IsColorElement, because it indexes the colour table unchecked:
// element 2 takes entry 0 and element 5 takes entry 3. The material is built for this one draw,
// and its handle is closed here.
void DrawColorRect(FrameId frame, const FrameDrawElementRecord& record) {
  const uint32_t color = GM_CORE_ACTION_ELEMENT_COLORS[record.element - kElementFirst];
  HGrMaterial material = GrBuildColorMaterial(&color, kColorMaterialFlags, 0);
  FrameContentAddMaterial(frame, record.rect, material, {0, 0}, {1, 1}, record.layer, record.model);
  HandleClose(material);
}

bool IsColorElement(const FrameDrawElementRecord* record) {
  return record && record->element >= kElementFirst && record->element <= kElementLast;
}

// The look of the menu's button: its element kinds 2..5 are the control's
// colour rectangles; everything else is the button's own.
uintptr_t ButtonSkinProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->msgId == FRAME_MSG_DRAW_ELEMENT) {
    const auto* record = static_cast<const FrameDrawElementRecord*>(param);
    if (IsColorElement(record)) {
      DrawColorRect(hdr->frameId, *record);
      return 0;
    }
  }
  return FrameDefProc(hdr, param, reply);
}

// The control's target: one of its fields at a time.
struct GmCoreActionTarget {
  uint32_t agent;
  wchar name[GM_CORE_ACTION_NAME_CHARS];
  uint32_t player;
  uint32_t word;
};

class CoreActionControl : public UiCtlInstance {
 public:
  static bool OnFrameMsg(const FrameMsgHeader* hdr, void* param, void* reply, uintptr_t* result);

  void OnCreate(const uintptr_t*) override {
    const UiCtlDropMenuCreate create{UiCtlDropMenuButtonProc, 0};
    const FrameId menu = FrameCreate(m_frameId, GM_CORE_ACTION_MENU_STYLES, GM_CORE_ACTION_CHILD_MENU,
                                     UiCtlDropMenuProc, reinterpret_cast<uintptr_t>(&create), u"Menu");
    FrameId button = 0;
    // The button belongs to the drop menu, so the menu is asked for it. The added class then draws
    // the colour elements and passes other messages on.
    if (menu) FrameSendMessage(menu, UI_CTL_DROPMENU_MSG_GET_BUTTON, &button, nullptr);
    if (button) FrameAddClass(button, ButtonSkinProc, 0);
  }

  void OnDrawElement(const FrameDrawElementRecord* record) override {
    if (IsColorElement(record)) DrawColorRect(m_frameId, *record);
  }

  void OnChildNotify(const FrameNotifyRecord* rec) override {
    if (!rec || rec->childCode != GM_CORE_ACTION_CHILD_MENU) return;
    if (rec->code == UI_CTL_DROPMENU_NOTIFY_OPENED) {
      // Filled at each opening, so the entries follow the state of the target and the controlled
      // character at that moment.
      GmCoreActionFillMenu(rec->childId, m_target.agent);
    } else if (rec->code == UI_CTL_DROPMENU_NOTIFY_CHOSEN) {
      // The action may end this window: nothing is touched after it.
      GmCoreActionOnChosen(uint32_t(rec->value1), m_target.agent);
    }
  }

  void OnMeasure(const FrameMsgMeasure* msg) override {
    const FrameId menu = Menu();
    if (menu && msg->result) *msg->result = FrameCalcSize(menu, {msg->width, msg->height});
  }

  void OnResized(const FrameMsgRemeasured* msg) override {
    if (const FrameId menu = Menu()) {
      FrameSetRect(menu, {0, 0}, {msg->clientWidth, msg->clientHeight});
    }
  }

  FrameId Menu() const { return FrameGetChild(m_frameId, GM_CORE_ACTION_CHILD_MENU); }

  // A new target: the fields other than the given one are cleared; the open
  // menu is filled again. Zero clears the whole target without a refill.
  void SetTarget(const GmCoreActionTarget& target, bool cleared) {
    m_target = target;
    if (cleared) return;
    if (const FrameId menu = Menu()) Send(menu, UI_CTL_DROPMENU_MSG_REFILL, 0);
  }

  GmCoreActionTarget m_target{};
};

// Takes the target messages, whose ids form one range, and returns false for ids outside it. Each
// message builds a fresh target holding only its own field, so setting a name drops an earlier
// agent. Repeating the present non-zero value returns early and leaves an open menu alone.
bool CoreActionControl::OnFrameMsg(const FrameMsgHeader* hdr, void* param, void*, uintptr_t* result) {
  *result = 0;
  if (hdr->msgId < GM_CORE_ACTION_MSG_SET_AGENT || hdr->msgId > GM_CORE_ACTION_MSG_SET_WORD) return false;
  // Without an instance behind the frame the message is consumed with no effect.
  if (!hdr->param || !*hdr->param) return true;
  auto* self = UiCtlInstanceGet<CoreActionControl>(hdr);
  const auto value = uint32_t(reinterpret_cast<uintptr_t>(param));
  GmCoreActionTarget next{};
  bool zero = false;
  switch (hdr->msgId) {
    case GM_CORE_ACTION_MSG_SET_AGENT:
      // The status control shows party players by player id: their agent
      // may have no view yet, or no more. Such an agent clears the target.
      zero = !value || !AvValidate(value);
      if (!zero && value == self->m_target.agent) return true;
      next.agent = zero ? 0 : value;
      break;
    case GM_CORE_ACTION_MSG_SET_NAME: {
      const auto* name = static_cast<const wchar*>(param);
      zero = !name || !name[0];
      if (!zero) {
        unsigned n = 0;
        // Copies at most GM_CORE_ACTION_NAME_CHARS - 1 characters; the zeroed target supplies the
        // terminator.
        while (n + 1 < GM_CORE_ACTION_NAME_CHARS && name[n]) {
          next.name[n] = name[n];
          ++n;
        }
        // Comparing the whole buffer works because the part after the text is zero in both
        // targets. A name too long to fit is compared in its shortened form.
        if (std::memcmp(next.name, self->m_target.name, sizeof next.name) == 0) return true;
      }
      break;
    }
    case GM_CORE_ACTION_MSG_SET_PLAYER:
      zero = !value;
      if (!zero && value == self->m_target.player) return true;
      next.player = value;
      break;
    default:
      zero = !value;
      if (!zero && value == self->m_target.word) return true;
      next.word = value;
      break;
  }
  self->SetTarget(zero ? GmCoreActionTarget{} : next, zero);
  return true;
}

}  // namespace

// True only when no bundle is carried and the weapon slot holds a known item with the weapon flag.
// A missing inventory, an empty slot or an item that fails validation answers false.
bool GmCoreActionCanAttack() {
  const uint32_t controlled = CharCliAgentGetControlled();
  if (controlled && CharCliAgentGetBundle(controlled)) return false;
  const uint32_t inventory = ItemCliGetInventoryAgent();
  if (!inventory || !ItemCliHasAgentInventory(inventory)) return false;
  uint32_t shown = 0;
  const uint32_t item = ItemCliGetEquippedItem(inventory, kEquipSlotWeapon, &shown);
  if (!item || !ItemCliValidate(item)) return false;
  return (ItemCliGetData(item)->flags & kWeaponFlag) != 0;
}

void GmCoreActionGetList(uint32_t agent, TArray<uint32_t>* list) {
  ASSERTMSG(list, "list");
  list->Clear();
  list->GrowSetCount(CORE_ACTIONS, 0);
  // 1.
  if (!agent || !AvValidate(agent) || MissionCliIsObserver()) return;
  // 2.
  const uint32_t controlled = CharCliAgentGetControlled();
  // The own character, or any target while the controlled character is dead, can only be called.
  if (agent == controlled || (controlled && (AvGetCharFlags(controlled) & kCharFlagDead))) {
    list->Push(CORE_ACTION_CALL_TARGET);
    return;
  }
  // 3.-5.
  const Offer offer = OfferFor(agent);
  uint32_t left = offer.set;
  // The range test comes first so that a default of none is never used as a shift count. The
  // default's bit is then removed, so the loop below does not list it twice. For an item this
  // gives pick up, then approach, then the call.
  if (offer.def < WORLD_ACTIONS && (left & Bit(offer.def))) {
    list->Push(CORE_ACTION_WORLD_FIRST + offer.def);
    left &= ~Bit(offer.def);
  }
  for (uint32_t w : kDisplayOrder)
    if (left & Bit(w)) list->Push(CORE_ACTION_WORLD_FIRST + w);
  list->Push(CORE_ACTION_CALL_TARGET);
}

// Applies the target's rules alone: the observer, own character and dead controlled character
// cases of GmCoreActionGetList are not considered here.
uint32_t GmCoreActionGetDefault(uint32_t agent) {
  ASSERTMSG(AvValidate(agent), "AvValidate(agentId)");
  return OfferFor(agent).def;
}

// The call flag is set when the action key is held and the caller does not suppress it. Most
// actions carry it inside their own request.
void GmCoreActionPerform(uint32_t action, uint32_t agent, bool suppressCall) {
  ASSERTMSG(action < WORLD_ACTIONS, "action < WORLD_ACTIONS");
  ASSERTMSG(AvValidate(agent), "AvValidate(agentId)");
  const bool call = !suppressCall && GmChatIsActionKeyHeld();
  // Attack is handled before the check that the controlled character is alive; its own condition
  // is the map kind. Attacking the automatic target also makes it the selected one.
  if (action == GM_CORE_ACTION_ATTACK) {
    if (MissionCliGetMap() != kMapGame) return;
    CharCliSendAction36(agent, call ? 1 : 0);
    if (AvSelectGetAutoTarget() == agent) AvSelectSetTarget(agent);
    return;
  }
  if (!ControlledAlive()) return;
  switch (action) {
    case GM_CORE_ACTION_APPROACH:
      // A living character is approached by a request naming the agent. Anything else is walked to
      // at the position it has now.
      if (IsLivingCharacter(agent)) {
        CharCliSendAction49(agent);
      } else {
        AgentPoint point{};
        AgentGetPosition(&point, agent);
        GmWalkGoToPoint(point);
      }
      // Neither way of approaching carries the call flag, so the call goes out as a request of its
      // own.
      if (call) CharCliSendCallTarget(kCallApproach, agent);
      break;
    case GM_CORE_ACTION_TALK:
      CharCliSendAction55(agent, call ? 1 : 0);
      break;
    case GM_CORE_ACTION_PICK_UP:
      CharCliSendAction61(agent, call ? 1 : 0);
      break;
    case GM_CORE_ACTION_TRADE: {
      // Listeners get the address of this local, which is valid only during the broadcast.
      uint32_t target = agent;
      FrameBroadcast(GM_CORE_ACTION_NOTICE_TRADE, &target, nullptr);
      break;
    }
    // Only the gadget action is left for this branch.
    default:
      CharCliSendAction79(agent, call ? 1 : 0);
      break;
  }
}

void GmCoreActionOnChosen(uint32_t coreAction, uint32_t agent) {
  // The agent can vanish between opening the menu and choosing, and GmCoreActionPerform asserts a
  // valid one.
  if (!agent || !AvValidate(agent)) return;
  if (coreAction == CORE_ACTION_CALL_TARGET) {
    // A target without character data, such as an item, is called with the same kind as a living
    // character.
    const bool dead = AvHasCharData(agent) && (AvGetCharFlags(agent) & kCharFlagDead);
    CharCliSendCallTarget(dead ? kCallDead : kCallLiving, agent);
    return;
  }
  // Ids outside the world range are dropped before the subtraction below, which would otherwise
  // wrap or give an index past the world actions.
  if (coreAction < CORE_ACTION_WORLD_FIRST || coreAction >= CORE_ACTION_WORLD_TERM) return;
  GmCoreActionPerform(coreAction - CORE_ACTION_WORLD_FIRST, agent, false);
}

void GmCoreActionFillMenu(FrameId menu, uint32_t agent) {
  static constexpr uint32_t kWorldTexts[WORLD_ACTIONS] = {
      GM_CORE_ACTION_TEXT_ATTACK, GM_CORE_ACTION_TEXT_APPROACH, GM_CORE_ACTION_TEXT_TALK,
      GM_CORE_ACTION_TEXT_PICK_UP, GM_CORE_ACTION_TEXT_TRADE, GM_CORE_ACTION_TEXT_GADGET};
  TArray<uint32_t> list;
  GmCoreActionGetList(agent, &list);
  if (!list.Count()) {
    const UiCtlDropMenuEntry entry{CORE_ACTIONS, {nullptr, nullptr, 0, TextEncode(GM_CORE_ACTION_TEXT_NONE)}};
    FrameSendMessage(menu, UI_CTL_DROPMENU_MSG_ADD_DISABLED, const_cast<UiCtlDropMenuEntry*>(&entry), nullptr);
    return;
  }
  for (unsigned i = 0; i < list.Count(); ++i) {
    const uint32_t action = list.Data()[i];
    uint32_t text = GM_CORE_ACTION_TEXT_CALL;
    if (action >= CORE_ACTION_WORLD_FIRST && action < CORE_ACTION_WORLD_TERM) {
      text = kWorldTexts[action - CORE_ACTION_WORLD_FIRST];
      // Uses the same test as GmCoreActionPerform, so the walk text appears exactly where
      // approaching means walking to a point.
      if (action - CORE_ACTION_WORLD_FIRST == uint32_t{GM_CORE_ACTION_APPROACH} && !IsLivingCharacter(agent))
        text = GM_CORE_ACTION_TEXT_WALK;
    }
    const UiCtlDropMenuEntry entry{action, {nullptr, nullptr, 0, TextEncode(text)}};
    FrameSendMessage(menu, UI_CTL_DROPMENU_MSG_ADD, const_cast<UiCtlDropMenuEntry*>(&entry), nullptr);
    // Adding an entry sends a message to the menu; if the frame is gone afterwards, the remaining
    // entries are skipped.
    if (!FrameIsValid(menu)) break;
  }
}

uintptr_t GmCoreActionProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return UiCtlInstanceFrameProc<CoreActionControl>(hdr, param, reply);
}
