// The game view's key actions: the registrations, the press and release
// handlers, the developer keys of game masters, and the small commands that
// only the keys and the HUD's child notifications use (name displays, compass
// commands, hero skills, party targets, start-menu items, the leave prompt,
// the party window, replies). The frame procedure (gmview.cpp) hands frame
// messages 30, 32 and 46 here.
#include <cmath>
#include <cstdio>
#include <iterator>

#include "base/rtl/assert.h"
#include "base/rtl/log.h"
#include "engine/agent/agentdebug.h"
#include "engine/event/event.h"
#include "engine/dialog/dlgmsg.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frform.h"
#include "engine/frame/frkey.h"
#include "engine/frame/frrect.h"
#include "engine/gr/grcloth.h"
#include "engine/gr/grtransform.h"
#include "engine/map/mapdebug.h"
#include "engine/map/mapparams.h"
#include "engine/map/mapquery.h"
#include "engine/map/mapupdate.h"
#include "engine/model/mdldebugstep.h"
#include "engine/model/model.h"
#include "engine/text/text.h"
#include "krz/agentview/avapi.h"
#include "krz/agentview/avchar.h"
#include "krz/agentview/avselect.h"
#include "krz/char/charcli.h"
#include "krz/char/cli/charclientry.h"
#include "krz/char/cli/charclihero.h"
#include "krz/char/cli/charclirequest.h"
#include "krz/chat/ctchatedit.h"
#include "krz/comm/commcli.h"
#include "krz/const/constdata.h"
#include "krz/const/construles.h"
#include "krz/item/itemcli.h"
#include "krz/mission/missioncli.h"
#include "krz/party/partycli.h"
#include "krz/pref/prapi.h"
#include "krz/ui/controls/uictldlg.h"
#include "krz/ui/dialog/dlgdevsound.h"
#include "krz/ui/dialog/dlgdevtext.h"
#include "krz/ui/game/gmcam.h"
#include "krz/ui/game/gmherocommander.h"
#include "krz/ui/game/gmskilluse.h"
#include "krz/ui/game/gmstartmenubase.h"
#include "krz/ui/game/gmview_internal.h"
#include "krz/ui/game/gmviewdialogs.h"
#include "krz/ui/game/gmviewrender.h"
#include "krz/ui/game/gmwalk.h"
#include "krz/ui/game/gmwindowprocs.h"
#include "krz/ui/uimsgdlgbody.h"
#include "krz/ui/uiapi.h"

