// The skill dialogs' test fixture (see gmskdialogs_testutil.h).
#include "krz/ui/game/gmskdialogs_testutil.h"

#include "base/rtl/endian.h"
#include "engine/agent/agent.h"
#include "engine/agent/agentpriv.h"
#include "engine/controls/ctltextml.h"
#include "engine/frame/frameint.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frform.h"
#include "engine/frame/frrect.h"
#include "engine/map/mapapi.h"
#include "krz/account/cli/acctclipriv.h"
#include "krz/agentview/avapi.h"
#include "krz/char/charcli.h"
#include "krz/char/cli/charclientry.h"
#include "krz/char/cli/charcliobj.h"
#include "krz/char/cli/charclipriv.h"
#include "krz/char/cli/charcliskill.h"
#include "krz/char/testlib/charagents.h"
#include "krz/composite/composite.h"
#include "krz/composite/data/cpsdata.h"
#include "krz/composite/testlib/cpstestlib.h"
#include "krz/const/constdata.h"
#include "krz/item/cli/itclipriv.h"
#include "krz/mission/cli/msclipriv.h"
#include "krz/param/param.h"
#include "krz/pref/prapi.h"
#include "krz/ui/game/gmcam.h"
#include "krz/ui/game/gmcontext.h"
#include "krz/ui/game/gmskplace.h"
#include "krz/ui/game/gmview.h"
#include "krz/ui/game/gmviewdialogs.h"

namespace {

// Puts together a small running client for the skill dialogs' tests and takes it apart again.
// SetUp builds from the bottom up: constant tables, map, agent, connection, then the view. Tests
// put state in through Own, Unlock and LoadBar, act through ChildNotify and Choose, and read the
// outcome from Sent, LogLines and the list readers. Sent and LogLines use up what they return.
// IgnoreAgentNotice replaces the registered agent callbacks late in TearDown, so that notices of
// the last removals end here and not in modules already shut down.
void IgnoreAgentNotice(const AgentNotice*) {}

}  // namespace

void GmSkDialogTest::SetUp() {
  UiCtlFixture::SetUp();
  LogMsgOnceForgetForTest();
  // The skill table: professions 3 and 5, plain and elite.
  m_skills.assign(size_t(CONST_SKILLS) * CONST_SKILL_BYTES, 0);
  for (uint32_t s = 0; s < CONST_SKILLS; ++s) {
    Rec(s)[CONST_SKILL_TITLE_BYTE] = CONST_SKILL_TITLE_NONE;
    Rec(s)[CONST_SKILL_ATTRIBUTE_BYTE] = CONST_SKILL_ATTRIBUTE_NONE;
    Rec(s)[CONST_SKILL_TYPE_BYTE] = 17;
    StoreU32(Rec(s) + CONST_SKILL_LINKED_BYTE, CONST_SKILL_LINKED_NONE);
    // Gives each skill its own name text id, 50100 for skill 100, so a test can tell from a coded
    // text which skill it names.
    StoreU32(Rec(s) + CONST_SKILL_NAME_BYTE, 50000 + s);
  }
  for (uint32_t s : {kPlainA, kPlainB, kPlainC, kEliteA, kEliteB}) Rec(s)[CONST_SKILL_PROFESSION_BYTE] = 3;
  for (uint32_t s : {kOtherPlain, kOtherElite}) Rec(s)[CONST_SKILL_PROFESSION_BYTE] = 5;
  for (uint32_t s : {kEliteA, kEliteB, kOtherElite}) StoreU32(Rec(s) + CONST_SKILL_FLAGS_BYTE, CONST_SKILL_FLAG_ELITE);
  ConstDataOverrideForTest(CONST_TABLE_SKILL, m_skills.data());
  m_maps.assign(size_t{CONST_MISSION_MAPS} * CONST_MISSION_CLIENT_BYTES, 0);
  ConstDataOverrideForTest(CONST_TABLE_MISSION_CLIENT, m_maps.data());
  MissionCliContext* mission = MissionCliGetContext();
  mission->map = 0;
  mission->mapId = mission->ownMapId = 10;
  mission->playerId = kOwnPlayer;
  ParamSetFlag(PARAM_FLAG_PERF, 0);
  // The player's controlled character on a loaded map.
  ASSERT_TRUE(MapLoad(u"(null)", 0, nullptr, nullptr));
  // The definition is registered before CharTestCreateAgent below, which creates the agent by the
  // same definition id.
  AgentDefRegister(KRZ_AGENTDEF_CHAR, CharCliCharacterCreate);
  float rect[4];
  MapGetRect(rect);
  AgentSetWorldRect(rect);
  AvResetForMap();
  const std::vector<uint8_t> composites = CpsTestBuild(CpsTestPlayerData(0x7200, 0x7210));
  ASSERT_TRUE(CompositeDataParse(composites.data(), unsigned(composites.size())));
  const uint32_t data[CHAR_CLASS_DATA_WORDS] = {};
  // The local player and its link to kMe are set before the agent is created; the assertion below
  // checks that the new agent counts as the controlled one.
  CharCliGetContext()->localPlayerId = kOwnPlayer;
  CharCliPlayerSet(kOwnPlayer, kMe, data, u"Me");
  CharTestCreateAgent(kMe, KRZ_AGENTDEF_CHAR, CHAR_CLASS_PLAYER_BASE + kOwnPlayer, 0, 100, 100);
  ASSERT_EQ(CharCliAgentGetControlled(), kMe);
  // Delivers the notices of the agent's creation now, before the game view exists.
  AgentNotifyDeliver();
  CharSkillStoreClear(CharCliGetContext());
  // Professions 3 and 5 are the two that the skill table above hands out, so both groups of test
  // skills concern this character.
  CharCliProfessionSet(kMe, 3, 5, 0);
  AccountCliGetContext()->skillUnlocks.Clear();
  // The connection stands before the view is created, so requests sent during creation are caught
  // and can be dropped at the end of SetUp.
  m_wire = std::make_unique<CharWire>();
  GmContextCreate();
  m_game = Parent("Game", 0, 0, 1024, 768);
  // Marks the dialogs that have a window preference as hidden before the view is created, so that
  // a visibility left over from elsewhere does not open one.
  for (uint32_t row = 0; row < GMVIEW_DLG_ROWS; ++row)
    if (s_floatingDialogs[row].windowPref < GMVIEW_DLG_NO_PREF)
      PrefSetWindowVisible(s_floatingDialogs[row].windowPref, false);
  m_view = FrameCreate(m_game, 0x80, 6, GmViewFrameProc, 0, nullptr);
  FrameSetLayer(m_view, -1);
  m_log = LogQueueCreate(0);
  Update();
  // Drains the requests sent during set-up; a test's first call of Sent then returns its own
  // alone.
  Sent();
}

