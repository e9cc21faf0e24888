// The game view's floating window table, its opener and companions: toggle,
// placement restore and save, reopening at creation, re-titling after a key
// remap, closing, and the notifications the floating windows send their
// parent.
#include "krz/ui/game/gmviewdialogs.h"

#include <iterator>

#include "base/rtl/assert.h"
#include "base/rtl/time.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frform.h"
#include "engine/frame/frkey.h"
#include "engine/frame/frnonclient.h"
#include "engine/frame/frrect.h"
#include "engine/text/text.h"
#include "krz/agentview/avchar.h"
#include "krz/agentview/avselect.h"
#include "krz/char/charcli.h"
#include "krz/const/constfmt.h"
#include "krz/mission/missioncli.h"
#include "krz/pref/prapi.h"
#include "krz/ui/controls/uictldlg.h"
#include "krz/ui/game/gmstartmenubase.h"
#include "krz/ui/game/gmview_internal.h"
#include "krz/ui/game/gmwindowprocs.h"

namespace {
// N and P are upper bounds as well as markers: the title and placement code tests with a
// less-than, so every real title id or preference must be numerically below them.
constexpr uint32_t N = GMVIEW_DLG_NO_TITLE;  // no title
constexpr uint32_t K = GMVIEW_DLG_NO_KEY;    // no key action
constexpr uint32_t I = GMVIEW_DLG_NO_ITEM;   // no start-menu item
// A row carrying GMVIEW_DLG_FLAG_REMEMBER must not use P, because the visibility calls pass
// windowPref on without checking it.
constexpr uint32_t P = GMVIEW_DLG_NO_PREF;   // no window preference
}  // namespace