namespace {

// Registration flags: the player's keys with any modifiers; the developer
// keys with priority, Ctrl and Shift; action 68 while its quick toggle is
// engaged with priority and any modifiers (its release must arrive whatever
// the player lets go of first).
constexpr uint32_t kKeyFlags = FRAME_KEY_FLAG_ANY_MODIFIERS;
constexpr uint32_t kDevKeyFlags =
    FRAME_KEY_FLAG_PRIORITY | FRAME_KEY_FLAG_CTRL | FRAME_KEY_FLAG_SHIFT;
constexpr uint32_t kDevKeyFlagsEngaged = FRAME_KEY_FLAG_PRIORITY | FRAME_KEY_FLAG_ANY_MODIFIERS;
// GmViewOnDevKey compares the pressed modifiers with this value for equality, so a press with a
// third modifier held does not count as a developer key.
constexpr uint32_t kDevModifiers = FRAME_MODIFIER_CTRL | FRAME_MODIFIER_SHIFT;

// A run of key actions first..last.
struct KeyRun {
  // Both ends are inclusive, so {164, 171} stands for eight actions and {175, 175} for one.
  uint32_t first, last;
};
// While playing (not observing), in registration order.
constexpr KeyRun kPlayingKeys[] = {
    {175, 175}, {204, 204}, {129, 129}, {130, 130}, {131, 131}, {132, 132}, {178, 178},
    {179, 179}, {180, 180}, {181, 181}, {205, 205}, {134, 134}, {143, 143}, {138, 138},
    {139, 139}, {194, 194}, {253, 253}, {142, 142}, {202, 202}, {203, 203}, {184, 184},
    {301, 301}, {164, 171}, {229, 236}, {237, 244}, {245, 252}, {262, 269}, {270, 277},
    {278, 285}, {286, 293}};
// Always, in registration order (189 twice, as the frame system is told).
constexpr KeyRun kAlwaysKeys[] = {
    {128, 128}, {176, 176}, {206, 206}, {207, 207}, {133, 133}, {140, 140}, {185, 185},
    {186, 186}, {228, 228}, {194, 194}, {191, 191}, {189, 189}, {182, 182}, {189, 189},
    {302, 302}, {303, 303}, {209, 213}, {144, 144}, {208, 208}, {218, 218}, {136, 136},
    {190, 190}, {161, 161}, {137, 137}, {148, 148}, {304, 304}, {150, 157}, {198, 201},
    {147, 147}, {188, 188}, {195, 195}, {149, 149}, {227, 227}, {158, 158}, {196, 196},
    {197, 197}, {159, 159}, {160, 160}, {300, 300}, {305, 305}, {306, 306}, {214, 214},
    {215, 215}, {216, 216}, {217, 217}, {258, 258}, {259, 259}, {260, 260}, {261, 261},
    {219, 219}, {220, 220}, {221, 221}, {222, 222}, {294, 294}, {295, 295}, {296, 296},
    {297, 297}, {223, 223}, {224, 224}, {225, 225}, {226, 226}, {254, 254}, {255, 255},
    {256, 256}, {257, 257}};
// Game masters.
constexpr KeyRun kDevKeys[] = {{65, 65}, {68, 68}, {69, 69}, {70, 70}, {75, 75}, {76, 76},
                               {79, 79}, {80, 80}, {82, 82}, {83, 83}, {84, 84}, {86, 86},
                               {90, 90}, {33, 42}, {26, 27}};

// Walks the runs in table order and counts up inside a run, so the order of the table is the order
// in which the frame system sees the keys: {209, 213} registers 209, 210, 211, 212 and 213.
void RegisterRuns(FrameId view, const KeyRun* runs, size_t count, uint32_t flags) {
  for (size_t index = 0; index < count; ++index)
    for (uint32_t action = runs[index].first; action <= runs[index].last; ++action)
      FrameRegisterKey(view, action, flags);
}

// Key actions the game view reads by name.
enum : uint32_t {
  KEY_INTERACT = 128,
  KEY_CHAT = 136,
  KEY_NAMES_1 = 137,
  KEY_WORLD_MAP = 140,
  KEY_LOOK_BEHIND = 144,
  KEY_NAMES_2 = 148,
  KEY_FREE_LOOK = 176,
  KEY_HOLD = 208,
  KEY_NAMES_BOTH = 304,
  DEV_KEY_CONCISE = 68,
};

// Floating rows the keys toggle.
enum : uint32_t {
  ROW_ATTRIBUTES = 8,
  ROW_DECK_BUILDER = 10,
  ROW_FRIENDS = 13,
  ROW_GUILD = 14,
  ROW_HELP_GUIDE = 16,
  ROW_INVENTORY = 17,
  ROW_INV_AGGREGATE = 19,
  ROW_MAP_WINDOW = 23,
  ROW_OBSERVE_SELECT = 26,
  ROW_PARTY_BATTLE = 27,
  ROW_PARTY_MINIONS = 28,
  ROW_PARTY_SEARCH = 29,
  ROW_PVP_ITEM_CREATE = 38,
  ROW_QUEST = 39,
  ROW_SCORE_CHART = 41,
  ROW_SELECT_MISSION = 42,
};

// Messages to the HUD windows.
enum : uint32_t {
  // The numbers have meaning only together with the window that receives them: 70 sets the weapon
  // bar, closes the chat and addresses the mission status, so a message must go to the child its
  // name belongs to.
  MSG_WEAPON_BAR_SET = 70,
  MSG_WEAPON_BAR_CYCLE = 71,
  MSG_CHAT_CLOSE = 70,
  MSG_CHAT_FOCUS = 71,
  MSG_CHAT_IS_CLOSED = 72,
  MSG_CHAT_OPEN_FIRST = 73,
  MSG_CHAT_OPEN_SECOND = 74,
  MSG_CHAT_WHISPER = 75,
  MSG_INVENTORY_BAG = 72,
  MSG_COMPASS_COMMAND = 74,
  MSG_COMPASS_CANCEL = 75,
  MSG_START_MENU_TOGGLE = 81,
  MSG_MISSION_STATUS = 70,
  MSG_PARTY_SHOW = 72,
};

// Notices the keys broadcast.
enum : uint32_t {
  NOTICE_SELECT_AGENT = 0x100000B1,
  NOTICE_SELECT_PLAYER = 0x100000B2,
  NOTICE_QUIT_ASK = 0x1000016C,
  NOTICE_OPTIONS_TOGGLE = 0x1000016D,
  NOTICE_LEAVE_OBSERVED = 0x10000178,
  NOTICE_HERO_COMMANDER_TOGGLE = 0x10000199,
  NOTICE_TRADE_TARGET = 0x100001A0,
  NOTICE_PET_COMMANDER_TOGGLE = 0x100001AF,
  NOTICE_TEMPLATE_CLOSE = 0x100001B4,
  NOTICE_TEMPLATE_IS_OPEN = 0x100001B5,
  NOTICE_TEMPLATE_BUILD = 0x100001B6,
  NOTICE_TEMPLATE_MANAGE = 0x100001B7,
  NOTICE_TEMPLATE_SKILLS = 0x100001B8,
};
// Both ends are inclusive. Developer key 76 registers or unregisters these five frame messages for
// the view as one group.
constexpr uint32_t kSubscriptionFirst = 0x10000023, kSubscriptionLast = 0x10000027;

// Flag preferences.
enum : unsigned {
  PREF_FLAG_PARTY_WINDOW = 36,
  PREF_FLAG_CONCISE = 50,
  PREF_FLAG_NAMES_1 = 89,
  PREF_FLAG_NAMES_2 = 90,
};

// Target masks.
constexpr uint32_t kMaskGame = 8200, kMaskElsewhere = 0x2000001;
constexpr uint32_t kMaskAlly = 0x1000600;
constexpr uint32_t kNamesGame = 8200, kNamesElsewhere = 0x2000001;
constexpr uint32_t kNamesAllOutpost = 1696, kNamesAllObserving = 134219411,
                   kNamesAllPlaying = 167773843;

// The leave prompt and the dialog captions.
constexpr uint32_t kLeavePromptStyles = 0x254000;
constexpr uint32_t kTextLeavePrompt = 830, kTextYes = 25, kTextNo = 26;
constexpr uint32_t kDevSoundStyles = 0x20, kDevSoundClassFlags = 65;
constexpr uint32_t kObservedPartyStyles = 0x20;
// The item tool confirmations (gmviewitems.cpp): 98 the salvage kit's, 99
// the other tools'.
constexpr int32_t kCodeToolSalvage = 98, kCodeToolConfirm = 99;

// A commander entry holding this id has no hero; GmViewUseHeroSkill stops on it before it looks
// for a hero record.
constexpr uint32_t kNoHero = CHAR_HEROES;  // 38
constexpr float kPropRayLength = 25000.0f;
constexpr float kDevFarValue = 1.47e20f;
// The count includes the terminating zero, so 49 characters of a command can be sent.
constexpr uint32_t kChatCommandChars = 50;

// The developer keys' own state: the start point index and the screen-effect
// preset of the next press, the forced full detail.
struct DevState {
  unsigned startPoint;
  uint32_t preset;
  bool fullDetail;
};
// Starts out as zero and is not reset anywhere here, so the start point index and the preset carry
// on across presses. The start point index is brought back into range with the current map's count
// at the next press.
DevState s_dev;

bool GameMap() { return MissionCliGetMap() == MISSION_MAP_GAME; }
uint32_t TargetMask() { return GameMap() ? kMaskGame : kMaskElsewhere; }
bool Observing() { return GmViewGetState().observing; }
bool FreeCamera() { return GmCamGetMode(GMCAM_MODE_FREE) != 0; }

uintptr_t Value(uint32_t value) { return value; }
// Packs a small number into the pointer-sized message parameter itself. The receiver must read it
// as a value and must not dereference it.
void* AsParam(uint32_t value) { return reinterpret_cast<void*>(Value(value)); }

// A child window that does not exist is skipped quietly, and the reply then keeps the value the
// caller gave it, so callers that read a reply must initialise it first.
void SendChild(FrameId view, int32_t code, uint32_t msg, void* param, void* reply = nullptr) {
  if (const FrameId child = FrameGetChild(view, code)) FrameSendMessage(child, msg, param, reply);
}

void ToggleRow(FrameId view, uint32_t row) { GmViewToggleFloatingDialog(view, row, 0); }

// Passes the address of a two-word record on the stack, which is valid only during the broadcast.
// BroadcastValue instead puts the number itself into the parameter, so the two are not
// interchangeable for a given notice.
void Broadcast(uint32_t id, uint32_t word) {
  uint32_t words[2] = {word, 0};
  FrameBroadcast(id, words, nullptr);
}
void BroadcastValue(uint32_t id, uint32_t value) { FrameBroadcast(id, AsParam(value), nullptr); }

// The record carries FLAG_NO_INTERACT beside the agent id. SelectPlayer sends the same record
// shape under another notice, with a player id in the place of the agent id.
void SelectAgent(uint32_t agent) {
  UiMsgGameSelect select{FLAG_NO_INTERACT, agent};
  FrameBroadcast(NOTICE_SELECT_AGENT, &select, nullptr);
}
void SelectPlayer(uint32_t player) {
  UiMsgGameSelect select{FLAG_NO_INTERACT, player};
  FrameBroadcast(NOTICE_SELECT_PLAYER, &select, nullptr);
}

// Changes the bit in the shared view state only. After changing a name bit the caller must run
// GmViewApplyNameDisplay, or the display keeps the old filter.
void SetStateBit(uint32_t bit, bool on) {
  GmViewState& state = GmViewGetState();
  if (on)
    state.flags |= bit;
  else
    state.flags &= ~bit;
}

// A chat command of at most 50 characters.
void SendChatCommand(const char* command) {
  // Widens the characters one by one, which suits the plain ASCII commands used here. The loop
  // stops at index 49 at the latest, so there is room for the zero and a longer command is cut
  // off.
  wchar text[kChatCommandChars];
  unsigned length = 0;
  for (; command[length] && length + 1 < kChatCommandChars; ++length)
    text[length] = static_cast<wchar>(command[length]);
  text[length] = 0;
  CommCliSendChat(text, 0);
}

// Step 4: a key that is the shortcut of start-menu items acts only while one
// of them is available.
bool StartMenuAllows(uint32_t action) {
  // The counter is the search position that GmStartMenuFindItemByKeyAction carries from call to
  // call, so it must live outside the loop and start at 0. A result of GM_START_MENU_ITEMS or more
  // ends the search.
  uint32_t counter = 0;
  bool shortcut = false;
  for (;;) {
    const uint32_t item = GmStartMenuFindItemByKeyAction(action, &counter);
    if (item >= GM_START_MENU_ITEMS) break;
    shortcut = true;
    if (GmStartMenuIsItemAvailable(item)) return true;
  }
  // Reached when no available item was found. A key that belongs to no item passes; a key with
  // items that are all unavailable is held back.
  return !shortcut;
}

// The hero record of a hero id, null without one.
const CharHeroActive* HeroById(uint32_t heroId) {
  // The index is the enumeration's cursor and must start at 0; the enumeration ends with null. The
  // result points at the character client's own record, so callers use it at once and do not keep
  // it.
  unsigned index = 0;
  while (const CharHeroActive* hero = CharCliHeroEnum(&index))
    if (hero->hero == heroId) return hero;
  return nullptr;
}

// The first pet whose owner is the agent; 0 for none.
uint32_t PetOf(uint32_t owner) {
  // Without this check an owner of 0, as when no agent is controlled, could match a pet record
  // whose owner is 0.
  if (!owner) return 0;
  unsigned index = 0;
  while (const uint32_t pet = CharCliPetEnum(&index)) {
    CharPet record = {};
    if (CharCliPetFind(pet, &record) && record.owner == owner) return pet;
  }
  return 0;
}

// The hero of a commander slot (0 when the slot is free).
uint32_t CommanderHero(uint32_t slot) {
  const GmHeroCommander* commander = GmHeroCommanderGetBySlot(slot);
  return commander ? commander->heroId : 0;
}

void ToggleHeroCommander(uint32_t slot) {
  // A free slot yields 0 and then nothing is broadcast, so the key has no effect.
  if (const uint32_t hero = CommanderHero(slot)) BroadcastValue(NOTICE_HERO_COMMANDER_TOGGLE, hero);
}

void TogglePetCommander(uint32_t owner) {
  if (const uint32_t pet = PetOf(owner)) BroadcastValue(NOTICE_PET_COMMANDER_TOGGLE, pet);
}

void ToggleHeroPet(uint32_t slot) {
  // Goes from slot to hero id, from there to the hero record, and from the record to the agent
  // whose pet is wanted. If a link is missing, the chain ends without a notice.
  const CharHeroActive* hero = HeroById(CommanderHero(slot));
  if (hero) TogglePetCommander(hero->agent);
}

// Template windows by key (kind 2..6).
void ToggleTemplate(uint32_t kind) {
  // The question and the close notice use the same record, whose first word is the kind. The
  // answer starts at 0, so a window counts as closed when nobody replies.
  uint32_t query[2] = {kind, 0};
  uint32_t open = 0;
  FrameBroadcast(NOTICE_TEMPLATE_IS_OPEN, query, &open);
  if (open) {
    FrameBroadcast(NOTICE_TEMPLATE_CLOSE, query, nullptr);
    return;
  }
  const uint32_t controlled = CharCliAgentGetControlled();
  // The first word chooses the variant and the second names the agent. Kinds 2 and 3 build with 1
  // and 0, kind 4 manages with 2 and no agent, and kinds 5 and 6 show skills with 1 and 0.
  uint32_t record[2] = {0, controlled};
  switch (kind) {
    case 2:
    case 3:
      record[0] = kind == 2 ? 1 : 0;
      FrameBroadcast(NOTICE_TEMPLATE_BUILD, record, nullptr);
      break;
    case 4:
      record[0] = 2;
      record[1] = 0;
      FrameBroadcast(NOTICE_TEMPLATE_MANAGE, record, nullptr);
      break;
    default:
      record[0] = kind == 5 ? 1 : 0;
      FrameBroadcast(NOTICE_TEMPLATE_SKILLS, record, nullptr);
      break;
  }
}

// Action 300: the next matching agent after a matching manual target, else
// the automatic target when it matches, else the nearest.
void TargetNextOrAuto() {
  // A target id is validated before the filter looks at it, here and for the automatic target
  // below. A manual target that fails either test is passed over and not used as the starting
  // point for the next agent.
  const uint32_t mask = TargetMask();
  const uint32_t manual = AvSelectGetManualTarget();
  if (manual && AvValidate(manual) && AvTestAgentFilter(manual, mask)) {
    AvTargetNext(mask);
    return;
  }
  const uint32_t automatic = AvSelectGetAutoTarget();
  if (automatic && AvValidate(automatic) && AvTestAgentFilter(automatic, mask)) {
    // The automatic target becomes the selected one, so if it still matches, the next press takes
    // the first branch and moves on from it.
    AvSelectSetTarget(automatic);
    return;
  }
  AvTargetNearest(mask);
}

// Action 301: the camera looks at the manual target; without one the
// automatic target is selected and used.
void ToggleCameraTarget() {
  uint32_t target = AvSelectGetManualTarget();
  if (!target) {
    target = AvSelectGetAutoTarget();
    if (!target || !AvValidate(target)) return;
    // Selects the automatic target before the camera uses it, so that the selection and the camera
    // refer to the same agent.
    AvSelectSetTarget(target);
  }
  GmCamToggleTarget(target);
}

// Action 136 with Ctrl: a whisper to the target's player.
void ReplyToTarget(FrameId view) {
  const uint32_t target = AvSelectGetTarget();
  // The order matters: the id must be valid before the agent is asked whether it is a player's
  // character, and only such an agent has a player id for the name lookup below.
  if (!target || !AvValidate(target) || !AvIsPlayerChar(target)) return;
  const wchar* name = CharCliPlayerGetName(AvGetCharPlayerId(target));
  if (name && *name) GmViewReplyToPlayer(view, name);
}

// The key press of an action 128..306 (step 8).
void OnAction(FrameId view, uint32_t action, uint32_t modifiers) {
  // Runs of neighbouring actions are turned into an index by subtracting their first number and
  // return early; the switch below handles the single keys. An action that matches neither does
  // nothing.
  GmViewState& state = GmViewGetState();
  const bool shift = (modifiers & FRAME_MODIFIER_SHIFT) != 0;
  const uint32_t mask = TargetMask();
  if (action >= 150 && action <= 157) return GmViewTargetPartyMember(action - 150);
  // Continues the slots of the line above: 150 to 157 give 0 to 7, and 198 to 201 give 8 to 11, so
  // action 199 targets slot 9.
  if (action >= 198 && action <= 201) return GmViewTargetPartyMember(action - 198 + 8);
  // Actions 164 to 171 are the controlled agent's skill slots 0 to 7. Without a controlled agent
  // the key is consumed with no effect.
  if (action >= 164 && action <= 171) {
    if (const uint32_t controlled = CharCliAgentGetControlled())
      GmSkillUseHotKey(controlled, action - 164);
    return;
  }
  // These keys only open the inventory. If its floating window already exists they do nothing, and
  // they do nothing on chapter five maps either; otherwise the new window is told which bag to
  // use, 0 to 3.
  if (action >= 178 && action <= 181) {
    if (FrameGetChild(view, static_cast<int32_t>(GMVIEW_CODE_FLOATING_FIRST + static_cast<int32_t>(ROW_INVENTORY))) ||
        MissionCliIsChapterFiveMap())
      return;
    const FrameId inventory = GmViewShowFloatingDialog(view, ROW_INVENTORY, true, 0);
    if (inventory) FrameSendMessage(inventory, MSG_INVENTORY_BAG, AsParam(action - 178), nullptr);
    return;
  }
  if (action >= 209 && action <= 213) {
    // 209 and 212 are the template kinds 2 and 5, which only PvP characters may use. Subtracting
    // 207 below maps 209 to 213 onto kinds 2 to 6.
    if ((action == 209 || action == 212) && !CharCliIsPvpCharacter()) return;
    return ToggleTemplate(action - 207);
  }
  // The first actions of the seven hero skill runs, eight slots long. The runs are not contiguous,
  // since 252 is followed by 262, so a table is searched instead of dividing. Action 264 lies in
  // the run from 262 and means commander 3, slot 2.
  static constexpr uint32_t kHeroSkillRuns[] = {229, 237, 245, 262, 270, 278, 286};
  for (uint32_t commander = 0; commander < std::size(kHeroSkillRuns); ++commander)
    if (action >= kHeroSkillRuns[commander] && action < kHeroSkillRuns[commander] + 8)
      return GmViewUseHeroSkill(commander, action - kHeroSkillRuns[commander]);
  // The first three commander slots and the remaining four have separate action ranges, so the
  // second range adds 3: 220 to 222 give slots 0 to 2, and 294 to 297 give 3 to 6. The hero pet
  // keys below split the same way.
  if (action >= 220 && action <= 222) return ToggleHeroCommander(action - 220);
  if (action >= 294 && action <= 297) return ToggleHeroCommander(action - 294 + 3);
  if (action >= 224 && action <= 226) return ToggleHeroPet(action - 224);
  if (action >= 254 && action <= 257) return ToggleHeroPet(action - 254 + 3);
  switch (action) {
    case KEY_INTERACT:
      GmViewInteract(AvSelectGetTarget(), 0, 0);
      break;
    case 129:
    case 130:
    case 131:
    case 132:
      SendChild(view, GMVIEW_CODE_WEAPON_BAR, MSG_WEAPON_BAR_SET, AsParam(action - 129));
      break;
    case 133:
      GmViewCloseAllDialogs(view);
      break;
    case 134:
      // The parameter is the direction flag: 1 for a plain press, 0 with Shift.
      SendChild(view, GMVIEW_CODE_WEAPON_BAR, MSG_WEAPON_BAR_CYCLE, AsParam(shift ? 0 : 1));
      break;
    case KEY_CHAT:
      if (modifiers & FRAME_MODIFIER_CTRL) {
        ReplyToTarget(view);
      } else {
        // The chat is opened before it is given the focus; both messages are dropped if there is
        // no chat window.
        SendChild(view, GMVIEW_CODE_CHAT, MSG_CHAT_OPEN_SECOND, nullptr);
        SendChild(view, GMVIEW_CODE_CHAT, MSG_CHAT_FOCUS, nullptr);
      }
      break;
    // While the key is held the names show the opposite of the stored preference. If the
    // preference is on, the press clears the bit and GmViewOnKeyRelease sets it again. The
    // preference itself is not written.
    case KEY_NAMES_1:
      SetStateBit(GMVIEW_STATE_NAMES_1, !PrefGetFlag(PREF_FLAG_NAMES_1));
      GmViewApplyNameDisplay();
      break;
    case 138:
      ToggleRow(view, ROW_ATTRIBUTES);
      break;
    case 139:
      ToggleRow(view, ROW_INVENTORY);
      break;
    case 142:
      ToggleRow(view, ROW_QUEST);
      break;
    case 143:
      ToggleRow(view, ROW_DECK_BUILDER);
      break;
    case KEY_LOOK_BEHIND:
      GmCamSetLookBehind(1);
      break;
    case 147:
      AvTargetNearest(mask);
      break;
    case KEY_NAMES_2:
      SetStateBit(GMVIEW_STATE_NAMES_2, !PrefGetFlag(PREF_FLAG_NAMES_2));
      GmViewApplyNameDisplay();
      break;
    case 149:
      if (shift)
        AvTargetPrevious(mask);
      else
        AvTargetNext(mask);
      break;
    // The mirror of action 149: Shift turns the direction round on both keys.
    case 158:
      if (shift)
        AvTargetNext(mask);
      else
        AvTargetPrevious(mask);
      break;
    case 159:
      if (const PartyMemberEntry* first = PartyCliGetMember(0, 0)) {
        // The first entry as an agent: a player's entry names its character.
        const uint32_t agent = first->kind == 0 ? CharCliPlayerGetAgent(first->id) : first->id;
        if (agent) SelectAgent(agent);
      }
      break;
    case 160: {
      const uint32_t controlled = CharCliAgentGetControlled();
      if (controlled && AvValidate(controlled)) AvSelectSetTarget(controlled);
      break;
    }
    case 161: {
      const FrameId chat = FrameGetChild(view, GMVIEW_CODE_CHAT);
      if (!chat) break;
      // Stays 0 if the chat gives no answer, and the window is then treated as open and told to
      // close.
      uint32_t closed = 0;
      FrameSendMessage(chat, MSG_CHAT_IS_CLOSED, nullptr, &closed);
      FrameSendMessage(chat, closed ? MSG_CHAT_OPEN_FIRST : MSG_CHAT_CLOSE, nullptr, nullptr);
      break;
    }
    // Cancels and reports the position before the walking order starts; the compass command that
    // follows is the one with index 8 in the table of GmViewOnCompassCommand.
    case 175:
      CharCliSendCancel38();
      CharCliSendPosition();
      GmWalkBeginOrder();
      GmViewOnCompassCommand(view, 175);
      break;
    case KEY_FREE_LOOK:
      GmCamSetFreeLook(true);
      break;
    case 182:
      ToggleRow(view, ROW_MAP_WINDOW);
      break;
    case 184:
      ToggleRow(view, ROW_INV_AGGREGATE);
      break;
    case 185:
      ToggleRow(view, ROW_FRIENDS);
      break;
    case 186:
      ToggleRow(view, ROW_GUILD);
      break;
    // The mask depends first on observing, then on the kind of map, so an observer on a game map
    // gets the observer's mask.
    case 188:
      AvTargetNearest(state.observing ? 0x8000093u : GameMap() ? 0xA000093u : 160u);
      break;
    case 189:
      ToggleRow(view, ROW_SCORE_CHART);
      break;
    case 190: {
      // Opens the chat first, so that the whisper name arrives in a chat that is already open.
      SendChild(view, GMVIEW_CODE_CHAT, MSG_CHAT_OPEN_SECOND, nullptr);
      const wchar* name = ChatEditGetLastWhisperName();
      SendChild(view, GMVIEW_CODE_CHAT, MSG_CHAT_WHISPER, const_cast<wchar*>(name));
      break;
    }
    // One key with two uses: on game maps it toggles the party window, elsewhere the party search.
    case 191:
      if (GameMap())
        GmViewTogglePartyWindow(view);
      else
        ToggleRow(view, ROW_PARTY_SEARCH);
      break;
    // An observer gets the prompt for leaving, a player the list of matches to observe. This is
    // why action 194 must be registered in both modes.
    case 194:
      if (state.observing)
        GmViewShowLeavePrompt(view);
      else
        ToggleRow(view, ROW_OBSERVE_SELECT);
      break;
    case 195:
      AvTargetNearest(kMaskAlly);
      break;
    case 196:
      if (shift)
        AvTargetPrevious(kMaskAlly);
      else
        AvTargetNext(kMaskAlly);
      break;
    case 197:
      if (shift)
        AvTargetNext(kMaskAlly);
      else
        AvTargetPrevious(kMaskAlly);
      break;
    // Plain goes forward and Shift backward; action 203 is the reverse.
    case 202:
      GmViewCyclePartyTarget(!shift);
      break;
    case 203:
      GmViewCyclePartyTarget(shift);
      break;
    case 204:
      GmViewInteract(AvSelectGetTarget(), 1, 0);
      break;
    case 205:
      CharCliDropBundle();
      break;
    case 206:
      GmCamOnWheel(1.0f);
      break;
    case 207:
      GmCamOnWheel(-1.0f);
      break;
    // The bit lasts until the key is released and changes which request GmViewUseHeroSkill sends
    // for a hero's skill.
    case KEY_HOLD:
      state.flags |= GMVIEW_STATE_HOLD_208;
      break;
    case 214:
    case 215:
    case 216:
    case 217:
    case 219:
    case 258:
    case 259:
    case 260:
    case 261:
      GmViewOnCompassCommand(view, action);
      break;
    case 218:
      if (CharCliIsPvpCharacter() && MissionCliGetMap() == 0) ToggleRow(view, ROW_PVP_ITEM_CREATE);
      break;
    case 223:
      TogglePetCommander(CharCliAgentGetControlled());
      break;
    case 227:
      AvSelectSetTarget(0);
      break;
    case 228:
      ToggleRow(view, ROW_HELP_GUIDE);
      break;
    case 253:
      ToggleRow(view, ROW_PARTY_MINIONS);
      break;
    case 300:
      TargetNextOrAuto();
      break;
    case 301:
      ToggleCameraTarget();
      break;
    // Works in two stages: the first press clears a manual target, and only a press without one
    // closes the dialogs.
    case 302:
      if (AvSelectGetManualTarget())
        AvTargetClear();
      else
        GmViewCloseAllDialogs(view);
      break;
    case 303:
      SendChild(view, GMVIEW_CODE_START_MENU_BAR, MSG_START_MENU_TOGGLE, nullptr);
      break;
    // Forces both name displays on, whatever the preferences say. The release takes back only what
    // the preferences do not want.
    case KEY_NAMES_BOTH:
      state.flags |= GMVIEW_STATE_NAMES_1 | GMVIEW_STATE_NAMES_2;
      GmViewApplyNameDisplay();
      break;
    case 305:
      AvTargetRight(mask);
      break;
    case 306:
      AvTargetLeft(mask);
      break;
    default:
      break;
  }
}

// Developer key 42: the cursor's ray through terrain and props.
void LogPropUnderCursor() {
  // The hover point is projected at depths 0 and 1, and the normalised difference of the two
  // points is the direction of the ray.
  const Vec2 point = GmViewGetState().hoverPoint;
  Vec3 nearPoint, farPoint, ray;
  GrTransformScreenToWorld(&nearPoint, point.x, point.y, 0);
  GrTransformScreenToWorld(&farPoint, point.x, point.y, 1);
  MathVec3Sub(&ray, farPoint, nearPoint);
  MathVec3Normalize(&ray);
  // One distance serves both queries: it starts at the ray's length, the terrain query may change
  // it, and the prop query starts from what is left. The terrain must therefore be asked first.
  float distance = kPropRayLength;
  MapQueryTerrainHit(nearPoint, ray, &distance);
  uint32_t prop = 0;
  if (!MapQueryPropRayHit(nearPoint, ray, &distance, &prop)) {
    LogMsg(0, u"No prop intersection found");
    return;
  }
  // Props without a readable model name are logged by number instead.
  const wchar* name = MapGetPropModelName(prop);
  if (name && *name)
    LogMsg(0, u"Intersection with prop file \"%s\" found", name);
  else
    LogMsg(0, u"Intersection with prop file 0x%x found", prop);
}

// The developer dialogs (keys 36 and 37): made when missing, else destroyed.
void ToggleDevDialog(FrameId view, int32_t code) {
  if (const FrameId dialog = FrameGetChild(view, code)) {
    FrameDestroy(dialog);
    return;
  }
  // The sound dialog gets the dialog class added to its own frame. The text dialog is created by
  // name, and then the view's form is set again.
  if (code == GMVIEW_CODE_DEV_SOUND) {
    const FrameId dialog =
        FrameCreate(view, kDevSoundStyles, code, DlgDevSoundProc, 0, nullptr);
    FrameAddClass(dialog, UiCtlDlgProc, kDevSoundClassFlags);
  } else {
    FrameCreate(view, 0, code, DlgDevTextProc, 0, u"DevText");
    FrameSetForm(view, u"GmView-Dialog");
  }
}

// Re-registers every key of the view (free camera toggled, mission state).
void Reregister(FrameId view) {
  // Registering only adds keys, so the old set is removed first; otherwise keys of the previous
  // mode would remain. The new set follows the observing, free camera and game master state at
  // this moment, so change the mode before calling.
  FrameUnregisterKeys(view);
  GmViewRegisterKeys(view);
  if (MissionCliIsGameMaster()) GmViewRegisterDevKeys(view);
}

// The observed party windows (children 134).
uint32_t ObservedPartyWindows(FrameId view) {
  // Several windows can share this one child code, so the children have to be walked; looking up
  // the code would not give a count.
  uint32_t count = 0;
  for (FrameId child = FrameGetRelative(view, FRAME_REL_FIRST_CHILD, 0); child;
       child = FrameGetRelative(view, FRAME_REL_NEXT_SIBLING, child))
    if (FrameGetChildCode(child) == GMVIEW_CODE_OBSERVED_PARTY) ++count;
  return count;
}

// How many observed parties may show at once: one window per team of the
// game, on game maps only.
uint32_t ObservedPartyLimit() { return GameMap() ? MissionCliGetTeamCount() : 0; }

// Notification 7 of the party window: one more observed party window, above
// the requesting button, with the requesting window's minimum size.
void OpenObservedParty(FrameId view, const FrameNotifyRecord& notify) {
  GmViewState& state = GmViewGetState();
  // The notification carries a pointer to the request in value1; null means there is nothing to
  // open.
  const auto* request = reinterpret_cast<const GmViewPartyDetach*>(notify.value1);
  if (!request) return;
  // The main party window takes one of the places, but only if it exists and no reason for hiding
  // it is set.
  const uint32_t shown =
      FrameGetChild(view, GMVIEW_CODE_PARTY) && state.hide[GMVIEW_CODE_PARTY] == 0 ? 1 : 0;
  // With two teams, a visible main window and one observed party, 1 + 1 reaches the limit of 2 and
  // the request is ignored. Off game maps the limit is 0, so nothing opens.
  if (state.observedParties + shown >= ObservedPartyLimit()) return;
  // Kept in step by OnPartyNotify, which lowers the count when such a window sends notification 6.
  ++state.observedParties;
  const FrameId window =
      FrameCreate(view, kObservedPartyStyles, GMVIEW_CODE_OBSERVED_PARTY, Party, 0, nullptr);
  FrameSendMessage(window, MSG_PARTY_SHOW, AsParam(request->party), nullptr);
  int32_t width = 0, height = 0;
  FrameGetMinSize(notify.childId, &width, &height);
  // The middle of the rectangle's horizontal extent, at its fourth value, is mapped into the
  // view's coordinates. The window is then centred on that point: with x at 120 and a width of
  // 200, its left edge is at 20.
  Vec2 centreBottom;
  FrameMapPoint(&centreBottom, 0,
                Vec2{(request->rect[0] + request->rect[2]) / 2, request->rect[3]}, view);
  FrameSetRectFlags(window, Vec2{centreBottom.x - static_cast<float>(width) / 2, centreBottom.y},
                    Vec2{static_cast<float>(width), static_cast<float>(height)},
                    FRAME_PLACE_LEFT | FRAME_PLACE_BOTTOM);
  FrameSetMinSize(window, width, height);
}

// Children 89 and 134 (observer mode only).
void OnPartyNotify(FrameId view, const FrameNotifyRecord& notify) {
  GmViewState& state = GmViewGetState();
  // Both kinds of party window report here, and the child code tells the spawned ones from the
  // main one.
  const bool spawned = notify.childCode == GMVIEW_CODE_OBSERVED_PARTY;
  switch (notify.code) {
    case 6:
      if (spawned) {
        // The check keeps the count from going below zero.
        if (state.observedParties) --state.observedParties;
      } else {
        GmViewSetControlShown(view, GMVIEW_CODE_PARTY, false, GMVIEW_SHOW_DIRECT);
        // The preference goes off only when no observed party is left either, since it stands for
        // the party display as a whole.
        if (!state.observedParties) PrefSetFlag(PREF_FLAG_PARTY_WINDOW, 0);
      }
      break;
    case 7:
      OpenObservedParty(view, notify);
      break;
    case 8:
      ASSERTMSG(!spawned, "param.controlId != CONTROL_PARTY_SPAWNED");
      GmViewShowFloatingDialog(view, ROW_SELECT_MISSION, true, notify.value1);
      break;
    default:
      break;
  }
}

}  // namespace

