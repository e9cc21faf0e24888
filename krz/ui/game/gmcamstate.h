// The camera state every controller steers, its small operations, the
// controller interface and the controller classes (the camera's own header).
#pragma once

#include <cmath>
#include <cstdint>

#include "base/rtl/array.h"
#include "base/rtl/math.h"

constexpr float GMCAM_UNSET = HUGE_VALF;

// State flags.
enum : uint32_t {
  GMCAM_FLAG_FREELOOK = 1,
  GMCAM_FLAG_INVERTY = 2,
  GMCAM_FLAG_NOSIGHT = 4,
  GMCAM_FLAG_ABOVEGROUND = 8,
  GMCAM_FLAG_NOTERRAIN = 16,
  GMCAM_FLAG_PERSISTENT = 32,
};

// A smoothed point: current and goal; unset (+infinity) until the first goal.
struct GmCamPointRec {
  Vec3 cur;
  Vec3 goal;
};

struct GmCamState {
  uint32_t control;
  float farPitch, nearPitch, curveFar, curveNear;
  float yaw, pitch, distance, heightOffset;
  uint32_t flags;
  float persistentYaw;  // m_persistentAngle
  float persistentDistance;
  float tension;
  float walkTimer, rotationTimer, interactionTimer, selectionTimer, resetTimer, zoomTimer;
  float targetYaw, targetPitch, targetDistance;
  float maxDistance, minDistance;
  float targetHeightOffset;
  GmCamPointRec eye, reverseEye, target;
  float fov, targetFov;
  TArray<Vec3> m_lineList;  // the clearance profile, kept between frames
};

// --- small vector helpers of the camera
inline Vec3 GmV3(float x, float y, float z) { return Vec3{x, y, z}; }
inline Vec3 operator+(const Vec3& a, const Vec3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 operator-(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 operator*(const Vec3& a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline bool GmCamIsSet(float v) { return v != GMCAM_UNSET; }
inline bool GmCamFinite3(const Vec3& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}
// atan2 of the view shown now (target record minus eye record), components
// that are not numbers taken as negative infinity.
float GmCamShownYaw(const GmCamState& state);

// --- state life cycle
void GmCamStateInit(GmCamState* state, float defaultFov);
void GmCamResetState(GmCamState* state, float defaultFov);
void GmCamPointRecUnset(GmCamPointRec* rec);

// --- operations used by the controllers
void GmCamAddYaw(GmCamState* state, float delta, bool immediately);
void GmCamAddPitch(GmCamState* state, float delta, bool immediately);
void GmCamAddDistance(GmCamState* state, float delta, bool immediately);
void GmCamSetYawFromVector(GmCamState* state, const Vec2& v);
void GmCamUnwrapYaw(GmCamState* state);
bool GmCamFacesHeading(const GmCamState& state);
bool GmCamAlignToTarget(GmCamState* state, uint32_t subject, uint32_t target, float* tension);
bool GmCamAutoAlignBlocked(const GmCamState& state);
float GmCamPitchForDistance(const GmCamState& state, float x);
float GmCamLerp(float value, float target, float rate, float dt);
float GmCamLerpAngle(float value, float target, float rate, float dt);
float GmCamWrapAngle(float a);
float GmCamWrapOnce(float a);
void GmCamFollowPoint(GmCamPointRec* rec, float dt, float maxSpeed, float rate, const Vec3& goal,
                      bool snap);
void GmCamFollowPointSpherical(GmCamPointRec* rec, float dt, const Vec3& goal, const Vec3& centre);
void GmCamSmoothFov(GmCamState* state, float dt, float target);
void GmCamSetLimits(GmCamState* state, float minimum, float maximum);

// The standard mouse and wheel handling of the controllers.
void GmCamBaseMouseMove(GmCamState* state, uint32_t flags, const Vec2& delta);
void GmCamBaseWheel(GmCamState* state, float notches);

// --- the per-frame solve
void GmCamStateUpdate(GmCamState* state, float dt, float tension, const Vec3& focus,
                      const Vec2& facing, float fov);
float GmCamClearancePitch(GmCamState* state, const Vec2& direction, float pitch, float distance,
                          const Vec3& focus);
float GmCamClearanceSlope(GmCamState* state, const Vec2& direction, float slope, float distance,
                          const Vec3& focus);
Vec3 GmCamPushOutOfTerrain(const Vec3& point, float radius);
bool GmCamSphereTriangle(const Vec3& start, float radius, const Vec3& direction, float maximum,
                         const Vec3& a, const Vec3& b, const Vec3& c, float* t);

// --- controllers
class GmCamController {
 public:
  virtual ~GmCamController() = default;  // Destroy
  virtual bool Update(GmCamState* state, float dt, uint32_t subject) = 0;
  virtual void OnBuffAdded(uint32_t skillId) { (void)skillId; }
  virtual void Release(GmCamState* state) { (void)state; }
  virtual void OnMouseMove(GmCamState* state, uint32_t flags, const Vec2& delta) {
    GmCamBaseMouseMove(state, flags, delta);
  }
  virtual void OnWheel(GmCamState* state, float notches) { GmCamBaseWheel(state, notches); }
  virtual void OnBuffRemoved(uint32_t skillId) { (void)skillId; }
};

// The record's state (tests read it).
GmCamState* GmCamGetState();

// Shared with the controllers: the first-person step of the camera record.
bool& GmCamFirstPerson();
float& GmCamScrollOutCount();
// A mode request from inside a controller's update (applied after it).
void GmCamSetModeDeferred(uint32_t mode, uint32_t value);

// Construction of each kind (null when the kind cannot be built).
GmCamController* GmCamNewFollow(GmCamState* state, uint32_t lookAt);
GmCamController* GmCamNewWalkAlign(GmCamState* state, uint32_t lookAt);
GmCamController* GmCamNewWalkHeading(GmCamState* state);
GmCamController* GmCamNewWalkFacing(GmCamState* state);
GmCamController* GmCamNewCinematic(GmCamState* state);
GmCamController* GmCamNewOrbit(GmCamState* state, uint32_t subject);
GmCamController* GmCamNewFree(GmCamState* state);
GmCamController* GmCamNewPointView(GmCamState* state, uint32_t agent, uint32_t marker);
GmCamController* GmCamNewObserver(GmCamState* state, uint32_t agent, uint32_t marker);
GmCamController* GmCamNewVersus(GmCamState* state);
void GmCamPrintPosition(const GmCamState& state);
// The printed line (at most 255 characters and the terminator); its length.
unsigned GmCamFormatPosition(const GmCamState& state, char line[256]);
// Where the cinematic camera reads the script's camera (the cinematic client;
// tests put their own in, null restores it).
struct GmCamCinematicSource {
  bool (*isRunning)();
  void (*update)(float seconds, float position[3], float lookAt[3], float* fov, uint32_t* flags);
};
void GmCamTestSetCinematicSource(const GmCamCinematicSource* source);
// The average position of the agents (view flags 0x88) around centre between
// minimum and maximum horizontally, not of the excluded team (0: any).
Vec3 GmCamFindGroupCentre(TArray<uint32_t>* array, const Vec3& centre, float minimum,
                          float maximum, uint32_t excludedTeam);
