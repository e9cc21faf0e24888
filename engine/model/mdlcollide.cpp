// Model collision: the collision stream's readers and the layer queries.
#include "engine/model/mdlcollide.h"

#include <cmath>
#include <cstring>

#include "base/rtl/assert.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/math.h"
#include "base/services/riff.h"
#include "engine/gr/grfvf.h"
#include "engine/gr/grgeo.h"
#include "engine/gr/grtransform.h"
#include "engine/model/mdlchunklock.h"
#include "engine/model/mdlformat.h"
#include "engine/model/mdlload.h"
#include "engine/model/mdlplace.h"

namespace {

// Asks for the stream before opening it. When it is absent no open call runs that could set
// *error, so the code is set here.
HFile OpenStream11(uint32_t fileId, unsigned* error) {
  if (!FileArchiveHasFile(nullptr, fileId, MDL_STREAM_COLLISION)) {
    *error = 2;
    return nullptr;
  }
  return FileOpenArchiveId(nullptr, fileId, MDL_STREAM_COLLISION, FILE_OPEN_READ, error);
}

// The collision chunk file of an open file, under the file's lock while it lives.
class CollisionRiff {
 public:
  // Each step needs the one before, and a failure leaves m_riff null, which Get() passes on. The
  // constructor reports nothing else, so callers must test Get() before reading chunks.
  explicit CollisionRiff(HFile file) : m_file(file) {
    if (!file) return;
    unsigned bytes = 0;
    m_data = FileLock(file, &bytes);
    if (!m_data) return;
    m_riff = RiffOpen(RIFF_OPEN_INPLACE, bytes, m_data);
    // A chunk file of another type is closed at once and treated like none; the lock stays until
    // the destructor.
    if (m_riff && RiffGetFileType(m_riff) != MDL_RIFF_TYPE) {
      HandleClose(m_riff);
      m_riff = nullptr;
    }
  }
  // The order matters: the chunk file was opened in place on the locked bytes, so it must be
  // closed before they are unlocked.
  ~CollisionRiff() {
    HandleCloseSafe(m_riff);
    if (m_data) FileUnlock(m_file, m_data);
  }
  // A copy would close the same handle and release the same lock a second time.
  CollisionRiff(const CollisionRiff&) = delete;
  CollisionRiff& operator=(const CollisionRiff&) = delete;
  HRiff Get() const { return m_riff; }

 private:
  HFile m_file;
  const void* m_data = nullptr;
  HRiff m_riff = nullptr;
};

// Appends the count records after {version, count} when the chunk holds them all.
void AppendRecords(HRiff riff, uint32_t id, uint32_t version, bool countNonZero,
                   TArray<MdlCollisionRecord>* out) {
  MdlChunkLock chunk(riff, id);
  // The size test comes first, so the version and count are read only when both are present.
  if (chunk.Bytes() < 8 || LoadU32(chunk.Data()) != version) return;
  const uint32_t count = LoadU32(chunk.Data() + 4);
  if (countNonZero && !count) return;
  // Computed in 64 bits, so a huge count cannot wrap to a small size. Nothing has been appended
  // yet, so a chunk that is too short leaves out as it was.
  if (8 + uint64_t(count) * sizeof(MdlCollisionRecord) > chunk.Bytes()) return;
  const unsigned first = out->Count();
  out->GrowSetCount(first + count, first + count);
  // Data() is asked for after the growth, which may have moved the array. Records already in it
  // stay in front of the new ones.
  if (count) memcpy(out->Data() + first, chunk.Data() + 8, size_t(count) * sizeof(MdlCollisionRecord));
}

// A model without geometry counts as having no layers, so the loops and range checks below need no
// null test of their own.
uint32_t LayerCount(const CModelGeometry* g) { return g ? uint32_t(g->m_collision.size()) : 0; }

// The shared work of the triangle query.
TArray<Vec3> s_corners;
// Both arrays are shared by all calls of ModelGetCollisionGeoset and overwritten by them, so two
// calls must not overlap.
TArray<uint16_t> s_indices;

}  // namespace

// A path that yields a file id is looked up in the archive; an id of 0 means an ordinary file. The
// returned handle is left open for the caller.
HandleRec* ModelOpenCollisionFile(const wchar* name, unsigned* errorOut) {
  unsigned error = 0;
  HFile file = nullptr;
  if (uint32_t fileId = FileIdFromPath(name)) {
    // The collision stream, made from the downloaded stream when missing.
    file = OpenStream11(fileId, &error);
    // The second attempt runs only if the expansion reports success; otherwise the error of the
    // first attempt is what gets reported.
    if (!file && ModelExpandFromStream0(fileId)) file = OpenStream11(fileId, &error);
  } else {
    file = FileOpen(name, FILE_OPEN_READ, &error);
  }
  // error may still hold the code of a failed first attempt, so success is reported as 0
  // explicitly.
  if (errorOut) *errorOut = file ? 0 : error;
  if (!file) {
    CFileDisplayName display(name);
    LogMsgA(2, "Model: collision data for model file '%S' could not be opened (%u)", display.Get(), error);
  }
  return file;
}

