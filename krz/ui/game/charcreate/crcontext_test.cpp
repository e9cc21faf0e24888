// The creation context: coalesced profession and colour requests, one at a
// time; the server's answers (also confused ones); the appearance table and
// the index-value mapping.
#include "krz/ui/game/charcreate/crcontext.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/rtl/time.h"
#include "engine/frame/frapi.h"
#include "krz/const/constappearance.h"
#include "krz/const/constdata.h"
#include "krz/ui/controls/uictl_testutil.h"
#include "krz/ui/game/charcreate/cr_testfakes.h"
#include "testing/testdir.h"

namespace {

std::vector<std::string> s_heard;

uintptr_t Listener(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->frameId && hdr->msgId >= CR_MSG_PROPERTY_CHANGED && hdr->msgId <= CR_MSG_STATE_CHANGED) {
    char line[32];
    std::snprintf(line, sizeof(line), "%x %u", hdr->msgId & 0xF, unsigned(reinterpret_cast<uintptr_t>(param)));
    s_heard.push_back(line);
    return 0;
  }
  return FrameDefProc(hdr, param, reply);
}

// Professions 7 and 8 of chapter 2, 9 and 10 of chapter 3, the others of
// every chapter.
struct ProfessionTable {
  uint8_t bytes[11 * 16] = {};
  ProfessionTable() {
    for (unsigned p : {7u, 8u}) bytes[p * 16 + 12] = 2;
    for (unsigned p : {9u, 10u}) bytes[p * 16 + 12] = 3;
  }
};

class CrContextTest : public UiCtlFixture {
 protected:
  void SetUp() override {
    UiCtlFixture::SetUp();
    TimeUseContextClock();
    CrFakesReset();
    ConstDataOverrideForTest(CONST_TABLE_PROFESSION, m_professions.bytes);
    m_listener = FrameCreate(CtlFixture::Parent("root", 0, 0, 1024, 768), 0, 77, Listener, 0, u"Listener");
    for (uint32_t msg = CR_MSG_PROPERTY_CHANGED; msg <= CR_MSG_STATE_CHANGED; ++msg)
      FrameRegisterMessage(m_listener, msg);
    m_context.Init(0, 1234);
    m_context.SetPvp(false);
    s_heard.clear();
  }
  void TearDown() override {
    ConstDataOverrideForTest(CONST_TABLE_PROFESSION, nullptr);
    FrameDestroy(m_listener);
    TimeUseOsClock();
    UiCtlFixture::TearDown();
  }
  std::vector<std::string> Sent() {
    std::vector<std::string> sent;
    sent.swap(CrFake().sent);
    return sent;
  }
  // The messages 130 of a profession request: slots 0..6 in the colour.
  static std::vector<std::string> Dyes(uint32_t colour) {
    std::vector<std::string> out;
    for (uint32_t equip : {4, 2, 3, 6, 5, 0, 1}) out.push_back("130 " + std::to_string(equip) + " " + std::to_string(colour));
    return out;
  }
  static std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  }
  // An item the server equips: its equipment slot and kind.
  void AddItem(uint32_t item, uint32_t equipSlot, uint8_t kind) {
    ItemData data{};
    data.fileId = 1;
    data.type = kind;
    CrFake().items[item] = data;
    CrFake().equipSlot[item] = equipSlot;
  }
  // The server confirms the profession request.
  void Confirm(uint32_t profession) { m_context.OnProfessionChanged(profession); }

  ProfessionTable m_professions;
  FrameId m_listener = 0;
  CrContext m_context;
};

