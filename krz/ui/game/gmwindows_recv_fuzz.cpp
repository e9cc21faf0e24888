// The HUD windows driven by the server messages that raise their notices: the
// game view with its HUD (the skill bar of the local player's agent, the
// bundle button, the notice blurb and the other windows) under a "Game" frame,
// on an outpost or a game map by the first input byte (bit 0: a game map; bit
// 1: an all-skills map; bit 2: a trade opened at once, whose window the trade
// rows then feed; bit 3: the hero commander of agent 60 open; bit 4: the pet
// commander of agent 70 open, so the hero and pet rows reach them; bit 5: the
// friends window open over the HUD; bit 6: the skill capture, place and tome
// dialogs open, fed by the offer, question, profession and tome rows with the
// others). The rest of
// the input is steps {selector, length, length bytes} (ModCliForEachStep): a
// selector of 0..2 modulo 4 composes messages of the character client's skill,
// hot-key, hero, preference, title, equipment and server text rows and the
// item client's rows from the bytes
// (ModCliComposeStream) and feeds them as the next piece of the plain stream
// of a keyed channel-0 connection, so they pass the real parser and dispatch;
// 3 changes a preference the slots hear, as the player's settings do. After
// every step the frame system takes a step (the tick, timers, texts, layout,
// content), with the HUD's status bars and target window up throughout.
// Each input starts from a fresh character client and a new game view, and
// ends with both gone, so that a fault reproduces from its input alone.
// Nothing may assert, crash or leak.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "base/rtl/endian.h"
#include "base/rtl/log.h"
#include "base/rtl/prop.h"
#include "engine/frame/frame.h"
#include "engine/frame/frameint.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frrect.h"
#include "engine/text/text.h"
#include "krz/char/charcli.h"
#include "krz/char/charclinotice.h"
#include "krz/char/cli/charclitext.h"
#include "krz/composite/data/cpsdata.h"
#include "krz/composite/testlib/cpstestlib.h"
#include "krz/const/constdata.h"
#include "krz/item/cli/itclipriv.h"
#include "krz/mission/cli/msclipriv.h"
#include "krz/pref/prapi.h"
#include "krz/trade/tradecli.h"
#include "krz/ui/game/gmcam.h"
#include "krz/ui/game/gmcontext.h"
#include "krz/ui/game/gmskhelpers.h"
#include "krz/ui/game/gmview.h"
#include "krz/ui/game/gmviewdialogs.h"
#include "krz/ui/uifuzz_util.h"
#include "net/msg/msgchannel.h"
#include "testing/modcli/modclitest.h"