// Observers get neither the playing keys nor the walking keys. The function does not remove
// anything, so a change of mode goes through Reregister, which clears the old keys first.
void GmViewRegisterKeys(FrameId view) {
  if (!Observing()) RegisterRuns(view, kPlayingKeys, std::size(kPlayingKeys), kKeyFlags);
  RegisterRuns(view, kAlwaysKeys, std::size(kAlwaysKeys), kKeyFlags);
  if (!Observing()) GmWalkRegisterKeys(view);
  if (FreeCamera()) GmCamFreeRegisterKeys(view);
}

void GmViewRegisterDevKeys(FrameId view) {
  RegisterRuns(view, kDevKeys, std::size(kDevKeys), kDevKeyFlags);
}

void GmViewReregisterKeys(FrameId view) { Reregister(view); }

void GmViewOnKeyAction(FrameId view, const FrameMsgKey& key) {
  // The steps run in a fixed order, and the first one that takes the key ends the handling.
  // Developer keys and the free camera come before the cinematic check, so they keep working
  // during a cinematic.
  const uint32_t action = key.key;
  // 1.
  if (MissionCliIsGameMaster() && GmViewOnDevKey(view, action, key.modifiers)) return;
  // 2.
  if (FreeCamera() && GmCamFreeKeyDown(action)) return;
  // 3.
  if (GmViewIsCinematic()) return;
  // 4.
  if (!StartMenuAllows(action)) return;
  // 5.
  if (action == KEY_WORLD_MAP) {
    // Handled before the opaque map check, or the key that opens the world map could not close it
    // again.
    GmViewToggleWorldMap(view);
    return;
  }
  // 6.
  if (GmViewIsWorldMapOpaque(view)) return;
  // 7.
  if (!Observing() && !FreeCamera()) {
    // Walking sets this when it takes the key. Such a key closes the NPC dialogs and goes no
    // further, so an action used for walking does not reach OnAction.
    uint32_t handled = 0;
    GmWalkKeyDown(action, &handled);
    if (handled) {
      GmViewCloseNpcDialogs(view);
      return;
    }
  }
  // 8.
  if (action >= CONST_KEY_FIRST && action <= 306) OnAction(view, action, key.modifiers);
}

