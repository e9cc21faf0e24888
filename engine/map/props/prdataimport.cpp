// Import of the Bloated props payload: a 5-byte header, then the sections 0
// (placements), 1-3 (collision data), 4 (keys), optional 6 (texture names) and
// 255, read as a table of eight steps that stops at the first failure. The
// payload comes from downloaded maps: every read is tested against the end,
// every count times its record size is checked in 64 bits before anything is
// reserved, and every value the props would assert on fails the import.
#include <bit>
#include <cmath>
#include <cstring>

#include "base/rtl/assert.h"
#include "base/rtl/endian.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "engine/map/props/props.h"
#include "engine/map/props/prdata.h"
#include "engine/map/services/msbytes.h"
#include "engine/map/services/mschunk.h"
#include "engine/map/services/mspathpack.h"

namespace {

// The names index stays unbuilt until a step needs it: Placements builds it when there are props,
// otherwise TextureNames does. PropsImport creates props and destroys it when a step fails.
struct ImportContext {
  Props* props;
  const wchar* fileNames;
  uint32_t keepCollision;
  MsPathIndex names;
};

bool Fail(const char* why) { return PropsChunkFail(why); }

Vec3 LoadVec3(const uint8_t* p) { return {MsLoadF32(p), MsLoadF32(p + 4), MsLoadF32(p + 8)}; }

bool Header(ImportContext*, const uint8_t** cursor, const uint8_t* end) {
  if (end - *cursor < 5) return Fail("header");
  if (LoadU32(*cursor) != PROPS_SIGNATURE) return Fail("signature");
  const uint8_t version = (*cursor)[4];
  if (version != PROPS_VERSION && version != PROPS_VERSION_ALT) return Fail("version");
  *cursor += 5;
  return true;
}

// Records are bounded by the section's own length, and the cursor then jumps to the section end,
// so surplus bytes in the section are skipped.
bool Placements(ImportContext* c, const uint8_t** cursor, const uint8_t* end) {
  uint32_t length = 0;
  if (!MsChunkReadTag(MAP_STAGE_BLOAT, cursor, end, 0, &length)) return Fail("tag 0");
  const uint8_t* p = *cursor;
  const uint8_t* sectionEnd = p + length;
  if (sectionEnd - p < 2) return Fail("prop count");
  const uint32_t count = LoadU16(p);
  p += 2;
  if (count) {
    if (uint64_t(count) * PROPS_BLOATED_RECORD > uint64_t(sectionEnd - p))
      return Fail("placement records");
    MsPathIndexBuild(&c->names, c->fileNames);
    c->props->propArray.GrowSetCount(count, 0);
  }
  for (uint32_t i = 0; i < count; ++i) {
    if (sectionEnd - p < PROPS_BLOATED_RECORD) return Fail("placement record");
    // An unknown name index fails the import here, while in TextureNames it only leaves the
    // texture name null.
    const wchar* name = MsPathIndexGet(&c->names, LoadU16(p));
    if (!name) return Fail("model name index");
    const Vec3 position = LoadVec3(p + 2);
    const Vec3 up = LoadVec3(p + 14);
    const Vec3 forward = LoadVec3(p + 26);
    // The range test on this value is written negated so that NaN, for which both comparisons are
    // false, fails too.
    const float scale = MsLoadF32(p + 38);
    const float radius = MsLoadF32(p + 42);
    const uint32_t flags = p[46];
    const uint32_t outlineCount = p[47];
    // The model placement asserts 0 < scale < 10000.
    if (!(scale > 0 && scale < 10000)) return Fail("scale");
    p += PROPS_BLOATED_RECORD;
    if (uint64_t(outlineCount) * 8 > uint64_t(sectionEnd - p)) return Fail("outline points");
    IProps::Prop* prop = IProps::PropsAddProp(c->props, i, name, position, up, forward, scale,
                                              radius, flags);
    if (outlineCount) {
      prop->outlineCount = outlineCount;
      // An index, not a pointer, since the props share the pool and it grows with the pushes. It
      // is taken before them: outlines of 4 and 3 points, pushed into an empty pool, start at 0
      // and 4.
      prop->outlineFirst = c->props->outlinePool.Count();
      for (uint32_t k = 0; k < outlineCount; ++k, p += 8)
        c->props->outlinePool.Push(Vec2{MsLoadF32(p), MsLoadF32(p + 4)});
    }
  }
  *cursor = sectionEnd;
  return true;
}

// Sections 1-3: a u32 count and count records; copied only when the collision
// data is kept.
template <class T>
bool CollisionSection(ImportContext* c, const uint8_t** cursor, const uint8_t* end, unsigned tag,
                      unsigned recordBytes, TArray<T>* out,
                      void (*decode)(const uint8_t* p, T* value)) {
  uint32_t length = 0;
  if (!MsChunkReadTag(MAP_STAGE_BLOAT, cursor, end, tag, &length)) return Fail("collision tag");
  const uint8_t* p = *cursor;
  // Also keeps length - 4 below from wrapping round in unsigned arithmetic.
  if (length < 4) return Fail("collision count");
  const uint32_t count = LoadU32(p);
  if (uint64_t(count) * recordBytes > uint64_t(length - 4)) return Fail("collision records");
  // The checks above run either way, so a corrupt section fails the import even when its records
  // are dropped.
  if (c->keepCollision) {
    out->Clear();
    out->GrowSetCount(count, count);
    // The offset is widened because a 32-bit count times the record size can exceed 32 bits.
    for (uint32_t i = 0; i < count; ++i) decode(p + 4 + uint64_t(i) * recordBytes, &(*out)[i]);
  }
  *cursor = p + length;
  return true;
}

bool CollisionPoints(ImportContext* c, const uint8_t** cursor, const uint8_t* end) {
  return CollisionSection<MapCollisionPoint>(c, cursor, end, 1, 24, &c->props->collisionPoints,
                                             PropsDecodeCollisionPoint);
}

bool OutlineOwners(ImportContext* c, const uint8_t** cursor, const uint8_t* end) {
  return CollisionSection<uint16_t>(c, cursor, end, 2, 2, &c->props->outlineOwners,
                                    [](const uint8_t* p, uint16_t* v) { *v = LoadU16(p); });
}

bool PortalPoints(ImportContext* c, const uint8_t** cursor, const uint8_t* end) {
  return CollisionSection<Vec2>(c, cursor, end, 3, 8, &c->props->portalPoints,
                                [](const uint8_t* p, Vec2* v) {
                                  *v = Vec2{MsLoadF32(p), MsLoadF32(p + 4)};
                                });
}

// Has to follow Placements, as each prop index is tested against the filled propArray. A pair is
// the key value, then the prop index.
bool Keys(ImportContext* c, const uint8_t** cursor, const uint8_t* end) {
  uint32_t length = 0;
  if (!MsChunkReadTag(MAP_STAGE_BLOAT, cursor, end, 4, &length)) return Fail("tag 4");
  const uint8_t* p = *cursor;
  if (length < 2) return Fail("key count");
  const uint32_t count = LoadU16(p);
  if (uint64_t(count) * 4 > uint64_t(length - 2)) return Fail("key pairs");
  Props* props = c->props;
  // Rounds up to a power of two with a floor of 2: 0 pairs give 2 slots, 5 give 8, and 8 give 8.
  props->keyTable.SetSlotCount(std::bit_ceil(count < 2 ? 2u : count));
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* pair = p + 2 + 4 * i;
    const uint32_t propIndex = LoadU16(pair + 2);
    if (propIndex >= props->propArray.Count()) return Fail("key prop index");
    PropsKeyEntry* entry = props->keyPool.New();
    entry->m_value = LoadU16(pair);
    entry->propIndex = propIndex;
    props->keyTable.Add(entry);
    IProps::Prop* prop = props->propArray[propIndex];
    // If several pairs name the same prop, an entry is added to the table for each, and the prop
    // points to the last.
    prop->keyEntry = entry;
    if (!(prop->flags & PROP_FLAG_KEY_NO_SWITCH)) prop->flags |= PROP_FLAG_KEYED;
  }
  *cursor = p + length;
  return true;
}