void ModelReadCollisionData(HandleRec* file, uint32_t* skeletonFlags, uint32_t* geometryFlags,
                            TArray<MdlCollisionRecord>* shapes, TArray<MdlCollisionRecord>* cylinders) {
  // Returns before the flags are cleared: without a file the caller's values stay untouched.
  if (!file) return;
  // Both flags are 0 unless a valid 4012 holds them, also when the stream is
  // no chunk file of the model type (it reads as empty).
  if (skeletonFlags) *skeletonFlags = 0;
  if (geometryFlags) *geometryFlags = 0;
  CollisionRiff riff(file);
  if (!riff.Get()) return;
  if (skeletonFlags || geometryFlags) {
    MdlChunkLock chunk(riff.Get(), MDL_CHUNK_CLASS_FLAGS);
    // Twelve bytes hold the version, the geometry flags and then the skeleton flags, the reverse
    // of the parameter order.
    if (chunk.Bytes() >= 12 && LoadU32(chunk.Data()) == 1) {
      if (geometryFlags) *geometryFlags = LoadU32(chunk.Data() + 4);
      if (skeletonFlags) *skeletonFlags = LoadU32(chunk.Data() + 8);
    }
  }
  // The two chunks are read independently, so an unusable shapes chunk does not keep the cylinders
  // from being added.
  if (shapes) AppendRecords(riff.Get(), MDL_CHUNK_SHAPES, 2, false, shapes);
  if (cylinders) AppendRecords(riff.Get(), MDL_CHUNK_CYLINDERS, 1, true, cylinders);
}

// Appends one entry to flags and planeCounts per record and joins the planes of all records in one
// array. To find a record's planes, add up the counts before it. Records read before a damaged one
// are kept.
void ModelReadCollisionPlanes(HandleRec* file, TArray<uint32_t>* flags, TArray<uint32_t>* planeCounts,
                              TArray<MdlCollisionPlane>* planes) {
  ASSERTMSG(flags, "flags");
  ASSERTMSG(planeCounts, "planeCounts");
  ASSERTMSG(planes, "planes");
  if (!file) return;
  CollisionRiff riff(file);
  if (!riff.Get()) return;
  MdlChunkLock chunk(riff.Get(), MDL_CHUNK_PLANES);
  if (chunk.Bytes() < 8 || LoadU32(chunk.Data()) != 1) return;
  static const uint32_t kKindFlags[] = {12, 13, 14, 4, 8};
  const uint32_t count = LoadU32(chunk.Data() + 4);
  uint64_t offset = 8;
  for (uint32_t i = 0; i < count && offset + 8 <= chunk.Bytes(); ++i) {
    const uint8_t* p = chunk.Data() + offset;
    const uint32_t kind = LoadU32(p);
    const uint32_t c = LoadU32(p + 4);
    // The record's end, in 64 bits: a huge plane count cannot wrap it back inside.
    const uint64_t end = offset + 8 + uint64_t(c) * sizeof(MdlCollisionPlane);
    // Tested before anything is added, so the three arrays stay in step, and before kind is used
    // as an index into the five flags.
    if (end > chunk.Bytes() || kind >= 5) break;
    flags->Add(kKindFlags[kind]);
    planeCounts->Add(c);
    const unsigned first = planes->Count();
    planes->GrowSetCount(first + c, first + c);
    if (c) memcpy(planes->Data() + first, p + 8, size_t(c) * sizeof(MdlCollisionPlane));
    offset = end;
  }
}

uint32_t ModelIntersectCollision(HModel model, const float* origin, const float* direction, float radius,
                                 float* dist, uint32_t* layer) {
  ASSERTMSG(dist, "dist");
  ASSERTMSG(layer, "layer");
  CModel* m = ModelFromHandle(model);
  ModelLoadWorldTransform(m, false);
  const CModelGeometry* g = m->m_geom;
  const float given = *dist;
  const Vec3 o{origin[0], origin[1], origin[2]};
  const Vec3 d{direction[0], direction[1], direction[2]};
  // The first layer in index order that is hit wins, even if a later one is nearer. Layers are
  // reported from 1, so that 0 can mean no hit.
  for (uint32_t i = 0; i < LayerCount(g); ++i) {
    // Each layer starts from the caller's limit in a copy, so *dist keeps its value when nothing
    // is hit.
    float layerDist = given;
    if (GrGeosetIntersectCylinder(g->m_collision[i], o, d, radius, &layerDist)) {
      *dist = layerDist;
      *layer = i + 1;
      return 1;
    }
  }
  *layer = 0;
  return 0;
}

