// Footprints and path markers.
//
// A footprint is a quad of 7 x size by 14 x size units under the foot, its
// corners put on the ground, cut by the terrain's cell lines (96 units) and
// cell diagonals so that every piece lies on one terrain triangle, and
// triangulated as fans. The pieces go into the chunk of the foot's 3072-unit
// square: while the chunk has room its vertex set grows; once adding would
// pass 512 vertices, the oldest footprints are dropped until enough vertices
// are free and the new vertices overwrite their slots in ring order.
#include "krz/agentview/avfootprint.h"

#include <cmath>
#include <cstring>
#include <deque>
#include <unordered_map>
#include <vector>

#include "base/rtl/assert.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/random.h"
#include "engine/gr/grdevice.h"
#include "engine/gr/grdyn.h"
#include "engine/gr/grfvf.h"
#include "engine/gr/grmaterial.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grtex2d.h"
#include "engine/gr/grtransform.h"
#include "engine/map/mapapi.h"
#include "engine/map/mapquery.h"
#include "krz/agentview/avmodules.h"

namespace {

constexpr float kChunkSize = 3072;
constexpr uint32_t kChunkVertices = 512;
constexpr uint32_t kMaxChunks = 256;
constexpr float kCell = 96;
constexpr float kMinSpacing = 3;
constexpr float kZMargin = 7;
constexpr float kCutTolerance = 1e-8f;
constexpr float kInvSqrt2 = 0.70710677f;
constexpr uint32_t kLayer = 2;
// A quad spanning more terrain cells than this (a model scaled past about 20)
// is refused: its pieces would not fit a chunk.
constexpr int64_t kMaxCellSpan = 16;
constexpr float kMarkCell = 1152;
constexpr float kMarkSpacingSquared = 1327104;  // 1152 squared
constexpr uint32_t kMaxMarkCells = 2048;         // per side of the grid

constexpr uint32_t kFormatSimple = GR_FVF_POSITION | GR_FVF_TEXCOORDS(1);  // 257
constexpr uint32_t kFormatDetailed = GR_FVF_POSITION | GR_FVF_NORMAL | GR_FVF_TANGENT |
                                     GR_FVF_BITANGENT | GR_FVF_TEXCOORDS(1);  // 309
static_assert(kFormatSimple == 257 && kFormatDetailed == 309);
constexpr uint32_t kCapsMask = 0x808200, kCapsDetailed = 0x808000;
constexpr uint32_t kDetailedTextureFile = 191423, kSimpleTextureFile = 87548;
constexpr uint32_t kTextureFlags = 16;

// The detailed material: an "AMAT" version-4 file of one translucent layer
// (file op 0, flags 0x2 | 0x10: alpha blended) drawing texture 0; its vertices
// carry the ground normal and the footprint's tangent frame.
constexpr uint8_t kDetailedMaterial[] = {
    0x41, 0x4D, 0x41, 0x54,  // "AMAT"
    0x04, 0x00, 0x00, 0x00,  // version 4
    0x47, 0x52, 0x4D, 0x54,  // settings block
    0x18, 0x00, 0x00, 0x00,  // 24 bytes
    0x01, 0x01, 0x00, 0x09,  // coordinate sets 1, 1 texture, 0 transforms, sort class 9
    0x80, 0x00, 0x00, 0x00,  // material bits 0x80 (translucent), texture types 0 (2-D)
    0xFF, 0xFF, 0xFF, 0xFF,  // usage 0: every texture
    0xFF, 0xFF, 0xFF, 0xFF,  // usage 1: every texture
    0xFF, 0xFF, 0xFF, 0xFF,  // usage 2: every texture
    0xFF, 0xFF, 0xFF, 0xFF,  // usage 3: every texture
    0x47, 0x52, 0x53, 0x4E,  // layer block
    0x2C, 0x00, 0x00, 0x00,  // 44 bytes
    0x01, 0x00, 0x00, 0x00,  // 1 layer
    0x14, 0x00, 0x00, 0x00,  // offset of the operations
    0x14, 0x00, 0x00, 0x00,  // offset of the coordinate sets
    0x14, 0x00, 0x00, 0x00,  // offset of the transforms
    0x14, 0x00, 0x00, 0x00,  // offset of the flags
    0x14, 0x00, 0x00, 0x00,  // offset of the textures
    0x00, 0x00, 0x00, 0x00,  // layer 0: file op 0
    0x00, 0x00, 0x00, 0x00,  // layer 0: coordinate set 0
    0xFF, 0xFF, 0xFF, 0xFF,  // layer 0: no transform
    0x12, 0x00, 0x00, 0x00,  // layer 0: file flags 0x12
    0x00, 0x00, 0x00, 0x00,  // layer 0: texture 0
};

// The simple material: the footprint image doubled over the ground.
constexpr uint32_t kSimpleOp = 14, kSimpleTexFlags = 384, kSimpleFlags = 64, kSimpleSort = 4;

struct Vertex {
  float x, y, z, u, v;
};

// A polygon: vertex numbers, the first 8 inline.
struct Polygon {
  uint32_t count = 0;
  uint32_t inl[8];
  std::vector<uint32_t> more;
  uint32_t At(uint32_t i) const { return i < 8 ? inl[i] : more[i - 8]; }
  void Add(uint32_t vertex) {
    if (count < 8) inl[count] = vertex;
    else more.push_back(vertex);
    ++count;
  }
  void Clear() {
    count = 0;
    more.clear();
  }
};

struct Plane {
  float nx, ny, offset;
  float Distance(const Vertex& p) const { return nx * p.x + ny * p.y + offset; }
};

struct Footprint {
  uint32_t indices, vertices;
};

struct Chunk {
  int32_t cellX, cellY;
  HandleRec* dynaset = nullptr;
  HandleRec* model = nullptr;
  std::deque<Footprint> queue;
  uint32_t vertexCount = 0, writeIndex = 0, freeVertices = 0, indexCount = 0;
  float minZ = 0, maxZ = 0;
  Chunk* prev = nullptr;  // least recently used list
  Chunk* next = nullptr;
};

uint64_t Key(int32_t x, int32_t y) { return uint64_t(uint32_t(x)) << 32 | uint32_t(y); }

struct Module {
  HandleRec* material = nullptr;
  bool detailed = false;
  std::unordered_map<uint64_t, Chunk*> table;
  Chunk* head = nullptr;  // least recently used
  Chunk* tail = nullptr;
  uint32_t chunkCount = 0;
  Vec3 last = {NAN, NAN, NAN};
  std::vector<Plane> planes;
  std::vector<Polygon> polygons;
  std::vector<Vertex> vertices;
  std::vector<uint32_t> indices;  // vertex numbers of the fans
  std::vector<uint32_t> slots;
  std::vector<uint16_t> marks;
  uint32_t markWidth = 0, markHeight = 0;
  float rect[4] = {};
  int32_t variant = -1;
  uint32_t (*surface)(const MapPoint&) = nullptr;  // a test's surface query
  // Vertices of the current footprint that are not yet on the ground.
  Vec3 normal = {0, 0, -1}, tangent = {}, binormal = {};
};

Module& M() {
  static Module m;
  return m;
}

void Unlink(Chunk* c) {
  Module& m = M();
  (c->prev ? c->prev->next : m.head) = c->next;
  (c->next ? c->next->prev : m.tail) = c->prev;
  c->prev = c->next = nullptr;
}

void LinkTail(Chunk* c) {
  Module& m = M();
  c->prev = m.tail;
  c->next = nullptr;
  (m.tail ? m.tail->next : m.head) = c;
  m.tail = c;
}

void DestroyChunk(Chunk* c) {
  Module& m = M();
  Unlink(c);
  m.table.erase(Key(c->cellX, c->cellY));
  HandleCloseSafe(c->model);
  HandleCloseSafe(c->dynaset);
  delete c;
}

Chunk* CreateChunk(int32_t x, int32_t y) {
  Module& m = M();
  auto* c = new Chunk;
  c->cellX = x;
  c->cellY = y;
  c->dynaset = GrDynasetCreate(m.detailed ? kFormatDetailed : kFormatSimple, 0);
  const HandleRec* geometry[1] = {c->dynaset};
  const HandleRec* materials[1] = {m.material};
  c->model = GrModelCreate(1, geometry, materials, nullptr, nullptr);
  GrModelSetLayer(c->model, kLayer);
  GrTransformPush(GR_TRANSFORM_WORLD);
  GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
  GrModelSetWorldTransform(c->model, 0);
  GrTransformPop(GR_TRANSFORM_WORLD, 1);
  m.table.emplace(Key(x, y), c);
  if (m.chunkCount >= kMaxChunks) DestroyChunk(m.head);
  else ++m.chunkCount;
  LinkTail(c);
  return c;
}

// Row and factor by surface type (detailed); the simple path's rows follow.
struct Surface {
  float factor;
  uint32_t row;
};
constexpr Surface kSurfaces[13] = {
    {0.0f, 0}, {1.0f, 0}, {0, 0}, {0, 0}, {4.0f, 0}, {1.0f, 0}, {0.1f, 0},
    {0, 0},    {1.0f, 0}, {1.0f, 0}, {0, 0}, {0.15f, 0}, {4.0f, 1},
};

bool NoFootprints(uint32_t type) { return type == 8 || type == 12 || type == 28 || type == 40; }

void SurfaceRow(uint32_t type, bool detailed, uint32_t* row, float* factor) {
  if (detailed) {
    const Surface s = type < 52 ? kSurfaces[type / 4] : Surface{1.0f, 0};
    *row = s.row;
    *factor = s.factor;
  } else {
    *row = type == 24 || type == 44 || type == 48 ? 0 : 1;
    *factor = 1;
  }
}

float Ground(float x, float y) { return MapGetAltitude(MapPoint{x, y, 0, 0}, 0) - 1; }

uint32_t AddVertex(float x, float y, float u, float v) {
  Module& m = M();
  m.vertices.push_back(Vertex{x, y, Ground(x, y), u, v});
  return uint32_t(m.vertices.size() - 1);
}

// Cuts polygon p by the plane: when it has vertices on both sides it keeps
// its front part and its back part is appended.
void Cut(size_t p, const Plane& plane) {
  Module& m = M();
  const uint32_t n = m.polygons[p].count;
  ASSERTMSG(n, "poly.Count()");
  bool front = false, back = false;
  for (uint32_t i = 0; i < n; ++i) {
    const float d = plane.Distance(m.vertices[m.polygons[p].At(i)]);
    front |= d > kCutTolerance;
    back |= d < -kCutTolerance;
  }
  if (!front || !back) return;
  Polygon source = std::move(m.polygons[p]);
  Polygon frontPart, backPart;
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t a = source.At(i), b = source.At((i + 1) % n);
    const float d0 = plane.Distance(m.vertices[a]), d1 = plane.Distance(m.vertices[b]);
    if (d0 > kCutTolerance) {
      frontPart.Add(a);
    } else if (d0 < -kCutTolerance) {
      backPart.Add(a);
    } else {
      frontPart.Add(a);
      backPart.Add(a);
    }
    if ((d0 > kCutTolerance && d1 < -kCutTolerance) ||
        (d0 < -kCutTolerance && d1 > kCutTolerance)) {
      const float t = d0 / (d0 - d1);
      const Vertex va = m.vertices[a], vb = m.vertices[b];
      const uint32_t v = AddVertex(va.x + (vb.x - va.x) * t, va.y + (vb.y - va.y) * t,
                                   va.u + (vb.u - va.u) * t, va.v + (vb.v - va.v) * t);
      frontPart.Add(v);
      backPart.Add(v);
    }
  }
  m.polygons[p] = std::move(frontPart);
  m.polygons.push_back(std::move(backPart));
}

