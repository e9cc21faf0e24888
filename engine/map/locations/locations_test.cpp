/*
 * Tests the location payloads from both ends: a Stripped payload expanded and loaded back with its
 * scaled values, and corrupt ones that the loader or the expansion must refuse. Payloads are
 * written byte by byte, so the tests also pin the layout of both stages.
 */
#include "engine/map/locations/locations.h"

#include <gtest/gtest.h>

#include <array>

#include "engine/map/testlib/maptestlib.h"

namespace {

// Each record is x, y, angle byte, 16-bit value. Stripped tags carry no length, unlike the Bloated
// ones written by hand below.
MapBytes Stripped(const std::vector<std::array<uint32_t, 4>>& records, unsigned listTag = 0) {
  MapTestWriter w;
  w.U32(LOCATIONS_SIGNATURE).U32(0).U8(listTag).U16(unsigned(records.size()));
  for (const auto& r : records) w.F32(float(r[0])).F32(float(r[1])).U8(r[2]).U16(r[3]);
  w.U8(255);
  return w.Get();
}

TEST(Locations, ExpansionScalesAngleAndValueAndLoads) {
  const MapBytes stripped = Stripped({{10, 20, 64, 65535}, {1, 2, 0, 0}});
  TArray<uint8_t> bloated;
  ASSERT_TRUE(LocationsBloat(unsigned(stripped.size()), stripped.data(), &bloated));
  Locations* locations = LocationsLoad(bloated.Count(), bloated.Data());
  ASSERT_NE(locations, nullptr);
  ASSERT_EQ(locations->lists[0].Count(), 2u);
  EXPECT_EQ(locations->lists[1].Count(), 0u);
  const LocationRecord& r = locations->lists[0][0];
  EXPECT_EQ(r.x, 10.0f);
  EXPECT_EQ(r.y, 20.0f);
  // 64 of 256 steps is a quarter turn, pi / 2.
  EXPECT_FLOAT_EQ(r.angle, 1.5707964f);
  // 65535 * 65535 / 65536 is just above 65534 and rounds to it as a float.
  EXPECT_EQ(r.value, 65534.0f);
  LocationsDestroy(locations);
}

TEST(Locations, RefusedPayloads) {
  MapTestWriter endOnly;
  endOnly.U32(LOCATIONS_SIGNATURE).U32(0).U8(255).U32(0);
  Locations* empty = LocationsLoad(unsigned(endOnly.Get().size()), endOnly.Get().data());
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->lists[0].Count() + empty->lists[1].Count(), 0u);
  LocationsDestroy(empty);

  MapTestWriter tag2;
  tag2.U32(LOCATIONS_SIGNATURE).U32(0).U8(2).U32(2).U16(0).U8(255).U32(0);
  EXPECT_EQ(LocationsLoad(unsigned(tag2.Get().size()), tag2.Get().data()), nullptr);

  MapTestWriter shortList;  // two records announced, one present
  shortList.U32(LOCATIONS_SIGNATURE)
      .U32(0)
      .U8(0)
      .U32(18)
      .U16(2)
      .F32(0)
      .F32(0)
      .F32(0)
      .F32(0)
      .U8(255)
      .U32(0);
  // Two records need 32 bytes, but only 21 follow the count: one record and the 5-byte end tag.
  EXPECT_EQ(LocationsLoad(unsigned(shortList.Get().size()), shortList.Get().data()), nullptr);

  MapBytes strippedShort = Stripped({{1, 2, 3, 4}});
  // Leaves 9 of the record's 11 bytes.
  strippedShort.resize(strippedShort.size() - 3);
  TArray<uint8_t> out;
  EXPECT_FALSE(LocationsBloat(unsigned(strippedShort.size()), strippedShort.data(), &out));
  MapBytes noEnd = Stripped({});
  // Without the end tag, an empty list that is otherwise valid still fails.
  noEnd.pop_back();
  EXPECT_FALSE(LocationsBloat(unsigned(noEnd.size()), noEnd.data(), &out));
}

}  // namespace
