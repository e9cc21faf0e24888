// Model impostors: distant models drawn as one textured quad showing a picture
// of the model rendered beforehand from one of eight directions. Pictures live
// in cells of a fixed pool of texture sheets, shared by every model of one
// geometry, skeleton and facing octant (a target set), rendered on demand,
// ranked by how many models asked for them in the last frame, and rendered
// again after a device reset. Near the impostor distance the model and its
// impostor cross-fade over 1.5 s of model time. Interactive thread only; all
// state is module state of that thread.
#include "engine/model/mdlimpostor.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <memory>
#include <vector>

#include "base/rtl/assert.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/hash.h"
#include "base/rtl/math.h"
#include "engine/gr/grbuild.h"
#include "engine/gr/grdevice.h"
#include "engine/gr/grgeo.h"
#include "engine/gr/grmaterial.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grstage.h"
#include "engine/gr/grtexsheet.h"
#include "engine/gr/grtransform.h"
#include "engine/model/mdldata.h"
#include "engine/model/mdleffects.h"
#include "engine/model/mdlmatbuild.h"
#include "engine/model/mdlmodel.h"
#include "engine/model/mdlplace.h"
#include "engine/model/mdlpose.h"
#include "engine/model/mdlrender.h"
#include "engine/model/mdlseq.h"
#include "engine/model/mdltex.h"
#include "engine/model/mdltracks.h"

