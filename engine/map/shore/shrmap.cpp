// The shore's window of cells around the eye, the cells' models, the waves
// and the shore's colour.
#include <algorithm>
#include <cmath>

#include "base/rtl/assert.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "engine/gr/grdevice.h"
#include "engine/gr/grmaterial.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grstage.h"
#include "engine/gr/grtex2d.h"
#include "engine/gr/grtransform.h"
#include "engine/map/mapvis.h"
#include "engine/map/shore/shrint.h"

namespace {

// Keeps a window of map cells around the eye, where a cell reached by chains holds two models with
// one submodel per chain. ShoreUpdate clamps the eye into the map, has MoveWindow release and
// build cells when the eye enters another cell, then animates both models from one running time.
// ShoreGetModels lists the models of visible cells from the eye and window that ShoreUpdate
// stored, so before the first update it adds nothing. ShoreSetLight stores a colour that reaches
// the models at the next ShoreUpdate.
constexpr float kPi = 3.14159265f;
constexpr int32_t kHalfWindow = 5;

// Nulls the caller's handle as well, so closing the same one twice does nothing.
void Close(HandleRec*& h) {
  if (h) HandleClose(h);
  h = nullptr;
}

// Cells are stored relative to origin: with origin (7, 4), cell (9, 6) sits at column 2, row 2.
// Callers must therefore use coordinates that match the current origin.
ShoreCell& CellAt(Shore* s, int32_t x, int32_t y) {
  const int32_t ox = x - s->origin[0], oy = y - s->origin[1];
  ASSERTMSG(ox >= 0 && ox < SHORE_WINDOW_CELLS, "offset.x < m_gridDims.x");
  ASSERTMSG(oy >= 0 && oy < SHORE_WINDOW_CELLS, "offset.y < m_gridDims.y");
  return s->cells[ox + SHORE_WINDOW_CELLS * oy];
}

// The periods go with the models because ShoreUpdate uses their indices as submodel numbers.
void ReleaseCell(ShoreCell* cell) {
  Close(cell->modelA);
  Close(cell->modelB);
  cell->periods.clear();
}

// The slot is the submodel's index in the cell and doubles as its texture transform, so each
// chain's wave can move its texture independently.
HandleRec* ChainMaterial(Shore* s, HandleRec* texture, uint32_t slot) {
  const int32_t transform = int32_t(slot);
  if (s->materialState & 3) {
    // Stage 0 modulates the chain texture by the vertex colour (the strip's
    // fading edges and opacity); stage 1 modulates colour and alpha by the
    // submodel colour: the light's colour and the wave's alpha.
    const uint32_t bufferOp = 7, stages = 2;
    HandleRec* textures[2] = {texture, nullptr};
    const uint32_t args[2] = {0x23, 0xC};
    const uint32_t colorOps[2] = {GR_TEXOP_MODULATE, GR_TEXOP_MODULATE};
    const uint32_t alphaOps[2] = {GR_TEXOP_MODULATE, GR_TEXOP_MODULATE};
    const uint32_t texFlags[2] = {GR_TEXFLAG_TRANSFORM, 0};
    const int32_t transforms[2] = {transform, -1};
    HandleRec* m = GrMaterialCreatePasses(1, &bufferOp, &stages, 2, args, textures, colorOps,
                                          alphaOps, texFlags, nullptr, transforms, 64,
                                          SHORE_SORT_ORDER);
    // With bit 0 clear, bit 1 must be set here, so the device has already taken this layout and is
    // not asked again.
    if (!(s->materialState & 1)) return m;
    s->materialState &= ~1u;
    if (m && GrDeviceValidateMaterial(nullptr, m)) {
      s->materialState |= 2;
      return m;
    }
    // Both bits end up clear after a refusal, so this call and later ones use the single-texture
    // material below.
    if (m) HandleClose(m);
    s->materialState &= ~2u;
  }
  const uint32_t op = 7, value = 0x2962;
  return GrMaterialCreate(1, &texture, &op, &value, nullptr, &transform, 64, SHORE_SORT_ORDER);
}

void BuildCell(Shore* s, int32_t x, int32_t y) {
  ShoreCell& cell = CellAt(s, x, y);
  ReleaseCell(&cell);
  ++s->builds;
  const float r[4] = {s->rect[0] + SHORE_CELL_SIZE * float(x), s->rect[1] + SHORE_CELL_SIZE * float(y),
                      s->rect[0] + SHORE_CELL_SIZE * float(x + 1),
                      s->rect[1] + SHORE_CELL_SIZE * float(y + 1)};
  std::vector<HandleRec*> geosets, materials;
  for (ShoreChain* chain : s->chains) {
    // Touching counts: a straight chain along an axis has a box of no height
    // or width and must still reach its cells. A chain only touching the
    // cell starts no segment inside it and adds nothing.
    if (!(std::max(chain->box[0], r[0]) <= std::min(chain->box[2], r[2]) &&
          std::max(chain->box[1], r[1]) <= std::min(chain->box[3], r[3])))
      continue;
    uint32_t size[2];
    ShoreChainGetTextureSize(chain, size);
    bool truncated = false;
    HandleRec* geoset = ShoreBuildGeoset(r, uint32_t(chain->points.size()), chain->points.data(),
                                         chain->height, chain->flags & 1, size, chain->opacity,
                                         &truncated);
    if (truncated && !s->loggedTruncation) {
      LogMsgA(2, "Shore: a chain has too many points in one cell; its strip is cut short");
      s->loggedTruncation = true;
    }
    if (!geoset) continue;
    HandleRec* texture = GrTextureCreateFromFile(chain->texture.c_str(), 0);
    // The count before the push is the index this chain's submodel will get. Chains without a
    // geoset were skipped above, so geosets, materials and periods stay in step.
    HandleRec* material = ChainMaterial(s, texture, uint32_t(geosets.size()));
    HandleClose(texture);
    geosets.push_back(geoset);
    materials.push_back(material);
    // A frequency of 0.25 gives a period of 4 seconds; 0 stays 0 and marks a wave that stands
    // still.
    cell.periods.push_back(chain->frequency != 0 ? 1 / chain->frequency : 0);
  }
  if (geosets.empty()) return;
  cell.modelA = GrModelCreate(uint32_t(geosets.size()), geosets.data(), materials.data(), nullptr,
                              nullptr);
  cell.modelB = GrModelClone(cell.modelA);
  // From here the cell keeps just the two model handles, which ReleaseCell closes.
  for (HandleRec* h : geosets) HandleClose(h);
  for (HandleRec* h : materials) HandleClose(h);
  GrTransformPush(GR_TRANSFORM_WORLD);
  GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
  GrModelSetWorldTransform(cell.modelA, 0);
  GrModelSetWorldTransform(cell.modelB, 0);
  GrTransformPop(GR_TRANSFORM_WORLD, 1);
}

// The upper edges are exclusive, so an all-zero window contains no cell.
bool InWindow(const int32_t w[4], int32_t x, int32_t y) {
  return x >= w[0] && x < w[2] && y >= w[1] && y < w[3];
}

// With a 20 x 20 grid and the eye in cell (3, 12), the window is x 0 to 8 and y 7 to 17, upper
// ends excluded.
void MoveWindow(Shore* s, int32_t cx, int32_t cy) {
  int32_t next[4] = {std::max(cx - kHalfWindow, 0), std::max(cy - kHalfWindow, 0),
                     std::min(cx + kHalfWindow, s->grid[0]), std::min(cy + kHalfWindow, s->grid[1])};
  if (next[0] >= next[2] || next[1] >= next[3]) next[0] = next[1] = next[2] = next[3] = 0;
  int32_t* old = s->window;
  if (std::equal(next, next + 4, old)) return;
  const bool overlap = std::max(old[0], next[0]) < std::min(old[2], next[2]) &&
                       std::max(old[1], next[1]) < std::min(old[3], next[3]);
  // Release the old cells outside the new window, keep the others' records.
  ShoreCell kept[SHORE_WINDOW_CELLS * SHORE_WINDOW_CELLS];
  // CellAt still needs the old origin in this loop, so origin changes after it.
  for (int32_t y = old[1]; y < old[3]; ++y)
    for (int32_t x = old[0]; x < old[2]; ++x) {
      ShoreCell& cell = CellAt(s, x, y);
      // Swapping moves the handles without closing them and leaves an empty record behind. When x
      // 0 to 8 becomes 1 to 9, columns 1 to 7 are kept, column 0 is released and column 8 is
      // built.
      if (overlap && InWindow(next, x, y))
        std::swap(kept[(x - next[0]) + SHORE_WINDOW_CELLS * (y - next[1])], cell);
      else
        ReleaseCell(&cell);
    }
  s->origin[0] = next[0];
  s->origin[1] = next[1];
  for (int32_t i = 0; i < SHORE_WINDOW_CELLS * SHORE_WINDOW_CELLS; ++i) std::swap(s->cells[i], kept[i]);
  for (int32_t y = next[1]; y < next[3]; ++y)
    for (int32_t x = next[0]; x < next[2]; ++x)
      if (!(overlap && InWindow(old, x, y))) BuildCell(s, x, y);
  // Written last because old points at s->window, and the loop above tests against the previous
  // window.
  std::copy(next, next + 4, old);
}

// Floor, not truncation, puts a point just below the origin in cell -1 instead of 0; the starting
// eye relies on this.
int32_t CellOf(float v, float origin) {
  return int32_t(std::floor((v - origin) / SHORE_CELL_SIZE));
}

// Stays non-negative for negative input: -0.25 gives 0.75.
float Frac(float v) { return v - std::floor(v); }

// v clamped into [lo, hi]; a NaN takes lo (the window's cell is an integer).
float ClampInto(float v, float lo, float hi) { return v >= lo ? std::min(v, hi) : lo; }

}  // namespace

