/*
 * Chooses for each frame between drawing the scene plainly and drawing it through off-screen
 * targets with bloom, colour filter, wave and zoom passes. The setters store base values and timed
 * goals in one shared state. PostProcUpdate moves the springs, mixes base and timed values by the
 * fade, and writes the outputs and active bits that PostProcRender reads, so new amounts show only
 * after the next update. Where the targets cannot be used, bloom is replaced by a grey overlay
 * quad drawn after the scene's models.
 */
#include "engine/services/postproc/postprocmanager.h"

#include <algorithm>

#include "base/rtl/assert.h"
#include "base/rtl/handle.h"
#include "base/rtl/math.h"
#include "engine/gr/grbuild.h"
#include "engine/gr/grdevice.h"
#include "engine/gr/grmaterial.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grtransform.h"
#include "engine/services/postproc/postproc.h"

namespace {

// Amounts up to about 0.00195 count as off: a bloom of 0.001 leaves its bit clear, 0.002 sets it.
constexpr float kOff = 1.0f / 512;

struct State {
  MathSpring1 fade{1, 0, 0, 0};
  MathSpring1 bloom{1, 0, 0, 0};
  MathSpring3 wave{1, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
  MathSpring2 zoom{1, {0, 1}, {0, 1}, {0, 0}};
  MathSpring2 filter{1, {0, 1}, {0, 1}, {0, 0}};
  MathSpring3 tint{1, {1, 1, 1}, {1, 1, 1}, {0, 0, 0}};
  // The base values are what the picture returns to once the timed effects have faded out.
  float baseBloom = 0;
  bool bloomAddSmooth = false;
  float baseZoom[2] = {0, 1};
  float baseFilter[2] = {0, 1};
  float baseTint[3] = {1, 1, 1};
  // A set bit means the effect's spring is already running, so its setter only moves the target
  // instead of starting over.
  uint32_t effects = 0;
  // Kept between updates on purpose: the wave phase accumulates here and the filter tint starts
  // from its last output.
  PostProcOutputs out{0, {0, 1}, {0, 1}, {1, 1, 1}, 0, {0, 0, 0}, 0, 0, 0};
  bool enabled = false;
  uint32_t usableMask = 0;
  float strength = 1;
  HGrModel overlay = nullptr;
  HGrTexture overlayTexture = nullptr;
  // What target 3 holds: the scene of the last frame drawn, when that frame
  // went through the targets of this size and device reset. The zoom blend
  // blends only over that, never over a frame from before a plain stretch
  // or over the undefined contents of new targets.
  bool sceneIsLastFrame = false;
  uint32_t sceneResetCount = 0;
  uint32_t sceneDims[2] = {0, 0};
};
State s_state;

bool SceneHoldsLastFrame() {
  const State& s = s_state;
  return s.sceneIsLastFrame && s.sceneResetCount == GrDeviceGetResetCount(nullptr) &&
         s.sceneDims[0] == GrDeviceGetMetric(nullptr, GR_METRIC_BACKBUFFER_CX) &&
         s.sceneDims[1] == GrDeviceGetMetric(nullptr, GR_METRIC_BACKBUFFER_CY);
}

// Called after PostProcPrepare on the target path, since that call can itself reset the device and
// the stored count must include that reset.
void NoteSceneWritten(bool written) {
  State& s = s_state;
  s.sceneIsLastFrame = written;
  s.sceneResetCount = GrDeviceGetResetCount(nullptr);
  s.sceneDims[0] = GrDeviceGetMetric(nullptr, GR_METRIC_BACKBUFFER_CX);
  s.sceneDims[1] = GrDeviceGetMetric(nullptr, GR_METRIC_BACKBUFFER_CY);
}

// Clearing the handles makes a second call harmless and lets the next overlay request build a new
// quad.
void ReleaseOverlay() {
  if (s_state.overlay) HandleClose(s_state.overlay);
  if (s_state.overlayTexture) HandleClose(s_state.overlayTexture);
  s_state.overlay = nullptr;
  s_state.overlayTexture = nullptr;
}

float Mix(float base, float value, float f) { return base + (value - base) * f; }

}  // namespace

// Both 0x80000 and 0x4000 must be set, 0x200 must be clear, and the memory metric must reach
// 0x2000000; 0x1FFFFFF is one too few.
bool PostProcIsSupported() {
  const uint32_t caps = GrDeviceGetMetric(nullptr, GR_METRIC_CAPS);
  const uint32_t memory = GrDeviceGetMetric(nullptr, GR_METRIC_VIDEO_MEMORY);
  return (caps & 0x80000) && (caps & 0x4000) && !(caps & 0x200) && memory > 0x1FFFFFF;
}

// The enabled flag records the request, even on a device that cannot run the passes. Calling this
// again also retries the targets after a failed preload.
void PostProcEnable() {
  s_state.enabled = true;
  if (PostProcIsSupported()) {
    s_state.usableMask = 0xFFFFFFFFu;
    PostProcInit(POSTPROC_MANAGER_TARGET_FLAGS);
  }
}

void PostProcDisable() {
  PostProcShutdown();
  PostProcResetEffects();
  s_state.usableMask = 0;
  s_state.enabled = false;
  ReleaseOverlay();
}

bool PostProcIsEnabled() { return s_state.enabled; }

// With the fade's target, value and velocity all 0, the next update takes the base branch. The
// outputs keep their old values until then.
void PostProcResetEffects() {
  State& s = s_state;
  s.fade.target = s.fade.value = s.fade.velocity = 0;
  s.baseBloom = 0;
  s.bloomAddSmooth = false;
  s.baseZoom[0] = 0;
  s.baseZoom[1] = 1;
  s.baseFilter[0] = 0;
  s.baseFilter[1] = 1;
  s.baseTint[0] = s.baseTint[1] = s.baseTint[2] = 1;
  s.effects = 0;
}

void PostProcSetBloomBase(float amount, bool addSmooth) {
  s_state.baseBloom = amount;
  s_state.bloomAddSmooth = addSmooth;
}

// The top byte of the colour is ignored: 0xFF336699 gives a tint of 0.2, 0.4, 0.6.
void PostProcSetColorFilterBase(float strength, uint32_t colour, float saturation) {
  s_state.baseFilter[0] = strength;
  s_state.baseFilter[1] = saturation;
  s_state.baseTint[0] = float((colour >> 16) & 0xFF) * (1.0f / 255);
  s_state.baseTint[1] = float((colour >> 8) & 0xFF) * (1.0f / 255);
  s_state.baseTint[2] = float(colour & 0xFF) * (1.0f / 255);
}

// Timed effects need this before the next update; while the fade rests at 0, an update clears
// their flags and shows the base values.
void PostProcEffectsFadeIn(float seconds) {
  s_state.fade.smoothTime = seconds;
  s_state.fade.target = 1;
}

void PostProcEffectsFadeOut(float seconds) {
  if (seconds != 0) {
    s_state.fade.smoothTime = seconds;
    s_state.fade.target = 0;
    return;
  }
  // The velocity too: a fade that was still rising would otherwise carry the
  // value above the faded-out threshold at the next update.
  s_state.fade.target = s_state.fade.value = s_state.fade.velocity = 0;
}

// The first call starts the spring at the base, so bloom grows out of the current look; later
// calls only retarget it.
void PostProcSetBloom(float amount) {
  s_state.bloom.target = amount;
  if (!(s_state.effects & POSTPROC_EFFECT_BLOOM)) {
    s_state.bloom.value = s_state.baseBloom;
    s_state.effects |= POSTPROC_EFFECT_BLOOM;
  }
}

void PostProcSetWave(float amplitude, float frequency, float phaseSpeed) {
  s_state.wave.target = {amplitude, frequency, phaseSpeed};
  if (!(s_state.effects & POSTPROC_EFFECT_WAVE)) {
    // Only the amplitude grows from 0; frequency and speed start at their goals, so the wave
    // swells without changing shape.
    s_state.wave.value = {0, frequency, phaseSpeed};
    s_state.out.wavePhase = 0;
    s_state.effects |= POSTPROC_EFFECT_WAVE;
  }
}

void PostProcSetZoomBlend(float strength, float zoom) {
  s_state.zoom.target = {strength, zoom};
  if (!(s_state.effects & POSTPROC_EFFECT_ZOOM)) {
    // Starts at the goal, so the fade alone eases the zoom in.
    s_state.zoom.value = s_state.zoom.target;
    s_state.effects |= POSTPROC_EFFECT_ZOOM;
  }
}

void PostProcSetColorFilter(float strength, uint32_t colour, float saturation) {
  s_state.filter.target = {strength, saturation};
  s_state.tint.target = {float((colour >> 16) & 0xFF) * (1.0f / 255),
                         float((colour >> 8) & 0xFF) * (1.0f / 255),
                         float(colour & 0xFF) * (1.0f / 255)};
  if (!(s_state.effects & POSTPROC_EFFECT_FILTER)) {
    s_state.filter.value = s_state.filter.target;
    s_state.tint.value = s_state.tint.target;
    s_state.effects |= POSTPROC_EFFECT_FILTER;
  }
}

void PostProcSetStrength(float strength) {
  s_state.strength = std::clamp(strength, 0.0f, 1.0f);
}

void PostProcUpdate(float dt) {
  State& s = s_state;
  PostProcOutputs& o = s.out;
  o.activeBits = 0;
  MathSpringDamp1(&s.fade, dt);
  // Both tests are needed: a fade that has just begun to rise is also near 0, but its target of 1
  // keeps its effects alive.
  if (s.fade.value <= kOff && s.fade.target <= 0) {
    o.bloom = s.baseBloom;
    o.zoom[0] = s.baseZoom[0];
    o.zoom[1] = s.baseZoom[1];
    o.filter[0] = s.baseFilter[0];
    o.filter[1] = s.baseFilter[1];
    s.effects = 0;
    for (int i = 0; i < 3; ++i) o.tint[i] = s.baseTint[i];
  } else {
    // A running fade steps twice per update, so it moves faster than one step of dt would take it.
    MathSpringDamp1(&s.fade, dt);
    const float f = s.fade.value;
    if (s.effects & POSTPROC_EFFECT_WAVE) {
      MathSpringDamp3(&s.wave, dt);
      // Adding up speed times dt keeps the phase continuous when the speed changes; 0.05 seconds
      // at speed 2 adds 0.1.
      o.wavePhase += dt * s.wave.value.z;
    }
    if (s.effects & POSTPROC_EFFECT_BLOOM) {
      MathSpringDamp1(&s.bloom, dt);
      o.bloom = Mix(s.baseBloom, s.bloom.value, f);
    } else {
      o.bloom = s.baseBloom;
    }
    if (s.effects & POSTPROC_EFFECT_ZOOM) {
      MathSpringDamp2(&s.zoom, dt);
      o.zoom[0] = Mix(s.baseZoom[0], s.zoom.value.x, f);
      o.zoom[1] = Mix(s.baseZoom[1], s.zoom.value.y, f);
    } else {
      o.zoom[0] = s.baseZoom[0];
      o.zoom[1] = s.baseZoom[1];
    }
    if (s.effects & POSTPROC_EFFECT_FILTER) {
      MathSpringDamp2(&s.filter, dt);
      MathSpringDamp3(&s.tint, dt);
      o.filter[0] = Mix(s.baseFilter[0], s.filter.value.x, f);
      o.filter[1] = Mix(s.baseFilter[1], s.filter.value.y, f);
      // The tint moves from the last output toward the spring.
      o.tint[0] = Mix(o.tint[0], s.tint.value.x, f);
      // At a steady f of 0.5, an output of 1 and a spring at 0 give 0.5, 0.25, 0.125 over
      // successive updates, so the tint closes in on the spring rather than holding a halfway mix.
      o.tint[1] = Mix(o.tint[1], s.tint.value.y, f);
      o.tint[2] = Mix(o.tint[2], s.tint.value.z, f);
    } else {
      o.filter[0] = s.baseFilter[0];
      o.filter[1] = s.baseFilter[1];
      for (int i = 0; i < 3; ++i) o.tint[i] = s.baseTint[i];
    }
  }
  // The strength scales every effect's distance from the plain picture.
  const float k = s.strength;
  // Saturation is neutral at 1, not 0, so it is mixed: 0.5 at half strength becomes 0.75. Bloom,
  // zoom and filter were rewritten above, so the scaling does not compound between updates.
  if (k < 1) {
    o.bloom *= k;
    o.zoom[0] *= k;
    o.filter[0] *= k;
    o.filter[1] = Mix(1, o.filter[1], k);
  }
  o.wave[0] = s.wave.value.x;
  o.wave[1] = s.wave.value.y;
  o.wave[2] = s.wave.value.z;
  // The render multiplies the wave amplitude by this, which is how the strength reaches the wave.
  o.fade = s.fade.value * k;
  o.effectFlags = s.effects;
  if (o.bloom > kOff) o.activeBits |= POSTPROC_BIT_BLOOM;
  if (o.zoom[0] > kOff) o.activeBits |= POSTPROC_BIT_ZOOM;
  // A saturation of 0.99 stays off and 0.97 turns the filter on. The wave has no bit, so it shows
  // only alongside bloom or the filter.
  if (o.filter[0] > kOff || o.filter[1] < 0.98f) o.activeBits |= POSTPROC_BIT_FILTER;
}

const PostProcOutputs& PostProcGetOutputs() { return s_state.out; }

// A bloom of 0.5 gives 0.5 * 0.25 * 255 + 128 = 159.875, so 159; with smooth add the factor is
// 0.125 and the result 143.
uint32_t PostProcBloomOverlayChannel() {
  const float k = s_state.bloomAddSmooth ? 0.125f : 0.25f;
  // Clamped first: the colour is the same, and a scripted bloom of 65790 or
  // more would otherwise leave the converter's range.
  const float v = std::clamp(s_state.out.bloom * k * 255 + 128, 0.0f, 255.0f);
  return std::min(255u, MathFloorUnsigned(v));
}

// The caller's array must have room for count + 1 entries, because the overlay is written at index
// count.
uint32_t PostProcAddBloomOverlay(uint32_t count, HGrModel* models) {
  if (!s_state.overlay) {
    const uint32_t white = 0xFFFFFFFFu;
    s_state.overlayTexture = GrBuildColorTexture(&white);
    const uint32_t op = 0;
    HandleRec* material = GrMaterialCreate(1, &s_state.overlayTexture, &op, nullptr, nullptr,
                                           nullptr, GR_MATERIAL_DISABLE_CULLING, 15);
    const float rect[4] = {-1, -1, 1, 1};
    s_state.overlay = GrBuildQuadModel(rect, 0, 1, material);
    HandleClose(material);
    PostProcCaptureIdentity(s_state.overlay);  // a full-screen quad
  }
  const uint32_t c = PostProcBloomOverlayChannel();
  GrModelSetColor(s_state.overlay, c << 24 | c << 16 | c << 8 | c);
  models[count] = s_state.overlay;
  return count + 1;
}

void PostProcRender(uint32_t count, const HGrModel* models, uint32_t afterCount,
                    const HGrModel* afterModels, bool clearColourToo, uint32_t clearColour) {
  const PostProcOutputs& o = s_state.out;
  const uint32_t debugMode = GrDeviceGetDebugMode(nullptr);
  uint32_t bits = o.activeBits | (afterCount ? POSTPROC_BIT_AFTER_MODELS : 0u);
  // The mask is all ones or zero, so without usable targets every request falls to the plain path,
  // as it does when preparing the targets fails.
  bits &= s_state.usableMask;
  if (!GrDeviceGetMetric(nullptr, GR_METRIC_SHADER_LEVEL) || debugMode >= 2) bits = 0;
  if (bits && !PostProcPrepare()) bits = 0;
  const uint32_t clearFlags = clearColourToo ? GR_CLEAR_COLOR | GR_CLEAR_DEPTH : GR_CLEAR_DEPTH;
  if (!bits) {
    TArray<HGrModel> list(count + 1);
    for (uint32_t i = 0; i < count; ++i) list.Push(models[i]);
    if (o.bloom > 0 && debugMode <= 1) {
      // Reserves the slot that PostProcAddBloomOverlay fills at index count.
      list.Push(nullptr);
      PostProcAddBloomOverlay(count, list.Data());
    }
    GrDeviceClear(nullptr, clearFlags, &clearColour);
    GrDeviceRenderModels(nullptr, list.Count(), list.Data(), 0);
    GrDeviceFlush(nullptr);
    NoteSceneWritten(false);
    return;
  }
  const bool zoom = bits & POSTPROC_BIT_ZOOM;
  // Read after PostProcPrepare, which may remake the targets, and before NoteSceneWritten
  // overwrites the record.
  const bool sceneIsLastFrame = SceneHoldsLastFrame();
  if (GrDeviceGetMetric(nullptr, GR_METRIC_MULTISAMPLE) || zoom) {
    PostProcClearTarget(POSTPROC_BACK_BUFFER, clearFlags, &clearColour);
    PostProcRenderToTarget(POSTPROC_BACK_BUFFER, count, models);
    // Must come before the copy below, while target 3 still holds the previous frame. The copy
    // then stores the blended picture, so trails carry on from frame to frame.
    if (zoom && sceneIsLastFrame)
      PostProcZoomBlendPass(POSTPROC_SCENE, POSTPROC_BACK_BUFFER, o.zoom[0], o.zoom[1]);
    PostProcCopyPass(POSTPROC_BACK_BUFFER, POSTPROC_SCENE);
  } else {
    PostProcClearTarget(POSTPROC_SCENE, clearFlags, &clearColour);
    PostProcRenderToTarget(POSTPROC_SCENE, count, models);
  }
  NoteSceneWritten(true);
  if (bits & (POSTPROC_BIT_BLOOM | POSTPROC_BIT_FILTER)) {
    PostProcDownsamplePass(POSTPROC_SCENE, POSTPROC_QUARTER_1);
    // Each round goes from quarter 1 to quarter 2 and back, so the blurred result ends in quarter
    // 1.
    for (int i = 0; i < 2; ++i) {
      PostProcBlurPassH(POSTPROC_QUARTER_1, POSTPROC_QUARTER_2, 1);
      PostProcBlurPassV(POSTPROC_QUARTER_2, POSTPROC_QUARTER_1, 1);
    }
    // The wave pass takes the bloom and filter values itself, so it replaces the other combine
    // passes.
    if (s_state.effects & POSTPROC_EFFECT_WAVE) {
      PostProcBloomWavePass(POSTPROC_BACK_BUFFER, o.bloom, o.filter[0], o.filter[1], o.tint,
                            o.wave[0] * o.fade, o.wave[1], o.wavePhase);
    } else if (bits & POSTPROC_BIT_FILTER) {
      // Neither filter pass has a smooth-add form, so a filter without a wave must not be paired
      // with smooth-add bloom.
      ASSERTMSG(!s_state.bloomAddSmooth, "!s_bloomAddSmooth");
      if (o.filter[0] > 0)
        PostProcBloomTintPass(POSTPROC_BACK_BUFFER, o.bloom, o.filter[0], o.filter[1], o.tint);
      else
        PostProcBloomSatPass(POSTPROC_BACK_BUFFER, o.bloom, o.filter[1]);
    } else if (s_state.bloomAddSmooth) {
      PostProcBloomAddSmoothPass(POSTPROC_BACK_BUFFER, o.bloom);
    } else {
      PostProcBloomPass(POSTPROC_BACK_BUFFER, o.bloom);
    }
  } else if (bits & POSTPROC_BIT_AFTER_MODELS) {
    // Without a combine pass the scene may exist only in target 3, and the after models need it
    // beneath them in the back buffer.
    PostProcCopyPass(POSTPROC_SCENE, POSTPROC_BACK_BUFFER);
  }
  PostProcEndTarget();
  // Drawn once the passes have ended, so the effects do not touch these models.
  if (afterCount) {
    GrDeviceRenderModels(nullptr, afterCount, afterModels, 0);
    GrDeviceFlush(nullptr);
  }
}

// Disabling first closes the overlay handles, which the fresh state would otherwise overwrite and
// leak.
void PostProcManagerResetForTest() {
  PostProcDisable();
  s_state = State{};
}