bool TextureNames(ImportContext* c, const uint8_t** cursor, const uint8_t* end) {
  // 256 matches no section, so the step is skipped if the read below leaves tag unset. That read
  // moves a copy of the cursor, which leaves the real one on the tag for End.
  unsigned tag = 256;
  const uint8_t* at = *cursor;
  MsChunkReadAnyTag(MAP_STAGE_BLOAT, &at, end, &tag, nullptr);
  if (tag != 6) return true;
  uint32_t length = 0;
  if (!MsChunkReadTag(MAP_STAGE_BLOAT, cursor, end, 6, &length)) return Fail("tag 6");
  const uint8_t* p = *cursor;
  if (length < 3 || p[0] != 0) return Fail("texture names");
  const uint32_t count = LoadU16(p + 1);
  if (uint64_t(count) * 4 > uint64_t(length - 3)) return Fail("texture pairs");
  if (!c->names.m_names) MsPathIndexBuild(&c->names, c->fileNames);
  Props* props = c->props;
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* pair = p + 3 + 4 * i;
    // The order is the reverse of a key pair: prop index first, then name index.
    const uint32_t propIndex = LoadU16(pair);
    if (propIndex >= props->propArray.Count()) return Fail("texture prop index");
    IProps::Prop* prop = props->propArray[propIndex];
    // Releases the earlier string first, so a prop named twice doesn't leak it and the last pair
    // wins.
    FREE(prop->textureName);
    const wchar* name = MsPathIndexGet(&c->names, LoadU16(pair + 2));
    prop->textureName = name ? StrDup(name) : nullptr;
  }
  *cursor = p + length;
  return true;
}

