// The skill text and rule helpers over skill, title, attribute, mission and
// sealed-deck records written through the constants test seam, with the
// character client's state set through its server operations: the type line,
// the descriptions, ranks, the map's skill rules, the use of a bar slot and
// the quarter seconds. Coded texts are compared with the same (id,
// parameters) built by the encoder.
#include "krz/ui/game/gmskhelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/rtl/endian.h"
#include "engine/text/text.h"
#include "krz/agentview/avchar.h"
#include "krz/agentview/avselect.h"
#include "krz/agentview/testlib/avtest.h"
#include "krz/char/charcli.h"
#include "krz/char/cli/charcliattrib.h"
#include "krz/char/cli/charclihero.h"
#include "krz/char/cli/charcliskill.h"
#include "krz/char/cli/charclistats.h"
#include "krz/const/constdata.h"
#include "krz/mission/cli/msclipriv.h"
#include "krz/pref/prapi.h"
#include "krz/ui/game/gmskilluse.h"

// The use of a bar slot asks the selection and the character client through
// wrappers of these symbols (the option --wrap of this executable): while a
// test's session runs they answer its targets and acceptance and record the
// request; otherwise they call the real functions.
namespace {
// Shared state of the four wrappers below. The on switch governs them together, so a test that
// turns it on must also fill in the targets and the accepted agents it needs. Assigning an empty
// session switches the wrappers back to the real functions and drops the recorded requests.
struct UseSession {
  bool on = false;
  uint32_t manual = 0, automatic = 0;
  std::vector<uint32_t> accepted;  // agents the skill's target kind accepts
  std::vector<std::string> sent;
};
UseSession g_use;
}  // namespace
// Other tests of this executable (the chat window's) answer a manual target
// through the same wrapper.
void GmSkHelpersTestSetManualTarget(bool on, uint32_t manual) {
  // Sets the switch and the manual target and leaves the rest as it is. While it is on, the other
  // three wrappers answer from the session too: with an empty accepted list the target check
  // refuses whatever agent it is asked about.
  g_use.on = on;
  g_use.manual = manual;
}
extern "C" {
// The names are the linker's prefixes __real_ and __wrap_ put before the mangled C++ symbol, and
// extern "C" keeps them from being mangled again. The mangled part spells out the length of the
// name (23 here) and the parameter types (v for none, j for unsigned int), so a renamed function
// or changed parameter needs new names here and in the --wrap option.
uint32_t __real__Z23AvSelectGetManualTargetv();
uint32_t __wrap__Z23AvSelectGetManualTargetv() {
  return g_use.on ? g_use.manual : __real__Z23AvSelectGetManualTargetv();
}
uint32_t __real__Z21AvSelectGetAutoTargetv();
uint32_t __wrap__Z21AvSelectGetAutoTargetv() {
  return g_use.on ? g_use.automatic : __real__Z21AvSelectGetAutoTargetv();
}
bool __real__Z20CharCliIsValidTargetjj(uint32_t, uint32_t);
// While a session is on, the kind is ignored and membership in the accepted list alone decides.
// The target kind in a skill record therefore doesn't change this answer.
bool __wrap__Z20CharCliIsValidTargetjj(uint32_t kind, uint32_t agent) {
  if (!g_use.on) return __real__Z20CharCliIsValidTargetjj(kind, agent);
  for (uint32_t a : g_use.accepted)
    if (a == agent) return true;
  return false;
}
uint32_t __real__Z15CharCliSkillUsejjjj(uint32_t, uint32_t, uint32_t, uint32_t);
uint32_t __wrap__Z15CharCliSkillUsejjjj(uint32_t agent, uint32_t slot, uint32_t target,
                                        uint32_t held) {
  if (!g_use.on) return __real__Z15CharCliSkillUsejjjj(agent, slot, target, held);
  // Records the request as "use agent slot target held", for example "use 50 3 70 0", and doesn't
  // pass it on to the real function. The tests compare this text exactly, spaces included.
  g_use.sent.push_back("use " + std::to_string(agent) + " " + std::to_string(slot) + " " +
                       std::to_string(target) + " " + std::to_string(held));
  return 0;
}
}  // extern "C"