void Triangulate() {
  Module& m = M();
  for (const Polygon& poly : m.polygons) {
    for (uint32_t i = 1; i + 1 < poly.count; ++i) {
      m.indices.push_back(poly.At(0));
      m.indices.push_back(poly.At(i));
      m.indices.push_back(poly.At(i + 1));
    }
  }
}

// Builds the quad at p and cuts it into the scratch lists; false when the
// quad spans too many terrain cells.
bool BuildQuad(const Vec3& p, const Vec3& f, const Vec3& n, float s, uint32_t kind, uint32_t row) {
  Module& m = M();
  m.vertices.clear();
  m.indices.clear();
  m.planes.clear();
  for (Polygon& poly : m.polygons) poly.Clear();
  m.polygons.resize(1);
  // 1. Side (n x f) and back vectors.
  const Vec3 nf = {n.y * f.z - n.z * f.y, n.z * f.x - n.x * f.z, n.x * f.y - n.y * f.x};
  const Vec3 side = {nf.x * 3.5f * s, nf.y * 3.5f * s, nf.z * 3.5f * s};
  const Vec3 back = {f.x * 7 * s, f.y * 7 * s, f.z * 7 * s};
  // 2. The image.
  const uint32_t bit = m.variant >= 0 ? uint32_t(m.variant) & 1 : RandomGet() & 1;
  float ua = (kind < 2 ? 0.5f : 0.0f) + 0.25f * float(bit), ub = ua + 0.25f;
  const bool mirrored = kind & 1;
  if (mirrored) std::swap(ua, ub);
  m.tangent = mirrored ? Vec3{-side.x, -side.y, -side.z} : side;
  m.binormal = {-back.x, -back.y, -back.z};
  const float va = 0.5f * float(row), vb = va + 0.5f;
  // 3. The corners on the ground.
  Polygon& quad = m.polygons[0];
  quad.Add(AddVertex(p.x - side.x + back.x, p.y - side.y + back.y, ua, va));
  quad.Add(AddVertex(p.x + side.x + back.x, p.y + side.y + back.y, ub, va));
  quad.Add(AddVertex(p.x + side.x - back.x, p.y + side.y - back.y, ub, vb));
  quad.Add(AddVertex(p.x - side.x - back.x, p.y - side.y - back.y, ua, vb));
  // 4. The terrain cells under the corners.
  float minX = INFINITY, maxX = -INFINITY, minY = INFINITY, maxY = -INFINITY;
  for (const Vertex& v : m.vertices) {
    minX = std::min(minX, v.x);
    maxX = std::max(maxX, v.x);
    minY = std::min(minY, v.y);
    maxY = std::max(maxY, v.y);
  }
  const int64_t x0 = int64_t(std::floor(minX / kCell)), x1 = int64_t(std::ceil(maxX / kCell));
  const int64_t y0 = int64_t(std::floor(minY / kCell)), y1 = int64_t(std::ceil(maxY / kCell));
  if (x1 - x0 > kMaxCellSpan || y1 - y0 > kMaxCellSpan) return false;
  if (x1 - x0 <= 1 && y1 - y0 <= 1) {
    // 5. Inside one cell: its diagonal only.
    m.planes.push_back({-kInvSqrt2, kInvSqrt2, -kInvSqrt2 * kCell * float(y0 - x0)});
  } else {
    // 6. The cell lines, then the diagonals.
    for (int64_t k = x0; k <= x1; ++k) m.planes.push_back({1, 0, -kCell * float(k)});
    for (int64_t j = y0; j <= y1; ++j) m.planes.push_back({0, 1, -kCell * float(j)});
    const int64_t diagonals = (x1 - x0) + (y1 - y0);
    for (int64_t c = x0 - (y1 - y0), i = 0; i < diagonals; ++c, ++i)
      m.planes.push_back({-kInvSqrt2, kInvSqrt2, -kInvSqrt2 * kCell * float(y0 - c)});
  }
  for (const Plane& plane : m.planes) {
    const size_t before = m.polygons.size();
    for (size_t i = 0; i < before; ++i) Cut(i, plane);
  }
  Triangulate();
  return true;
}