namespace {

constexpr uint32_t kSheetCount = 14;
constexpr uint32_t kSheetSize = 256;
// Counted in the units of the now arguments: 150000 for 1.5 s makes 100000 units a second, so the
// sweep period below is half a second.
constexpr int32_t kTransition = 150000;
constexpr int64_t kSweepPeriod = 50000;
// Pulls each edge of the sampled rectangle inward by 0.006 × 256, about 1.5 texels, so that
// filtering at the edge of the quad stays off the neighbouring cells.
constexpr float kInset = 0.006f;
constexpr float kCos15 = 0.9659258f;
constexpr uint32_t kQuadLayer = 3;
constexpr uint32_t kQuadTag = 0xC0000000u;
constexpr uint32_t kQuadFvf = 0x101;  // position and one texture coordinate set
constexpr uint32_t kPictureSequence = 0x8985FC36u;
constexpr uint32_t kPictureEffect = 2;
constexpr uint32_t kMetricImpostors = 0x100000;
constexpr uint32_t kMetricSecondPass = 0x8000;

// The angle directions: angle i points at -22.5° - 45° × i, scaled by cos 15°.
constexpr float kAngleDir[MODEL_IMPOSTOR_ANGLES][2] = {
    {0.8924f, -0.3696f}, {0.3696f, -0.8924f}, {-0.3696f, -0.8924f}, {-0.8924f, -0.3696f},
    {-0.8924f, 0.3696f}, {-0.3696f, 0.8924f}, {0.3696f, 0.8924f},   {0.8924f, 0.3696f}};


// A sheet sits in exactly one of State's two lists, freeSheets or fullSheets. Cells are allocated
// from freeSheets alone, so a sheet that has regained room must be moved back before it is used
// again.
struct Sheet {
  HGrTextureSheet sheet;
  HGrTexture texture;  // the sheet texture (one handle, kept)
};

// One picture of a set, seen from one angle. renderTarget and sheet are set together with status 1
// in AllocateCell and cleared together in ReleaseCell; mtl follows once RenderPicture succeeds.
// requests counts only for the time in lastRequest and means nothing at another time. rect is the
// cell in pixels, u0 to v1 the same cell as fractions of the sheet.
struct Target {
  float camera[3];
  int64_t lastRequest;
  uint32_t requests;
  uint32_t cellW, cellH;
  HandleRec* mtl;
  HGrTexture renderTarget;
  HGrTextureSheet sheet;
  uint32_t status;
  float u0, v0, u1, v1;
  uint32_t rect[4];
  int32_t highest;
};

// Shared by the impostors that agree in geom, skel, octant and flag, with count as the number of
// them. geom and skel are plain pointers, used again for each picture, so they must outlive the
// impostors that use the set. position and forward come from the impostor that created the set;
// later sharers do not change them. rect is measured on the plane at distance depth from the eye.
struct TargetSet {
  THashLink<TargetSet> link;
  uint32_t hash;
  CModelGeometry* geom;
  CModelSkeleton* skel;
  uint32_t octant;
  uint32_t flag;
  uint32_t secondPass;
  uint32_t count;  // 0: on the free list
  uint32_t index;
  uint32_t numAngles;
  bool degenerate;
  float position[3];
  float forward[3];
  float rect[4];  // min x, min y, max x, max y
  float depth;
  Target targets[MODEL_IMPOSTOR_ANGLES];
};

// A live impostor has index equal to its slot. mtl is borrowed, either from a Target or from
// State's dummyMtl, and records what the quad shows, so it must change whenever the quad's
// material does. w runs from 0 (model only) to kTransition (impostor only) and is -1 until the
// first decision. alpha is the opacity last put on the quad.
struct Impostor {
  HandleRec* quad;
  HandleRec* mtl;  // the material on the quad
  uint32_t numAngles;
  uint32_t alpha;
  uint32_t set;
  float position[3];
  int64_t lastTime;
  int32_t w;
  float qa[4], qb[4];
  uint32_t index;  // 0: free
};

// Slot 0 of impostors exists from the start and is never handed out, so id 0 can mean no impostor.
// Freed slots of impostors and sets are reused through their free lists, last freed first.
// sheetsChanged records that a cell was allocated since the last sweep check.
struct State {
  bool running = false;
  bool sheetsChanged = false;
  std::vector<Sheet> freeSheets, fullSheets;
  std::vector<Impostor> impostors = std::vector<Impostor>(1);
  std::vector<uint32_t> freeImpostors;
  std::vector<std::unique_ptr<TargetSet>> sets;
  std::vector<uint32_t> freeSets;
  THash<TargetSet> hash{offsetof(TargetSet, link)};
  HandleRec* dummyMtl = nullptr;
  uint32_t targets = 0;
  uint32_t resetCount = 0;
  int64_t lastSweep = 0;
  ModelRenderList modelArray;
  uint32_t pictures = 0;  // pictures rendered (tests)
  uint32_t nextTestId = 0;
  bool failMaterials = false;
};

State& S() {
  static State s;
  return s;
}

// Closes a handle (null allowed) and forgets it.
void CloseHandle(HandleRec*& handle) {
  HandleCloseSafe(handle);
  handle = nullptr;
}

uint32_t Metric() { return GrDeviceExists() ? GrDeviceGetMetric(nullptr, GR_METRIC_CAPS) : 0; }

// A freed slot has index 0 and is refused, but an id whose slot was reused finds the new impostor.
// The pointer holds only until impostors grows, which happens in ModelImpostorCreate.
Impostor* Find(uint32_t id) {
  State& s = S();
  if (!id || id >= s.impostors.size() || s.impostors[id].index != id) return nullptr;
  return &s.impostors[id];
}

// Drops the height and scales the rest to length 1: (3, 4, 7) becomes (0.6, 0.8, 0). Null, a zero
// length or a value that is not finite gives (0, 1, 0), so the octant is defined for each input.
void FlattenForward(const float* forward, float out[3]) {
  float x = forward ? forward[0] : 0, y = forward ? forward[1] : 1;
  const float len2 = x * x + y * y;
  if (len2 > 0 && std::isfinite(len2)) {
    const float inv = 1.0f / std::sqrt(len2);
    x *= inv;
    y *= inv;
  } else {
    x = 0;
    y = 1;
  }
  out[0] = x;
  out[1] = y;
  out[2] = 0;
}

// Turns the tilt of up into two quaternions about the y axis that ModelImpostorPlace blends. e is
// the part of up sideways to the facing, g the part along it; e × |e| squares while keeping the
// sign, and dividing by the root of E² + 1 gives unit length. Facing (0, 1) with up (0.6, 0, -0.8)
// gives e = 0.6, E = 0.36 and qa about (0, 0.339, 0, -0.941), while g = 0 gives qb (0, 0, 0, -1).
void Facing(const float* up, const float f[3], float qa[4], float qb[4]) {
  const float ux = up ? up[0] : 0, uy = up ? up[1] : 0, uz = up ? up[2] : 1;
  const float e = f[1] * ux - uy * f[0];
  const float g = ux * f[0] + f[1] * uy;
  const float E = e * std::fabs(e), G = g * std::fabs(g);
  const float na = 1.0f / std::sqrt(E * E + 1), nb = 1.0f / std::sqrt(G * G + 1);
  if (uz <= 0) {
    const float a[4] = {0, E * na, 0, -na}, b[4] = {0, G * nb, 0, -nb};
    std::memcpy(qa, a, sizeof a);
    std::memcpy(qb, b, sizeof b);
  } else {
    const float a[4] = {0, -na, 0, E * na}, b[4] = {0, -nb, 0, G * nb};
    std::memcpy(qa, a, sizeof a);
    std::memcpy(qb, b, sizeof b);
  }
}

// Octant and flag are left out, so sets that differ only in those share a hash. FindOrCreateSet
// therefore walks the whole chain and compares all four keys.
uint32_t KeyHash(const CModelGeometry* geom, const CModelSkeleton* skel) {
  const uint64_t a = reinterpret_cast<uintptr_t>(geom), b = reinterpret_cast<uintptr_t>(skel);
  uint64_t h = a * 0x9E3779B97F4A7C15ull ^ (b + 0x7F4A7C159E3779B9ull + (a << 6) + (a >> 2));
  h ^= h >> 29;
  return uint32_t(h ^ (h >> 32));
}

// Small models get 32 × 32, with radius 45 and height 90 still included. Larger ones get 64 × 64
// with one side halved for extreme shapes: radius 200 and height 90 give 64 × 32, radius 20 and
// height 100 give 32 × 64.
void CellSize(const MdlCylinder& c, uint32_t* w, uint32_t* h) {
  const float height = std::fabs(c.top - c.bottom);
  if (c.radius <= 45 && height <= 90) {
    *w = *h = 32;
    return;
  }
  *w = *h = 64;
  if (c.radius > 2 * height)
    *h = 32;
  else if (height > 4 * c.radius)
    *w = 32;
}

// The projected rectangle and depth of the skeleton bounds seen from the
// impostor distance; false when a corner is not in front of the eye or the
// rectangle has no area (NaN counts as degenerate).
bool Project(const CModelSkeleton* skel, float rect[4], float* depth) {
  const MdlCylinder& c = skel->m_cylinders[0];
  const float R = skel->m_impostorDistance;
  Vec3 pts[8];
  // The three low bits of i pick the corner of the box around the cylinder: bit 0 the side in x,
  // bit 1 in y, bit 2 bottom instead of top. Heights are negated because up is negative z here.
  for (int i = 0; i < 8; ++i)
    pts[i] = {i & 1 ? c.radius : -c.radius, i & 2 ? c.radius : -c.radius, i & 4 ? -c.bottom : -c.top};
  // The view matrix is only borrowed for the calculation. It is put back before any result is
  // examined, so a degenerate projection leaves the caller's view intact too.
  const GrMatrix saved = *GrTransformGetTop(GR_TRANSFORM_VIEW);
  GrTransformLoadIdentity(GR_TRANSFORM_VIEW);
  GrTransformLookAt(GR_TRANSFORM_VIEW, {kCos15 * R, 0, -205.4f}, {0, 0, -76.0f}, {0, 0, -1});
  GrTransformPoints(GR_TRANSFORM_VIEW, 0, 8, pts);
  GrTransformSetTop(GR_TRANSFORM_VIEW, saved);
  float d = pts[0].z;
  bool ok = true;
  for (const Vec3& p : pts) {
    // Written as a negated comparison so that NaN fails as well as zero and negative depths.
    if (!(p.z > 0)) ok = false;
    d = std::max(d, p.z);
  }
  rect[0] = rect[1] = INFINITY;
  rect[2] = rect[3] = -INFINITY;
  for (const Vec3& p : pts) {
    // Carries each corner along its line of sight to the plane of the farthest corner: x = 10 at
    // depth 400 with d = 500 becomes 12.5. RenderPicture passes the same rectangle and depth to
    // its frustum.
    const float x = p.x * d / p.z, y = p.y * d / p.z;
    rect[0] = std::min(rect[0], x);
    rect[1] = std::min(rect[1], y);
    rect[2] = std::max(rect[2], x);
    rect[3] = std::max(rect[3], y);
  }
  *depth = d;
  if (!(rect[2] - rect[0] > 0) || !(rect[3] - rect[1] > 0) || !std::isfinite(rect[2] - rect[0]) ||
      !std::isfinite(rect[3] - rect[1]) || !std::isfinite(d))
    ok = false;
  return ok;
}

uint32_t FindOrCreateSet(CModelGeometry* geom, CModelSkeleton* skel, const float* position,
                         const float* forward, uint32_t flag, uint32_t numAngles) {
  State& s = S();
  float f[3];
  FlattenForward(forward, f);
  const uint32_t octant = ModelImpostorOctant(f[0], f[1]);
  const uint32_t hash = KeyHash(geom, skel);
  // A match only gains a reference. The placement in the set stays that of its creator, and so do
  // its pictures.
  for (TargetSet* t = s.hash.FindFirst(hash); t; t = s.hash.FindNext(t)) {
    if (t->geom == geom && t->skel == skel && t->octant == octant && t->flag == flag) {
      ASSERTMSG(t->count, "existing->count");
      ++t->count;
      return t->index;
    }
  }
  uint32_t index;
  if (!s.freeSets.empty()) {
    index = s.freeSets.back();
    s.freeSets.pop_back();
  } else {
    if (s.sets.empty()) s.sets.emplace_back(nullptr);  // index 0 is reserved
    index = uint32_t(s.sets.size());
    s.sets.emplace_back();
  }
  // The value initialisation zeroes the angles, which gives them status 0 and null handles as
  // AllocateCell requires. On a reused slot this also destroys the old set, which ReleaseSetRef
  // has already taken out of the hash.
  s.sets[index].reset(new TargetSet());
  TargetSet* t = s.sets[index].get();
  t->hash = hash;
  t->geom = geom;
  t->skel = skel;
  t->octant = octant;
  t->flag = flag;
  t->count = 1;
  t->index = index;
  ASSERTMSG(numAngles, "m_impostors[impostorId]->numAngles");
  t->numAngles = numAngles;
  for (int c = 0; c < 3; ++c) t->position[c] = position ? position[c] : 0;
  std::memcpy(t->forward, f, sizeof f);
  // Set when the geometry has binary materials and no layered ones. RenderPicture then draws once,
  // with the effect already added, instead of drawing plainly first.
  t->secondPass = geom->m_materials.layered.Count() == 0 && geom->m_materials.binary.Count() > 0;
  t->degenerate = !Project(skel, t->rect, &t->depth);
  uint32_t cw, ch;
  CellSize(skel->m_cylinders[0], &cw, &ch);
  const float R = skel->m_impostorDistance;
  for (uint32_t i = 0; i < MODEL_IMPOSTOR_ANGLES; ++i) {
    Target& a = t->targets[i];
    a.cellW = cw;
    a.cellH = ch;
    a.lastRequest = -1;
    // The directions are already of length cos 15°: the camera stands as
    // far off as the eye of the projection above.
    a.camera[0] = t->position[0] + R * kAngleDir[i][0];
    a.camera[1] = t->position[1] + R * kAngleDir[i][1];
    a.camera[2] = t->position[2] - 76.0f - 129.4f;
  }
  s.hash.Add(t, hash);
  return index;
}

// Looks at freeSheets alone. Room in a sheet listed as full does not count until MoveRoomySheets
// has run.
bool SheetCanFit(uint32_t w, uint32_t h) {
  for (const Sheet& sh : S().freeSheets)
    if (GrTextureSheetCanFit(sh.sheet, {w, h})) return true;
  return false;
}

void MoveFullSheets() {
  State& s = S();
  for (size_t i = 0; i < s.freeSheets.size();) {
    if (GrTextureSheetIsFull(s.freeSheets[i].sheet)) {
      s.fullSheets.push_back(s.freeSheets[i]);
      s.freeSheets.erase(s.freeSheets.begin() + ptrdiff_t(i));
    } else {
      // The index advances only when nothing was erased, since erasing brings the next sheet into
      // the same position.
      ++i;
    }
  }
}

void MoveRoomySheets() {
  State& s = S();
  for (size_t i = 0; i < s.fullSheets.size();) {
    if (!GrTextureSheetIsFull(s.fullSheets[i].sheet)) {
      s.freeSheets.push_back(s.fullSheets[i]);
      s.fullSheets.erase(s.fullSheets.begin() + ptrdiff_t(i));
    } else {
      ++i;
    }
  }
}

// Searches both lists because a sheet may have moved since its cell was allocated. The handle
// stays owned by the sheet entry, so callers must not close it.
HGrTexture SheetTexture(HGrTextureSheet sheet) {
  for (const Sheet& sh : S().freeSheets)
    if (sh.sheet == sheet) return sh.texture;
  for (const Sheet& sh : S().fullSheets)
    if (sh.sheet == sheet) return sh.texture;
  return nullptr;
}

// Takes the first free sheet with room, for an angle that has no cell yet. Success marks the angle
// ready before anything is drawn, so RenderPicture has to follow at once: it either makes the
// material or gives the cell back. A sheet filled by this stays in freeSheets until MoveFullSheets
// runs.
bool AllocateCell(TargetSet* t, uint32_t angle) {
  State& s = S();
  Target& a = t->targets[angle];
  ASSERTMSG(a.status == MODEL_IMPOSTOR_NOT_AVAILABLE, "status == IMP_STATUS_NOT_AVAILABLE");
  ASSERTMSG(!a.renderTarget, "!impostor->renderTarget");
  for (const Sheet& sh : s.freeSheets) {
    uint32_t rect[4];
    HGrTexture cell = GrTextureSheetAlloc(sh.sheet, {a.cellW, a.cellH}, rect);
    if (!cell) continue;
    a.renderTarget = cell;
    a.sheet = sh.sheet;
    std::memcpy(a.rect, rect, sizeof rect);
    // A 32 pixel cell starting at 64 gets u0 = 64 / 256 = 0.25 and u1 = 96 / 256 = 0.375.
    a.u0 = float(rect[0]) / kSheetSize;
    a.v0 = float(rect[1]) / kSheetSize;
    a.u1 = float(rect[2]) / kSheetSize;
    a.v1 = float(rect[3]) / kSheetSize;
    a.status = 1;
    ++s.targets;
    s.sheetsChanged = true;
    return true;
  }
  return false;
}

// Gives back the cell and material of one angle. It does not move the sheet back to freeSheets;
// callers that want to reuse the room call MoveRoomySheets afterwards.
void ReleaseCell(TargetSet* t, uint32_t angle) {
  State& s = S();
  Target& a = t->targets[angle];
  ASSERTMSG(a.renderTarget, "renderTarget");
  ASSERTMSG(s.targets, "s_perfCounts[IMP_COUNTER_TARGETS]");
  ASSERTMSG(s.dummyMtl, "s_dummyMtl");
  // Quads must leave the material before it is closed. All quads of the set go to the dummy, even
  // one showing another angle; its next ModelImpostorDecide sees the difference in mtl and puts
  // the right material back.
  for (size_t i = 1; i < s.impostors.size(); ++i) {
    Impostor& imp = s.impostors[i];
    if (imp.index != i || imp.set != t->index || !imp.quad || imp.mtl == s.dummyMtl) continue;
    GrModelSetMaterial(imp.quad, s.dummyMtl);
    imp.mtl = s.dummyMtl;
  }
  CloseHandle(a.mtl);
  CloseHandle(a.renderTarget);
  a.sheet = nullptr;
  a.status = MODEL_IMPOSTOR_NOT_AVAILABLE;
  a.requests = 0;
  --s.targets;
}

// Renders the picture of the angle into its cell and makes its material;
// false (cell released, angle not ready) when the material cannot be made.
bool RenderPicture(TargetSet* t, uint32_t angle) {
  // The angle must already hold a cell and must have no material; ModelImpostorTick closes the old
  // one before it renders again.
  State& s = S();
  Target& a = t->targets[angle];
  ++s.pictures;
  // 1. The temporary model at the set's placement, at the start of its pose.
  const uint32_t flags = t->flag ? 118u : 54u;
  HModel model = ModelCreateFromData(t->skel, t->geom, t->position, flags, nullptr);
  const float up[3] = {0, 0, -1};  // the default up: the model stands upright
  ModelSetPosition(model, t->position, t->forward, up);
  ModelPlaySequence(model, kPictureSequence, 2);
  // 2. The projection of the set's rectangle from the angle's camera.
  const GrMatrix projection = *GrTransformGetTop(GR_TRANSFORM_PROJECTION);
  // Projection and view are replaced for the picture and restored in step 4, because this runs in
  // the middle of a caller's frame when ModelImpostorDecide needs a new picture.
  const GrMatrix view = *GrTransformGetTop(GR_TRANSFORM_VIEW);
  GrTransformLoadIdentity(GR_TRANSFORM_PROJECTION);
  GrTransformFrustum(GR_TRANSFORM_PROJECTION, {t->rect[0], t->rect[1], t->rect[2], t->rect[3]},
                     t->depth);
  GrTransformLoadIdentity(GR_TRANSFORM_VIEW);
  GrTransformLookAt(GR_TRANSFORM_VIEW, {a.camera[0], a.camera[1], a.camera[2]},
                    {t->position[0], t->position[1], t->position[2] - 76.0f}, {0, 0, -1});
  // 3. Draw into the cell: no fog or haze, cleared to transparent black.
  s.modelArray.Clear();
  ModelRender(model, 0, &s.modelArray, 0);
  if (s.modelArray.Count() > 0) {
    GrModelsCaptureTransforms(s.modelArray.Count(), s.modelArray.Data());
    // The render target is the whole sheet, shared with other pictures. The viewport is therefore
    // set to this cell before the clear and the drawing.
    GrDeviceSetRenderTarget(nullptr, SheetTexture(a.sheet), true);
    GrDevicePushFog(nullptr);
    GrDeviceSetFog(nullptr, nullptr, 0, 0);
    GrDeviceSetHaze(nullptr, 0, 0);
    // Debug mode 1 stays on in the picture, any other is switched off. The saved mode is put back
    // with the fog, the viewport and the default target.
    const uint32_t debugMode = GrDeviceGetDebugMode(nullptr);
    if (debugMode != 1) GrDeviceSetDebugMode(nullptr, 0);
    const float viewport[4] = {a.u0, a.v0, a.u1, a.v1};
    GrDeviceSetViewport(nullptr, viewport);
    const uint32_t black = 0;
    GrDeviceClear(nullptr, 3, &black);
    const bool second = (Metric() & kMetricSecondPass) != 0;
    // A set with secondPass draws once, with the effect added first if the device has the
    // capability. Other sets draw plainly, flush, then draw again with the effect over the result.
    // The temporary model is closed afterwards, so the effect does not need removing.
    if (t->secondPass) {
      if (second) ModelAddEffect(model, kPictureEffect);
      GrDeviceRenderModels(nullptr, s.modelArray.Count(), s.modelArray.Data(), 0);
      GrDeviceFlush(nullptr);
    } else {
      GrDeviceRenderModels(nullptr, s.modelArray.Count(), s.modelArray.Data(), 0);
      GrDeviceFlush(nullptr);
      if (second) {
        ModelAddEffect(model, kPictureEffect);
        GrDeviceRenderModels(nullptr, s.modelArray.Count(), s.modelArray.Data(), 0);
        GrDeviceFlush(nullptr);
      }
    }
    GrDeviceSetRenderTarget(nullptr, nullptr, true);
    const float whole[4] = {0, 0, 1, 1};
    GrDeviceSetViewport(nullptr, whole);
    GrDevicePopFog(nullptr);
    GrDeviceSetDebugMode(nullptr, debugMode);
  }
  s.modelArray.Clear();
  // 4.
  GrTransformSetTop(GR_TRANSFORM_VIEW, view);
  GrTransformSetTop(GR_TRANSFORM_PROJECTION, projection);
  HandleClose(model);
  // 5. The material over the cell's sheet.
  ASSERTMSG(!a.mtl, "!m_targetSetRef[targetId]->targets[angle].mtl");
  HGrTexture texture = SheetTexture(a.sheet);
  uint32_t mtlBytes = 0;
  const uint8_t* mtlData = MdlBuiltinMaterial(MDL_BUILTIN_IMPOSTOR, 0, &mtlBytes);
  // The material's transform 0 is the quad's texture transform 0 (Decide sets
  // it to the cell's rectangle).
  const uint32_t cellTransform = 0;
  // The test switch leaves mtl null, which takes the same path as a material that could not be
  // made.
  if (!s.failMaterials)
    a.mtl = GrMaterialCreateFromData(mtlBytes, mtlData, 1, &texture, 1, &cellTransform, 0);
  if (!a.mtl) {
    ReleaseCell(t, angle);
    return false;
  }
  return true;
}

// Drops one impostor's reference; only the last one frees anything. The emptied set leaves the
// hash so it cannot be found again, but its object stays allocated until the slot is reused,
// because Sweep, ModelImpostorTick and ModelImpostorsStop walk all slots from 1 without checking
// for null.
void ReleaseSetRef(uint32_t index) {
  State& s = S();
  TargetSet* t = s.sets[index].get();
  ASSERTMSG(t && t->count, "existing->count");
  if (--t->count) return;
  for (uint32_t i = 0; i < MODEL_IMPOSTOR_ANGLES; ++i)
    if (t->targets[i].renderTarget) ReleaseCell(t, i);
  MoveRoomySheets();
  s.hash.Remove(t);
  s.freeSets.push_back(index);
}

// The quad's four vertices (position, u, v) in the plane y = 0.
void QuadVertices(const TargetSet* t, float v[4][5]) {
  const CModelSkeleton* skel = t->skel;
  const MdlCylinder& c = skel->m_cylinders[0];
  // rect belongs to the plane at depth, while the quad stands at the model, a horizontal R × cos
  // 15° from the camera. Scaling by the ratio makes it cover the same angle: distance 500 and
  // depth 600 give 482.96 / 600, about 0.805.
  const float a = skel->m_impostorDistance * kCos15 / t->depth;
  // The quad is centred on the middle of the cylinder; only its height comes from the projected
  // rectangle.
  const float cz = -(c.top + c.bottom) / 2;
  const float h = a * (t->rect[3] - t->rect[1]) / 2;
  const float x0 = a * t->rect[0], x1 = a * t->rect[2];
  const float q[4][5] = {{x0, 0, cz - h, 1, 1},
                         {x1, 0, cz - h, 0, 1},
                         {x0, 0, cz + h, 1, 0},
                         {x1, 0, cz + h, 0, 0}};
  std::memcpy(v, q, sizeof q);
}

// Call it only while quad is null, since it overwrites the handle. A degenerate set leaves quad
// null, which callers must check. The quad starts with the dummy material, and the first decision
// that has a picture replaces it.
void BuildQuad(Impostor* imp) {
  State& s = S();
  const TargetSet* t = s.sets[imp->set].get();
  if (t->degenerate) return;
  const CModelSkeleton* skel = t->skel;
  float v[4][5];
  QuadVertices(t, v);
  // Two triangles that share the edge between vertices 1 and 2.
  const uint16_t indices[6] = {0, 2, 1, 1, 2, 3};
  HGrGeoset geoset = GrGeosetCreate(4, kQuadFvf, v, 6, indices, 0);
  const HandleRec* geometry[1] = {geoset};
  const HandleRec* materials[1] = {s.dummyMtl};
  imp->quad = GrModelCreate(1, geometry, materials, nullptr, nullptr);
  CloseHandle(geoset);
  ASSERTMSG(imp->quad, "grImpostor");
  imp->mtl = s.dummyMtl;
  // Must agree with the colour of a fresh quad, because ModelImpostorOpacity skips the update
  // while its value equals alpha.
  imp->alpha = 255;
  GrModelSetLayer(imp->quad, kQuadLayer);
  GrModelSetDebugTag(imp->quad, FileIdFromPath(skel->Name()) | kQuadTag);
}

void CreateSheets() {
  State& s = S();
  HGrTexture textures[kSheetCount];
  for (uint32_t i = 0; i < kSheetCount; ++i) {
    Sheet sh;
    sh.sheet = GrTextureSheetCreate({kSheetSize, kSheetSize});
    sh.texture = GrTextureSheetGetTexture(sh.sheet);
    textures[i] = sh.texture;
    s.freeSheets.push_back(sh);
  }
  GrDevicePreloadTextures(nullptr, kSheetCount, textures);
}

// Cells have to be released first, as ModelImpostorsStop does, because their targets still refer
// to these sheets.
void CloseSheets() {
  State& s = S();
  for (std::vector<Sheet>* list : {&s.freeSheets, &s.fullSheets}) {
    for (Sheet& sh : *list) {
      CloseHandle(sh.texture);
      CloseHandle(sh.sheet);
    }
    list->clear();
  }
}

struct SweepEntry {
  uint32_t priority, set, angle;
};

// Hands the cells to the most requested pictures once the sheets are short of room. Each angle of
// each slot is ranked by its requests, and the first T ranks are protected, T being the number of
// cells in use. With 24 entries, T = 10 and 6 requested, ranks 10 to 23 lose their cells and it
// ends. With 15 requested, ranks 15 to 23 lose theirs, then ranks 0 to 8 that lack a cell take
// those of ranks 14 down to 10.
void Sweep(int64_t now) {
  State& s = S();
  std::vector<SweepEntry> entries;
  for (uint32_t i = 1; i < s.sets.size(); ++i) {
    const TargetSet* t = s.sets[i].get();
    for (uint32_t a = 0; a < MODEL_IMPOSTOR_ANGLES; ++a) {
      const Target& g = t->targets[a];
      // Requests count only if made at exactly this time, so the tick must get the same now as the
      // frame's decisions. Freed sets rank with 0.
      entries.push_back({t->count && g.lastRequest == now ? g.requests : 0u, i, a});
    }
  }
  // The stable sort keeps equal ranks in set and angle order, so the outcome does not depend on
  // the sort's internals.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const SweepEntry& x, const SweepEntry& y) { return x.priority > y.priority; });
  const size_t n = entries.size(), T = s.targets;
  auto cellOf = [&](const SweepEntry& e) -> Target& { return s.sets[e.set]->targets[e.angle]; };
  // 1. Unrequested cells at the bottom go.
  size_t low = n;
  while (low > T && entries[low - 1].priority == 0) {
    --low;
    if (cellOf(entries[low]).renderTarget) ReleaseCell(s.sets[entries[low].set].get(), entries[low].angle);
  }
  // 2.
  MoveRoomySheets();
  // Going on means that the entry just above low was requested, and so was each entry ranked
  // before it. low stays at T or above and hi below T - 1, so the two never meet.
  if (low <= T) return;
  // 3. Requested pictures without a cell take the cells of the lowest entries.
  for (size_t hi = 0; hi + 1 < T; ++hi) {
    const SweepEntry& e = entries[hi];
    TargetSet* t = s.sets[e.set].get();
    // A set whose projection is degenerate makes no picture (see Decide).
    if (!t->count || t->degenerate || cellOf(e).status) continue;
    bool placed = false;
    while (low > T && !placed) {
      // One released cell may be too small or lie badly in its sheet, so cells are given up one at
      // a time until the allocation succeeds. A placed picture ends the search even if its
      // material fails.
      --low;
      if (!cellOf(entries[low]).renderTarget) continue;
      ReleaseCell(s.sets[entries[low].set].get(), entries[low].angle);
      MoveRoomySheets();
      if (AllocateCell(t, e.angle)) {
        RenderPicture(t, e.angle);
        MoveFullSheets();
        placed = true;
      }
    }
    // No cell is left to give up, so lower ranks could not be served either.
    if (!placed) return;
  }
}

}  // namespace

