// The game notices that open, close or feed the floating windows, and the
// item, party, hero and skill notices of the game view. Most records carry a
// server's words passed on by the module clients: a record that would break an
// invariant of the windows is refused (logged once) and changes nothing.
#include <cstring>

#include "base/rtl/assert.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frform.h"
#include "engine/frame/frnonclient.h"
#include "engine/frame/frrect.h"
#include "engine/text/text.h"
#include "krz/agentview/avapi.h"
#include "krz/agentview/avchar.h"
#include "krz/char/charcli.h"
#include "krz/char/charclinotice.h"
#include "krz/char/cli/charclientry.h"
#include "krz/char/cli/charclihero.h"
#include "krz/char/cli/charclirequest.h"
#include "krz/char/cli/charclistats.h"
#include "krz/comm/commcli.h"
#include "krz/item/itemcli.h"
#include "krz/item/itemnotice.h"
#include "krz/mission/missioncli.h"
#include "krz/party/partycli.h"
#include "krz/party/partynotice.h"
#include "krz/pref/prapi.h"
#include "krz/trade/tradecli.h"
#include "krz/ui/controls/uictldlg.h"
#include "krz/ui/controls/uictltip.h"
#include "krz/ui/game/gmagentcommander.h"
#include "krz/ui/game/gmanimmonitor.h"
#include "krz/ui/game/gmherocommander.h"
#include "krz/ui/game/gmitemuse.h"
#include "krz/ui/game/gmnoticewindows.h"
#include "krz/ui/game/gmview_internal.h"
#include "krz/ui/game/gmviewdialogs.h"
#include "krz/ui/game/gmsktome.h"
#include "krz/ui/game/gmwindowprocs.h"
#include "krz/ui/game/controls/skilllistcontext.h"
#include "krz/ui/game/vendor/vnbagpref.h"
#include "krz/agentview/avselect.h"
#include "krz/ui/game/gmcam.h"
#include "krz/ui/game/gmwalk.h"
#include "krz/ui/uiapi.h"
#include "krz/ui/uierror.h"
#include "krz/ui/uiicon.h"

namespace {

// Floating rows the notices open.
enum : uint32_t {
  ROW_ANNOUNCEMENT = 7,
  ROW_AUTO_TOURN = 9,
  ROW_DECK_BUILDER = 10,
  ROW_DYE = 11,
  ROW_FEAT_BOARD = 12,
  ROW_HAIR = 15,
  ROW_HELP_GUIDE = 16,
  ROW_INV_ACCOUNT = 18,
  ROW_INV_UPGRADE = 22,
  ROW_MERCENARY = 24,
  ROW_PARTY_BATTLE = 27,
  ROW_PARTY_SEARCH = 29,
  ROW_SALVAGE = 40,
  ROW_SKILL_CAPTURE = 43,
  ROW_SKILL_PLACE = 44,
  ROW_SKILL_TOME = 45,
  ROW_VOTE = 56,
};

constexpr uint32_t kMsg70 = 70;
constexpr uint32_t kMsgPartyMissionOpen = 73;
constexpr uint32_t kPartyWindowStyles = 0x20;
constexpr uint32_t kMsgInventoryPickedUp = 72;
// The same number as kMsgInventoryPickedUp. The two don't clash because one is sent to the
// inventory window and the other to the trade window.
constexpr uint32_t kMsgTradePartner = 72;
constexpr uint32_t kNoticeRootMessage = 0x1000017E;
constexpr uint32_t kNoticeHeroCommanderClose = 0x10000197;
constexpr uint32_t kNoticePetQuery = 0x100001AC;
constexpr uint32_t kStatDeckBuilder = 9;
constexpr uint32_t kMapNoDeckBuilder = 212;
constexpr uint32_t kMapFlagBit18 = 0x40000;
constexpr uint32_t kMapFlagBit19 = 0x80000;
constexpr uint32_t kSoundTradePrompt = 134899;
constexpr uint32_t kPrefFlagPickupHint = 48;
constexpr uint32_t kPrefFlagPartyWindow = 36;
constexpr uint32_t kPrefPartySearch = 73;
constexpr uint32_t kPrefFlagNone = 93;
constexpr uint32_t kTextHeroTutor = 82876;
constexpr uint32_t kTextHeroTutorParam = 82779;
constexpr uint32_t kHeroTutor = 16;
constexpr uint32_t kCreditsDialogMsg = 5;
constexpr int32_t kCodeErrorDialog = 6;
constexpr uint32_t kPartyCodeError = 8;
constexpr uint32_t kPartyKindFlag = 80;
constexpr uint32_t kPartyRecentContact = 3;
constexpr uint32_t kTradeRecentContact = 4;

// A row's child code is its number added to the first floating code, so rows and codes map one to
// one; the announcement, row 7, sits at GMVIEW_CODE_FLOATING_FIRST + 7.
int32_t RowCode(uint32_t row) { return static_cast<int32_t>(GMVIEW_CODE_FLOATING_FIRST + row); }
FrameId RowWindow(FrameId view, uint32_t row) { return FrameGetChild(view, RowCode(row)); }

// Reads a record as an array of 32-bit words, so index 2 is the word at byte 8. A null record
// reads as 0, but the length isn't checked: the caller must know that the notice's record holds at
// least index + 1 words. The memcpy avoids any demand on the record's type or alignment.
uint32_t Word(const void* param, unsigned index) {
  uint32_t value = 0;
  if (param) std::memcpy(&value, static_cast<const uint8_t*>(param) + 4 * index, sizeof value);
  return value;
}
// For notices whose number travels in the pointer itself. Nothing is dereferenced, and bits above
// 32 are dropped; use Word instead when the pointer leads to a record.
uint32_t Value(const void* param) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(param)); }
uintptr_t Param(const void* param) { return reinterpret_cast<uintptr_t>(param); }