void GmSkDialogTest::TearDown() {
  LogQueueDestroy(m_log);
  // A test may have destroyed the view itself, hence the validity check.
  if (m_view && FrameIsValid(m_view)) FrameDestroy(m_view);
  Update();
  m_wire.reset();
  ItemCliReset();
  AccountCliGetContext()->skillUnlocks.Clear();
  CharSkillStoreClear(CharCliGetContext());
  AgentRemove(kMe);
  AgentNotifyDeliver();
  CharCliGetContext()->localPlayerId = 0;
  AvShutdown();
  AgentNotifyDeliver();
  // The entries stay in the registry and get a callback that does nothing. AvShutdown has already
  // run, and AgentRemoveAll follows.
  for (AgentNotifyEntry& entry : AgentGetContext()->noticeRegistry)
    if (entry.callback) entry.callback = IgnoreAgentNotice;
  AgentRemoveAll(1);
  MapDestroy();
  CompositeDataFree();
  CharCliPlayerRemove(kOwnPlayer);
  MissionCliContext* mission = MissionCliGetContext();
  mission->playerId = 0;
  mission->mapId = mission->ownMapId = 0;
  GmCamReset();
  GmContextDestroy();
  ConstDataOverrideForTest(CONST_TABLE_SKILL, nullptr);
  ConstDataOverrideForTest(CONST_TABLE_MISSION_CLIENT, nullptr);
  UiCtlFixture::TearDown();
}

void GmSkDialogTest::Own(const std::vector<uint32_t>& skills) {
  // The whole owned set goes in as bit words: skill 111 is bit 15 of word 3. Skills not listed
  // have a clear bit.
  uint32_t words[CONST_SKILLS / 32 + 1] = {};
  for (uint32_t s : skills) words[s / 32] |= 1u << (s % 32);
  CharCliSkillInventorySetOwned(unsigned(std::size(words)), words);
}

void GmSkDialogTest::Unlock(const std::vector<uint32_t>& skills) {
  // Adds to the unlocks already set, whereas Own hands over a complete set.
  for (uint32_t s : skills) AccountCliGetContext()->skillUnlocks.SetBit(s);
}

void GmSkDialogTest::LoadBar(const std::vector<uint32_t>& skills) {
  std::vector<uint32_t> bar = skills;
  // Brings the bar to its full length: {100, 101} is followed by zeros, and a longer list is cut.
  bar.resize(CHAR_SKILL_HOTKEYS, 0);
  const std::vector<uint32_t> copies(CHAR_SKILL_HOTKEYS, 0);
  CharCliHotKeyLoad(kMe, CHAR_SKILL_HOTKEYS, bar.data(), copies.data(), 1);
}

