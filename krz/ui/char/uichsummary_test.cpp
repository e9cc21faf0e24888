// The character summary: its short forms, the packed form from bytes written
// by hand, refused summaries and the comparison of Set.
#include "krz/ui/char/uichsummary.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <functional>
#include <vector>

#include "krz/const/constdata.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Appends the low width bytes of the value, lowest first, whatever the machine's own byte order:
// 412 in two bytes becomes 9C 01.
void Put(Bytes& b, uint32_t value, unsigned width) {
  for (unsigned n = 0; n < width; ++n) b.push_back(uint8_t(value >> (8 * n)));
}

// A packed summary: version, map, tag, appearance, hall (bytes 1..16), bits
// {chapter 3, level 20, PvP, secondary profession 5, stats flag}, n items.
Bytes Packed(unsigned version, unsigned n, uint32_t bits = 3 | 20 << 4 | 1 << 9 | 5 << 10 | 1 << 14) {
  // The default bits add up to 0x5743: 3, plus 20 << 4 = 320, 1 << 9 = 512, 5 << 10 = 5120 and 1
  // << 14 = 16384.
  Bytes b;
  Put(b, version, 2);
  Put(b, 412, 2);
  Put(b, 0xCAFEF00D, 4);
  Put(b, 0x01234567, 4);
  for (unsigned i = 1; i <= 16; ++i) Put(b, i, 1);
  Put(b, bits, 4);
  // The item count lands at offset 32, after 2 + 2 + 4 + 4 + 16 + 4 bytes; the refusal test
  // patches it there. The four zero bytes that follow bring the fixed part to 37.
  Put(b, n, 1);
  Put(b, 0, 4);
  for (unsigned i = 0; i < n; ++i) {
    Put(b, 1000 + i, 2);
    Put(b, 10 + i, 2);
    // An item takes five bytes from version 6 on and four before it, as the flags byte is left
    // out.
    if (version >= 6) Put(b, 3 + i, 1);
  }
  return b;
}

// Unpacks from a heap block of exactly the count, so that a read past it
// faults under the sanitizer.
bool Unpack(UiChSummary* s, const Bytes& b, bool* converted = nullptr, size_t count = SIZE_MAX) {
  // SIZE_MAX stands for the whole vector; a smaller count hands over a cut record.
  if (count == SIZE_MAX) count = b.size();
  std::unique_ptr<uint8_t[]> exact(new uint8_t[count ? count : 1]);
  // An empty vector may have a null data pointer, which memcpy must not be given even for zero
  // bytes.
  if (count) memcpy(exact.get(), b.data(), count);
  return s->Unpack(unsigned(count), exact.get(), converted);
}

// Each scalar field differs from its default, so a test can tell a field that was kept from one
// that was reset.
UiChSummary Filled() {
  UiChSummary s;
  s.appearance = 0x77;
  s.chapter = 4;
  s.guildHall[3] = 9;
  s.items[0] = {5, 6, 7};
  s.itemCount = 1;
  s.level = 12;
  s.mapId = 300;
  s.locationTag = 0x11;
  s.pvp = 1;
  s.secondaryProfession = 2;
  s.statsFlag = 1;
  return s;
}

TEST(UiChSummary, Version6RoundTripsWithEveryItemCount) {
  for (unsigned n = 0; n <= UI_CH_SUMMARY_ITEMS; ++n) {
    const Bytes bytes = Packed(6, n);
    // Checks the hand-written layout itself before relying on it: five items, for example, make 37
    // + 25 = 62 bytes.
    ASSERT_EQ(bytes.size(), 37u + 5 * n);
    UiChSummary s;
    // Starting from true shows that Unpack really writes false, rather than leaving the variable
    // alone.
    bool converted = true;
    ASSERT_TRUE(Unpack(&s, bytes, &converted)) << n;
    EXPECT_FALSE(converted);
    EXPECT_EQ(s.appearance, 0x01234567u);
    EXPECT_EQ(s.mapId, 412u);
    EXPECT_EQ(s.locationTag, 0xCAFEF00Du);
    // The first and last hall bytes together show that the four words were copied from end to end
    // in order.
    EXPECT_EQ(s.guildHall[0], 1);
    EXPECT_EQ(s.guildHall[15], 16);
    EXPECT_EQ(s.chapter, 3u);
    EXPECT_EQ(s.level, 20u);
    EXPECT_EQ(s.pvp, 1u);
    EXPECT_EQ(s.secondaryProfession, 5u);
    EXPECT_EQ(s.statsFlag, 1u);
    EXPECT_TRUE(s.HasGuildHall());
    ASSERT_EQ(s.itemCount, n);
    uint32_t id, colour, flags;
    for (unsigned i = 0; i < n; ++i) {
      ASSERT_TRUE(s.GetItem(i, &id, &colour, &flags));
      EXPECT_EQ(id, 1000 + i);
      EXPECT_EQ(colour, 10 + i);
      EXPECT_EQ(flags, 3 + i);
    }
    // Index n is the first one past the count; with n = 5 it is also past the end of the array.
    EXPECT_FALSE(s.GetItem(n, &id, &colour, &flags));
    EXPECT_EQ(id | colour | flags, 0u);
    TArray<uint8_t> out;
    s.Pack(&out);
    // Pack appends, so the array starts empty and must then match the input byte for byte, the
    // version included.
    EXPECT_EQ(Bytes(out.begin(), out.end()), bytes) << n;
  }
}

