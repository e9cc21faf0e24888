// The props' collision outlines, built once when a map is expanded: each
// prop's placement outline (zero-id points) and its model's outlines (stream
// 11 of the model file, chunk 4004), merged along straight edges, turned,
// scaled, placed and snapped to whole units, with outline ids, portal ids and
// the owner of each outline id made unique across the map. Path finding walks
// around the result.
//
// A model outline record is read byte by byte: byte 0 the outline id, byte 1
// the flags (0x01 keeps a corner, 0x02 ends an outline), byte 2 the portal id,
// byte 3 the second outline id, then x, y, z. The model debug view reads the
// same bytes as a 16-bit flag word and a kind; the two readings differ.
#include <cmath>
#include <cstring>

#include "base/rtl/assert.h"
#include "base/rtl/endian.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/math.h"
#include "base/rtl/str.h"
#include "engine/map/props/prdata.h"
#include "engine/map/props/props.h"
#include "engine/map/services/msbytes.h"
#include "engine/map/services/msprogress.h"
#include "engine/map/services/mspathpack.h"
#include "engine/model/mdlcollide.h"

namespace IProps {

namespace {

// Collision point flags.
constexpr uint32_t kKeepCorner = 0x01;
constexpr uint32_t kOutlineEnd = 0x02;
constexpr uint32_t kPortal = 0x04;
// Points farther from the line than this are corners.
constexpr float kStraightTolerance = 2.0f;
// What MathRound takes.
constexpr float kCoordinateLimit = float(0x1FFFFF);

struct ModelPoint {
  uint8_t outlineId, flags, portalId, secondId;
  float x, y, z;
};

ModelPoint DecodeModelPoint(const MdlCollisionRecord& record) {
  const uint8_t* b = record.bytes;
  return {b[0], b[1], b[2], b[3], MsLoadF32(b + 4), MsLoadF32(b + 8), MsLoadF32(b + 12)};
}

struct CachedModel : THashKeyStrICopy {
  explicit CachedModel(const wchar* name) : THashKeyStrICopy(name) {}
  uint32_t first = 0, count = 0;
  float radius = 0;
  THashLink<CachedModel> link;
};

struct Builder {
  uint32_t outlineBase = 0, portalBase = 0;
  TArray<uint16_t>* owners = nullptr;
  TArray<MapCollisionPoint> zeroIds{64};
  TArray<MapCollisionPoint> outlines{256};
  HASHTABLE_DECLARE(CachedModel, THashKeyStrICopy, link) cache;
  TArray<ModelPoint> modelPoints{256};
  TArray<ModelPoint> m_tmpPointArray{64};
  bool rangeLogged = false;