// Rows that differ from their neighbours are kept as they are: two rows named
// "NPCInteract" (25 the NPC dialogue, 55 the vendor-style NPC window), both
// template load windows on preference 85, row 20 without the popup style and
// with flags 0x20 (read by nothing here), and the agent commanders remember
// their open state without ever being reopened.
constexpr GmFloatingDialogDef s_floatingDialogs[GMVIEW_DLG_ROWS] = {
    {GmAgentCommanderProc, u"AgentCommander0", 0x63, 0x20, 0x1, N, 220, I, 51},
    {GmAgentCommanderProc, u"AgentCommander1", 0x63, 0x20, 0x1, N, 221, I, 52},
    {GmAgentCommanderProc, u"AgentCommander2", 0x63, 0x20, 0x1, N, 222, I, 53},
    {GmAgentCommanderProc, u"AgentCommander3", 0x63, 0x20, 0x1, N, 294, I, 94},
    {GmAgentCommanderProc, u"AgentCommander4", 0x63, 0x20, 0x1, N, 295, I, 95},
    {GmAgentCommanderProc, u"AgentCommander5", 0x63, 0x20, 0x1, N, 296, I, 96},
    {GmAgentCommanderProc, u"AgentCommander6", 0x63, 0x20, 0x1, N, 297, I, 97},
    {GmAnnouncementFrameProc, u"Announcement", 0x59, 0x20, 0x0, 823, K, I, P},
    {Attributes, u"Attributes", 0x59, 0x20, 0x1, 706, 138, 1, 54},
    {AutoTourn, u"AutoTourn", 0x59, 0x20, 0x0, N, K, I, 55},
    {GmDeckBuilderProc, u"DeckBuilder", 0x59, 0x20, 0x1, N, 143, 2, 56},
    {GmDyeFrameProc, u"Dye", 0x59, 0x20, 0x0, 56399, K, I, 57},
    {FeatBoard, u"FeatBoard", 0x59, 0x20, 0x0, N, K, I, P},
    {GmFriendsFrameProc, u"Friends", 0x59, 0x20, 0x1, 1343, 185, 4, 58},
    {Guild, u"Guild", 0x59, 0x20, 0x1, 1344, 186, 5, 59},
    {GmHairFrameProc, u"HairStyle", 0x41, 0x20, 0x0, 84433, K, I, 60},
    {GmHelpGuideProc, u"HelpGuide", 0x59, 0x20, 0x1, 69097, 228, 6, 61},
    {Inventory, u"Inventory", 0x41, 0x20, 0x1, N, 139, 7, 62},
    {InvAccount, u"InvAccount", 0x41, 0x20, 0x0, 795, K, I, 63},
    {InvAggregate, u"InvAggregate", 0x59, 0x20, 0x1, 843, 184, 0, 64},
    {InvAuxiliary, u"InvAuxiliary", 0x41, 0x0, 0x20, 802, K, I, 65},
    {InvEquipSet, u"InvEquipSet", 0x41, 0x20, 0x0, 1161, K, I, P},
    {InvUpgrade, u"InvUpgrade", 0x41, 0x30, 0x0, 39909, K, I, 91},
    {MapWindow, u"MapWindow", 0x59, 0x20, 0x1, N, 182, 9, 66},
    {GmMercenaryRosterProc, u"MercenaryRoster", 0x41, 0x20, 0x0, 93655, K, I, P},
    {GmNpcInteractProc, u"NPCInteract", 0x1, 0x20, 0x0, N, K, I, P},
    {ObserveSelect, u"ObserveSelect", 0x59, 0x20, 0x1, 827, 194, 10, 68},
    {PartyBattle, u"PartyBattle", 0x59, 0x20, 0x0, N, K, I, 71},
    {PartyMinions, u"PartyMinions", 0x59, 0x20, 0x3, 88052, 253, I, 93},
    {PartySearch, u"PartySearch", 0x59, 0x20, 0x1, 52266, 191, 14, 73},
    {GmPetCommanderProc, u"PetCommanderPlayer", 0x63, 0x20, 0x0, N, 223, I, 74},
    {GmPetCommanderProc, u"PetCommanderHero0", 0x63, 0x20, 0x0, N, 224, I, 75},
    {GmPetCommanderProc, u"PetCommanderHero1", 0x63, 0x20, 0x0, N, 225, I, 76},
    {GmPetCommanderProc, u"PetCommanderHero2", 0x63, 0x20, 0x0, N, 226, I, 77},
    {GmPetCommanderProc, u"PetCommanderHero3", 0x63, 0x20, 0x0, N, 254, I, 98},
    {GmPetCommanderProc, u"PetCommanderHero4", 0x63, 0x20, 0x0, N, 255, I, 99},
    {GmPetCommanderProc, u"PetCommanderHero5", 0x63, 0x20, 0x0, N, 256, I, 100},
    {GmPetCommanderProc, u"PetCommanderHero6", 0x63, 0x20, 0x0, N, 257, I, 101},
    {PvpItemCreate, u"PvpItemCreate", 0x59, 0x20, 0x0, 50515, 218, I, 78},
    {QuestFrameProc, u"Quest", 0x59, 0x20, 0x1, 1116, 142, 15, 79},
    {Salvage, u"Salvage", 0x41, 0x30, 0x0, 38526, K, I, 80},
    {ScoreChart, u"ScoreChart", 0x59, 0x20, 0x1, 1151, 189, 16, 81},
    {GmSelectMissionProc, u"SelectMission", 0x59, 0x20, 0x0, 836, K, I, 83},
    {GmSkCaptureProc, u"DlgSkillCapture", 0x59, 0x20, 0x0, 860, K, I, P},
    {GmSkPlaceProc, u"DlgSkillPlace", 0x1, 0x20, 0x0, N, K, I, P},
    {GmSkTomeProc, u"SkillTome", 0x59, 0x20, 0x0, N, K, I, 84},
    {TempltCodeProc, u"TempltCodeEquip", 0x41, 0x20, 0x0, 50525, 209, I, P},
    {TempltCodeProc, u"TempltCodeSkill", 0x41, 0x20, 0x0, 50526, 210, I, P},
    {TempltLoadProc, u"TempltLoadEquip", 0x59, 0x20, 0x0, 50525, 209, I, 85},
    {TempltLoadProc, u"TempltLoadSkill", 0x59, 0x20, 0x0, 50526, 210, I, 85},
    {TempltManage, u"TempltManage", 0x59, 0x20, 0x0, 54203, 211, I, 87},
    {TempltSaveProc, u"TempltSaveEquip", 0x59, 0x20, 0x0, 50530, 212, I, 88},
    {TempltSaveProc, u"TempltSaveSkill", 0x59, 0x20, 0x0, 50531, 213, I, 89},
    {GmTradeFrameProc, u"DlgTrade", 0x41, 0x20, 0x0, N, K, I, 90},
    {Vendor, u"Vendor", 0x59, 0x20, 0x0, N, K, I, P},
    {Vendor, u"NPCInteract", 0x41, 0x20, 0x0, N, K, I, P},
    {GmVoteProc, u"Vote", 0x0, 0x30, 0x0, N, K, I, P},
};
// The array takes its bound from GMVIEW_DLG_ROWS, so this pins that constant to 57 and makes
// adding or removing a row a deliberate edit here.
static_assert(std::size(s_floatingDialogs) == 57);
// A row left out would leave the last one empty.
static_assert(s_floatingDialogs[GMVIEW_DLG_ROWS - 1].proc == GmVoteProc);
// Child codes run without a gap, one per row: row 0 has the first floating code and row 56 the
// last. GmViewOnDialogMoved depends on this when it turns a code back into an index.
static_assert(int32_t{GMVIEW_CODE_FLOATING_FIRST} + int32_t{GMVIEW_DLG_ROWS} - 1 == int32_t{GMVIEW_CODE_FLOATING_LAST});

