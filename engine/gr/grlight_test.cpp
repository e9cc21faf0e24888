// Lights and light zones: command 29 field by field, the slot table (sent once
// per flush period, resent after a change, the 33rd light, stealing past the
// used mask), the partition of attenuated omni lights, zone order and flags, the
// statistics counter and the fatal misuses.
#include <gtest/gtest.h>

#include <bit>
#include <limits>

#include "engine/gr/grbound.h"
#include "engine/gr/grmodel_fixture.h"
#include "engine/gr/grperf.h"
#include "testing/testdir.h"

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
const uint8_t kWhite[3] = {255, 255, 255};

class GrLights : public GrModelFixture {
 protected:
  HGrLightZone Zone(uint32_t flags = 0) { return Keep(GrLightZoneCreate(flags)); }
  HGrLight Light(HGrLightZone zone, uint32_t type = GR_LIGHT_DIRECTIONAL) {
    return Keep(GrLightCreateInZone(zone, type, kWhite, 1));
  }
  HGrLight Omni(HGrLightZone zone, Vec3 position, float nearDist, float farDist) {
    HGrLight light = Light(zone, GR_LIGHT_OMNI);
    GrLightSetPosition(light, position, 0);
    GrLightSetDistances(light, nearDist, farDist);
    return light;
  }
  static CGrBound Bound(Vec3 centre, float half) {
    CGrBound b;
    b.FromMinMax({centre.x - half, centre.y - half, centre.z - half},
                 {centre.x + half, centre.y + half, centre.z + half});
    return b;
  }
  // Gathers for one bound in a fresh batch, which must succeed: the mask.
  uint32_t Gather(HGrLightZone zone, const CGrBound& bound, HGrLightZone extra = nullptr) {
    uint32_t mask = 0, used = 0;
    EXPECT_EQ(GrLightGather(Id(m_device), zone ? GrLightZoneFromHandle(zone) : nullptr,
                            extra ? GrLightZoneFromHandle(extra) : nullptr, bound, 1, &mask, &used),
              1u);
    return mask;
  }
  // The light records queued since the last call.
  std::vector<GrRecord> Sent() {
    m_rec.Clear();
    EXPECT_TRUE(GrDeviceFlush(m_device));
    return OfType(m_rec.Records(), DDI_CMD_LIGHT);
  }
};

TEST_F(GrLights, Command29CarriesEveryFieldAtItsOffset) {
  HGrLightZone zone = Zone(GR_LIGHT_ZONE_NO_DEFAULT);
  HGrLight light = Light(zone, GR_LIGHT_OMNI);
  const uint8_t color[3] = {255, 51, 0}, second[3] = {0, 102, 255};
  GrLightSetColor(light, color, 2);
  GrLightSetSecondaryColor(light, second, 0.5f);
  GrLightSetPosition(light, {1, 2, 3}, 0);
  GrLightSetDistances(light, 4, 9);
  EXPECT_EQ(Gather(zone, Bound({0, 0, 0}, 1)), 1u);
  std::vector<GrRecord> sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  auto f = [](float v) { return std::bit_cast<uint32_t>(v); };
  // Words from offset 8: slot, type, colour and second colour (each blue
  // first), position, near, far.
  const std::vector<uint32_t> expected = {0, 1, f(0), f(2.0f * 51 / 255), f(2.0f), f(0.5f),
                                          f(0.5f * 102 / 255), f(0), f(1), f(2), f(3), f(4), f(9)};
  EXPECT_EQ(sent[0].words, expected);
}