// Over a phase from 0 to 1, alpha climbs from 0.5 to 0.9 at the middle and then falls to 0, while
// v goes from -1 up to 0.0625 and back to about -0.25. Both halves meet at 0.5 with the same
// values, so there is no jump there; the alpha byte is 127 at phase 0 and 229 at 0.5.
ShoreWaveValues ShoreWaveAt(float c) {
  float alpha, s;
  if (c < 0.5f) {
    alpha = std::pow(2 * c, 8.0f) * 0.4f + 0.5f;
    s = std::sin(kPi * c);
  } else {
    const float t = (c - 0.5f) * kPi;
    alpha = std::cos(t) * 0.9f;
    s = std::cos(t / 2);
  }
  // A NaN gives 0.
  const float a = alpha * 255.0f;
  const float clamped = a > 0 ? std::min(a, 255.0f) : 0.0f;
  return ShoreWaveValues{alpha, s * 1.0625f - 1, uint32_t(std::floor(clamped))};
}

void ShoreWave(HandleRec* model, uint32_t submodel, float phase, bool second,
               const uint8_t colour[3]) {
  const ShoreWaveValues w = ShoreWaveAt(phase);
  GrTransformPush(GR_TRANSFORM_TEXTURE);
  GrTransformLoadIdentity(GR_TRANSFORM_TEXTURE);
  // The sideways shift keeps the second model's texture from lining up with the first's.
  GrTransformTranslate(GR_TRANSFORM_TEXTURE, Vec3{second ? -0.65f : 0.0f, w.v, 0});
  GrModelSetTextureTransform(model, submodel);
  GrTransformPop(GR_TRANSFORM_TEXTURE, 1);
  // Alpha takes the top byte and colour[0] the lowest: colour {255, 128, 0} with alpha byte 229
  // packs to 0xE50080FF.
  GrModelSetSubmodelColor(model, submodel,
                          (w.alphaByte << 24) | (uint32_t(colour[2]) << 16) |
                              (uint32_t(colour[1]) << 8) | colour[0]);
}