// Values are positions in s_floatingDialogs, so a row inserted above the template windows shifts
// them all. Kind 0 gives row 46, TempltCodeEquip, and kind 4 gives row 50, TempltManage.
const uint32_t templateToDialogMap[7] = {46, 47, 48, 49, 50, 51, 52};

namespace {

// Messages the game view sends its children on a window's behalf.
constexpr uint32_t kMsgChatCloseEdit = 70;
// Message numbers belong to the receiver, so 70 and 71 each appear twice: the inventory takes both
// as aggregate messages, while chat has its own 70 and the compass and party window their own 71.
constexpr uint32_t kMsgInventoryAggregate2 = 70;
constexpr uint32_t kMsgInventoryAggregate3 = 71;
constexpr uint32_t kMsgForward = 71;
constexpr uint32_t kMsgPartyMission = 73;

// Bounds-checked access to the table. Some callers discard the result and use it only to assert on
// the row before deriving a child code from it.
const GmFloatingDialogDef& Row(uint32_t row) {
  ASSERTMSG(row < std::size(s_floatingDialogs), "dialog < arrsize(s_floatingDialogs)");
  return s_floatingDialogs[row];
}

int32_t RowCode(uint32_t row) { return static_cast<int32_t>(GMVIEW_CODE_FLOATING_FIRST + row); }

// Shows the key found by one FrameEnumKeys call starting at index 0. With no key action, or no key
// found, the window's hotkey text is left untouched.
void SetHotkey(FrameId window, uint32_t keyAction) {
  if (keyAction == GMVIEW_DLG_NO_KEY) return;
  uint32_t index = 0, osKey = 0;
  if (FrameEnumKeys(keyAction, &index, &osKey)) FrameSetHotkeyText(window, ConstKeyGetName(osKey));
}

// Title and hotkey are independent: the Inventory row has no title id, so its title is not set
// here, yet it still gets the hotkey text for key action 139.
void SetTitle(FrameId window, const GmFloatingDialogDef& def) {
  if (def.titleTextId < GMVIEW_DLG_NO_TITLE) FrameSetTitle(window, TextEncode(def.titleTextId));
  SetHotkey(window, def.keyAction);
}

// The trade button's direct hide reason; the button shows while no reason
// hides it.
void ApplyTradeButton(FrameId view, bool hidden) {
  GmViewSetControlShown(view, GMVIEW_CODE_BTN_TRADE, !hidden, GMVIEW_SHOW_DIRECT);
}

}  // namespace

