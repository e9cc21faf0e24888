// Character shadows: blob overlays, projected silhouettes rendered into a
// pool of small render targets, the ranking that hands the pool's textures to
// the shadows nearest the focus agent, and the fades between the two kinds.
//
// The pool holds the render targets of the quality's one texture group, with
// a stack of free indices popped from the end and the count the running
// transition has reserved. A projected shadow renders its model with every
// pixel in the fog colour (white) into the shared 256 x 256 target through an
// orthographic projection looking from the sun, then copies the target into
// its own texture through a quad covering the whole target.
#include "krz/agentview/avshadow.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/rtl/array.h"
#include "base/rtl/assert.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "engine/gr/grdevice.h"
#include "engine/gr/grmaterial.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grstage.h"
#include "engine/gr/grtexture.h"
#include "engine/gr/grtex2d.h"
#include "engine/gr/grtransform.h"
#include "engine/gr/grbuild.h"
#include "engine/map/environment/envapi.h"
#include "engine/map/mapapi.h"
#include "engine/map/mapoverlay.h"
#include "engine/map/mapquery.h"
#include "engine/model/mdlobject.h"
#include "engine/model/mdlplace.h"
#include "engine/model/mdleffects.h"
#include "engine/model/mdlrender.h"
#include "krz/agentview/avagent.h"
#include "krz/agentview/avmanager.h"
#include "krz/agentview/avmodules.h"
#include "krz/pref/prapi.h"

namespace {

constexpr uint32_t kShadowKey = 0;
constexpr uint32_t kBlobTextureFile = 9087;
constexpr uint32_t kBlobTextureFlags = 32;
constexpr uint32_t kCapsRenderTargets = 0x80000;
constexpr uint32_t kSharedTargetSize = 256;
constexpr uint32_t kCopyMaterialFlags = 0x100;
constexpr uint32_t kGeomNoShadow = 0x20;
constexpr uint32_t kOverlayLayerFlags = MAP_OVERLAY_SECOND_STAGE | MAP_OVERLAY_TEXTURE_OP;
constexpr uint32_t kPrefShadowQuality = 4;  // the enum preference ShadowQuality
// Within this range the cotangent stays between about 0.09 and 1.19, so a shadow stretches by at
// most 1.19 times its height and the sine that ShadowsInit divides by stays well above zero.
constexpr float kElevationMin = 0.69813174f, kElevationMax = 1.4835298f;
// These limits serve twice: ShadowCreate keeps models at or over them as blobs, and
// ProjectedExtent cuts a measured pose down to them.
constexpr float kLargeRadius = 150, kLargeHeight = 200;
constexpr float kBlobMax = 150;
constexpr float kExtentMargin = 10;
constexpr uint32_t kShrinkFrames = 500;
constexpr float kFadeStart = 1000, kFadeEnd = 1500, kFadeEndBest = 2500;
// Alpha per second: a shadow takes a quarter of a second to fade out before a texture swap and as
// long to return after it.
constexpr float kTransitionRate = 4;
constexpr float kEyeDistance = 12500, kProjectionDepth = 25000;
// On the 256-texel target these are texels 2.6 and 253.4. The silhouette is drawn inside that
// margin, so the border keeps the cleared colour.
constexpr float kViewportLow = 0.01015625f, kViewportHigh = 0.9898437f;

struct Group {
  uint32_t count, width, height;
};
constexpr Group kGroups2[] = {{1, 128, 128}};
constexpr Group kGroups3[] = {{9, 128, 128}};
constexpr Group kGroups4[] = {{32, 256, 256}};

struct GroupList {
  const Group* groups;
  uint32_t count;
};
// Every quality has at most one group, and below 2 there is none, which makes every shadow a blob.
// ShadowsSetQuality compares the returned pointers, so each call for one quality must return the
// same static array.
GroupList QualityGroups(uint32_t quality) {
  switch (quality) {
    case 2:
      return {kGroups2, 1};
    case 3:
      return {kGroups3, 1};
    case 4:
      return {kGroups4, 1};
    default:
      return {nullptr, 0};
  }
}

// The state of one shadow. As a blob it has group and textureIndex at -1; as a projection it holds
// one index out of the pool, which has to go back through PushIndex before the shadow changes kind
// or dies. It owns its overlay.
class CShadow : public CHandleObject {
 public:
  ~CShadow() override;

