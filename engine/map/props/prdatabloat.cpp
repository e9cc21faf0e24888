// Expansion of the Stripped props payload into the Bloated one: the packed
// angles become forward and up vectors, the scale byte a float, the outline
// offsets absolute points, and the collision outlines built from the prop
// models (sections 1-3) are added. Eight steps in order, stopping at the first
// failure; the output goes only into the caller's buffer.
#include <cmath>
#include <cstring>

#include "base/rtl/assert.h"
#include "base/rtl/endian.h"
#include "base/rtl/log.h"
#include "engine/map/props/prdata.h"
#include "engine/map/props/props.h"
#include "engine/map/services/msbytes.h"
#include "engine/map/services/mschunk.h"
#include "engine/map/services/msprogress.h"

namespace IProps {

// Byte 0 gives 0.0078125, not zero, so even the smallest scale passes the importer's scale > 0
// test; 128 gives 1.00390625 and 255 about 1.992.
float PropScaleFromByte(uint8_t s) { return float(s) * (1.9921875f / 256.0f) + 0.0078125f; }

// The byte counts 256ths of a full turn: 64 gives about 1.571, a quarter turn, and 255 stops one
// step short of the full circle.
float PropAngleFromByte(uint8_t a) { return float(a) * (6.2831854820251465f / 256.0f); }

// All-zero angles give forward (0, 1, 0) and up (0, 0, -1). For finite angles both results have
// unit length and stand at right angles, up to rounding, so they need no normalizing.
void PropAnglesToAxes(float a, float b, float c, Vec3* forward, Vec3* up) {
  const float sa = std::sin(a), ca = std::cos(a);
  const float sb = std::sin(b), cb = std::cos(b);
  const float sc = std::sin(c), cc = std::cos(c);
  *forward = {sc * cb - cc * sa * sb, cc * ca, -sc * sb - cc * sa * cb};
  *up = {-sb * ca, -sa, -ca * cb};
}

}  // namespace IProps