TEST_F(GrLights, AnUnchangedLightIsSentOncePerFlushPeriodAndAgainAfterAChange) {
  HGrLightZone zone = Zone(GR_LIGHT_ZONE_NO_DEFAULT);
  HGrLight light = Light(zone);
  GrLightSetDirection(light, {0, 0, -2}, 0);
  EXPECT_EQ(Gather(zone, Bound({0, 0, 0}, 1)), 1u);
  EXPECT_EQ(Gather(zone, Bound({40, 0, 0}, 1)), 1u);  // a second model
  EXPECT_EQ(Sent().size(), 1u);
  // The flush reset the slots; so does GrLightResetSlots.
  EXPECT_EQ(Gather(zone, Bound({0, 0, 0}, 1)), 1u);
  GrLightResetSlots();
  EXPECT_EQ(Gather(zone, Bound({0, 0, 0}, 1)), 1u);
  EXPECT_EQ(Sent().size(), 2u);
  // A colour change sends it again in the same slot.
  EXPECT_EQ(Gather(zone, Bound({0, 0, 0}, 1)), 1u);
  const uint8_t red[3] = {255, 0, 0};
  GrLightSetColor(light, red, 1);
  EXPECT_EQ(Gather(zone, Bound({0, 0, 0}, 1)), 1u);
  std::vector<GrRecord> sent = Sent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].words[0], sent[0].words[0]);
  // Blue first: the driver reads the third float as red.
  EXPECT_EQ(sent[1].words[2], 0u);
  EXPECT_EQ(sent[1].words[3], 0u);
  EXPECT_EQ(sent[1].words[4], std::bit_cast<uint32_t>(1.0f));
}

TEST_F(GrLights, The33rdDistinctLightOfABatchFailsTheGather) {
  HGrLightZone zone = Zone(GR_LIGHT_ZONE_NO_DEFAULT);
  for (int i = 0; i < 32; ++i) Light(zone);
  EXPECT_EQ(Gather(zone, Bound({0, 0, 0}, 1)), 0xFFFFFFFFu);
  Light(zone);
  uint32_t mask = 0, used = 0;
  EXPECT_EQ(GrLightGather(Id(m_device), GrLightZoneFromHandle(zone), nullptr, Bound({0, 0, 0}, 1),
                          1, &mask, &used),
            0u);
  EXPECT_EQ(used, 0xFFFFFFFFu);
}

TEST_F(GrLights, StealingFromTheLeastRecentlyUsedEndSkipsSlotsInTheUsedMask) {
  HGrLightZone zone = Zone(GR_LIGHT_ZONE_NO_DEFAULT);
  std::vector<HGrLight> lights;
  for (int i = 0; i < 32; ++i) lights.push_back(Light(zone));
  EXPECT_EQ(Gather(zone, Bound({0, 0, 0}, 1)), 0xFFFFFFFFu);
  uint8_t order[GR_LIGHT_SLOTS];
  GrLightSlotOrderForTest(order);
  EXPECT_EQ(order[0], 0u);
  // A new light of another zone in a batch that already uses the two least
  // recently used slots takes the third one.
  HGrLightZone other = Zone(GR_LIGHT_ZONE_NO_DEFAULT);
  Light(other);
  uint32_t mask = 0, used = (1u << order[0]) | (1u << order[1]);
  EXPECT_EQ(GrLightGather(Id(m_device), GrLightZoneFromHandle(other), nullptr, Bound({0, 0, 0}, 1),
                          1, &mask, &used),
            1u);
  EXPECT_EQ(mask, 1u << order[2]);
  EXPECT_EQ(GrLightSlotLightForTest(order[2]), GrLightFromHandle(m_handles.back()));
}

TEST_F(GrLights, PartitionedZonesFindFiniteOmniLightsByNeighbourhoodAndKeepInfiniteOnes) {
  HGrLightZone zone = Zone(GR_LIGHT_ZONE_NO_DEFAULT);
  const float rect[4] = {0, 0, 6144, 6144};
  GrLightZoneSetPartition(zone, rect, 8);  // cells of 768
  HGrLight everywhere = Omni(zone, {100, 100, 0}, kInf, kInf);
  // Spans four cells around (768, 768).
  HGrLight near = Omni(zone, {768, 768, 0}, 10, 50);
  CGrLightZone* z = GrLightZoneFromHandle(zone);
  EXPECT_TRUE(z->InList(GrLightFromHandle(everywhere)));
  EXPECT_FALSE(z->InList(GrLightFromHandle(near)));
  const uint32_t everywhereBit = 1u;  // gathered first: slot 0
  EXPECT_EQ(Gather(zone, Bound({5000, 5000, 0}, 5)), everywhereBit);
  const uint32_t both = Gather(zone, Bound({760, 760, 0}, 20));
  EXPECT_EQ(std::popcount(both), 2);
  EXPECT_EQ(Sent().size(), 2u);  // the near light once, though in four cells
  // Outside the cube of its far distance, though in its cells.
  EXPECT_EQ(Gather(zone, Bound({1000, 1000, 0}, 5)), everywhereBit);
  // A new partition keeps the lights the old one held.
  const float bigger[4] = {0, 0, 12288, 12288};
  GrLightZoneSetPartition(zone, bigger, 16);
  EXPECT_EQ(std::popcount(Gather(zone, Bound({760, 760, 0}, 20))), 2);
}