// For the flat direction from the eye to the model, result i is the angle whose kAngleDir points
// back at the eye: an eye along (0.89, -0.37) gives the direction (-0.89, 0.37) and octant 0. The
// same numbering sorts facings into sets. Diagonals count with the y side, and (0, 0) gives 5.
uint32_t ModelImpostorOctant(float x, float y) {
  if (std::fabs(x) <= std::fabs(y)) {
    if (y > 0) return x >= 0 ? 2 : 1;
    return x >= 0 ? 5 : 6;
  }
  if (y > 0) return x >= 0 ? 3 : 0;
  return x >= 0 ? 4 : 7;
}

// Does nothing while running or when the device lacks the capability, so it can be called again
// later. The white dummy material has to exist before any quad is built or any cell is released.
void ModelImpostorsStart() {
  State& s = S();
  if (s.running || !(Metric() & kMetricImpostors)) return;
  CreateSheets();
  const uint32_t white = 0xFFFFFFFFu;
  HGrTexture texture = GrBuildColorTexture(&white);
  const uint32_t op = GR_TEXOP_LOAD;
  s.dummyMtl = GrMaterialCreate(1, &texture, &op, nullptr, nullptr, nullptr, 0, 2);
  CloseHandle(texture);
  s.resetCount = GrDeviceGetResetCount(nullptr);
  s.lastSweep = 0;
  s.running = true;
}

