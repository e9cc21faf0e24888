// The game view's selection functions and party tests, the NPC and vendor
// windows, the pet commanders and the recent contacts: what the notices and
// the world input call to select an agent or open a window for one.
#include <iterator>

#include "base/rtl/log.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frform.h"
#include "engine/frame/frnonclient.h"
#include "engine/text/text.h"
#include "krz/agentview/avapi.h"
#include "krz/agentview/avchar.h"
#include "krz/char/charcli.h"
#include "krz/char/cli/charclientry.h"
#include "krz/char/cli/charclihero.h"
#include "krz/char/cli/charclirequest.h"
#include "krz/friend/friendcli.h"
#include "krz/mission/missioncli.h"
#include "krz/party/partycli.h"
#include "krz/ui/controls/uictldlg.h"
#include "krz/ui/game/gmherocommander.h"
#include "krz/ui/game/gmview_internal.h"
#include "krz/ui/game/gmviewdialogs.h"

namespace {

// Sets targets, opens windows and records contacts for the game view. Selecting an agent moves the
// target first and then, unless a hold flag is set, sends a request when the selection belongs to
// the party. NPC records go to one of two floating dialogs, which are created, reshaped or merely
// refreshed according to the record's kind. Pet commanders occupy a fixed run of floating rows, so
// opening one computes its row while closing scans the whole run.
constexpr uint32_t kAllegianceHostile = 3;
constexpr uint32_t kNpcKindDialogue = 6;
constexpr uint32_t kNpcKindBig1 = 8;
constexpr uint32_t kNpcKindBig2 = 9;
constexpr uint32_t kMsgNpcRecord = 70;
constexpr uint32_t kDlgClassFlagBig = 4;
constexpr uint32_t kTextNoName = 3;
constexpr uint32_t kRowPetCommanderPlayer = 30;
constexpr uint32_t kRowPetCommanderHero0 = 31;
// The first floating code is 18, so row 30 gives 48; the seven codes after it belong to hero slots
// 0 to 6.
constexpr int32_t kCodePetCommanderFirst = GMVIEW_CODE_FLOATING_FIRST + kRowPetCommanderPlayer;  // 48
constexpr int32_t kCodePetCommanderLast = kCodePetCommanderFirst + 7;                               // 55
constexpr uint32_t kNoticePetCommanderOpen = 0x100001AD;

int32_t RowCode(uint32_t row) { return static_cast<int32_t>(GMVIEW_CODE_FLOATING_FIRST + row); }

}  // namespace

void GmViewRefuseNotice(uint32_t id, const char* reason) {
  // The log format takes wide text, so the reason is widened character by character; at most 127
  // fit before the terminator and the rest is cut.
  wchar text[128];
  unsigned length = 0;
  for (; reason[length] && length + 1 < std::size(text); ++length) text[length] = static_cast<wchar>(reason[length]);
  text[length] = 0;
  LOG_MSG_ONCE(2, u"GmView: notice 0x%08x ignored: %s", id, text);
}

// The zero and player-character tests come first, so the player id and allegiance are read only
// for a player's character.
bool GmViewIsTradeTarget(uint32_t agent) {
  return agent && AvIsPlayerChar(agent) && AvGetCharPlayerId(agent) != MissionCliGetPlayerId() &&
         AvGetCharAllegiance(agent) != kAllegianceHostile;
}

void GmViewSelectAgent(uint32_t agent, uint32_t playerId) {
  // A player id given by the caller wins; only 0 is looked up from the agent.
  if (!playerId && agent && AvValidate(agent)) playerId = AvGetCharPlayerId(agent);
  if (agent && AvValidate(agent)) AvSelectSetTarget(agent);
  // The target has already changed here, so the flag holds back just the party request.
  if (GmViewGetState().flags & GMVIEW_STATE_HOLD_208) return;
  if (GmViewIsPartyPlayer(playerId))
    CharCliSendRequest66(playerId);
  else if (GmViewIsPartyAgent(agent))
    CharCliSendRequest64(agent);
}

