/*
 * Keeps lights in zones, picks the ones that reach a model's bound and binds each to a hardware
 * slot, queueing its data for the driver only when the slot does not already hold it. Setters
 * change the light and call ReleaseSlot, so the next gather sends it again; a change that affects
 * where the light is stored also goes through Relink. GrLightGather walks up to three zones, and
 * each zone takes its list first and its partition second. The slot table and the default and
 * current zones are shared module state, so gathers depend on earlier ones and on
 * GrLightResetSlots.
 */
#include "engine/gr/grlight.h"

#include <algorithm>
#include <cstring>

#include "base/rtl/array.h"
#include "base/rtl/assert.h"
#include "base/rtl/prop.h"
#include "engine/gr/grbound.h"
#include "engine/gr/grddi.h"
#include "engine/gr/grdevice.h"
#include "engine/gr/grperf.h"
#include "engine/gr/grtransform.h"

namespace {

constexpr uint32_t COUNTER_LIGHTS = 5;
// Cells of the default zone's partition when the map makes it (the owners'
// choice; kept here for reference by callers).

// The slot table: the slot indices from least to most recently used, and the
// light each slot entry names. Filled before any code runs.
struct SlotTable {
  // A permutation of 0..31. Empty slots stay together at the front: releasing moves a slot to the
  // front, filling moves it to the back. GrLightResetSlots relies on this.
  uint8_t order[GR_LIGHT_SLOTS];
  // Names a light only while the slot holds that light's current values; null marks an empty slot.
  // The pointers own nothing, so a dying light has to take itself out.
  CGrLight* light[GR_LIGHT_SLOTS];
};
constexpr SlotTable MakeSlotTable() {
  SlotTable table{};
  for (uint32_t i = 0; i < GR_LIGHT_SLOTS; ++i) {
    table.order[i] = uint8_t(i);
    table.light[i] = nullptr;
  }
  return table;
}
constinit SlotTable s_slots = MakeSlotTable();

// Neither pointer holds a reference. The default zone lives through the references of its lights,
// and the zone destructor resets both pointers.
CGrLightZone* s_defaultZone = nullptr;
CGrLightZone* s_currentZone = nullptr;
// The largest number of lights gathered for one model this frame.
uint32_t s_maxCount = 0;
// The lights a partition query found; reused from call to call.
TArray<CGrLight*>* s_found = nullptr;

uint32_t OrderPos(uint32_t slot) {
  for (uint32_t i = 0; i < GR_LIGHT_SLOTS; ++i)
    if (s_slots.order[i] == slot) return i;
  // Reached only if order has stopped being a permutation of the slot indices.
  ErrAssert("bit < BIT_COUNT", __FILE__, __LINE__);
}
void MoveToMostRecent(uint32_t slot) {
  uint32_t pos = OrderPos(slot);
  // Closes the gap the slot leaves, then writes it last. For slot 1 in {0, 1, 2, ..., 31}, pos is
  // 1, 30 entries move down and the result is {0, 2, ..., 31, 1}.
  memmove(s_slots.order + pos, s_slots.order + pos + 1, GR_LIGHT_SLOTS - 1 - pos);
  s_slots.order[GR_LIGHT_SLOTS - 1] = uint8_t(slot);
}
void MoveToLeastRecent(uint32_t slot) {
  uint32_t pos = OrderPos(slot);
  // The mirror case: slot 2 in {0, 1, 2, 3, ...} shifts two entries up and gives {2, 0, 1, 3,
  // ...}.
  memmove(s_slots.order + 1, s_slots.order, pos);
  s_slots.order[0] = uint8_t(slot);
}

Vec3 ColorOf(const uint8_t color[3], float intensity) {
  // Not clamped: intensity 2 with byte 51 gives 0.4, and with byte 255 gives 2.0.
  return {intensity * float(color[0]) / 255.0f, intensity * float(color[1]) / 255.0f,
          intensity * float(color[2]) / 255.0f};
}

CGrLight* Resolve(HGrLight handle) {
  CGrLight* ptr = HandleGet<CGrLight>(handle, GR_LIGHT_TAG);
  ASSERT(ptr);
  return ptr;
}
CGrLightZone* ResolveZone(HGrLightZone handle) {
  CGrLightZone* ptr = HandleGet<CGrLightZone>(handle, GR_LIGHT_ZONE_TAG);
  ASSERT(ptr);
  return ptr;
}

HGrLight CreateIn(CGrLightZone* zone, uint32_t type, const uint8_t color[3], float intensity) {
  ASSERT(PropIsInteractive());
  ASSERTMSG(type < GR_LIGHTTYPES, "type < GR_LIGHTTYPES");
  ASSERTMSG(zone, "zonePtr");
  if (type >= GR_LIGHTTYPES || !zone) return nullptr;
  auto* light = new CGrLight(zone, type);
  light->m_color = ColorOf(color, intensity);
  light->ReleaseSlot();
  light->Relink();
  return HandleCreate(light, "HGrLight", GR_LIGHT_TAG, nullptr, nullptr);
}

void SendLight(uint32_t deviceId, const CGrLight* light) {
  auto* record = static_cast<uint8_t*>(
      GrDeviceQueueCommandById(deviceId, GR_QUEUE_DRAW, DdiLight::SIZE));
  DdiPut32(record, DDI_OFS_TYPE, DDI_CMD_LIGHT);
  DdiPut32(record, DdiLight::SLOT, light->m_slot);
  DdiPut32(record, DdiLight::LIGHT_TYPE, light->m_type);
  // The driver takes each colour's floats blue first (the third is red).
  const float* colors[2] = {&light->m_color.x, &light->m_color2.x};
  const uint32_t offsets[2] = {DdiLight::COLOR, DdiLight::COLOR2};
  for (int v = 0; v < 2; ++v)
    for (int c = 0; c < 3; ++c) DdiPutF32(record, offsets[v] + 4 * c, colors[v][2 - c]);
  // Unlike the colours, the direction or position goes out in x, y, z order.
  for (int c = 0; c < 3; ++c) DdiPutF32(record, DdiLight::VECTOR + 4 * c, (&light->m_vector.x)[c]);
  DdiPutF32(record, DdiLight::NEAR, light->m_near);
  DdiPutF32(record, DdiLight::FAR, light->m_far);
}

// The lights of the partition's cells around the bound, each once.
TArray<CGrLight*>& FindNear(CPartition* partition, const CGrBound& bound) {
  if (!s_found) s_found = new TArray<CGrLight*>(16);
  s_found->Clear();
  const float r = bound.m_sphereRadius;
  // The query is flat: z plays no part, so it can return lights far above or below the bound,
  // which the box test in Gather then drops. The returned array is the shared one and is
  // overwritten by the next call.
  const float rect[4] = {bound.m_centre.x - r, bound.m_centre.y - r, bound.m_centre.x + r,
                         bound.m_centre.y + r};
  PartitionQuery(partition, PartitionGetCellRange(partition, rect));
  PartitionCollect(partition, s_found);
  return *s_found;
}

}  // namespace