uint32_t ModelGetCollisionHeight(HModel model, const float* point, uint32_t layer, float radius,
                                 float* height) {
  ASSERTMSG(layer, "layer");
  ASSERTMSG(height, "height");
  CModel* m = ModelFromHandle(model);
  const CModelGeometry* g = m->m_geom;
  // Layers count from 1, as ModelIntersectCollision reports them. 0 must be caught first, since 0
  // − 1 would wrap to the largest uint32_t.
  if (!layer || layer - 1 >= LayerCount(g)) return 0;
  ModelLoadWorldTransform(m, false);
  float dist = INFINITY;
  // The ray starts at the point's z less the rise and runs towards +z, so the height is that start
  // plus the distance. For a point at z 100 and a hit at distance 12 it is 112 less the rise. The
  // infinite limit accepts a hit at any distance.
  const Vec3 o{point[0], point[1], point[2] - MDL_COLLISION_QUERY_RISE};
  if (!GrGeosetIntersectCylinder(g->m_collision[layer - 1], o, Vec3{0, 0, 1}, radius, &dist)) return 0;
  *height = (point[2] - MDL_COLLISION_QUERY_RISE) + dist;
  return 1;
}

// The caller keeps geoset and checksum between calls: they describe the previous result and are
// replaced only when the triangles differ. The return value equals *geosetChanged. A layer out of
// range reports no change and leaves both as they are.
uint32_t ModelGetCollisionGeoset(HModel model, const float* point, uint32_t layer, float radius,
                                 HandleRec** geoset, uint32_t* checksum, uint32_t* geosetChanged) {
  ASSERTMSG(geoset, "geoset");
  ASSERTMSG(checksum, "checksum");
  ASSERTMSG(geosetChanged, "geosetChanged");
  CModel* m = ModelFromHandle(model);
  const CModelGeometry* g = m->m_geom;
  ASSERTMSG(layer && layer - 1 < LayerCount(g), "layer < m_collisionCount");
  if (!layer || layer - 1 >= LayerCount(g)) return *geosetChanged = 0;
  ModelLoadWorldTransform(m, false);
  // 1.
  s_corners.Cut(0);
  const Vec3 o{point[0], point[1], point[2] - MDL_COLLISION_QUERY_RISE};
  GrGeosetCollectTriangles(g->m_collision[layer - 1], o, Vec3{0, 0, 1}, radius, &s_corners);
  // 2.
  if (!s_corners.Count()) {
    *checksum = 0;
    // No triangles in reach: the old geoset is released and the handle cleared, so the caller is
    // left with none. This is reported as a change, even if there was none before.
    HandleCloseSafe(*geoset);
    *geoset = nullptr;
    return *geosetChanged = 1;
  }
  // More corners than 16-bit indices can name: the first triangles stay.
  constexpr unsigned kMaxCorners = 3 * MDL_COLLISION_GEOSET_MAX_TRIANGLES;
  if (s_corners.Count() > kMaxCorners) {
    LOG_MSG_ONCE_A(1, "Model: collision geoset cut to %u of %u triangles", MDL_COLLISION_GEOSET_MAX_TRIANGLES,
                   s_corners.Count() / 3);
    // The limit is a multiple of 3, so the cut falls between triangles.
    s_corners.Cut(kMaxCorners);
  }
  // 3.
  const unsigned count = s_corners.Count();
  // Transformed in place before the checksum is taken, so moving the model changes the sum even
  // when the same triangles are found.
  GrTransformPoints(GR_TRANSFORM_WORLD, 0, count, s_corners.Data());
  uint32_t h = count;
  for (unsigned i = 0; i < count; ++i) {
    uint32_t x, y, z;
    memcpy(&x, &s_corners[i].x, 4);
    memcpy(&y, &s_corners[i].y, 4);
    memcpy(&z, &s_corners[i].z, 4);
    // Mixes the raw float bits, and the shift makes the order of the points count. With 3 corners
    // and a first point of (1, 0, 0) the first step gives 0x30 ^ 0x3F800000 = 0x3F800030.
    h = (h << 4) ^ x ^ y ^ z;
  }
  // 4.
  if (h == *checksum) return *geosetChanged = 0;
  // 5.
  s_indices.GrowSetCount(count, count);
  // Corners are not shared between triangles, so the indices simply count up; the cut above keeps
  // them within 16 bits.
  for (unsigned i = 0; i < count; ++i) s_indices[i] = uint16_t(i);
  // Released only now that the sum is known to differ; an unchanged result returned earlier with
  // the caller's geoset still valid.
  HandleCloseSafe(*geoset);
  *geoset = GrGeosetCreate(count, GR_FVF_POSITION, s_corners.Data(), count, s_indices.Data(), 0);
  *checksum = h;
  return *geosetChanged = 1;
}
