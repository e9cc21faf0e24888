/*
 * Drives the two monster creation calls against model files the fixture writes and agent, class
 * and map records held in the fakes. A test fills the fakes first, because creation reads them
 * during the call, and then looks at the returned model, its scale, its skin texture and the
 * captured log lines. Composite and model handles pass through Keep for the tear-down, while
 * texture handles are closed by hand. The skin table and the once-per-class log memory belong to
 * the code under test and outlive a single monster, which several expected counts rest on.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/gr/grtex2d.h"
#include "engine/gr/grtexref.h"
#include "engine/gr/grtexture.h"
#include "engine/model/mdlcomposite.h"
#include "engine/model/mdlplace.h"
#include "engine/model/mdlseq.h"
#include "engine/model/mdltex.h"
#include "krz/char/charcli.h"
#include "krz/composite/cpstest_model.h"
#include "testing/logcapture.h"

namespace {

// MAIN has a skeleton that accepts composing. GEOMETRY has one that does not, so it also serves as
// the model file that refuses geometry. SKIN is written by the one test that needs it.
constexpr uint32_t MAIN = 0x600, GEOMETRY = 0x650, SKIN = 0x680;
// The kind bits make ClassRecord ask for the class's record instead of returning zeros.
constexpr uint32_t CLASS = CHAR_CLASS_MONSTER_BASE + 3;
constexpr float kOrigin[3] = {0, 0, 0};

class CpsMonsterTest : public CpsModelTest {
 protected:
  void SetUp() override {
    CpsModelTest::SetUp();
    WriteModel(MAIN, MainSkeleton(72), Geometry());
    WriteModel(GEOMETRY, Skeleton(), Geometry());
  }
  // An agent of the class with the look word and class flags.
  static void AddAgent(uint32_t agent, uint32_t look, uint32_t classFlags = 0,
                       std::vector<uint32_t> parts = {}) {
    // Adding the same agent again overwrites these three fields, so a test can reuse a number.
    CpsFakeAgent& a = CpsFakes().agents[agent];
    a.color = look;
    a.classData[CHAR_CLASS_DATA_FLAGS] = classFlags;
    a.parts = std::move(parts);
  }
  // Skin 0 means the class names no skin file; creation then leaves the skin slot empty.
  static void AddClass(uint32_t classId, uint32_t model, uint32_t skin = 0) {
    CpsFakes().classes[classId] = {model, skin};
  }
  // A monster of the agent; its model handle kept for the tear-down.
  HModel Monster(uint32_t agent, uint32_t classId, float* scale = nullptr) {
    // Creation hands out the composite and a duplicate model handle, and each has to be closed on
    // its own.
    HModel model = nullptr;
    float s = 0;
    Keep(CompositeCreateMonsterForAgent(agent, classId, kOrigin, &model, &s));
    if (scale) *scale = s;
    return Keep(model);
  }
  // Null when the model has no texture in slot 0; otherwise the caller owns the handle and closes
  // it.
  static HGrTexture Skin(HModel model) {
    HGrTexture skin = nullptr;
    ModelGetTexture(model, 0, &skin, nullptr);
    return skin;
  }
  // The first pixel of a texture's level 0.
  static uint32_t Pixel(HGrTexture texture) {
    // A texture without bits in memory reads as 0, so prepare it first; two unprepared textures
    // would compare equal.
    auto* data = static_cast<CIGrTexture2dData*>(GrTextureRefFromHandle(texture)->Data());
    return data->m_bits ? static_cast<const uint32_t*>(data->m_bits[0])[0] : 0;
  }
  static size_t Count(TestLogCapture& log, const std::u16string& part) {
    const auto& m = log.Messages();
    return size_t(std::count_if(m.begin(), m.end(), [&](const std::u16string& s) {
      return s.find(part) != std::u16string::npos;
    }));
  }
};

TEST_F(CpsMonsterTest, AMonsterFromAFileTakesTheGeometryFile) {
  HModel plain = nullptr, composed = nullptr;
  float scale = 0;
  Keep(CompositeCreateMonster(MAIN, 0, kOrigin, &plain, &scale));
  Keep(plain);
  EXPECT_EQ(scale, 1.0f);
  EXPECT_FALSE(ModelIsComposite(plain));
  HComposite composite = Keep(CompositeCreateMonster(MAIN, GEOMETRY, kOrigin, &composed, nullptr));
  Keep(composed);
  EXPECT_TRUE(ModelIsComposite(composed));
  HModel model = CompositeGetModel(composite);
  // The two handles are separate duplicates, so the objects behind them are compared.
  EXPECT_EQ(HandleGetObject(model, MODEL_HANDLE_KEY), HandleGetObject(composed, MODEL_HANDLE_KEY));
  HandleClose(model);
  // A downloaded skeleton not meant for composing takes no geometry (the
  // model module would stop the program): a plain model of the file.
  HModel refused = nullptr;
  Keep(CompositeCreateMonster(GEOMETRY, GEOMETRY, kOrigin, &refused, nullptr));
  Keep(refused);
  EXPECT_FALSE(ModelIsComposite(refused));
  EXPECT_TRUE(ModelIsLoaded(refused));
  // A file id that names no file gives an empty model.
  HModel empty = nullptr;
  // This id yields no path, so composing is skipped and the model is made from an empty name.
  Keep(CompositeCreateMonster(0x80000600, 0x80000650, kOrigin, &empty, nullptr));
  Keep(empty);
  EXPECT_FALSE(ModelIsLoaded(empty));
}

// The top byte of the look word is the scale in percent and the low 24 bits are the hue. With no
// hue and no skin file, creation returns before the skin table is touched.
TEST_F(CpsMonsterTest, AnUnscaledLookWithoutHueKeepsTheModelsScaleAndSkin) {
  AddClass(CLASS, MAIN);
  AddAgent(5, 100u << 24);
  AddAgent(6, 150u << 24);
  TestLogCapture log;
  float scale = 0;
  HModel model = Monster(5, CLASS, &scale);
  EXPECT_EQ(scale, 1.0f);
  EXPECT_EQ(ModelGetScale(model), 1.0f);
  EXPECT_EQ(Skin(model), nullptr);
  EXPECT_EQ(ModelGetSequenceValue(model, 0xD0997AE3), 0.0f);
  HGrTexture none = CompositeCacheFindMonsterSkin(CLASS);
  EXPECT_EQ(none, nullptr);
  EXPECT_FALSE(log.Contains(u"Monster class"));
  HModel big = Monster(6, CLASS, &scale);
  EXPECT_FLOAT_EQ(scale, 1.5f);
  EXPECT_FLOAT_EQ(ModelGetScale(big), 1.5f);
}

// The memory of logged classes lasts as long as the process, so the count of 2 needs both classes
// to be new to it. Seven monsters of two classes are made here: six of the first, one of the
// second.
TEST_F(CpsMonsterTest, ScaleBytesBelowSixCountAsAHundredLoggedOncePerClass) {
  AddClass(CLASS, MAIN);
  AddClass(CLASS + 1, MAIN);
  TestLogCapture log;
  for (uint32_t percent = 0; percent < 6; ++percent) {
    AddAgent(10 + percent, percent << 24);
    float scale = 0;
    HModel model = Monster(10 + percent, CLASS, &scale);
    EXPECT_EQ(scale, 1.0f);
    EXPECT_EQ(ModelGetScale(model), 1.0f);
  }
  Monster(10, CLASS + 1);
  EXPECT_EQ(Count(log, u"percent; drawn at 100."), 2u);
}

TEST_F(CpsMonsterTest, AClassWithoutAModelFileGetsAnEmptyModelLoggedOnce) {
  AddAgent(5, 100u << 24);
  TestLogCapture log;
  // No record; a class id whose kind bits name no class (a server value).
  for (uint32_t classId : {CLASS, CLASS, 0x10000005u}) {
    HModel model = Monster(5, classId);
    EXPECT_FALSE(ModelIsLoaded(model));
  }
  // Three monsters, but CLASS comes twice, so two classes give two lines.
  EXPECT_EQ(Count(log, u"has no model file; drawn empty."), 2u);
}

// Look byte 0x0A turns the hue by 10 * 0.0628 = 0.628 radians; the zero bytes above it give
// factors of 1. The second monster finds the texture in the table and returns before the colour
// step, so the shift is not applied twice.
TEST_F(CpsMonsterTest, MonstersOfAHueShiftedClassShareOneSkin) {
  WriteStream(SKIN, 0, MdlTestLitTextureFile());
  AddClass(CLASS, MAIN, SKIN);
  AddAgent(5, 100u << 24 | 0x0A);
  AddAgent(6, 100u << 24 | 0x0A);
  HModel first = Monster(5, CLASS);
  HGrTexture table = CompositeCacheFindMonsterSkin(CLASS);
  ASSERT_NE(table, nullptr);
  HModel second = Monster(6, CLASS);
  HGrTexture a = Skin(first), b = Skin(second);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(GrTextureRefFromHandle(a), GrTextureRefFromHandle(table));
  EXPECT_EQ(GrTextureRefFromHandle(b), GrTextureRefFromHandle(table));
  // Shifted once: as the file's texture given the hue once, not as the file.
  std::u16string path(FILE_ID_MAX_PATH, u'\0');
  FileIdToPath(SKIN, path.data());
  HGrTexture once = GrTextureCreateFromFile(path.c_str(), GR_TEXTURE_ENABLE_MODIFICATION);
  GrTextureAdjustColor(once, 0, 1, 10 * 0.0628f, 1, 1);
  HGrTexture file = GrTextureCreateFromFile(path.c_str(), GR_TEXTURE_ENABLE_MODIFICATION);
  // Pixels can be compared only once all three textures have their bits.
  for (HGrTexture t : {a, once, file}) GrTextureRefPrepare(GrTextureRefFromHandle(t));
  EXPECT_EQ(Pixel(a), Pixel(once));
  EXPECT_NE(Pixel(a), Pixel(file));
  for (HGrTexture t : {a, b, table, once, file}) HandleClose(t);
}

TEST_F(CpsMonsterTest, AHueWithoutASkinSlotLogsAndDrawsUnshifted) {
  AddClass(CLASS, MAIN);
  // 0xF0 as a signed byte is -16, a factor of 0.84. Any non-zero bit in the low 24 counts as a
  // hue, even with byte 0 at zero.
  AddAgent(5, 100u << 24 | 0xF000);  // byte 1 only
  TestLogCapture log;
  HModel model = Monster(5, CLASS);
  EXPECT_EQ(Skin(model), nullptr);
  // The class is printed in decimal, 536870915 being 0x20000003, and the file id in hexadecimal.
  EXPECT_EQ(log.Severity(u"Monster class 536870915 specifies a hue shift but model does not use "
                         u"MODEL_TEX_BLITID_SKIN.  FileId=600."),
            2);
  EXPECT_EQ(CompositeCacheFindMonsterSkin(CLASS), nullptr);
}

// Of agent 5's eleven parts, 0 and 0x80000001 are dropped. Nine usable ids remain, eight are
// returned and the ninth causes the truncation line.
TEST_F(CpsMonsterTest, ACompositeClassTakesAtMostEightIds) {
  AddClass(CLASS, MAIN);
  AddAgent(5, 100u << 24, CHAR_CLASS_FLAG_COMPOSITE,
           {GEOMETRY, 0, GEOMETRY, 0x80000001, GEOMETRY, GEOMETRY, GEOMETRY, GEOMETRY, GEOMETRY,
            GEOMETRY, GEOMETRY});
  AddAgent(6, 100u << 24, CHAR_CLASS_FLAG_COMPOSITE, {GEOMETRY, GEOMETRY});
  AddAgent(7, 100u << 24, CHAR_CLASS_FLAG_COMPOSITE);
  TestLogCapture log;
  uint32_t ids[COMPOSITE_NPC_GEOMETRY_IDS] = {};
  EXPECT_EQ(CompositeReadNpcGeometryIds(5, ids), 8u);
  EXPECT_TRUE(std::all_of(ids, ids + 8, [](uint32_t id) { return id == GEOMETRY; }));
  EXPECT_EQ(log.Severity(u"CharCliCharacterEnumCompositeData() returned more than 7 composite ids "
                         u"and the model geometry was truncated."),
            1);
  EXPECT_EQ(CompositeReadNpcGeometryIds(6, ids), 2u);
  EXPECT_TRUE(ModelIsComposite(Monster(5, CLASS)));
  EXPECT_TRUE(ModelIsComposite(Monster(6, CLASS)));
  EXPECT_FALSE(ModelIsComposite(Monster(7, CLASS)));  // no ids: a plain model
}

TEST_F(CpsMonsterTest, BuildNpcGeometryGivesAComposedModelTheClassIds) {
  AddAgent(5, 100u << 24, CHAR_CLASS_FLAG_COMPOSITE, {GEOMETRY});
  HComposite composed = Keep(CompositeCreateMonster(MAIN, GEOMETRY, kOrigin, nullptr, nullptr));
  HComposite plain = Keep(CompositeCreateMonster(MAIN, 0, kOrigin, nullptr, nullptr));
  TestLogCapture log;
  CompositeBuildNpcGeometry(composed, 5);
  CompositeBuildNpcGeometry(composed, 99);  // not a composite class: nothing
  // Checked before the plain composite is tried, since that call is the one expected to log.
  EXPECT_FALSE(log.Contains(u"its model has its own geometry"));
  CompositeBuildNpcGeometry(plain, 5);
  EXPECT_TRUE(log.Contains(u"its model has its own geometry"));
}

TEST_F(CpsMonsterTest, ASpecialModelIsMarkedAndOnOutpostsMadeWithoutSounds) {
  AddClass(CLASS, MAIN);
  AddAgent(5, 100u << 24, 0x8000);
  for (uint32_t kind : {0u, 1u}) {
    SCOPED_TRACE(kind);
    CpsFakes().mapKind = kind;
    HModel model = Monster(5, CLASS);
    EXPECT_EQ(ModelGetSequenceValue(model, 0xD0997AE3), 1.0f);
    // The sequence mark depends on the class flag alone; the missing sounds need map kind 0 as
    // well.
    EXPECT_EQ((Object(model)->m_flags & MODEL_CREATE_NO_SOUNDS) != 0, kind == 0);
  }
}

}  // namespace