// ---------------------------------------------------------------------------
// Lights

CGrLight::CGrLight(CGrLightZone* zone, uint32_t type) : m_zone(zone), m_type(type) {
  // The reference keeps the zone, and so its list and partition, alive as long as the light.
  m_zone->AddRef();
}

CGrLight::~CGrLight() {
  m_zoneLink.Unlink();
  if (m_zone->m_partition) PartitionRemove(m_zone->m_partition, this);
  // The slot table must not keep naming a freed light: a new light at the same
  // address would otherwise be taken for one already sent.
  ReleaseSlot();
  // Must come last: this may be the zone's final reference, and the steps above still use its
  // partition.
  m_zone->Release();
}

// Keeps the light in at most one place: nowhere when disabled, in the partition when it is an omni
// light with a finite far distance in a partitioned zone, and in the zone's list otherwise. Call
// it after any change to those conditions or to the position.
void CGrLight::Relink() {
  CPartition* partition = m_zone->m_partition;
  if (!m_enabled) {
    m_zoneLink.Unlink();
    if (IsOmni() && partition) PartitionRemove(partition, this);
    return;
  }
  if (IsOmni() && partition) {
    if (m_far < UNATTENUATING_NEAR_DIST) {
      // Filed by x and y with the far distance as radius, so a light that moves or changes its
      // reach has to be filed again.
      PartitionMoveCircle(partition, this, m_vector.x, m_vector.y, m_far);
      m_zoneLink.Unlink();
      return;
    }
    // The far distance may just have become infinite, so the light leaves the partition before it
    // joins the list; otherwise a gather could meet it twice.
    PartitionRemove(partition, this);
  }
  if (IsOmni())
    m_zone->m_lights.InsertTail(this);
  else
    m_zone->m_lights.InsertHead(this);
}