void GmViewOnKeyRelease(FrameId view, const FrameMsgKey& key) {
  // A release skips the cinematic, start menu and world map checks of the press. A state switched
  // on by holding a key is therefore undone even if one of these has begun in the meantime.
  GmViewState& state = GmViewGetState();
  const uint32_t action = key.key;
  if (action == DEV_KEY_CONCISE && (state.flags & GMVIEW_STATE_GM_CONCISE) &&
      MissionCliIsGameMaster()) {
    LogMsg(0, u"Disengaging quick-toggle of concise skill descriptions.");
    // Flips the preference a second time instead of restoring a saved value, which brings back the
    // setting from before the press as long as nothing else changed it meanwhile.
    PrefSetFlag(PREF_FLAG_CONCISE, !PrefGetFlag(PREF_FLAG_CONCISE));
    state.flags &= ~GMVIEW_STATE_GM_CONCISE;
    // The key is removed with the flags it was registered with when the toggle engaged, then
    // registered again with the usual developer flags, so the next press needs Ctrl and Shift
    // again.
    FrameUnregisterKey(view, DEV_KEY_CONCISE, kDevKeyFlagsEngaged);
    FrameRegisterKey(view, DEV_KEY_CONCISE, kDevKeyFlags);
  }
  switch (action) {
    case KEY_NAMES_1:
      // Sets the bit to the stored preference, not to the opposite of the present bit, so a
      // release without its press still ends in the right state.
      SetStateBit(GMVIEW_STATE_NAMES_1, PrefGetFlag(PREF_FLAG_NAMES_1) != 0);
      GmViewApplyNameDisplay();
      break;
    case KEY_LOOK_BEHIND:
      GmCamSetLookBehind(0);
      break;
    case KEY_NAMES_2:
      SetStateBit(GMVIEW_STATE_NAMES_2, PrefGetFlag(PREF_FLAG_NAMES_2) != 0);
      GmViewApplyNameDisplay();
      break;
    case KEY_FREE_LOOK:
      GmCamSetFreeLook(false);
      break;
    case KEY_HOLD:
      state.flags &= ~GMVIEW_STATE_HOLD_208;
      break;
    case KEY_NAMES_BOTH:
      // Clears only a bit whose preference is off. With the first preference on and the second
      // off, the first names stay and the second disappear.
      if (!PrefGetFlag(PREF_FLAG_NAMES_1)) state.flags &= ~GMVIEW_STATE_NAMES_1;
      if (!PrefGetFlag(PREF_FLAG_NAMES_2)) state.flags &= ~GMVIEW_STATE_NAMES_2;
      GmViewApplyNameDisplay();
      break;
    default:
      break;
  }
  // The free camera hears of releases in whatever mode the camera is, and walking hears of them
  // unless the player observes, so a key does not stay held there after a change of mode.
  GmCamFreeKeyUp(action);
  if (!state.observing) {
    uint32_t handled = 0;
    GmWalkKeyUp(action, &handled);
  }
}