namespace {

// The number 100 is also spelled out in the log messages the tests search for ("skill 100"), so
// changing kSkill means changing those strings too.
constexpr uint32_t kSkill = 100, kLinked = 101, kPlayer = 4, kAgent = 50;

// Fixture that owns five constant tables as plain byte vectors and lends them to the constants
// module by pointer. Tests edit records in place between calls, and the helpers see the new bytes
// on their next lookup. The vectors must not be resized after SetUp, as that could move the memory
// the module points to.
class GmSkillHelpersTest : public AvTest {
 protected:
  void SetUp() override {
    AvTest::SetUp();
    // Some messages the tests look for are logged once. Forgetting what was already logged keeps a
    // message from an earlier test from suppressing the same one here.
    LogMsgOnceForgetForTest();
    // Each table is sized for its full record count, so an index below that count stays inside the
    // vector. Assigning also clears what a test does not write itself.
    m_skills.assign(size_t(CONST_SKILLS) * CONST_SKILL_BYTES, 0);
    m_maps.assign(size_t(CONST_MISSION_MAPS) * CONST_MISSION_CLIENT_BYTES, 0);
    m_titles.assign(size_t(CONST_TITLES) * CONST_TITLE_BYTES, 0);
    m_attribs.assign(size_t(CONST_ATTRIBS) * CONST_ATTRIB_BYTES, 0);
    m_pools.assign(size_t(CONST_SEALED_POOLS) * CONST_SEALED_POOL_BYTES, 0);
    for (uint32_t s = 0; s < CONST_SKILLS; ++s) {
      // A zeroed record would name title 0 and attribute 0, which are real entries. The explicit
      // "none" markers make a fresh skill belong to neither until a test says so.
      Rec(s)[CONST_SKILL_TITLE_BYTE] = CONST_SKILL_TITLE_NONE;
      Rec(s)[CONST_SKILL_ATTRIBUTE_BYTE] = CONST_SKILL_ATTRIBUTE_NONE;
      StoreU32(Rec(s) + CONST_SKILL_LINKED_BYTE, CONST_SKILL_LINKED_NONE);
    }
    // Gives each attribute a distinct text id, so a test can tell from the coded text which record
    // was read: attribute 17 becomes text 60017. Titles get the same treatment from 70000, so
    // title 6 is text 70006.
    for (uint32_t a = 0; a < CONST_ATTRIBS; ++a)
      StoreU32(&m_attribs[a * CONST_ATTRIB_BYTES + 4], 60000 + a);
    for (uint32_t t = 0; t < CONST_TITLES; ++t)
      StoreU32(&m_titles[t * CONST_TITLE_BYTES + CONST_TITLE_NAME_BYTE], 70000 + t);
    // The pointers are registered once the vectors have their final size; a later assign could
    // leave them dangling.
    ConstDataOverrideForTest(CONST_TABLE_SKILL, m_skills.data());
    ConstDataOverrideForTest(CONST_TABLE_MISSION_CLIENT, m_maps.data());
    ConstDataOverrideForTest(CONST_TABLE_TITLE, m_titles.data());
    ConstDataOverrideForTest(CONST_TABLE_ATTRIB, m_attribs.data());
    ConstDataOverrideForTest(CONST_TABLE_SEALED_POOL, m_pools.data());
    PrefSetFlag(GM_SKILL_PREF_CONCISE, 0);
    // Preference 34 holds the seed in the sealed-deck test, so it starts at 0 here and goes back
    // to 0 in TearDown. A leftover seed would change which skills are allowed.
    PrefSetValue(34, 0);
    MissionCliGetContext()->mapId = 0;
    Logs();
  }
  void TearDown() override {
    // Turns the wrappers off before the rest of the teardown, so the base class runs against the
    // real functions.
    g_use = {};
    PrefSetFlag(GM_SKILL_PREF_CONCISE, 0);
    PrefSetValue(34, 0);
    MissionCliGetContext()->mapId = 0;
    MissionCliGetContext()->playerId = 0;
    // The lent tables die with the fixture right after TearDown, so their pointers must not stay
    // registered.
    for (ConstTable t : {CONST_TABLE_SKILL, CONST_TABLE_MISSION_CLIENT, CONST_TABLE_TITLE,
                         CONST_TABLE_ATTRIB, CONST_TABLE_SEALED_POOL})
      ConstDataOverrideForTest(t, nullptr);
    AvTest::TearDown();
  }
  uint8_t* Rec(uint32_t skill) { return &m_skills[size_t(skill) * CONST_SKILL_BYTES]; }
  // Replaces the whole flags word rather than adding to it, so flags of an earlier case do not
  // linger. Title, attribute, profession and the other fields keep their last values.
  void Type(uint32_t skill, uint32_t type, uint32_t flags) {
    Rec(skill)[CONST_SKILL_TYPE_BYTE] = uint8_t(type);
    StoreU32(Rec(skill) + CONST_SKILL_FLAGS_BYTE, flags);
  }
  // Values are stored as pairs of 32-bit words, rank 0 first, 8 bytes to a pair: value 1 lies at
  // offsets 8 and 12 from the start of the values. The cast keeps the bit pattern of a negative
  // number.
  void Value(uint32_t skill, unsigned v, int32_t rank0, int32_t rank15) {
    StoreU32(Rec(skill) + CONST_SKILL_VALUES_BYTE + 8 * v, uint32_t(rank0));
    StoreU32(Rec(skill) + CONST_SKILL_VALUES_BYTE + 8 * v + 4, uint32_t(rank15));
  }
  void MapWordAt(uint32_t map, unsigned byte, uint32_t value) {
    StoreU32(&m_maps[size_t(map) * CONST_MISSION_CLIENT_BYTES + byte], value);
  }
  // Each profession has two neighbouring records, plain then elite: profession 3 elite is record 3
  // * 2 + 1 = 7. A record starts with the count, followed by the skill ids. The caller must pass
  // no more ids than fit in one record, since the copy is not bounded.
  void Pool(unsigned profession, unsigned elite, std::vector<uint32_t> skills) {
    uint8_t* r = &m_pools[(profession * 2 + elite) * CONST_SEALED_POOL_BYTES];
    std::memset(r, 0, CONST_SEALED_POOL_BYTES);
    StoreU32(r, uint32_t(skills.size()));
    for (size_t i = 0; i < skills.size(); ++i) StoreU32(r + 4 + 4 * i, skills[i]);
  }
  // The local player's character as the controlled agent.
  void Controlled(uint32_t agent) {
    // The player number must match in both calls: the first ties number 4 to the agent, the second
    // names number 4 as the local player. The character data itself is left at zero.
    const uint32_t data[CHAR_CLASS_DATA_WORDS] = {};
    CharCliPlayerSet(kPlayer, agent, data, u"Player");
    MissionCliGetContext()->playerId = kPlayer;
  }
  // Copies the text up to its terminating zero. Comparing the raw pointers would compare
  // addresses, and the copy lets an expected text outlive the scratch buffer it was built in.
  static std::u16string S(const wchar* coded) { return coded; }
  std::vector<uint8_t> m_skills, m_maps, m_titles, m_attribs, m_pools;
};

// ---- the type line

TEST_F(GmSkillHelpersTest, TypeLineByTypeFlagsConciseAndChapter) {
  constexpr uint32_t T = SKILLFLAG_TOUCH, E = SKILLFLAG_ELITE, H = SKILLFLAG_HALF_RANGE;
  struct Case {
    uint32_t type, flags;
    bool concise, chapterFive;
    uint32_t id;
  };
  const Case cases[] = {
      {1, 0, false, false, 34036},     {1, E, false, false, 34036},     {2, 0, true, false, 931},
      {3, E, false, false, 957},       {4, 0, false, false, 948},       {4, E, false, false, 949},
      {4, H, true, false, 64890},      {4, H | E, true, false, 71977},  {4, T, true, false, 64891},
      {4, T | E, true, false, 64889},  {4, T | E, false, false, 949},   {4, H, false, false, 948},
      {5, 0, false, false, 946},       {5, E, false, false, 947},       {5, H, true, false, 64887},
      {5, H | E, true, false, 71976},  {5, T, true, false, 64888},      {5, T | E, true, false, 64886},
      {6, 0, false, false, 950},       {6, E, false, false, 951},       {6, T, true, false, 950},
      {6, T | E, true, false, 951},    {6, 0x800000, false, false, 92313},
      {6, 0x800000 | E, false, false, 92312},
      {7, 0, false, false, 936},       {7, E, false, false, 937},       {7, H, true, false, 82819},
      {7, H | E, true, false, 82818},  {7, T, true, false, 64885},      {7, T | E, true, false, 64884},
      {8, 0, false, false, 940},       {8, E, false, false, 941},       {9, 0, false, false, 32224},
      {9, E, false, false, 32225},     {10, 0, false, false, 960},      {10, E, false, false, 961},
      {10, H, true, false, 71979},     {10, H | E, true, false, 71978}, {10, T, true, false, 64895},
      {10, T | E, true, false, 64894}, {11, 0, false, false, 32222},    {11, E, false, false, 32223},
      {12, 0, false, false, 952},      {12, E, false, false, 953},      {13, E, false, false, 52243},
      {15, 0, false, false, 944},      {15, E, false, false, 945},      {16, 0, false, false, 942},
      {16, E, false, false, 943},      {17, 0, false, false, 1},        {18, E, true, false, 1},
      {19, 0, false, false, 923},      {19, E, false, false, 924},      {20, 0, false, false, 938},
      {20, E, false, false, 939},      {21, 0, false, false, 958},      {21, E, false, false, 959},
      {23, E, false, false, 32219},    {24, 0, false, false, 32220},    {24, E, false, false, 32221},
      {25, 0, false, false, 954},      {25, E, false, false, 955},      {26, 0, false, false, 38863},
      {26, E, false, false, 39729},    {27, 0, false, false, 36382},    {27, E, false, false, 36383},
      {28, 0, false, false, 18450},    {28, E, false, false, 18451},    {29, 0, false, false, 51773},
      {29, 0, false, true, 1},         {4, 0, false, true, 948},        {30, 0, false, false, 3},
      {0, 0, false, false, 3},
  };
  // The other cases use map 0, whose zeroed record has chapter 0, so the chapter is what separates
  // the two maps here.
  constexpr uint32_t kChapterFiveMap = 200;
  MapWordAt(kChapterFiveMap, CONST_MISSION_CHAPTER_BYTE, 5);
  for (const Case& c : cases) {
    // Skill, preference and map are set anew for every row, so the rows do not depend on their
    // order.
    Type(kSkill, c.type, c.flags);
    PrefSetFlag(GM_SKILL_PREF_CONCISE, c.concise);
    MissionCliGetContext()->mapId = c.chapterFive ? kChapterFiveMap : 0;
    EXPECT_EQ(GmSkillGetTypeTextId(kSkill, false), c.id)
        << "type " << c.type << " flags " << c.flags << " concise " << c.concise;
    // The plain line drops the elite, touch and half-range forms.
    const Case* plain = nullptr;
    // Looks up the expected plain id in the table itself: same type and chapter, not concise, with
    // touch, elite and half-range removed. The row {4, T | E, concise} finds {4, 0}, id 948. Flag
    // 0x800000 is not removed, so {6, 0x800000 | E} finds 92313 and not 950.
    for (const Case& p : cases)
      if (p.type == c.type && p.flags == (c.flags & ~(T | E | H)) && !p.concise &&
          p.chapterFive == c.chapterFive)
        plain = &p;
    // Rows without such a partner, such as type 13, which is listed with the elite flag alone, get
    // no plain check. The plain call runs with the concise preference still as the row set it, so
    // that preference must not affect the result.
    if (plain) {
      EXPECT_EQ(GmSkillGetTypeTextId(kSkill, true), plain->id) << "plain type " << c.type;
    }
  }
  // Types 30 and 0 have no line: logged once each, as written.
  const std::vector<std::string> logs = Logs();
  // The message names the skill and not its type, so types 30 and 0 produce the same text and must
  // be counted. At least two is asked for because both rows also make the plain call.
  unsigned typeLogs = 0;
  for (const std::string& line : logs)
    if (line.find("There is no string to describe skill 100's type.") != std::string::npos) ++typeLogs;
  EXPECT_GE(typeLogs, 2u);
  Type(kSkill, 4, E);
  EXPECT_EQ(S(GmSkillGetTypeText(kSkill)), S(TextEncode(948)));
}

TEST_F(GmSkillHelpersTest, GlobalSkillsByTitleAndProfession) {
  // Title 40 gives one pair of ids whatever the profession (0 and 8 are tried), while title 48
  // also depends on the profession: 932 for 2 and 934 for 8. In each pair the elite line is the
  // next id. Profession 3 with title 48 has no line and yields text 3 plus a log message.
  struct Case {
    uint32_t title, profession, flags, id;
  } cases[] = {{40, 0, 0, 73526}, {40, 8, SKILLFLAG_ELITE, 73527}, {48, 2, 0, 932},
               {48, 2, SKILLFLAG_ELITE, 933}, {48, 8, 0, 934}, {48, 8, SKILLFLAG_ELITE, 935},
               {48, 3, 0, 3}};
  for (const Case& c : cases) {
    Type(kSkill, 22, c.flags);
    Rec(kSkill)[CONST_SKILL_TITLE_BYTE] = uint8_t(c.title);
    Rec(kSkill)[CONST_SKILL_PROFESSION_BYTE] = uint8_t(c.profession);
    EXPECT_EQ(GmSkillGetTypeTextId(kSkill, false), c.id) << c.title << " " << c.profession;
  }
  bool logged = false;
  for (const std::string& line : Logs())
    logged |= line.find("There is no string to describe a global skill that is associated with "
                        "profession 3 and title 48. (skill 100)") != std::string::npos;
  EXPECT_TRUE(logged);
}

TEST_F(GmSkillHelpersTest, AttackLinesWithAndWithoutComboStates) {
  constexpr uint32_t T = SKILLFLAG_TOUCH, E = SKILLFLAG_ELITE, H = SKILLFLAG_HALF_RANGE;
  // With combo 0 the compat word alone picks the line. With compat 8, combos 1, 2 and 3 select
  // 927, 929 and 925, while 185 keeps 919 and 920 whatever the combo in these rows. Combinations
  // without a line, such as compat 8 with combo 0 or 4, give text 3.
  struct Case {
    uint32_t compat, combo, flags;
    bool concise;
    uint32_t id;
  } cases[] = {
      {255, 0, 0, false, 911}, {255, 0, E, false, 912}, {1, 0, 0, false, 913},
      {1, 0, E, false, 914},   {2, 0, 0, false, 915},   {2, 0, E, false, 916},
      {2, 0, H, true, 64883},  {2, 0, H | E, true, 71973}, {2, 0, H, false, 915},
      {16, 0, 0, false, 917},  {16, 0, E, false, 918},  {185, 0, 0, false, 919},
      {185, 0, E, false, 920}, {128, 0, 0, false, 921}, {128, 0, E, false, 922},
      {32, 0, 0, false, 36630}, {32, 0, E, false, 36631}, {64, 0, 0, false, 36632},
      {64, 0, E, false, 36633}, {64, 0, T, true, 71975}, {64, 0, T | E, true, 71974},
      {70, 0, 0, false, 40705}, {70, 0, E, false, 40706}, {8, 1, 0, false, 927},
      {8, 1, E, false, 928},   {8, 2, 0, false, 929},   {8, 2, E, false, 930},
      {8, 3, 0, false, 925},   {8, 3, E, false, 926},   {185, 1, 0, false, 919},
      {185, 2, E, false, 920}, {185, 3, 0, false, 919}, {8, 0, 0, false, 3},
      {1, 2, 0, false, 3},     {8, 4, 0, false, 3},
  };
  for (const Case& c : cases) {
    Type(kSkill, 14, c.flags);
    // The compat flags fill a 32-bit word, whereas the combo state is a single byte; storing a
    // word there would overwrite the fields next to it.
    StoreU32(Rec(kSkill) + CONST_SKILL_ATTACK_COMPAT_BYTE, c.compat);
    Rec(kSkill)[CONST_SKILL_COMBO_BYTE] = uint8_t(c.combo);
    PrefSetFlag(GM_SKILL_PREF_CONCISE, c.concise);
    EXPECT_EQ(GmSkillGetTypeTextId(kSkill, false), c.id) << c.compat << " " << c.combo << " " << c.flags;
  }
  // One snapshot of the log serves both searches below.
  const std::vector<std::string> logs = Logs();
  auto has = [&](const std::string& text) {
    for (const std::string& line : logs)
      if (line.find(text) != std::string::npos) return true;
    return false;
  };
  // Comes from the row {8, 0}; the row {1, 2} causes the second message, which also names the
  // combo state. Both print the flags as four hex digits.
  EXPECT_TRUE(has("There is no string to describe an attack skill with attackCompat flags of 0x0008. (skill 100)"));
  EXPECT_TRUE(has("There is no string to describe an attack skill that provides combo state 2 and has "
                  "attackCompat flags of 0x0001. (skill 100)"));
}

// ---- descriptions

TEST_F(GmSkillHelpersTest, ValueRangesAreGreenOnlyWhenTheValueGrows) {
  // The same array is passed to all three calls, so the later comparisons would fail if the
  // function appended to the previous text instead of emptying it first.
  TArray<wchar> text;
  auto coded = [&] { return std::u16string(text.Data()); };
  // Equal rank-0 and rank-15 values: one number without colour, over 0..12.
  GmSkillFormatValueRange(&text, 7, 7, 0, 12);
  EXPECT_EQ(coded(), S(TextEncodeParams(4, 1, 7, 0)));
  // Even a short text leaves room for at least 64 characters, so the capacity is part of what is
  // checked and not just the content.
  EXPECT_GE(text.Alloc(), 64u);
  // A growing value over a range: green low..high.
  GmSkillFormatValueRange(&text, 10, 40, 0, 12);
  // The upper end is interpolated over 15 ranks: 10 + (40 - 10) * 12 / 15 = 34. The colour tags
  // are separate literal texts around the range, and the pieces must be joined in this order to
  // match.
  std::u16string range = S(TextEncodeParams(8, 7, u"<c=#8fff8f>", 0));
  range = S(TextConcatCoded(range.c_str(), TextEncodeParams(859, 1, 10, 2, 34, 0)));
  range = S(TextAppendParams(range.c_str(), 8, 7, u"</c>", 0));
  EXPECT_EQ(coded(), range);
  // Both ends round alike: one green number.
  GmSkillFormatValueRange(&text, 0, 1, 0, 7);
  // At rank 7 the value is 7 / 15, about 0.47, which rounds to 0 like the value at rank 0, so one
  // number is shown. It is still green, because the colour follows the rank-0 and rank-15 values
  // and not the rounded ends.
  std::u16string one = S(TextEncodeParams(8, 7, u"<c=#8fff8f>", 0));
  one = S(TextConcatCoded(one.c_str(), TextEncodeParams(4, 1, 0, 0)));
  one = S(TextAppendParams(one.c_str(), 8, 7, u"</c>", 0));
  EXPECT_EQ(coded(), one);
}

TEST_F(GmSkillHelpersTest, DescriptionLayoutsAndRequirementLines) {
  Type(kSkill, 4, 0);
  // Different ids for the concise and the full text make it visible which one a call picked.
  StoreU32(Rec(kSkill) + CONST_SKILL_CONCISE_BYTE, 40001);
  StoreU32(Rec(kSkill) + CONST_SKILL_FULL_BYTE, 40002);
  // Each value is equal at both ranks, so it is coded as one uncoloured number for whatever rank
  // range is asked and the expected body needs no ranks. The three numbers differ so that swapped
  // parameters would show.
  Value(kSkill, 0, 5, 5);
  Value(kSkill, 1, 2, 2);
  Value(kSkill, 2, 9, 9);
  // The values are copied into strings first, because the outer text takes them as parameters 10,
  // 11 and 12 and they must stay intact while it is built.
  auto body = [&](uint32_t id) {
    std::u16string v0 = S(TextEncodeParams(4, 1, 5, 0)), v1 = S(TextEncodeParams(4, 1, 2, 0)),
                   v2 = S(TextEncodeParams(4, 1, 9, 0));
    return S(TextEncodeParams(id, 10, v0.c_str(), 11, v1.c_str(), 12, v2.c_str(), 0));
  };
  auto layout = [&](uint32_t bodyId, const std::u16string& requirement) {
    const std::u16string b = body(bodyId), type = S(TextEncode(948));
    return S(TextEncodeParams(876, 10, type.c_str(), 11, b.c_str(), 12, requirement.c_str(), 0));
  };
  // An attribute ranks it: text 878 with the attribute's name.
  Rec(kSkill)[CONST_SKILL_ATTRIBUTE_BYTE] = 17;
  const std::u16string attrName = S(TextEncode(60017));
  const std::u16string attrLine = S(TextEncodeParams(878, 10, attrName.c_str(), 0));
  EXPECT_EQ(S(GmSkillGetDescription(kSkill, 0, 12, 0)), layout(40002, attrLine));
  // Equal low and high ranks with the concise argument set: the body switches to 40001 while the
  // type line and requirement stay the same.
  EXPECT_EQ(S(GmSkillGetDescription(kSkill, 3, 3, 1)), layout(40001, attrLine));
  EXPECT_EQ(S(GmSkillGetAttributeText(kSkill)), attrName);
  // Attribute 51, or type 8: text 1.
  Rec(kSkill)[CONST_SKILL_ATTRIBUTE_BYTE] = CONST_SKILL_ATTRIBUTE_NONE;
  // Without an attribute the layout is still 876; the requirement is filled with text 1 rather
  // than left out.
  EXPECT_EQ(S(GmSkillGetDescription(kSkill, 0, 12, 0)), layout(40002, S(TextEncode(1))));
  EXPECT_EQ(S(GmSkillGetAttributeText(kSkill)), S(TextEncode(1)));
  // The attribute is put back so that type 8 alone must account for the empty requirement in the
  // next check.
  Rec(kSkill)[CONST_SKILL_ATTRIBUTE_BYTE] = 17;
  Type(kSkill, 8, 0);
  {
    const std::u16string b = body(40002), type = S(TextEncode(940)), none = S(TextEncode(1));
    EXPECT_EQ(S(GmSkillGetDescription(kSkill, 0, 12, 0)),
              S(TextEncodeParams(876, 10, type.c_str(), 11, b.c_str(), 12, none.c_str(), 0)));
  }
  // A title ranks it: text 97702 with the title's name.
  Type(kSkill, 4, 0);
  // The attribute is still 17 at this point, so the result also shows that a title takes
  // precedence over an attribute.
  Rec(kSkill)[CONST_SKILL_TITLE_BYTE] = 6;
  const std::u16string titleName = S(TextEncode(70006));
  EXPECT_EQ(S(GmSkillGetDescription(kSkill, 0, 15, 0)),
            layout(40002, S(TextEncodeParams(97702, 10, titleName.c_str(), 0))));
  // No type line: layout 877.
  Type(kSkill, 17, 0);
  {
    // Type 17 has text 1 as its type line, which selects the layout without one. Its parameters
    // move up by one place: 10 is the body and 11 the requirement.
    const std::u16string b = body(40002);
    const std::u16string req = S(TextEncodeParams(97702, 10, titleName.c_str(), 0));
    EXPECT_EQ(S(GmSkillGetDescription(kSkill, 0, 15, 0)),
              S(TextEncodeParams(877, 10, b.c_str(), 11, req.c_str(), 0)));
  }
}

TEST_F(GmSkillHelpersTest, TopRankIsFifteenForTitleSkillsAndTwelveOtherwise) {
  Type(kSkill, 17, 0);
  StoreU32(Rec(kSkill) + CONST_SKILL_FULL_BYTE, 40002);
  StoreU32(Rec(kSkill) + CONST_SKILL_CONCISE_BYTE, 40001);
  // The value equals the rank, so a different top rank gives a different text: 0 to 12 against 0
  // to 15.
  Value(kSkill, 0, 0, 15);
  Rec(kSkill)[CONST_SKILL_TITLE_BYTE] = 6;
  EXPECT_EQ(S(GmSkillGetMaxRankDescription(kSkill)), S(GmSkillGetDescription(kSkill, 0, 15, 0)));
  Rec(kSkill)[CONST_SKILL_TITLE_BYTE] = CONST_SKILL_TITLE_NONE;
  EXPECT_EQ(S(GmSkillGetMaxRankDescription(kSkill)), S(GmSkillGetDescription(kSkill, 0, 12, 0)));
  // Guards the two checks above: if both ranges produced the same text, those would pass with
  // either top rank.
  EXPECT_NE(S(GmSkillGetDescription(kSkill, 0, 12, 0)), S(GmSkillGetDescription(kSkill, 0, 15, 0)));
  PrefSetFlag(GM_SKILL_PREF_CONCISE, 1);
  EXPECT_EQ(S(GmSkillGetMaxRankDescription(kSkill)), S(GmSkillGetDescription(kSkill, 0, 12, 1)));
  EXPECT_EQ(S(GmSkillGetDescriptionAtRank(kSkill, 4)), S(GmSkillGetDescription(kSkill, 4, 4, 1)));
}

// ---- rank

TEST_F(GmSkillHelpersTest, RankByAttributeOrTitleTrack) {
  Controlled(kAgent);
  AttribStateCreate(kAgent, 0, 0);
  // The title refers to its tier by index (word 2 of its data), so the tier set in the loop must
  // use the same number.
  constexpr uint32_t kTitle = 6, kTier = 3;
  // The expected title ranks fit points * 30 / divisor, cut to a whole number and capped at 15:
  // 250 * 30 / 1000 = 7.5 gives 7, and 500 already gives 15. A divisor of 0, a title not held and
  // a flagged tier give 0. The points 0xFFFFFFFF would overflow a 32-bit product and must still
  // end at 15.
  struct Case {
    const char* name;
    int32_t attributeLevel;  // the attribute skill
    bool hero;
    uint32_t points, divisor, tierFlags;
    bool held;
    uint32_t attributeRank, titleRank;
  } cases[] = {
      {"level 9", 9, false, 1000, 1000, 0, true, 9, 15},
      {"level -1", -1, false, 500, 1000, 0, true, 0, 15},
      {"half way", 4, false, 250, 1000, 0, true, 4, 7},
      {"divisor 0", 4, false, 1000, 0, 0, true, 4, 0},
      {"not held", 4, false, 1000, 1000, 0, false, 4, 0},
      {"flagged progress", 4, false, 1000, 1000, 1, true, 4, 0},
      {"large points", 4, false, 0xFFFFFFFF, 1000, 0, true, 4, 15},
  };
  for (const Case& c : cases) {
    // The level bought is at least 0; the value the server reports may be below.
    AttribSet(kAgent, 17, uint32_t(std::max(c.attributeLevel, 0)), uint32_t(c.attributeLevel));
    // Starts from zero in every case, so a divisor or held mark from the previous one cannot
    // remain.
    uint32_t data[CHAR_TITLE_WORDS] = {};
    data[1] = c.held ? 1 : 0;
    data[2] = kTier;
    data[6] = c.divisor;
    CharCliTitleSet(kTitle, data, nullptr, nullptr);
    CharCliTitleSetValue(kTitle, c.held ? 1 : 0);
    CharCliTierSet(kTier, c.tierFlags, c.points, nullptr);
    // One skill serves both checks. Without a title its attribute ranks it; once the title is set
    // below, the attribute is still 17 but no longer counts, as in "half way", where 4 becomes 7.
    Rec(kSkill)[CONST_SKILL_TITLE_BYTE] = CONST_SKILL_TITLE_NONE;
    Rec(kSkill)[CONST_SKILL_ATTRIBUTE_BYTE] = 17;
    EXPECT_EQ(GmSkillGetRank(kSkill, kAgent), c.attributeRank) << c.name;
    Rec(kSkill)[CONST_SKILL_TITLE_BYTE] = uint8_t(kTitle);
    EXPECT_EQ(GmSkillGetRank(kSkill, kAgent), c.titleRank) << c.name;
  }
  // An agent without attributes from the server: rank 0.
  Rec(kSkill)[CONST_SKILL_TITLE_BYTE] = CONST_SKILL_TITLE_NONE;
  EXPECT_EQ(GmSkillGetRank(kSkill, 77), 0u);
  // No attribute ranks it.
  Rec(kSkill)[CONST_SKILL_ATTRIBUTE_BYTE] = CONST_SKILL_ATTRIBUTE_NONE;
  EXPECT_EQ(GmSkillGetRank(kSkill, kAgent), 0u);
  // A hero's title-track skill has rank 0.
  constexpr uint32_t kHeroAgent = 60;
  // The title is still held with the points of the last case, which gave the controlled agent rank
  // 15. The 0 expected here therefore comes from asking for the hero's agent.
  HeroDataAdd(2, CharHeroMsgData{});
  HeroActivate(2, kHeroAgent, 0, 0);
  Rec(kSkill)[CONST_SKILL_TITLE_BYTE] = uint8_t(kTitle);
  EXPECT_EQ(GmSkillGetRank(kSkill, kHeroAgent), 0u);
  // Another character's title-track skill: rank 0.
  EXPECT_EQ(GmSkillGetRank(kSkill, 77), 0u);
}

// ---- the map's rules

TEST_F(GmSkillHelpersTest, AllowedHereByFlagsMapsAndSealedDecks) {
  Controlled(kAgent);
  ProfessionSet(kAgent, 3, 0, 0);
  // No map word is written for kSealed, so its record is as empty as kPlain's and its number alone
  // tells them apart. kAll has the same flag word as kPvp and likewise differs by its number.
  constexpr uint32_t kPlain = 300, kLevelled = 301, kPvp = 302, kSealed = 796, kAll = 723;
  MapWordAt(kLevelled, CONST_MISSION_TYPE_BYTE, 1);
  MapWordAt(kLevelled, CONST_MISSION_LEVEL_BYTE, 20);
  MapWordAt(kPvp, CONST_MISSION_FLAGS_BYTE, 0x40000);
  MapWordAt(kAll, CONST_MISSION_FLAGS_BYTE, 0x40000);
  // Two skills per pool is the smallest size at which leaving one out still deals one. The record
  // for profession 0 is the common pool.
  Pool(3, 0, {kSkill, 120});
  Pool(3, 1, {kLinked, 121});
  Pool(0, 0, {130, 131});
  const uint32_t E = SKILLFLAG_ELITE;
  // The level belongs to the map and not to the character: it is written into kLevelled for each
  // row, where an elite passes at 20 and is refused at 19. With seed 0 the sealed map refuses
  // nothing in these rows, and with 0xBEEF a skill outside the pools is refused.
  struct Case {
    const char* name;
    uint32_t map, flags, level, seed, profession;
    bool linked;  // flag 0x400000 with the linked skill kLinked
    bool allowed;
  } cases[] = {
      {"plain map", kPlain, 0, 20, 0, 3, false, true},
      {"pvp-limited on a pvp map", kPvp, 0x80000, 20, 0, 3, false, false},
      {"pvp-barred on a pvp map", kPvp, 0x2000000, 20, 0, 3, false, false},
      {"ordinary skill on a pvp map", kPvp, 0, 20, 0, 3, false, true},
      {"pvp-limited elsewhere", kPlain, 0x80000, 20, 0, 3, false, true},
      {"elite on a type-1 map of level 20", kLevelled, E, 20, 0, 3, false, true},
      {"elite on a type-1 map of level 19", kLevelled, E, 19, 0, 3, false, false},
      {"plain on a type-1 map of level 19", kLevelled, 0, 19, 0, 3, false, true},
      {"all-skills map", kAll, 0, 20, 99, 3, false, true},
      {"all-skills map, pvp rule first", kAll, 0x80000, 20, 99, 3, false, false},
      {"sealed deck, seed 0", kSealed, 0, 20, 0, 7, false, true},
      {"sealed deck, not in a pool", kSealed, 0, 20, 0xBEEF, 7, false, false},
      {"elite of another profession", kSealed, E, 20, 0xBEEF, 5, false, false},
      {"elite of another profession, seed 0", kSealed, E, 20, 0, 5, false, true},
  };
  for (const Case& c : cases) {
    Type(kSkill, 4, c.flags | (c.linked ? uint32_t(SKILLFLAG_USE_LINKED) : 0u));
    StoreU32(Rec(kSkill) + CONST_SKILL_LINKED_BYTE, c.linked ? kLinked : uint32_t(CONST_SKILL_LINKED_NONE));
    Rec(kSkill)[CONST_SKILL_PROFESSION_BYTE] = uint8_t(c.profession);
    MapWordAt(kLevelled, CONST_MISSION_LEVEL_BYTE, c.level);
    MissionCliGetContext()->mapId = c.map;
    PrefSetValue(34, c.seed);
    EXPECT_EQ(GmSkillIsAllowedHere(kSkill), c.allowed) << c.name;
  }
  EXPECT_TRUE(GmSkillIsAllowedHere(0));
  // A sealed deck drawn from the pools: each pool gives all but one skill, so
  // of the two plain skills of profession 3 one is held; the common pool's
  // skills are held by the profession-0 deck.
  MissionCliGetContext()->mapId = kSealed;
  // A nonzero seed brings the deck into play; the tested skills now do belong to pools, unlike in
  // the table above.
  PrefSetValue(34, 0xBEEF);
  // Rewrites the skill's flags and profession before asking, because the pair selects the pool:
  // the elite flag picks the odd record of the profession.
  auto allowed = [&](uint32_t skill, uint32_t flags, uint32_t profession) {
    Type(skill, 4, flags);
    Rec(skill)[CONST_SKILL_PROFESSION_BYTE] = uint8_t(profession);
    return GmSkillIsAllowedHere(skill);
  };
  // The sum of the two answers must be 1. Which skill is held depends on the seed, so the test
  // leaves that open and checks just that exactly one is.
  EXPECT_EQ(allowed(kSkill, 0, 3) + allowed(120, 0, 3), 1);
  EXPECT_EQ(allowed(130, 0, 0) + allowed(131, 0, 0), 1);
  EXPECT_EQ(allowed(kLinked, E, 3) + allowed(121, E, 3), 1);
  // The linked skill is tested for a skill with flag 0x400000.
  const bool linkedHeld = allowed(kLinked, E, 3);
  Type(kSkill, 4, E | SKILLFLAG_USE_LINKED);
  StoreU32(Rec(kSkill) + CONST_SKILL_LINKED_BYTE, kLinked);
  Rec(kSkill)[CONST_SKILL_PROFESSION_BYTE] = 3;
  EXPECT_EQ(GmSkillIsAllowedHere(kSkill), linkedHeld);
}

// ---- the use of a bar slot

TEST_F(GmSkillHelpersTest, HotKeyUsePicksTheFirstAcceptedTarget) {
  Controlled(kAgent);
  constexpr uint32_t kManual = 70, kAuto = 71, kSlot = 3;
  // Both targets get a view in the world. Agents 98 and 99 get none, which the last two cases rely
  // on.
  AddView(kManual, 200, 200);
  AddView(kAuto, 300, 300);
  // Slot 3 holds the skill and the other slots stay 0; slot 0 serves as the empty slot at the end.
  const uint32_t skills[CHAR_SKILL_HOTKEYS] = {0, 0, 0, kSkill, 0, 0, 0, 0};
  const uint32_t copies[CHAR_SKILL_HOTKEYS] = {};
  HotKeyLoad(kAgent, CHAR_SKILL_HOTKEYS, skills, copies, 1);
  Rec(kSkill)[CONST_SKILL_TARGET_BYTE] = 5;
  // The order tried is manual target, own agent, automatic target. When the automatic one is used
  // it also becomes the selection. If none is accepted, the manual target is sent anyway, or 0
  // when nothing is selected. An agent without a view is passed over even if accepted: 99 gives
  // way to the own agent, and 98 leaves 0.
  struct Case {
    const char* name;
    uint32_t manual, automatic;
    std::vector<uint32_t> accepted;
    std::string sent;
    uint32_t selectedAfter;  // 0: the selection is not changed
  } cases[] = {
      {"manual accepted", kManual, kAuto, {kManual, kAgent, kAuto}, "use 50 3 70 0", 0},
      {"manual refused, self accepted", kManual, kAuto, {kAgent, kAuto}, "use 50 3 50 0", 0},
      {"only the automatic target", kManual, kAuto, {kAuto}, "use 50 3 71 0", kAuto},
      {"nothing selected, automatic", 0, kAuto, {kAuto}, "use 50 3 71 0", kAuto},
      {"none accepted: the manual target", kManual, kAuto, {}, "use 50 3 70 0", 0},
      {"none accepted, nothing selected", 0, kAuto, {}, "use 50 3 0 0", 0},
      {"a manual target without a view", 99, 0, {99, kAgent}, "use 50 3 50 0", 0},
      {"an automatic target without a view", 0, 98, {98}, "use 50 3 0 0", 0},
  };
  for (const Case& c : cases) {
    g_use = {};
    g_use.on = true;
    g_use.manual = c.manual;
    g_use.automatic = c.automatic;
    g_use.accepted = c.accepted;
    // Clears the real selection left by the previous case, so a nonzero selection afterwards must
    // come from this use.
    AvSelectSetTarget(0);
    GmSkillUseHotKey(kAgent, kSlot);
    // Must come before the selection is read below: while the session is on,
    // AvSelectGetManualTarget answers with the case's manual target and not with the real
    // selection.
    g_use.on = false;
    EXPECT_EQ(g_use.sent, std::vector<std::string>{c.sent}) << c.name;
    EXPECT_EQ(AvSelectGetManualTarget(), c.selectedAfter) << c.name;
  }
  // Target kind 0: no target at all.
  Rec(kSkill)[CONST_SKILL_TARGET_BYTE] = 0;
  // The manual target is accepted here, so the 0 in the request is due to the target kind and not
  // to a refusal.
  g_use = {};
  g_use.on = true;
  g_use.manual = kManual;
  g_use.accepted = {kManual};
  GmSkillUseHotKey(kAgent, kSlot);
  EXPECT_EQ(g_use.sent, std::vector<std::string>{"use 50 3 0 0"});
  // An empty slot sends nothing.
  g_use.sent.clear();
  // The session is still on, so a request sent by mistake would be recorded and fail the check.
  GmSkillUseHotKey(kAgent, 0);
  EXPECT_TRUE(g_use.sent.empty());
  g_use.on = false;
}

// ---- quarter seconds

TEST_F(GmSkillHelpersTest, QuarterSeconds) {
  // Text parameters are zero-terminated strings, so the single fraction character is wrapped in
  // one.
  auto frac = [](wchar c) {
    const wchar text[2] = {c, 0};
    return std::u16string(text);
  };
  // A part of a quarter counts as a whole one: 0.1 s is 0.4 quarters and shows 1/4. Below one
  // second no number is shown and the fraction follows text 1; 2.25 s is 9 quarters, so 2 and 1/4.
  // Whole seconds carry no fraction, and 0 is text 1 alone.
  struct Case {
    float seconds;
    std::u16string coded;
  } cases[] = {
      {0.0f, S(TextEncode(1))},
      {0.1f, S(TextAppendParams(TextEncode(1), 8, 7, frac(u'\u00BC').c_str(), 0))},
      {0.5f, S(TextAppendParams(TextEncode(1), 8, 7, frac(u'\u00BD').c_str(), 0))},
      {0.75f, S(TextAppendParams(TextEncode(1), 8, 7, frac(u'\u00BE').c_str(), 0))},
      {1.0f, S(TextEncodeParams(4, 1, 1, 0))},
      {2.25f, S(TextAppendParams(TextEncodeParams(4, 1, 2, 0), 8, 7, frac(u'\u00BC').c_str(), 0))},
  };
  for (const Case& c : cases) EXPECT_EQ(S(GmSkillFormatQuarters(c.seconds)), c.coded) << c.seconds;
  // The entry for no quarters is the zero character, so a string built from it is empty.
  EXPECT_EQ(FRACTION_WCHAR_LUT[0], 0);
}

}  // namespace