// Also takes a partly loaded shore from ShoreLoad. The cells hold raw handles, so they must be
// released before the delete.
void ShoreDestroy(Shore* shore) {
  if (!shore) return;
  for (ShoreCell& cell : shore->cells) ReleaseCell(&cell);
  for (ShoreChain* chain : shore->chains) delete chain;
  delete shore;
}

void ShoreUpdate(Shore* s, float seconds, float waterHeight, const Vec3& eye) {
  ASSERTMSG(s, "shore");
  // 1. The window follows the eye, clamped into the map.
  const float x = ClampInto(eye.x, s->rect[0], s->rect[2]);
  const float y = ClampInto(eye.y, s->rect[1], s->rect[3]);
  if (!(x == s->eye.x && y == s->eye.y)) {
    // The old cell has to be computed before the eye is overwritten on the next line.
    const int32_t ox = CellOf(s->eye.x, s->rect[0]), oy = CellOf(s->eye.y, s->rect[1]);
    s->eye = Vec3{x, y, eye.z};
    const int32_t cx = CellOf(x, s->rect[0]), cy = CellOf(y, s->rect[1]);
    if (cx != ox || cy != oy) MoveWindow(s, cx, cy);
  }
  // 3. The waves.
  s->time += seconds;
  GrTransformPush(GR_TRANSFORM_WORLD);
  GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
  // Water above 0 leaves the strips at height 0; water at -2 lowers them by 2.
  GrTransformTranslate(GR_TRANSFORM_WORLD, Vec3{0, 0, std::min(waterHeight, 0.0f)});
  for (ShoreCell& cell : s->cells) {
    if (!cell.modelA) continue;
    GrModelSetWorldTransform(cell.modelA, 0);
    GrModelSetWorldTransform(cell.modelB, 0);
    for (uint32_t i = 0; i < cell.periods.size(); ++i) {
      const float d = cell.periods[i];
      // The second wave runs half a period apart from the first: with period 4 and time 5 the
      // phases are 0.25 and 0.75. A period of 0 holds both at 0.5, the peak of alpha.
      const float a = d == 0 ? 0.5f : Frac(s->time / d);
      const float b = d == 0 ? 0.5f : Frac((0.5f * d + s->time) / d);
      ShoreWave(cell.modelA, i, a, false, s->colour);
      ShoreWave(cell.modelB, i, b, true, s->colour);
    }
  }
  GrTransformPop(GR_TRANSFORM_WORLD, 1);
}