bool GmViewOnDevKey(FrameId view, uint32_t action, uint32_t modifiers) {
  // The caller must have checked for a game master. A result of true means the key is used up,
  // even if nothing happened; false lets GmViewOnKeyAction go on with its other steps.
  ASSERTMSG(MissionCliIsGameMaster(), "MissionCliIsGameMaster()");
  if (modifiers != kDevModifiers) return false;
  GmViewState& state = GmViewGetState();
  switch (action) {
    case 26:
    case 27: {
      const unsigned count = MapGetStartCount(1);
      // A map without start points uses up the key here, which also keeps the remainder below from
      // dividing by zero.
      if (!count) return true;
      // Adds the count before subtracting 1, so the unsigned index does not wrap below zero. With
      // 5 points, key 26 goes from 0 to (0 + 5 - 1) % 5 = 4, and key 27 goes from 4 back to 0.
      s_dev.startPoint = action == 26 ? (s_dev.startPoint + count - 1) % count
                                      : (s_dev.startPoint + 1) % count;
      GmWalkGmGoToMapPoint(s_dev.startPoint);
      return true;
    }
    case 33:
      MapDebugToggleGrid();
      return true;
    case 34:
      // One switch drives both settings, so full detail and the suppression of impostors go on and
      // off together.
      s_dev.fullDetail = !s_dev.fullDetail;
      ModelSetFullDetailForced(s_dev.fullDetail ? 1 : 0);
      ModelSetImpostorsSuppressed(s_dev.fullDetail ? 1 : 0);
      return true;
    case 35:
      ModelDebugToggle();
      return true;
    case 36:
      ToggleDevDialog(view, GMVIEW_CODE_DEV_SOUND);
      return true;
    case 37:
      ToggleDevDialog(view, GMVIEW_CODE_DEV_TEXT);
      return true;
    case 38:
      // Applies the presets one after another at strength 1. The press after the last one applies
      // preset 0 at strength 0 and starts over, so a full round takes one press more than there
      // are presets.
      if (s_dev.preset < GMVIEW_SCREEN_EFFECT_PRESETS) {
        GmViewApplyScreenEffect(s_dev.preset++, 1.0f);
      } else {
        GmViewApplyScreenEffect(0, 0.0f);
        s_dev.preset = 0;
      }
      return true;
    case 39:
      MapDebugPropStep();
      return true;
    case 40:
      GrClothEnable(GrClothIsEnabled() ? 0 : 1);
      return true;
    case 41:
      SendChatCommand("/.write");
      return true;
    case 42:
      LogPropUnderCursor();
      return true;
    case 65:
      AvReportLogSaved();
      return true;
    case 68:
      // While the toggle is engaged, further presses are ignored, so a repeated press does not
      // flip the preference back before the release.
      if (!(state.flags & GMVIEW_STATE_GM_CONCISE)) {
        LogMsg(0, u"Engaging quick-toggle of concise skill descriptions.");
        PrefSetFlag(PREF_FLAG_CONCISE, !PrefGetFlag(PREF_FLAG_CONCISE));
        state.flags |= GMVIEW_STATE_GM_CONCISE;
        // Swaps the registration for one that accepts the key with other modifiers, so the release
        // arrives even if Ctrl or Shift is let go first.
        FrameUnregisterKey(view, DEV_KEY_CONCISE, kDevKeyFlags);
        FrameRegisterKey(view, DEV_KEY_CONCISE, kDevKeyFlagsEngaged);
      }
      return true;
    case 69:
      return true;
    case 70:
      // The mode must change before the keys are registered again, because the registration asks
      // for the current mode to decide on the free camera's keys.
      GmCamSetMode(GMCAM_MODE_FREE, FreeCamera() ? 0 : 1);
      Reregister(view);
      return true;
    case 75:
      MapDebugTerrainStep();
      return true;
    case 76:
      // Flips the bit first, and the loop then brings the subscriptions into line with its new
      // value.
      state.flags ^= GMVIEW_STATE_GM_SKILL_NOTICES;
      for (uint32_t id = kSubscriptionFirst; id <= kSubscriptionLast; ++id) {
        if (state.flags & GMVIEW_STATE_GM_SKILL_NOTICES)
          FrameRegisterMessage(view, id);
        else
          FrameUnregisterMessage(view, id);
      }
      return true;
    case 79:
      MapDebugStep();
      return true;
    case 80:
      MapDebugSetValue(kDevFarValue);
      return true;
    case 83:
      AgentDebugStep();
      return true;
    case 84:
      GmWalkGmGoToScreenPoint(state.hoverPoint);
      return true;
    case 86:
      MapSetPref(0, MapGetPref(0) ? 0 : 1);
      MapDebugLog();
      return true;
    case 90:
      SendChatCommand("/.hotkey 1 4");
      return true;
    default:
      return false;
  }
}