TEST_F(CrContextTest, InitialValues) {
  EXPECT_EQ(m_context.GetState(), 0u);
  EXPECT_EQ(m_context.GetProfession(), 1u);
  EXPECT_EQ(m_context.GetChapter(), 0u);
  EXPECT_FALSE(m_context.IsReady());  // no name yet
  m_context.SetNameValid(true);
  EXPECT_TRUE(m_context.IsReady());
  EXPECT_EQ(s_heard, (std::vector<std::string>{"3 0"}));
  // One creation colour for all nine slots.
  const uint32_t colour = m_context.GetSlotColour(0);
  bool found = false;
  for (unsigned i = 0; i < CONST_CREATION_COLORS; ++i) found |= ConstCreationColorGet(i) == colour;
  EXPECT_TRUE(found) << colour;
  for (uint32_t slot = 1; slot < CR_SLOTS; ++slot) EXPECT_EQ(m_context.GetSlotColour(slot), colour);
  EXPECT_TRUE(Sent().empty());
}

TEST_F(CrContextTest, RapidProfessionClicksSendTheLastOnce) {
  const uint32_t colour = m_context.GetSlotColour(0);
  m_context.SetChapter(1);
  EXPECT_EQ(Sent(), Join({"94 1 1"}, Dyes(colour)));
  TimeAdvance(10);
  Confirm(1);
  for (uint32_t p : {2u, 4u, 3u}) {
    TimeAdvance(10);
    m_context.SetProfession(p);
    m_context.Tick();
  }
  EXPECT_TRUE(Sent().empty());
  EXPECT_FALSE(m_context.IsReady());
  TimeAdvance(49);
  m_context.Tick();
  EXPECT_TRUE(Sent().empty());
  TimeAdvance(1);
  m_context.Tick();
  EXPECT_EQ(Sent(), Join({"94 1 3"}, Dyes(colour)));
  // Nothing more while the request is out, nor after the answer.
  TimeAdvance(1000);
  m_context.Tick();
  Confirm(3);
  m_context.Tick();
  EXPECT_TRUE(Sent().empty());
  EXPECT_EQ(m_context.GetProfession(), 3u);
}

TEST_F(CrContextTest, PvpRequestsChapterZero) {
  m_context.SetPvp(true);
  m_context.SetChapter(2);
  EXPECT_EQ(Sent()[0], "94 0 1");
}

TEST_F(CrContextTest, ColoursGoOutOneSlotPerTickLowestFirst) {
  m_context.SetChapter(1);
  Sent();
  for (uint32_t slot : {4u, 1u, 2u}) {
    TimeAdvance(100);
    m_context.SetSlotColour(slot, 7);
  }
  EXPECT_TRUE(m_context.IsSlotBusy(4));
  Confirm(1);
  m_context.Tick();
  EXPECT_TRUE(Sent().empty());  // the 500 ms wait since the last change
  TimeAdvance(499);
  m_context.Tick();
  EXPECT_TRUE(Sent().empty());
  AddItem(501, 2, 0);
  AddItem(502, 3, 0);
  AddItem(503, 5, 0);
  const std::vector<std::pair<uint32_t, std::string>> expected = {
      {501, "130 2 7"}, {502, "130 3 7"}, {503, "130 5 7"}};
  TimeAdvance(1);
  for (const auto& [item, message] : expected) {
    m_context.Tick();
    EXPECT_EQ(Sent(), std::vector<std::string>{message});
    m_context.Tick();  // the request is out: nothing
    EXPECT_TRUE(Sent().empty());
    m_context.OnItemEquipped(item);
    TimeAdvance(499);  // each slot waits 500 ms after the one before
    m_context.Tick();
    EXPECT_TRUE(Sent().empty());
    TimeAdvance(1);
  }
  m_context.Tick();
  EXPECT_TRUE(Sent().empty());
  EXPECT_FALSE(m_context.IsSlotBusy(4));
  EXPECT_EQ(m_context.GetEquippedItem(4), 503u);
  EXPECT_EQ(m_context.GetEquippedItem(1), 501u);
}

