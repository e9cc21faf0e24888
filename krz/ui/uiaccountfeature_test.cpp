// The account feature helpers over the account client's unlocks.
#include "krz/ui/uiaccountfeature.h"

#include <gtest/gtest.h>

#include <map>

#include "krz/const/constdata.h"

namespace {
std::map<uint32_t, uint32_t> s_remaining;
}  // namespace

// Takes the account client's place at link time, so the helpers read s_remaining; an id that is
// not in the map has nothing left.
uint32_t AccountCliUnlockGetRemaining(uint32_t id) {
  const auto it = s_remaining.find(id);
  return it == s_remaining.end() ? 0 : it->second;
}

TEST(UiAccountFeature, TypesFeaturesNamesAndRemainingCounts) {
  // The counts all differ, so a wrong feature shows in the sum: type 3 is 4 + 10 = 14 and type 4
  // is 5 + 20 = 25. Feature 1 belongs to no type, and its 99 must not turn up in a result.
  s_remaining = {{5, 1}, {36, 2}, {4, 3}, {2, 4}, {44, 10}, {3, 5}, {45, 20}, {1, 99}};
  struct Case {
    uint32_t type, name, available;
  };
  const Case cases[] = {{0, 2076, 1}, {1, 78987, 2}, {2, 2077, 3}, {3, 2074, 14}, {4, 2075, 25}};
  for (const Case& c : cases) {
    EXPECT_EQ(UiAccountFeatureGetNameText(c.type), c.name) << c.type;
    EXPECT_EQ(UiAccountFeatureGetAvailable(c.type), c.available) << c.type;
  }
  struct Feature {
    uint32_t feature, type;
  };
  const Feature features[] = {{5, 0}, {36, 1}, {4, 2}, {2, 3}, {44, 3}, {3, 4}, {45, 4}, {1, 5}, {0, 5}, {131, 5}};
  for (const Feature& f : features) EXPECT_EQ(UiAccountFeatureGetUnlockType(f.feature), f.type) << f.feature;
  EXPECT_EQ(ConstAccountGetFeatureNameId(1), 2073u);
  EXPECT_EQ(ConstAccountGetFeatureNameId(100), 100298u);
}

TEST(UiAccountFeatureDeathTest, AnUnknownTypeAsserts) {
  EXPECT_EXIT(UiAccountFeatureGetNameText(5), testing::ExitedWithCode(1), "");
  EXPECT_EXIT(UiAccountFeatureGetAvailable(6), testing::ExitedWithCode(1), "");
}
