/*
 * Tests how calls about an agent's equipment, sounds and view events come out as broadcast
 * notices, view events, log lines and sound calls. The fixture sets up a controlled character and
 * a monster, and swaps in fake item data, constant tables, a model preload hook and recording
 * sound functions. Each test then calls client functions and compares the recorded lines with
 * literal text. Reading a recorder also empties it, so every expectation covers just what happened
 * since the last read, and the order of reads matters.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "base/rtl/file.h"
#include "engine/agent/agent.h"
#include "engine/agent/agentpriv.h"
#include "engine/map/mapapi.h"
#include "engine/map/mapfile.h"
#include "engine/map/pathengine/pathengine.h"
#include "engine/map/testlib/maptestlib.h"
#include "krz/char/charclinotice.h"
#include "krz/char/cli/charcliobj.h"
#include "krz/char/cli/charclipriv.h"
#include "krz/char/cli/charclisend.h"
#include "krz/char/cli/charclivalue.h"
#include "krz/char/testlib/charfakes.h"
#include "krz/char/testlib/chartest.h"
#include "krz/const/constdata.h"

namespace {

using Lines = std::vector<std::string>;
constexpr uint32_t kAgent = 8, kOther = 9;
constexpr uint32_t kBundleA = 61, kBundleB = 62, kSword = 63, kRobe = 64, kPlainRobe = 65;
constexpr uint32_t kRobeFile = 700, kAura = 3, kAuraModel = 0x4321;

// The view events print a float argument as the decimal value of its bit pattern, so expected text
// has to be built the same way. 0.5f has the bits 0x3F000000 and gives "1056964608". The memcpy
// reads the bits without breaking the aliasing rules.
std::string F(float value) {
  uint32_t bits;
  memcpy(&bits, &value, 4);
  return std::to_string(bits);
}

// The recording sound calls: handles are addresses of entries in `played`.
struct FakeSound {
  std::string line;
  // A test clears this to make the sound look finished to the client.
  bool active = true;
  bool closed = false;
};
std::vector<FakeSound>* g_sounds = nullptr;
std::vector<std::string>* g_soundCalls = nullptr;
// While set, FakePlay3d still records the call but returns null and adds no entry to the sound
// list.
bool g_playNull = false;

// A handle is the entry's position plus one, cast to a pointer: the first sound is 1, which keeps
// it apart from null, and maps back to index 0. Because it is no real address, it stays usable
// when the vector grows.
unsigned IndexOf(HandleRec* sound) { return unsigned(reinterpret_cast<uintptr_t>(sound)) - 1; }
HandleRec* FakePlay3d(const wchar* path, uint32_t flags, const float* position, float range) {
  std::string line = "play " + std::to_string(FileIdFromPath(path)) + " " + std::to_string(flags) +
                     " " + std::to_string(position[0]) + "," + std::to_string(position[1]) + "," +
                     std::to_string(position[2]) + " " + std::to_string(range);
  // Recorded before the null check, so a failed play shows up in the calls as well.
  g_soundCalls->push_back(line);
  if (g_playNull) return nullptr;
  // The entry goes in first; the size afterwards is its index plus one, which is the handle
  // returned.
  g_sounds->push_back({line});
  return reinterpret_cast<HandleRec*>(uintptr_t(g_sounds->size()));
}
// Records the call only. The entry stays active, so stopping alone does not make it look finished.
void FakeStop(HandleRec* sound, uint32_t fadeMs) {
  g_soundCalls->push_back("stop " + std::to_string(IndexOf(sound)) + " " + std::to_string(fadeMs));
}
uint32_t FakeIsActive(HandleRec* sound) { return (*g_sounds)[IndexOf(sound)].active; }
void FakeClose(HandleRec* sound) {
  g_soundCalls->push_back("close " + std::to_string(IndexOf(sound)));
  (*g_sounds)[IndexOf(sound)].closed = true;
}
const CharSoundCalls kFakeSound = {FakePlay3d, FakeStop, FakeIsActive, FakeClose};

// The preload hook is a plain function without access to the fixture, hence a global. It outlives
// a single test, so SetUp clears it.
std::vector<std::string> g_preloaded;
uint32_t RecordPreload(const wchar* path) {
  // The path is turned back into its file id, which lets a test compare with kAuraModel directly.
  g_preloaded.push_back(std::to_string(FileIdFromPath(path)));
  return 0;
}

void IgnoreNotice(const AgentNotice*) {}
// Creates agents that have no character object behind them. Every output is filled in: a callback
// that ignores its notices, a null instance, and zero radii and masks.
void NoObjectFactory(uint32_t, uint32_t, uint32_t, AgentNotifyProc* callback, void** instance,
                     float radius[3], uint32_t mask[3]) {
  *callback = IgnoreNotice;
  *instance = nullptr;
  for (unsigned n = 0; n < 3; ++n) {
    radius[n] = 0;
    mask[n] = 0;
  }
}

// A controlled character (agent 8), a monster (9), bundles, a sword and a
// robe of costume body set 2 whose aura is 3.
class CharEquipTest : public CharTest {
 protected:
  void SetUp() override {
    CharTest::SetUp();
    CreateControlledPlayer(kAgent);
    CreateChar(kOther, CHAR_CLASS_MONSTER_BASE + 1);
    CharFake().items[kBundleA] = ItemData{500, 6, 0, 0, 0, 0, 0};
    CharFake().items[kBundleB] = ItemData{501, 6, 0, 0, 0, 0, 0};
    CharFake().items[kSword] = ItemData{502, 2, 0, 0, 0, 0, 0};
    CharFake().items[kRobe] = ItemData{kRobeFile, 20, 0, 0, 0, 0, 0};
    CharFake().items[kPlainRobe] = ItemData{503, 20, 0, 0, 0, 0, 0};
    // Each costume set takes 180 bytes, starting with the file id. Sets are numbered from 1, so
    // set 2 is row 1 and begins at byte 180.
    m_body.assign(COSTUME_BODY_COUNT * 180, 0);
    memcpy(&m_body[180], &kRobeFile, 4);  // set 2
    // CONST_AURAS is one past the last row of the aura table, so no set but the one changed below
    // refers to a real aura.
    m_bodyAura.assign(COSTUME_BODY_COUNT, CONST_AURAS);
    m_bodyAura[1] = kAura;
    m_auras.assign(CONST_AURAS * CONST_AURA_BYTES, 0);
    memcpy(&m_auras[kAura * CONST_AURA_BYTES + CONST_AURA_MODEL_BYTE], &kAuraModel, 4);
    ConstDataOverrideForTest(CONST_TABLE_COSTUME_BODY, m_body.data());
    ConstDataOverrideForTest(CONST_TABLE_COSTUME_BODY_AURA,
                             reinterpret_cast<const uint8_t*>(m_bodyAura.data()));
    ConstDataOverrideForTest(CONST_TABLE_AURA, m_auras.data());
    CharCliSetModelPreloadForTest(RecordPreload);
    g_preloaded.clear();
    // The sound functions are plain function pointers, so they reach this test's vectors through
    // these globals.
    g_sounds = &m_sounds;
    g_soundCalls = &m_soundCalls;
    g_playNull = false;
    CharCliSetSoundCallsForTest(&kFakeSound);
    // Creating the characters may have left calls, notices and log lines; reading them here throws
    // them away, and each test starts from empty recorders.
    CharFakeCalls();
    Notices();
    Logs();
  }
  void TearDown() override {
    if (MapIsCreated()) MapDestroy();
    AgentNotifyDeliver();
    CharTest::TearDown();  // frees the context: the sounds still listed close
    // Has to follow the base TearDown, because the closes it triggers still run through the fake
    // functions and their entries.
    CharCliSetSoundCallsForTest(nullptr);
    CharCliSetModelPreloadForTest(nullptr);
    ConstDataOverrideForTest(CONST_TABLE_COSTUME_BODY, nullptr);
    ConstDataOverrideForTest(CONST_TABLE_COSTUME_BODY_AURA, nullptr);
    ConstDataOverrideForTest(CONST_TABLE_AURA, nullptr);
  }
  // Keeps the recorded calls that begin with "AvCharEvent " and cuts off those 12 characters. The
  // read empties the recorder, so calls of other kinds are lost; a test that wants them has to
  // read CharFakeCalls itself first.
  Lines Events() {
    Lines events;
    for (std::string& call : CharFakeCalls())
      if (call.rfind("AvCharEvent ", 0) == 0) events.push_back(call.substr(12));
    return events;
  }
  // Swapping with an empty vector hands the lines over and clears the recorder in one step.
  Lines SoundCalls() {
    Lines calls;
    calls.swap(m_soundCalls);
    return calls;
  }
  // Both twins of an agent of another agent class (2 gadget, 3 item).
  void CreateOther(uint32_t agent, uint32_t agentDef) {
    // The class number needs its factory registered before an agent of that class is created.
    AgentDefRegister(agentDef, NoObjectFactory);
    CreateAgent(agent, agentDef, 0, 0, 50, 50);
  }
  std::vector<uint8_t> m_body;
  std::vector<uint32_t> m_bodyAura;
  std::vector<uint8_t> m_auras;
  std::vector<FakeSound> m_sounds;
  std::vector<std::string> m_soundCalls;
};

// Changing from bundle 61 straight to 62 gives a second "taken" notice with no "gone" notice
// between them. The "gone" notice comes only when no bundle is left, and it carries just the
// agent.
TEST_F(CharEquipTest, BundlesNotifyWhenTakenAndWhenGone) {
  const uint32_t first[2] = {kBundleA, 0};
  const uint32_t second[2] = {kBundleB, 0};
  const uint32_t none[2] = {0, 0};
  CharCliAgentSetWeapons(kAgent, first);
  EXPECT_EQ(CharCliAgentGetBundle(kAgent), kBundleA);
  CharCliAgentSetWeapons(kAgent, second);
  CharCliAgentSetWeapons(kAgent, second);  // unchanged: no notice
  EXPECT_EQ(Notices(), (Lines{"10000031 8 61", "10000031 8 62"}));
  CharCliAgentSetWeapons(kAgent, none);
  EXPECT_EQ(Notices(), Lines{"10000032 8"});
  EXPECT_EQ(CharCliAgentGetBundle(kAgent), 0u);
  // The same rule through the single-slot call. The sword has type 2 where the bundles have type
  // 6, so the first call is silent, the second reports 61 as taken and the third reports it gone.
  CharCliAgentSetEquipmentSlot(kAgent, 0, kSword);
  CharCliAgentSetEquipmentSlot(kAgent, 0, kBundleA);
  CharCliAgentSetEquipmentSlot(kAgent, 0, kSword);
  EXPECT_EQ(Notices(), (Lines{"10000031 8 61", "10000032 8"}));
  EXPECT_EQ(CharCliAgentGetBundle(kAgent), 0u);
}

// Slots 3, 4, 5 and 6 land on view parts 5, 3, 6 and 4; the other slots keep their number. Events
// come in slot order, while CharCliAgentGetEquipment is asked by part, so part 3 answers 104, the
// item given in slot 4.
TEST_F(CharEquipTest, SlotsAreShownOnTheirViewParts) {
  const uint32_t items[CHAR_EQUIP_SLOTS] = {kSword, 101, 102, 103, 104, 105, 106, kPlainRobe, 108};
  CharCliAgentSetEquipment(kOther, items);
  EXPECT_EQ(Events(), (Lines{"4003 9 0 63", "4003 9 1 101", "4003 9 2 102", "4003 9 5 103",
                             "4003 9 3 104", "4003 9 6 105", "4003 9 4 106", "4003 9 7 65",
                             "4003 9 8 108"}));
  const uint32_t shown[CHAR_EQUIP_SLOTS] = {63, 101, 102, 104, 106, 103, 105, 65, 108};
  for (unsigned part = 0; part < CHAR_EQUIP_SLOTS; ++part)
    EXPECT_EQ(CharCliAgentGetEquipment(kOther, part), shown[part]) << part;
  EXPECT_EQ(CharCliGetContext()->values.states.Count(), 0u);
  // The hat item 108 is not known: one log line for the message.
  EXPECT_EQ(Logs(), Lines{"CharCliAgentSetEquipment (agent 9, item 108): Item not known"});
  // Emptying slot 3 has to clear part 5, by the same mapping.
  CharCliAgentSetEquipmentSlot(kOther, 3, 0);
  EXPECT_EQ(Events(), Lines{"4003 9 5 0"});
  EXPECT_EQ(CharCliAgentGetEquipment(kOther, 5), 0u);
  EXPECT_EQ(CharCliAgentGetEquipment(77, 5), 0u);  // not a character
}

// The robe's file id 700 is found in set 2, whose aura 3 names the model to preload. The aura
// event precedes the equipment event, with 1 for on and 0 for off. The plain robe belongs to no
// set, so changing to it turns the aura off.
TEST_F(CharEquipTest, CostumeSetsShowTheirAura) {
  CharCliAgentSetEquipmentSlot(kAgent, 7, kRobe);
  EXPECT_EQ(g_preloaded, Lines{std::to_string(kAuraModel)});
  EXPECT_EQ(Events(), (Lines{"4002 8 3 1", "4003 8 7 64"}));
  CharCliAgentSetEquipmentSlot(kAgent, 7, kPlainRobe);
  EXPECT_EQ(Events(), (Lines{"4002 8 3 0", "4003 8 7 65"}));
  CharCliAgentSetEquipmentSlot(kAgent, 7, kRobe);
  Events();
  CharCliAgentSetEquipmentSlot(kAgent, 7, 0);
  EXPECT_EQ(Events(), (Lines{"4002 8 3 0", "4003 8 7 0"}));
  // One preload for each time the robe was put on; taking it off loads nothing.
  EXPECT_EQ(g_preloaded.size(), 2u);
  EXPECT_TRUE(Logs().empty());
}

TEST_F(CharEquipTest, EquipmentTheClientCannotPlaceIsLogged) {
  // Each row must log exactly one line and send no notice. Slot 9 is one past the last slot, 8,
  // and the two unknown items share one line because they arrive in one message.
  const std::pair<const char*, std::function<void()>> rows[] = {
      {"slot 9", [] { CharCliAgentSetEquipmentSlot(kAgent, 9, kSword); }},
      {"no character object", [] { CharCliAgentSetEquipmentSlot(77, 0, kSword); }},
      {"unknown items in 0x6C", [] {
         const uint32_t items[2] = {991, 992};
         CharCliAgentSetWeapons(kAgent, items);
       }},
  };
  for (const auto& [name, message] : rows) {
    SCOPED_TRACE(name);
    message();
    EXPECT_EQ(Logs().size(), 1u);
    EXPECT_TRUE(Notices().empty());
  }
  const CCharacter* me = CharCliAgentGetChar(kAgent);
  EXPECT_EQ(me->m_weaponType, CHAR_WEAPON_NONE);
  EXPECT_EQ(me->m_equipment[0], 991u);  // kept: the view shows what it can
}

// The map's altitude under the sound comes from the tests' path library,
// whose mesh stands at -(x + y) / 10.
TEST_F(CharEquipTest, PositionalSoundsAreKeptUntilTheyEndOrTheReset) {
  CharCliPlaySoundAt({10, 20, 0}, 0x55);  // without a current map: altitude 0
  std::u16string library;
  // Widening through uint8_t keeps a character above 127 from being sign-extended.
  for (const char* c = KRZ_TEST_PATHLIB; *c; ++c) library += char16_t(uint8_t(*c));
  PeSetLibraryPath(library.c_str());
  CharTestLoadMap(MapTestMinimalImage(MAP_STAGE_BLOAT).Data(22, MAP_STAGE_BLOAT, {'w', 'a', 'l', 'l'}));
  PeSetLibraryPath(nullptr);
  CharCliPlaySoundAt({300, 400, 2}, 0x56);
  // File ids print in decimal, 0x55 as 85. The altitude of the second sound is -(300 + 400) / 10 =
  // -70; the 2 passed as third value does not appear in it.
  EXPECT_EQ(SoundCalls(), (Lines{"play 85 1 10.000000,20.000000,0.000000 0.000000",
                                 "play 86 1 300.000000,400.000000,-70.000000 0.000000"}));
  g_playNull = true;
  CharCliPlaySoundAt({30, 40, 0}, 0x57);
  g_playNull = false;
  EXPECT_EQ(CharCliGetContext()->values.sounds.Count(), 2u);  // no null handle kept
  // The next play sweeps out the finished sound and adds its own, so the count stays at 2.
  m_sounds[0].active = false;
  CharCliPlaySoundAt({30, 40, 0}, 0x58);
  SoundCalls();
  EXPECT_TRUE(m_sounds[0].closed);
  EXPECT_EQ(CharCliGetContext()->values.sounds.Count(), 2u);
  CharCliContextReset();
  // The null play made no entry, so 0x58 is entry 2. The reset stops each sound with a fade of 500
  // before closing it.
  EXPECT_EQ(SoundCalls(), (Lines{"stop 1 500", "close 1", "stop 2 500", "close 2"}));
  EXPECT_EQ(CharCliGetContext()->values.sounds.Count(), 0u);
  CharCliPlaySoundAt({30, 40, 0}, 0);  // no file
  EXPECT_EQ(Logs().size(), 1u);
  EXPECT_TRUE(SoundCalls().empty());
}

// A dialog for any listed agent reaches the view, but only the controlled character's also sends a
// notice. Agent 0 gives neither.
TEST_F(CharEquipTest, AgentSoundsAndTheDialogGoToTheView) {
  CharCliAgentPlaySound(kOther, 0x66);
  EXPECT_EQ(CharFakeCalls(), Lines{"AvCharPlaySound 9 102 4"});
  CharCliAgentViewDialog(kOther);
  CharCliAgentViewDialog(0);
  EXPECT_TRUE(Notices().empty());
  EXPECT_EQ(Events(), (Lines{"1000 9"}));
  CharCliAgentViewDialog(kAgent);
  EXPECT_EQ(Notices(), Lines{"10000007 8"});
  EXPECT_EQ(Events(), (Lines{"1000 8"}));
}

// Forwards 1, 2 and 3 take no agent, so their events carry 0. Forward 7 accepts the gadget but not
// the item agent, and forward 8 refuses the item agent too. The controlled forward drops agent 9
// without an event or a log line. Position coordinates appear as float bits, while the 2 after
// them stays a plain integer.
TEST_F(CharEquipTest, PlainForwardsCarryTheMessageValues) {
  constexpr uint32_t kGadget = 20, kItem = 21;
  CreateOther(kGadget, 2);
  CreateOther(kItem, 3);
  const uint32_t d[5] = {4, 5, 6, 7, 8}, e[5] = {9, 10, 11, 12, 13}, f[5] = {14, 15, 16, 17, 18};
  const uint32_t words[3] = {2, 3, 4};
  const float xy[2] = {0.5f, 1.5f};
  CharCliAgentViewForward0(kOther, 0.5f, 1.5f);
  CharCliAgentViewForward1(1, 2, 3, d, e, f);
  CharCliAgentViewForward2(1);
  CharCliAgentViewForward3(1, words, xy);
  CharCliAgentViewForward4({0.5f, 1.5f, 2}, kOther, 3, 4, 5);
  CharCliAgentViewForward5(kOther, 1, 2);
  CharCliAgentViewForward6(kOther, 1);
  CharCliAgentViewForward7(kGadget, {0.5f, 1.5f, 2}, 0.5f, 3, 4, 5);
  CharCliAgentViewForward7(kItem, {0.5f, 1.5f, 2}, 0.5f, 3, 4, 5);
  CharCliAgentViewForward8(kOther, 1, 2);
  CharCliAgentViewForward8(kItem, 1, 2);
  CharCliControlledViewForward(kOther, 1, 2);
  CharCliControlledViewForward(kAgent, 1, 2);
  const std::string h = F(0.5f), g = F(1.5f);
  EXPECT_EQ(Events(),
            (Lines{"3035 9 " + h + " " + g, "3086 0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18",
                   "3087 0 1", "3088 0 1 2 3 4 " + h + " " + g,
                   "30a0 9 " + h + " " + g + " 2 3 4 5", "30a5 9 1 2", "3047 9 1",
                   "30a3 20 " + h + " " + g + " 2 " + h + " 3 4 5", "30a6 9 1 2", "305b 8 1 2"}));
  EXPECT_EQ(Logs().size(), 2u);  // the item agent's 0xA3 and 0xA6
}

}  // namespace