TEST_F(GrLights, ZoneOrderAndTheNoDefaultFlag) {
  HGrLight defaultLight = Keep(GrLightCreate(GR_LIGHT_DIRECTIONAL, kWhite, 1));
  CGrLightZone* defaultZone = GrLightFromHandle(defaultLight)->m_zone;
  EXPECT_EQ(GrLightZoneGetCurrent(), defaultZone);
  HGrLightZone closed = Zone(GR_LIGHT_ZONE_NO_DEFAULT);
  HGrLightZone open = Zone(0);
  HGrLightZone extra = Zone(GR_LIGHT_ZONE_NO_DEFAULT);
  Light(closed);
  Light(open);
  HGrLight extraLight = Light(extra);
  EXPECT_EQ(std::popcount(Gather(closed, Bound({0, 0, 0}, 1))), 1);
  EXPECT_EQ(std::popcount(Gather(open, Bound({0, 0, 0}, 1))), 2);
  // No model zone: the current one (the default zone) alone.
  EXPECT_EQ(std::popcount(Gather(nullptr, Bound({0, 0, 0}, 1))), 1);
  // The extra zone first: its light is sent before the model zone's.
  GrLightResetSlots();
  Sent();
  EXPECT_EQ(std::popcount(Gather(closed, Bound({0, 0, 0}, 1), extra)), 2);
  std::vector<GrRecord> sent = Sent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].words[0], GrLightFromHandle(extraLight)->m_slot);
  // Closing the default zone's last light ends the default zone; current goes too.
  Close(defaultLight);
  EXPECT_EQ(GrLightZoneGetCurrent(), nullptr);
}

TEST_F(GrLights, UpdateStatsAddsTheFramesLargestCountToCounter5) {
  HGrLightZone zone = Zone(GR_LIGHT_ZONE_NO_DEFAULT);
  for (int i = 0; i < 3; ++i) Light(zone);
  HGrLightZone small = Zone(GR_LIGHT_ZONE_NO_DEFAULT);
  Light(small);
  GrLightUpdateStats();
  const uint32_t before = GrPerfGetCounter(5, GR_PERIOD_CURRENT_FRAME);
  Gather(small, Bound({0, 0, 0}, 1));
  Gather(zone, Bound({0, 0, 0}, 1));
  Gather(small, Bound({0, 0, 0}, 1));
  EXPECT_EQ(GrLightMaxCountForTest(), 3u);
  GrLightUpdateStats();
  EXPECT_EQ(GrPerfGetCounter(5, GR_PERIOD_CURRENT_FRAME), before + 3);
  EXPECT_EQ(GrLightMaxCountForTest(), 0u);
}

TEST_F(GrLights, AClosedLightLeavesNoSlotEntryBehind) {
  HGrLightZone zone = Zone(GR_LIGHT_ZONE_NO_DEFAULT);
  HGrLight light = Light(zone);
  Gather(zone, Bound({0, 0, 0}, 1));
  EXPECT_EQ(GrLightSlotLightForTest(0), GrLightFromHandle(light));
  Close(light);
  EXPECT_EQ(GrLightSlotLightForTest(0), nullptr);
}

TEST_F(GrLights, DeathBadTypeAndDirectionOfAnOmniLight) {
  HGrLightZone zone = Zone();
  EXPECT_ASSERTS(GrLightCreateInZone(zone, 2, kWhite, 1), "type < GR_LIGHTTYPES");
  HGrLight omni = Light(zone, GR_LIGHT_OMNI);
  EXPECT_ASSERTS(GrLightSetDirection(omni, {0, 0, 1}, 0), "m_type == GR_LIGHT_DIRECTIONAL");
  HGrLight directional = Light(zone);
  EXPECT_ASSERTS(GrLightSetDistances(directional, 1, 2), "m_type != GR_LIGHT_DIRECTIONAL");
}

}  // namespace