namespace {

constexpr int kStrip = MAP_STAGE_STRIP;
constexpr int kBloat = MAP_STAGE_BLOAT;

// State carried from step to step: Placements has the collision build fill the three arrays, and
// the next three steps write them out. The pointers are borrowed from the caller of PropsBloat.
struct BloatContext {
  const wchar* fileNames;
  MsProgress* progress;
  TArray<uint8_t>* dst;
  TArray<MapCollisionPoint> collisionPoints{64};
  TArray<uint16_t> outlineOwners{64};
  TArray<Vec3> portals{16};
};

bool Fail(const char* why) { return PropsChunkFail(why); }

void AppendVec3(TArray<uint8_t>* out, const Vec3& v) {
  MsAppendF32(out, v.x);
  MsAppendF32(out, v.y);
  MsAppendF32(out, v.z);
}

bool Header(BloatContext* c, const uint8_t** cursor, const uint8_t* end) {
  if (end - *cursor < 5) return Fail("header");
  if (LoadU32(*cursor) != PROPS_SIGNATURE) return Fail("signature");
  const uint8_t version = (*cursor)[4];
  if (version != PROPS_VERSION && version != PROPS_VERSION_ALT) return Fail("version");
  *cursor += 5;
  MsAppendU32(c->dst, PROPS_SIGNATURE);
  // The output is stamped with PROPS_VERSION whichever of the two accepted versions came in.
  MsAppendU8(c->dst, PROPS_VERSION);
  return true;
}

bool Placements(BloatContext* c, const uint8_t** cursor, const uint8_t* end) {
  if (!MsChunkReadTag(kStrip, cursor, end, 0, nullptr)) return Fail("tag 0");
  const uint8_t* p = *cursor;
  if (end - p < 2) return Fail("prop count");
  const uint32_t count = LoadU16(p);
  p += 2;
  TArray<uint8_t>* dst = c->dst;
  // The section length depends on outline counts still to be read, so the tag is written with
  // length 0 and MsChunkEndTag closes it through this offset.
  size_t lengthOffset = 0;
  MsChunkWriteTag(kBloat, 0, 0, &lengthOffset, dst);
  MsAppendU16(dst, uint16_t(count));
  // With no props the collision build is skipped, its arrays stay empty, and sections 1-3 are
  // still written with a count of 0.
  if (count) {
    if (uint64_t(count) * PROPS_STRIPPED_RECORD > uint64_t(end - p)) return Fail("placements");
    // Kept as an offset because appending may move the buffer; the pointers for the collision
    // build are formed only after the last append.
    const unsigned recordsAt = dst->Count();
    dst->ReserveExtra(PROPS_BLOATED_RECORD * count);
    for (uint32_t i = 0; i < count; ++i) {
      // Needed again per record: the test above counted fixed records only, and the outline points
      // in between use up bytes too.
      if (end - p < PROPS_STRIPPED_RECORD) return Fail("placement record");
      const uint32_t outlineCount = p[19];
      if (uint64_t(end - p - PROPS_STRIPPED_RECORD) < uint64_t(outlineCount) * 4)
        return Fail("outline points");
      const Vec3 position{MsLoadF32(p + 2), MsLoadF32(p + 6), MsLoadF32(p + 10)};
      Vec3 forward, up;
      IProps::PropAnglesToAxes(IProps::PropAngleFromByte(p[14]), IProps::PropAngleFromByte(p[15]),
                               IProps::PropAngleFromByte(p[16]), &forward, &up);
      MsAppendU16(dst, LoadU16(p));
      AppendVec3(dst, position);
      // Up goes before forward, the reverse of PropAnglesToAxes; the importer reads up at offset
      // 14 and forward at 26.
      AppendVec3(dst, up);
      AppendVec3(dst, forward);
      MsAppendF32(dst, IProps::PropScaleFromByte(p[17]));
      MsAppendF32(dst, 0.0f);  // the radius, written by the collision build
      MsAppendU8(dst, p[18]);
      MsAppendU8(dst, uint8_t(outlineCount));
      p += PROPS_STRIPPED_RECORD;
      for (uint32_t k = 0; k < outlineCount; ++k, p += 4) {
        // The offsets are signed: 0xFFF6 is -10, so with position.x at 100 the point lies at 90.
        MsAppendF32(dst, position.x + float(int16_t(LoadU16(p))));
        MsAppendF32(dst, position.y + float(int16_t(LoadU16(p + 2))));
      }
    }
    if (!IProps::PropsBuildCollision(count, dst->Data() + recordsAt, dst->Data() + dst->Count(),
                                     c->fileNames, c->progress, &c->collisionPoints,
                                     &c->outlineOwners, &c->portals))
      return Fail("collision outlines");
  }
  MsChunkEndTag(kBloat, lengthOffset, dst);
  *cursor = p;
  return true;
}

// A section of a u32 count and count records.
template <class T>
bool WriteSection(BloatContext* c, unsigned tag, unsigned recordBytes, const TArray<T>& records,
                  void (*write)(TArray<uint8_t>* out, const T& value)) {
  // The 4 is for the count. The length is written before the records, so recordBytes has to equal
  // what write appends: 100 records of 24 bytes announce 2404.
  const uint64_t length = 4 + uint64_t(records.Count()) * recordBytes;
  if (length > 0xFFFFFFFFu) return Fail("collision section size");
  MsChunkWriteTag(kBloat, tag, uint32_t(length), nullptr, c->dst);
  MsAppendU32(c->dst, records.Count());
  for (const T& value : records) write(c->dst, value);
  return true;
}

// Takes nothing from the input, so the cursor stays put for Keys. The field order has to match
// PropsDecodeCollisionPoint.
bool CollisionPoints(BloatContext* c, const uint8_t**, const uint8_t*) {
  return WriteSection<MapCollisionPoint>(
      c, 1, PROPS_COLLISION_POINT_BYTES, c->collisionPoints,
      [](TArray<uint8_t>* out, const MapCollisionPoint& point) {
        MsAppendF32(out, point.x);
        MsAppendF32(out, point.y);
        MsAppendF32(out, point.z);
        MsAppendU32(out, point.outlineId);
        MsAppendU32(out, point.flags);
        MsAppendU16(out, point.portalId);
        MsAppendU16(out, point.secondOutlineId);
      });
}

bool OutlineOwners(BloatContext* c, const uint8_t**, const uint8_t*) {
  return WriteSection<uint16_t>(c, 2, 2, c->outlineOwners,
                                [](TArray<uint8_t>* out, const uint16_t& owner) {
                                  MsAppendU16(out, owner);
                                });
}

bool PortalPoints(BloatContext* c, const uint8_t**, const uint8_t*) {
  // Only x and y are stored, which makes the record 8 bytes; the importer reads it as a Vec2.
  return WriteSection<Vec3>(c, 3, 8, c->portals, [](TArray<uint8_t>* out, const Vec3& point) {
    MsAppendF32(out, point.x);
    MsAppendF32(out, point.y);
  });
}

// Copies count x pairBytes after a header of headerBytes (the count last).
bool CopyPairs(BloatContext* c, const uint8_t** cursor, const uint8_t* end, unsigned tag,
               unsigned headerBytes) {
  const uint8_t* p = *cursor;
  if (end - p < headerBytes) return Fail("pair count");
  // The count sits at p for Keys and at p + 1 for TextureNames, whose header starts with a zero
  // byte. There, 5 pairs give 3 + 20 = 23 bytes to copy.
  const uint32_t count = LoadU16(p + headerBytes - 2);
  const uint64_t length = headerBytes + uint64_t(count) * 4;
  if (length > uint64_t(end - p)) return Fail("pairs");
  MsChunkWriteTag(kBloat, tag, uint32_t(length), nullptr, c->dst);
  MsAppendBytes(c->dst, p, unsigned(length));
  *cursor = p + length;
  return true;
}

bool Keys(BloatContext* c, const uint8_t** cursor, const uint8_t* end) {
  if (!MsChunkReadTag(kStrip, cursor, end, 4, nullptr)) return Fail("tag 4");
  return CopyPairs(c, cursor, end, 4, 2);
}

bool TextureNames(BloatContext* c, const uint8_t** cursor, const uint8_t* end) {
  // The section is optional: on another tag the cursor is left where it is, so End reads that same
  // byte.
  if (*cursor >= end || **cursor != 6) return true;
  ++*cursor;
  // The zero byte is tested but not consumed, because CopyPairs copies it as part of the 3-byte
  // header.
  if (*cursor >= end || **cursor != 0) return Fail("texture names");
  return CopyPairs(c, cursor, end, 6, 3);
}

bool End(BloatContext* c, const uint8_t** cursor, const uint8_t* end) {
  if (!MsChunkReadTag(kStrip, cursor, end, 255, nullptr)) return Fail("tag 255");
  MsChunkWriteTag(kBloat, 255, 0, nullptr, c->dst);
  return true;
}

using BloatStep = bool (*)(BloatContext*, const uint8_t**, const uint8_t*);
// Placements has to come before the three collision steps, which write what it gathered. The order
// is also the section order the importer's table expects.
constexpr BloatStep kBloatSteps[] = {Header,       Placements, CollisionPoints, OutlineOwners,
                                     PortalPoints, Keys,       TextureNames,    End};

}  // namespace

// Appends to dst without clearing it. When a step fails, what earlier steps wrote stays there, so
// the content counts only when the result is true.
bool PropsBloat(const MapParams&, unsigned bytes, const void* data, const wchar* fileNames,
                MsProgress* progress, TArray<uint8_t>* dst) {
  ASSERTMSG(dst, "buffer");
  // A chunk of only its dependency sub-chunk arrives with no payload.
  if (!bytes || !data) return Fail("no payload");
  BloatContext context{fileNames, progress, dst};
  const auto* cursor = static_cast<const uint8_t*>(data);
  const uint8_t* end = cursor + bytes;
  for (BloatStep step : kBloatSteps)
    if (!step(&context, &cursor, end)) return false;
  return true;
}