// The row's window made again with the parameter.
FrameId OpenFresh(FrameId view, uint32_t row, const void* param) {
  // The old window goes first so that the parameter goes to a newly created window and not to one
  // already showing earlier content.
  if (const FrameId old = RowWindow(view, row)) FrameDestroy(old);
  return GmViewShowFloatingDialog(view, row, true, Param(param));
}

// The message is dropped silently when the view has no child under this code.
void SendIfPresent(FrameId view, int32_t code, uint32_t msg, void* param) {
  if (const FrameId child = FrameGetChild(view, code)) FrameSendMessage(child, msg, param, nullptr);
}

// A child made once: the existing one is returned as it is.
FrameId CreateOnce(FrameId view, int32_t code, uint32_t styles, FrameProc proc, uintptr_t param,
                   const wchar* name, int32_t layer, bool* made) {
  // When the child exists, the styles, procedure, parameter, name and layer are all ignored. The
  // caller learns through made whether one-time setup is still to be done.
  if (const FrameId child = FrameGetChild(view, code)) {
    *made = false;
    return child;
  }
  *made = true;
  const FrameId child = FrameCreate(view, styles, code, proc, param, name);
  // Layer 0 means that the child keeps the layer it was created with.
  if (layer) FrameSetLayer(child, layer);
  return child;
}

bool TemplateOpen(FrameId view, uint32_t kind) {
  return RowWindow(view, GmViewTemplateDialogRow(kind)) != 0;
}

// Opens the template window of the kind with the record unless it is open.
void OpenTemplate(FrameId view, uint32_t kind, void* param) {
  // An open window keeps its content: a second record for the same kind is dropped here.
  if (!TemplateOpen(view, kind)) GmViewShowFloatingDialog(view, GmViewTemplateDialogRow(kind), true, Param(param));
}

// The hero's commander slot, or refuses the notice.
const GmHeroCommander* HeroCommander(uint32_t id, uint32_t hero) {
  const GmHeroCommander* commander = GmHeroCommanderFind(hero);
  // The slot index is used directly as a floating row, so it must stay below DLG_AGENT_COMMANDERS;
  // a larger one would address another window's row.
  if (!commander || commander->slotIndex >= DLG_AGENT_COMMANDERS) {
    GmViewRefuseNotice(id, "commander");
    return nullptr;
  }
  return commander;
}
// The hero's agent, or refuses the notice.
uint32_t HeroAgent(uint32_t id, uint32_t hero) {
  const CharHeroData* data = CharCliHeroGetData(hero);
  if (!data) {
    GmViewRefuseNotice(id, "heroData");
    return 0;
  }
  unsigned index = 0;
  // The enumeration moves index forward until it returns null. A hero can have data without being
  // active, and an active entry can have agent 0, so both the hero and a nonzero agent are
  // required before the id is returned.
  while (const CharHeroActive* active = CharCliHeroEnum(&index))
    if (active->hero == hero && active->agent) return active->agent;
  GmViewRefuseNotice(id, "heroData->agentId");
  return 0;
}

void OpenHeroCommander(FrameId view, uint32_t id, uint32_t hero) {
  const GmHeroCommander* commander = HeroCommander(id, hero);
  if (!commander) return;
  // Looked up before anything is shown, so that a hero without an agent leaves no commander window
  // open with nobody to command.
  const uint32_t agent = HeroAgent(id, hero);
  if (!agent) return;
  const FrameId window = GmViewShowFloatingDialog(view, commander->slotIndex, true, 0);
  // The agent id travels in the pointer value, not behind it. The window was opened with parameter
  // 0 and learns its agent only from this message.
  FrameSendMessage(window, kMsg70, reinterpret_cast<void*>(uintptr_t{agent}), nullptr);
}

void OnTradeBegins(FrameId view, const TradeNoticeOpened& record) {
  if (RowWindow(view, DLG_TRADE)) {
    // One trade window at a time: a second start leaves the first in place.
    GmViewRefuseNotice(TRADE_NOTICE_OPENED, "!DialogGetFrame(frame, DLG_TRADE)");
    return;
  }
  const uint32_t player = record.agentId;
  // A partner without an agent on this client gets no window, no contact entry and no form change;
  // the notice is dropped without being logged.
  if (!CharCliPlayerGetAgent(player)) return;
  GmViewAddRecentContact(player, kTradeRecentContact);
  const wchar* form;
  // Both branches open the same trade window and differ in form. A request from the partner plays
  // a sound and uses the prompt form; otherwise the inventory is opened beside the trade and the
  // trade button is hidden.
  if (record.askedByPartner) {
    UiPlaySound(kSoundTradePrompt);
    form = u"GmView-Trade-Prompt";
  } else {
    GmViewShowFloatingDialog(view, DLG_INVENTORY, true, 0);
    GmViewSetControlShown(view, GMVIEW_CODE_BTN_TRADE, false, GMVIEW_SHOW_DIRECT);
    form = u"GmView-Trade";
  }
  GmViewShowFloatingDialog(view, DLG_TRADE, true, Param(&record));
  FrameSetForm(view, form);
}