void CGrLight::ReleaseSlot() {
  ASSERTMSG(m_slot < GR_LIGHT_SLOTS, "bit < BIT_COUNT");
  // Another light may have taken the slot since; its entry must stay. m_slot is kept either way,
  // so this light tries the same slot first next time.
  if (s_slots.light[m_slot] != this) return;
  s_slots.light[m_slot] = nullptr;
  MoveToLeastRecent(m_slot);
}

uint32_t CGrLight::AssignSlot(uint32_t deviceId, uint32_t used) {
  // The driver already has this light's values, so nothing is sent; only the slot's age is
  // renewed.
  if (s_slots.light[m_slot] == this) {
    MoveToMostRecent(m_slot);
    return m_slot;
  }
  uint32_t slot = GR_LIGHT_SLOTS;
  if (!s_slots.light[m_slot]) {
    slot = m_slot;
  } else {
    // The old slot belongs to another light, so take the least recently used one outside the used
    // mask. With order {4, 7, 2, ...} and bits 4 and 7 used, slot 2 is taken; with all 32 bits set
    // none is left and the result is 32.
    for (uint32_t i = 0; i < GR_LIGHT_SLOTS; ++i)
      if (!(used & (1u << s_slots.order[i]))) {
        slot = s_slots.order[i];
        break;
      }
    if (slot == GR_LIGHT_SLOTS) return GR_LIGHT_SLOTS;
  }
  s_slots.light[slot] = this;
  MoveToMostRecent(slot);
  // Set before SendLight, which writes m_slot into the record.
  m_slot = slot;
  SendLight(deviceId, this);
  return slot;
}

// ---------------------------------------------------------------------------
// Zones

CGrLightZone::CGrLightZone(uint32_t flags) : m_flags(flags) {}

CGrLightZone::~CGrLightZone() {
  // The default pointer is cleared first, so that when this zone is both default and current, the
  // current zone becomes null and not a dangling pointer.
  if (s_defaultZone == this) s_defaultZone = nullptr;
  if (s_currentZone == this) s_currentZone = s_defaultZone;
  if (m_partition) {
    PartitionClear(m_partition);
    PartitionDestroy(m_partition);
    delete m_partition;
    m_partition = nullptr;
  }
  m_lights.UnlinkAll();
}

uint32_t CGrLightZone::Gather(uint32_t deviceId, const CGrBound& bound, uint32_t includeOmni,
                              uint32_t* mask, uint32_t* used) {
  uint32_t count = 0;
  // false when the slots ran out.
  auto take = [&](CGrLight* light) {
    if (light->m_near < UNATTENUATING_NEAR_DIST) {
      const float f = light->m_far;
      const Vec3& p = light->m_vector;
      // A box test, not a sphere test: a light at x = 768 with far distance 50 covers 718 to 818,
      // so a bound starting at x = 995 is skipped. Skipped lights count as success and use no
      // slot.
      if (!bound.IntersectsBox({p.x - f, p.y - f, p.z - f}, {p.x + f, p.y + f, p.z + f}))
        return true;
    }
    if (light->IsOmni() && !includeOmni) return true;
    uint32_t slot = light->AssignSlot(deviceId, *used);
    if (slot == GR_LIGHT_SLOTS) return false;
    *mask |= 1u << slot;
    *used |= 1u << slot;
    ++count;
    return true;
  };
  // Directional lights stand at the head of the list, so they get slots before the omni lights.
  for (CGrLight* light = m_lights.Head(); light; light = m_lights.Next(light)) {
    if (m_partition)
      ASSERTMSG(!light->IsOmni() || light->GetFarDist() == UNATTENUATING_NEAR_DIST,
                "!light->IsOmni() || light->GetFarDist() == UNATTENUATING_NEAR_DIST");
    // Bits already set in the masks stay set on failure, and the count is not recorded.
    if (!take(light)) return 0;
  }
  if (m_partition && includeOmni) {
    TArray<CGrLight*>& found = FindNear(m_partition, bound);
    for (CGrLight* light : found)
      if (!take(light)) return 0;
  }
  s_maxCount = std::max(s_maxCount, count);
  return 1;
}

