// The pregame character model on a player composite whose skeleton carries
// the test's sequences: sequence choice, fades, the random start, appearance
// changes, starter armour and the measures.
#include "krz/ui/char/uichmodel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/rtl/handle.h"
#include "engine/model/mdlobject.h"
#include "engine/model/model.h"
#include "engine/model/testlib/mdltestlib.h"
#include "krz/char/charcli.h"
#include "krz/composite/composite.h"
#include "krz/const/constdata.h"
#include "krz/ui/char/uichar_testutil.h"

namespace {

class UiChModelTest : public UiCharModelFixture {
 protected:
  void SetUp() override {
    UiCharModelFixture::SetUp();
    // The idle sequence in two variants (2 s and 4 s), and a sequence of slot 3.
    m_appearance = LoadPlayer({{UI_CH_MODEL_SEQUENCE_IDLE, 2}, {UI_CH_MODEL_SEQUENCE_IDLE, 4},
                               {0x7F6FAA22, 1}});
  }
  // A model with one reference, built from the test player's appearance.
  UiChModel* Built(uint32_t appearance = 0) {
    auto* model = new UiChModel;
    model->AddRef();
    model->SetAppearance(appearance ? appearance : m_appearance);
    return model;
  }
  uint32_t m_appearance = 0;
};

TEST_F(UiChModelTest, BuildsAndPlaysTheIdleSequence) {
  const uint32_t handles = HandleLiveCount();
  UiChModel* model = Built();
  ASSERT_NE(model->GetModel(), nullptr);
  EXPECT_EQ(PlayingId(model->GetModel()), UI_CH_MODEL_SEQUENCE_IDLE);
  const float length = model->GetSequenceLength();
  EXPECT_TRUE(std::abs(length - 2) < 0.01f || std::abs(length - 4) < 0.01f) << length;
  // An empty slot plays slot 1's first hash.
  model->SetSequences(3, 0, nullptr);
  model->PlaySequence(3, 0);
  EXPECT_EQ(PlayingId(model->GetModel()), UI_CH_MODEL_SEQUENCE_IDLE);
  model->PlaySequence(0, 0);
  EXPECT_EQ(PlayingId(model->GetModel()), UI_CH_MODEL_SEQUENCE_IDLE);
  const uint32_t other = 0x7F6FAA22;
  model->SetSequences(2, 1, &other);
  model->PlaySequence(2, 0);
  EXPECT_EQ(PlayingId(model->GetModel()), other);
  EXPECT_EQ(model->GetAnimationTime(), 0.0f);

  TArray<HGrModel> out;
  model->Update(0.1f, &out);
  EXPECT_GT(out.Count(), 0u);
  TArray<HGrModel> collected;
  model->CollectModels(&collected);
  EXPECT_EQ(collected.Count(), out.Count());
  model->Release();
  EXPECT_EQ(HandleLiveCount(), handles);
}

TEST_F(UiChModelTest, FadesAtFourPerSecondAndDrawsNothingAtZero) {
  UiChModel* model = Built();
  TArray<HGrModel> out;
  model->SetTargetOpacity(0);
  model->Update(1, &out);
  EXPECT_EQ(model->GetOpacity(), 0.0f);
  EXPECT_EQ(out.Count(), 0u);
  // Time advances while nothing is drawn.
  const float before = model->GetAnimationTime();
  model->Update(0.5f, &out);
  EXPECT_FLOAT_EQ(model->GetAnimationTime(), before + 0.5f);
  EXPECT_EQ(out.Count(), 0u);
  TArray<HGrModel> collected;
  model->CollectModels(&collected);
  EXPECT_EQ(collected.Count(), 0u);
  // From 0 to 1 takes 0.25 s.
  model->SetTargetOpacity(1);
  model->Update(0.125f, &out);
  EXPECT_FLOAT_EQ(model->GetOpacity(), 0.5f);
  EXPECT_GT(out.Count(), 0u);
  model->Update(0.125f, &out);
  EXPECT_FLOAT_EQ(model->GetOpacity(), 1.0f);
  model->Release();
}

TEST_F(UiChModelTest, RandomStartLiesInTheFirstHalf) {
  for (unsigned i = 0; i < 20; ++i) {
    UiChModel* model = Built();
    model->RandomizeStart();
    TArray<HGrModel> out;
    model->Update(0.01f, &out);
    const float length = model->GetSequenceLength();
    EXPECT_GE(model->GetAnimationTime(), 0.0f);
    EXPECT_LT(model->GetAnimationTime(), 0.5f * length);
    // Only the next update starts at random.
    const float time = model->GetAnimationTime();
    model->Update(0.01f, &out);
    EXPECT_FLOAT_EQ(model->GetAnimationTime(), time + 0.01f);
    model->Release();
  }
}

TEST_F(UiChModelTest, AppearanceChangesKeepTheAnimationTime) {
  UiChModel* model = Built();
  TArray<HGrModel> out;
  model->Update(0.7f, &out);
  const HModel first = model->GetModel();
  // A face change is applied in place.
  model->SetAppearance(m_appearance | CharCliAppearanceEncodeSlot(0, 3));
  EXPECT_EQ(model->GetModel(), first);
  EXPECT_FLOAT_EQ(model->GetAnimationTime(), 0.7f);
  // A sex change needs a new composite, which continues at the old time.
  model->SetAppearance(m_appearance | CharCliAppearanceEncodeSlot(6, 1));
  ASSERT_NE(model->GetModel(), nullptr);
  EXPECT_NE(model->GetModel(), first);
  EXPECT_FLOAT_EQ(model->GetAnimationTime(), 0.7f);
  EXPECT_EQ(PlayingFlags(model->GetModel()) & 0x2u, 0x2u);
  model->Release();
}

TEST_F(UiChModelTest, DressesStarterArmourOfTheChapterAndAKnownColour) {
  UiChModel* model = Built();
  g_charFakes.itemCalls.clear();
  model->DressStarter(2, 5);
  EXPECT_EQ(g_charFakes.itemCalls,
            (std::vector<std::string>{"clear", "item 500 colour 5 flags 16",
                                      "item 501 colour 5 flags 17", "item 502 colour 5 flags 18",
                                      "item 503 colour 5 flags 19"}));
  // Colour 14 is no creation colour: one of the eight is taken.
  for (unsigned i = 0; i < 10; ++i) {
    g_charFakes.itemCalls.clear();
    model->DressStarter(1, 14);
    ASSERT_EQ(g_charFakes.itemCalls.size(), 5u);
    const std::string& call = g_charFakes.itemCalls[1];
    const unsigned colour = unsigned(std::stoul(call.substr(call.find("colour ") + 7)));
    bool creation = false;
    for (unsigned c = 0; c < CONST_CREATION_COLORS; ++c)
      creation = creation || ConstCreationColorGet(c) == colour;
    EXPECT_TRUE(creation) << colour;
  }
  // A chapter or profession a server may send outside the starter table
  // dresses nothing (the table would assert).
  for (unsigned chapter : {0u, 6u, 9u}) {
    g_charFakes.itemCalls.clear();
    model->DressStarter(chapter, 5);
    EXPECT_EQ(g_charFakes.itemCalls, std::vector<std::string>{"clear"}) << chapter;
  }
  model->SetAppearance(CharCliAppearanceEncodeSlot(3, 13));
  g_charFakes.itemCalls.clear();
  model->DressStarter(1, 5);
  EXPECT_EQ(g_charFakes.itemCalls, std::vector<std::string>{"clear"});
  model->Release();
}

TEST_F(UiChModelTest, WithoutAModelEverythingAnswersTheDefaults) {
  auto* model = new UiChModel;
  model->AddRef();
  float heights[2] = {5, 5}, height = 5;
  model->MeasureScaleRange(heights, &height);
  EXPECT_EQ(heights[0], 0.0f);
  EXPECT_EQ(heights[1], 0.0f);
  EXPECT_EQ(height, 0.0f);
  EXPECT_EQ(model->GetScale(), 1.0f);
  TArray<HGrModel> out;
  model->Update(0.1f, &out);
  EXPECT_EQ(out.Count(), 0u);
  // No composite: nothing reaches the controlled player's.
  model->SetItem(7, 1, 0);
  model->ClearItems();
  model->SetItemSlot(7, 2);
  EXPECT_TRUE(g_charFakes.itemCalls.empty());
  EXPECT_TRUE(g_charFakes.slotCalls.empty());
  model->Release();
}

TEST_F(UiChModelTest, MeasuresAndCurrentModel) {
  UiChModel* model = Built();
  float heights[2], height;
  model->MeasureScaleRange(heights, &height);
  EXPECT_EQ(height, 0.0f);  // nothing rendered yet
  TArray<HGrModel> out;
  model->Update(0.1f, &out);
  model->MeasureScaleRange(heights, &height);
  EXPECT_GE(height, 0.0f);
  EXPECT_LE(heights[0], heights[1]);
  model->MakeCurrent();
  EXPECT_EQ(UiChModel::GetCurrent(), model);
  model->Release();
  EXPECT_EQ(UiChModel::GetCurrent(), nullptr);
}

TEST_F(UiChModelTest, LinkDropsAModelThatDoesNotLoad) {
  UiChModel* model = Built();
  model->Link(0x7777);  // no such file
  EXPECT_EQ(model->GetLinkedModel(), nullptr);
  model->Release();
}

TEST_F(UiChModelTest, MeasuresTheComposedModelOverTheBodyScales) {
  UiChModel* model = Built();
  CompositeUpdate();  // composes the test player's parts
  TArray<HGrModel> out;
  model->Update(0, &out);
  ASSERT_TRUE(ModelIsLoaded(model->GetModel()));
  // Profession 1 at body scale 0: 1.05 - 0.08 + 8 * 0.16 / 15; the extremes
  // -8 and 7 give 0.97 and 1.13.
  const float scale = model->GetScale();
  EXPECT_NEAR(scale, 0.97f + 8 * 0.16f / 15, 1e-5f);
  float heights[2], height;
  model->MeasureScaleRange(heights, &height);
  // The composed column (the test player's parts stacked 6.5 apart, each 6
  // high) at the model's scale.
  EXPECT_GT(height, 38.5f * scale);
  EXPECT_LT(height, 45.5f * scale);
  EXPECT_NEAR(heights[0], 0.97f * height / scale, 1e-3f);
  EXPECT_NEAR(heights[1], 1.13f * height / scale, 1e-3f);
  // Measuring leaves the appearance and its scale as they were.
  EXPECT_EQ(model->GetScale(), scale);
  float again[2], heightAgain;
  model->MeasureScaleRange(again, &heightAgain);
  EXPECT_EQ(heightAgain, height);
  model->Release();
}

TEST_F(UiChModelTest, LinksAModelThatLoadsAtItsLinkId) {
  // Two models to link: one whose link id is the character's point, one
  // whose id names no point of it.
  constexpr uint32_t kLinked = 0x7260, kStray = 0x7261;
  MdlTestLitCylinderOptions linked;
  linked.height = 10;
  linked.texture = kTexture;
  linked.linkId = kLinkPoint;
  WriteStream(kLinked, MDL_STREAM_EXPANDED, MdlTestLitCylinderFile(linked));
  linked.linkId = kLinkPoint + 1;
  WriteStream(kStray, MDL_STREAM_EXPANDED, MdlTestLitCylinderFile(linked));
  UiChModel* model = Built();
  CompositeUpdate();
  model->Link(kLinked);
  const HModel first = model->GetLinkedModel();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(ModelGetLinkId(first), kLinkPoint);
  // Linking again replaces the linked model, whose handle is closed.
  const uint32_t handles = HandleLiveCount();
  model->Link(kLinked);
  ASSERT_NE(model->GetLinkedModel(), nullptr);
  EXPECT_EQ(HandleLiveCount(), handles);
  // A model the character has no point for is dropped, and the old one with it.
  model->Link(kStray);
  EXPECT_EQ(model->GetLinkedModel(), nullptr);
  model->Link(kLinked);
  EXPECT_NE(model->GetLinkedModel(), nullptr);
  model->Release();
}

TEST_F(UiChModelTest, DressesSlotsThroughTheWeaponRules) {
  UiChModel* model = Built();
  g_charFakes.items[40] = {5, 0x200000};
  model->SetItemSlot(40, 0);
  EXPECT_EQ(g_charFakes.slotCalls,
            (std::vector<std::string>{"slot 1 item 0 colour 0", "slot 0 item 40 colour 0"}));
  model->Release();
}

}  // namespace