void GmViewOpenNpcWindow(FrameId view, const GmViewNpcRecord& record) {
  const bool dialogue = record.kind == kNpcKindDialogue;
  const uint32_t row = dialogue ? DLG_NPC_VENDOR : DLG_VENDOR;
  void* const param = const_cast<GmViewNpcRecord*>(&record);
  // 1.
  if (record.reset) {
    // Only the window of this record's own row is destroyed, so that a new one can be built and
    // titled below.
    if (const FrameId window = FrameGetChild(view, RowCode(row))) FrameDestroy(window);
    GmViewGetState().npcAgent = record.npc;
    GmViewCloseNpcDialogs(view);
  }
  FrameId window = 0;
  bool existed = false;
  if (dialogue) {
    // 2.
    window = GmViewShowFloatingDialog(view, row, true, 0);
  } else {
    // 3.
    const bool big = record.kind == kNpcKindBig1 || record.kind == kNpcKindBig2;
    window = FrameGetChild(view, RowCode(row));
    if (window) {
      existed = true;
      // User data 1 marks a big window. With neither the old nor the new shape big, the placement
      // stays and just the content is sent.
      if (!FrameGetUserData(window) && !big) {
        FrameSendMessage(window, kMsgNpcRecord, param, nullptr);
        return;
      }
    } else {
      window = GmViewShowFloatingDialog(view, row, true, 0);
    }
    // 4.
    FrameSetUserData(window, big ? 1 : 0);
    // Reached by a new window, or by an existing one when its old or new shape is big.
    if (!big) {
      FrameSetForm(view, u"GmView-Vendor");
      // A window made big before keeps its moves unsaved no longer.
      FrameSetClassFlags(window, UiCtlDlgProc, 0, kDlgClassFlagBig);
      GmViewRestoreDialogPlacement(window, s_floatingDialogs[row].dlgFlags & GMVIEW_DLG_KEEP_WIDTH,
                                   s_floatingDialogs[row].dlgFlags & GMVIEW_DLG_KEEP_HEIGHT,
                                   GMVIEW_PREF_VENDOR);
    } else {
      FrameSetForm(view, u"GmView-Vendor-Big");
      FrameSetClassFlags(window, UiCtlDlgProc, kDlgClassFlagBig, 0);
    }
    // A reused window keeps its title; only a newly built one goes on to the title step.
    if (existed) {
      FrameSendMessage(window, kMsgNpcRecord, param, nullptr);
      return;
    }
  }
  // 5.
  const wchar* name = record.npc && AvValidate(record.npc) ? CharCliAgentGetName(record.npc) : nullptr;
  FrameSetTitle(window, name ? name : TextEncode(kTextNoName));
  FrameSendMessage(window, kMsgNpcRecord, param, nullptr);
}

void GmViewClosePetCommanders(FrameId view, uint32_t pet) {
  for (int32_t code = kCodePetCommanderFirst; code <= kCodePetCommanderLast; ++code) {
    const FrameId window = FrameGetChild(view, code);
    if (!window) continue;
    uint32_t shown = 0;
    // Each window is asked which pet it shows; one that leaves the answer untouched counts as
    // showing pet 0.
    FrameSendMessage(window, GMVIEW_PET_COMMANDER_MSG_QUERY, nullptr, &shown);
    if (shown == pet) FrameClose(window);
  }
}

bool GmViewOpenPetCommander(FrameId view, uint32_t pet) {
  CharPet record = {};
  if (!CharCliPetFind(pet, &record)) {
    // The pet may have left between the button's broadcast and now.
    GmViewRefuseNotice(kNoticePetCommanderOpen, "success");
    return false;
  }
  uint32_t row = kRowPetCommanderPlayer;
  if (record.owner != CharCliAgentGetControlled()) {
    const CharHeroActive* hero = CharCliHeroFindByAgent(record.owner);
    const GmHeroCommander* commander = hero ? GmHeroCommanderFind(hero->hero) : nullptr;
    // The slot is added to the first hero row, slot 2 giving row 33 and code 51, so a slot outside
    // the limit must not get through.
    if (!commander || commander->slotIndex >= DLG_AGENT_COMMANDERS) {
      GmViewRefuseNotice(kNoticePetCommanderOpen, "commander");
      return false;
    }
    row = kRowPetCommanderHero0 + commander->slotIndex;
  }
  GmViewShowFloatingDialog(view, row, true, pet);
  return true;
}

void GmViewAddRecentContact(uint32_t playerId, uint32_t kind) {
  const wchar* name = CharCliPlayerGetName(playerId);
  // Players without a name are skipped, because the name is all that identifies the contact here.
  if (!name || !*name) return;
  FriendAdd(name, name, kind);
}