// ---------------------------------------------------------------------------
// Operations

HGrLight GrLightCreate(uint32_t type, const uint8_t color[3], float intensity) {
  if (!s_defaultZone) s_defaultZone = new CGrLightZone(0);
  if (!s_currentZone) s_currentZone = s_defaultZone;
  // New lights go to the default zone even when another zone is current.
  CGrLightZone* zone = s_defaultZone;
  HGrLight light = CreateIn(zone, type, color, intensity);
  // A refused light leaves a default zone that nothing holds.
  if (!light && !zone->RefCount()) delete zone;
  return light;
}

HGrLight GrLightCreateInZone(HGrLightZone zone, uint32_t type, const uint8_t color[3],
                             float intensity) {
  return CreateIn(HandleGet<CGrLightZone>(zone, GR_LIGHT_ZONE_TAG), type, color, intensity);
}

void GrLightEnable(HGrLight handle) {
  CGrLight* light = Resolve(handle);
  // A repeated call changes nothing and does not cause a resend.
  if (light->m_enabled) return;
  light->m_enabled = 1;
  light->Relink();
  light->ReleaseSlot();
}

void GrLightDisable(HGrLight handle) {
  CGrLight* light = Resolve(handle);
  if (!light->m_enabled) return;
  light->m_enabled = 0;
  light->Relink();
  light->ReleaseSlot();
}

void GrLightSetColor(HGrLight handle, const uint8_t color[3], float intensity) {
  CGrLight* light = Resolve(handle);
  light->m_color = ColorOf(color, intensity);
  light->ReleaseSlot();
}

void GrLightSetSecondaryColor(HGrLight handle, const uint8_t color[3], float intensity) {
  CGrLight* light = Resolve(handle);
  light->m_color2 = ColorOf(color, intensity);
  light->ReleaseSlot();
}

void GrLightSetDirection(HGrLight handle, const Vec3& direction, uint32_t transform) {
  CGrLight* light = Resolve(handle);
  ASSERTMSG(light->m_type == GR_LIGHT_DIRECTIONAL, "m_type == GR_LIGHT_DIRECTIONAL");
  Vec3 d = direction;
  if (transform) GrTransformVectors(GR_TRANSFORM_WORLD, 0, 1, &d);
  // Normalised after the transform, since a world matrix with scale would change the length. No
  // Relink follows: a directional light's place does not depend on its direction.
  MathVec3NormalizeFast(&d);
  light->m_vector = d;
  light->ReleaseSlot();
}

void GrLightSetPosition(HGrLight handle, const Vec3& position, uint32_t transform) {
  CGrLight* light = Resolve(handle);
  ASSERTMSG(light->m_type != GR_LIGHT_DIRECTIONAL, "m_type != GR_LIGHT_DIRECTIONAL");
  Vec3 p = position;
  if (transform) GrTransformPoints(GR_TRANSFORM_WORLD, 0, 1, &p);
  // Compared after the transform and exactly, so setting an unchanged position each frame keeps
  // the slot valid.
  if (p.x == light->m_vector.x && p.y == light->m_vector.y && p.z == light->m_vector.z) return;
  light->m_vector = p;
  light->ReleaseSlot();
  light->Relink();
}

void GrLightSetDistances(HGrLight handle, float nearDist, float farDist) {
  CGrLight* light = Resolve(handle);
  ASSERTMSG(light->m_type != GR_LIGHT_DIRECTIONAL, "m_type != GR_LIGHT_DIRECTIONAL");
  if (nearDist == light->m_near && farDist == light->m_far) return;
  light->m_near = nearDist;
  light->m_far = farDist;
  light->ReleaseSlot();
  // A far distance going from infinite to 50 moves the light from the list into the partition, if
  // the zone has one; going back reverses that.
  light->Relink();
}

HGrLightZone GrLightZoneCreate(uint32_t flags) {
  ASSERT(PropIsInteractive());
  return HandleCreate(new CGrLightZone(flags), "HGrLightZone", GR_LIGHT_ZONE_TAG, nullptr,
                      nullptr);
}

