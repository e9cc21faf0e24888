// The player composite: the asset search, appearance, worn items and
// costumes, the geometry the update composes, the summary and the API's
// player operations.
#include "krz/composite/cpsplayer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/model/mdlcomposite.h"
#include "engine/model/mdlmodel.h"
#include "engine/model/mdlplace.h"
#include "engine/model/mdltex.h"
#include "krz/composite/cpstest_model.h"
#include "krz/composite/testlib/cpstestlib.h"
#include "krz/composite/cpstex.h"
#include "krz/const/constcolor.h"
#include "testing/logcapture.h"
#include "testing/testdir.h"

namespace {

// SKEL is the skeleton file for sex 0 and SKEL + 1 the one for sex 1. An entry's files follow its
// id, not its class: E_BARE3 is id 4 with class 3, so its geometry is 0xA04.
constexpr uint32_t SKEL = 0x800, GEO = 0xA00;  // geometry file of entry i: GEO + i
constexpr float kOrigin[3] = {0, 0, 0};
// Entry ids.
enum : uint16_t {
  // The ids index data.entries in Load. Numbering starts at 1 because id 0 means no part or item.
  E_SKELETON = 1, E_FACE = 2, E_HAIR = 3, E_BARE3 = 4, E_BARE4 = 5, E_BARE5 = 6, E_BARE6 = 7,
  E_EMBLEM = 8, E_EMBLEM2 = 9,
  I_CHEST = 20,    // class 14: component 6
  I_HELMET = 21,   // class 17: component 2
  I_MASK = 22,     // class 19: component 1
  I_OVERLAY = 23,  // class 15: component 3, overlay
  I_PLAIN = 24,    // class 16: component 4
  I_DEV = 25, I_FOREIGN = 26,
  I_LEGS = 27,     // class 18: component 5
  I_MODEL = 28,    // class 14 with a model file
  I_NOGEO = 29,    // class 14 without geometry
  I_SEX1 = 30,     // class 14, geometry for sex 1 only
  // One past the last id. It sizes the entry table and bounds the loop that writes the geometry
  // files, so a new id must go before it and push it up.
  E_COUNT = 31,
};
// Lies past the highest geometry file, GEO + 30 = 0xA1E, so a result of MODEL_FILE cannot be
// mistaken for an entry's geometry.
constexpr uint32_t MODEL_FILE = 0xB00;

// One asset list of the data file. It has no profession field: Load files every list under
// profession 1.
struct ListSpec {
  unsigned race, type;
  std::vector<uint16_t> ids;
};

// SetUp writes only the model files. The composite data comes from Load, which a test must call
// before Make because creation searches that data for its assets.
class CpsPlayerTest : public CpsModelTest {
 protected:
  void SetUp() override {
    CpsModelTest::SetUp();
    WriteModel(SKEL, MainSkeleton(72), Geometry());
    WriteModel(SKEL + 1, MainSkeleton(72), Geometry());
    // Every id gets a file, even I_NOGEO whose entry names none, so a missing geometry in a test
    // comes from the entry and not from an absent file.
    for (uint32_t i = 1; i < E_COUNT; ++i) WriteModel(GEO + i, Skeleton(), Geometry());
    WriteModel(MODEL_FILE, Skeleton(), Geometry());
  }
  // Undoes the set-up in reverse order: the data parsed by Load is shared by the whole test
  // program and goes first, the base fixture last.
  void TearDown() override {
    CompositeTestSetRects(nullptr);
    CompositeDataFree();
    CpsModelTest::TearDown();
  }
  // Builds an entry whose geometry serves both sexes. With bothSexes false the sex 1 file is left
  // alone, so the caller can name it separately, as Load does for I_SEX1.
  static CpsTestEntry Entry(unsigned cls, unsigned profession = 1, uint32_t flags = 0,
                            uint32_t geometry = 0, bool bothSexes = true) {
    CpsTestEntry e;
    e.header = CpsTestHeader(cls, profession, flags);
    e.file[COMPOSITE_FILE_GEOMETRY0] = geometry;
    if (bothSexes) e.file[COMPOSITE_FILE_SEX1] = geometry;
    return e;
  }
  // The data file: every list of profession 1 in race 0 unless the test
  // gives lists of its own.
  static void Load(std::vector<ListSpec> lists = {}) {
    CpsTestData data;
    data.races = 3;
    data.entries.resize(E_COUNT);
    data.entries[E_SKELETON] = Entry(1);
    data.entries[E_SKELETON].file[COMPOSITE_FILE_GEOMETRY0] = SKEL;
    data.entries[E_SKELETON].file[COMPOSITE_FILE_SEX1] = SKEL + 1;
    // The class matches a list type here. Face and hair are each listed under two types (10 and
    // 11, 12 and 13), but the entries carry only the second one, 11 and 13.
    const std::pair<uint16_t, unsigned> bare[] = {{E_FACE, 11}, {E_HAIR, 13}, {E_BARE3, 3},
                                                  {E_BARE4, 4}, {E_BARE5, 5}, {E_BARE6, 6},
                                                  {E_EMBLEM, 9}, {E_EMBLEM2, 9}};
    for (auto [id, cls] : bare) data.entries[id] = Entry(cls, 1, 0, GEO + id);
    const std::pair<uint16_t, unsigned> items[] = {{I_CHEST, 14}, {I_HELMET, 17}, {I_MASK, 19},
                                                   {I_PLAIN, 16}, {I_LEGS, 18}};
    for (auto [id, cls] : items) data.entries[id] = Entry(cls, 1, 0, GEO + id);
    data.entries[I_OVERLAY] = Entry(15, 1, COMPOSITE_HEADER_OVERLAY, GEO + I_OVERLAY);
    // The DEV and foreign entries share class 14 with the accepted I_CHEST, so a refusal can only
    // come from the flag or from the profession, here 2.
    data.entries[I_DEV] = Entry(14, 1, COMPOSITE_HEADER_DEV, GEO + I_DEV);
    data.entries[I_FOREIGN] = Entry(14, 2, 0, GEO + I_FOREIGN);
    // Has both a geometry and a model file, which lets the tests show that the model file wins.
    data.entries[I_MODEL] = Entry(14, 1, 0, GEO + I_MODEL);
    data.entries[I_MODEL].file[COMPOSITE_FILE_MODEL] = MODEL_FILE;
    data.entries[I_NOGEO] = Entry(14);
    data.entries[I_SEX1] = Entry(14, 1, 0, 0, false);
    data.entries[I_SEX1].file[COMPOSITE_FILE_SEX1] = GEO + I_SEX1;
    // An empty argument selects the default lists. A test that wants assets missing must therefore
    // pass at least one list, as NoAssetsAnywhereIsFatal does with a lone type 3.
    if (lists.empty())
      lists = {{0, 1, {E_SKELETON}}, {0, 10, {E_FACE}}, {0, 11, {E_FACE}}, {0, 12, {E_HAIR}},
               {0, 13, {E_HAIR}},    {0, 3, {E_BARE3}},  {0, 4, {E_BARE4}},  {0, 5, {E_BARE5}},
               {0, 6, {E_BARE6}},    {0, 9, {E_EMBLEM, E_EMBLEM2}}};
    // The constant 1 is the profession. Professions 0 and 2 to 10 thus have no assets, which the
    // substitution tests depend on.
    for (const ListSpec& l : lists) data.lists.push_back({l.race, 1, l.type, l.ids});
    const std::vector<uint8_t> bytes = CpsTestBuild(data);
    // A failed ASSERT returns from Load only; the calling test records the failure and carries on.
    ASSERT_TRUE(CompositeDataParse(bytes.data(), unsigned(bytes.size())));
  }
  // A player composite of the look; handles kept for the tear-down.
  CICompositePlayer* Make(const CpsTestLook& look, HComposite* handle = nullptr,
                          float* scale = nullptr, uint32_t flags = 0) {
    // The result and *handle name the same composite. Both the composite and the model handle are
    // passed to Keep, so a test must not close them itself.
    HModel model = nullptr;
    float s = 0;
    HComposite h = Keep(CompositeCreatePlayer(flags, 0, CpsTestAppearance(look), kOrigin, &model, &s));
    Keep(model);
    if (handle) *handle = h;
    if (scale) *scale = s;
    return CompositePlayerFromHandle(h);
  }
  // Two number spaces meet here: item is the id that a slot is given (100 and up in the tests), id
  // is the composite entry or costume behind it.
  static void AddComposite(uint32_t item, uint32_t id, uint16_t color = 0, uint8_t material = 0,
                           uint32_t flags = 0) {
    AddItem(item, id, 0, color, material, COMPOSITE_ITEM_FLAG_COMPOSITE | flags);
  }
  // Copies the list, because the pointer leads into the composite's own array, which the next
  // recomposition overwrites.
  static std::vector<uint32_t> Geometries(const CICompositePlayer* p) {
    unsigned n = 0;
    const uint32_t* g = p->Geometries(&n);
    return std::vector<uint32_t>(g, g + n);
  }
  // Counts messages that contain the text, not occurrences, so a test can give just the telling
  // part of a line.
  static size_t Count(TestLogCapture& log, const std::u16string& part) {
    const auto& m = log.Messages();
    return size_t(std::count_if(m.begin(), m.end(), [&](const std::u16string& s) {
      return s.find(part) != std::u16string::npos;
    }));
  }
};

using Ids = std::vector<uint32_t>;

// Checks both halves of the work: creation picks the parts and queues the composite, and
// CompositeUpdate then composes the geometry and empties the queue.
TEST_F(CpsPlayerTest, BuildsTheBarePartsAndComposesTheirGeometry) {
  Load();
  CICompositePlayer* p = Make({});
  EXPECT_EQ(p->Race(), 0u);
  EXPECT_EQ(p->GetProfession(), 1u);
  EXPECT_EQ(p->Base(0).Id(), E_FACE);
  EXPECT_EQ(p->Base(2).Id(), E_HAIR);
  // Lists 3, 5, 6 and 4 go to components 3, 4, 5 and 6.
  EXPECT_EQ(p->Base(3).Id(), E_BARE3);
  EXPECT_EQ(p->Base(4).Id(), E_BARE5);
  EXPECT_EQ(p->Base(5).Id(), E_BARE6);
  EXPECT_EQ(p->Base(6).Id(), E_BARE4);
  // Bare parts always take their colours.
  for (unsigned c : {0u, 2u, 3u, 4u, 5u, 6u})
    EXPECT_EQ(p->Base(c).Flags() & 3, 3u) << c;
  EXPECT_NE(p->Base(0).Blit1Color(), nullptr);
  EXPECT_NE(p->Base(0).Blit0Color(), nullptr);
  EXPECT_EQ(CompositeDirtyCountForTest(), 1u);
  CompositeUpdate();
  EXPECT_EQ(CompositeDirtyCountForTest(), 0u);
  // The list runs in component order, 0 to 7, skipping empty components. That is why E_BARE5
  // (component 4) comes before E_BARE4 (component 6).
  EXPECT_EQ(Geometries(p), (Ids{GEO + E_FACE, GEO + E_HAIR, GEO + E_BARE3, GEO + E_BARE5,
                                GEO + E_BARE6, GEO + E_BARE4}));
}

TEST_F(CpsPlayerTest, ARaceWithoutASkeletonIsSubstitutedByTheNextRace) {
  // Race 0 has no skeleton; race 1 has one (its other lists fall back to race 0's).
  Load({{1, 1, {E_SKELETON}}, {0, 10, {E_FACE}}, {0, 11, {E_FACE}}, {0, 12, {E_HAIR}},
        {0, 13, {E_HAIR}}, {0, 3, {E_BARE3}}, {0, 4, {E_BARE4}}, {0, 5, {E_BARE5}},
        {0, 6, {E_BARE6}}});
  // The capture starts after Load, so the exact message total below covers creation alone.
  TestLogCapture log;
  CICompositePlayer* p = Make({});
  EXPECT_EQ(p->Race(), 1u);
  EXPECT_EQ(p->Sex(), 0u);
  EXPECT_EQ(Count(log, u"Composite: Missing skeleton [race 0, sex 0, profession 1]"), 1u);
  EXPECT_EQ(Count(log, u"Composite: Substituting [race 1, sex 0, profession 1]"), 1u);
  EXPECT_EQ(log.Messages().size(), 2u);  // only the first check logs its reason
}

TEST_F(CpsPlayerTest, OutOfRangeRaceAndProfessionCountAsZeroAndTheSearchMovesOn) {
  Load();
  TestLogCapture log;
  // Race 3 and profession 13 come from a hostile word: race 0, profession 0,
  // which has no colours, so the next profession with assets (1) is taken.
  CICompositePlayer* p = Make({.profession = 13, .race = 3});
  EXPECT_EQ(p->Race(), 0u);
  EXPECT_EQ(p->GetProfession(), 1u);
  // Race and profession are both out of range, yet they share a single line.
  EXPECT_EQ(Count(log, u"out of range"), 1u);
  // The search reports the corrected values, race 0 and profession 0, not the 3 and 13 of the
  // word.
  EXPECT_EQ(Count(log, u"Missing skeleton [race 0, sex 0, profession 0]"), 1u);
  EXPECT_EQ(Count(log, u"Substituting [race 0, sex 0, profession 1]"), 1u);
  // A second composite of the same word logs the range line no more.
  Make({.profession = 13, .race = 3});
  EXPECT_EQ(Count(log, u"out of range"), 1u);
}

TEST_F(CpsPlayerTest, NoAssetsAnywhereIsFatal) {
  // A body part list without any skeleton list makes the search fail for every race, sex and
  // profession.
  Load({{0, 3, {E_BARE3}}});
  EXPECT_ASSERTS(Make({}), "Failed to find any composite assets");
}

TEST_F(CpsPlayerTest, ScaleByProfessionSexAndHeight) {
  // Heights -8..7 count as h = height + 8, so 0..15, spread evenly over 0.16 around a base scale.
  // Profession 1, sex 0 has base 1.05: height 0 gives h = 8 and 0.97 + 8 * 0.16 / 15 = 1.0553,
  // slightly above the base because 16 steps have no exact middle.
  struct Case {
    unsigned profession, sex;
    int height;
    float scale;
  } cases[] = {
      {1, 0, 0, 0.97f + 8 * 0.16f / 15},  // h = 8 in 0.97..1.13
      {3, 1, 7, 0.95f + 0.08f - 0.06f},   // h = 15: the top
      {0, 0, -8, 1.0f - 0.08f},           // h = 0: the bottom
      {10, 1, -1, 0.86f + 7 * 0.16f / 15},
      {4, 0, 3, 0.95f + 11 * 0.16f / 15},
  };
  for (const Case& c : cases) {
    // The sex is not put into the word, only passed as an argument, so the expected values show
    // that the argument decides.
    const uint32_t word = CpsTestAppearance({.profession = c.profession, .height = c.height});
    EXPECT_NEAR(CICompositePlayer::ComputeScale(word, c.sex, c.profession), c.scale, 1e-5)
        << c.profession << " " << c.sex << " " << c.height;
  }
  // 11 is the first profession past the table, which covers 0..10.
  EXPECT_ASSERTS(CICompositePlayer::ComputeScale(0, 0, 11), "profession < arrsize(s_scaleBase)");
}

TEST_F(CpsPlayerTest, OnlyAHeightChangeRescalesWithoutTextureWork) {
  Load();
  HComposite h = nullptr;
  float scale = 0;
  Make({}, &h, &scale);
  // Clears the dirt left by creation; without it the zero checks below would say nothing about the
  // height change.
  CompositeUpdate();
  HModel model = Keep(CompositeGetModel(h));
  EXPECT_FLOAT_EQ(ModelGetScale(model), scale);
  float now = 0;
  EXPECT_TRUE(CompositeSetAppearance(h, CpsTestAppearance({.height = 7}), &now));
  EXPECT_NEAR(now, 1.05f + 0.08f, 1e-5);
  // The new scale reaches the model inside the call itself. No update has run since, and none is
  // queued.
  EXPECT_FLOAT_EQ(ModelGetScale(model), now);
  EXPECT_EQ(CompositePlayerFromHandle(h)->TextureDirty(), 0u);
  EXPECT_EQ(CompositeDirtyCountForTest(), 0u);
  // The same word again changes nothing and answers the model's scale.
  EXPECT_TRUE(CompositeSetAppearance(h, CpsTestAppearance({.height = 7}), &now));
  EXPECT_NEAR(now, 1.13f, 1e-5);
  // A skin colour repaints every component.
  EXPECT_TRUE(CompositeSetAppearance(h, CpsTestAppearance({.height = 7, .skin = 1}), &now));
  EXPECT_EQ(CompositePlayerFromHandle(h)->TextureDirty(), 0xFFFFu);
  EXPECT_EQ(CompositeDirtyCountForTest(), 1u);
}

// Each look differs from the composite in one field only, so each of the three must cause the
// refusal by itself. The face change that follows is accepted on the same handle, so a refused
// word has not replaced the stored profession, race or sex.
TEST_F(CpsPlayerTest, AProfessionRaceOrSexChangeNeedsANewComposite) {
  Load();
  HComposite h = nullptr;
  Make({}, &h);
  for (const CpsTestLook& look : {CpsTestLook{.profession = 2}, CpsTestLook{.race = 1},
                                  CpsTestLook{.sex = 1}}) {
    float scale = 0;
    EXPECT_FALSE(CompositeSetAppearance(h, CpsTestAppearance(look), &scale));
  }
  // A face change reloads the face and recomposes its geometry.
  CompositeUpdate();
  EXPECT_TRUE(CompositeSetAppearance(h, CpsTestAppearance({.face = 1}), nullptr));
  // Bit c stands for component c, so 1 is the face alone.
  EXPECT_EQ(CompositePlayerFromHandle(h)->GeometryDirty(), 1u);
  // The mask limits the check to the head components 0..2 and leaves the other bits open.
  EXPECT_EQ(CompositePlayerFromHandle(h)->TextureDirty() & 7, 1u);
}

// The helmet fills component 2 from slot 4 and the mask component 1 from slot 1. Emptying either
// slot must clear both components, so the loop tries each one first.
TEST_F(CpsPlayerTest, AHelmetAndAComponentOneItemTakeEachOtherOff) {
  Load();
  HComposite h = nullptr;
  CICompositePlayer* p = Make({}, &h);
  AddComposite(100, I_HELMET);
  AddComposite(101, I_MASK);
  for (bool helmetFirst : {true, false}) {
    CompositeSetSlotItem(h, 4, 100, 0);
    CompositeSetSlotItem(h, 1, 101, 0);
    EXPECT_EQ(p->Item(2).Id(), I_HELMET);
    EXPECT_EQ(p->Item(1).Id(), I_MASK);
    CompositeSetSlotItem(h, helmetFirst ? 4 : 1, 0, 0);
    EXPECT_EQ(p->Item(1).Id(), 0u);
    EXPECT_EQ(p->Item(2).Id(), 0u);
    // Empties the remaining slot too, so the second pass starts with neither item worn.
    CompositeSetSlotItem(h, helmetFirst ? 1 : 4, 0, 0);
  }
}

TEST_F(CpsPlayerTest, CostumeBody2801HidesTheHeadUntilTakenOffExceptUnderAFaceHidingHat) {
  Load();
  HComposite h = nullptr;
  CICompositePlayer* p = Make({}, &h);
  AddComposite(100, I_HELMET);
  CompositeSetSlotItem(h, 4, 100, 0);
  // 2801 lies far beyond the 31 loaded entries, so the hiding seen below follows from the costume
  // id and not from entry data.
  AddComposite(700, 2801);
  CompositeSetSlotItem(h, 7, 700, 0);
  // Bits 0..2 are the head: face, component 1 and hair. The item mask has to lose them as well, or
  // the helmet would still be drawn.
  EXPECT_EQ(p->BaseVisible() & 7, 0u);
  EXPECT_EQ(p->ItemVisible() & 7, 0u);
  CompositeUpdate();
  EXPECT_EQ(Geometries(p), (Ids{GEO + E_BARE3, GEO + E_BARE5, GEO + E_BARE6, GEO + E_BARE4}));
  // Off: the head shows again, helmet over the hair.
  CompositeSetSlotItem(h, 7, 0, 0);
  EXPECT_EQ(p->BaseVisible() & 7, 7u);
  CompositeUpdate();
  EXPECT_EQ(Geometries(p)[0], GEO + E_FACE);
  EXPECT_EQ(p->ClassIndex(2), 1u);  // the helmet in place of the hair
  EXPECT_EQ(Geometries(p)[1], GEO + I_HELMET);
  // With a face-hiding hat, taking the body off leaves the face hidden.
  AddComposite(701, 2784);
  CompositeSetSlotItem(h, 7, 700, 0);
  CompositeSetSlotItem(h, 8, 701, 0);
  EXPECT_EQ(p->BaseVisible() & 7, 0u);
  CompositeSetSlotItem(h, 7, 0, 0);
  // 6 is binary 110: components 1 and 2 return while bit 0, the face, stays hidden because the hat
  // is still worn.
  EXPECT_EQ(p->BaseVisible() & 7, 6u);
  EXPECT_EQ(p->ItemVisible() & 7, 6u);
  // And taking the hat off shows the face.
  CompositeSetSlotItem(h, 8, 0, 0);
  EXPECT_EQ(p->BaseVisible() & 7, 7u);
}

TEST_F(CpsPlayerTest, AnOverlayAddsItsGeometryAndAPlainItemReplaces) {
  Load();
  HComposite h = nullptr;
  CICompositePlayer* p = Make({}, &h);
  AddComposite(100, I_OVERLAY);  // component 3
  AddComposite(101, I_PLAIN);    // component 4
  CompositeSetSlotItem(h, 2, 100, 0);
  CompositeSetSlotItem(h, 3, 101, 0);
  CompositeUpdate();
  // Component 3 keeps E_BARE3 and adds the overlay after it. In component 4 the plain item takes
  // the place of E_BARE5, which is absent from the list.
  EXPECT_EQ(Geometries(p), (Ids{GEO + E_FACE, GEO + E_HAIR, GEO + E_BARE3, GEO + I_OVERLAY,
                                GEO + I_PLAIN, GEO + E_BARE6, GEO + E_BARE4}));
  // The class index is the position of the item's geometry in the composed list. Empty component 1
  // moves everything down by one and the overlay's extra entry moves it up again, so components 3
  // and 4 land on 3 and 4 by coincidence; the helmet of component 2 sits at 1 in the costume test.
  EXPECT_EQ(p->ClassIndex(3), 3u);
  EXPECT_EQ(p->ClassIndex(4), 4u);
  // A component drawn from its bare part alone has no item position and reports 255.
  EXPECT_EQ(p->ClassIndex(5), COMPOSITE_NO_CLASS_INDEX);
  EXPECT_EQ(p->ClassIndex(0), COMPOSITE_NO_CLASS_INDEX);
  EXPECT_EQ(CompositeGetItemClassFlags(h, 5), 0u);  // empty slot
}

TEST_F(CpsPlayerTest, TheSummaryListsCompositeItemsInSlotOrder) {
  Load();
  HComposite h = nullptr;
  Make({}, &h);
  AddComposite(104, I_HELMET, 5);
  AddComposite(102, I_MASK, 0x30, 0, COMPOSITE_ITEM_FLAG_DYE);
  AddComposite(106, I_CHEST, 7, 9, COMPOSITE_ITEM_FLAG_DYE);
  AddComposite(103, I_OVERLAY);
  AddComposite(105, I_LEGS);
  AddItem(100, 0x700, 5);  // a weapon: not a composite
  for (unsigned slot : {0u, 2u, 3u, 4u, 5u, 6u})
    CompositeSetSlotItem(h, slot, slot ? 100 + slot : 100, 0);
  CompositeSummary s{};
  EXPECT_TRUE(CompositeGetSummary(h, &s));
  // Word 0 is the appearance and word 1 the 5 given to the weapon in slot 0. Then come five ids,
  // five colours and five materials, for slots 4, 2, 6, 3 and 5 in that order rather than
  // ascending. The mask has the dye flag but material 0 and reports 43; the chest's own 9 is kept;
  // items without the flag report 0.
  const uint32_t expected[17] = {CpsTestAppearance({}),
                                 5,
                                 I_HELMET, I_MASK, I_CHEST, I_OVERLAY, I_LEGS,
                                 5, 0x30, 7, 0, 0,
                                 0, 43, 9, 0, 0};
  for (unsigned i = 0; i < 17; ++i) EXPECT_EQ(s.words[i], expected[i]) << i;
  // Without any composite: false and zeros.
  CompositeSetControlledPlayer(nullptr);
  // Spoils a word on purpose, so the count of 17 zeros proves that a failed call clears the
  // summary.
  s.words[3] = 7;
  EXPECT_FALSE(CompositeGetSummary(nullptr, &s));
  EXPECT_EQ(std::count(s.words, s.words + 17, 0u), 17);
  // The controlled player's.
  CompositeSetControlledPlayer(h);
  // A null handle stands for the controlled player, which is why the same call failed while none
  // was set.
  EXPECT_TRUE(CompositeGetSummary(nullptr, &s));
  EXPECT_EQ(s.words[1], 5u);
}

TEST_F(CpsPlayerTest, RefusedItemsLogAndChangeNothing) {
  Load();
  HComposite h = nullptr;
  CICompositePlayer* p = Make({}, &h);
  // Empties the dirty queue, so the zero count below shows that refused items queue nothing.
  CompositeUpdate();
  TestLogCapture log;
  CompositeSetItem(h, I_DEV, 0, 0);
  CompositeSetItem(h, I_FOREIGN, 0, 0);
  CompositeSetItem(h, 4000, 0, 0);  // beyond the entries
  CompositeSetItem(h, E_SKELETON, 0, 0);  // class 1: no item component
  for (unsigned c = 0; c < COMPOSITE_PLAYER_COMPONENTS; ++c) EXPECT_EQ(p->Item(c).Id(), 0u);
  EXPECT_EQ(CompositeDirtyCountForTest(), 0u);
  EXPECT_EQ(Count(log, u"Composite item 25 marked with DEV flag used in LIVE build"), 1u);
  EXPECT_EQ(Count(log, u"Composite item 26 is not compatible with character profession 1"), 1u);
  EXPECT_EQ(Count(log, u"Composite item 4000 is not in the composite data"), 1u);
  EXPECT_EQ(Count(log, u"SetItem(): Undefined component for composite item 1."), 1u);
  // A coloured item takes an item colour; an identity one keeps none.
  CompositeSetItem(h, I_CHEST, 0x1234, 0);
  EXPECT_NE(p->Item(6).Blit1Color(), nullptr);
  CompositeSetItem(h, I_LEGS, ITEM_COLOR_NO_SHIFT, 0);
  EXPECT_EQ(p->Item(5).Blit1Color(), nullptr);
  CompositeClearItems(h);
  EXPECT_EQ(p->Item(6).Id(), 0u);
  // Clearing marks all 16 bits, not just those of the two components that held items.
  EXPECT_EQ(p->GeometryDirty(), 0xFFFFu);
}

// A component's colour is the last item's: an undyed item after a dyed one
// in the same component (the creation preview trying pieces on, the doll
// equipping another piece, a dye preview taken back) paints undyed.
TEST_F(CpsPlayerTest, AnUndyedItemAfterADyedOneInTheSameComponentKeepsNoColour) {
  Load();
  // Both items are of class 14 and so compete for component 6. Their own colour is the identity,
  // so a slot dye of 0 leaves them undyed.
  AddComposite(100, I_CHEST, ITEM_COLOR_IDENTITY, 1, COMPOSITE_ITEM_FLAG_DYE);
  AddComposite(101, I_MODEL, ITEM_COLOR_IDENTITY, 1, COMPOSITE_ITEM_FLAG_DYE);
  struct Case {
    const char* name;
    void (*dyed)(HComposite h);
    void (*undyed)(HComposite h);
    uint32_t undyedId;
  } cases[] = {
      {"another item without a shift",
       [](HComposite h) { CompositeSetItem(h, I_CHEST, 0x1234, 0); },
       [](HComposite h) { CompositeSetItem(h, I_MODEL, ITEM_COLOR_NO_SHIFT, 0); }, I_MODEL},
      {"another dye-based item without dye",
       [](HComposite h) { CompositeSetItem(h, I_CHEST, 0x1234, 1); },
       [](HComposite h) { CompositeSetItem(h, I_MODEL, ITEM_COLOR_IDENTITY, 1); }, I_MODEL},
      {"another slot item without dye",
       [](HComposite h) { CompositeSetSlotItem(h, 2, 100, 0x1234); },
       [](HComposite h) { CompositeSetSlotItem(h, 2, 101, 0); }, I_MODEL},
      {"the same slot item, its dye preview taken back",
       [](HComposite h) { CompositeSetSlotItem(h, 2, 100, 0x1234); },
       [](HComposite h) { CompositeSetSlotItem(h, 2, 100, 0); }, I_CHEST},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HComposite h = nullptr;
    // A new composite for each case keeps colours of the previous case out of the result.
    CICompositePlayer* p = Make({}, &h);
    c.dyed(h);
    ASSERT_NE(p->Item(6).Blit1Color(), nullptr);
    ASSERT_NE(p->Item(6).Blit0Color(), nullptr);
    // Clears the dirty bits of the dyed item, so the bit tested further down must come from the
    // undyed one.
    CompositeUpdate();
    c.undyed(h);
    // In the last case the id does not change, so only the colours and the dirty bit can show that
    // the dye was taken back.
    EXPECT_EQ(p->Item(6).Id(), c.undyedId);
    EXPECT_EQ(p->Item(6).Blit1Color(), nullptr);
    EXPECT_EQ(p->Item(6).Blit0Color(), nullptr);
    EXPECT_TRUE(p->TextureDirty() & (1u << 6));
    // And a dye again gives it a colour.
    CompositeSetItem(h, c.undyedId, 0x1234, 1);
    EXPECT_NE(p->Item(6).Blit1Color(), nullptr);
    CompositeUpdate();
  }
}

TEST_F(CpsPlayerTest, TeamColourPutsTheFirstEmblemOnComponentSeven) {
  Load();
  HComposite h = nullptr;
  CICompositePlayer* p = Make({}, &h);
  CompositeUpdate();
  CompositeSetTeamColor(h, 2);
  // The list offers E_EMBLEM and E_EMBLEM2; the first is taken.
  EXPECT_EQ(p->Base(7).Id(), E_EMBLEM);
  // The tint (parameter 3): the team colour's red, green and blue, alpha 0.
  const uint32_t argb = ConstColorGetTeamColor(2);
  const float* tint = ModelFromHandle(p->Model())->m_params[3];
  EXPECT_FLOAT_EQ(tint[0], ((argb >> 16) & 0xFF) / 255.0f);
  EXPECT_FLOAT_EQ(tint[2], (argb & 0xFF) / 255.0f);
  EXPECT_EQ(tint[3], 0.0f);
  // 0x80 is bit 7, the emblem's component. The update before the call cleared everything else.
  EXPECT_EQ(p->GeometryDirty(), 0x80u);
  EXPECT_EQ(p->TextureDirty(), 0x80u);
  CompositeUpdate();
  EXPECT_EQ(Geometries(p).back(), GEO + E_EMBLEM);
  // The same emblem again repaints without recomposing.
  CompositeTabard tabard{0x12, 0x34, 0x56, 1, 0, 0, 0};
  // The cape is given with team colour 0, meaning none. Component 7 already holds the emblem, so
  // its geometry stands and only the texture has to be painted.
  CompositeSetTeamTabard(h, &tabard, 0);
  EXPECT_EQ(p->GeometryDirty(), 0u);
  EXPECT_EQ(p->TextureDirty(), 0x80u);
  CompositeRemoveEmblem(h);
  EXPECT_EQ(p->Base(7).Id(), 0u);
  // Removal takes a geometry out of the list, so unlike a repaint it needs a recomposition.
  EXPECT_EQ(p->GeometryDirty(), 0x80u);
}

TEST_F(CpsPlayerTest, NoEmblemListLogsAndPaintsNothing) {
  // The default lists without type 9, so creation succeeds and only the emblem lookup can fail.
  Load({{0, 1, {E_SKELETON}}, {0, 10, {E_FACE}}, {0, 11, {E_FACE}}, {0, 12, {E_HAIR}},
        {0, 13, {E_HAIR}}, {0, 3, {E_BARE3}}, {0, 4, {E_BARE4}}, {0, 5, {E_BARE5}},
        {0, 6, {E_BARE6}}});
  HComposite h = nullptr;
  CICompositePlayer* p = Make({}, &h);
  TestLogCapture log;
  CompositeSetTeamColor(h, 1);
  EXPECT_EQ(p->Base(7).Id(), 0u);
  EXPECT_EQ(Count(log, u"Composite: no emblems found for profession 1"), 1u);
}

TEST_F(CpsPlayerTest, ItemGeometryAndItemModels) {
  Load();
  TestLogCapture log;
  EXPECT_EQ(CICompositePlayer::GetCompositeGeometry(I_CHEST, nullptr), GEO + I_CHEST);
  // The model file is preferred although the entry also names the geometry GEO + I_MODEL.
  EXPECT_EQ(CICompositePlayer::GetCompositeGeometry(I_MODEL, nullptr), MODEL_FILE);
  EXPECT_EQ(CICompositePlayer::GetCompositeGeometry(E_FACE, nullptr), 0u);
  EXPECT_EQ(CICompositePlayer::GetCompositeGeometry(4000, nullptr), 0u);
  EXPECT_EQ(CICompositePlayer::GetCompositeGeometry(I_NOGEO, nullptr), 0u);
  EXPECT_EQ(CICompositePlayer::GetCompositeGeometry(I_SEX1, nullptr), 0u);  // no player: sex 0
  EXPECT_EQ(Count(log, u"Composite id 2 is not an item."), 1u);
  EXPECT_EQ(Count(log, u"Composite id 4000 is not an item."), 1u);
  EXPECT_EQ(Count(log, u"Composite id 29 does not have a geometry file."), 1u);

  // Item models: composed from the profession's skeleton, a model file
  // plainly, and the fall-backs.
  AddComposite(100, I_CHEST, 0x1234);
  AddComposite(101, I_MODEL);
  AddComposite(102, I_NOGEO);
  AddComposite(103, E_FACE);
  AddComposite(104, I_SEX1);
  AddItem(105, 0x700, 5);  // not a composite
  HModel chest = Keep(CompositeCreateItemModel(100, kOrigin));
  EXPECT_TRUE(ModelIsComposite(chest));
  HModel plain = Keep(CompositeCreateItemModel(101, kOrigin));
  EXPECT_FALSE(ModelIsComposite(plain));
  // Neither entry yields an item geometry of its own; the checks after these calls look at the
  // logged reason only.
  Keep(CompositeCreateItemModel(102, kOrigin));
  Keep(CompositeCreateItemModel(103, kOrigin));
  EXPECT_EQ(Count(log, u"CICompositePlayer::CreateItemModel(): No geometry defined for composite id 29."), 1u);
  EXPECT_EQ(Count(log, u"CICompositePlayer::CreateItemModel(): Composite id 2 is not an item."), 1u);
  // GetCompositeGeometry answered 0 for this entry at sex 0, but the item model falls back to the
  // sex 1 file and is still composed.
  HModel other = Keep(CompositeCreateItemModel(104, kOrigin));  // the other sex's geometry
  EXPECT_TRUE(ModelIsComposite(other));
  // The item exists but lacks the composite flag, so no model is made; the null result is compared
  // directly and not kept.
  EXPECT_EQ(CompositeCreateItemModel(105, kOrigin), nullptr);
  EXPECT_EQ(CompositeCreateItemModel(999, kOrigin), nullptr);  // unknown to the item client
}

}  // namespace