void ShoreSetLight(Shore* s, const Vec3& dir, const uint8_t sun[3], float sunIntensity,
                   const uint8_t ambient[3], float ambientIntensity) {
  ASSERTMSG(s, "shore");
  for (int k = 0; k < 3; ++k) {
    // A full white sun at intensity 1 with dir.z 0.5, plus white ambient at 0.25, gives 191.25 and
    // is stored as 191. A negative dir.z subtracts from the ambient part.
    const float v = (dir.z * (sun[k] / 255.0f * sunIntensity) +
                     ambient[k] / 255.0f * ambientIntensity) * 255.0f;
    // Negative and NaN light give 0.
    s->colour[k] = v >= 256 ? 255 : v > 0 ? uint8_t(std::floor(v)) : 0;
  }
}

// Appends after the count entries already in models and returns the new total; the array needs
// room for two more per visible cell.
uint32_t ShoreGetModels(Shore* s, uint32_t count, HandleRec** models) {
  ASSERTMSG(s, "shore");
  // The main view's level-4 visibility rows: 25 x 25 blocks of 3072 units
  // centred on the eye's block, rows counted from the map's maximum-y edge.
  constexpr int32_t kVisSide = int32_t(MAP_CX >> 4), kVisHalf = kVisSide / 2;
  constexpr int32_t kVisRowWords = (kVisSide + 31) / 32;
  uint32_t* end = nullptr;
  const uint32_t* rows = MapVisGetLevelData(0, 4, &end);
  ASSERT(end - rows == kVisSide * kVisRowWords);
  // The stored eye lies inside the map (ShoreUpdate clamps it).
  const int32_t bx = int32_t(std::floor((s->eye.x - s->rect[0]) / MAP_VIS_TILE_SIZE)) >> 5;
  const int32_t by = int32_t(std::floor((s->rect[3] - s->eye.y) / MAP_VIS_TILE_SIZE)) >> 5;
  for (int32_t y = s->window[3] - 1; y >= s->window[1]; --y)
    for (int32_t x = s->window[0]; x < s->window[2]; ++x) {
      // A cell beyond the visibility window is not seen (the window of cells
      // around the same eye lies well inside it).
      const int32_t col = x - bx + kVisHalf, row = (s->grid[1] - 1 - y) - by + kVisHalf;
      if (col < 0 || col >= kVisSide || row < 0 || row >= kVisSide) continue;
      if (!((rows[row * kVisRowWords + (col >> 5)] >> (col & 31)) & 1)) continue;
      const ShoreCell& cell = CellAt(s, x, y);
      if (cell.modelA) models[count++] = cell.modelA;
      if (cell.modelB) models[count++] = cell.modelB;
    }
  return count;
}

ShoreInfo ShoreGetInfo(const Shore* s) {
  ShoreInfo info{uint32_t(s->chains.size()),
                 {s->window[0], s->window[1], s->window[2], s->window[3]},
                 {s->grid[0], s->grid[1]},
                 s->builds,
                 {s->colour[0], s->colour[1], s->colour[2]},
                 s->materialState};
  return info;
}

HandleRec* ShoreGetCellModel(const Shore* s, int32_t x, int32_t y, bool second) {
  // Tested first because CellAt asserts on cells beyond its array.
  if (!InWindow(s->window, x, y)) return nullptr;
  const ShoreCell& cell = CellAt(const_cast<Shore*>(s), x, y);
  return second ? cell.modelB : cell.modelA;
}

// The index is not checked, so it must be below the chain count; the first request for a chain may
// read its texture file.
void ShoreGetChainTextureSize(Shore* s, uint32_t chain, uint32_t size[2]) {
  ShoreChainGetTextureSize(s->chains[chain], size);
}