  float radius = 0, height = 0, maxRadius = 0, maxHeight = 0;
  uint32_t frameCount = 0;
  // A positive rate lowers alpha, a negative one raises it, both per second; 0 means no fade is
  // running.
  float alpha = 1, fadeRate = 0;
  HandleRec* overlay = nullptr;
  Vec3 position = {0, 0, 0};
  float sortKey = 0;
  // Asks the next update to measure the extent afresh, because the stored size belongs to the
  // other kind of shadow.
  bool reset = false;
  int32_t group = -1, textureIndex = -1, pendingGroup = -1;
  // inTransition covers just the fade-out half of a batch. focus is set once at creation. ranked
  // says that the shadow is in Module::ranked and may hold a pool index.
  bool inTransition = false, focus = false, ranked = false;
};

// State shared by all shadows. The two CShadow lists hold plain pointers that own nothing, so the
// destructor has to take a shadow out of both; the textures, blob, target and quad are owned here
// and closed by the Free functions and ShadowsShutdown.
struct Module {
  bool initialised = false;
  uint32_t quality = 3;
  GroupList groups = {nullptr, 0};
  TArray<HandleRec*> textures;
  std::vector<std::vector<int32_t>> freeIndices;
  // Per group, the number of textures promised to the shadows entering it in a batch; ShadowCreate
  // leaves that many alone.
  std::vector<uint32_t> reserved;
  std::vector<uint32_t> firstIndex;  // of each group in the texture array
  TArray<CShadow*> ranked;
  TArray<CShadow*> transition;
  HandleRec* blob = nullptr;
  HandleRec* target = nullptr;
  HandleRec* quad = nullptr;
  float cosE = 0, sinE = 1, cotE = 0;
  // Filled and cleared within one call, and kept between calls to reuse its storage.
  ModelRenderList scratch;
  uint8_t lastColor[4] = {};
};

Module& M() {
  static Module m;
  return m;
}

bool HasRenderTargets() {
  return GrDeviceExists() && (GrDeviceGetMetric(nullptr, GR_METRIC_CAPS) & kCapsRenderTargets);
}

CShadow* Get(HShadow shadow) { return HandleGet<CShadow>(shadow, kShadowKey); }

// Fills the gap with the last entry, so order is lost; SortAround orders the ranked list again
// before each use. A shadow that is not listed changes nothing, which the destructor relies on.
void RemoveFrom(TArray<CShadow*>* list, CShadow* shadow) {
  for (unsigned i = 0; i < list->Count(); ++i) {
    if ((*list)[i] != shadow) continue;
    (*list)[i] = (*list)[list->Count() - 1];
    list->Cut(list->Count() - 1);
    return;
  }
}

// --- the texture pool

void PushIndex(int32_t group, int32_t index) {
  Module& m = M();
  if (group == -1 && index == -1) return;
  ASSERTMSG(group >= 0 && unsigned(group) < m.freeIndices.size(), "group < m_freeIndices.Count()");
  ASSERTMSG(index >= 0 && unsigned(index) < m.textures.Count(), "index < m_texture.Count()");
  m.freeIndices[size_t(group)].push_back(index);
}

// Group -1 gives index -1, the blob, so a demoted shadow takes the same path as a promoted one. An
// empty stack is a caller's error: every index due back must be pushed before the first pop.
int32_t PopIndex(int32_t group) {
  Module& m = M();
  if (group < 0) return -1;
  ASSERTMSG(unsigned(group) < m.freeIndices.size() && !m.freeIndices[size_t(group)].empty(),
            "m_freeIndices[group].Count()");
  const int32_t index = m.freeIndices[size_t(group)].back();
  m.freeIndices[size_t(group)].pop_back();
  return index;
}

// Falls back to the blob texture for -1, so one call finds the overlay texture for both kinds.
HandleRec* IndexTexture(int32_t index) {
  Module& m = M();
  return index >= 0 && unsigned(index) < m.textures.Count() ? m.textures[unsigned(index)] : m.blob;
}

// Creates the pool and its free stacks. Without render targets the group list is emptied, which
// turns every later ranking loop into a no-op. Run FreeGroups before building again, because the
// slots are overwritten without closing what they held.
void BuildGroups() {
  Module& m = M();
  if (!HasRenderTargets()) {
    m.groups = {nullptr, 0};
    return;
  }
  uint32_t total = 0;
  for (uint32_t g = 0; g < m.groups.count; ++g) total += m.groups.groups[g].count;
  m.textures.SetCount(total);
  m.freeIndices.assign(m.groups.count, {});
  m.reserved.assign(m.groups.count, 0);
  m.firstIndex.assign(m.groups.count, 0);
  uint32_t index = 0;
  for (uint32_t g = 0; g < m.groups.count; ++g) {
    const Group& group = m.groups.groups[g];
    m.firstIndex[g] = index;
    for (uint32_t i = 0; i < group.count; ++i, ++index) {
      // Inserting at the front leaves the lowest index at the back, where PopIndex takes it: three
      // textures give 2, 1, 0, and the first pop yields 0.
      m.freeIndices[g].insert(m.freeIndices[g].begin(), int32_t(index));
      m.textures[index] = GrTextureCreateRenderTarget(ImgDims{group.width, group.height}, true);
    }
  }
  if (total) GrDevicePreloadTextures(nullptr, total, m.textures.Data());
}

void FreeGroups() {
  Module& m = M();
  for (HandleRec* texture : m.textures) HandleCloseSafe(texture);
  m.textures.Free();
  m.freeIndices.clear();
  m.reserved.clear();
  m.firstIndex.clear();
}

// Abandons the running batch before its swap. Groups and textures have not changed yet at that
// stage, so restoring full alpha and dropping the pending groups is enough.
void ClearTransitions() {
  Module& m = M();
  for (CShadow* s : m.transition) {
    s->pendingGroup = -1;
    s->inTransition = false;
    s->alpha = 1;
    s->fadeRate = 0;
  }
  m.transition.Free();
}

// --- the shared target and the copy quad

void BuildTarget() {
  Module& m = M();
  if (m.target || !HasRenderTargets()) return;
  m.target = GrTextureCreateRenderTarget(ImgDims{kSharedTargetSize, kSharedTargetSize}, true);
  GrDevicePreloadTextures(nullptr, 1, &m.target);
  const uint32_t op = GR_TEXOP_LOAD;
  HandleRec* material =
      GrMaterialCreate(1, &m.target, &op, nullptr, nullptr, nullptr, kCopyMaterialFlags, 0);
  // Under identity transforms the projection is a perspective one whose w is
  // the view depth: a quad over +-1/1024 at depth 1/1024 covers the whole
  // target (one over +-1 would copy only the centre texel, 1024 times
  // enlarged), and sits at the fog's start, so the pass's fog leaves it alone.
  constexpr float kQuadExtent = 1.0f / 1024;
  const float rect[4] = {-kQuadExtent, -kQuadExtent, kQuadExtent, kQuadExtent};
  m.quad = GrBuildQuadModel(rect, kQuadExtent, 1, material);
  for (uint32_t t : {GR_TRANSFORM_WORLD, GR_TRANSFORM_VIEW, GR_TRANSFORM_PROJECTION}) {
    GrTransformPush(t);
    GrTransformLoadIdentity(t);
  }
  // The quad records the identity transforms while they are on the stacks. ProjectionPass can then
  // draw it while its own orthographic view is loaded.
  GrModelSetWorldTransform(m.quad, 0);
  GrModelCaptureTransforms(m.quad);
  for (uint32_t t : {GR_TRANSFORM_WORLD, GR_TRANSFORM_VIEW, GR_TRANSFORM_PROJECTION})
    GrTransformPop(t, 1);
  HandleCloseSafe(material);
}

void FreeTarget() {
  Module& m = M();
  HandleCloseSafe(m.quad);
  HandleCloseSafe(m.target);
  m.quad = m.target = nullptr;
}

// --- extents

void BlobExtent(CShadow* s, HandleRec* model) {
  Module& m = M();
  float radius = 0, top = 0, bottom = 0;
  ModelGetBounds(model, 1, &radius, &top, &bottom);
  float b = radius * ModelGetScale(model) * 0.75f;
  if (!(b <= kBlobMax)) b = kBlobMax;
  if (!(b >= 1)) b = 1;
  if (s->overlay) {
    MapOverlaySetSize(s->overlay, b);
  } else {
    s->overlay = MapCreateOverlayBySize(b, 1, &m.blob, &kOverlayLayerFlags);
  }
}

// Sizes the overlay from the posed models in m.scratch, which the caller must have filled. Growth
// applies at once with a margin of 10, so small pose changes don't resize it every frame.
// Shrinking waits for 500 calls in a row without growth, then takes the largest values seen in
// them. With a measured radius of 30 the stored one is 40; a pose of 38 leaves it, and 500 such
// frames bring it to 38.
void ProjectedExtent(CShadow* s, const Vec3& p) {
  Module& m = M();
  float horizontal = 0, lowest = 0, highest = 0;
  GrBoundMeasureModels(m.scratch.Count(), m.scratch.Data(), Vec2{p.x, p.y}, &horizontal, &lowest,
                       &highest);
  float d = std::min(horizontal, kLargeRadius);
  // Up is towards smaller z, so the height above the ground point is p.z minus the lowest z.
  float h = std::min(p.z - lowest, kLargeHeight);
  if (!(d >= 0)) d = 0;  // also NaN
  if (!(h >= 0)) h = 0;
  if (s->reset) {
    s->radius = s->height = 0;
    s->reset = false;
  }
  bool grown = false;
  if (d > s->radius) {
    s->radius = d + kExtentMargin;
    grown = true;
  }
  if (h > s->height) {
    s->height = h + kExtentMargin;
    grown = true;
  }
  if (!grown) {
    s->maxRadius = std::max(s->maxRadius, d);
    s->maxHeight = std::max(s->maxHeight, h);
    if (++s->frameCount < kShrinkFrames) return;
    s->radius = s->maxRadius;
    s->height = s->maxHeight;
  }
  // Growth in either direction starts a new window of 500 frames for both maxima.
  s->maxRadius = s->maxHeight = 0;
  s->frameCount = 0;
  // The far edge is where the sun ray over the top of the body lands. With radius 40, height 110
  // and the sun at 45 degrees the rectangle runs from -40 to 150 along x and from -40 to 40 along
  // y.
  const float r = s->radius, right = r + s->height * m.cotE;
  const float rect[4] = {-r, -r, right, r};
  if (s->overlay) {
    // A zero radius would give an empty rectangle, so an existing overlay keeps its last one and a
    // missing overlay is not created yet.
    if (-r < right && r > -r) MapOverlaySetRect(s->overlay, rect);
  } else if (-r < right && r > -r) {
    HandleRec* texture = IndexTexture(s->textureIndex);
    s->overlay = MapCreateOverlay(rect, 1, &texture, &kOverlayLayerFlags);
  }
}

// --- ranking

bool SortBefore(const CShadow* a, const CShadow* b) { return a->sortKey < b->sortKey; }

// In-place quicksort on the middle element (ties in no fixed order).
void QuickSort(CShadow** items, int lo, int hi) {
  while (lo < hi) {
    const CShadow* pivot = items[lo + (hi - lo) / 2];
    int i = lo, j = hi;
    while (i <= j) {
      while (SortBefore(items[i], pivot)) ++i;
      while (SortBefore(pivot, items[j])) --j;
      if (i <= j) std::swap(items[i++], items[j--]);
    }
    // Recurse into the smaller side, loop on the larger: depth stays logarithmic.
    if (j - lo < hi - i) {
      QuickSort(items, lo, j);
      lo = i;
    } else {
      QuickSort(items, i, hi);
      hi = j;
    }
  }
}

// Sorts the ranked shadows by squared distance, which orders them as the distance would without a
// root. The list must not be empty.
void SortAround(const Vec3& point) {
  Module& m = M();
  ASSERTMSG(m.ranked.Count() != 0, "count != 0");
  for (CShadow* s : m.ranked) {
    const float dx = s->position.x - point.x, dy = s->position.y - point.y,
                dz = s->position.z - point.z;
    // The added 0.0001 keeps a shadow standing exactly on the point behind the focus shadow, whose
    // key is 0.
    s->sortKey = s->focus ? 0 : dx * dx + dy * dy + dz * dz + 0.0001f;
    // NaN compares false with everything and would spoil the order; infinity sends such a shadow
    // to the end, where it gets a blob.
    if (std::isnan(s->sortKey)) s->sortKey = INFINITY;
  }
  QuickSort(m.ranked.Data(), 0, int(m.ranked.Count()) - 1);
}

// Starts the fade-out and notes the target group, -1 for a blob. The shadow keeps its present
// texture until ShadowsUpdateTransitions swaps the whole batch.
void AddTransition(CShadow* s, int32_t group) {
  Module& m = M();
  ASSERTMSG(!s->inTransition, "m_inProximityTransition == false");
  m.transition.Add(s);
  s->alpha = 1;
  s->fadeRate = kTransitionRate;
  s->pendingGroup = group;
  s->inTransition = true;
}

void SetOverlayTexture(CShadow* s) {
  if (s->overlay) MapOverlaySetTexture(s->overlay, 0, IndexTexture(s->textureIndex));
}

// Ranks without a fade. Shadows already in the right group keep their textures; the others give
// theirs up in a first pass and draw new ones in a second. At quality 2 a new focus shadow thus
// gets index 0 only after the previous holder has pushed it.
void RankImmediately(const Vec3& point) {
  Module& m = M();
  ClearTransitions();
  if (!m.ranked.Count()) return;
  SortAround(point);
  std::vector<CShadow*> changed;
  unsigned next = 0;
  for (uint32_t g = 0; g < m.groups.count; ++g) {
    const uint32_t count = m.groups.groups[g].count;
    for (uint32_t k = 0; k < count && next < m.ranked.Count(); ++k, ++next) {
      CShadow* s = m.ranked[next];
      if (s->group == int32_t(g)) continue;
      PushIndex(s->group, s->textureIndex);
      // Only a blob needs a new extent here; a shadow moving between two groups stays projected
      // and its size still holds.
      if (s->group == -1) s->reset = true;
      s->group = int32_t(g);
      s->textureIndex = -1;
      changed.push_back(s);
    }
  }
  for (; next < m.ranked.Count(); ++next) {
    CShadow* s = m.ranked[next];
    if (s->group == -1) continue;
    PushIndex(s->group, s->textureIndex);
    s->group = s->textureIndex = -1;
    s->reset = true;
    changed.push_back(s);
  }
  for (CShadow* s : changed) {
    s->textureIndex = PopIndex(s->group);
    SetOverlayTexture(s);
  }
}

// --- fade and colour

float Fade(CShadow* s, float dt, float distance) {
  Module& m = M();
  float f = 1;
  if (distance > kFadeStart) {
    const float end = ShadowGetDistanceMax();
    f = (end - distance) / (end - kFadeStart);
    if (!(f >= 0)) f = 0;
  }
  if (s->fadeRate != 0) {
    float alpha = s->alpha - s->fadeRate * dt;
    if (!(alpha > 0)) alpha = 0;  // also NaN
    if (alpha > 1) alpha = 1;
    s->alpha = alpha;
    if (alpha == 0 || alpha == 1) s->fadeRate = 0;
  }
  // The alpha stays applied after a fade has ended, so a shadow faded out at
  // a death stays out until a new fade or ShadowSetFade(0) restores it.
  f = std::min(f, s->alpha);
  // The end of the fade-out is the signal ShadowsUpdateTransitions waits for, so a batch advances
  // only while its shadows are being updated.
  if (s->inTransition && s->fadeRate == 0) s->inTransition = false;
  if (s->overlay) {
    EnvLightBlock light = {};
    if (MapGetCurrent()) MapGetLight(0, &light);
    // Colour A is the ambient triple, colour B the sun's (blue, green, red).
    const float y = (0.212671f * light.sun[2] + 0.71516f * light.sun[1] +
                     0.072169f * light.sun[0]) *
                    light.sunIntensity;
    // Only the upper end of t is limited. Sun 0, ambient 100 and ambient intensity 0.5 give
    // min(1.5, 0.75), so the channel is 255 - 75 = 180 at full strength and 90 at half.
    float t = std::min(1 - y / 255 + light.ambientIntensity, 0.75f);
    if (std::isnan(t)) t = 0.75f;
    uint8_t color[4];
    for (unsigned c = 0; c < 3; ++c) {
      // Light words from the map file can push a channel outside 0..255.
      const float v = std::round(f * (255 - t * light.ambient[c]));
      color[c] = uint8_t(v > 0 ? (v < 255 ? v : 255) : 0);
    }
    color[3] = 255;
    std::copy(color, color + 4, m.lastColor);
    MapOverlaySetColor(s->overlay, color);
  }
  return f;
}

void Place(CShadow* s, const Vec3& p, uint32_t plane) {
  if (s->overlay) MapOverlaySetPosition(s->overlay, MapPoint{p.x, p.y, plane, 0}, Vec2{0, 1});
}

// Animates the model, fits the overlay to the pose and draws the silhouette into the shadow's
// texture. The model's time moves on here, which is why ShadowUpdate reports the drawing to its
// caller. The fog push and pop enclose everything, so no early return may be added between them.
void ProjectionPass(CShadow* s, HandleRec* model, const Vec3& p, uint32_t plane, float dt,
                    float scale) {
  Module& m = M();
  Place(s, p, plane);
  GrDevicePushFog(nullptr);
  const uint32_t white = 0xFFFFFFFF;
  // The fog is complete just past depth 1 while the eye stands 12500 away, so every model pixel
  // comes out plain white.
  GrDeviceSetFog(nullptr, &white, 1.0f / 1024, 1.0009765625f);
  m.scratch.Clear();
  float seconds = dt * scale;
  if (!(seconds >= 0 && seconds < 10000)) seconds = 0;
  ModelRender(model, seconds, &m.scratch, MODEL_RENDER_KEEP_DETAIL | MODEL_RENDER_HIDE_CLOUDS);
  ProjectedExtent(s, p);
  if (s->overlay && m.target && m.quad) {
    const float r = s->radius, g = s->height / 2;
    // Half the width of the body seen from the sun, chosen to match the overlay: its length on the
    // ground times the sine is twice w. With radius 40, height 110 and 45 degrees, 190 * 0.7071 =
    // 134.4 and w = 67.2.
    const float w = r * m.sinE + g * m.cosE;
    GrTransformLoadIdentity(GR_TRANSFORM_PROJECTION);
    GrTransformOrtho(GR_TRANSFORM_PROJECTION, MathRect{-w, -r, w, r}, kProjectionDepth);
    GrTransformLoadIdentity(GR_TRANSFORM_VIEW);
    // The view passes through the middle of the body and meets the ground at g * cotE beyond p.x,
    // the centre of the overlay rectangle. Changing the aim, the rectangle or w alone would shift
    // the silhouette on the ground.
    GrTransformLookAt(GR_TRANSFORM_VIEW,
                      Vec3{p.x - kEyeDistance * m.cosE, p.y, p.z - g - kEyeDistance * m.sinE},
                      Vec3{p.x, p.y, p.z - g}, Vec3{0, 1, 0});
    // The models record the transforms current at this call, so it has to follow the projection
    // and view set above.
    GrModelsCaptureTransforms(m.scratch.Count(), m.scratch.Data());
    GrDeviceSetRenderTarget(nullptr, m.target, false);
    const uint32_t clear = 0;
    GrDeviceClear(nullptr, GR_CLEAR_COLOR, &clear);
    const float viewport[4] = {kViewportLow, kViewportLow, kViewportHigh, kViewportHigh};
    GrDeviceSetViewport(nullptr, viewport);
    if (m.scratch.Count()) GrDeviceRenderModels(nullptr, m.scratch.Count(), m.scratch.Data(), 0);
    GrDeviceFlush(nullptr);
    HandleRec* texture = MapOverlayGetTexture(s->overlay, 0);
    if (texture) {
      GrDeviceSetRenderTarget(nullptr, texture, false);
      GrDeviceRenderModels(nullptr, 1, &m.quad, 0);
      GrDeviceFlush(nullptr);
      // MapOverlayGetTexture hands out a handle that has to be closed here, on every frame.
      HandleClose(texture);
    }
    // The frame goes on over the whole back buffer.
    const float whole[4] = {0, 0, 1, 1};
    GrDeviceSetViewport(nullptr, whole);
  }
  m.scratch.Clear();
  GrDevicePopFog(nullptr);
}

}  // namespace