uint32_t GmViewTemplateDialogRow(uint32_t templateKind) {
  ASSERTMSG(templateKind < std::size(templateToDialogMap),
            "templatesDialog < arrsize(templateToDialogMap)");
  return templateToDialogMap[templateKind];
}

// Central open and close path, used by the toggle, the reopening and the notifications. It returns
// 0 after hiding, otherwise the existing or newly created window.
FrameId GmViewShowFloatingDialog(FrameId view, uint32_t row, bool show, uintptr_t createParam) {
  const GmFloatingDialogDef& def = Row(row);
  // The preference is written before the window is looked up, so hiding a remembered window that
  // is not open still records it as closed.
  if (def.flags & GMVIEW_DLG_FLAG_REMEMBER) PrefSetWindowVisible(def.windowPref, show);
  const int32_t code = RowCode(row);
  FrameId window = FrameGetChild(view, code);
  if (!show) {
    if (window) FrameDestroy(window);
    return 0;
  }
  if (window) {
    // The parameter only reaches a window through FrameCreate. Without one, an open window is just
    // activated; with one, it is destroyed and built again so that the new value takes effect.
    if (!createParam) {
      FrameActivate(window);
      return window;
    }
    FrameDestroy(window);
  }
  window = FrameCreate(view, def.styles, code, def.proc, createParam, def.name);
  // The code indexes the hide table on the next line, so it has to stay below the directly mapped
  // range. A window created while its entry is set starts out hidden.
  ASSERTMSG(code < GMVIEW_CODE_DIRECT_TERM, "controlCode < CONTROL_DIRECTLY_MAPPED_TERM");
  if (GmViewGetState().hide[code]) FrameShow(window, 0);
  FrameAddClass(window, UiCtlDlgProc, def.dlgFlags);
  SetTitle(window, def);
  FrameSetForm(view, u"GmView-Dialog");
  // Rows marked P skip the restore and get no stored placement here.
  if (def.windowPref < GMVIEW_DLG_NO_PREF)
    GmViewRestoreDialogPlacement(window, def.dlgFlags & GMVIEW_DLG_KEEP_WIDTH,
                                 def.dlgFlags & GMVIEW_DLG_KEEP_HEIGHT, def.windowPref);
  return window;
}

void GmViewToggleFloatingDialog(FrameId view, uint32_t row, uintptr_t createParam) {
  // Called for its range assertion alone, ahead of the child lookup that uses the derived code.
  Row(row);
  // Existence decides, not visibility: a window that exists but is hidden gets closed. createParam
  // therefore matters only when the toggle opens.
  GmViewShowFloatingDialog(view, row, !FrameGetChild(view, RowCode(row)), createParam);
}

// Converts the stored placement to a layout and applies it to the frame; GmViewSaveDialogPlacement
// does the reverse.
void GmViewRestoreDialogPlacement(FrameId dialog, bool keepWidth, bool keepHeight, uint32_t windowPref) {
  PrefWindowPlacement placement = {};
  PrefGetWindow(windowPref, &placement);
  PrefWindowLayout layout = {};
  PrefWindowToLayout(placement, &layout);
  FrameSetPlacement(dialog, FramePlacement{layout.flags, layout.pos[0], layout.pos[1],
                                           layout.pos[2], layout.pos[3]});
  // The zero extents go in after the placement, so they override the stored width or height for
  // windows that do not keep it.
  if (!keepWidth) FrameSetWidth(dialog, 0.0f);
  if (!keepHeight) FrameSetHeight(dialog, 0.0f);
}

