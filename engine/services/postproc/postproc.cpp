/*
 * Draws full-screen passes that read render-target textures and write to another target or to the
 * back buffer. A pass function sets its shader constants and calls PostProcDrawPass, which picks
 * the input textures, takes a cached model from PassModel, switches the device through SetActive,
 * renders and flushes. The targets, the active target index, the constant ids, the geometry and
 * the pass cache are shared statics. PostProcInit has to run first because it looks up the
 * constant ids, and PostProcPrepare expects the back buffer to be active and reports whether the
 * targets can be used.
 */
#include "engine/services/postproc/postproc.h"

#include <cstring>

#include "base/rtl/assert.h"
#include "base/rtl/handle.h"
#include "engine/gr/grdevice.h"
#include "engine/gr/grfvf.h"
#include "engine/gr/grgeo.h"
#include "engine/gr/grmatconst.h"
#include "engine/gr/grmaterial.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grtexture.h"
#include "engine/gr/grtransform.h"
#include "engine/services/postproc/postproc_builtin.h"

// The order matters: PostProcInit stores the id of name i in s_constants[i], which is then indexed
// by the POSTPROC_CONST_ values.
const char* const kPostProcConstantNames[POSTPROC_CONSTS] = {
    "BloomAmount", "BlurParams",         "DistortAFT",    "MotionBlur",
    "Levels",      "PostProcSaturation", "ScreenDimsInv", "PostProcTintColor",
    "PostProcTintColorComp", "TransferAmount"};

