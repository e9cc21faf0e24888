// The game view's HUD: the windows every game view has, the player's own
// windows and the start-menu icons, made in a fixed order with their frame
// names, styles, titles and layers.
#include "base/rtl/assert.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frnonclient.h"
#include "engine/text/text.h"
#include "krz/char/charcli.h"
#include "krz/item/itemcli.h"
#include "krz/mission/missioncli.h"
#include "krz/net/cli/gcapi.h"
#include "krz/param/param.h"
#include "krz/ui/controls/uictldistrict.h"
#include "krz/ui/controls/uictltip.h"
#include "krz/ui/game/gmagentselection.h"
#include "krz/ui/game/gmagentstatus.h"
#include "krz/ui/game/gmbundle.h"
#include "krz/ui/game/gmchat.h"
#include "krz/ui/game/gmdmgmonitor.h"
#include "krz/ui/game/gmeffect.h"
#include "krz/ui/game/gmlevelprogress.h"
#include "krz/ui/game/gmmissionprogress.h"
#include "krz/ui/game/gmmissionstatus.h"
#include "krz/ui/game/gmperf.h"
#include "krz/ui/game/gmskbar.h"
#include "krz/ui/game/gmskmonitor.h"
#include "krz/ui/game/gmskwarmup.h"
#include "krz/ui/game/gmstartmenu.h"
#include "krz/ui/game/gmstartmenubase.h"
#include "krz/ui/game/gmview_internal.h"
#include "krz/ui/game/gmviewdialogs.h"
#include "krz/ui/game/compass/compass.h"
#include "krz/ui/game/observe/observeauto.h"
#include "krz/ui/game/party/ptobservedpartieshud.h"
#include "krz/ui/game/gmweaponbar.h"
#include "krz/ui/uidnstat.h"
#include "krz/ui/uiframequeue.h"
#include "krz/ui/uiplacementcontainer.h"