  Builder() = default;
  Builder(const Builder&) = delete;
  Builder& operator=(const Builder&) = delete;
  ~Builder() {
    while (CachedModel* model = cache.Head()) {
      cache.Remove(model);
      delete model;
    }
  }
};

float RecordWordFloat(const MdlCollisionRecord& record, unsigned word) {
  return MsLoadF32(record.bytes + 4 * word);
}

const CachedModel* PropCollisionGetModel(Builder* builder, const wchar* name) {
  if (const CachedModel* model = HashFindStrI(&builder->cache, name)) return model;
  auto* model = new CachedModel(name);
  builder->cache.Add(model);
  model->first = builder->modelPoints.Count();
  // A file id the archive lacks contributes nothing (the name comes from the
  // downloaded map).
  const uint32_t fileId = FileIdFromPath(name);
  if (fileId && !FileArchiveHasFile(nullptr, fileId, 0)) {
    LogMsgA(2, "Prop FileExists: %08x", fileId);
    return model;
  }
  HandleRec* file = ModelOpenCollisionFile(name, nullptr);
  if (!file) return model;
  TArray<MdlCollisionRecord> shapes(64), cylinders(4);
  ModelReadCollisionData(file, nullptr, nullptr, &shapes, &cylinders);
  HandleClose(file);
  for (const MdlCollisionRecord& record : shapes) builder->modelPoints.Push(DecodeModelPoint(record));
  model->count = shapes.Count();
  bool keyed = false;
  for (const MdlCollisionRecord& record : cylinders)
    if (LoadU32(record.bytes) == 0) {
      model->radius = RecordWordFloat(record, 1);
      keyed = true;
      break;
    }
  if (!keyed && cylinders.Count()) model->radius = RecordWordFloat(*cylinders.Last(), 1);
  return model;
}

bool SameRun(const ModelPoint& a, const ModelPoint& q) {
  return !(q.flags & kOutlineEnd) && q.flags == a.flags && q.outlineId == a.outlineId &&
         q.portalId == a.portalId;
}

// Is q within the tolerance of the line through a and n?
bool OnLine(const ModelPoint& a, const ModelPoint& q, const ModelPoint& n) {
  const float nx = n.y - a.y, ny = a.x - n.x;
  float scale = nx * nx + ny * ny;
  MathInvSqrt(scale);
  const float distance = ((q.x - a.x) * nx + (q.y - a.y) * ny) * scale;
  return std::fabs(distance) < kStraightTolerance;
}

}  // namespace

// Fills the scratch array from the model points, dropping points on straight
// edges.
void PropCollisionMergeOutline(Builder* builder, const ModelPoint* first, const ModelPoint* last) {
  const ModelPoint* a = first;
  while (a < last) {
    builder->m_tmpPointArray.Push(*a);
    if (a->flags & (kKeepCorner | kOutlineEnd)) {
      ++a;
      continue;
    }
    const ModelPoint* q = a + 1;
    const ModelPoint* n = q + 1;
    while (n < last && SameRun(*a, *q) && OnLine(*a, *q, *n)) {
      ++q;
      ++n;
    }
    a = q;
  }
}

void PropCollisionAddOutline(Builder* builder, uint32_t propIndex, const ModelPoint* points,
                             uint32_t count, const Vec3& position, float fx, float fy, float u) {
  ASSERTMSG(!builder->m_tmpPointArray.Count(), "!m_tmpPointArray.Count()");
  PropCollisionMergeOutline(builder, points, points + count);
  const unsigned zeroIdsBefore = builder->zeroIds.Count();
  const unsigned outlinesBefore = builder->outlines.Count();
  Vec3 previous{INFINITY, INFINITY, INFINITY};
  uint32_t previousId = 255, previousFlags = 0;
  uint32_t maxOutline = 0, maxPortal = 0;
  bool outside = false;
  for (const ModelPoint& p : builder->m_tmpPointArray) {
    const float fxTurned = position.x + u * (fy * p.x + fx * p.y);
    const float fyTurned = position.y + u * (fy * p.y - fx * p.x);
    // MathRound takes |v| <= 0x1FFFFF; a corner outside (or none) drops the
    // model outline of this prop.
    if (!(std::fabs(fxTurned) <= kCoordinateLimit && std::fabs(fyTurned) <= kCoordinateLimit)) {
      outside = true;
      break;
    }
    const Vec3 at{float(MathRound(fxTurned)), float(MathRound(fyTurned)), position.z + u * p.z};
    if (at.x == previous.x && at.y == previous.y && at.z == previous.z &&
        p.outlineId == previousId && !(previousFlags & kOutlineEnd))
      continue;
    MapCollisionPoint point{};
    point.x = at.x;
    point.y = at.y;
    point.z = at.z;
    point.outlineId = p.outlineId ? p.outlineId + builder->outlineBase : 0;
    point.flags = p.flags;
    if (p.portalId) {
      point.flags |= kPortal;
      point.portalId = uint16_t(p.portalId + builder->portalBase);
      point.secondOutlineId = p.secondId ? uint16_t(p.secondId + builder->outlineBase) : 0;
    }
    (p.outlineId ? builder->outlines : builder->zeroIds).Push(point);
    if (p.outlineId > maxOutline) maxOutline = p.outlineId;
    if (p.portalId > maxPortal) maxPortal = p.portalId;
    previous = at;
    previousId = p.outlineId;
    previousFlags = p.flags;
  }
  builder->m_tmpPointArray.Clear();
  if (outside) {
    builder->zeroIds.Cut(zeroIdsBefore);
    builder->outlines.Cut(outlinesBefore);
    if (!builder->rangeLogged)
      LogMsgA(2, "Props: prop %u outline outside the coordinate range", propIndex);
    builder->rangeLogged = true;
    return;
  }
  builder->portalBase += maxPortal;
  if (maxOutline) {
    TArray<uint16_t>* owners = builder->owners;
    const unsigned from = owners->Count();
    const unsigned want = builder->outlineBase + maxOutline + 1;
    if (want > from) {
      owners->SetCount(want);
      for (unsigned i = from; i < want; ++i) (*owners)[i] = 0;
    }
    for (uint32_t id = 1; id <= maxOutline; ++id)
      (*owners)[builder->outlineBase + id] = uint16_t(propIndex);
    builder->outlineBase += maxOutline;
  }
}

bool PropsBuildCollision(uint32_t nProps, uint8_t* records, const uint8_t* end,
                         const wchar* fileNames, MsProgress* progress,
                         TArray<MapCollisionPoint>* collisionPoints,
                         TArray<uint16_t>* outlineOwners, TArray<Vec3>* portals) {
  if (nProps && !fileNames) {
    LogMsgA(2, "Props: props without a file name list");
    return false;
  }
  MsPathIndex names;
  MsPathIndexBuild(&names, fileNames);
  Builder builder;
  builder.owners = outlineOwners;
  uint8_t* p = records;
  for (uint32_t i = 0; i < nProps; ++i) {
    if (end - p < PROPS_BLOATED_RECORD) return false;
    const uint32_t outlineCount = p[47];
    if (uint64_t(end - p - PROPS_BLOATED_RECORD) < uint64_t(outlineCount) * 8) return false;
    const wchar* name = MsPathIndexGet(&names, LoadU16(p));
    if (!name) return false;
    const CachedModel* model = PropCollisionGetModel(&builder, name);
    const Vec3 position{MsLoadF32(p + 2), MsLoadF32(p + 6), MsLoadF32(p + 10)};
    const float fx = MsLoadF32(p + 26), fy = MsLoadF32(p + 30);
    const float scale = MsLoadF32(p + 38);
    const uint32_t flags = p[46];
    // The placement's own outline.
    const uint8_t* outline = p + PROPS_BLOATED_RECORD;
    for (uint32_t k = 0; k < outlineCount; ++k) {
      MapCollisionPoint point{};
      point.x = MsLoadF32(outline + 8 * k);
      point.y = MsLoadF32(outline + 8 * k + 4);
      if (k + 1 == outlineCount) point.flags = kOutlineEnd;
      builder.zeroIds.Push(point);
    }
    const float radius = scale * model->radius;
    uint32_t bits;
    memcpy(&bits, &radius, 4);
    StoreU32(p + PROPS_BLOATED_RADIUS, bits);
    if (model->count && !(flags & PROP_FLAG_NO_MODEL_OUTLINE))
      PropCollisionAddOutline(&builder, i, builder.modelPoints.Data() + model->first, model->count,
                              position, fx, fy, scale);
    if (progress) {
      MsProgressPush(progress, 1.0f / float(nProps));
      MsProgressPop(progress);
    }
    p += PROPS_BLOATED_RECORD + 8 * outlineCount;
  }
  for (const MapCollisionPoint& point : builder.zeroIds) collisionPoints->Push(point);
  for (const MapCollisionPoint& point : builder.outlines) collisionPoints->Push(point);
  const unsigned zeroCount = builder.zeroIds.Count();
  for (unsigned j = 0; j + 1 < zeroCount; ++j) {
    const MapCollisionPoint& a = builder.zeroIds[j];
    if (!(a.flags & kPortal)) continue;
    const MapCollisionPoint& b = builder.zeroIds[j + 1];
    portals->Push(Vec3{a.x, a.y, a.z});
    portals->Push(Vec3{b.x, b.y, b.z});
  }
  return true;
}

}  // namespace IProps