// Closing is allowed in the middle of a batch: the index returns to the pool and the pointer
// leaves both lists, which would otherwise lead later loops to freed memory.
CShadow::~CShadow() {
  HandleCloseSafe(overlay);
  if (ranked) {
    PushIndex(group, textureIndex);
    RemoveFrom(&M().ranked, this);
  }
  // A member of the batch stays in the list after its own fade-out ended.
  RemoveFrom(&M().transition, this);
}

// ------------------------------------------------------------------ module

void ShadowsInit() {
  Module& m = M();
  // 1. The sun's elevation, kept between 40 and 85 degrees.
  EnvLightBlock light = {};
  if (MapGetCurrent()) MapGetLight(1, &light);
  float e = light.sunAngle;
  // Written so that NaN also becomes the minimum; without a map the angle is 0 and ends there too.
  if (!(e >= kElevationMin)) e = kElevationMin;
  if (e > kElevationMax) e = kElevationMax;
  m.cosE = std::cos(e);
  m.sinE = std::sin(e);
  m.cotE = m.cosE / m.sinE;
  // 2.
  wchar path[FILE_ID_MAX_PATH];
  FileIdToPath(kBlobTextureFile, path);
  HandleCloseSafe(m.blob);
  m.blob = GrTextureCreateFromFile(path, kBlobTextureFlags);
  // 3., 4.
  if (m.quality >= 2) BuildTarget();
  m.groups = QualityGroups(m.quality);
  BuildGroups();
  m.initialised = true;
}

