// Lights and light zones. A light (HGrLight, "grlt") is directional or omni,
// with two colours, a direction or a position, a near and a far distance and an
// enabled switch. Lights live in light zones (HGrLightZone, "grlz"): a list with
// directional lights at the head and omni lights at the tail, and, once the zone
// has a spatial partition, its attenuated omni lights in the partition so that
// only lights near a model are found.
//
// When the device draws an item it gathers the lights that reach the item's
// bound; each is bound to one of 32 hardware light slots, and a light not already
// in its slot is sent to the driver as command 29. Slots are kept on a list from
// least to most recently used. The module keeps a default zone (made by the first
// GrLightCreate) and a current zone. Interactive thread only, no lock.
#pragma once

#include <cstdint>
#include <limits>

#include "base/rtl/handle.h"
#include "base/rtl/list.h"
#include "base/rtl/math.h"
#include "base/rtl/types.h"
#include "engine/services/partition.h"

struct CGrBound;
using HGrLight = HandleRec*;
using HGrLightZone = HandleRec*;

constexpr uint32_t GR_LIGHT_TAG = MakeTag("grlt");
constexpr uint32_t GR_LIGHT_ZONE_TAG = MakeTag("grlz");

enum : uint32_t {
  GR_LIGHT_DIRECTIONAL = 0,
  GR_LIGHT_OMNI = 1,
  GR_LIGHTTYPES = 2,
};
// A near distance of +infinity: the light is not attenuated and reaches everything.
constexpr float UNATTENUATING_NEAR_DIST = std::numeric_limits<float>::infinity();
// Hardware light slots.
constexpr uint32_t GR_LIGHT_SLOTS = 32;
// Zone flags: models in the zone do not also receive the default zone's lights.
constexpr uint32_t GR_LIGHT_ZONE_NO_DEFAULT = 0x1;

class CGrLightZone;

class CGrLight final : public CHandleObject {
 public:
  CGrLight(CGrLightZone* zone, uint32_t type);
  ~CGrLight() override;

  bool IsOmni() const { return m_type != GR_LIGHT_DIRECTIONAL; }
  float GetFarDist() const { return m_far; }
  // Puts the light where its state says: the zone's list, the partition or neither.
  void Relink();
  // Empties the light's slot entry when it still names this light, so the next
  // gather sends the light again.
  void ReleaseSlot();
  // Binds the light to a slot not in the used mask (sending command 29 unless it
  // already holds it); 32 when every free slot is used.
  uint32_t AssignSlot(uint32_t deviceId, uint32_t used);

  CGrLightZone* m_zone;
  uint32_t m_type;
  Vec3 m_color = {0, 0, 0};
  Vec3 m_color2 = {0, 0, 0};
  Vec3 m_vector = {0, 0, 0};  // direction (directional) or position (omni)
  float m_near = UNATTENUATING_NEAR_DIST;
  float m_far = UNATTENUATING_NEAR_DIST;
  uint32_t m_enabled = 1;
  uint32_t m_slot = 0;
  TLink<CGrLight> m_zoneLink;
  PartitionEntry m_partition;
};

class CGrLightZone final : public CHandleObject {
 public:
  explicit CGrLightZone(uint32_t flags);
  ~CGrLightZone() override;

  // Assigns slots to the zone's lights that reach the bound; 0 when the slots ran
  // out.
  uint32_t Gather(uint32_t deviceId, const CGrBound& bound, uint32_t includeOmni,
                  uint32_t* mask, uint32_t* used);
  bool InList(const CGrLight* light) const { return light->m_zoneLink.IsLinked(); }

  LIST_DECLARE(CGrLight, m_zoneLink) m_lights;
  uint32_t m_flags;
  CPartition* m_partition = nullptr;
};

// Colours are three bytes R, G, B; each channel = intensity * byte / 255.
HGrLight GrLightCreate(uint32_t type, const uint8_t color[3], float intensity);
// Null after the assertion for a bad type or zone.
HGrLight GrLightCreateInZone(HGrLightZone zone, uint32_t type, const uint8_t color[3],
                             float intensity);
void GrLightEnable(HGrLight light);
void GrLightDisable(HGrLight light);
void GrLightSetColor(HGrLight light, const uint8_t color[3], float intensity);
void GrLightSetSecondaryColor(HGrLight light, const uint8_t color[3], float intensity);
// With transform != 0 the direction (position) is first taken through the
// current world matrix (the position with its translation).
void GrLightSetDirection(HGrLight light, const Vec3& direction, uint32_t transform);
void GrLightSetPosition(HGrLight light, const Vec3& position, uint32_t transform);
void GrLightSetDistances(HGrLight light, float nearDist, float farDist);

HGrLightZone GrLightZoneCreate(uint32_t flags);
// Null: the default zone. rect = {min x, min y, max x, max y}; cells are
// 96 x chunkTilesXy units.
void GrLightZoneSetPartition(HGrLightZone zone, const float rect[4], uint32_t chunkTilesXy);
CGrLightZone* GrLightZoneSelect(HGrLightZone zone);
CGrLightZone* GrLightZoneSelectDefault();
CGrLightZone* GrLightZoneGetCurrent();
CGrLightZone* GrLightZoneFromHandle(HGrLightZone zone);

// Gathers the extra zone first, then the model's zone (or the current one), then
// the default zone unless that zone is the default or has flag 0x1. *mask is
// cleared first; the bits of the slots taken go into *mask and *used. 0 when the
// 32 slots ran out.
uint32_t GrLightGather(uint32_t deviceId, CGrLightZone* modelZone, CGrLightZone* extraZone,
                       const CGrBound& bound, uint32_t includeOmni, uint32_t* mask,
                       uint32_t* used);
// After every flush of the device queues, at the end of a frame, after a capture
// and when the render target changes: every light is sent again on its next
// gather.
void GrLightResetSlots();
// Once per frame: the frame's largest per-model light count into counter 5.
void GrLightUpdateStats();
// The light word of every draw batch header.
uint32_t GrLightGetBatchWord();

// Tests: the light in a slot entry, the least-to-most-recently-used order and the
// frame's largest count.
const CGrLight* GrLightSlotLightForTest(uint32_t slot);
void GrLightSlotOrderForTest(uint8_t order[GR_LIGHT_SLOTS]);
uint32_t GrLightMaxCountForTest();
CGrLight* GrLightFromHandle(HGrLight light);