// The order matters: releasing cells switches quads to the dummy material, so quads, sheets and
// the dummy may close only afterwards. Impostors and sets survive with their ids, and
// ModelImpostorDecide builds missing quads again after a restart.
void ModelImpostorsStop() {
  State& s = S();
  for (size_t i = 1; i < s.sets.size(); ++i) {
    TargetSet* t = s.sets[i].get();
    for (uint32_t a = 0; a < MODEL_IMPOSTOR_ANGLES; ++a)
      if (t->targets[a].renderTarget) ReleaseCell(t, a);
  }
  for (size_t i = 1; i < s.impostors.size(); ++i) {
    Impostor& imp = s.impostors[i];
    CloseHandle(imp.quad);
    imp.mtl = nullptr;
  }
  CloseSheets();
  CloseHandle(s.dummyMtl);
  s.targets = 0;
  s.running = false;
  s.sheetsChanged = false;
}

bool ModelImpostorsRunning() { return S().running; }

// Returns 0 when impostors are not running or geometry or skeleton is null; the other functions
// take that id as unknown. Null position means the origin, and 0 angles means
// MODEL_IMPOSTOR_ANGLES. No picture is made here, only the set reference and the quad.
uint32_t ModelImpostorCreate(CModelGeometry* geometry, CModelSkeleton* skeleton,
                             const float* position, const float* forward, const float* up,
                             uint32_t angles, uint32_t flags) {
  State& s = S();
  if (s.nextTestId) return s.nextTestId;
  if (!s.running || !geometry || !skeleton) return 0;
  // 1.
  float f[3];
  FlattenForward(forward, f);
  uint32_t id;
  if (!s.freeImpostors.empty()) {
    id = s.freeImpostors.back();
    s.freeImpostors.pop_back();
  } else {
    id = uint32_t(s.impostors.size());
    s.impostors.emplace_back();
  }
  ASSERTMSG(id, "newIndex");
  Impostor& imp = s.impostors[id];
  imp = {};
  imp.numAngles = angles ? angles : MODEL_IMPOSTOR_ANGLES;
  for (int c = 0; c < 3; ++c) imp.position[c] = position ? position[c] : 0;
  imp.lastTime = -1;
  imp.w = -1;
  imp.index = id;
  // 2.
  Facing(up, f, imp.qa, imp.qb);
  // 3.
  const uint32_t set = FindOrCreateSet(geometry, skeleton, position, f, flags & MODEL_CREATE_IMPOSTOR_FLAG,
                                       imp.numAngles);
  s.impostors[id].set = set;
  // 4.
  BuildQuad(&s.impostors[id]);
  return id;
}

