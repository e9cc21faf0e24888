// The UI's static data: the glow mesh's shape, the travel target, the quest
// tokens and the store colours.
#include "krz/ui/uistatic.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <utility>
#include <set>

#include "base/services/tokentable.h"
#include "krz/ui/uitravel.h"

namespace {

// Each vertex is checked on its own first, then the per-group totals, and last the exact values of
// the first two vertices.
TEST(UiStatic, GlowMeshCountsGroupsAndBounds) {
  const UiGlowVertex* v = UiGlowMeshVertices();
  unsigned groups[UI_GLOW_GROUPS] = {};
  for (uint32_t i = 0; i < UI_GLOW_VERTICES; ++i) {
    // Fatal, because the group indexes the four-entry groups array on the next line.
    ASSERT_LT(v[i].group, UI_GLOW_GROUPS) << i;
    ++groups[v[i].group];
    EXPECT_LE(std::fabs(v[i].x), 0.195f) << i;
    EXPECT_LE(std::fabs(v[i].y), 0.195f) << i;
    EXPECT_LE(std::fabs(v[i].z), 0.02f) << i;
    EXPECT_GE(v[i].u, 0.0005f) << i;
    EXPECT_LE(v[i].u, 0.9995f) << i;
    EXPECT_GE(v[i].v, 0.0005f) << i;
    EXPECT_LE(v[i].v, 0.9995f) << i;
    // Each group lies in its corner: 0 (-x, +y), 1 (+x, +y), 2 (-x, -y), 3 (+x, -y).
    EXPECT_EQ(v[i].x > 0, v[i].group == 1 || v[i].group == 3) << i;
    EXPECT_EQ(v[i].y > 0, v[i].group < 2) << i;
  }
  // The four counts add up to the whole mesh: 49 + 49 + 43 + 43 = 184, which is UI_GLOW_VERTICES.
  EXPECT_EQ(groups[0], 49u);
  EXPECT_EQ(groups[1], 49u);
  EXPECT_EQ(groups[2], 43u);
  EXPECT_EQ(groups[3], 43u);

  // These two vertices face each other across the y axis: x changes sign, the group goes from 3 to
  // 2, and y, z and the normal stay the same.
  const UiGlowVertex first{0.0912f, -0.1933f, -0.0002f, 3, 0, 0.2863f, -0.9581f, 0.6876f, 0.103f};
  const UiGlowVertex second{-0.0913f, -0.1933f, -0.0002f, 2, 0, 0.2863f, -0.9581f, 0.3123f, 0.103f};
  // Exact float comparison works here because the table must hold the very same literals, with no
  // arithmetic in between.
  for (const auto& [got, want] : {std::pair{v[0], first}, std::pair{v[1], second}}) {
    EXPECT_EQ(got.x, want.x);
    EXPECT_EQ(got.y, want.y);
    EXPECT_EQ(got.z, want.z);
    EXPECT_EQ(got.group, want.group);
    EXPECT_EQ(got.nx, want.nx);
    EXPECT_EQ(got.ny, want.ny);
    EXPECT_EQ(got.nz, want.nz);
    EXPECT_EQ(got.u, want.u);
    EXPECT_EQ(got.v, want.v);
  }
}

TEST(UiStatic, GlowMeshTrianglesAreSoundAndUseEveryVertex) {
  const UiGlowVertex* v = UiGlowMeshVertices();
  const uint16_t* idx = UiGlowMeshIndices();
  std::set<uint16_t> used;
  // 1014 indices make 338 triangles, three indices each.
  for (uint32_t t = 0; t < UI_GLOW_INDICES / 3; ++t) {
    const uint16_t a = idx[3 * t], b = idx[3 * t + 1], c = idx[3 * t + 2];
    // The three fatal checks stand before the area, which reads v[a], v[b] and v[c].
    ASSERT_LT(a, UI_GLOW_VERTICES);
    ASSERT_LT(b, UI_GLOW_VERTICES);
    ASSERT_LT(c, UI_GLOW_VERTICES);
    used.insert({a, b, c});
    // Twice the signed area of the triangle projected on the xy plane. Its sign depends on the
    // winding, so the check takes the absolute value and rejects only triangles that are nearly
    // flat in that view.
    const float area = (v[b].x - v[a].x) * (v[c].y - v[a].y) - (v[c].x - v[a].x) * (v[b].y - v[a].y);
    EXPECT_GT(std::fabs(area), 1e-7f) << "triangle " << t;
  }
  // A vertex that no triangle names would leave the set smaller than 184.
  EXPECT_EQ(used.size(), size_t(UI_GLOW_VERTICES));
}

TEST(UiStatic, TravelTargetDefaultsAndConstructors) {
  const UiTravelTarget none;
  EXPECT_EQ(none.kind, UI_TRAVEL_NONE);
  EXPECT_EQ(none.mapId, 877u);
  EXPECT_EQ(none.territory, -3);
  EXPECT_EQ(none.language, -1);
  EXPECT_EQ(none.district, 0u);
  for (uint8_t b : none.key) EXPECT_EQ(b, 0);

  uint8_t key[16];
  // The bytes 1 to 16 all differ, so a shifted or shortened copy of the key shows up in the
  // memcmp.
  for (int i = 0; i < 16; ++i) key[i] = uint8_t(i + 1);
  const UiTravelTarget byKey(key);
  EXPECT_EQ(byKey.kind, UI_TRAVEL_BY_KEY);
  EXPECT_EQ(std::memcmp(byKey.key, key, 16), 0);
  EXPECT_EQ(byKey.mapId, 877u);

  const UiTravelTarget byMap(uint32_t(42));
  EXPECT_EQ(byMap.kind, UI_TRAVEL_BY_MAP);
  EXPECT_EQ(byMap.mapId, 42u);
  EXPECT_EQ(byMap.district, 0u);
  EXPECT_EQ(byMap.language, -1);
  EXPECT_EQ(byMap.territory, -3);

  const UiTravelTarget district(42, 3, 2, 1);
  EXPECT_EQ(district.kind, UI_TRAVEL_BY_MAP);
  EXPECT_EQ(district.mapId, 42u);
  EXPECT_EQ(district.district, 3u);
  EXPECT_EQ(district.language, 2);
  EXPECT_EQ(district.territory, 1);

  EXPECT_EQ(UiGetTravelTarget().kind, UI_TRAVEL_NONE);
  // Two calls must return the same object, not a copy each.
  EXPECT_EQ(&UiGetTravelTarget(), &UiGetTravelTarget());
}

TEST(UiStatic, QuestTokensIgnoreCase) {
  const CTokenTable& tokens = UiGetQuestTextTokens();
  // 99 is no token's value, so a Find that succeeds without writing its result is noticed.
  uint32_t value = 99;
  EXPECT_TRUE(tokens.Find(u"{S}", &value));
  EXPECT_EQ(value, 0u);
  EXPECT_TRUE(tokens.Find(u"{sc}", &value));
  EXPECT_EQ(value, 1u);
  EXPECT_TRUE(tokens.Find(u"{Sc}", &value));
  EXPECT_EQ(value, 1u);
  // The closing brace is part of the token; a mere prefix of one must not match.
  EXPECT_FALSE(tokens.Find(u"{s", &value));
  EXPECT_EQ(&tokens, &UiGetQuestTextTokens());
}

TEST(UiStatic, StoreColors) {
  const UiStoreColor want[UI_STORE_COLORS] = {
      {0, 4, 16, 97},  {4, 95, 66, 22}, {0, 42, 41, 71}, {0, 4, 16, 97},
      {0, 0, 51, 153}, {0, 37, 75, 43}, {0, 0, 51, 153}, {2, 60, 25, 39},
      {0, 77, 37, 26}, {1, 95, 66, 22}, {4, 37, 75, 43},
  };
  for (uint32_t i = 0; i < UI_STORE_COLORS; ++i) {
    const UiStoreColor& c = UiStoreGetColor(i);
    EXPECT_EQ(c.word, want[i].word) << i;
    EXPECT_EQ(c.red, want[i].red) << i;
    EXPECT_EQ(c.green, want[i].green) << i;
    EXPECT_EQ(c.blue, want[i].blue) << i;
  }
}

TEST(UiStaticDeathTest, StoreColorIndexIsChecked) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The index 11 is the first one past the table, so this tests the boundary itself.
  EXPECT_EXIT(UiStoreGetColor(UI_STORE_COLORS), testing::ExitedWithCode(1), "");
}

}  // namespace