// The layout conversion also takes the preference id, so the same id must be passed to it and to
// PrefSetWindow.
void GmViewSaveDialogPlacement(FrameId dialog, uint32_t windowPref) {
  FramePlacement position = {};
  FrameGetPosition(dialog, &position);
  const PrefWindowLayout layout{position.flags, {position.x1, position.y1, position.x2, position.y2}};
  PrefWindowPlacement placement = {};
  PrefWindowSetFromLayout(windowPref, layout, &placement);
  PrefSetWindow(windowPref, placement);
}

void GmViewCloseNpcDialogs(FrameId view) {
  for (const uint32_t row : {uint32_t{DLG_NPC_INTERACT}, uint32_t{DLG_NPC_VENDOR}}) {
    const GmFloatingDialogDef& def = Row(row);
    // Neither NPC row has the remember flag at present, so this takes effect only if the table
    // gives it to one of them.
    if (def.flags & GMVIEW_DLG_FLAG_REMEMBER) PrefSetWindowVisible(def.windowPref, false);
    if (const FrameId window = FrameGetChild(view, RowCode(row))) FrameDestroy(window);
  }
}

// Uses FrameClose where the other paths use FrameDestroy, and writes no visibility preference
// itself. The trade window is left open.
void GmViewCloseAllDialogs(FrameId view) {
  for (uint32_t row = 0; row < GMVIEW_DLG_ROWS; ++row) {
    if (row == DLG_TRADE) continue;
    if (const FrameId window = FrameGetChild(view, RowCode(row))) FrameClose(window);
  }
  if (const FrameId chat = FrameGetChild(view, GMVIEW_CODE_CHAT))
    FrameSendMessage(chat, kMsgChatCloseEdit, nullptr, nullptr);
}

// Reopens in table order the windows last recorded as visible. Each test below drops a row before
// GmViewShowFloatingDialog is reached.
void GmViewReopenDialogs(FrameId view) {
  for (uint32_t row = 0; row < GMVIEW_DLG_ROWS; ++row) {
    const GmFloatingDialogDef& def = s_floatingDialogs[row];
    if (!(def.flags & GMVIEW_DLG_FLAG_REMEMBER)) continue;
    // A row without a start-menu item needs the reopen flag. AgentCommander0 (flags 0x1) stops
    // here, while PartyMinions (flags 0x3) goes on.
    if (def.startMenuItem == GMVIEW_DLG_NO_ITEM && !(def.flags & GMVIEW_DLG_FLAG_REOPEN)) continue;
    if (!PrefGetWindowVisible(def.windowPref)) continue;
    // Item 0 is a real item, used by InvAggregate, so the test is against GMVIEW_DLG_NO_ITEM and
    // not zero.
    if (def.startMenuItem != GMVIEW_DLG_NO_ITEM && !GmStartMenuIsItemAvailable(def.startMenuItem))
      continue;
    GmViewShowFloatingDialog(view, row, true, 0);
  }
}

// Only open windows need this; closed ones pick up the current key when they are next created.
void GmViewRetitleDialogs(FrameId view) {
  for (uint32_t row = 0; row < GMVIEW_DLG_ROWS; ++row)
    if (const FrameId window = FrameGetChild(view, RowCode(row))) SetTitle(window, s_floatingDialogs[row]);
}

void GmViewOnDialogMoved(FrameId view, FrameId dialog) {
  // Only direct children of the view count, since the code read next is meaningful only relative
  // to that parent.
  if (!dialog || FrameGetParent(dialog) != view) return;
  const int32_t code = FrameGetChildCode(dialog);
  if (code >= GMVIEW_CODE_FLOATING_FIRST && code <= GMVIEW_CODE_FLOATING_LAST) {
    // Inverse of RowCode. The range check above keeps the result within 0 to 56, so the table is
    // indexed directly.
    const uint32_t row = static_cast<uint32_t>(code - GMVIEW_CODE_FLOATING_FIRST);
    if (s_floatingDialogs[row].windowPref < GMVIEW_DLG_NO_PREF)
      GmViewSaveDialogPlacement(dialog, s_floatingDialogs[row].windowPref);
    else if (row == DLG_VENDOR)
      GmViewSaveDialogPlacement(dialog, GMVIEW_PREF_VENDOR);
  } else if (code == GMVIEW_CODE_PARTY) {
    GmViewSaveDialogPlacement(dialog, GMVIEW_PREF_PARTY);
  }
}

