// Screen post-processing: the render targets (the back buffer, two
// quarter-size targets for the blurred copy and two full-size scene targets)
// and the full-screen passes drawn between them. Each pass is a cached model of
// a screen-covering geometry (a quad, or the 40 x 40 grid of the wave pass)
// with a material made from built-in material data (postproc_builtin.h) over
// one or two targets, driven by a few named shader constants. The manager
// (postprocmanager.h) chooses the passes of a frame. All state is module state
// of the interactive thread; every call draws on the current device.
#pragma once

#include <cstdint>

#include "engine/gr/img/imgfmt.h"

struct HandleRec;
using HGrTexture = HandleRec*;
using HGrModel = HandleRec*;

// Target indices.
enum : uint32_t {
  POSTPROC_BACK_BUFFER = 0,
  POSTPROC_QUARTER_1 = 1,  // target flag 2
  POSTPROC_QUARTER_2 = 2,  // target flag 4
  POSTPROC_SCENE = 3,      // target flag 8: the scene of the last frame
  POSTPROC_SCENE_2 = 4,    // target flag 0x10
  POSTPROC_TARGETS = 5,
};
// What the manager asks for: targets 1, 2 and 3.
constexpr uint32_t POSTPROC_MANAGER_TARGET_FLAGS = 14;

// The pass kinds (and their built-in material data).
enum PostProcPass : uint32_t {
  POSTPROC_PASS_DOWNSAMPLE,
  POSTPROC_PASS_BLUR_H,
  POSTPROC_PASS_BLUR_V,
  POSTPROC_PASS_COPY,
  POSTPROC_PASS_ZOOM_BLEND,
  POSTPROC_PASS_BLOOM,
  POSTPROC_PASS_BLOOM_ADD_SMOOTH,
  POSTPROC_PASS_BLOOM_SAT,
  POSTPROC_PASS_BLOOM_TINT,
  POSTPROC_PASS_BLOOM_WAVE,
  POSTPROC_PASSES,
};

// The named constants, registered by PostProcInit in this order.
enum : uint32_t {
  POSTPROC_CONST_BLOOM_AMOUNT,
  POSTPROC_CONST_BLUR_PARAMS,
  POSTPROC_CONST_DISTORT_AFT,
  POSTPROC_CONST_MOTION_BLUR,
  POSTPROC_CONST_LEVELS,
  POSTPROC_CONST_SATURATION,
  POSTPROC_CONST_SCREEN_DIMS_INV,
  POSTPROC_CONST_TINT_COLOR,
  POSTPROC_CONST_TINT_COLOR_COMP,
  POSTPROC_CONST_TRANSFER_AMOUNT,
  POSTPROC_CONSTS,
};
extern const char* const kPostProcConstantNames[POSTPROC_CONSTS];

// Gives the model identity world, view and projection transforms: a model
// whose vertices are already where the screen shows them.
void PostProcCaptureIdentity(HGrModel model);

// Makes the quad once, adds the target flags, clears the failed state, makes
// the targets and registers the constants.
void PostProcInit(uint32_t targetFlags);
// Releases both geometries, every cached pass and the targets.
void PostProcShutdown();
// Before a frame's passes: the targets, made or reloaded as the device needs.
bool PostProcPrepare();
// False while the targets cannot be made: a side of 0 (nothing is marked
// failed), or a failed preload, which keeps post-processing off until the next
// PostProcInit.
bool PostProcEnsureTargets();
bool PostProcPreloadTargets();
void PostProcReleaseTargets();
void PostProcReleasePasses();

// Target 3 is the scene of the last frame (props and the character selection
// read it); none for the back buffer or a target not made.
HGrTexture PostProcGetTarget(uint32_t index);
ImgDims PostProcGetTargetDims(uint32_t index);
void PostProcClearTarget(uint32_t index, uint32_t clearFlags, const uint32_t* colour);
void PostProcRenderToTarget(uint32_t index, uint32_t count, const HGrModel* models);
// Draws the pass from the source (the combine passes: targets 3 and 1) into the
// destination, with the constants the pass set.
void PostProcDrawPass(uint32_t source, uint32_t destination, PostProcPass pass);
// Back buffer into a target by a device copy; a target by the copy pass.
void PostProcCopyPass(uint32_t source, uint32_t destination);
void PostProcEndTarget();
// The target set on the device now (0: the back buffer).
uint32_t PostProcGetActiveTarget();

// The passes, each setting its constants first.
void PostProcDownsamplePass(uint32_t source, uint32_t destination);
void PostProcBlurPassH(uint32_t source, uint32_t destination, float value);
void PostProcBlurPassV(uint32_t source, uint32_t destination, float value);
void PostProcZoomBlendPass(uint32_t source, uint32_t destination, float strength, float zoom);
void PostProcBloomPass(uint32_t destination, float bloom);
void PostProcBloomAddSmoothPass(uint32_t destination, float bloom);
void PostProcBloomSatPass(uint32_t destination, float bloom, float saturation);
void PostProcBloomTintPass(uint32_t destination, float bloom, float strength, float saturation,
                           const float tint[3]);
void PostProcBloomWavePass(uint32_t destination, float bloom, float strength, float saturation,
                           const float tint[3], float amplitude, float frequency, float phase);

// Tests: the cached model of a pass slot; a trace of every pass drawn
// (POSTPROC_PASSES for the device copy of the back buffer), null to end it.
HGrModel PostProcPassModelForTest(PostProcPass pass);
using PostProcPassTrace = void (*)(PostProcPass pass, uint32_t source, uint32_t destination);
void PostProcSetPassTraceForTest(PostProcPassTrace trace);