TEST_F(CrContextTest, ChapterChangeSetsProfessionOneAndRace) {
  // From a chapter-2 profession, and from a profession of every chapter.
  for (uint32_t from : {7u, 4u}) {
    m_context.SetChapter(2);
    Confirm(1);
    TimeAdvance(100);
    m_context.SetProfession(from);
    Confirm(from);
    Sent();
    TimeAdvance(100);
    s_heard.clear();
    m_context.SetChapter(3);
    EXPECT_EQ(Sent()[0], "94 3 1") << from;
    EXPECT_EQ(s_heard.back(), "2 3");
    Confirm(1);
    EXPECT_EQ(m_context.GetRace(), 2u);
    EXPECT_EQ(CrContext::WordField(m_context.GetWord(), CR_PROP_RACE), 2u);
    EXPECT_EQ(CrContext::WordField(m_context.GetWord(), CR_PROP_PROFESSION), 1u);
  }
  // A chapter's own profession is kept.
  TimeAdvance(100);
  m_context.SetProfession(9);
  Confirm(9);
  TimeAdvance(100);
  m_context.SetChapter(3);
  EXPECT_EQ(Sent().back().substr(0, 6), "130 1 ");
  EXPECT_EQ(CrFake().sent.size(), 0u);
}

TEST_F(CrContextTest, ChapterChangeWhileARequestIsOutWaits) {
  m_context.SetChapter(1);
  Sent();
  m_context.SetChapter(3);
  EXPECT_TRUE(Sent().empty());
  Confirm(1);
  TimeAdvance(50);
  m_context.Tick();
  EXPECT_EQ(Sent()[0], "94 3 1");
}

TEST_F(CrContextTest, ItemNoticesMapToSlots) {
  m_context.SetNameValid(true);
  m_context.SetChapter(1);
  Sent();
  s_heard.clear();
  struct Case {
    uint32_t item, equip;
    uint8_t kind;
    uint32_t slot;
  } cases[] = {
      {11, 4, 0, 0}, {12, 2, 0, 1}, {13, 3, 0, 2}, {14, 6, 0, 3}, {15, 5, 0, 4},
      {16, 0, 0, 5}, {17, 1, 0, 6}, {18, 9, 7, 7}, {19, 9, 8, 8},
  };
  bool first = true;
  for (const Case& c : cases) {
    AddItem(c.item, c.equip, c.kind);
    m_context.OnItemEquipped(c.item);
    EXPECT_EQ(m_context.GetEquippedItem(c.slot), c.item);
    std::vector<std::string> want = {"4 " + std::to_string(c.slot)};
    if (first) want.push_back("3 0");  // the request ended: ready again
    EXPECT_EQ(s_heard, want) << c.item;
    s_heard.clear();
    first = false;
  }
  m_context.OnItemUnequipped(13);
  EXPECT_EQ(m_context.GetEquippedItem(2), 0u);
  EXPECT_EQ(s_heard, std::vector<std::string>{"4 2"});
}

// Hand-made notices of a confused server: nothing fatal, nothing changed, the
// request ends.
TEST_F(CrContextTest, ConfusedServer) {
  m_context.SetChapter(1);
  Confirm(1);
  const uint32_t word = m_context.GetWord();
  for (uint32_t profession : {0u, 11u, 300u, 0xFFFFFFFFu}) {
    s_heard.clear();
    m_context.OnProfessionChanged(profession);
    EXPECT_TRUE(s_heard.empty()) << profession;
    EXPECT_EQ(m_context.GetProfession(), 1u);
    EXPECT_EQ(m_context.GetWord(), word);
  }
  // An unknown item, an item of no creation slot, an item never equipped.
  AddItem(40, 9, 3);
  for (uint32_t item : {0u, 39u, 40u}) {
    TimeAdvance(100);
    m_context.SetProfession(2);
    s_heard.clear();
    m_context.OnItemEquipped(item);
    EXPECT_EQ(s_heard, std::vector<std::string>{}) << item;
    for (uint32_t slot = 0; slot < CR_SLOTS; ++slot) EXPECT_EQ(m_context.GetEquippedItem(slot), 0u);
    m_context.OnItemUnequipped(item);
    // The request ended: the next one goes out.
    Sent();
    TimeAdvance(100);
    m_context.SetProfession(3);
    EXPECT_EQ(Sent().size(), 8u) << item;
    Confirm(3);
  }
}