void WriteVertex(float* out, const Vertex& v) {
  Module& m = M();
  *out++ = v.x;
  *out++ = v.y;
  *out++ = v.z;
  if (m.detailed) {
    for (const Vec3* w : {&m.normal, &m.tangent, &m.binormal}) {
      *out++ = w->x;
      *out++ = w->y;
      *out++ = w->z;
    }
  }
  *out++ = v.u;
  *out++ = v.v;
}

void LogOnce(bool* logged, const char16_t* text) {
  if (*logged) return;
  *logged = true;
  LogMsg(2, text);
}

}  // namespace

// ------------------------------------------------------------------ module

void AvFootprintInit() {
  Module& m = M();
  AvFootprintShutdown();
  const uint32_t caps = GrDeviceExists() ? GrDeviceGetMetric(nullptr, GR_METRIC_CAPS) : 0;
  m.detailed = (caps & kCapsMask) == kCapsDetailed;
  wchar path[FILE_ID_MAX_PATH];
  FileIdToPath(m.detailed ? kDetailedTextureFile : kSimpleTextureFile, path);
  HandleRec* texture = GrTextureCreateFromFile(path, kTextureFlags);
  if (m.detailed) {
    m.material = GrMaterialCreateFromData(sizeof(kDetailedMaterial), kDetailedMaterial, 1, &texture,
                                          0, nullptr, 0);
  } else {
    const uint32_t op = kSimpleOp, flags = kSimpleTexFlags;
    m.material = GrMaterialCreate(1, &texture, &op, &flags, nullptr, nullptr, kSimpleFlags,
                                  kSimpleSort);
  }
  HandleCloseSafe(texture);
  m.planes.reserve(16);
  m.polygons.reserve(16);
  // The path marker grid over the map rectangle.
  if (!MapGetCurrent()) return;
  MapGetRect(m.rect);
  const float w = std::floor((m.rect[2] - m.rect[0]) / kMarkCell) + 1;
  const float h = std::floor((m.rect[3] - m.rect[1]) / kMarkCell) + 1;
  if (!(w >= 1 && w <= kMaxMarkCells && h >= 1 && h <= kMaxMarkCells)) {
    LogMsg(2, u"Path markers: map rectangle out of range");
    return;
  }
  m.markWidth = uint32_t(w);
  m.markHeight = uint32_t(h);
  m.marks.assign(size_t(m.markWidth) * m.markHeight, 0);
}