void GrLightZoneSetPartition(HGrLightZone handle, const float rect[4], uint32_t chunkTilesXy) {
  // A null handle needs an existing default zone, which the first GrLightCreate makes.
  CGrLightZone* zone = handle ? HandleGet<CGrLightZone>(handle, GR_LIGHT_ZONE_TAG) : s_defaultZone;
  ASSERT(zone);
  // The lights the old partition held go back where their state says once the
  // new partition exists; dropping them with the old one would lose them.
  TArray<CGrLight*> moved(16);
  if (CPartition* old = zone->m_partition) {
    PartitionQuery(old, old->m_fullRange);
    PartitionCollect(old, &moved);
    PartitionClear(old);
    PartitionDestroy(old);
    delete old;
    zone->m_partition = nullptr;
  }
  auto* partition = new CPartition;
  PartitionInit(partition);
  // Tells the partition where its entry sits inside each CGrLight; needed before any light is
  // filed.
  partition->m_entryOffset = uint32_t(MemberOffset(&CGrLight::m_partition));
  partition->m_queryStamp = 0;
  PartitionCreate(partition, rect, chunkTilesXy);
  zone->m_partition = partition;
  for (CGrLight *light = zone->m_lights.Head(), *next; light; light = next) {
    // Fetched first because Relink takes the light off this list.
    next = zone->m_lights.Next(light);
    if (light->m_enabled && light->IsOmni() && light->m_far < UNATTENUATING_NEAR_DIST)
      light->Relink();
  }
  for (CGrLight* light : moved) light->Relink();
  moved.Free();
}

CGrLightZone* GrLightZoneSelect(HGrLightZone handle) {
  // Takes no reference; if the zone dies while selected, its destructor falls back to the default
  // zone.
  s_currentZone = ResolveZone(handle);
  return s_currentZone;
}

CGrLightZone* GrLightZoneSelectDefault() {
  s_currentZone = s_defaultZone;
  return s_currentZone;
}

CGrLightZone* GrLightZoneGetCurrent() { return s_currentZone; }

CGrLightZone* GrLightZoneFromHandle(HGrLightZone handle) { return ResolveZone(handle); }

CGrLight* GrLightFromHandle(HGrLight handle) { return Resolve(handle); }

// *used is not cleared, so across the models of one batch it protects slots already bound from
// being taken over, while *mask describes this model alone.
uint32_t GrLightGather(uint32_t deviceId, CGrLightZone* modelZone, CGrLightZone* extraZone,
                       const CGrBound& bound, uint32_t includeOmni, uint32_t* mask,
                       uint32_t* used) {
  *mask = 0;
  if (extraZone && !extraZone->Gather(deviceId, bound, includeOmni, mask, used)) return 0;
  CGrLightZone* zone = modelZone ? modelZone : s_currentZone;
  if (!zone) return 1;
  if (!zone->Gather(deviceId, bound, includeOmni, mask, used)) return 0;
  // The first test keeps the default zone from being gathered a second time.
  if (zone == s_defaultZone || (zone->m_flags & GR_LIGHT_ZONE_NO_DEFAULT)) return 1;
  if (s_defaultZone && !s_defaultZone->Gather(deviceId, bound, includeOmni, mask, used)) return 0;
  return 1;
}

void GrLightResetSlots() {
  for (uint32_t i = GR_LIGHT_SLOTS; i-- > 0;) {
    const uint32_t slot = s_slots.order[i];
    // Runs from the most recently used end; empty slots all lie at the front, so the first one met
    // ends the work. With three lights bound it clears three entries and stops at the fourth.
    if (!s_slots.light[slot]) break;
    s_slots.light[slot] = nullptr;
  }
}

void GrLightUpdateStats() {
  GrPerfAddEngineCounter(COUNTER_LIGHTS, s_maxCount);
  // Starts the next frame's maximum from zero.
  s_maxCount = 0;
}

uint32_t GrLightGetBatchWord() { return 0; }

const CGrLight* GrLightSlotLightForTest(uint32_t slot) { return s_slots.light[slot]; }

void GrLightSlotOrderForTest(uint8_t order[GR_LIGHT_SLOTS]) {
  memcpy(order, s_slots.order, GR_LIGHT_SLOTS);
}

uint32_t GrLightMaxCountForTest() { return s_maxCount; }