void GmViewApplyNameDisplay() {
  // Builds the filter anew from the two state bits and the kind of map, so it must run again after
  // one of them changes. With neither bit set the filter is 0.
  const GmViewState& state = GmViewGetState();
  const bool game = GameMap();
  uint32_t filter = 0;
  if (state.flags & GMVIEW_STATE_NAMES_2) filter = game ? kNamesGame : kNamesElsewhere;
  // Adds to the first mask rather than replacing it. Outside game maps with both bits set,
  // 0x2000001 and 1696 (0x6A0) combine to 0x20006A1.
  if (state.flags & GMVIEW_STATE_NAMES_1) {
    if (!game)
      filter |= kNamesAllOutpost;
    else
      filter |= state.observing ? kNamesAllObserving : kNamesAllPlaying;
  }
  AvSetProximityFilter(filter);
}

void GmViewOnCompassCommand(FrameId view, uint32_t action) {
  // The position in this table is the command number the compass receives: 214 gives 0, 258 gives
  // 4 and 175 gives 8. Reordering the entries would change the commands.
  static constexpr uint32_t kCommands[] = {214, 215, 216, 217, 258, 259, 260, 261, 175};
  const FrameId compass = FrameGetChild(view, GMVIEW_CODE_COMPASS);
  if (!compass) return;
  // The cancel key has a message of its own, so it is not in the table and has to be caught before
  // the search.
  if (action == 219) {
    FrameSendMessage(compass, MSG_COMPASS_CANCEL, nullptr, nullptr);
    return;
  }
  for (uint32_t flag = 0; flag < std::size(kCommands); ++flag) {
    if (kCommands[flag] != action) continue;
    FrameSendMessage(compass, MSG_COMPASS_COMMAND, AsParam(flag), nullptr);
    return;
  }
  // Reached only with an action that is neither 219 nor in the table, so a new compass key needs
  // an entry there as well as a case in OnAction.
  ASSERTMSG(false, "No valid case for switch variable 'keyAction'");
}