void ShadowsShutdown() {
  Module& m = M();
  ClearTransitions();
  // Shadows still held by views become unranked blobs without textures.
  for (CShadow* s : m.ranked) {
    // With ranked false and no index, a handle closed later does not push into the freed pool.
    s->group = s->textureIndex = -1;
    s->ranked = false;
  }
  m.ranked.Free();
  FreeGroups();
  HandleCloseSafe(m.blob);
  m.blob = nullptr;
  FreeTarget();
  m.scratch.Free();
  m.initialised = false;
}

uint32_t ShadowsGetQuality() { return M().quality; }

// Before ShadowsInit this only records the quality and its groups. Afterwards it turns every
// projected shadow into a blob and rebuilds the pool, without ranking: the new textures go out
// with the next ShadowsSetFocus or to newly created shadows.
void ShadowsSetQuality(uint32_t quality) {
  Module& m = M();
  ASSERTMSG(quality <= 4, "No valid case for switch variable 'value'");
  if (quality > 4) return;
  // 1.
  if (quality == m.quality) return;
  m.quality = quality;
  // 2.
  if (quality <= 1) FreeTarget();
  else if (m.initialised) BuildTarget();
  // 3.
  const GroupList list = QualityGroups(quality);
  if (!HasRenderTargets() || (list.groups == m.groups.groups && list.count == m.groups.count))
    return;
  m.groups = list;
  if (!m.initialised) return;
  // 4.
  for (CShadow* s : m.ranked) {
    if (s->group == -1) continue;
    PushIndex(s->group, s->textureIndex);
    s->group = s->textureIndex = -1;
    s->reset = true;
    // The overlay has to let go of its pool texture before FreeGroups closes it.
    if (s->overlay) MapOverlaySetTexture(s->overlay, 0, m.blob);
  }
  // 5.
  ClearTransitions();
  FreeGroups();
  BuildGroups();
}