// The set reference goes first, while the quad is still open, because releasing the last one may
// switch this quad to the dummy material. Clearing the slot sets index to 0, which makes the id
// unknown before it enters the free list.
void ModelImpostorRelease(uint32_t id) {
  State& s = S();
  Impostor* imp = Find(id);
  if (!imp) return;
  if (imp->set) ReleaseSetRef(imp->set);
  CloseHandle(imp->quad);
  ASSERTMSG(imp->index == id, "m_impostors[impostorId]->index == impostorId");
  *imp = {};
  s.freeImpostors.push_back(id);
}

// As long as the facing stays in its octant, the impostor keeps its set and pictures. Crossing
// into another octant moves it to a different set of the same geometry, skeleton and flag.
void ModelImpostorMove(uint32_t id, const float* position, const float* forward, const float* up) {
  State& s = S();
  Impostor* imp = Find(id);
  if (!imp) return;
  for (int c = 0; c < 3; ++c) imp->position[c] = position ? position[c] : 0;
  float f[3];
  FlattenForward(forward, f);
  TargetSet* t = s.sets[imp->set].get();
  if (ModelImpostorOctant(f[0], f[1]) == t->octant) return;
  CModelGeometry* geom = t->geom;
  CModelSkeleton* skel = t->skel;
  const uint32_t flag = t->flag;
  // Take the new set first so that a set shared with nobody else is not
  // destroyed and rebuilt in between.
  const uint32_t set = FindOrCreateSet(geom, skel, position, f, flag, imp->numAngles);
  imp = Find(id);
  ReleaseSetRef(imp->set);
  imp->set = set;
  Facing(up, f, imp->qa, imp->qb);
  // If other impostors keep the old set alive, its cells were not released and the quad still
  // shows its material. The dummy covers the gap until the next decision.
  if (imp->quad && imp->mtl != s.dummyMtl) {
    GrModelSetMaterial(imp->quad, s.dummyMtl);
    imp->mtl = s.dummyMtl;
  }
  if (imp->quad && s.sets[set]->degenerate) CloseHandle(imp->quad);
}

