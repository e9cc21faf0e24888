/*
 * Checks region matching and the language lists against written-out cases, including numbers just
 * past the seven territories and far past them.
 */
#include "net/gamelib/gmterritory.h"

#include <gtest/gtest.h>

#include <vector>

TEST(GmTerritory, Compatibility) {
  struct Case {
    unsigned home;
    int district;
    bool compatible;
  };
  // Pairs from different regions are tried both ways round. 7 is the first number past the last
  // territory, and is refused even when home and district are equal.
  const Case cases[] = {
      {5, GAME_DISTRICT_INTERNATIONAL, false},
      {6, GAME_DISTRICT_INTERNATIONAL, false},
      {2, GAME_DISTRICT_INTERNATIONAL, true},
      {0, GAME_DISTRICT_INTERNATIONAL, true},
      {0, 4, true},
      {4, 0, true},
      {3, 3, true},
      {5, 5, true},
      {6, 6, true},
      {5, 6, false},
      {6, 5, false},
      {0, 5, false},
      {5, 0, false},
      {0, 7, false},
      {7, 7, false},
      {7, GAME_DISTRICT_INTERNATIONAL, false},
      {100, 0, false},
      // Other negative districts name no territory.
      {0, -1, false},
      {0, -3, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(GameTerritoryIsCompatible(c.home, c.district), c.compatible)
        << "home " << c.home << " district " << c.district;
}

TEST(GmTerritory, Languages) {
  unsigned count = 99;
  const unsigned* list = GameTerritoryGetLanguages(2, &count);
  EXPECT_EQ(std::vector<unsigned>(list, list + count),
            (std::vector<unsigned>{0, 2, 3, 4, 5, 9, 10}));
  // 7 and 1000 name no territory and get the default list like the known ones.
  for (unsigned t : {0u, 1u, 3u, 4u, 5u, 6u, 7u, 1000u}) {
    list = GameTerritoryGetLanguages(t, &count);
    ASSERT_EQ(count, 1u) << t;
    EXPECT_EQ(list[0], 0u);
  }
  // Mixes offered languages with missing ones such as 1 and 6, which fall back to 0 in territory
  // 2; territory 1 gives 0 throughout.
  for (unsigned l = 0; l < 12; ++l) {
    bool offered = l == 0 || l == 2 || l == 3 || l == 4 || l == 5 || l == 9 || l == 10;
    EXPECT_EQ(GameTerritoryCheckLanguage(2, l), offered ? l : 0u) << l;
    EXPECT_EQ(GameTerritoryCheckLanguage(1, l), 0u) << l;
  }
}