std::vector<std::string> GmSkDialogTest::Sent() {
  const std::vector<uint8_t> bytes = m_wire->Take();
  std::vector<std::string> out;
  size_t at = 0;
  auto u32 = [&](size_t i) {
    // The top byte is widened before its shift, since as an int a byte of 0x80 or more would run
    // into the sign bit.
    return uint32_t(bytes[i] | bytes[i + 1] << 8 | bytes[i + 2] << 16 | uint32_t(bytes[i + 3]) << 24);
  };
  // A message is a two-byte little-endian id followed by four-byte words, their number set by the
  // id. The bytes 59 00 64 00 00 00 (hex) read as "89 100".
  while (at + 2 <= bytes.size()) {
    const uint32_t id = bytes[at] | bytes[at + 1] << 8;
    at += 2;
    unsigned words = 0;
    switch (id) {
      case 58: case 89: words = 1; break;
      case 88: words = 0; break;
      case 107: words = 2; break;
      // The length of an unknown message is not known, so the rest cannot be split and is dropped.
      default: out.push_back("? " + std::to_string(id)); return out;
    }
    std::string line = std::to_string(id);
    // Words print as signed, 0xFFFFFFFF as "-1". A message cut short yields the words that are
    // complete.
    for (unsigned w = 0; w < words && at + 4 <= bytes.size(); ++w, at += 4)
      line += " " + std::to_string(int32_t(u32(at)));
    out.push_back(line);
  }
  return out;
}

std::vector<std::u16string> GmSkDialogTest::LogLines() {
  std::vector<std::u16string> lines;
  int severity = 0;
  // Lines of other severities are taken off the queue too and are lost. Severity 2 is the level at
  // which gmskhelpers.cpp reports a skill type without a text.
  while (const wchar* text = LogQueueNext(m_log, &severity))
    if (severity == 2) lines.push_back(text);
  return lines;
}

size_t GmSkDialogTest::Lines(const std::u16string& prefix) {
  size_t count = 0;
  // Counts through LogLines and so empties the queue: a second call with another prefix sees newer
  // lines only. rfind from position 0 matches at the start of the line alone.
  for (const std::u16string& line : LogLines()) count += line.rfind(prefix, 0) == 0;
  return count;
}

void GmSkDialogTest::ChildNotify(FrameId child, uint32_t code) {
  // The lookup is used unchecked, so the child must be a live frame.
  FrameLookup(child)->msg.Notify(code, 0, 0);
}

std::u16string GmSkDialogTest::CodedText(FrameId text) {
  TArray<wchar> coded;
  CtlTextMlGetCodedText(text, &coded);
  // With no coded text the result is an empty string, and the array's data is not touched.
  return coded.Count() ? std::u16string(coded.Data()) : std::u16string();
}

std::vector<std::string> GmSkDialogTest::Entries(FrameId list) {
  SkillListState state;
  // A failed read is recorded and the list comes back empty, for example against an expected
  // "100/0".
  EXPECT_TRUE(SkillListGetStateForTest(list, &state));
  std::vector<std::string> out;
  for (const SkillListEntry& e : state.entries) out.push_back(std::to_string(e.skill) + "/" + std::to_string(e.flags));
  return out;
}

void GmSkDialogTest::Choose(FrameId list, uint32_t skill) {
  SkillListState state;
  ASSERT_TRUE(SkillListGetStateForTest(list, &state));
  // The list selects by index, so the skill is looked up first; the first match wins. A skill that
  // is not listed fails the test, but the failure leaves this function alone and the caller goes
  // on.
  for (uint32_t i = 0; i < state.entries.size(); ++i)
    if (state.entries[i].skill == skill) return SkillListSelectForTest(list, i);
  FAIL() << "skill " << skill << " not listed";
}

uint32_t GmSkDialogTest::Selected(FrameId list) {
  SkillListState state;
  EXPECT_TRUE(SkillListGetStateForTest(list, &state));
  // A selection index outside the entries means that nothing is selected and gives 0.
  return state.selection < state.entries.size() ? state.entries[state.selection].skill : 0;
}

FrameRect GmSkDialogTest::ChildRect(FrameId child, Vec2* client) {
  Vec2 pos{}, size{}, parent{};
  uint32_t flags = 0;
  FrameGetGeometry(child, &pos, &size, &parent, &flags);
  if (client) *client = parent;
  // Turns position and size into corners: position (10, 20) with size (100, 30) gives {10, 20,
  // 110, 50}.
  return {pos.x, pos.y, pos.x + size.x, pos.y + size.y};
}