void OnTradeWithTarget(FrameId view, uint32_t id, uint32_t target) {
  // The zero test comes first, so AvValidate is never asked about agent 0.
  if (!target || !AvValidate(target)) {
    GmViewRefuseNotice(id, "AvValidate(targetAgentId)");
    return;
  }
  const FrameId trade = RowWindow(view, DLG_TRADE);
  if (!trade) {
    CharCliSendAction71(target);
    return;
  }
  uint32_t partner = 0;
  // The open trade window writes the partner's player id through the reply pointer. If it writes
  // nothing, partner stays 0 and the notice is refused.
  FrameSendMessage(trade, kMsgTradePartner, nullptr, &partner);
  if (!partner) {
    GmViewRefuseNotice(id, "targetPlayerId");
    return;
  }
  // The window answers with a player id while the target is an agent id, so the target is
  // converted before the two are compared.
  if (partner != AvGetCharPlayerId(target)) {
    // Trading with someone else: the window and the running trade are both ended before the new
    // request goes out. With the same partner the window is kept and only gets a message.
    FrameDestroy(trade);
    TradeCliCancel();
    CharCliSendAction71(target);
  } else {
    FrameSendMessage(trade, kMsg70, nullptr, nullptr);
  }
}

void OnPetToggle(FrameId view, uint32_t pet) {
  uint32_t shown = 0;
  // The query carries the address of the local flag, which a commander for this pet can set during
  // the broadcast. With no answer it stays 0, and the toggle opens a commander.
  GmCommanderOpenQuery query{pet, &shown};
  FrameBroadcast(kNoticePetQuery, &query, nullptr);
  if (shown)
    GmViewClosePetCommanders(view, pet);
  else
    GmViewOpenPetCommander(view, pet);
}

void OnPartyFormed(FrameId view, const PartyNoticeParty& record) {
  const uint32_t self = MissionCliGetPlayerId();
  const unsigned count = PartyCliGetPlayerCount(record.party);
  for (unsigned position = 0; position < count; ++position) {
    const PartyPlayerEntry* entry = PartyCliGetPlayer(record.party, position);
    // Skips empty positions, the local player and members without an agent here, so that only
    // other players present on this client become recent contacts.
    if (!entry || entry->playerId == self || !CharCliPlayerGetAgent(entry->playerId)) continue;
    GmViewAddRecentContact(entry->playerId, kPartyRecentContact);
  }
  // Hiding destroys the window, while showing an existing one merely activates it. Both calls are
  // needed to get a window built anew for the new party.
  GmViewShowPartyWindow(view, false);
  GmViewShowPartyWindow(view, true);
  GmHeroCommanderSync();
}

// Notice 0x1000013F: a flag preference the game view follows changed.
void OnFlagPref(const PrefNotice& notice) {
  GmViewState& state = GmViewGetState();
  const bool on = notice.value != 0;
  // Changes one bit of the view's flags and leaves the others as they are.
  auto setBit = [&state](uint32_t bit, bool set) {
    if (set)
      state.flags |= bit;
    else
      state.flags &= ~bit;
  };
  switch (notice.pref) {
    case 17:
      AvSetSkillFloaterStyle(static_cast<uint32_t>(notice.value));
      break;
    case 21:
      // The state bit has the opposite sense of the preference: value 1 clears
      // GMVIEW_STATE_NO_CLICK_INTERACT and value 0 sets it. Preference 23 works the same way for
      // walking, while 89 and 90 copy their value straight into their bits.
      setBit(GMVIEW_STATE_NO_CLICK_INTERACT, !on);
      break;
    case 22:
      GmCamSetInvertY(on);
      break;
    case 23:
      setBit(GMVIEW_STATE_NO_CLICK_WALK, !on);
      break;
    case 57:
      AvSelectEnableFacingAuto(on);
      break;
    case 58:
      AvSelectEnableNearestAuto(on);
      break;
    case 59:
      GmViewApplyOverlayPref();
      break;
    case 66:
      GmWalkSetDoubleTap(on);
      break;
    case 89:
      setBit(GMVIEW_STATE_NAMES_1, on);
      break;
    case 90:
      setBit(GMVIEW_STATE_NAMES_2, on);
      break;
    default:
      break;
  }
}

// Notice 0x10000141: the HUD customization entry of a window preference.
void OnWindowPref(FrameId view, uint32_t pref) {
  GmViewCustomizeInfo info;
  GmViewGetCustomizeInfo(view, &info);
  // The index into prefs is also the index GmViewApplyHudPlacement takes. The loop goes on after a
  // match, so each entry sharing the preference is placed again.
  for (uint32_t index = 0; index < info.codeCount; ++index)
    if (info.prefs[index] == pref) GmViewApplyHudPlacement(view, index);
}

// The item upgrade in progress: notice 0x100001A1's three words and the word
// of the last 0x10000106.
struct Upgrade {
  // Word 1 of the 0x100001A1 record. It is sent back with the upgrade item in ItemCliRequest125
  // and is also handed to the upgrade window.
  uint32_t word1;
  uint32_t targetItem;
  uint32_t upgradeItem;
  // Comes from ITEM_NOTICE_UPGRADE_ASK, later than the other three, and is used only to fill the
  // upgrade window's record.
  uint32_t stepWord1;
};
// One upgrade at a time: the words must outlive the notice that brought them, because the ask and
// open notices read them later. Static storage starts at zero, so upgradeItem is 0 until a first
// start is accepted.
Upgrade s_upgrade;