namespace {

// The tables use 0-adjacent and negative layers such as -1 and -2 as real values, so the mark for
// "leave the layer alone" has to lie outside them. CreateRow skips FrameSetLayer when it sees it.
constexpr int32_t kNoLayer = INT32_MIN;
constexpr uint32_t kNoTitle = 0;

// The priorities of the frame queues (their create parameter points to one).
constexpr uint32_t kPriority0 = 0, kPriority2 = 2, kPriority3 = 3;

// What a row does after the frame is made.
enum Extra : uint8_t {
  EXTRA_NONE,
  EXTRA_BLURB,            // message 75 queues the bundle blurb entry
  EXTRA_DISTRICT,         // message 70 with the current district
  EXTRA_MISSION_STATUS,   // the container holds the mission status window
  EXTRA_AGENT_70,         // message 70 with the controlled agent
  EXTRA_AGENT_71,         // message 71 with the controlled agent
  EXTRA_HIDDEN,           // starts hidden for reason 0
};

// When a row is made.
enum When : uint8_t {
  WHEN_ALWAYS,
  WHEN_DISTRICT,    // outpost-like maps with a district number
  WHEN_PERF,        // the perf flag
  WHEN_WEAPON_BAR,  // not on the game maps of chapter 5
};

// One window to make, read only by CreateRow. The code is the child's number under the view and
// also the index of its hide mask in GmViewState, so it must stay in step with both. Styles and
// createParam are starting values that CreateRow may replace for particular codes.
struct HudRow {
  int32_t code;
  const wchar* name;
  FrameProc proc;
  uintptr_t createParam;
  uint32_t styles;
  uint32_t title;
  int32_t layer;
  Extra extra;
  When when;
};

// Windows made for players and observers alike, in table order. The queue rows pass the address of
// a priority constant, which works because those constants have static storage and outlive every
// frame. The clock's place matters beyond its own window, since GmViewCreateHud opens the
// auxiliary inventory right after that row.
const HudRow kHudRows[] = {
    {GMVIEW_CODE_BLURB, u"Blurb", UiFrameQueueProc, reinterpret_cast<uintptr_t>(&kPriority0), 0, 733,
     kNoLayer, EXTRA_BLURB, WHEN_ALWAYS},
    {GMVIEW_CODE_CHAT, u"Chat", GmChatFrameProc, 0, 0, 845, kNoLayer, EXTRA_NONE, WHEN_ALWAYS},
    {GMVIEW_CODE_DAMAGE_MONITOR, u"DamageMonitor", GmDmgMonitorProc, 0, 0, 51742, 1, EXTRA_NONE,
     WHEN_ALWAYS},
    {GMVIEW_CODE_DISTRICT, u"District", UiCtlDistrictListProc, 0, UI_DISTRICT_STYLE_TRAVEL, 736,
     kNoLayer, EXTRA_DISTRICT, WHEN_DISTRICT},
    {GMVIEW_CODE_DNSTAT, u"DnStat", UiDnStatProc, 0, 0, 57883, kNoLayer, EXTRA_NONE, WHEN_ALWAYS},
    {GMVIEW_CODE_CLOCK, u"StClock", UiClockOuterProc, 0, 0x800, 78872, 9, EXTRA_NONE, WHEN_ALWAYS},
    {GMVIEW_CODE_MISSION_STATUS, u"MissionStatus", UiPlacementContainerProc, 0, 0, 59866, 4,
     EXTRA_MISSION_STATUS, WHEN_ALWAYS},
    {GMVIEW_CODE_NOTIFY_TEXT, u"NotifyText", UiFrameQueueProc,
     reinterpret_cast<uintptr_t>(&kPriority0), 0, 51771, kNoLayer, EXTRA_NONE, WHEN_ALWAYS},
    {GMVIEW_CODE_PERF, u"Perf", GmPerfProc, 0, 0, kNoTitle, 8, EXTRA_NONE, WHEN_PERF},
    {GMVIEW_CODE_SKILL_MONITOR, u"SkillMonitor", GmSkillMonitorProc, 0, 0, 746, 1, EXTRA_NONE,
     WHEN_ALWAYS},
    {GMVIEW_CODE_START_MENU_BAR, u"StartMenuBar", GmStartMenuBarProc, 0, 0x20, 749, 7, EXTRA_NONE,
     WHEN_ALWAYS},
    {GMVIEW_CODE_TARGET, u"Target", GmAgentSelectionProc, 0, 0, 750, kNoLayer, EXTRA_NONE,
     WHEN_ALWAYS},
};

constexpr uint32_t kTradeCaption = 1094;

// Windows made only when the view is not observing. The trade button's zero createParam is a
// placeholder, because its encoded caption is obtained when the row is made.
const HudRow kPlayerRows[] = {
    {GMVIEW_CODE_NPC_DIALOGUE1, u"NpcDialogue1", UiFrameQueueProc,
     reinterpret_cast<uintptr_t>(&kPriority3), 0, 731, kNoLayer, EXTRA_NONE, WHEN_ALWAYS},
    {GMVIEW_CODE_NPC_DIALOGUE2, u"NpcDialogue2", UiFrameQueueProc,
     reinterpret_cast<uintptr_t>(&kPriority3), 0, 732, kNoLayer, EXTRA_NONE, WHEN_ALWAYS},
    {GMVIEW_CODE_BUNDLE, u"Bundle", GmBundleFrameProc, 0, 0, 734, 2, EXTRA_NONE, WHEN_ALWAYS},
    {GMVIEW_CODE_COMPASS, u"Compass", Compass, 0, 0, 735, -1, EXTRA_NONE, WHEN_ALWAYS},
    {GMVIEW_CODE_EFFECTS, u"Effects", GmEffectWindowProc, 0, 0x1000, 737, -2, EXTRA_AGENT_70,
     WHEN_ALWAYS},
    {GMVIEW_CODE_HINT, u"Hint", UiFrameQueueProc, reinterpret_cast<uintptr_t>(&kPriority2), 0, 741,
     kNoLayer, EXTRA_NONE, WHEN_ALWAYS},
    {GMVIEW_CODE_LEVEL_PROGRESS, u"LevelProgress", GmLevelProgressProc, 0, 0, 739, kNoLayer,
     EXTRA_NONE, WHEN_ALWAYS},
    {GMVIEW_CODE_MISSION_PROGRESS, u"MissionProgress", GmMissionProgressProc, 0, 0, 742, kNoLayer,
     EXTRA_NONE, WHEN_ALWAYS},
    // The skill bar's styles depend on the map kind (set when made).
    {GMVIEW_CODE_SKILL_BAR, u"SkillBar", GmSkBarProc, 0, 0xE000, 745, kNoLayer, EXTRA_AGENT_71,
     WHEN_ALWAYS},
    {GMVIEW_CODE_SKILL_WARMUP, u"SkillWarmup", GmSkillWarmupProc, 0, 0, 747, 1, EXTRA_NONE,
     WHEN_ALWAYS},
    {GMVIEW_CODE_SKILL_UPKEEP, u"SkillUpkeep", GmEffectWindowProc, 0, 0x3000, 748, kNoLayer,
     EXTRA_AGENT_70, WHEN_ALWAYS},
    {GMVIEW_CODE_STAT_ENERGY, u"StatEnergy", GmAgentStatusProc, 0, 0x92000, 738, 1, EXTRA_AGENT_70,
     WHEN_ALWAYS},
    {GMVIEW_CODE_STAT_HEALTH, u"StatHealth", GmAgentStatusProc, 0, 0xA2000, 740, 1, EXTRA_AGENT_70,
     WHEN_ALWAYS},
    {GMVIEW_CODE_BTN_TRADE, u"BtnTrade", UiCtlTipButtonProc, 0, 0x20000, 39368, kNoLayer,
     EXTRA_HIDDEN, WHEN_ALWAYS},
    {GMVIEW_CODE_WEAPON_BAR, u"WeaponBar", GmWeaponBarProc, 0, 0, 752, kNoLayer, EXTRA_NONE,
     WHEN_WEAPON_BAR},
};

// Evaluated at the moment a row is made, so a later change of map or flag neither adds nor removes
// a window.
bool RowWanted(When when) {
  switch (when) {
    case WHEN_ALWAYS:
      return true;
    case WHEN_DISTRICT:
      return MissionCliGetMap() == 0 && MissionCliGetDistrictNumber() != 0;
    case WHEN_PERF:
      return ParamGetFlag(PARAM_FLAG_PERF) != 0;
    // Both tests must hold to leave the weapon bar out: a chapter 5 map of kind 0 still gets it,
    // and so does a map of kind 1 from another chapter.
    case WHEN_WEAPON_BAR:
      return !(MissionCliGetMap() == 1 && MissionCliIsChapterFiveMap());
  }
  return false;
}

// Settles styles and the create parameter first, since both go into FrameCreate, then sets title
// and layer on the new child, and sends any first message last. It does not look for an existing
// child with the same code, so a caller must not run a row twice on one view.
void CreateRow(FrameId view, const HudRow& row) {
  if (!RowWanted(row.when)) return;
  uint32_t styles = row.styles;
  uintptr_t createParam = row.createParam;
  // On maps of kind 1 the table's 0xE000 becomes 0xC000, which drops just the 0x2000 bit.
  if (row.code == GMVIEW_CODE_SKILL_BAR && MissionCliGetMap() == 1) styles = 0xC000;
  if (row.code == GMVIEW_CODE_BTN_TRADE)
    createParam = reinterpret_cast<uintptr_t>(TextEncode(kTradeCaption));
  // A window hidden before it exists (the trade button) starts hidden.
  if (row.extra == EXTRA_HIDDEN) GmViewSetControlShown(view, row.code, false, GMVIEW_SHOW_DIRECT);
  // The bound is tested before the index, as only codes below GMVIEW_CODE_DIRECT_TERM have a hide
  // mask. Each reason owns one bit, so a single remaining reason is enough to create the window
  // hidden. This must follow the EXTRA_HIDDEN step above, which records its reason first.
  if (row.code < GMVIEW_CODE_DIRECT_TERM && GmViewGetState().hide[row.code])
    styles |= FRAME_STYLE_HIDDEN;
  // The code given here is what FrameGetChild later looks up, as GmViewOnDrop does for the
  // compass.
  const FrameId child = FrameCreate(view, styles, row.code, row.proc, createParam, row.name);
  if (row.title != kNoTitle) FrameSetTitle(child, TextEncode(row.title));
  if (row.layer != kNoLayer) FrameSetLayer(child, row.layer);
  switch (row.extra) {
    case EXTRA_BLURB: {
      // The entry lives on the stack, so its address is good only while the message is being sent.
      UiPlacementItemCreate entry{0, 0, GmServerNoticeBlurbProc, 0};
      FrameSendMessage(child, UI_FRAME_QUEUE_MSG_ENQUEUE, &entry, nullptr);
      break;
    }
    case EXTRA_DISTRICT: {
      // The row's WHEN_DISTRICT condition has already held, so the district number in the key is
      // not 0.
      UiDistrictKey key{static_cast<int32_t>(MissionCliGetMapId()), GcApiGetTerritory(),
                        static_cast<int32_t>(MissionCliGetDistrictLanguage()),
                        MissionCliGetDistrictNumber()};
      FrameSendMessage(child, UI_DISTRICT_MSG_SET_CURRENT, &key, nullptr);
      break;
    }
    case EXTRA_MISSION_STATUS:
      UiPlacementContainerAddItem(child, 0, 0, GmMissionStatusProc, 0);
      break;
    case EXTRA_AGENT_70:
    case EXTRA_AGENT_71:
      // The agent number itself travels in the pointer argument, widened to pointer size; it is
      // not the address of anything and must not be dereferenced. With no controlled agent the
      // window gets 0.
      FrameSendMessage(child, row.extra == EXTRA_AGENT_70 ? 70 : 71,
                       reinterpret_cast<void*>(uintptr_t{CharCliAgentGetControlled()}), nullptr);
      break;
    case EXTRA_NONE:
    // The hiding was done before the frame was made, so nothing is left to do here.
    case EXTRA_HIDDEN:
      break;
  }
}

// The auxiliary inventory (floating row 20) opens on outpost-like maps while
// the player's bag slot 6 holds a bag.
constexpr uint32_t kRowAuxiliaryInventory = 20;
constexpr int32_t kBagSlotAuxiliary = 6;

// Does nothing without an inventory, which is checked before the bag slot is asked for.
void OpenAuxiliaryInventory(FrameId view) {
  if (MissionCliGetMap() != 0 || !ItemCliHasInventory()) return;
  if (ItemCliGetBagId(kBagSlotAuxiliary)) GmViewShowFloatingDialog(view, kRowAuxiliaryInventory, true, 0);
}

}  // namespace