bool End(ImportContext*, const uint8_t** cursor, const uint8_t* end) {
  if (!MsChunkReadTag(MAP_STAGE_BLOAT, cursor, end, 255, nullptr)) return Fail("tag 255");
  return true;
}

using ImportStep = bool (*)(ImportContext*, const uint8_t**, const uint8_t*);
// Keys and TextureNames look up props that Placements added, so it has to run before them. The
// order also follows the sections in the payload, with an absent section 6 passed over.
constexpr ImportStep kImportSteps[] = {Header,       Placements, CollisionPoints, OutlineOwners,
                                       PortalPoints, Keys,       TextureNames,    End};

}  // namespace

// The constant false lets a check log and fail in one return statement; both the bloat and the
// import steps go through it.
bool PropsChunkFail(const char* why) {
  LogMsgA(2, "Props: corrupt props chunk (%s)", why);
  return false;
}

// Reads 24 bytes without a test, in the order the bloat step appends them; CollisionSection checks
// the range before calling it.
void PropsDecodeCollisionPoint(const uint8_t* p, MapCollisionPoint* point) {
  point->x = MsLoadF32(p);
  point->y = MsLoadF32(p + 4);
  point->z = MsLoadF32(p + 8);
  point->outlineId = LoadU32(p + 12);
  point->flags = LoadU32(p + 16);
  point->portalId = LoadU16(p + 20);
  point->secondOutlineId = LoadU16(p + 22);
}

// Returns a new Props for the caller to keep, or null. A missing payload returns before one is
// created, and after a failed step the partly filled one is destroyed, so no half-read result gets
// out.
Props* PropsImport(const MapParams& params, unsigned bytes, const void* data,
                   const wchar* fileNames, uint32_t keepCollision) {
  // A chunk of only its dependency sub-chunk arrives with no payload.
  if (!bytes || !data) {
    Fail("no payload");
    return nullptr;
  }
  ImportContext context{PropsCreate(params.rect), fileNames, keepCollision, {}};
  const auto* cursor = static_cast<const uint8_t*>(data);
  const uint8_t* end = cursor + bytes;
  for (ImportStep step : kImportSteps)
    if (!step(&context, &cursor, end)) {
      PropsDestroy(context.props);
      return nullptr;
    }
  return context.props;
}
