// Zone population: the props of one cell of one level, regenerated from a
// seed per cell and zone, so a cell that comes back into range gets the same
// props on every machine. Single precision in the order written here; the
// build forbids contraction.
#include <cmath>
#include <cstring>

#include "base/rtl/assert.h"
#include "base/rtl/log.h"
#include "base/rtl/random.h"
#include "engine/map/terrain/terrain.h"
#include "engine/map/zones/znapi.h"
#include "engine/model/mdllink.h"
#include "engine/model/mdlobject.h"
#include "engine/model/mdlplace.h"

namespace IZones {

namespace {

// Lower corners of the slots as fractions of the cell's side. A slot is a square 0.4 wide, so slot
// 0 covers x 0.6 to 1.0 and y 0.8 to 1.2, and slot 1 covers x 0.8 to 1.2 and y 0.2 to 0.6. The
// parts past 1.0 fall into gaps left by the next cell's own slots, so slots of one level do not
// overlap.
constexpr float kSlotOffsets[SLOTS_PER_CHUNK][2] = {
    {0.6f, 0.8f}, {0.8f, 0.2f}, {0.4f, 0.4f}, {0.0f, 0.6f}, {0.2f, 0.0f}};

constexpr float ZONE_NOISE_TABLE[256] = {
    0.0607f, 0.5044f, 0.0287f, 0.6449f, 0.9366f, 0.6452f, 0.6232f, 0.255f,  0.415f,  0.0197f,
    0.2829f, 0.0151f, 0.8296f, 0.4967f, 0.9001f, 0.3855f, 0.826f,  0.887f,  0.5059f, 0.0007f,
    0.9588f, 0.4669f, 0.3176f, 0.801f,  0.1507f, 0.7345f, 0.3134f, 0.9681f, 0.4908f, 0.9051f,
    0.4209f, 0.2831f, 0.8239f, 0.2238f, 0.6723f, 0.5786f, 0.1021f, 0.445f,  0.9774f, 0.4402f,
    0.0601f, 0.0001f, 0.8146f, 0.7065f, 0.2339f, 0.0603f, 0.6804f, 0.0047f, 0.0504f, 0.7173f,
    0.3066f, 0.2297f, 0.9792f, 0.3121f, 0.913f,  0.7358f, 0.735f,  0.0031f, 0.4273f, 0.8366f,
    0.6424f, 0.975f,  0.7517f, 0.9394f, 0.4879f, 0.6982f, 0.5572f, 0.3746f, 0.9147f, 0.0665f,
    0.0618f, 0.2859f, 0.6194f, 0.7753f, 0.0128f, 0.754f,  0.8851f, 0.6702f, 0.0463f, 0.1983f,
    0.2238f, 0.2691f, 0.777f,  0.0006f, 0.2358f, 0.3878f, 0.5813f, 0.1606f, 0.375f,  0.1143f,
    0.8891f, 0.9503f, 0.8275f, 0.7313f, 0.2632f, 0.0203f, 0.4767f, 0.0162f, 0.1824f, 0.6397f,
    0.6144f, 0.792f,  0.5244f, 0.1978f, 0.2423f, 0.7357f, 0.989f,  0.308f,  0.8184f, 0.1633f,
    0.697f,  0.7214f, 0.1232f, 0.6777f, 0.9814f, 0.0371f, 0.8081f, 0.537f,  0.9423f, 0.4055f,
    0.844f,  0.8534f, 0.0535f, 0.1396f, 0.3668f, 0.952f,  0.1516f, 0.5431f, 0.7414f, 0.1613f,
    0.3261f, 0.4239f, 0.9205f, 0.6285f, 0.9007f, 0.6115f, 0.335f,  0.7022f, 0.8385f, 0.0352f,
    0.6659f, 0.4445f, 0.8046f, 0.5055f, 0.722f,  0.8373f, 0.2951f, 0.1888f, 0.4123f, 0.0536f,
    0.5965f, 0.0102f, 0.1659f, 0.7909f, 0.9141f, 0.799f,  0.549f,  0.5227f, 0.2337f, 0.6504f,
    0.0066f, 0.7916f, 0.1294f, 0.9731f, 0.0575f, 0.0015f, 0.308f,  0.3616f, 0.6376f, 0.6362f,
    0.6364f, 0.5782f, 0.9566f, 0.615f,  0.7316f, 0.522f,  0.7208f, 0.3106f, 0.4354f, 0.5064f,
    0.9113f, 0.8995f, 0.0416f, 0.9726f, 0.2059f, 0.1462f, 0.1052f, 0.7022f, 0.7686f, 0.7614f,
    0.0f,    0.3824f, 0.9721f, 0.0099f, 0.3964f, 0.0032f, 0.4603f, 0.7563f, 0.7832f, 0.3205f,
    0.6875f, 0.634f,  0.7505f, 0.4118f, 0.406f,  0.5276f, 0.5136f, 0.0039f, 0.9432f, 0.4697f,
    0.0839f, 0.5478f, 0.7322f, 0.0602f, 0.1588f, 0.0335f, 0.7617f, 0.7378f, 0.5673f, 0.5659f,
    0.6901f, 0.4698f, 0.0307f, 0.0386f, 0.8381f, 0.8615f, 0.2984f, 0.3056f, 0.7223f, 0.0037f,
    0.4518f, 0.385f,  0.4412f, 0.8482f, 0.4455f, 0.3593f, 0.8469f, 0.3103f, 0.1348f, 0.7006f,
    0.017f,  0.7615f, 0.9713f, 0.8771f, 0.5563f, 0.0118f, 0.5173f, 0.7998f, 0.2819f, 0.9838f,
    0.5867f, 0.9075f, 0.8004f, 0.0873f, 0.6122f, 0.242f};

// Bits of the flags word kept per variation. Where several are set the order of the tests decides:
// ABOVE_120 goes before ABOVE and ZONE_ALTITUDE, FLAT before STEEP in ZoneTerrainTest, and STEEP
// before ORIENT and LEAN in ZonePropOrient.
enum : uint32_t {
  ZONE_FLAG_NO_HEIGHT = 0x01,
  ZONE_FLAG_NO_PLACEMENT = 0x02,
  ZONE_FLAG_ORIENT = 0x04,
  ZONE_FLAG_STEEP = 0x08,
  ZONE_FLAG_FLAT = 0x10,
  ZONE_FLAG_LEAN = 0x20,
  ZONE_FLAG_ZONE_ALTITUDE = 0x40,
  ZONE_FLAG_ABOVE = 0x80,
  ZONE_FLAG_ABOVE_120 = 0x100,
  ZONE_FLAG_TILE_2 = 0x200,
  ZONE_FLAG_TILE_40 = 0x400,
  ZONE_FLAG_SCALE_DOWN = 0x800,
};

// Hash key only, not an identity: level 1, x 2, y 3 give 0x10203, but at level 0 the cells (0,
// 256) and (1, 0) both give 0x100.
uint32_t EmittedKey(uint32_t level, int32_t x, int32_t y) {
  return ((((level << 8) ^ uint32_t(x)) << 8) ^ uint32_t(y));
}

// Walks the whole chain of equal keys and compares the three stored fields, because different
// cells can share a key.
bool WasEmitted(const Zones* zones, uint32_t level, int32_t x, int32_t y) {
  for (PlacementChunk* c = zones->emitted.FindFirst(EmittedKey(level, x, y)); c;
       c = zones->emitted.FindNext(c))
    if (c->level == level && c->x == x && c->y == y) return true;
  return false;
}

// The too-close test against the props of the coarser levels' parent cells.
bool ZoneSpacingTest(Zones* zones, unsigned level, Vec2 point, float g, int32_t x, int32_t y) {
  CZoneMap* map = &zones->map;
  // Compares squares to avoid a root; props whose circles just touch are not too close.
  auto close = [&](const Prop& prop) {
    const float r = g + prop.layer->spacingRadius;
    const float dx = point.x - prop.position.x, dy = point.y - prop.position.y;
    return r * r > dx * dx + dy * dy;
  };
  for (unsigned k = level + 1; k < ZONE_LEVEL_COUNT; ++k) {
    // Taken before the shift, so it tells which quarter of its parent the finer cell fills: bit 0
    // is the upper x half, bit 1 the upper y half.
    const int parity = (x & 1) + 2 * (y & 1);
    x >>= 1;
    y >>= 1;
    Prop* props;
    const uint32_t word = ZoneMapGetCell(map, k, x, y, &props);
    for (uint32_t i = 0; i < ZoneCellCount(word); ++i)
      if (close(props[i])) return true;
    const int32_t* bounds = map->levels[k].bounds;
    // Slots 0 and 1 reach 0.2 of a side past their cell's upper y and upper x edges. A quarter at
    // high x and low y can therefore meet a prop of the cell at y - 1, and the quarter at low x
    // and low y one of the cell at x - 1. The bounds test keeps the neighbour inside the level.
    if (parity == 1 && bounds[1] < y) {
      const uint32_t n = ZoneMapGetCell(map, k, x, y - 1, &props);
      if ((ZoneCellSlots(n) & 1) && close(props[0])) return true;
    } else if (parity == 0 && bounds[0] < x) {
      const uint32_t n = ZoneMapGetCell(map, k, x - 1, y, &props);
      if (ZoneCellSlots(n) & 2) {
        const Prop& prop = props[(ZoneCellSlots(n) & 1) ? 1 : 0];
        if (close(prop)) return true;
      }
    }
  }
  return false;
}

void ZonePropCreate(Zones* zones, Prop* prop, bool emitted, Vec2 point, Vec3 normal, Layer* layer,
                    float altitude, uint32_t i, bool unlit, CRandom* random) {
  // The index is stored in the prop as one byte.
  ASSERTMSG(i < 256, "modelIndex < 256");
  const uint32_t flags = layer->flags[i];
  float z = altitude;
  if (!(flags & ZONE_FLAG_ZONE_ALTITUDE))
    TerrainQueryAltitude(zones->list.m_terrain, MathCircle{point.x, point.y, 0}, &z, nullptr);
  memset(prop, 0, sizeof(*prop));
  prop->position = {point.x, point.y, z};
  prop->fadeTimer = 1.5f;
  prop->opacity = 1.0f;
  prop->level = uint8_t(layer->level);
  prop->variation = uint8_t(i);
  prop->layer = layer;
  prop->frameStamp = 0xFFFFFFFFu;
  float scale = 1;
  const bool output = zones->placements != nullptr;
  // Levels above 0 hold placed models, while level 0 holds ground cover. The layer's records are
  // Model or TextureName accordingly, so casts of them must follow this same split.
  if (layer->level > 0) {
    HandleRec* model = nullptr;
    if (!output) {
      model = ModelCreate(layer->names[i], &prop->position.x, unlit ? 64 : 0, nullptr);
      if (model) ModelSetDrawLayer(model, 8);
    }
    prop->model = reinterpret_cast<uintptr_t>(model);
    // Both branches draw the heading first, and the scale draw follows only if the layer varies
    // its scale. These draws come from the cell's stream, so adding, dropping or moving one
    // changes the later slots of the same candidate.
    const float heading = random->GetFloat() * 6.2831855f;
    ZonePropOrient(zones, point, normal, flags, heading, prop);
    if (layer->scale != 0) {
      const float u = random->GetFloat();
      // Maps u to -1..1, or to -1..0 with SCALE_DOWN, then rounds the scale to steps of 0.004.
      // With a layer scale of 0.2, u = 0.75 gives q = 0.5 and a scale of 1.1; with SCALE_DOWN, u =
      // 0.5 gives q = -0.5 and 0.9.
      const float q = (flags & ZONE_FLAG_SCALE_DOWN) ? u - 1.0f : 2.0f * u - 1.0f;
      scale = float(MathRound((1.0f + layer->scale * q) * 250.0f)) * 0.004f;
    }
    prop->opacity = ZoneMapInitialOpacity(&zones->map, prop);
    if (model) {
      ModelSetPosition(model, &prop->position.x, &prop->forward.x, &prop->up.x);
      ModelSetScale(model, scale);
      ModelSetImpostorDistance(model, layer->fadeStarts[i]);
      ModelSetOpacity(model, uint32_t(MathRound(prop->opacity * 255.0f)));
    }
  } else {
    const float heading = random->GetFloat() * 6.2831855f;
    ZonePropOrient(zones, point, normal, flags, heading, prop);
    prop->model = static_cast<TextureName*>(layer->records[i])->number;
  }
  // Output mode records a placement instead of creating a model, and a cell already emitted adds
  // none. Level 0 has radius 0 here, so skipZeroRadius drops its ground cover.
  if (output && !emitted && !(flags & ZONE_FLAG_NO_PLACEMENT)) {
    float radius = 0;
    if (layer->level > 0) radius = scale * static_cast<Model*>(layer->records[i])->radius;
    if (!(zones->skipZeroRadius && radius == 0))
      zones->placements->Add(
          Placement{layer->names[i], prop->position, prop->forward, prop->up, radius, scale});
  }
}

void ZonePopulateCell(Zones* zones, unsigned level, int32_t x, int32_t y, const float rect[4]) {
  const float b = rect[2] - rect[0];
  const bool output = zones->placements != nullptr;
  const bool emitted = output && WasEmitted(zones, level, x, y);
  Prop scratch[SLOTS_PER_CHUNK];
  uint32_t used = 0, count = 0;
  CRandom random(0);
  for (const Candidate& candidate : zones->candidates) {
    const Zone* zone = candidate.zone;
    Layer* layer = candidate.layer;
    // Seeded anew for each candidate, so its stream does not continue from an earlier candidate's
    // draws. For x 1, y 2, level 3 the cell part is 0x1203000, then the zone's seed is mixed in.
    const uint32_t seed =
        ((((uint32_t(x) << 4) ^ uint32_t(y)) << 8 ^ level) << 12) ^ zone->seed;
    random.Seed(seed);
    const float g = layer->size;
    const float j = 0.4f * b - 2.0f * g;
    for (unsigned s = 0; s < SLOTS_PER_CHUNK; ++s) {
      // A slot holds one prop, so earlier candidates have first claim and their order matters. A
      // skipped slot draws nothing from the stream.
      if (used & (1u << s)) continue;
      const int32_t px = x ^ int32_t(zone->seed), py = y ^ int32_t(zone->seed);
      float v;
      // The noise patterns depend on the cell and the zone's seed but not on the slot, so one
      // value of v serves the whole cell; pattern 0 draws a new one per slot.
      switch (layer->pattern) {
        case 0: v = random.GetFloat(); break;
        case 1: v = ZoneNoise(px, py, 0.5f) + ZoneNoise(px, py, 0.125f); break;
        case 2: v = 2.0f * ZoneNoise(px, py, 0.5f); break;
        case 3: v = 2.5f * ZoneNoise(px, py, 0.5f); break;
        default: v = 1.0f; break;  // 4 (the load refuses others)
      }
      if (layer->pattern != 4 && v > 1.0f) continue;
      const float w = random.GetFloat();
      // Keeps the slot with a chance of about density times v: density 0.5 and v 0.8 keep it when
      // w is at most 0.4.
      if (layer->density * v < w) continue;
      float jx = j, jy = j;
      if (layer->pattern != 4) {
        jx = random.GetFloat() * j;
        jy = random.GetFloat() * j;
      }
      // Adding g, with 2g already taken off j, keeps the prop's circle within its 0.4 square.
      // Pattern 4 uses j itself instead of a random part, which gives a regular layout.
      const Vec2 point = {rect[0] + b * kSlotOffsets[s][0] + (jx + g),
                          rect[1] + b * kSlotOffsets[s][1] + (jy + g)};
      if (candidate.coverage != ZONE_COVER_ALL &&
          !ZoneBspContainsCircle(&zones->list, zone, point, g))
        continue;
      // Sees just what the coarser cells hold at this moment, so they have to be populated before
      // the finer ones.
      if (level < 4 && ZoneSpacingTest(zones, level, point, g, x, y)) continue;
      const float c = random.GetFloat();
      // The weights are running sums: with 0.5, 0.8, 1.0 a draw of 0.6 picks index 1. The last
      // index stands in when rounding leaves every weight below c. The count is not zero, since
      // ZoneListPopulateCell skips layers without variations.
      uint32_t i = layer->variationCount - 1;
      for (uint32_t k = 0; k < layer->variationCount; ++k)
        if (layer->weights[k] >= c) {
          i = k;
          break;
        }
      Vec3 normal = {0, 0, 0};
      const int t = ZoneTerrainTest(zones, point, g, zone->altitude, layer->flags[i], &normal);
      if (t == 2) continue;
      // Records are looked up on first use and kept in the layer. The fade start is cut to the
      // model's draw distance at the same time, before ZonePropCreate reads it.
      if (!layer->records[i]) {
        if (layer->level > 0) {
          Model* model = ZoneModelGet(&zones->models, layer->names[i]);
          layer->records[i] = model;
          layer->fadeStarts[i] =
              model->drawDistance < layer->fadeStart ? model->drawDistance : layer->fadeStart;
        } else {
          layer->records[i] = ZoneTextureNameFind(&zones->models, layer->names[i]);
          if (!layer->records[i]) {
            // Logged once per map; the slot stays free for a later candidate.
            if (!zones->map.missingTextureLogged)
              LogMsg(2, u"Zones: ground cover '%s' has no texture name", layer->names[i]);
            zones->map.missingTextureLogged = true;
            continue;
          }
        }
      }
      ZonePropCreate(zones, &scratch[count], emitted, point, normal, layer, zone->altitude, i,
                     t == 1, &random);
      // Set only once a prop exists, so each bit matches one scratch entry and count cannot pass
      // SLOTS_PER_CHUNK.
      used |= 1u << s;
      ++count;
    }
  }
  // Recorded even when no prop came out, so that a later visit during the same output adds
  // nothing.
  if (output && !emitted) {
    PlacementChunk* chunk = zones->emittedPool.New();
    chunk->level = level;
    chunk->x = x;
    chunk->y = y;
    HashLinkInit(&chunk->link);
    zones->emitted.Add(chunk, EmittedKey(level, x, y));
  }
  if (count) ZoneMapStoreCell(&zones->map, level, x, y, scratch, count, used);
}

}  // namespace

// Bilinear blend of the four lattice values around (ix * f, iy * f). For ix 3, iy 0, f 0.5 the
// point is (1.5, 0), halfway between the second and third table values.
float ZoneNoise(int32_t ix, int32_t iy, float f) {
  const float X = float(ix) * f, Y = float(iy) * f;
  // Floor, not truncation, keeps the fractions in 0..1 for negative cells: -0.5 gives lattice -1
  // and fraction 0.5, and the mask below wraps -1 to 15.
  const float cxf = std::floor(X), cyf = std::floor(Y);
  const int32_t cx = int32_t(cxf), cy = int32_t(cyf);
  const float fx = X - cxf, fy = Y - cyf;
  auto T = [](int32_t i, int32_t j) { return ZONE_NOISE_TABLE[(j & 15) * 16 + (i & 15)]; };
  const float a = T(cx, cy) + fx * (T(cx + 1, cy) - T(cx, cy));
  const float c = T(cx, cy + 1) + fx * (T(cx + 1, cy + 1) - T(cx, cy + 1));
  return a + (c - a) * fy;
}

// The array is borrowed and must outlive the output. Passing null ends the output and forgets the
// emitted cells, so the next output starts afresh; swapping one array for another keeps them.
void ZoneListSetPlacementOutput(Zones* zones, TArray<Placement>* array, bool skipZeroRadius) {
  zones->placements = array;
  zones->skipZeroRadius = skipZeroRadius;
  if (array) return;
  while (PlacementChunk* chunk = zones->emitted.Head()) {
    zones->emitted.Remove(chunk);
    zones->emittedPool.Delete(chunk);
  }
}

// Gathers the zones that touch the cell and their layers of this level, then fills the cell. The
// two shared arrays must be empty on entry and are emptied again before leaving.
void ZoneListPopulateCell(Zones* zones, unsigned level, int32_t x, int32_t y) {
  CZoneList* list = &zones->list;
  ASSERTMSG(!list->m_reusableZoneArray.Count(), "!m_reusableZoneArray.Count()");
  ASSERTMSG(!zones->candidates.Count(), "!m_reusableLayerArray.Count()");
  if (!list->m_hasPartition) return;
  const int32_t* bounds = zones->map.levels[level].bounds;
  // One partition square spans 16 cells of level 0 and one of level 4, with rows counted down from
  // the upper y bound. At level 2 with bounds from 0 to 64, x 5 and y 10 give column 1 and row 53
  // >> 2 = 13.
  const uint32_t column = uint32_t(x - bounds[0]) >> (4 - level);
  const uint32_t row = uint32_t(bounds[3] - y - 1) >> (4 - level);
  PartitionQuery(&list->m_partition, PartitionRange{column, row, column + 1, row + 1});
  PartitionCollect(&list->m_partition, &list->m_reusableZoneArray);
  for (Zone* zone : list->m_reusableZoneArray) {
    if (!zone->def) continue;  // definition id 0 offers nothing
    const int coverage = ZoneCoverageTest(list, zone, level, x, y);
    if (!coverage) continue;
    for (uint32_t l = 0; l < zone->def->layerCount; ++l) {
      Layer* layer = &zone->def->layers[l];
      if (layer->level == level && layer->variationCount)
        zones->candidates.Push(Candidate{zone, layer, coverage});
    }
  }
  if (zones->candidates.Count()) {
    const float s = 96.0f * float(1u << level);
    const float rect[4] = {s * float(x), s * float(y), s * float(x) + s, s * float(y) + s};
    ZonePopulateCell(zones, level, x, y, rect);
  }
  list->m_reusableZoneArray.Clear();
  zones->candidates.Clear();
}

// Returns 2 to refuse the point, 1 to accept it as unlit and 0 to accept it. The normal is written
// only under FLAT or STEEP.
int ZoneTerrainTest(Zones* zones, Vec2 point, float a, float altitude, uint32_t flags,
                    Vec3* normal) {
  const float* map = zones->map.mapRect;
  if (!(point.x >= map[0] && point.x < map[2] && point.y >= map[1] && point.y < map[3])) return 2;
  const ITerrain::CTerrain* terrain = zones->list.m_terrain;
  if (!terrain) return 2;
  // Widened by one 96-unit step toward higher x and lower y. On a map from 0 to 960, point (200,
  // 500) with a = 10 gives columns 1 up to 4 and rows 4 up to 6, ends excluded, rows counted from
  // the upper y edge.
  float r[4] = {point.x - a, point.y - a - 96.0f, point.x + a + 96.0f, point.y + a};
  r[0] = r[0] > map[0] ? r[0] : map[0];
  r[1] = r[1] > map[1] ? r[1] : map[1];
  r[2] = r[2] < map[2] ? r[2] : map[2];
  r[3] = r[3] < map[3] ? r[3] : map[3];
  ASSERTMSG(MathRectIsValid(MathRect{r[0], r[1], r[2], r[3]}), "MathRectIsValid(rect)");
  const uint32_t limitX = terrain->dims[0] + 1, limitY = terrain->dims[1] + 1;
  auto clampTo = [](float v, uint32_t limit) {
    return v <= 0 ? 0u : (v >= float(limit) ? limit : uint32_t(v));
  };
  const MsGridRect samples = {clampTo(std::floor((r[0] - map[0]) / 96.0f), limitX),
                              clampTo(std::floor((map[3] - r[3]) / 96.0f), limitY),
                              clampTo(std::ceil((r[2] - map[0]) / 96.0f), limitX),
                              clampTo(std::ceil((map[3] - r[1]) / 96.0f), limitY)};
  if (samples.x0 >= samples.x1 || samples.y0 >= samples.y1) return 0;
  unsigned valueCount = 0;
  const uint32_t* values = TerrainGetTileValues(terrain, &valueCount);
  BlockGridIter tiles;
  for (TerrainTileIterInit(&tiles, terrain, samples); tiles.cell; TileGridIterNext(&tiles)) {
    ASSERTMSG(*tiles.cell < valueCount, "ptr.Curr() < flagCount");
    const uint32_t value = values[*tiles.cell];
    if ((value & 2) && !(flags & ZONE_FLAG_TILE_2)) return 2;
    if ((flags & ZONE_FLAG_TILE_40) && !(value & 0x40)) return 2;
  }
  if (!(flags & ZONE_FLAG_NO_HEIGHT)) {
    ChunkGridIter heights;
    for (TerrainHeightIterInit(&heights, terrain, samples); heights.cell;
         TileGridIterNext(&heights)) {
      const float h = *heights.cell;
      // With a zone altitude of 100, ABOVE_120 needs heights of at least 220, ABOVE or
      // ZONE_ALTITUDE at least 100, and neither of them at most 84. One failing sample refuses the
      // prop.
      if (flags & ZONE_FLAG_ABOVE_120) {
        if (h < altitude + 120.0f) return 2;
      } else if (flags & (ZONE_FLAG_ZONE_ALTITUDE | ZONE_FLAG_ABOVE)) {
        if (h < altitude) return 2;
      } else if (h > altitude - 16.0f) {
        return 2;
      }
    }
  }
  if (flags & ZONE_FLAG_FLAT) {
    TerrainQueryNormalPoint(terrain, point, normal);
    // Squared slope tests, so neither the length nor the sign of the normal matters. FLAT accepts
    // slopes up to about 30 degrees, STEEP those from about 60 degrees.
    if (normal->z * normal->z < (normal->x * normal->x + normal->y * normal->y) * 2.9929001f)
      return 2;
  } else if (flags & ZONE_FLAG_STEEP) {
    TerrainQueryNormalPoint(terrain, point, normal);
    if ((normal->x * normal->x + normal->y * normal->y) * 0.332929f < normal->z * normal->z)
      return 2;
  }
  if (a <= 76.8f && TerrainIsPointUnlit(terrain, point)) return 1;
  return 0;
}

void ZonePropOrient(Zones* zones, Vec2 point, Vec3 n, uint32_t flags, float heading, Prop* prop) {
  // A zero z means ZoneTerrainTest did not fetch the normal.
  if (n.z == 0) TerrainQueryNormalPoint(zones->list.m_terrain, point, &n);
  const Vec3 plain = {std::cos(heading), std::sin(heading), 0};
  prop->forward = plain;
  prop->up = {0, 0, -1};
  if (flags & ZONE_FLAG_STEEP) {
    // A steep prop faces along the horizontal part of the normal and keeps its vertical up;
    // without such a part the random heading stays.
    if (n.x != 0 || n.y != 0) {
      Vec3 f = {n.x, n.y, 0};
      MathVec3Normalize(&f);
      prop->forward = f;
    }
    return;
  }
  if (!(flags & (ZONE_FLAG_ORIENT | ZONE_FLAG_LEAN))) return;
  if (!(flags & ZONE_FLAG_ORIENT)) {
    // Leaning blends 35 percent of the normal with 65 percent of straight up, which is -z here:
    // (0.6, 0, -0.8) becomes (0.21, 0, -0.93) before normalizing.
    n = {0.35f * n.x, 0.35f * n.y, 0.35f * n.z - 0.65f};
    MathVec3Normalize(&n);
  }
  Vec3 s = MathVec3Cross(n, plain);
  MathVec3Normalize(&s);
  // The heading runs along the normal, so no side axis exists and the plain orientation set above
  // stands.
  if (s.x == 0 && s.y == 0 && s.z == 0) return;
  Vec3 f = MathVec3Cross(s, n);
  MathVec3Normalize(&f);
  prop->forward = {f.y, s.y, n.y};
  prop->up = {f.z, s.z, n.z};
}

}  // namespace IZones