namespace {

// The local player and its agent; the skills of the table below.
constexpr uint32_t kLocalPlayer = 4, kLocalAgent = 50;
// The agents the commanders show when the input opens them.
constexpr uint32_t kHeroAgent = 60, kPetAgent = 70;
constexpr uint32_t kElite[] = {110, 111};
constexpr uint32_t kLimited[] = {120, 121, 122, 123};
// The skill dialogs' rows of the floating window table, and a tome item id.
constexpr uint32_t kRowSkillCapture = 43, kRowSkillPlace = 44, kRowSkillTome = 45, kTomeItem = 900;
// Longer inputs add nothing the steps cannot say, and keep each input short.
constexpr size_t kMaxInput = 4096;
// The floating window table's row of the friends window.
constexpr uint32_t kFriendsRow = 13;

// The character client's rows whose handlers raise what the HUD windows hear:
// hot-key flags and casting, hero activation, adrenaline, the skill inventory,
// hot-key assignment and load, preferences, pending, recharge and disabled
// skills, titles and a forgotten agent (0xf7, which drops its bar without a
// notice); the heroes' and pets' modes, targets, bundles and records; the
// equipment rows whose weapon slot carries a bundle (the bundle button) and the
// server text list's add and clear (the notice blurb); the item client's
// inventory, bag, placement and item rows; the buffs on and kept up by agents,
// morale, counters and the mission tallies, which the "Effects" and
// "SkillUpkeep" windows show.
constexpr uint32_t kIds[] = {0x63, 0x64, 0x67, 0x68, 0x71, 0xce, 0xcf, 0xd0, 0xd1, 0xd2,
                             0xd5, 0xd8, 0xd9, 0xda, 0xdb, 0xdc, 0xdd, 0xde, 0xe1, 0xe2,
                             0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xf4, 0xf5, 0xf7, 0x61, 0x62,
                             0x6e, 0x72, 0x74, 0xb1, 0xb2, 0xb3, 0x6c, 0x6d, 0xb8, 0xb9,
                             0x13d, 0x13e, 0x143, 0x15d, 0x3e, 0x3f, 0x40, 0x41, 0x42, 0x43,
                             0x9b, 0x92, 0xfb};

// Bit 2 of the first byte opens a trade with another player at once (the trade
// client's message 5 makes the game view open the trade window), and the trade
// client's rows 0..9 join the composed ones.
constexpr uint32_t kPartner = 7, kPartnerAgent = 80;
constexpr uint32_t kTradeIds[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
// The skill dialogs' rows: the place question (0x81), the capture offer's
// lists, announcement and end (0x83, 0xd6, 0xd3, 0xd4), the professions
// (0xb6) and the item client's skill tome (0x153).
constexpr uint32_t kSkillDialogIds[] = {0x81, 0x83, 0xd6, 0xd3, 0xd4, 0xb6, 0x153};
std::vector<uint32_t> RowIds(bool trade) {
  std::vector<uint32_t> ids(std::begin(kIds), std::end(kIds));
  ids.insert(ids.end(), std::begin(kSkillDialogIds), std::end(kSkillDialogIds));
  if (trade) ids.insert(ids.end(), std::begin(kTradeIds), std::end(kTradeIds));
  return ids;
}

// The preferences of the character client's server rows are the real ones; no
// file is downloaded.
const CharTextServices kServices = {
    [](unsigned, const uint32_t*, uint32_t) -> int32_t { return 0; },
    &PrefSetValue,
    &PrefSetFlag,
    [](unsigned, const uint8_t*) {},
};

// Skills 1..199 of type 17 with names, without title or attribute; two elite
// skills and four limited ones. Maps all zero.
void SetTables() {
  static std::vector<uint8_t> skills(size_t{CONST_SKILLS} * CONST_SKILL_BYTES, 0);
  static std::vector<uint8_t> maps(size_t{CONST_MISSION_MAPS} * CONST_MISSION_CLIENT_BYTES, 0);
  auto rec = [](uint32_t skill) { return &skills[size_t{skill} * CONST_SKILL_BYTES]; };
  for (uint32_t s = 0; s < CONST_SKILLS; ++s) {
    rec(s)[CONST_SKILL_TITLE_BYTE] = CONST_SKILL_TITLE_NONE;
    rec(s)[CONST_SKILL_ATTRIBUTE_BYTE] = CONST_SKILL_ATTRIBUTE_NONE;
    rec(s)[CONST_SKILL_TYPE_BYTE] = 17;
    StoreU32(rec(s) + CONST_SKILL_LINKED_BYTE, CONST_SKILL_LINKED_NONE);
    StoreU32(rec(s) + CONST_SKILL_NAME_BYTE, 50000 + s);
  }
  for (uint32_t s : kElite) StoreU32(rec(s) + CONST_SKILL_FLAGS_BYTE, SKILLFLAG_ELITE);
  for (uint32_t s : kLimited) StoreU32(rec(s) + CONST_SKILL_FLAGS_BYTE, SKILLFLAG_PVP_LIMITED);
  ConstDataOverrideForTest(CONST_TABLE_SKILL, skills.data());
  ConstDataOverrideForTest(CONST_TABLE_MISSION_CLIENT, maps.data());
}

void StartOnce() {
  static const bool started = [] {
    uifuzz::StartOnce("gmwindows_recv_fuzz");
    PrefServices* services = PrefGetServices();
    services->sendAccount = [](unsigned, const uint8_t*) {};
    services->sendCharacter = [](unsigned, const uint8_t*) {};
    services->timerAdd = [](float, uintptr_t) {};
    services->timerCancel = [](uintptr_t) {};
    PrefInitialize();
    SetTables();
    // The commanders' portraits dress the composite test player.
    static const std::vector<uint8_t> composites = CpsTestBuild(CpsTestPlayerData(0x7200, 0x7210));
    CompositeDataParse(composites.data(), unsigned(composites.size()));
    CharCliSetTextServicesForTest(&kServices);
    return true;
  }();
  (void)started;
}

// One step of the frame system, as a rendered frame makes it: the tick
// (which refreshes the HUD's status bars from the records), timers, texts,
// layout and content.
void StepFrames(float seconds) {
  FrameMsgTick tick{seconds, seconds};
  CMsg::Broadcast(FRAME_MSG_TICK, &tick, nullptr);
  FrTimerAdvance(seconds);
  TextUpdate(uint32_t(seconds * 1000));
  TextRecycleBuffers();
  FrRectLayoutPass();
  FrContentUpdate(seconds);
}

// A preference the skill slots hear: the tips flag, a flag of the server's
// preference row, or the sealed-deck seed.
void ChangePreference(const std::vector<uint8_t>& bytes) {
  const uint32_t value = ModCliNumber(bytes, 1, 4);
  switch (ModCliNumber(bytes, 0, 1) % 3) {
    case 0: PrefSetFlag(52, value & 1); break;
    case 1: PrefSetFlag(73 + value % 5, (value >> 8) & 1); break;
    default: PrefSetValue(34, value); break;
  }
}

void RunInput(const uint8_t* data, size_t size) {
  if (!size) return;
  const uint8_t mode = data[0];
  // A fresh character client: no bars, heroes, titles or skills of an input
  // before this one.
  CharCliContextFree(static_cast<CharCliContext*>(PropGet(PROP_SLOT_CHAR)));
  PropSet(PROP_SLOT_CHAR, CharCliContextCreate());
  const uint32_t classData[CHAR_CLASS_DATA_WORDS] = {};
  CharCliPlayerSet(kLocalPlayer, kLocalAgent, classData, u"Me");
  const bool trade = (mode & 4) != 0;
  if (trade) CharCliPlayerSet(kPartner, kPartnerAgent, classData, u"Ann");
  TradeCliReset();
  TradeCliSetPartnerName(nullptr);
  MissionCliContext* mission = MissionCliGetContext();
  mission->playerFlags = 0;
  mission->map = mode & 1;
  mission->mapId = mission->ownMapId = (mode & 2) ? 721 : 10;
  mission->playerId = kLocalPlayer;
  GmContextCreate();
  IFrame* root = FrameCreateInternal(nullptr, 0, 0, nullptr, 0, nullptr);
  const FrameId rootId = root->msg.m_id;
  const FrameId game = FrameCreate(rootId, 0, 1, FrameDefProc, 0, u"Game");
  FrameSetRect(game, {0, 0}, {1024, 768});
  const FrameId view = FrameCreate(game, 0x80, 6, GmViewFrameProc, 0, nullptr);
  if (mode & 8) {
    const FrameId hero = GmViewShowFloatingDialog(view, 0, true, 0);
    FrameSendMessage(hero, 70, reinterpret_cast<void*>(uintptr_t{kHeroAgent}), nullptr);
  }
  if (mode & 16) GmViewShowFloatingDialog(view, 30, true, kPetAgent);
  if (mode & 32) GmViewShowFloatingDialog(view, kFriendsRow, true, 0);
  if (mode & 64) {
    // The skill dialogs as the server's offer, question and tome open them.
    const uint32_t bosses[1] = {kHeroAgent}, offered[2] = {5, 110};
    const CharNoticeAccum52 offer{1, bosses, 2, offered};
    GmViewShowFloatingDialog(view, kRowSkillCapture, true, reinterpret_cast<uintptr_t>(&offer));
    const uint32_t question[3] = {5, 0, 1};
    GmViewShowFloatingDialog(view, kRowSkillPlace, true, reinterpret_cast<uintptr_t>(question));
    const uint32_t tome[3] = {kTomeItem, 0, 1};
    GmViewShowFloatingDialog(view, kRowSkillTome, true, reinterpret_cast<uintptr_t>(tome));
  }
  // Bit 7 opens the deck builder as its key action does.
  if (mode & 128) GmViewShowFloatingDialog(view, 10, true, 0);
  StepFrames(0);
  MsgChannel* channel = MsgChannelAcquire(0, nullptr, nullptr);
  {
    ModCliPlainConn conn(0x5b);
    if (trade) {
      conn.Feed({TRADE_RECV_OPENED, 0, kPartner, 0, 0, 0});
      StepFrames(0);
    }
    const std::vector<uint32_t> ids = RowIds(trade);
    ModCliForEachStep(data + 1, size - 1, [&](uint8_t selector, std::vector<uint8_t>& bytes) {
      if (selector % 4 == 3)
        ChangePreference(bytes);
      else
        conn.Feed(ModCliComposeStream(channel, ids.data(), unsigned(ids.size()), bytes));
      StepFrames(float(selector >> 2) / 64.0f);
    });
  }
  MsgChannelRelease(channel);
  FrameDestroy(rootId);
  FrameReleaseIds();
  TradeCliReset();
  TradeCliSetPartnerName(nullptr);
  GmCamReset();
  ItemCliReset();
  GmContextDestroy();
  mission->playerId = 0;
  mission->map = 0;
  mission->mapId = mission->ownMapId = 0;
  // The preferences and the once-logged lines go back to where they were.
  PrefResetAccount();
  LogMsgOnceForgetForTest();
  TextUpdate(61000);
  TextUpdate(61000);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  StartOnce();
  // The process-wide caches (fonts, texts, materials) are made by a first
  // input, so that the leak check of each input sees only what it keeps.
  static const bool warmed = [] {
    // On a game map: the bar of agent 50 loaded with skill 5, then recharging.
    const uint8_t warm[] = {1, 0,  14, 12, 50, 0, 0, 0, 1, 0, 5, 0, 0, 0, 0, 0, 1,
                            33, 15, 21, 50, 0, 0, 0, 5, 0, 0, 0, 0, 0, 4, 0, 0, 0};
    RunInput(warm, sizeof warm);
    return true;
  }();
  (void)warmed;
  if (size > kMaxInput) return 0;
  RunInput(data, size);
  return 0;
}