bool ShadowModelCasts(HandleRec* model) { return !(ModelGetGeomFlags(model) & kGeomNoShadow); }

float ShadowGetDistanceMax() {
  // Reads the preference and not Module::quality, so ShadowsSetQuality on its own does not move
  // the end of the fade.
  return PrefGetEnum(kPrefShadowQuality) == 4 ? kFadeEndBest : kFadeEnd;
}

// A small model takes a texture at once if one is free and not reserved, and is otherwise a blob
// that can be promoted by a later ranking. A large model stays a blob for life and is left out of
// the rankings.
HShadow ShadowCreate(HandleRec* model, const Vec3& position, bool focus) {
  Module& m = M();
  // 1.
  auto* s = new CShadow;
  s->position = position;
  s->focus = focus;
  // 2.
  float r = 0, top = 0, bottom = 0;
  ModelGetBounds(model, 0, &r, &top, &bottom);
  const float scale = ModelGetScale(model);
  // Reaching either limit counts as large, so radius 75 at scale 2 is large. The negation puts NaN
  // on that side as well.
  const bool large = !(r * scale < kLargeRadius) || !((top - bottom) * scale < kLargeHeight);
  // 3.
  if (!large) {
    for (uint32_t g = 0; g < m.groups.count && g < m.freeIndices.size(); ++g) {
      // With four textures free and four reserved the new shadow gets none; a fifth free one would
      // be its own.
      if (m.freeIndices[g].size() <= m.reserved[g]) continue;
      s->group = int32_t(g);
      s->textureIndex = PopIndex(int32_t(g));
      break;
    }
  }
  // 4.
  if (s->textureIndex >= 0) {
    m.scratch.Clear();
    // Zero elapsed time yields the current pose for measuring without advancing the animation.
    ModelRender(model, 0, &m.scratch, MODEL_RENDER_KEEP_DETAIL | MODEL_RENDER_HIDE_CLOUDS);
    ProjectedExtent(s, position);
    m.scratch.Clear();
  } else {
    BlobExtent(s, model);
  }
  // 5.
  if (!large) {
    m.ranked.Add(s);
    s->ranked = true;
  }
  // 6.
  HShadow handle = HandleCreate(s, "HShadow", kShadowKey, nullptr, nullptr);
  if (focus) RankImmediately(position);
  return handle;
}