TEST(UiChSummary, ShortFormsSetTheAppearanceAndResetTheLocation) {
  struct Case {
    Bytes bytes;
    uint32_t appearance;
  } cases[] = {
      {{0x78, 0x56, 0x34, 0x12, 0xFF, 0xFF, 0xFF, 0xFF}, 0x12345678},
      {{0}, 0},
  };
  for (const Case& c : cases) {
    // A filled summary is needed here, since with a fresh one the location fields would already
    // hold the values they are reset to.
    UiChSummary s = Filled();
    bool converted = true;
    EXPECT_TRUE(Unpack(&s, c.bytes, &converted));
    EXPECT_FALSE(converted);
    EXPECT_EQ(s.appearance, c.appearance);
    EXPECT_EQ(s.mapId, 0u);
    EXPECT_EQ(s.locationTag, UI_CH_SUMMARY_LOCATION_TAG_DEFAULT);
    EXPECT_FALSE(s.HasGuildHall());
    // The rest is kept.
    EXPECT_EQ(s.chapter, 4u);
    EXPECT_EQ(s.level, 12u);
    EXPECT_EQ(s.pvp, 1u);
    EXPECT_EQ(s.itemCount, 1u);
    EXPECT_EQ(s.statsFlag, 1u);
  }
}

TEST(UiChSummary, RefusedSummariesKeepOnlyTheItems) {
  // Five items give 62 bytes; the count is patched to 6 and five more bytes are added. The length
  // of 67 then fits six items, which leaves the count as the reason for the refusal.
  Bytes sixItems = Packed(6, 5);
  sixItems[32] = 6;
  Put(sixItems, 0, 4);
  Put(sixItems, 0, 1);
  struct Case {
    const char* what;
    Bytes bytes;
    size_t count;
  } cases[] = {
      {"no bytes", {}, 0},
      {"one non-zero byte", {6}, 1},
      {"version 7", Packed(7, 0), 37},
      {"six items", sixItems, sixItems.size()},
      {"one byte short", Packed(6, 2), 37 + 10 - 1},
      {"header cut", Packed(6, 0), 20},
  };
  // Two cases pass fewer bytes than they built, 46 of 47 and 20 of 37, so the exact heap block
  // also catches a reader that trusts the item count or the header over the length.
  for (const Case& c : cases) {
    UiChSummary s = Filled();
    bool converted = true;
    EXPECT_FALSE(Unpack(&s, c.bytes, &converted, c.count)) << c.what;
    EXPECT_FALSE(converted);
    UiChSummary expected;
    expected.items[0] = {5, 6, 7};
    expected.itemCount = 1;
    // Comparing raw memory works because the struct is made of 32-bit words and a 16-byte array,
    // which leaves no padding. A new field that brings padding in would make this check
    // unreliable.
    EXPECT_EQ(memcmp(&s, &expected, sizeof(s)), 0) << c.what;
  }
  UiChSummary s;
  // A believable length with a null pointer must be refused, and a null converted must be
  // accepted.
  EXPECT_FALSE(s.Unpack(37, nullptr, nullptr));
}

TEST(UiChSummary, OlderVersionsAreUpgraded) {
  UiChSummary s;
  bool converted = true;
  ASSERT_TRUE(Unpack(&s, Packed(5, 2), &converted));
  EXPECT_FALSE(converted);  // 5 -> 6 only adds item flags of 0
  EXPECT_EQ(s.itemCount, 2u);
  uint32_t id, colour, flags;
  ASSERT_TRUE(s.GetItem(1, &id, &colour, &flags));
  EXPECT_EQ(id, 1001u);
  EXPECT_EQ(colour, 11u);
  EXPECT_EQ(flags, 0u);
  EXPECT_EQ(s.level, 20u);

  // A version-3 record (no bit field, a dropped word) reports the conversion.
  Bytes v3;
  Put(v3, 3, 2);
  Put(v3, 7, 2);
  Put(v3, 1, 4);
  Put(v3, 0x00000042, 4);
  Put(v3, 0, 4);
  for (unsigned i = 0; i < 4; ++i) Put(v3, 0, 4);
  Put(v3, 0, 1);
  // The bytes so far come to 2 + 2 + 4 + 4 + 4 + 16 + 1 = 33.
  Put(v3, 0, 4);  // padding to the 37 bytes the converter asks for
  // The same summary is used again, still holding appearance 0x01234567 and map 412 from the
  // version 5 record, so the values below can only come from this one.
  ASSERT_TRUE(Unpack(&s, v3, &converted));
  EXPECT_TRUE(converted);
  EXPECT_EQ(s.appearance, 0x42u);
  EXPECT_EQ(s.mapId, 7u);
}