void GmViewUseHeroSkill(uint32_t commanderIndex, uint32_t slot) {
  // Searches by roster index, while the commander window keys look up by slot through
  // GmHeroCommanderGetBySlot; the two numbers should not be exchanged.
  uint32_t enumSlot = 0;
  const GmHeroCommander* found = nullptr;
  while (const GmHeroCommander* commander = GmHeroCommanderEnum(&enumSlot)) {
    if (commander->rosterIndex == commanderIndex) {
      found = commander;
      break;
    }
  }
  if (!found || found->heroId == kNoHero) return;
  const CharHeroActive* hero = HeroById(found->heroId);
  if (!hero) return;
  uint32_t skill = 0, copy = 0;
  CharCliSkillBarGetSlot(hero->agent, slot, &skill, &copy);
  // An empty slot leaves the skill at 0 and the key has no effect.
  if (!skill) return;
  // While action 208 is held the slot goes into another request, without a target and before the
  // game map check below, so this also works in outposts.
  if (GmViewGetState().flags & GMVIEW_STATE_HOLD_208) {
    CharCliSkillUseHotKey(hero->agent, slot);
    return;
  }
  // The bound must be checked before the skill id is used to fetch the skill's data in the next
  // line.
  if (!GameMap() || skill >= CONST_SKILLS) return;
  const bool needsTarget = ConstSkillIsTargetType(ConstSkillGetData(skill)[CONST_SKILL_TYPE_BYTE]);
  // Skills whose type takes no target are sent with 0, so a current target does not get in the
  // way.
  CharCliHotKeyUse(hero->agent, slot, needsTarget ? AvSelectGetTarget() : 0);
}

void GmViewTargetPartyMember(uint32_t slot) {
  // Party 0 is the player's own. Kind 0 holds a player id and kind 1 an agent id, which need
  // different notices; other kinds are ignored.
  const PartyMemberEntry* member = PartyCliGetMember(0, slot);
  if (!member) return;
  if (member->kind == 0)
    SelectPlayer(member->id);
  else if (member->kind == 1)
    SelectAgent(member->id);
}

void GmViewCyclePartyTarget(bool forward) {
  const uint32_t party = 0;  // the player's own party
  const unsigned count = PartyCliGetPlayerCount(party) + PartyCliGetHenchmanCount(party) +
                         PartyCliGetHeroCount(party) + PartyCliGetAgentCount(party);
  if (!count) return;
  const uint32_t controlled = CharCliAgentGetControlled();
  // With flag 0x10 on the controlled agent, the cycle starts from the focus agent instead of the
  // target, and members without a valid agent are accepted too.
  const bool anyAgent = controlled && (AvGetCharFlags(controlled) & 0x10);
  const uint32_t reference = anyAgent ? AvGetFocusAgent() : AvSelectGetTarget();
  // The reference's slot, count when it is none of the party.
  unsigned current = count;
  // Looks for the reference as an agent first. Only if that fails and it is a player's character
  // is it looked up by player id.
  if (const PartyMemberEntry* entry = PartyCliFindMemberByAgent(party, reference))
    current = entry->position;
  else if (reference && AvIsPlayerChar(reference))
    if (const PartyMemberEntry* player =
            PartyCliFindMemberByPlayer(party, AvGetCharPlayerId(reference)))
      current = player->position;
  // Starting from count, which means not in the party, forward wraps to 0 and backward goes to
  // count - 1. With 4 members, forward from 3 gives 0 and backward from 0 gives 3.
  unsigned slot = current;
  // At most one full round, so the loop ends even when no member qualifies. The last step comes
  // back to the starting member, which is selected again if it is the only one that fits.
  for (unsigned step = 0; step < count; ++step) {
    if (forward)
      slot = slot + 1 >= count ? 0 : slot + 1;
    else
      slot = slot == 0 || slot > count ? count - 1 : slot - 1;
    // Slots past the member list (further members the party client holds no
    // record for) are skipped like members without a valid agent.
    const PartyMemberEntry* member = PartyCliGetMember(party, slot);
    if (!member) continue;
    const uint32_t agent = member->kind == 0 ? CharCliPlayerGetAgent(member->id) : member->id;
    // Entries whose agent is missing or not valid are stepped over, in the same direction, until
    // one can be selected.
    if (!anyAgent && (!agent || !AvValidate(agent))) continue;
    if (member->kind == 0)
      SelectPlayer(member->id);
    else
      SelectAgent(member->id);
    return;
  }
}

uint32_t GmViewOnStartMenuItem(FrameId view, uint32_t item) {
  // Returns 0 for an unknown or unavailable item and 1 once it was carried out. The range check
  // comes first because the item also indexes the table below.
  if (item >= GM_START_MENU_ITEMS || !GmStartMenuIsItemAvailable(item)) return 0;
  // Maps an item number to its floating row: item 7 gives the inventory, row 17. The zeros at 3,
  // 8, 11, 12 and 13 are placeholders for items the switch handles itself; a new item needs a row
  // here or a case there.
  static constexpr uint32_t kRows[GM_START_MENU_ITEMS] = {
      ROW_INV_AGGREGATE, ROW_ATTRIBUTES, ROW_DECK_BUILDER, 0, ROW_FRIENDS, ROW_GUILD,
      ROW_HELP_GUIDE, ROW_INVENTORY, 0, ROW_MAP_WINDOW, ROW_OBSERVE_SELECT, 0, 0, 0,
      ROW_PARTY_SEARCH, ROW_QUEST, ROW_SCORE_CHART};
  switch (item) {
    case 3:
      Broadcast(NOTICE_QUIT_ASK, 0);
      break;
    case 8:
      GmViewToggleWorldMap(view);
      break;
    case 11:
      GmViewShowLeavePrompt(view);
      break;
    case 12:
      Broadcast(NOTICE_OPTIONS_TOGGLE, 0);
      break;
    case 13:
      GmViewTogglePartyWindow(view);
      break;
    default:
      ToggleRow(view, kRows[item]);
      break;
  }
  return 1;
}