TEST_F(CrContextTest, SexKeepsEachSexsWord) {
  const uint32_t sex = m_context.GetSex();
  const uint32_t mine = m_context.GetWord(), other = m_context.GetWordOfSex(1 - sex);
  EXPECT_EQ(CrContext::WordField(mine, CR_PROP_SEX), sex);
  EXPECT_EQ(CrContext::WordField(other, CR_PROP_SEX), 1 - sex);
  m_context.SetProperty(CR_PROP_BODY_SCALE, -3);
  const uint32_t changed = m_context.GetWord();
  m_context.SetSex(1 - sex);
  EXPECT_EQ(m_context.GetWord(), other);
  EXPECT_EQ(s_heard.back(), "1 0");
  m_context.SetSex(sex);
  EXPECT_EQ(m_context.GetWord(), changed);
}

TEST_F(CrContextTest, PropertiesAndIndexes) {
  m_context.SetChapter(3);
  Confirm(1);
  s_heard.clear();
  m_context.SetProperty(CR_PROP_BODY_SCALE, -8);
  EXPECT_EQ(m_context.GetProperty(CR_PROP_BODY_SCALE), 8u);
  m_context.SetProperty(CR_PROP_BODY_SCALE, 7);
  EXPECT_EQ(m_context.GetProperty(CR_PROP_BODY_SCALE), 7u);
  EXPECT_EQ(m_context.ValueToIndex(CR_PROP_BODY_SCALE, 8), -8);
  EXPECT_EQ(s_heard.back(), "0 5");
  // Faces of race 2 follow those of races 0 and 1.
  const uint32_t sex = m_context.GetSex();
  const uint32_t offset = ConstCharGetAppearanceCount(0, 0, 1, sex) + ConstCharGetAppearanceCount(0, 1, 1, sex);
  EXPECT_EQ(m_context.IndexToValue(CR_PROP_FACE, 2), offset + 2);
  EXPECT_EQ(m_context.ValueToIndex(CR_PROP_FACE, offset + 2), 2);
  m_context.SetProperty(CR_PROP_FACE, 2);
  EXPECT_EQ(m_context.GetProperty(CR_PROP_FACE), offset + 2);
  EXPECT_EQ(m_context.ChoiceCount(CR_PROP_HAIR_COLOR), 16u);
  EXPECT_EQ(m_context.ChoiceCount(CR_PROP_BODY_SCALE), 16u);
  // An index beyond the choices changes nothing.
  const uint32_t word = m_context.GetWord();
  m_context.SetProperty(CR_PROP_SKIN_COLOR, 8);
  EXPECT_EQ(m_context.GetWord(), word);
}

TEST_F(CrContextTest, MusicCueOnEnteringStateOne) {
  m_context.SetState(1);
  m_context.SetState(2);
  EXPECT_EQ(s_heard, (std::vector<std::string>{"8 0", "8 0"}));
  // The profession's cue (0 until the content gives it) in music state 4.
  EXPECT_EQ(Sent(), std::vector<std::string>{"music 4 0"});
}

TEST_F(CrContextTest, EmptyAllowedListGivesWordZero) {
  CrFake().listCount[11] = 0;
  CrFake().listCount[10] = 0;
  for (uint32_t sex : {0u, 1u}) EXPECT_EQ(m_context.RandomAppearance(0, 1, sex), 0u);
  CrFakesReset();
  uint8_t none[243 * 4] = {};
  ConstDataOverrideForTest(CONST_TABLE_HAIR_FLAGS, none);
  EXPECT_EQ(m_context.RandomAppearance(1, 2, 0), 0u);
  ConstDataOverrideForTest(CONST_TABLE_HAIR_FLAGS, nullptr);
  EXPECT_NE(m_context.RandomAppearance(1, 2, 0), 0u);
  // Profession 0 has no colour rows.
  EXPECT_EQ(m_context.RandomAppearance(1, 0, 0), 0u);
}

