// The visibility grid's debug view: a picture of the window's first 512 x 512
// tiles with the hidden cells desaturated, on a quad in the screen's lower
// right corner, and boxes of lines around the cells near the camera.
#include <cmath>
#include <cstring>

#include "base/rtl/assert.h"
#include "base/rtl/handle.h"
#include "engine/gr/grbuild.h"
#include "engine/gr/grdyn.h"
#include "engine/gr/grfvf.h"
#include "engine/gr/grmaterial.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grstage.h"
#include "engine/gr/grtexture.h"
#include "engine/gr/grtransform.h"
#include "engine/map/mapapi.h"
#include "engine/map/mapparts.h"
#include "engine/map/mapservices.h"
#include "engine/map/mapvis.h"
#include "engine/map/mapvis_internal.h"
#include "engine/services/partition.h"

namespace {

constexpr uint32_t DEBUG_CX = 512;  // tiles shown per side
constexpr uint32_t DEBUG_CY = 512;
constexpr uint32_t kImageSide = DEBUG_CX / 2;  // one pixel per 2 x 2 tiles
constexpr uint16_t kBackground = 0x5555;
constexpr uint16_t kWater = 0x3391;
constexpr uint32_t kGreen = 0xFF00FF00, kRed = 0xFFFF0000, kBlue = 0xFF0000FF;
constexpr int32_t kBoxesBefore = 16, kBoxesAfter = 15;  // cells around the camera's
constexpr float kBoundsLimit = 90000.0f;
// Where the picture lies on the screen, in clip coordinates.
constexpr float kQuadRect[4] = {0.5f, -1.0f, 1.0f, -0.5f};
// Level 4's cells are 16 pixels of the picture, which must not cut one.
constexpr uint32_t kLevel4Mask = (1u << (MAP_VIS_TILES_PER_BIT_XY_LOG2 + 4)) - 1;
static_assert(!(DEBUG_CY & kLevel4Mask), "!(DEBUG_CY & levelMask)");

struct LineVertex {
  float x, y, z;
  uint32_t colour;
};
constexpr uint32_t kLineFvf = GR_FVF_POSITION | GR_FVF_DIFFUSE;
// The corners of a box (bit 0: x1, bit 1: y1, bit 2: bottom) and its 12 edges;
// the graphics layer draws triangles, so each line is a narrow strip of two.
constexpr uint8_t kEdges[12][2] = {{0, 1}, {1, 3}, {3, 2}, {2, 0}, {4, 5}, {5, 7},
                                   {7, 6}, {6, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
constexpr float kLineWidth = 8.0f;
constexpr uint32_t kBoxVertices = 12 * 4, kBoxIndices = 12 * 6;
// Two sets of 16 rows of 32 boxes each stay within 16-bit indices.
static_assert(16 * 32 * kBoxVertices <= 65536);

uint16_t s_image[kImageSide * kImageSide];
HGrModel s_quad = nullptr;
HGrMaterial s_quadMaterial = nullptr;
HGrDynaset s_lines[2] = {nullptr, nullptr};
HGrModel s_lineModel = nullptr;

void Drop(HandleRec** handle) {
  HandleCloseSafe(*handle);
  *handle = nullptr;
}

// The desaturation of each RGB 565 value, built on first use.
const uint16_t* Desaturation() {
  static uint16_t* table = [] {
    static uint16_t t[65536];
    for (uint32_t i = 0; i < 65536; ++i) {
      const uint32_t r = i >> 11, g = (i >> 5) & 63, b = i & 31;
      const uint32_t nr = (g + 4 * r + 2 * b) >> 4;
      const uint32_t ng = ((g + r + b) * 2) >> 3;
      const uint32_t nb = (g + 2 * r + 4 * b) >> 4;
      t[i] = uint16_t(nr << 11 | ng << 5 | nb);
    }
    return t;
  }();
  return table;
}

bool LevelBit(uint32_t level, uint32_t x, uint32_t y) {
  const uint32_t words = ((MAP_CX >> level) + 31) >> 5;
  const uint32_t* row = MapVisGetLevelData(0, level, nullptr) + y * words;
  return (row[x >> 5] >> (x & 31)) & 1;
}

void BuildImage(const MapVisView& view) {
  for (uint16_t& p : s_image) p = kBackground;
  float rect[4];
  MapGetRect(rect);
  const int32_t mapTiles[2] = {int32_t(std::lround((rect[2] - rect[0]) / MAP_VIS_TILE_SIZE)),
                               int32_t(std::lround((rect[3] - rect[1]) / MAP_VIS_TILE_SIZE))};
  int32_t from[2], to[2];
  for (uint32_t axis = 0; axis < 2; ++axis) {
    from[axis] = view.originTile[axis] > 0 ? view.originTile[axis] : 0;
    const int32_t end = view.originTile[axis] + int32_t(DEBUG_CX);
    to[axis] = end < mapTiles[axis] ? end : mapTiles[axis];
  }
  unsigned colourCount = 0;
  const uint16_t* colours = MapGetTileColors(&colourCount);
  for (int32_t ty = from[1]; ty < to[1]; ty += 2) {
    if (from[0] >= to[0]) break;
    const MsGridRect row = {uint32_t(from[0]), uint32_t(ty), uint32_t(to[0]), uint32_t(ty) + 1};
    ChunkGridIter heights;
    BlockGridIter tiles;
    MapTerrainIterInit(&heights, row);
    MapTileIterInit(&tiles, row);
    const uint32_t yImage = uint32_t(ty - view.originTile[1]) / 2;
    ASSERTMSG(yImage < DEBUG_CY, "yImage < DEBUG_CY");
    for (int32_t tx = from[0]; heights.cell && tiles.cell;
         ++tx, TileGridIterNext(&heights), TileGridIterNext(&tiles)) {
      if ((tx - view.originTile[0]) & 1) continue;
      const uint32_t xImage = uint32_t(tx - view.originTile[0]) / 2;
      ASSERTMSG(xImage < DEBUG_CX, "xImage < DEBUG_CX");
      uint16_t colour;
      if (*heights.cell >= view.waterZ)
        colour = kWater;
      else
        colour = *tiles.cell < colourCount ? colours[*tiles.cell] : kBackground;
      s_image[yImage * kImageSide + xImage] = colour;
    }
  }
  // Hidden cells are desaturated at level 0, then again at level 4.
  const uint16_t* desaturate = Desaturation();
  for (uint32_t level : {0u, 4u})
    for (uint32_t y = 0; y < kImageSide; ++y)
      for (uint32_t x = 0; x < kImageSide; ++x)
        if (!LevelBit(level, x >> level, y >> level))
          s_image[y * kImageSide + x] = desaturate[s_image[y * kImageSide + x]];
}

void BuildQuad() {
  void* levels[1] = {s_image};
  HGrTexture texture = GrTextureCreate(levels, GR_FORMAT_RGB565, {kImageSide, kImageSide}, 1, 0);
  const uint32_t op = 0;
  HGrMaterial material = GrMaterialCreate(1, &texture, &op, nullptr, nullptr, nullptr,
                                          GR_MATERIAL_DISABLE_CULLING, 0);
  HandleClose(texture);
  if (!s_quad) {
    s_quad = GrBuildQuadModel(kQuadRect, 0, 1, material);
    // Drawn in clip space: identity projection, view and world.
    for (uint32_t t : {GR_TRANSFORM_PROJECTION, GR_TRANSFORM_VIEW, GR_TRANSFORM_WORLD}) {
      GrTransformPush(t);
      GrTransformLoadIdentity(t);
    }
    GrModelSetWorldTransform(s_quad, 0);
    GrModelsCaptureTransforms(1, &s_quad);
    for (uint32_t t : {GR_TRANSFORM_WORLD, GR_TRANSFORM_VIEW, GR_TRANSFORM_PROJECTION})
      GrTransformPop(t, 1);
  } else {
    GrModelSetMaterial(s_quad, material);
  }
  Drop(&s_quadMaterial);
  s_quadMaterial = material;
}

// Each set takes half of the rows of boxes: the rows above the camera's, then
// the camera's and those below (16 rows of 32 boxes at most).
void BuildLines(const MapVisView& view) {
  if (view.cameraBlock[0] >= MAP_CX || view.cameraBlock[1] >= MAP_CY) return;  // never cast
  const int32_t cx = int32_t(view.cameraBlock[0]), cy = int32_t(view.cameraBlock[1]);
  auto clip = [](int32_t v) { return v < 0 ? 0 : v > int32_t(MAP_CX) - 1 ? int32_t(MAP_CX) - 1 : v; };
  const int32_t x0 = clip(cx - kBoxesBefore), x1 = clip(cx + kBoxesAfter);
  const int32_t rowsFrom[2] = {clip(cy - kBoxesBefore), cy};
  const int32_t rowsTo[2] = {cy - 1, clip(cy + kBoxesAfter)};
  for (uint32_t set = 0; set < 2; ++set) {
    if (!s_lines[set]) s_lines[set] = GrDynasetCreate(kLineFvf, 0);
    uint32_t boxes = 0;
    for (int32_t y = rowsFrom[set]; y <= rowsTo[set]; ++y)
      for (int32_t x = x0; x <= x1; ++x) {
        const MapVisCell& c = MapVisGetHeightRow(uint32_t(y))[x];
        boxes += std::isfinite(c.top) && std::isfinite(c.bottom) && c.top != MAP_VIS_WALL;
      }
    auto* v = static_cast<LineVertex*>(GrDynasetLockVertices(s_lines[set], boxes * kBoxVertices));
    uint16_t* index = GrDynasetLockIndices(s_lines[set], boxes * kBoxIndices);
    uint32_t box = 0;
    for (int32_t y = rowsFrom[set]; y <= rowsTo[set]; ++y)
      for (int32_t x = x0; x <= x1; ++x) {
        const MapVisCell& c = MapVisGetHeightRow(uint32_t(y))[x];
        if (!std::isfinite(c.top) || !std::isfinite(c.bottom) || c.top == MAP_VIS_WALL) continue;
        const uint32_t colour = (x == cx && y == cy) ? kBlue
                                : LevelBit(0, uint32_t(x), uint32_t(y)) ? kGreen
                                                                         : kRed;
        const float wx0 = view.originWorld[0] + float(x) * MAP_VIS_CELL_SIZE;
        const float wy1 = view.originWorld[1] - float(y) * MAP_VIS_CELL_SIZE;
        Vec3 corner[8];
        for (uint32_t k = 0; k < 8; ++k)
          corner[k] = {wx0 + ((k & 1) ? MAP_VIS_CELL_SIZE : 0.0f),
                       wy1 - ((k & 2) ? MAP_VIS_CELL_SIZE : 0.0f), (k & 4) ? c.bottom : c.top};
        for (uint32_t e = 0; e < 12; ++e) {
          // A line is a strip kLineWidth wide, across x for lines along y
          // and upright lines, across y for lines along x.
          const uint8_t a = kEdges[e][0], b = kEdges[e][1];
          const bool alongX = ((a ^ b) & 1) != 0;
          const Vec3 d = alongX ? Vec3{0, kLineWidth / 2, 0} : Vec3{kLineWidth / 2, 0, 0};
          const Vec3& p = corner[a];
          const Vec3& q = corner[b];
          LineVertex* out = v + box * kBoxVertices + e * 4;
          out[0] = {p.x - d.x, p.y - d.y, p.z, colour};
          out[1] = {p.x + d.x, p.y + d.y, p.z, colour};
          out[2] = {q.x - d.x, q.y - d.y, q.z, colour};
          out[3] = {q.x + d.x, q.y + d.y, q.z, colour};
          const uint16_t first = uint16_t(box * kBoxVertices + e * 4);
          uint16_t* t = index + box * kBoxIndices + e * 6;
          const uint16_t order[6] = {0, 1, 2, 2, 1, 3};
          for (uint32_t i = 0; i < 6; ++i) t[i] = uint16_t(first + order[i]);
        }
        ++box;
      }
    GrDynasetUnlockIndices(s_lines[set]);
    GrDynasetUnlockVertices(s_lines[set], {-kBoundsLimit, -kBoundsLimit, -kBoundsLimit},
                            {kBoundsLimit, kBoundsLimit, kBoundsLimit});
  }
  if (!s_lineModel) {
    // A white layer modulated by the vertex colours.
    const uint32_t white = 0xFFFFFFFF;
    HGrTexture texture = GrBuildColorTexture(&white);
    const uint32_t op = 0, flags = GR_TEXFLAG_MODULATE_ARG | GR_TEXFLAG_ARG_COLOR_VERTEX |
                                   GR_TEXFLAG_ARG_ALPHA_VERTEX;
    HGrMaterial material = GrMaterialCreate(1, &texture, &op, &flags, nullptr, nullptr,
                                            GR_MATERIAL_DISABLE_CULLING, 0);
    HandleClose(texture);
    const HandleRec* geometry[2] = {s_lines[0], s_lines[1]};
    const HandleRec* materials[2] = {material, material};
    s_lineModel = GrModelCreate(2, geometry, materials, nullptr, nullptr);
    HandleClose(material);
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
    GrModelSetWorldTransform(s_lineModel, 0);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
  }
}

}  // namespace

void MapVisBuildDebug() {
  MapVisView view;
  MapVisGetView(&view);
  BuildImage(view);
  BuildQuad();
  BuildLines(view);
}

void MapVisAddDebugQuad(TArray<HandleRec*>* list) {
  if (s_quad) list->Add(HandleDuplicate(s_quad));
}

void MapVisAddDebugLines(TArray<HandleRec*>* list) {
  if (s_lineModel) list->Add(HandleDuplicate(s_lineModel));
}

void MapVisReleaseDebug() {
  Drop(&s_lineModel);
  for (HGrDynaset& set : s_lines) Drop(&set);
  Drop(&s_quad);
  Drop(&s_quadMaterial);
}

const uint16_t* MapVisGetDebugImage() { return s_image; }
HGrDynaset MapVisGetDebugLines(uint32_t set) { return s_lines[set]; }