// Map records of a test: map 40 keeps no location (flag 0x400 in word 4).
class UiChSummarySet : public testing::Test {
 protected:
  void SetUp() override {
    m_maps.assign(size_t(CONST_MISSION_MAPS) * CONST_MISSION_CLIENT_BYTES, 0);
    // Bit 0x1 is set in both records, so the two maps differ in the tested flag alone, and a check
    // for any non-zero flag word would fail.
    const uint32_t flag = UI_CH_SUMMARY_MAP_NO_LOCATION | 0x1;
    memcpy(&m_maps[40 * CONST_MISSION_CLIENT_BYTES + 16], &flag, 4);
    const uint32_t other = 0x1;
    memcpy(&m_maps[41 * CONST_MISSION_CLIENT_BYTES + 16], &other, 4);
    ConstDataOverrideForTest(CONST_TABLE_MISSION_CLIENT, m_maps.data());
  }
  // TearDown runs before the fixture's members are destroyed, so the override is lifted while
  // m_maps still exists.
  void TearDown() override { ConstDataOverrideForTest(CONST_TABLE_MISSION_CLIENT, nullptr); }
  std::vector<uint8_t> m_maps;
};

TEST_F(UiChSummarySet, ComparesAndStoresByItsRules) {
  const unsigned flagged = 40, plain = 41;
  const uint8_t hall[16] = {1};
  const uint32_t ids[2] = {100, 101}, colours[2] = {2, 3}, flags[2] = {0, 1};
  struct Values {
    uint32_t pvp = 0;
    bool location = true;
    uint32_t map = 0, tag = 0x55;
    uint32_t appearance = 0x300, chapter = 2;
    unsigned count = 2;
    uint32_t secondary = 4, level = 10, stats = 0;
  };
  // The hall and item arrays are the same in every call, so a case differs from the base only in
  // what its change function sets. A count of 1 just uses the first entry of each array.
  auto set = [&](UiChSummary* s, const Values& v) {
    return s->Set(v.pvp, v.location, v.map, v.tag, hall, v.appearance, v.chapter, v.count, ids,
                  colours, flags, v.secondary, v.level, v.stats);
  };
  Values base;
  base.map = plain;
  struct Case {
    const char* what;
    std::function<void(Values*)> change;
    bool changed;
    uint32_t mapId;   // stored afterwards
    uint32_t chapter;
  };
  // The changed column and the stored map are separate checks: moving from map 41 to 40 reports a
  // change, yet 41 stays stored, whereas 900 lies above the limit of 877 and is stored.
  const Case cases[] = {
      {"unchanged", [](Values*) {}, false, plain, 2},
      {"only the stats flag", [](Values* v) { v->stats = 1; }, false, plain, 2},
      {"a location without its flag",
       [](Values* v) {
         // Map 5 differs from the stored 41, but without the location flag it is neither compared
         // nor stored.
         v->location = false;
         v->map = 5;
       },
       false, plain, 2},
      {"a level", [](Values* v) { v->level = 11; }, true, plain, 2},
      {"one item fewer", [](Values* v) { v->count = 1; }, true, plain, 2},
      {"a PvP chapter 1",
       [](Values* v) {
         v->pvp = 1;
         v->chapter = 1;
       },
       true, plain, 0},
      {"a map with the flag", [&](Values* v) { v->map = flagged; }, true, plain, 2},
      {"a map outside the table", [](Values* v) { v->map = 900; }, true, 900, 2},
  };
  for (const Case& c : cases) {
    // Each case gets its own summary with the base values stored first, so no case depends on the
    // one before it.
    UiChSummary s;
    ASSERT_TRUE(set(&s, base));
    Values v = base;
    c.change(&v);
    EXPECT_EQ(set(&s, v), c.changed) << c.what;
    EXPECT_EQ(s.mapId, c.mapId) << c.what;
    EXPECT_EQ(s.chapter, c.chapter) << c.what;
  }
  // A change that stores a location stores it whole.
  UiChSummary s;
  ASSERT_TRUE(set(&s, base));
  EXPECT_EQ(s.locationTag, 0x55u);
  EXPECT_TRUE(s.HasGuildHall());
  EXPECT_EQ(s.itemCount, 2u);
}

TEST(UiChSummary, ProfessionAndCurrentSummary) {
  UiChSummary s;
  s.appearance = 0;
  EXPECT_EQ(s.GetProfession(), 0u);
  UiChSummary& current = UiChSummaryGetCurrent();
  EXPECT_EQ(&current, &UiChSummaryGetCurrent());
  // The default tag is expected because no test here writes to the shared summary; one that did
  // would have to restore it.
  EXPECT_EQ(current.locationTag, UI_CH_SUMMARY_LOCATION_TAG_DEFAULT);
}

}  // namespace