// Declared ahead because GmViewShowPartyWindow calls it from outside the unnamed namespace, before
// its definition.
void CreatePartyWindow(FrameId view);

}  // namespace

// Hiding destroys the window, so nothing in it survives until the next show. Showing makes one at
// most: an existing window is brought forward, and without a party the call does nothing.
void GmViewShowPartyWindow(FrameId view, bool show) {
  FrameId window = FrameGetChild(view, GMVIEW_CODE_PARTY);
  if (!show) {
    if (window) FrameDestroy(window);
    return;
  }
  if (!PartyCliGetPartyId()) return;
  if (window) {
    FrameActivate(window);
    return;
  }
  CreatePartyWindow(view);
}

namespace {

void CreatePartyWindow(FrameId view) {
  const FrameId window = FrameCreate(view, kPartyWindowStyles, GMVIEW_CODE_PARTY, Party, 0, u"Party");
  // Any hide reason, as for the floating windows: a party window made during
  // a cinematic or under the world map starts hidden too.
  if (GmViewGetState().hide[GMVIEW_CODE_PARTY]) FrameShow(window, 0);
  // The party window may be made after mission selection was opened, so it is told here, with the
  // value 1, that the selection is already on screen.
  if (RowWindow(view, DLG_SELECT_MISSION))
    FrameSendMessage(window, kMsgPartyMissionOpen, reinterpret_cast<void*>(uintptr_t{1}), nullptr);
  FrameSetForm(view, u"GmView-Party");
  // The placement comes last, once the window exists and the view has its party form.
  GmViewRestoreDialogPlacement(window, true, false, GMVIEW_PREF_PARTY);
}

}  // namespace

