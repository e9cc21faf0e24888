// The chunk border overlay.
#include "engine/map/terrain/trnborder.h"

#include <vector>

#include "base/rtl/handle.h"
#include "engine/gr/grbuild.h"
#include "engine/gr/grfvf.h"
#include "engine/gr/grgeo.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grtransform.h"

namespace ITerrain {

namespace {

// Builds a chunk's border model from ridges, one six-vertex segment for each pair of neighbouring
// height samples. ChunkBuildBorderOverlay collects strips of one colour into a part, turns each
// part into a geoset and a material, and keeps the finished model in the chunk's handle slot. That
// slot is the only state between calls: null means there is nothing to draw yet, and a filled slot
// is left alone while the display stays on. Vertices are in world coordinates, with the heights
// read once, when the model is built.
constexpr float kRidgeHalfWidth = 12.0f;
constexpr float kRidgeDrop = 50.0f;
// Triangles of a segment, from its first vertex.
constexpr uint16_t kSegmentTriangles[BORDER_SEGMENT_TRIANGLES][3] = {
    {4, 2, 1}, {4, 5, 2}, {4, 3, 5}, {4, 0, 3}};

struct Strips {
  std::vector<Vec3> vertices;
  std::vector<uint16_t> indices;
};

// A strip along the chunk's sample row `line` (alongX) or column `line`.
void AddStrip(Strips* out, const CTerrain* terrain, const CChunk* chunk, bool alongX,
              uint32_t line) {
  const CTiledGrid<float>& h = terrain->mapMgr.heights;
  const uint32_t sx = chunk->coord[0] * CHUNK_SIZE, sy = chunk->coord[1] * CHUNK_SIZE;
  // Grid index j grows while world y falls, hence the minus sign; k is the index that runs along
  // the strip.
  auto sample = [&](uint32_t k) {
    const uint32_t i = alongX ? k : line, j = alongX ? line : k;
    return Vec3{chunk->origin[0] + XY_DIST * float(i), chunk->origin[1] - XY_DIST * float(j),
                h.At(sx + i, sy + j)};
  };
  // n: across the line, +12 in y along x, -12 in x along y.
  const Vec3 n = alongX ? Vec3{0.0f, kRidgeHalfWidth, 0.0f} : Vec3{-kRidgeHalfWidth, 0.0f, 0.0f};
  auto at = [](const Vec3& p, const Vec3& offset, float sign, float dz) {
    return Vec3{p.x + sign * offset.x, p.y + sign * offset.y, p.z + dz};
  };
  for (uint32_t k = 0; k < BORDER_STRIP_SEGMENTS; ++k) {
    // At the last segment k + 1 is 32, the first sample of the next chunk, so strips of
    // neighbouring chunks join.
    const Vec3 a = sample(k), b = sample(k + 1);
    // Vertices 0 to 3 are the lowered sides, 12 units off the line and 50 below it, and 4 and 5
    // the crest on the ground. kSegmentTriangles relies on this order.
    const uint16_t first = uint16_t(out->vertices.size());
    out->vertices.push_back(at(a, n, 1.0f, -kRidgeDrop));
    out->vertices.push_back(at(a, n, -1.0f, -kRidgeDrop));
    out->vertices.push_back(at(b, n, -1.0f, -kRidgeDrop));
    out->vertices.push_back(at(b, n, 1.0f, -kRidgeDrop));
    out->vertices.push_back(a);
    out->vertices.push_back(b);
    for (const auto& tri : kSegmentTriangles)
      for (uint16_t v : tri) out->indices.push_back(uint16_t(first + v));
  }
}

}  // namespace

void ChunkBuildBorderOverlay(CChunk* chunk, CTerrain* terrain) {
  HandleRec*& model = chunk->handles[CHUNK_HANDLE_BORDER_MODEL];
  if (!terrain->mapMgr.showBorders) {
    // The slot must be cleared after the close, or the next call with the display on would take
    // the dead handle for a model.
    if (model) HandleClose(model);
    model = nullptr;
    return;
  }
  if (model) return;
  const uint32_t x = chunk->coord[0], y = chunk->coord[1];
  const uint32_t dimsX = terrain->chunkDims[0], dimsY = terrain->chunkDims[1];
  // One part for the grid and one for each midline direction: chunk (1, 1) in a large terrain
  // needs all three.
  Strips parts[3];
  uint32_t colors[3];
  unsigned count = 0;
  AddStrip(&parts[count], terrain, chunk, true, 0);
  AddStrip(&parts[count], terrain, chunk, false, 0);
  colors[count++] = BORDER_GRID_COLOR;
  // With 8 rows this picks rows 1 and 6; half a chunk into row 1 is sample 32 + 16 = 48, one and a
  // half chunks from the edge. Adding 2 to y, and not taking it from dimsY, keeps the unsigned
  // values from wrapping on tiny terrains.
  if ((y == 1 || y + 2 == dimsY) && x > 0 && x + 1 < dimsX) {
    AddStrip(&parts[count], terrain, chunk, true, CHUNK_SIZE / 2);
    colors[count++] = BORDER_MIDLINE_COLOR;
  }
  if ((x == 1 || x + 2 == dimsX) && y > 0 && y + 1 < dimsY) {
    AddStrip(&parts[count], terrain, chunk, false, CHUNK_SIZE / 2);
    colors[count++] = BORDER_MIDLINE_COLOR;
  }
  HandleRec* geosets[3];
  HandleRec* materials[3];
  for (unsigned i = 0; i < count; ++i) {
    geosets[i] = GrGeosetCreate(uint32_t(parts[i].vertices.size()), GR_FVF_POSITION,
                                parts[i].vertices.data(), uint32_t(parts[i].indices.size()),
                                parts[i].indices.data(), 0);
    materials[i] = GrBuildColorMaterial(&colors[i], 0, 0);
  }
  model = GrModelCreate(count, geosets, materials, nullptr, nullptr);
  for (unsigned i = 0; i < count; ++i) {
    HandleClose(geosets[i]);
    HandleClose(materials[i]);
  }
  GrTransformPush(GR_TRANSFORM_WORLD);
  // The vertices already include the chunk's origin, so the model is placed with an identity
  // matrix; the push and pop keep the caller's matrix.
  GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
  GrModelSetWorldTransform(model, 0);
  GrTransformPop(GR_TRANSFORM_WORLD, 1);
}

}  // namespace ITerrain