// The fade runs first, so timers go on even for a shadow that shows nothing. At strength 0 neither
// the placing nor the rendering happens, and the model is not advanced, so drawn stays false as it
// does for a blob.
void ShadowUpdate(HShadow shadow, HandleRec* model, const Vec3& position, uint32_t plane,
                  float elapsed, float timeScale, float cameraDistance, bool* drawn) {
  CShadow* s = Get(shadow);
  *drawn = false;
  s->position = position;
  if (Fade(s, elapsed, cameraDistance) == 0) return;
  if (s->textureIndex == -1) {
    if (s->reset) {
      BlobExtent(s, model);
      s->reset = false;
    }
    Place(s, position, plane);
    return;
  }
  ProjectionPass(s, model, position, plane, elapsed, timeScale);
  *drawn = true;
}

// Five seconds give a rate of 0.2. Zero, negative, NaN and infinite times all leave the rate at 0
// with full alpha.
void ShadowSetFade(HShadow shadow, float seconds) {
  CShadow* s = Get(shadow);
  s->alpha = 1;
  s->fadeRate = seconds > 0 && std::isfinite(seconds) ? 1 / seconds : 0;
}

// Ranks around the agent and starts one batch for all shadows that must change group. An agent of
// 0 or one without a view ranks around the origin. While a batch is pending the call does nothing,
// so the caller has to ask again later.
void ShadowsSetFocus(uint32_t agent) {
  Module& m = M();
  const IAgentView::CView* view = agent ? ManagerFindAgent(agent) : nullptr;
  const Vec3 point = view ? view->Position() : Vec3{0, 0, 0};
  if (!m.ranked.Count() || m.transition.Count()) return;
  SortAround(point);
  ASSERTMSG(m.transition.Count() == 0, "s_transitionArray.Count() == 0");
  unsigned next = 0;
  for (uint32_t g = 0; g < m.groups.count; ++g) {
    m.reserved[g] = 0;
    const uint32_t count = m.groups.groups[g].count;
    for (uint32_t k = 0; k < count && next < m.ranked.Count(); ++k, ++next) {
      CShadow* s = m.ranked[next];
      if (s->group == int32_t(g)) continue;
      AddTransition(s, int32_t(g));
      ++m.reserved[g];
    }
  }
  for (; next < m.ranked.Count(); ++next) {
    CShadow* s = m.ranked[next];
    if (s->group != -1) AddTransition(s, -1);
  }
}