void AvFootprintShutdown() {
  Module& m = M();
  m.marks = {};
  m.markWidth = m.markHeight = 0;
  m.planes = {};
  m.polygons = {};
  m.vertices = {};
  m.indices = {};
  m.slots = {};
  while (m.head) DestroyChunk(m.head);
  m.chunkCount = 0;
  HandleCloseSafe(m.material);
  m.material = nullptr;
  m.last = {NAN, NAN, NAN};
}

void AvFootprintAdd(const MapPoint& ground, const Vec3& foot, const Vec2& facing, float size,
                    uint32_t kind) {
  Module& m = M();
  static bool s_loggedBad = false, s_loggedLarge = false;
  if (!std::isfinite(foot.x) || !std::isfinite(foot.y) || !std::isfinite(foot.z) ||
      !std::isfinite(ground.x) || !std::isfinite(ground.y) || !std::isfinite(facing.x) ||
      !std::isfinite(facing.y) || !std::isfinite(size) || !(size > 0)) {
    LogOnce(&s_loggedBad, u"Footprint with a non-finite position");
    return;
  }
  // 1.
  const float reach = 7 * size;
  if (!m.material || !MapGetCurrent() || foot.x - reach < m.rect[0] ||
      foot.x + reach > m.rect[2] || foot.y - reach < m.rect[1] || foot.y + reach > m.rect[3])
    return;
  // 2.
  const float dx = foot.x - m.last.x, dy = foot.y - m.last.y, dz = foot.z - m.last.z;
  if (dx * dx + dy * dy + dz * dz < kMinSpacing * kMinSpacing) return;
  m.last = foot;
  // 3., 4.
  if (ground.plane != 0) return;
  const uint32_t type = m.surface ? m.surface(ground) : MapGetSurfaceType(ground);
  if (NoFootprints(type)) return;
  uint32_t row = 0;
  float factor = 1;
  SurfaceRow(type, m.detailed, &row, &factor);
  // 6. The facing projected onto the ground plane.
  Vec3 n = {0, 0, -1};
  MapGetTerrainNormal(ground, 0, &n);
  const Vec3 facing3 = {facing.x, facing.y, 0};
  const Vec3 fxn = {facing3.y * n.z - facing3.z * n.y, facing3.z * n.x - facing3.x * n.z,
                    facing3.x * n.y - facing3.y * n.x};
  Vec3 f = {n.y * fxn.z - n.z * fxn.y, n.z * fxn.x - n.x * fxn.z, n.x * fxn.y - n.y * fxn.x};
  const float length = std::sqrt(f.x * f.x + f.y * f.y + f.z * f.z);
  if (!(length > 0) || !std::isfinite(length)) return;
  f = {f.x / length, f.y / length, f.z / length};
  m.normal = n;
  // 7.
  if (!BuildQuad(foot, f, n, size, kind & 3, row)) {
    LogOnce(&s_loggedLarge, u"Footprint too large");
    return;
  }
  const uint32_t v = uint32_t(m.vertices.size()), i = uint32_t(m.indices.size());
  // 8.
  if (!v) return;
  for (const Vertex& vertex : m.vertices) {
    if (!std::isfinite(vertex.z)) {
      LogOnce(&s_loggedBad, u"Footprint with a non-finite position");
      return;
    }
  }
  if (m.detailed) {
    m.tangent = {m.tangent.x * factor, m.tangent.y * factor, m.tangent.z * factor};
    m.binormal = {m.binormal.x * factor, m.binormal.y * factor, m.binormal.z * factor};
  }
  // 5. The chunk (created only for a footprint that has vertices).
  const int32_t cx = int32_t(std::floor(foot.x / kChunkSize));
  const int32_t cy = int32_t(std::floor(foot.y / kChunkSize));
  auto found = m.table.find(Key(cx, cy));
  Chunk* c = found != m.table.end() ? found->second : CreateChunk(cx, cy);
  if (v >= kChunkVertices || (c->vertexCount + v > kChunkVertices && v >= c->vertexCount)) {
    LogOnce(&s_loggedLarge, u"Footprint too large");
    return;
  }
  // 9.
  c->minZ = std::min(c->minZ, foot.z - kZMargin);
  c->maxZ = std::max(c->maxZ, foot.z + kZMargin);
  const Vec3 low = {float(cx) * kChunkSize, float(cy) * kChunkSize, c->minZ};
  const Vec3 high = {low.x + kChunkSize, low.y + kChunkSize, c->maxZ};
  const uint32_t floats = m.detailed ? 14 : 5;
  // 10.
  if (c->vertexCount + v <= kChunkVertices) {
    const uint32_t base = c->vertexCount;
    c->vertexCount += v;
    auto* out = static_cast<float*>(GrDynasetLockVertices(c->dynaset, c->vertexCount));
    for (uint32_t j = 0; j < v; ++j) WriteVertex(out + (base + j) * floats, m.vertices[j]);
    GrDynasetUnlockVertices(c->dynaset, low, high);
    const uint32_t first = c->indexCount;
    c->indexCount += i;
    uint16_t* idx = GrDynasetLockIndices(c->dynaset, c->indexCount);
    for (uint32_t j = 0; j < i; ++j) idx[first + j] = uint16_t(m.indices[j] + base);
    GrDynasetUnlockIndices(c->dynaset);
  } else {
    ASSERTMSG(c->writeIndex < c->vertexCount, "chunk->vertexIndex < chunk->vertexCount");
    uint32_t removed = 0;
    while (c->freeVertices < v) {
      ASSERTMSG(!c->queue.empty(), "m_count");
      c->freeVertices += c->queue.front().vertices;
      removed += c->queue.front().indices;
      c->queue.pop_front();
    }
    auto* out = static_cast<float*>(GrDynasetLockVertices(c->dynaset, c->vertexCount));
    m.slots.resize(v);
    for (uint32_t j = 0; j < v; ++j) {
      WriteVertex(out + c->writeIndex * floats, m.vertices[j]);
      m.slots[j] = c->writeIndex;
      if (++c->writeIndex == c->vertexCount) c->writeIndex = 0;
    }
    GrDynasetUnlockVertices(c->dynaset, low, high);
    const uint32_t kept = c->indexCount - removed, total = kept + i;
    // Locked at the larger of the two counts so the surviving indices are
    // read inside the array, then cut to the new count.
    uint16_t* idx = GrDynasetLockIndices(c->dynaset, std::max(c->indexCount, total));
    std::memmove(idx, idx + removed, kept * sizeof(uint16_t));
    for (uint32_t j = 0; j < i; ++j) idx[kept + j] = uint16_t(m.slots[m.indices[j]]);
    GrDynasetUnlockIndices(c->dynaset);
    if (total < c->indexCount) {
      GrDynasetLockIndices(c->dynaset, total);
      GrDynasetUnlockIndices(c->dynaset);
    }
    c->indexCount = total;
    c->freeVertices -= v;
  }
  // 11.
  c->queue.push_back({i, v});
}