namespace {

constexpr float kPi = 3.14159265f;
constexpr uint32_t kGridSide = 40;

// The target record.
struct TargetRecord {
  // Set when freshly made or resized targets cannot be preloaded. PostProcEnsureTargets then
  // refuses at once until PostProcInit clears it.
  uint32_t failed = 0;
  ImgDims dims{0, 0};  // the device size the targets were made for
  HGrTexture textures[POSTPROC_TARGETS] = {};
  // The device's reset count when the targets were last made ready; a different count makes them
  // preload again.
  uint32_t resetCount = 0;
  // Bit i asks for target i. Bit 0 has no effect, since the loops over the targets start at 1.
  // Bits are only added, so they outlast a shutdown.
  uint32_t flags = 0;
};
TargetRecord s_renderTargets;
// Mirrors the target set on the device. SetActive skips the device call when the index matches, so
// code that sets a target directly must update this too.
uint32_t s_activeRenderTarget = POSTPROC_BACK_BUFFER;
uint32_t s_constants[POSTPROC_CONSTS];

enum GeometryKind : uint32_t { GEOMETRY_QUAD, GEOMETRY_GRID, GEOMETRIES };
HandleRec* s_geometry[GEOMETRIES];

// The pass cache: one slot per pass kind; the four combine passes share one.
enum : uint32_t {
  SLOT_DOWNSAMPLE,
  SLOT_BLUR_H,
  SLOT_BLUR_V,
  SLOT_COPY,
  SLOT_ZOOM,
  SLOT_COMBINE,
  SLOT_WAVE,
  SLOTS,
};
// The model and material handles are owned and closed by ReleaseSlot; the textures belong to the
// target record. The data address, geometry and textures form the key that decides whether the
// model can be reused.
struct PassSlot {
  HGrModel model = nullptr;
  HandleRec* material = nullptr;
  const uint8_t* data = nullptr;
  uint32_t geometry = GEOMETRIES;
  HGrTexture textures[2] = {};
};
PassSlot s_passes[SLOTS];
PostProcPassTrace s_trace = nullptr;

// Changing between combine passes that share a slot replaces the material but keeps the quad
// model. The wave pass has its own slot because it draws the grid.
uint32_t SlotOf(PostProcPass pass) {
  switch (pass) {
    case POSTPROC_PASS_DOWNSAMPLE: return SLOT_DOWNSAMPLE;
    case POSTPROC_PASS_BLUR_H: return SLOT_BLUR_H;
    case POSTPROC_PASS_BLUR_V: return SLOT_BLUR_V;
    case POSTPROC_PASS_COPY: return SLOT_COPY;
    case POSTPROC_PASS_ZOOM_BLEND: return SLOT_ZOOM;
    case POSTPROC_PASS_BLOOM:
    case POSTPROC_PASS_BLOOM_ADD_SMOOTH:
    case POSTPROC_PASS_BLOOM_SAT:
    case POSTPROC_PASS_BLOOM_TINT: return SLOT_COMBINE;
    case POSTPROC_PASS_BLOOM_WAVE: return SLOT_WAVE;
    case POSTPROC_PASSES: break;
  }
  ASSERTMSG(false, "No valid case for switch variable 'pass'");
  return SLOT_COPY;
}

// A range test, so it holds only while the bloom passes stay contiguous in the enum, from BLOOM to
// BLOOM_WAVE.
bool IsCombine(PostProcPass pass) {
  return pass >= POSTPROC_PASS_BLOOM && pass <= POSTPROC_PASS_BLOOM_WAVE;
}

// Geometry is built on first use and kept until PostProcShutdown, so the grid is not made unless a
// wave pass is drawn.
void MakeGeometry(uint32_t kind) {
  if (s_geometry[kind]) return;
  if (kind == GEOMETRY_QUAD) {
    const float v[4][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
    const uint16_t idx[6] = {0, 1, 2, 2, 1, 3};
    s_geometry[kind] = GrGeosetCreate(4, GR_FVF_POSITION, v, 6, idx, 0);
    return;
  }
  float v[kGridSide * kGridSide][3];
  for (uint32_t j = 0; j < kGridSide; ++j)
    for (uint32_t i = 0; i < kGridSide; ++i) {
      float* p = v[j * kGridSide + i];
      // Dividing by 39 rather than 40 puts the last column at exactly 1, so the grid covers the
      // same unit square as the quad.
      p[0] = float(i) / float(kGridSide - 1);
      p[1] = float(j) / float(kGridSide - 1);
      p[2] = 0;
    }
  // 39 x 39 cells of two triangles give 9126 indices. The highest vertex number is 1599, which
  // fits in 16 bits.
  constexpr uint32_t kIndices = (kGridSide - 1) * (kGridSide - 1) * 6;
  uint16_t idx[kIndices];
  uint32_t n = 0;
  for (uint32_t j = 0; j + 1 < kGridSide; ++j)
    for (uint32_t i = 0; i + 1 < kGridSide; ++i) {
      const auto w = uint16_t(j * kGridSide + i);
      // The same triangle order as the quad: the first cell yields 0, 1, 40 and 40, 1, 41.
      const uint16_t cell[6] = {w, uint16_t(w + 1), uint16_t(w + kGridSide),
                                uint16_t(w + kGridSide), uint16_t(w + 1),
                                uint16_t(w + kGridSide + 1)};
      for (uint16_t k : cell) idx[n++] = k;
    }
  s_geometry[kind] = GrGeosetCreate(kGridSide * kGridSide, GR_FVF_POSITION, v, kIndices, idx, 0);
}

void ReleaseSlot(PassSlot& slot) {
  if (slot.model) HandleClose(slot.model);
  if (slot.material) HandleClose(slot.material);
  slot = PassSlot{};
}

// The slot's model for the pass over the textures: reused while nothing
// changed, else the material (and with another geometry the model) replaced.
HGrModel PassModel(PostProcPass pass, uint32_t textureCount, const HGrTexture* textures) {
  PassSlot& slot = s_passes[SlotOf(pass)];
  const uint32_t geometry = pass == POSTPROC_PASS_BLOOM_WAVE ? GEOMETRY_GRID : GEOMETRY_QUAD;
  uint32_t bytes = 0;
  const uint8_t* data = PostProcBuiltinMaterial(pass, &bytes);
  const HGrTexture second = textureCount > 1 ? textures[1] : nullptr;
  // The material data is compared by address, not by content, and a pass with one texture compares
  // its second as null.
  if (slot.model && slot.data == data && slot.geometry == geometry &&
      slot.textures[0] == textures[0] && slot.textures[1] == second)
    return slot.model;
  HandleRec* material =
      GrMaterialCreateFromData(bytes, data, textureCount, textures, 0, nullptr, 0);
  if (slot.model && slot.geometry == geometry) {
    // The model is switched to the new material before the old handle is closed; the slot takes
    // over the new handle below.
    GrModelSetMaterial(slot.model, material);
    HandleClose(slot.material);
  } else {
    // This also clears the key fields, which are filled in again below once the new model exists.
    ReleaseSlot(slot);
    MakeGeometry(geometry);
    HandleRec* geo = s_geometry[geometry];
    slot.model = GrModelCreate(1, &geo, &material, nullptr, nullptr);
    // The programs place the vertices.
    PostProcCaptureIdentity(slot.model);
  }
  slot.material = material;
  slot.data = data;
  slot.geometry = geometry;
  slot.textures[0] = textures[0];
  slot.textures[1] = second;
  return slot.model;
}

// Depth counts only when the target changes, and the back buffer gets it regardless of the
// argument. Going from target 1 to 2 takes two device calls, from the back buffer to 2 just one.
void SetActive(uint32_t index, bool depth) {
  if (index == s_activeRenderTarget) return;
  ASSERT(index < POSTPROC_TARGETS);
  // The device draws one texture target's sub-frame at a time: what was
  // drawn into the last one runs before the next is set.
  if (index && s_activeRenderTarget) GrDeviceSetRenderTarget(nullptr, nullptr, true);
  GrDeviceSetRenderTarget(nullptr, index ? s_renderTargets.textures[index] : nullptr,
                          index ? depth : true);
  s_activeRenderTarget = index;
}

void SetConstant(uint32_t which, float x, float y, float z, float w) {
  const float v[4] = {x, y, z, w};
  GrDeviceSetConstant(nullptr, s_constants[which], v);
}

// Sends the size of one source pixel: 640 x 480 gives 1/640 and 1/480. A target that was not made
// has size 0 and yields 0 instead of a division by zero. The caller's own value travels in w.
void SetDimsInv(uint32_t which, uint32_t source, float w) {
  const ImgDims d = PostProcGetTargetDims(source);
  SetConstant(which, d.x ? 1.0f / float(d.x) : 0.0f, d.y ? 1.0f / float(d.y) : 0.0f, 0, w);
}

// The shift rounds down: 1023 x 768 becomes 255 x 192, and a side under 4 becomes 0, which
// PostProcEnsureTargets rejects beforehand.
ImgDims TargetDimsFor(uint32_t index, ImgDims device) {
  if (index == POSTPROC_QUARTER_1 || index == POSTPROC_QUARTER_2)
    return {device.x >> 2, device.y >> 2};
  return device;
}

// Maps 0 to 0.008, 0.5 to 0.498 and 1 to 0.988. The input is not clamped.
float BloomConstant(float bloom) { return bloom * 0.98f + 0.008f; }

void SetCombineConstants(float bloom, float saturation) {
  const float b = BloomConstant(bloom);
  SetConstant(POSTPROC_CONST_BLOOM_AMOUNT, b, b, b, b);
  const float s = saturation * 0.98f + 0.008f;
  SetConstant(POSTPROC_CONST_SATURATION, s, s, s, s);
}

// The second constant holds one minus each tint channel, so {1, 0.5, 0} is sent with {0, 0.5, 1};
// both carry the strength in w.
void SetTintConstants(float strength, const float tint[3]) {
  SetConstant(POSTPROC_CONST_TINT_COLOR, tint[0], tint[1], tint[2], strength);
  SetConstant(POSTPROC_CONST_TINT_COLOR_COMP, 1 - tint[0], 1 - tint[1], 1 - tint[2], strength);
}

}  // namespace

// The capture must happen between the pushes and the pops, while the three stacks hold identity.
// Popping in reverse order leaves the caller's transforms as they were.
void PostProcCaptureIdentity(HGrModel model) {
  for (uint32_t t : {GR_TRANSFORM_PROJECTION, GR_TRANSFORM_VIEW, GR_TRANSFORM_WORLD}) {
    GrTransformPush(t);
    GrTransformLoadIdentity(t);
  }
  GrModelSetWorldTransform(model, 0);
  GrModelCaptureTransforms(model);
  for (uint32_t t : {GR_TRANSFORM_WORLD, GR_TRANSFORM_VIEW, GR_TRANSFORM_PROJECTION})
    GrTransformPop(t, 1);
}

void PostProcInit(uint32_t targetFlags) {
  MakeGeometry(GEOMETRY_QUAD);
  s_renderTargets.flags |= targetFlags;
  s_renderTargets.failed = 0;
  // The result is not needed here, because PostProcPrepare tries again and reports it.
  PostProcEnsureTargets();
  for (uint32_t i = 0; i < POSTPROC_CONSTS; ++i)
    s_constants[i] = GrMatConstGetId(kPostProcConstantNames[i]);
}

void PostProcShutdown() {
  for (HandleRec*& g : s_geometry) {
    if (g) HandleClose(g);
    g = nullptr;
  }
  PostProcReleasePasses();
  PostProcReleaseTargets();
}

void PostProcReleasePasses() {
  for (PassSlot& slot : s_passes) ReleaseSlot(slot);
}

void PostProcReleaseTargets() {
  // A zero size matches no usable device size, so the next PostProcEnsureTargets makes the targets
  // again.
  s_renderTargets.dims = {0, 0};
  for (HGrTexture& t : s_renderTargets.textures) {
    if (t) HandleClose(t);
    t = nullptr;
  }
  // The cached passes read the targets: they are made again over new ones.
  PostProcReleasePasses();
}

bool PostProcPrepare() {
  // An earlier draw into a target must have been closed, by PostProcEndTarget or by a pass to the
  // back buffer.
  ASSERTMSG(!s_activeRenderTarget, "!s_activeRenderTarget");
  return PostProcEnsureTargets();
}

// Binds each existing target in turn with a flush before and after, so that a target the device
// cannot take shows up as a failed flush here.
bool PostProcPreloadTargets() {
  bool ok = true;
  for (uint32_t index : {POSTPROC_SCENE, POSTPROC_SCENE_2, POSTPROC_QUARTER_1, POSTPROC_QUARTER_2}) {
    HGrTexture t = s_renderTargets.textures[index];
    if (!t) continue;
    if (!GrDeviceFlush(nullptr)) {
      ok = false;
      break;
    }
    GrDeviceSetRenderTarget(nullptr, t, false);
    if (!GrDeviceFlush(nullptr)) {
      ok = false;
      break;
    }
  }
  // Reached after success and failure alike. The loop bypasses SetActive, so the index is put back
  // by hand.
  GrDeviceSetRenderTarget(nullptr, nullptr, true);
  s_activeRenderTarget = POSTPROC_BACK_BUFFER;
  return ok;
}

// With size and targets unchanged, an equal reset count returns at once and a different one only
// preloads. A new size, a missing target or a failed preload goes on to the full remake below.
bool PostProcEnsureTargets() {
  TargetRecord& r = s_renderTargets;
  if (r.failed) return false;
  const uint32_t resetCount = GrDeviceGetResetCount(nullptr);
  const ImgDims device{GrDeviceGetMetric(nullptr, GR_METRIC_BACKBUFFER_CX),
                       GrDeviceGetMetric(nullptr, GR_METRIC_BACKBUFFER_CY)};
  // A side of 0 makes no target (a first frame without a size, or a device
  // under 4 pixels for the quarter-size ones): that frame takes the plain path
  // and nothing is marked failed.
  if (!device.x || !device.y) return false;
  // Mask 6 covers bits 1 and 2. A side of 3 pixels gives 3 >> 2 = 0, which no texture can have.
  if ((r.flags & 6) && (!(device.x >> 2) || !(device.y >> 2))) return false;
  // A flag added by a later PostProcInit leaves its texture missing, which forces the remake even
  // at an unchanged size.
  bool allMade = true;
  for (uint32_t index = 1; index < POSTPROC_TARGETS; ++index)
    if ((r.flags & (1u << index)) && !r.textures[index]) allMade = false;
  if (device == r.dims && allMade) {
    if (resetCount == r.resetCount) return true;
    if (PostProcPreloadTargets()) {
      r.resetCount = resetCount;
      return true;
    }
  }
  r.dims = device;
  r.resetCount = resetCount;
  for (uint32_t index = 1; index < POSTPROC_TARGETS; ++index) {
    if (!(r.flags & (1u << index))) continue;
    const ImgDims dims = TargetDimsFor(index, device);
    // Resizing in place keeps the handle, so cached passes keyed on it still match.
    if (r.textures[index])
      GrTextureSetRenderTargetSize(r.textures[index], dims, GR_FORMAT_XRGB8888);
    else
      r.textures[index] = GrTextureCreateRenderTarget(dims, false);
  }
  if (PostProcPreloadTargets()) {
    GrDeviceReset(nullptr);
    // Read after the reset, so that a count raised by it does not trigger another preload on the
    // next call.
    r.resetCount = GrDeviceGetResetCount(nullptr);
    return true;
  }
  // Stops the costly remake from being tried again every frame.
  r.failed = 1;
  PostProcReleaseTargets();
  return false;
}

HGrTexture PostProcGetTarget(uint32_t index) {
  return index < POSTPROC_TARGETS ? s_renderTargets.textures[index] : nullptr;
}

// The back buffer is measured live, while the other targets use the size recorded when they were
// made.
ImgDims PostProcGetTargetDims(uint32_t index) {
  if (index >= POSTPROC_TARGETS) return {0, 0};
  if (index == POSTPROC_BACK_BUFFER)
    return {GrDeviceGetMetric(nullptr, GR_METRIC_BACKBUFFER_CX),
            GrDeviceGetMetric(nullptr, GR_METRIC_BACKBUFFER_CY)};
  return s_renderTargets.textures[index] ? TargetDimsFor(index, s_renderTargets.dims)
                                         : ImgDims{0, 0};
}

uint32_t PostProcGetActiveTarget() { return s_activeRenderTarget; }

void PostProcClearTarget(uint32_t index, uint32_t clearFlags, const uint32_t* colour) {
  SetActive(index, (clearFlags & GR_CLEAR_DEPTH) || index == POSTPROC_BACK_BUFFER);
  GrDeviceClear(nullptr, clearFlags, colour);
}

// Leaves the target active and does not flush, so further models can be added before
// PostProcEndTarget or a switch.
void PostProcRenderToTarget(uint32_t index, uint32_t count, const HGrModel* models) {
  SetActive(index, true);
  GrDeviceRenderModels(nullptr, count, models, 0);
}

void PostProcDrawPass(uint32_t source, uint32_t destination, PostProcPass pass) {
  HGrTexture textures[2];
  uint32_t count = 1;
  // Combine passes read the scene and the first quarter-size target; their source argument reaches
  // only the trace.
  if (IsCombine(pass)) {
    textures[0] = s_renderTargets.textures[POSTPROC_SCENE];
    textures[1] = s_renderTargets.textures[POSTPROC_QUARTER_1];
    count = 2;
  } else {
    textures[0] = s_renderTargets.textures[source];
  }
  // The back buffer has no texture, so using it as a plain source stops here.
  for (uint32_t i = 0; i < count; ++i) ASSERTMSG(textures[i], "s_renderTargets.Get(source)");
  if (s_trace) s_trace(pass, source, destination);
  HGrModel model = PassModel(pass, count, textures);
  SetActive(destination, destination == POSTPROC_BACK_BUFFER);
  GrDeviceRenderModels(nullptr, 1, &model, 0);
  // Runs this draw before the caller sets constants for the next one; both blur passes, for
  // instance, write the same constant.
  GrDeviceFlush(nullptr);
}

// A texture source is drawn with the copy program. The back buffer cannot be sampled that way, so
// the device copies it, which needs a destination of full size.
void PostProcCopyPass(uint32_t source, uint32_t destination) {
  if (source != POSTPROC_BACK_BUFFER) {
    SetDimsInv(POSTPROC_CONST_SCREEN_DIMS_INV, source, 0);
    PostProcDrawPass(source, destination, POSTPROC_PASS_COPY);
    return;
  }
  ASSERTMSG(destination != POSTPROC_QUARTER_1 && destination != POSTPROC_QUARTER_2,
            "s_renderTargets.GetDims(source) == s_renderTargets.GetDims(dest)");
  // No pass program runs here, so the trace receives POSTPROC_PASSES as the pass.
  if (s_trace) s_trace(POSTPROC_PASSES, source, destination);
  // Ending the target and flushing first puts all earlier drawing into the back buffer before it
  // is copied.
  PostProcEndTarget();
  GrDeviceFlush(nullptr);
  GrDeviceCopyToTexture(nullptr, s_renderTargets.textures[destination]);
}

void PostProcEndTarget() {
  if (!s_activeRenderTarget) return;
  GrDeviceSetRenderTarget(nullptr, nullptr, true);
  s_activeRenderTarget = POSTPROC_BACK_BUFFER;
}

void PostProcDownsamplePass(uint32_t source, uint32_t destination) {
  SetDimsInv(POSTPROC_CONST_SCREEN_DIMS_INV, source, 0);
  PostProcDrawPass(source, destination, POSTPROC_PASS_DOWNSAMPLE);
}

void PostProcBlurPassH(uint32_t source, uint32_t destination, float value) {
  SetDimsInv(POSTPROC_CONST_BLUR_PARAMS, source, value);
  PostProcDrawPass(source, destination, POSTPROC_PASS_BLUR_H);
}

void PostProcBlurPassV(uint32_t source, uint32_t destination, float value) {
  SetDimsInv(POSTPROC_CONST_BLUR_PARAMS, source, value);
  PostProcDrawPass(source, destination, POSTPROC_PASS_BLUR_V);
}

void PostProcZoomBlendPass(uint32_t source, uint32_t destination, float strength, float zoom) {
  // Gives a centred offset and scale: zoom 1.1 yields 0.05 and 0.9, spanning 0.05 to 0.95, and
  // zoom 1 yields 0 and 1, the whole image.
  const float z = (zoom - 1) * 0.5f;
  SetConstant(POSTPROC_CONST_MOTION_BLUR, z, 1 - 2 * z, 0, strength);
  PostProcDrawPass(source, destination, POSTPROC_PASS_ZOOM_BLEND);
}

void PostProcBloomPass(uint32_t destination, float bloom) {
  const float b = BloomConstant(bloom);
  SetConstant(POSTPROC_CONST_BLOOM_AMOUNT, b, b, b, b);
  PostProcDrawPass(POSTPROC_SCENE, destination, POSTPROC_PASS_BLOOM);
}

void PostProcBloomAddSmoothPass(uint32_t destination, float bloom) {
  const float b = BloomConstant(bloom);
  SetConstant(POSTPROC_CONST_BLOOM_AMOUNT, b, b, b, b);
  PostProcDrawPass(POSTPROC_SCENE, destination, POSTPROC_PASS_BLOOM_ADD_SMOOTH);
}

void PostProcBloomSatPass(uint32_t destination, float bloom, float saturation) {
  SetCombineConstants(bloom, saturation);
  PostProcDrawPass(POSTPROC_SCENE, destination, POSTPROC_PASS_BLOOM_SAT);
}

void PostProcBloomTintPass(uint32_t destination, float bloom, float strength, float saturation,
                           const float tint[3]) {
  SetCombineConstants(bloom, saturation);
  SetTintConstants(strength, tint);
  PostProcDrawPass(POSTPROC_SCENE, destination, POSTPROC_PASS_BLOOM_TINT);
}

void PostProcBloomWavePass(uint32_t destination, float bloom, float strength, float saturation,
                           const float tint[3], float amplitude, float frequency, float phase) {
  SetCombineConstants(bloom, saturation);
  SetTintConstants(strength, tint);
  // Frequency counts half turns: 2 becomes about 6.283 radians. Amplitude and phase are passed on
  // unchanged.
  SetConstant(POSTPROC_CONST_DISTORT_AFT, amplitude, frequency * kPi, phase, 0);
  PostProcDrawPass(POSTPROC_SCENE, destination, POSTPROC_PASS_BLOOM_WAVE);
}

// Null until the slot has been drawn. Passes that share the combine slot return the same model,
// whichever of them drew last.
HGrModel PostProcPassModelForTest(PostProcPass pass) { return s_passes[SlotOf(pass)].model; }

void PostProcSetPassTraceForTest(PostProcPassTrace trace) { s_trace = trace; }