// Returns 1 when the quad is ready to be drawn with the picture for this view, 0 when the model
// has to be drawn itself. It also advances the cross-fade, counts the request that Sweep ranks by,
// and renders a missing picture on the spot if a sheet has room. considered becomes 1 once the
// early refusals are passed, even if the result is 0.
uint32_t ModelImpostorDecide(uint32_t id, const MdlView* view, float distance2, int64_t now,
                             uint32_t renderFlags, uint32_t* considered) {
  State& s = S();
  if (considered) *considered = 0;
  Impostor* imp = Find(id);
  if (!imp || !s.running || !view) return 0;
  TargetSet* t = s.sets[imp->set].get();
  // 1.
  const float dx = imp->position[0] - view->eye[0], dy = imp->position[1] - view->eye[1],
              dz = imp->position[2] - view->eye[2];
  // The distance includes height, but the angle is chosen from x and y alone. An eye straight
  // above leaves both at 0 and gets octant 5.
  const float d2 = dx * dx + dy * dy + dz * dz;
  float vx = dx, vy = dy, len2 = dx * dx + dy * dy;
  if (len2 > 0) {
    MathInvSqrt(len2);
    vx *= len2;
    vy *= len2;
  }
  const uint32_t angle = ModelImpostorOctant(vx, vy);
  Target& a = t->targets[angle];
  // 2., 3.
  const bool ready = a.status != 0;
  // Without a picture and without room for one, the impostor is not wanted, so the fade runs back
  // towards the model.
  const bool space = SheetCanFit(a.cellW, a.cellH);
  const bool wants = !(d2 < distance2 || (!space && !ready));
  // 4.
  if (imp->w == -1) {
    // The first decision jumps to one end, so a model that appears in the distance does not fade.
    imp->lastTime = now;
    imp->w = wants ? kTransition : 0;
  }
  if (!(renderFlags & MODEL_RENDER_KEEP_DETAIL)) {
    // A step of 50000 moves w by a third of the transition, in either direction, and the clamp
    // holds it at the ends. With MODEL_RENDER_KEEP_DETAIL lastTime stands still too, so the next
    // normal call makes up the whole interval.
    const int64_t step = now - imp->lastTime;
    int64_t w = imp->w + (wants ? step : -step);
    imp->w = int32_t(std::clamp<int64_t>(w, 0, kTransition));
    imp->lastTime = now;
  }
  // 5.
  if ((renderFlags & MODEL_RENDER_IMPOSTOR_ALONE) && d2 < distance2) return 0;
  // 6.
  if (!(renderFlags & MODEL_RENDER_KEEP_DETAIL) && (d2 >= distance2 || imp->w != 0)) {
    // The first request at a new time restarts the count. Requests are also made while w is above
    // 0 inside the distance, which keeps the picture ranked until the fade back has finished.
    if (a.lastRequest != now) {
      a.lastRequest = now;
      a.requests = 0;
      a.highest = 0;
    }
    ++a.requests;
    a.highest = std::max(a.highest, imp->w);
  }
  // 7.
  if (considered) *considered = 1;
  if (!ready && !space) return 0;
  // A set whose projection is degenerate makes no picture: the model is drawn.
  if (t->degenerate) return 0;
  // 8.
  if (!imp->quad) BuildQuad(imp);
  if (!ready) {
    if (!AllocateCell(t, angle)) return 0;
    if (!RenderPicture(t, angle)) return 0;
    imp = Find(id);
  }
  // 9.
  ASSERTMSG(a.mtl, "mtl");
  // Setting the material and transform is skipped while the same picture stays on the quad. A new
  // angle, a move or a released cell leaves a different mtl and leads here.
  if (imp->mtl != a.mtl) {
    GrModelSetSubmodelMaterial(imp->quad, 0, a.mtl);
    imp->mtl = a.mtl;
    GrTransformLoadIdentity(GR_TRANSFORM_TEXTURE);
    GrTransformTranslate(GR_TRANSFORM_TEXTURE, {a.u0 + kInset, 1 - (a.v0 + kInset), 0});
    // Maps the quad's 0 to 1 onto the cell less the inset, with v reversed. A cell from 0.25 to
    // 0.375 in u gives 0.256 to 0.369; one from 0 to 0.125 in v gives 0.994 down to 0.881.
    GrTransformScale(GR_TRANSFORM_TEXTURE,
                     {a.u1 - a.u0 - 2 * kInset, -(a.v1 - a.v0 - 2 * kInset), 1});
    GrModelSetTextureTransform(imp->quad, 0);
  }
  // 10.
  return 1;
}