void GmViewShowLeavePrompt(FrameId view) {
  // An older prompt is destroyed first, so pressing the key again replaces it and does not stack a
  // second one under the same child code.
  if (const FrameId old = FrameGetChild(view, GMVIEW_CODE_LEAVE_PROMPT)) FrameDestroy(old);
  const FrameId dialog =
      FrameCreate(view, kLeavePromptStyles, GMVIEW_CODE_LEAVE_PROMPT, UiMsgDlgBodyProc,
                  reinterpret_cast<uintptr_t>(TextEncode(kTextLeavePrompt)), nullptr);
  FrameAddClass(dialog, UiCtlDlgProc, 0);
  // Button 6 is the yes: GmViewOnChildNotify broadcasts the leave notice for it. The no on button
  // 4 causes no action there.
  DlgMsgSetButtonText(dialog, DLG_MSG_MSG_SET_BTN6_TEXT, TextEncode(kTextYes));
  DlgMsgSetButtonText(dialog, DLG_MSG_MSG_SET_BTN4_TEXT, TextEncode(kTextNo));
}

void GmViewTogglePartyWindow(FrameId view) {
  GmViewState& state = GmViewGetState();
  const FrameId window = FrameGetChild(view, GMVIEW_CODE_PARTY);
  if (!state.observing) {
    // On map kind 0 the key does not close the party window; it only activates an existing one. On
    // other maps it opens or closes it, depending on whether it exists.
    if (MissionCliGetMap() == 0) {
      if (window) FrameActivate(window);
    } else {
      GmViewShowPartyWindow(view, !window);
    }
    return;
  }
  // Looks only at the bit this toggle owns. The hide mask can hold other reasons, which the toggle
  // must leave as they are.
  const bool show = (state.hide[GMVIEW_CODE_PARTY] & (1u << GMVIEW_SHOW_DIRECT)) != 0;
  GmViewSetControlShown(view, GMVIEW_CODE_PARTY, show, GMVIEW_SHOW_DIRECT);
  // Read back from the whole mask after the change. If another reason still hides the window, the
  // result is false even though this toggle said show, and the preference and the observed windows
  // follow that result.
  const bool shown = state.hide[GMVIEW_CODE_PARTY] == 0;
  PrefSetFlag(PREF_FLAG_PARTY_WINDOW, shown ? 1 : 0);
  for (FrameId child = FrameGetRelative(view, FRAME_REL_FIRST_CHILD, 0); child;
       child = FrameGetRelative(view, FRAME_REL_NEXT_SIBLING, child))
    if (FrameGetChildCode(child) == GMVIEW_CODE_OBSERVED_PARTY) FrameShow(child, shown);
  // A window is created only if there is nothing to show: no observed party window, and no main
  // window at the time of the key press.
  if (shown && !ObservedPartyWindows(view) && !window) GmViewShowPartyWindow(view, true);
}

void GmViewReplyToPlayer(FrameId view, const wchar* name) {
  SendChild(view, GMVIEW_CODE_CHAT, MSG_CHAT_WHISPER, const_cast<wchar*>(name));
}

bool GmViewOnChildNotify(FrameId view, const FrameNotifyRecord& notify) {
  // Returns true for a child code that belongs here even if the notification did nothing, and
  // false only for unknown children, which the caller may then handle itself.
  const int32_t code = notify.childCode;
  if (code >= GMVIEW_CODE_START_MENU_ICON &&
      code < GMVIEW_CODE_START_MENU_ICON + static_cast<int32_t>(GM_START_MENU_ITEMS)) {
    // Icon windows have consecutive child codes, one for an item, so the distance from the first
    // code is the item number. Notification 6 runs the item, 9 removes its icon and 11 moves it.
    const uint32_t item = static_cast<uint32_t>(code - GMVIEW_CODE_START_MENU_ICON);
    if (notify.code == 6) {
      GmViewOnStartMenuItem(view, item);
    } else if (notify.code == 9) {
      GmStartMenuRemoveIcon(item, view, code);
    } else if (notify.code == 11) {
      // value2: the drop point in the game view's coordinates.
      if (const auto* point = reinterpret_cast<const Vec2*>(notify.value2))
        GmStartMenuPlaceIcon(item, view, code, *point);
    }
    return true;
  }
  switch (code) {
    // This 6 is a child code, while the 6 compared below is a notification code. The battle window
    // opens only while the party is locked.
    case 6:
      if (notify.code == 6 && PartyCliIsLocked()) {
        GmViewShowFloatingDialog(view, ROW_PARTY_BATTLE, true, 0);
        SendChild(view, GMVIEW_CODE_MISSION_STATUS, MSG_MISSION_STATUS, AsParam(1));
      }
      return true;
    case GMVIEW_CODE_LEVEL_PROGRESS:
      if (notify.code == 6) GmViewShowFloatingDialog(view, ROW_DECK_BUILDER, true, 0);
      return true;
    case GMVIEW_CODE_LEAVE_PROMPT:
      if (notify.code == DLG_MSG_NOTIFY_BTN6) Broadcast(NOTICE_LEAVE_OBSERVED, 0);
      return true;
    case GMVIEW_CODE_PARTY:
    case GMVIEW_CODE_OBSERVED_PARTY:
      // Outside observer mode these notifications are used up without effect.
      if (GmViewGetState().observing) OnPartyNotify(view, notify);
      return true;
    case GMVIEW_CODE_NOTIFY_TEXT:
      if (notify.code == 11) EventQuit();
      return true;
    case kCodeToolSalvage:
    case kCodeToolConfirm:
      // Both confirmations share the buttons: 6 sends the request that fits the tool, and 4 sends
      // the same cancel for either.
      if (notify.code == DLG_MSG_NOTIFY_BTN6) {
        if (code == kCodeToolSalvage)
          ItemCliSalvageItem();  // item message 120
        else
          ItemCliRequest119();
      } else if (notify.code == DLG_MSG_NOTIFY_BTN4) {
        ItemCliSalvageCancel();  // item message 118
      }
      return true;
    case GMVIEW_CODE_START_MENU_BAR:
      if (notify.code == 9) {
        // An item dragged out of the menu: value1 the item, value2 the drop
        // point in the game view's coordinates.
        const auto* point = reinterpret_cast<const Vec2*>(notify.value2);
        // The drop point may be null and the item number comes from the notification, so both are
        // checked before the item is used to form the icon's child code.
        if (point && notify.value1 < GM_START_MENU_ITEMS)
          GmStartMenuPlaceIcon(static_cast<uint32_t>(notify.value1), view,
                               GMVIEW_CODE_START_MENU_ICON + static_cast<int32_t>(notify.value1),
                               *point);
      } else if (notify.code == 10) {
        // No range check is needed here, since GmViewOnStartMenuItem rejects unknown and
        // unavailable items itself.
        GmViewOnStartMenuItem(view, static_cast<uint32_t>(notify.value1));
      }
      return true;
    case GMVIEW_CODE_BTN_TRADE:
      // The target is read when the button is pressed and sent even if it is 0.
      if (notify.code == 6) Broadcast(NOTICE_TRADE_TARGET, AvSelectGetTarget());
      return true;
    case GMVIEW_CODE_WORLD_MAP:
      if (notify.code == 6) GmViewShowWorldMap(view, false);
      return true;
    default:
      return false;
  }
}