// The values drawn by hand in the stated order from a generator of the same
// seed: face, hair style, hair colour (of the allowed positions), skin colour,
// body scale.
TEST_F(CrContextTest, RandomAppearanceDrawsInOrder) {
  uint8_t hair[243 * 4] = {}, skin[161 * 4] = {};
  unsigned n;
  // Race 1, profession 2, sex 1: hair positions 1, 3 and 4 allowed, skin 0 and 5.
  const unsigned hairFirst = ConstColorHairGetEntry(1, ConstColorHairGetChoices(1, 1, 2, &n));
  const unsigned skinFirst = ConstColorSkinGetEntry(1, ConstColorSkinGetChoices(1, 1, 2, &n));
  for (unsigned i : {1u, 3u, 4u}) hair[(hairFirst + i) * 4] = 1;
  for (unsigned i : {0u, 5u}) skin[(skinFirst + i) * 4] = 1;
  ConstDataOverrideForTest(CONST_TABLE_HAIR_FLAGS, hair);
  ConstDataOverrideForTest(CONST_TABLE_SKIN_FLAGS, skin);
  static uint8_t values[CONST_APPEARANCE_VALUE_RECORDS * CONST_APPEARANCE_VALUE_BYTES];
  for (unsigned i = 0; i < sizeof(values); ++i) values[i] = uint8_t(16 + i % 16);
  ConstCreationOverrideForTest(values, nullptr);
  CrFake().listCount[10] = 6;  // faces of sex 1
  CrFake().listCount[12] = 5;  // hair styles of sex 1
  for (uint32_t seed : {1u, 77u, 123456u}) {
    CrContext context;
    context.Init(0, seed);
    // Replay the generator: the sex, then 5 values for each entry before
    // (race 1, sex 1, profession 2) in [race][sex][profession] order that has
    // choices (the others draw nothing).
    CRandom hand(seed);
    hand.Get();
    for (uint32_t entry = 0; entry < (1 * 2 + 1) * 11 + 2; ++entry) {
      const uint32_t race = entry / 22, sex = entry / 11 % 2, profession = entry % 11;
      if (CrContext().RandomAppearance(race, profession, sex) == 0) continue;
      for (int k = 0; k < 5; ++k) hand.Get();
    }
    const uint32_t faceValue = hand.Get() % 6 + ConstCharGetAppearanceCount(0, 0, 2, 1);
    const uint32_t style = 16 + (hand.Get() % 5);
    const uint32_t hairPositions[] = {1, 3, 4}, skinPositions[] = {0, 5};
    const uint32_t hairValue = 16 + hairPositions[hand.Get() % 3];
    const uint32_t skinValue = 16 + skinPositions[hand.Get() % 2];
    const uint32_t scale = (hand.Get() & 15) - 8;
    // The word's layout by hand: sex bit 0, body scale bits 1..4, skin 5..9,
    // hair colour 10..14, face 15..19, profession 20..23, hair style 24..29,
    // race 30..31.
    const uint32_t want = 1u | (scale & 15) << 1 | skinValue << 5 | hairValue << 10 | faceValue << 15 |
                          2u << 20 | style << 24 | 1u << 30;
    context.SetChapter(2);
    context.OnProfessionChanged(2);
    if (context.GetSex() != 1) context.SetSex(1);
    EXPECT_EQ(context.GetWord(), want) << seed;
  }
  ConstCreationOverrideForTest(nullptr, nullptr);
  ConstDataOverrideForTest(CONST_TABLE_HAIR_FLAGS, nullptr);
  ConstDataOverrideForTest(CONST_TABLE_SKIN_FLAGS, nullptr);
}

using CrContextDeathTest = CrContextTest;

TEST_F(CrContextDeathTest, FatalMisuse) {
  for (uint32_t property : {3u, 4u, 6u})
    EXPECT_ASSERTS(m_context.SetProperty(property, 0), "property != CHAR_APPEARANCE_PROFESSION");
  EXPECT_ASSERTS(m_context.SetChapter(4), "chapter != CHAPTER_4");
}

}  // namespace