int32_t ModelImpostorTransition(uint32_t id) {
  const Impostor* imp = Find(id);
  return imp ? imp->w : -1;
}

// The quad stays owned by the impostor. It is null for an unknown id, for a degenerate set and
// after a stop.
HandleRec* ModelImpostorQuad(uint32_t id) {
  const Impostor* imp = Find(id);
  return imp ? imp->quad : nullptr;
}

// Builds the world transform from the billboard rotation, then the tilt, then the scale. The
// fourth column of billboard is ignored in favour of the impostor's own position. A set without a
// quad leaves the transform untouched.
void ModelImpostorPlace(uint32_t id, const float billboard[3][4], const float direction[2],
                        float scale) {
  Impostor* imp = Find(id);
  if (!imp) return;
  if (!imp->quad) BuildQuad(imp);
  if (!imp->quad) return;
  GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
  float rows[3][4];
  for (int r = 0; r < 3; ++r) {
    std::memcpy(rows[r], billboard[r], sizeof rows[r]);
    rows[r][3] = imp->position[r];
  }
  GrTransformMultiply(GR_TRANSFORM_WORLD, rows[0], rows[1], rows[2]);
  // The square of direction[1] is the blend factor between the two tilts, so 0.8 gives 0.64. The
  // sign lost in squaring returns through qa[1], which is reversed for positive values.
  const float sy = direction[1], k = sy * sy;
  float qa[4] = {imp->qa[0], imp->qa[1], imp->qa[2], imp->qa[3]};
  if (sy > 0) qa[1] = -qa[1];
  float q[4];
  MdlNlerp(imp->qb, qa, k, q);
  const float zero[3] = {0, 0, 0};
  MdlQuaternionRows(q, zero, rows);
  GrTransformMultiply(GR_TRANSFORM_WORLD, rows[0], rows[1], rows[2]);
  if (scale != 1.0f) GrTransformScaleUniform(GR_TRANSFORM_WORLD, scale);
  GrModelSetWorldTransform(imp->quad, 0);
}