// Also usable without the rest of the HUD; the row conditions and hide masks are applied as in
// GmViewCreateHud.
void GmViewCreatePlayerHud(FrameId view) {
  for (const HudRow& row : kPlayerRows) CreateRow(view, row);
}

// An observer gets two observing windows in place of the player's rows. Either set comes before
// the common rows, and the start-menu icons come last.
void GmViewCreateHud(FrameId view) {
  if (GmViewGetState().observing) {
    const FrameId autoObserve =
        FrameCreate(view, 0, GMVIEW_CODE_OBSERVE_AUTO, ObserveAuto, 0, u"ObserveAuto");
    FrameSetTitle(autoObserve, TextEncode(743));
    const FrameId parties = FrameCreate(view, 0, GMVIEW_CODE_OBSERVED_PARTIES_HUD,
                                        ObservedPartiesHud, 0, u"ObservedPartiesHud");
    FrameSetTitle(parties, TextEncode(744));
    // This is below every layer in the tables, whose lowest is -2 for the effects window.
    FrameSetLayer(parties, -3);
  } else {
    GmViewCreatePlayerHud(view);
  }
  for (const HudRow& row : kHudRows) {
    CreateRow(view, row);
    // Matching by code rather than by position keeps this working if rows are inserted. It runs
    // while observing too, because the loop is shared.
    if (row.code == GMVIEW_CODE_CLOCK) OpenAuxiliaryInventory(view);
  }
  GmViewCreateStartMenuIcons(view);
}

// Makes the icons still lacking and leaves existing ones alone, so it can be called again after a
// change; it never removes an icon whose item is no longer visible or placed.
void GmViewCreateStartMenuIcons(FrameId view) {
  // Runs over items 16 down to 0, seventeen in all. The counter must be signed, because an
  // unsigned one would never fall below 0 and the loop would not end.
  for (int32_t item = 16; item >= 0; --item) {
    if (!GmStartMenuIsItemVisible(static_cast<uint32_t>(item))) continue;
    if (!GmStartMenuIsIconPlaced(static_cast<uint32_t>(item))) continue;
    // Item 3, for example, has the child code GMVIEW_CODE_START_MENU_ICON + 3, so the codes after
    // that base must stay free for the items.
    if (FrameGetChild(view, GMVIEW_CODE_START_MENU_ICON + item)) continue;
    GmStartMenuCreateIcon(static_cast<uint32_t>(item), view, GMVIEW_CODE_START_MENU_ICON + item);
  }
}