// Code 1 closes the sending window whatever its row. Other codes have a meaning per row: 6 is
// forwarded for the map and mission windows but stamps a time for trade.
void GmViewOnDialogNotify(FrameId view, uint32_t row, const FrameNotifyRecord& notify) {
  Row(row);
  if (notify.code == 1) {
    GmViewShowFloatingDialog(view, row, false, 0);
    return;
  }
  switch (row) {
    case DLG_INVENTORY:
      switch (notify.code) {
        case 7:
          // Clears the remembered state along with the window, as the direct FrameDestroy below
          // does not go through GmViewShowFloatingDialog.
          PrefSetWindowVisible(GMVIEW_PREF_INV_AGGREGATE, false);
          if (const FrameId aggregate = FrameGetChild(view, RowCode(DLG_INV_AGGREGATE)))
            FrameDestroy(aggregate);
          break;
        case 8:
          // Here value1 carries the address of a uint32_t supplied by the sender, which receives 1
          // if the aggregate window exists and 0 if not. A null address is skipped.
          if (auto* answer = reinterpret_cast<uint32_t*>(notify.value1))
            *answer = FrameGetChild(view, RowCode(DLG_INV_AGGREGATE)) ? 1 : 0;
          break;
        case 9:
          GmViewToggleFloatingDialog(view, DLG_INV_EQUIP_SET, 0);
          break;
        case 10:
          // For any other character, or on a map other than 0, the request is dropped silently.
          if (CharCliIsPvpCharacter() && MissionCliGetMap() == 0)
            GmViewToggleFloatingDialog(view, DLG_PVP_ITEM_CREATE, 0);
          break;
        default:
          break;
      }
      break;
    case DLG_INV_AGGREGATE:
      if (notify.code == 2 || notify.code == 3)
        if (const FrameId inventory = FrameGetChild(view, RowCode(DLG_INVENTORY)))
          FrameSendMessage(inventory,
                           notify.code == 2 ? kMsgInventoryAggregate2 : kMsgInventoryAggregate3,
                           nullptr, nullptr);
      break;
    case DLG_MAP_WINDOW:
      // The compass gets a pointer to the whole record. The cast only fits the parameter type, so
      // the receiver must treat the record as read-only.
      if (notify.code == 6)
        if (const FrameId compass = FrameGetChild(view, GMVIEW_CODE_COMPASS))
          FrameSendMessage(compass, kMsgForward, const_cast<FrameNotifyRecord*>(&notify), nullptr);
      break;
    case DLG_SELECT_MISSION:
      if (const FrameId party = FrameGetChild(view, GMVIEW_CODE_PARTY)) {
        if (notify.code == 3) {
          FrameSendMessage(party, kMsgPartyMission, nullptr, nullptr);
        } else if (notify.code == 6) {
          // Unlike the compass, the party window gets just the two values. The array lives on the
          // stack, so the pointer must not be kept after the call.
          uintptr_t words[2] = {notify.value1, notify.value2};
          FrameSendMessage(party, kMsgForward, words, nullptr);
        }
      }
      break;
    case DLG_TRADE:
      if (notify.code == 3) {
        ApplyTradeButton(view, !GmViewIsTradeTarget(AvSelectGetTarget()));
      } else if (notify.code == 6) {
        GmViewGetState().lastTradeMs = TimeGetMs();
      } else if (notify.code == 7) {
        // Creating the inventory sets the GmView-Dialog form on the view, so the trade form has to
        // be set afterwards or it would be replaced. An inventory already open is only activated.
        GmViewShowFloatingDialog(view, DLG_INVENTORY, true, 0);
        FrameSetForm(view, u"GmView-Trade");
        ApplyTradeButton(view, true);
      }
      break;
    default:
      break;
  }
}