// Performs the swap once the first entry has faded out, the entries having started together at one
// rate. It expects a call per frame, next to the ShadowUpdate calls that drive the fade.
void ShadowsUpdateTransitions() {
  Module& m = M();
  if (!m.transition.Count() || m.transition[0]->inTransition) return;
  for (CShadow* s : m.transition) {
    // All textures go back before any is taken: at quality 2 the single index must leave the old
    // holder before the new one can pop it.
    PushIndex(s->group, s->textureIndex);
    s->reset = true;
  }
  for (CShadow* s : m.transition) {
    s->textureIndex = PopIndex(s->pendingGroup);
    s->group = s->pendingGroup;
    s->pendingGroup = -1;
    s->alpha = 0;
    // The negative rate brings the shadow back from 0 with its new texture; inTransition stays
    // false during this half.
    s->fadeRate = -kTransitionRate;
    s->inTransition = false;
    SetOverlayTexture(s);
  }
  m.transition.Clear();
}

// ------------------------------------------------------------------ tests

ShadowTestState ShadowGetTestState(HShadow shadow) {
  const CShadow* s = Get(shadow);
  return {s->radius, s->height, s->alpha, s->fadeRate, s->group, s->textureIndex,
          s->pendingGroup, s->inTransition, s->ranked, s->overlay};
}

HandleRec* ShadowsGetTestTexture(int32_t index) {
  Module& m = M();
  return index >= 0 && unsigned(index) < m.textures.Count() ? m.textures[unsigned(index)]
                                                             : nullptr;
}
HandleRec* ShadowsGetTestBlobTexture() { return M().blob; }
uint32_t ShadowsGetTestRankedCount() { return M().ranked.Count(); }
float ShadowsGetTestCotElevation() { return M().cotE; }
void ShadowsGetTestColor(uint8_t color[4]) { std::copy(M().lastColor, M().lastColor + 4, color); }
