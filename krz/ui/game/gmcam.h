// The game camera: one camera record for the program, eleven mode requests
// that select the active controller kind, the controller that steers the
// shared camera state every frame, and the per-frame placement (eye, target,
// field of view) with shake, jitter and the fade of the own character when the
// eye comes close. Interactive thread only; the record registers nothing.
#pragma once

#include <cstdint>

#include "base/rtl/math.h"
#include "engine/frame/frame.h"

// The mode requests (index: who asks).
enum : uint32_t {
  GMCAM_MODE_CINEMATIC = 0,  // kind 1
  GMCAM_MODE_DEATH = 1,      // kind 2
  GMCAM_MODE_FREE = 2,       // kind 3
  GMCAM_MODE_STEER = 3,      // kind 4
  GMCAM_MODE_KEYWALK = 4,    // kind 5
  GMCAM_MODE_DRAG = 5,       // selects nothing
  GMCAM_MODE_WALKTO = 6,     // kind 6
  GMCAM_MODE_OBSERVE = 7,    // kind 7
  GMCAM_MODE_OBSERVE2 = 8,   // kind 8
  GMCAM_MODE_OUTPOST = 9,    // selects nothing
  GMCAM_MODE_VERSUS = 10,    // kind 9
  GMCAM_MODES = 11,
};
// The controller kinds.
enum : uint32_t {
  GMCAM_KIND_FOLLOW = 0,
  GMCAM_KIND_CINEMATIC = 1,
  GMCAM_KIND_ORBIT = 2,
  GMCAM_KIND_FREE = 3,
  GMCAM_KIND_WALKALIGN = 4,
  GMCAM_KIND_WALKHEADING = 5,
  GMCAM_KIND_WALKFACING = 6,
  GMCAM_KIND_POINTVIEW = 7,
  GMCAM_KIND_OBSERVER = 8,
  GMCAM_KIND_VERSUS = 9,
};

struct GmCamBuff {
  uint32_t skillId;
  uint32_t second;
  uint32_t buffId;
};

void GmCamSetMode(uint32_t mode, uint32_t value);
uint32_t GmCamGetMode(uint32_t mode);
uint32_t GmCamIsModeSet(uint32_t mode);
uint32_t GmCamGetKind();
void GmCamSetSubject(uint32_t agentId);
uint32_t GmCamGetSubject();
void GmCamSetMarker(uint32_t markerId);
void GmCamOnAgentGone(uint32_t agentId);
void GmCamToggleTarget(uint32_t agentId);
uint32_t GmCamGetLookAtTarget();
void GmCamOnBuffAdded(const GmCamBuff& buff);
void GmCamOnBuffRemoved(uint32_t buffId);
bool GmCamIsVersusSkill(uint32_t skillId);
void GmCamSetLookBehind(uint32_t on);
void GmCamSetFreeLook(bool on);
bool GmCamIsFreeLook();
void GmCamSetInvertY(bool on);
void GmCamSetRotationRate(const Vec2& rate);
// flags 4: rotate by the delta; 2: zoom by its vertical part.
void GmCamOnMouseMove(uint32_t flags, const Vec2& delta);
void GmCamOnWheel(float notches);
void GmCamNoteWalkInput();
void GmCamNoteWorldClick();
void GmCamNoteSelection();
void GmCamJitter(float amplitude, float duration);
void GmCamShake(float amplitude, float period, float duration);
void GmCamSetFov(float degrees);
float GmCamGetDefaultFov();
void GmCamSetRotationSpeed(float factor);
float GmCamGetRotationSpeed();
// The per-frame update: leaves the outputs alone when no view is produced.
void GmCamUpdate(float dt, Vec3* eye, Vec3* target, float* fov);
void GmCamGetPlacement(Vec3* eye, Vec3* target, float* fov);
Vec3 GmCamGetViewVector(uint32_t useLookBehind);
// The view of a map's start: from the point's terrain (0 off the map).
void GmCamGetOverviewPlacement(const Vec2& point, float yaw, Vec3* eye, Vec3* target);
void GmCamReset();
void GmCamClear();

// The shake's smooth curve over three offsets at phase t in 0..1.
Vec3 GmCamShakeOffset(float t, const Vec3& p0, const Vec3& p1, const Vec3& p2);

// The free camera's keys (key action codes of the frame system).
bool GmCamFreeKeyDown(uint32_t code);
bool GmCamFreeKeyUp(uint32_t code);
void GmCamFreeRegisterKeys(FrameId frame);
uint32_t GmCamFreeGetKeyBits();
float GmCamFreeGetSpeedScale();
// Tests: the free camera's speed after its last frame; keys and scale cleared.
float GmCamFreeGetSpeed();
void GmCamFreeResetForTest();

// Tests: the record's rebuild count, the agent it faded last and its opacity,
// the fade step alone, and the state back at its program-start values.
unsigned GmCamTestRebuildCount();
uint32_t GmCamTestFadedAgent();
uint8_t GmCamTestFadedOpacity();
void GmCamTestFade(const Vec3& eye, const Vec3& target);
void GmCamTestInitState();