// Returns true for each id it knows, including records it refuses or ignores, and false only for
// ids without a case. The meaning of param depends on the id: a record, a number held in the
// pointer, or nothing. Answers go through reply, which only the query notices use.
bool GmViewOnWindowNotice(FrameId view, uint32_t id, void* param, void* reply) {
  GmViewState& state = GmViewGetState();
  switch (id) {
    // ---- Windows opened, closed or fed.
    case 0x10000028:
      OpenFresh(view, ROW_ANNOUNCEMENT, param);
      return true;
    case 0x10000040:
      OpenFresh(view, ROW_INV_ACCOUNT, param);
      return true;
    case 0x10000041:
      GmViewShowFloatingDialog(view, ROW_AUTO_TOURN, true, Param(param));
      return true;
    case 0x10000042:
      // The notice both opens the board and feeds it: the window is made without a parameter, then
      // gets the record under the same id. If the board is already open, the record is dropped.
      if (!RowWindow(view, ROW_FEAT_BOARD)) {
        const FrameId board = GmViewShowFloatingDialog(view, ROW_FEAT_BOARD, true, 0);
        FrameSendMessage(board, id, param, nullptr);
      }
      return true;
    case 0x10000043:
    case 0x10000193:
      GmViewShowFloatingDialog(view, ROW_HAIR, true, 0);
      return true;
    case 0x10000044:
      GmViewShowFloatingDialog(view, ROW_MERCENARY, true, 0);
      return true;
    case 0x10000045:
      FrameBroadcast(kNoticeRootMessage, reinterpret_cast<void*>(uintptr_t{1}), nullptr);
      return true;
    case 0x10000052:
      OpenFresh(view, ROW_SKILL_CAPTURE, param);
      return true;
    case 0x10000066:
      // Here param is the stat number itself. The deck builder opens only for stat 9 with a
      // current value of 2, and not on map 212 or on a map whose flag bit 18 is set.
      if (Value(param) == kStatDeckBuilder && MissionCliGetMapId() != kMapNoDeckBuilder &&
          !(MissionCliGetMapFlags() & kMapFlagBit18) && CharCliGetStat(kStatDeckBuilder) == 2)
        GmViewShowFloatingDialog(view, ROW_DECK_BUILDER, true, 0);
      return true;
    case 0x1000006D: {
      // Always a fresh window with the two words, even when one is open.
      const auto* vote = static_cast<const CharNoticeVoteStart*>(param);
      // A null record becomes two zero words. The window gets the address of this local copy,
      // which ends with the case, so it must read the words while it is being created.
      CharNoticeVoteStart record = vote ? *vote : CharNoticeVoteStart{};
      OpenFresh(view, ROW_VOTE, &record);
      return true;
    }
    case 0x10000097: {
      bool made = false;
      const FrameId credits =
          CreateOnce(view, GMVIEW_CODE_CREDITS, 0x80, CreditsProc, 0, nullptr, -4, &made);
      // Sent whether the credits were just made or already there, so a repeated notice feeds the
      // existing child instead of stacking a second one.
      FrameSendMessage(credits, kMsg70, reinterpret_cast<void*>(uintptr_t{Word(param, 0)}), nullptr);
      return true;
    }
    case 0x1000016B: {
      bool made = false;
      const FrameId credits =
          CreateOnce(view, GMVIEW_CODE_CREDITS_DIALOG, 0x1020, CreditsProc, 0, nullptr, 0, &made);
      // Class, size and position are set once. A later notice finds the dialog and leaves it where
      // it is, sending only the message below.
      if (made) {
        FrameAddClass(credits, UiCtlDlgProc, 0x59);
        FrameSetMinSize(credits, 300, 300);
        FrameSetOrigin(credits, Vec2{362, 234});
        FrameSetSize(credits, Vec2{300, 300});
      }
      FrameSendMessage(credits, kMsg70, reinterpret_cast<void*>(uintptr_t{kCreditsDialogMsg}), nullptr);
      return true;
    }
    case 0x10000015: {
      // The monitor is made by the first notice, and that same notice is then forwarded to it, so
      // the record that caused the creation isn't lost.
      if (!FrameGetChild(view, GMVIEW_CODE_ANIM_MONITOR)) {
        FrameCreate(view, 0, GMVIEW_CODE_ANIM_MONITOR, GmAnimMonitorProc, 0, u"AnimMonitor");
        FrameSetForm(view, u"GmView");
      }
      SendIfPresent(view, GMVIEW_CODE_ANIM_MONITOR, id, param);
      return true;
    }
    case 0x100000A3:
      GmViewCloseNpcDialogs(view);
      GmViewShowFloatingDialog(view, ROW_SKILL_PLACE, true, Param(param));
      // Remembers whose dialog is open. Notice 0x1000004F compares this agent with the selected
      // target to decide whether the NPC dialogs should close.
      state.npcAgent = Word(param, 1);
      return true;
    case 0x100000A4: {
      const auto* record = static_cast<const CharNoticeText2*>(param);
      // Text that is missing or empty means close: the interaction window is destroyed if it is
      // open, and npcAgent is left alone.
      if (record && record->text && record->text[0]) {
        GmViewCloseNpcDialogs(view);
        GmViewShowFloatingDialog(view, DLG_NPC_INTERACT, true, Param(param));
        state.npcAgent = record->agent;
      } else if (const FrameId window = RowWindow(view, DLG_NPC_INTERACT)) {
        FrameDestroy(window);
      }
      return true;
    }
    case 0x100000B3: {
      if (!param) return true;
      const auto& event = *static_cast<const CharNoticeEvent*>(param);
      // The event's fields are copied into a record of their own, so GmViewOpenNpcWindow doesn't
      // depend on the layout of the notice.
      GmViewOpenNpcWindow(view, GmViewNpcRecord{event.kind, event.caster, event.third, event.casterSet});
      return true;
    }
    case 0x100000F2: {
      GmViewCloseNpcDialogs(view);
      if (!FrameGetChild(view, GMVIEW_CODE_BOOK)) {
        FrameCreate(view, 0, GMVIEW_CODE_BOOK, Book, 0, u"Book");
        FrameSetForm(view, u"GmView");
      }
      SendIfPresent(view, GMVIEW_CODE_BOOK, kMsg70, param);
      return true;
    }
    case 0x10000101: {
      if (const FrameId old = RowWindow(view, ROW_SKILL_TOME)) FrameDestroy(old);
      // The server relays the item id as it stands: the title needs the
      // item's name, so an item the client holds without its detail is
      // refused (logged once) as an unknown one is left alone.
      const uint32_t item = Word(param, 0);
      // A tome of no profession (an 8-bit server field) is not shown.
      if (item && !GmSkTomeIsValid(GmSkTomeCreate{item, Word(param, 1), Word(param, 2)})) return true;
      // Item 0 passes the tome check above and fails here, so such a record only closes the tome
      // window. The same holds for an item the client doesn't know.
      if (item && ItemCliValidate(item)) {
        if (!ItemCliHasDetail(item)) {
          GmViewRefuseNotice(id, "ItemCliHasDetail(itemId)");
          return true;
        }
        const FrameId tome = GmViewShowFloatingDialog(view, ROW_SKILL_TOME, true, Param(param));
        FrameSetTitle(tome, ItemCliGetName(item, 0, 1));
      }
      return true;
    }
    case 0x10000128:
      // A nonzero word closes the party search and also stores it as not visible; a zero word
      // changes nothing.
      if (Word(param, 0)) {
        PrefSetWindowVisible(kPrefPartySearch, false);
        if (const FrameId search = RowWindow(view, ROW_PARTY_SEARCH)) FrameDestroy(search);
      }
      return true;
    case 0x1000012D: {
      // Earlier redirect popups are removed first, so at most one stands under this code and it
      // shows the latest record.
      GmViewDestroyChildren(view, GMVIEW_CODE_REDIRECT);
      const FrameId redirect =
          FrameCreate(view, 0, GMVIEW_CODE_REDIRECT, PtRedirectProc, Param(param), u"DlgRedirect");
      FrameAddClass(redirect, UiCtlTipProc, 0);
      FrameSetLayer(redirect, 2);
      FrameSetForm(view, u"GmView-Popup");
      return true;
    }
    case 0x10000150:
    case 0x10000151:
    case 0x10000152:
    case 0x10000153:
    case 0x10000154: {
      bool made = false;
      const FrameId quest = CreateOnce(view, GMVIEW_CODE_QUEST_COMPLETE, 0x80, GmQuestCompleteProc, 0,
                                       nullptr, 6, &made);
      // Only the notice that creates the child reaches it. While it exists, further notices of
      // these five ids are consumed without effect.
      if (made) FrameSendMessage(quest, id, param, nullptr);
      return true;
    }
    case 0x10000158:
      // An open summary is updated by message; otherwise the record is given as the creation
      // parameter. Either way the window gets it once.
      if (const FrameId summary = FrameGetChild(view, GMVIEW_CODE_SCORE_SUMMARY)) {
        FrameSendMessage(summary, kMsg70, param, nullptr);
      } else {
        const FrameId made = FrameCreate(view, 0x100, GMVIEW_CODE_SCORE_SUMMARY, ScoreSummaryProc,
                                         Param(param), nullptr);
        FrameSetLayer(made, 3);
      }
      return true;
    case TRADE_NOTICE_OPENED:
      if (param) OnTradeBegins(view, *static_cast<const TradeNoticeOpened*>(param));
      return true;
    case 0x10000169:
      if (reply) GmViewGetCustomizeInfo(view, static_cast<GmViewCustomizeInfo*>(reply));
      return true;
    case 0x1000016A:
      GmViewToggleFloatingDialog(view, ROW_AUTO_TOURN, 0);
      return true;
    case 0x10000187: {
      // Unlike 0x10000041, which passes its record as the opening parameter, this one opens the
      // window with 0 and then sends the record as a message.
      const FrameId window = GmViewShowFloatingDialog(view, ROW_AUTO_TOURN, true, 0);
      FrameSendMessage(window, kMsg70, param, nullptr);
      return true;
    }
    case 0x1000018D: {
      // The window is given the address of a word that holds param, one level of indirection more
      // than elsewhere. The word is local, so it can be read only during this call.
      uintptr_t record = Param(param);
      GmViewToggleFloatingDialog(view, ROW_DECK_BUILDER, Param(&record));
      return true;
    }
    case 0x10000190:
      GmViewShowFloatingDialog(view, ROW_DYE, true, Param(param));
      return true;
    case 0x10000196:
      GmViewShowFloatingDialog(view, ROW_HELP_GUIDE, true, 0);
      return true;
    case 0x10000197:
      if (const GmHeroCommander* commander = HeroCommander(id, Value(param)))
        GmViewShowFloatingDialog(view, commander->slotIndex, false, 0);
      return true;
    case 0x10000198:
      OpenHeroCommander(view, id, Value(param));
      return true;
    case 0x10000199: {
      const uint32_t hero = Value(param);
      const GmHeroCommander* commander = HeroCommander(id, hero);
      if (!commander) return true;
      // Closing needs just the commander slot, while opening also needs the hero's agent. A hero
      // who has lost its agent can therefore still have its window closed.
      if (RowWindow(view, commander->slotIndex))
        GmViewShowFloatingDialog(view, commander->slotIndex, false, 0);
      else
        OpenHeroCommander(view, id, hero);
      return true;
    }
    case 0x100001A3:
      // Only the party leader is affected. The value 1 shows the window and any other value hides
      // it.
      if (PartyCliIsLeader()) GmViewShowFloatingDialog(view, ROW_PARTY_BATTLE, Value(param) == 1, 0);
      return true;
    case 0x100001A8:
      GmViewToggleFloatingDialog(view, ROW_PARTY_SEARCH, 0);
      return true;
    case 0x100001AA:
      GmViewClosePetCommanders(view, Value(param));
      return true;
    case 0x100001AD:
      GmViewOpenPetCommander(view, Value(param));
      return true;
    case 0x100001AF:
      OnPetToggle(view, Value(param));
      return true;
    case 0x100001B4: {
      const uint32_t row = GmViewTemplateDialogRow(Word(param, 0));
      const FrameId window = RowWindow(view, row);
      // The sender must name a template window that is open; closing one that isn't there breaks
      // the contract of this notice.
      ASSERTMSG(window, "DialogGetFrame(frame, dialog)");
      GmViewShowFloatingDialog(view, row, false, 0);
      return true;
    }
    case 0x100001B5: {
      const bool shown = TemplateOpen(view, Word(param, 0));
      // This is a query, so a reply pointer is required; it receives 1 or 0.
      ASSERTMSG(reply, "isShown");
      *static_cast<uint32_t*>(reply) = shown ? 1 : 0;
      return true;
    }
    case 0x100001B6:
      // Word 0 selects the kind: 1 gives kind 2 and any other value gives kind 3. While
      // MissionCliGetMap returns 1, nothing opens.
      if (MissionCliGetMap() != 1) OpenTemplate(view, Word(param, 0) == 1 ? 2 : 3, param);
      return true;
    case 0x100001B7:
      ASSERTMSG(!RowWindow(view, DLG_TEMPLATES_MANAGE), "!DialogGetFrame(frame, DLG_TEMPLATES_MANAGE)");
      GmViewShowFloatingDialog(view, DLG_TEMPLATES_MANAGE, true, Param(param));
      return true;
    case 0x100001B8:
      OpenTemplate(view, Word(param, 0) == 1 ? 5 : 6, param);
      return true;
    case 0x100001B9: {
      // The choice is in word 1 here, not word 0: 1 gives kind 0 and anything else gives kind 1.
      // An open window of that kind is closed first, so the new record replaces the old one
      // instead of being dropped as in OpenTemplate.
      const uint32_t row = GmViewTemplateDialogRow(Word(param, 1) == 1 ? 0 : 1);
      if (RowWindow(view, row)) GmViewShowFloatingDialog(view, row, false, 0);
      GmViewShowFloatingDialog(view, row, true, Param(param));
      return true;
    }
    case UI_CTL_DLG_MSG_PLACED:
      // The moved dialog's frame id travels in the pointer value.
      GmViewOnDialogMoved(view, static_cast<FrameId>(Param(param)));
      return true;

    // ---- Items.
    case ITEM_NOTICE_BAG_INSTALLED: {
      const uint32_t pref = VnBagSlotToPrefFlag(Word(param, 1));
      // The value 93 means that the bag slot has no preference flag, and it must not be written as
      // if it were one.
      if (pref != kPrefFlagNone) PrefSetFlag(pref, 1);
      return true;
    }
    case ITEM_NOTICE_TAKEN_OUT:
      // The item id is word 1 in this record but word 0 in the removed, changed and files-ready
      // records.
      UiIconForgetItemQuiet(Word(param, 1));
      return true;
    case ITEM_NOTICE_ITEM_REMOVED:
      UiIconForgetItemQuiet(Word(param, 0));
      return true;
    case ITEM_NOTICE_ITEM_CHANGED:
    case ITEM_NOTICE_FILES_READY:
      UiIconForgetItem(Word(param, 0));
      return true;
    case 0x100000F4: {
      // A hint given once: the flag is cleared at the end of the case even when the item or the
      // map didn't qualify and the inventory was not opened.
      if (!PrefGetFlag(kPrefFlagPickupHint)) return true;
      const uint32_t item = Word(param, 0);
      if (MissionCliGetMapWorld() == 1 && item && ItemCliValidate(item)) {
        const uint8_t type = ItemCliGetData(item)->type;
        if (type != 6 && type != 0x14) {
          const FrameId inventory = GmViewShowFloatingDialog(view, DLG_INVENTORY, true, 0);
          FrameSendMessage(inventory, kMsgInventoryPickedUp, nullptr, nullptr);
        }
      }
      PrefSetFlag(kPrefFlagPickupHint, 0);
      return true;
    }
    case ITEM_NOTICE_SALVAGE_CLOSE:
      // A salvage window that exists but is hidden is left in place; only a shown one is
      // destroyed.
      if (const FrameId salvage = RowWindow(view, ROW_SALVAGE); salvage && FrameIsShown(salvage))
        FrameDestroy(salvage);
      return true;
    case ITEM_NOTICE_FE:
    case ITEM_NOTICE_FF:
      ItemCliRequest119();
      return true;
    case 0x100000FB:
      GmViewOnItemCombine(view, {Word(param, 0), Word(param, 1), Word(param, 2), Word(param, 3)});
      return true;
    case 0x1000019E:
      GmViewMoveItem(view, {Word(param, 0), Word(param, 1), Word(param, 2), Word(param, 3)});
      return true;
    case 0x10000100:
      state.itemTool[0] = Word(param, 0);
      state.itemTool[1] = Word(param, 1);
      return true;
    case 0x100001A1: {
      // A start the item client cannot take (its target in no inventory) is
      // ignored whole: the upgrade under way keeps its words.
      const uint32_t target = Word(param, 2);
      // Zero and unknown ids give owner 0 without asking for an owner, which the next test turns
      // into a refusal.
      const uint32_t owner = target && ItemCliValidate(target) ? ItemCliGetOwnerAgent(target) : 0;
      if (!owner || !ItemCliHasAgentInventory(owner)) {
        GmViewRefuseNotice(id, "targetInventoryId");
        return true;
      }
      // The words are stored before the request goes out, so that the ask and open notices that
      // follow find them. Word 0 of the record isn't kept.
      s_upgrade.word1 = Word(param, 1);
      s_upgrade.targetItem = target;
      s_upgrade.upgradeItem = Word(param, 3);
      ItemCliRequest126(owner, target);
      return true;
    }
    case ITEM_NOTICE_UPGRADE_ASK:
      s_upgrade.stepWord1 = Word(param, 1);
      // The server asks for the step of an upgrade the window started; an
      // upgrade item the client no longer knows (or none started) sends
      // nothing.
      if (s_upgrade.upgradeItem && ItemCliValidate(s_upgrade.upgradeItem))
        ItemCliRequest125(s_upgrade.word1, s_upgrade.upgradeItem);
      else
        GmViewRefuseNotice(id, "upgradeItemId");
      return true;
    case ITEM_NOTICE_UPGRADE_OPEN: {
      // The window's record has its own order, not that of the Upgrade struct: target item, word
      // 1, step word, upgrade item. It is a local array and can be read only during the call.
      uint32_t record[4] = {s_upgrade.targetItem, s_upgrade.word1, s_upgrade.stepWord1,
                            s_upgrade.upgradeItem};
      GmViewShowFloatingDialog(view, ROW_INV_UPGRADE, true, Param(record));
      return true;
    }
    case ITEM_NOTICE_UPGRADE_CLOSE:
      if (const FrameId upgrade = RowWindow(view, ROW_INV_UPGRADE); upgrade && FrameIsShown(upgrade))
        FrameDestroy(upgrade);
      return true;
    case 0x1000019D: {
      // Only the UI makes this record (a dragged item dropped on an agent).
      const uint32_t item = Word(param, 0), agent = Word(param, 1);
      ASSERTMSG(item, "msg.sourceItemId");
      ASSERTMSG(agent, "msg.targetAgentId");
      GmItemUseOnAgent(item, agent);
      return true;
    }
    case 0x100001A0:
      OnTradeWithTarget(view, id, Word(param, 0));
      return true;

    // ---- Party, heroes and skills.
    case 0x1000002D:
      SkillListOnAttributeChanged(Word(param, 0), Word(param, 1));
      return true;
    case 0x10000030: {
      const auto* record = static_cast<const CharNoticeAttribRecord*>(param);
      // The attribute's own data hangs behind a second pointer, so both levels are checked before
      // its first word is read.
      if (record && record->record)
        SkillListOnAttributeChanged(record->agent, Word(record->record, 0));
      return true;
    }
    case 0x10000038: {
      const auto* hero = static_cast<const CharHeroActive*>(param);
      if (!hero) return true;
      GmViewOnHeroChanged(*hero);
      if (hero->hero == kHeroTutor && (MissionCliGetMapFlags() & kMapFlagBit18))
        CommCliPrintMessage(10, TextEncodeParams(kTextHeroTutor, TEXT_PARAM_SEGMENT_1,
                                                 TextEncode(kTextHeroTutorParam), 0));
      return true;
    }
    case 0x1000004F:
      // The dialogs stay open while the player still has their NPC as target, for example when
      // walking up to it; the walk order begins in either case.
      if (AvSelectGetTarget() != state.npcAgent) GmViewCloseNpcDialogs(view);
      GmWalkBeginOrder();
      return true;
    case PARTY_NOTICE_PARTY:
      if (param) OnPartyFormed(view, *static_cast<const PartyNoticeParty*>(param));
      return true;
    case 0x10000129:
      // Observing: the observed party's window made again, hidden while the
      // player closed it (flag preference 36 off), and the map window.
      if (!state.observing) return true;
      // CreatePartyWindow doesn't look for an existing window, so the old one must be destroyed
      // here or two children would be made under the same code.
      GmViewShowPartyWindow(view, false);
      GmViewSetControlShown(view, GMVIEW_CODE_PARTY, PrefGetFlag(kPrefFlagPartyWindow) != 0,
                            GMVIEW_SHOW_DIRECT);
      // Called directly because GmViewShowPartyWindow makes no window when the client has no party
      // of its own, as can be the case for an observer.
      CreatePartyWindow(view);
      GmViewShowFloatingDialog(view, DLG_MAP_WINDOW, true, 0);
      return true;
    case 0x10000116:
      // Only word 0 equal to 0 closes the battle window, and only for the leader, who is also the
      // only one 0x100001A3 opens it for.
      if (Word(param, 0) == 0 && PartyCliIsLeader())
        if (const FrameId battle = RowWindow(view, ROW_PARTY_BATTLE)) FrameDestroy(battle);
      return true;
    case PARTY_NOTICE_REQUEST_RESULT: {
      const auto* record = static_cast<const PartyNoticeResult*>(param);
      if (record && record->text) CommCliPrintMessage(7, record->text);
      return true;
    }
    case 0x1000011C:
      // The skill lists are told of each such notice, even when the hero isn't the local player's
      // and no commander is added below.
      SkillListOnUserChanged(param);
      // The party client's record {party, hero entry}: a hero of the local
      // player joined.
      if (const auto* joined = static_cast<const PartyNoticeHero*>(param);
          joined && joined->hero && joined->hero->ownerPlayerId == MissionCliGetPlayerId())
        GmHeroCommanderAdd(joined->hero->heroId);
      return true;
    case 0x1000011D:
      // Word 2 is the owner's player id and word 3 the hero, so heroes of other party members are
      // ignored.
      if (Word(param, 2) == MissionCliGetPlayerId()) {
        const uint32_t hero = Word(param, 3);
        // The close notice must go out before the removal: its handler finds the window's slot
        // through GmHeroCommanderFind, which needs the hero's entry.
        FrameBroadcast(kNoticeHeroCommanderClose, reinterpret_cast<void*>(uintptr_t{hero}), nullptr);
        GmHeroCommanderRemove(hero);
      }
      return true;
    case PARTY_NOTICE_PLAYER_ADDED: {
      const auto* record = static_cast<const PartyNoticePlayer*>(param);
      if (!record || !record->player) return true;
      const uint32_t player = record->player->playerId;
      // Adding the local player to the party also arrives here; comparing agents keeps the player
      // out of their own recent contacts.
      if (CharCliPlayerGetAgent(player) != CharCliAgentGetControlled())
        GmViewAddRecentContact(player, kPartyRecentContact);
      return true;
    }
    case 0x1000012E: {
      const uint32_t flag = Word(param, 0);
      // On map value 0 with flag bit 19, the party window follows the word: 0 shows it and any
      // other value hides it.
      if (MissionCliGetMap() == 0 && (MissionCliGetMapFlags() & kMapFlagBit19))
        GmViewSetControlShown(view, GMVIEW_CODE_PARTY, flag == 0, GMVIEW_SHOW_DIRECT);
      // The battle window opens for the leader of a locked party when the word is 0, but not while
      // the error dialog of PARTY_NOTICE_ENTRY_RESULT is on screen.
      if (flag == 0 && PartyCliIsLocked() && PartyCliIsLeader() && !FrameGetChild(view, kCodeErrorDialog))
        GmViewShowFloatingDialog(view, ROW_PARTY_BATTLE, true, 0);
      return true;
    }
    case 0x1000013F:
      if (param) OnFlagPref(*static_cast<const PrefNotice*>(param));
      return true;
    case 0x10000141:
      if (param) OnWindowPref(view, static_cast<const PrefNotice*>(param)->pref);
      return true;
    case PARTY_NOTICE_ENTRY_RESULT: {
      // Only the leader sees the error, and only for detail 8 with a text. The code doesn't decide
      // whether the dialog appears; it is merely compared with 80 to set the last argument.
      const auto* record = static_cast<const PartyNoticeEntryResult*>(param);
      // {kind, code, text}.
      if (record && record->text && PartyCliIsLeader() && record->detail == kPartyCodeError)
        UiErrorDlgCreate(view, kCodeErrorDialog, record->text, false, record->code == kPartyKindFlag);
      return true;
    }
    default:
      // Tells the caller that the notice wasn't handled here.
      return false;
  }
}