void AvFootprintGather(const Vec3& eye, TArray<HandleRec*>* models) {
  Module& m = M();
  if (m.table.empty() || !std::isfinite(eye.x) || !std::isfinite(eye.y)) return;
  const float fx = std::floor(eye.x / kChunkSize), fy = std::floor(eye.y / kChunkSize);
  if (!(std::fabs(fx) < 1e9f && std::fabs(fy) < 1e9f)) return;
  const int32_t cx = int32_t(fx), cy = int32_t(fy);
  for (int32_t y = cy - 1; y <= cy + 1; ++y) {
    for (int32_t x = cx - 1; x <= cx + 1; ++x) {
      auto found = m.table.find(Key(x, y));
      if (found == m.table.end()) continue;
      Chunk* c = found->second;
      Unlink(c);
      LinkTail(c);
      // Bound to the frame's camera like every model the render hands on.
      GrModelCaptureTransforms(c->model);
      models->Add(c->model);
    }
  }
}

void AvPathMarkAdd(float x, float y) {
  Module& m = M();
  if (m.marks.empty()) return;
  // 1.
  if (!(x >= m.rect[0] && x < m.rect[2] && y >= m.rect[1] && y < m.rect[3])) return;
  // 2.
  const float rx = (x - m.rect[0]) / kMarkCell, ry = (y - m.rect[1]) / kMarkCell;
  const float fcx = std::floor(rx), fcy = std::floor(ry);
  if (!(fcx >= 0 && fcx < float(m.markWidth) && fcy >= 0 && fcy < float(m.markHeight))) return;
  const uint32_t cx = uint32_t(fcx), cy = uint32_t(fcy);
  uint16_t& cell = m.marks[size_t(cy) * m.markWidth + cx];
  if (cell) return;
  // 3.
  const uint32_t fx = std::min(uint32_t((rx - fcx) * 63), 62u);
  const uint32_t fy = std::min(uint32_t((ry - fcy) * 63), 62u);
  // 4.
  for (uint32_t ny = cy ? cy - 1 : 0; ny <= cy + 1 && ny < m.markHeight; ++ny) {
    for (uint32_t nx = cx ? cx - 1 : 0; nx <= cx + 1 && nx < m.markWidth; ++nx) {
      const uint16_t mark = m.marks[size_t(ny) * m.markWidth + nx];
      if (!mark) continue;
      const float mx = (float(nx) + float(mark & 63) / 63) * kMarkCell + m.rect[0];
      const float my = (float(ny) + float((mark >> 6) & 63) / 63) * kMarkCell + m.rect[1];
      if ((mx - x) * (mx - x) + (my - y) * (my - y) < kMarkSpacingSquared) return;
    }
  }
  // 5.
  cell = uint16_t(0x8000 | fy << 6 | fx);
}

const uint16_t* AvGetPathMarkers(uint32_t* width, uint32_t* height) {
  Module& m = M();
  *width = m.markWidth;
  *height = m.markHeight;
  return m.marks.empty() ? nullptr : m.marks.data();
}

// ------------------------------------------------------------------ tests

uint32_t AvFootprintTestChunks(AvFootprintTestChunk* out, uint32_t max) {
  uint32_t n = 0;
  for (Chunk* c = M().head; c; c = c->next, ++n) {
    if (n < max)
      out[n] = {c->cellX, c->cellY, c->vertexCount, c->indexCount, c->writeIndex,
                c->freeVertices, uint32_t(c->queue.size()), c->minZ, c->maxZ, c->dynaset,
                c->model};
  }
  return n;
}

bool AvFootprintTestDetailed() { return M().detailed; }
void AvFootprintTestSetVariant(int32_t variant) { M().variant = variant; }
void AvFootprintTestSetSurface(uint32_t (*query)(const MapPoint& point)) { M().surface = query; }
void AvFootprintTestSetRect(const float rect[4]) { std::memcpy(M().rect, rect, sizeof M().rect); }
