/*
 * Exercises a character model that was given no appearance and a summary whose unpack fails, and
 * checks the defaults both answer. Outputs are filled with other values before the calls, so an
 * expected 0 or false proves that the call wrote it. The model is freed through its reference
 * count, not by a direct delete.
 */
#include <gtest/gtest.h>

#include "krz/ui/char/uichmodel.h"
#include "krz/ui/char/uichsummary.h"

TEST(UiChModelLeast, CountsReferencesAndAnswersDefaults) {
  UiChModel* model = new UiChModel;
  model->AddRef();
  model->AddRef();
  // The count starts at 0, so two AddRef calls give 2.
  EXPECT_EQ(model->GetRefCount(), 2u);
  EXPECT_EQ(model->GetScale(), 1.0f);
  float pair[2] = {5, 5}, total = 5;
  model->MeasureScaleRange(pair, &total);
  EXPECT_EQ(pair[0], 0.0f);
  EXPECT_EQ(pair[1], 0.0f);
  EXPECT_EQ(total, 0.0f);
  TArray<float> positions, directions;
  model->GetActionPoints(39456, &positions, &directions);
  EXPECT_EQ(positions.Count(), 0u);
  TArray<HGrModel> list;
  model->Update(0.1f, &list);
  model->CollectModels(&list);
  EXPECT_EQ(list.Count(), 0u);
  model->Release();
  EXPECT_EQ(model->GetRefCount(), 1u);
  model->Release();  // the last reference destroys it (the sanitizer checks the free)
}

TEST(UiChSummaryLeast, UnpackFailsWithDefaultsButKeepsItems) {
  UiChSummary summary;
  summary.appearance = 0x1234;
  summary.chapter = 3;
  summary.statsFlag = 1;
  summary.items[0] = {77, 1, 2};
  summary.itemCount = 1;
  const uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  // Starts as true, so that the false expected below must come from Unpack.
  bool converted = true;
  EXPECT_FALSE(summary.Unpack(8, bytes, &converted));
  EXPECT_FALSE(converted);
  EXPECT_EQ(summary.appearance, 0u);
  EXPECT_EQ(summary.chapter, 1u);
  EXPECT_EQ(summary.statsFlag, 0u);
  EXPECT_EQ(summary.locationTag, UI_CH_SUMMARY_LOCATION_TAG_DEFAULT);
  uint32_t id, colour, flags;
  EXPECT_TRUE(summary.GetItem(0, &id, &colour, &flags));
  EXPECT_EQ(id, 77u);
  EXPECT_FALSE(summary.GetItem(1, &id, &colour, &flags));
  EXPECT_EQ(id, 0u);
}