// Splits the requested opacity between quad and model so that both add up to it: 200 at w = 75000
// gives 100 each. Returns 1 once the transition is complete. An unknown id leaves the whole
// opacity to the model.
uint32_t ModelImpostorOpacity(uint32_t id, uint32_t requested, uint32_t* modelOpacity) {
  Impostor* imp = Find(id);
  if (!imp) {
    if (modelOpacity) *modelOpacity = requested;
    return 0;
  }
  // An impostor that has not been decided yet has w = -1 and counts as 0.
  const int32_t w = std::max(imp->w, 0);
  const float ratio = float(w) / float(kTransition);
  const uint32_t a = uint32_t(int32_t(float(requested) * ratio));
  if (imp->quad && a != imp->alpha) {
    GrModelSetSubmodelColor(imp->quad, 0, a << 24 | 0xFFFFFFu);
    imp->alpha = a;
  }
  if (modelOpacity) *modelOpacity = uint32_t(int32_t(float(requested) - float(a)));
  return w >= kTransition;
}

// Call it after the frame's decisions and with the same now, because Sweep compares that time with
// lastRequest. Reset handling runs on each call; the sweep is limited to one check per
// kSweepPeriod.
void ModelImpostorTick(int64_t now) {
  State& s = S();
  if (!s.running && s.freeSheets.empty() && s.fullSheets.empty()) return;
  // 1. After a device reset every ready picture is rendered again.
  if (GrDeviceExists()) {
    const uint32_t resets = GrDeviceGetResetCount(nullptr);
    if (resets != s.resetCount) {
      s.resetCount = resets;
      // The device may come back without the capability, and then everything is shut down instead
      // of rendered again.
      if (!(Metric() & kMetricImpostors)) {
        ModelImpostorsStop();
        return;
      }
      if (s.freeSheets.empty() && s.fullSheets.empty() && s.running) CreateSheets();
      for (size_t i = 1; i < s.sets.size(); ++i) {
        TargetSet* t = s.sets[i].get();
        if (!t->count) continue;
        for (uint32_t a = 0; a < MODEL_IMPOSTOR_ANGLES; ++a) {
          if (t->targets[a].status != 1) continue;
          // The cell is kept and only its contents are made anew. RenderPicture expects a null
          // material, so the old one closes first.
          CloseHandle(t->targets[a].mtl);
          RenderPicture(t, a);
        }
      }
    }
  }
  // 2.
  if (now <= s.lastSweep + kSweepPeriod) return;
  // Stored before the checks below, so a check that finds nothing to do also waits a full period
  // before the next.
  s.lastSweep = now;
  // 3.
  if (!s.sheetsChanged) return;
  // 4.
  MoveFullSheets();
  MoveRoomySheets();
  // 5.
  if (SheetCanFit(32, 32)) {
    // While the smallest cell still fits somewhere, no picture has to give way and unrequested
    // ones may stay for later use.
    s.sheetsChanged = false;
    return;
  }
  // 6.
  Sweep(now);
  // Cleared after the sweep, because the allocations made inside it set the flag again.
  s.sheetsChanged = false;
}

// --- tests

void ModelImpostorSetNextIdForTest(uint32_t id) { S().nextTestId = id; }
void ModelImpostorFailMaterialsForTest(bool on) { S().failMaterials = on; }
uint32_t ModelImpostorCellCount() { return S().targets; }
uint32_t ModelImpostorSetOf(uint32_t id) {
  const Impostor* imp = Find(id);
  return imp ? imp->set : 0;
}
uint32_t ModelImpostorPictureCount() { return S().pictures; }
// Gives false for an unknown id and for a degenerate set, whose rectangle has no usable area.
bool ModelImpostorQuadVerticesForTest(uint32_t id, float v[4][5]) {
  const Impostor* imp = Find(id);
  if (!imp || S().sets[imp->set]->degenerate) return false;
  QuadVertices(S().sets[imp->set].get(), v);
  return true;
}
uint32_t ModelImpostorAngleStatus(uint32_t set, uint32_t angle) {
  State& s = S();
  if (!set || set >= s.sets.size() || angle >= MODEL_IMPOSTOR_ANGLES) return 0;
  return s.sets[set]->targets[angle].status;
}
// The sheet texture is lent, not handed over. Nothing is written when the angle holds no cell.
bool ModelImpostorCellForTest(uint32_t set, uint32_t angle, HandleRec** sheetTexture,
                              uint32_t rect[4]) {
  State& s = S();
  if (!set || set >= s.sets.size() || angle >= MODEL_IMPOSTOR_ANGLES) return false;
  const Target& a = s.sets[set]->targets[angle];
  if (!a.renderTarget) return false;
  *sheetTexture = SheetTexture(a.sheet);
  std::memcpy(rect, a.rect, sizeof a.rect);
  return true;
}
