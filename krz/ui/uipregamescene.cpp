// The pregame's 3D scene: the stage with its surroundings, a sky drawn around
// the camera, three lights, fog, the selected or new character, and a camera
// that glides between framings on critically damped springs. The world's up
// is -z: heights are negative z.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "base/rtl/assert.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frrect.h"
#include "engine/gr/grdevice.h"
#include "engine/gr/grlight.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grtransform.h"
#include "engine/model/mdlclock.h"
#include "engine/model/mdleffects.h"
#include "engine/model/mdllink.h"
#include "engine/model/mdlmatbuild.h"
#include "engine/model/mdlobject.h"
#include "engine/model/mdlplace.h"
#include "engine/model/mdlrender.h"
#include "engine/model/mdltex.h"
#include "engine/services/postproc/postproc.h"
#include "engine/services/postproc/postprocmanager.h"
#include "engine/sound/sound.h"
#include "krz/composite/composite.h"
#include "krz/download/dnapi.h"
#include "krz/param/param.h"
#include "krz/ui/char/uichmodel.h"
#include "krz/ui/uipregame.h"
#include "krz/ui/uipregame_internal.h"

namespace {

// Builds, updates, draws and tears down the scene held in a UiPregameScene. Each camera quantity
// is a spring with a value and a target: mode changes and framing write targets, mouse input
// writes both, UiPregameSceneUpdate moves the values towards the targets, and UiPregameSceneDraw
// places the camera from the values. UiPregameSceneSetupFirst has to run before updating and
// drawing, since it creates the models and lights and finds the stage point around which the
// camera is placed. mainList is scratch space: each function that fills it also empties it.
constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kFov75 = 1.3089970f;
constexpr float kFov50 = 0.8726647f;
constexpr float kPitchSelect = 0.0190058f;
constexpr float kFarPlane = 48000;
// This is 0.08 degrees per unit of drag, so a drag of 100 turns the camera by 8 degrees.
constexpr float kDragRadians = 0.0013962634f;
// Radians per unit of dt; a full turn takes about 628 units.
constexpr float kYawDrift = 0.01f;
constexpr uint32_t kClearColour = 0xff111523;
constexpr uint32_t kStagePoint = 36543;
constexpr uint32_t kMarkerPoint = 39456;
constexpr uint32_t kSecondSound = 134812;
constexpr uint32_t kMusic = 96693;
constexpr uint32_t kTimerSound = 2;
constexpr uint32_t kMirrorBlitSlot = 5;
constexpr uint32_t kMirrorTarget = 3;
// A direction shorter than this once its z is dropped has no heading.
constexpr float kMinDirection = 1e-6f;

// Content file ids of the scene models, in UI_PREGAME_MODEL_* order.
constexpr uint32_t kModelFiles[UI_PREGAME_MODELS] = {301007, 301072, 300852, 300851, 229360,
                                                     164377, 301069, 301016, 301026};
constexpr uint32_t kModelFlags = 0x22;
// The common model flags plus bit 0x80.
constexpr uint32_t kSkyFlags = 0xA2;

constexpr uint8_t kKeyColour[3] = {0x46, 0x49, 0x50};
constexpr float kKeyIntensity = 0.8f;
constexpr uint8_t kKeySecondary[3] = {0x63, 0x4d, 0x34};
constexpr float kKeySecondaryIntensity = 0.35f;
constexpr uint8_t kLight1Colour[3] = {0x57, 0x92, 0xb7};
constexpr float kLight1Intensity = 0.5535540f;
constexpr uint8_t kLight1Secondary[3] = {0x8b, 0x55, 0x2b};
constexpr float kLight1SecondaryIntensity = 0.5035040f;
constexpr Vec3 kLight1Direction = {-0.2632630f, -0.8018020f, -0.1771770f};
constexpr float kLight2Intensity = 0.6182184f;

// The camera axes each mode lets the mouse move.
constexpr uint32_t kAxisYaw = 1, kAxisPitch = 2, kAxisZoom = 4;
// Indexed by cameraMode without a bounds check in Zoom and UiPregameSceneDrag, so the mode must
// stay below 4, as UiPregameSetCameraMode asserts. A new mode needs an entry here.
constexpr uint32_t kModeAxes[4] = {0, kAxisYaw, kAxisYaw | kAxisPitch | kAxisZoom,
                                   kAxisYaw | kAxisPitch | kAxisZoom};

// Builds a unit vector from an angle of 1 radian around the vertical and an elevation. Its z is
// positive, which in this world points down.
Vec3 KeyLightDirection() {
  const float elevation = 0.2783090f;
  return {std::cos(1.0f) * std::cos(elevation), std::sin(1.0f) * std::cos(elevation),
          std::sin(elevation)};
}

// Used both by PushTargetView and by the drawing, so framing is measured under the same kind of
// projection as the one shown.
uint32_t PerspectiveFlags() {
  return ParamGetFlag(PARAM_FLAG_OLDFOV) ? 0u : uint32_t(GR_PERSPECTIVE_VERTICAL);
}

bool AllFinite(const float* v, unsigned count) {
  for (unsigned i = 0; i < count; ++i)
    if (!std::isfinite(v[i])) return false;
  return true;
}

// The first action point's position and its heading (z dropped, normalised);
// the defaults where there is no point or its heading is too short. The points
// come from a model file: a position or a heading that is not finite counts as
// missing (it would reach the placement and the camera).
void FirstPoint(const TArray<float>& positions, const TArray<float>& directions,
                const Vec3& defaultPosition, Vec3* position, Vec3* forward) {
  *position = defaultPosition;
  *forward = {0, 1, 0};
  // Position and direction are judged separately, so one can fall back to its default while the
  // other is used.
  if (positions.Count() >= 3) {
    if (AllFinite(positions.Data(), 3))
      *position = {positions[0], positions[1], positions[2]};
    else
      LOG_MSG_ONCE_A(2, "Pregame: an action point's position that is not finite taken as missing");
  }
  if (directions.Count() < 3) return;
  const float x = directions[0], y = directions[1];
  // All three parts are tested although z is dropped, so a z that is not finite rejects the
  // heading as well.
  if (!AllFinite(directions.Data(), 3)) {
    LOG_MSG_ONCE_A(2, "Pregame: an action point's direction that is not finite taken as missing");
    return;
  }
  const float length = std::hypot(x, y);  // no overflow for large finite parts
  // A direction of (3, 4, 9) has length 5 here and gives the heading (0.6, 0.8, 0). One that
  // points straight up has length 0 and leaves the default, +y.
  if (!(length >= kMinDirection)) return;
  *forward = {x / length, y / length, 0};
}

// Takes off or adds a single turn, so 3.2 becomes about -3.083. That is enough for a drag step
// from an angle already in range, as long as the step is below a full turn, which is 4500 drag
// units.
float WrapOnce(float angle) {
  if (angle > kPi) return angle - 2 * kPi;
  if (angle < -kPi) return angle + 2 * kPi;
  return angle;
}

// Writes value and target alike, so the zoom shows at once instead of gliding. It starts from the
// current value, so a zoom in the middle of a glide gives up the distance that the glide was
// heading for.
void Zoom(UiPregameScene* scene, float change) {
  if (!(kModeAxes[scene->cameraMode] & kAxisZoom)) return;
  const float value =
      std::clamp(scene->distance.value + change, UI_PREGAME_ZOOM_MIN, UI_PREGAME_ZOOM_MAX);
  scene->distance.value = scene->distance.target = value;
}

// Projection and view for a framing computed from the springs' targets; the
// caller pops both.
void PushTargetView(const UiPregameScene* scene, Vec3* eye, Vec3* target) {
  // Working from the targets gives the same framing whether the camera is at rest or still
  // gliding.
  UiPregameComputeEyeTarget(scene, true, eye, target);
  GrTransformPush(GR_TRANSFORM_PROJECTION);
  GrTransformPush(GR_TRANSFORM_VIEW);
  FrameSetPerspective(scene->frameId, scene->fov.target, kFarPlane, PerspectiveFlags());
  GrTransformLoadIdentity(GR_TRANSFORM_VIEW);
  GrTransformLookAt(GR_TRANSFORM_VIEW, *eye, *target, {0, 0, -1});
}

void PopView() {
  GrTransformPop(GR_TRANSFORM_VIEW, 1);
  GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
}

Vec3 UnitTo(const Vec3& from, const Vec3& to) {
  Vec3 d = {to.x - from.x, to.y - from.y, to.z - from.z};
  const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
  // Coinciding points give a zero vector instead of a division by zero.
  if (length > 0) d = {d.x / length, d.y / length, d.z / length};
  return d;
}

// UiPregameSceneUpdate calls this every time, so a change made to the key light elsewhere lasts
// until the next update at most.
void RestoreKeyLight(UiPregameScene* scene) {
  GrLightSetDirection(scene->keyLight, KeyLightDirection(), 0);
  GrLightSetSecondaryColor(scene->keyLight, kKeySecondary, kKeySecondaryIntensity);
  GrLightSetColor(scene->keyLight, kKeyColour, kKeyIntensity);
}

// The scene owns the returned handle; UiPregameSceneDestroy closes it.
HModel CreateModel(uint32_t fileId, uint32_t flags) {
  wchar path[FILE_ID_MAX_PATH];
  FileIdToPath(fileId, path);
  const float origin[3] = {0, 0, 0};
  return ModelCreate(path, origin, flags, nullptr);
}

void PlaySound(uint32_t fileId, uint32_t flags) {
  wchar path[FILE_ID_MAX_PATH];
  FileIdToPath(fileId, path);
  SndPlay(path, flags);  // no handle: the flags hold SND_FLAG_NO_HANDLE
}

}  // namespace

// The selected slot wins over the one being created. An index at or past the slot count means
// none. A selected slot without a model gives null and does not fall back to the creation slot.
UiChModel* UiPregameFramedModel(const UiPregameScene* scene) {
  const auto& slots = scene->charSlots;
  if (scene->selected < slots.Count()) return slots[scene->selected].model;
  if (scene->charCreation < slots.Count()) return slots[scene->charCreation].model;
  return nullptr;
}

// offset.x moves the target along the horizontal direction towards the eye, not sideways, and
// offset.y raises it, as up is -z. A positive pitch lifts the eye above the target. With yaw 0,
// pitch 0, distance 100 and the login offset of -50 and 75, the target is the stage point plus (0,
// -50, -75) and the eye is the stage point plus (0, 50, -75).
void UiPregameComputeEyeTarget(const UiPregameScene* scene, bool fromTargets, Vec3* eye,
                               Vec3* target) {
  const float yaw = fromTargets ? scene->yaw.target : scene->yaw.value;
  const float distance = fromTargets ? scene->distance.target : scene->distance.value;
  const float pitch = fromTargets ? scene->pitch.target : scene->pitch.value;
  const Vec2 offset = fromTargets ? scene->offset.target : scene->offset.value;
  const Vec3& stage = scene->stagePoint;
  *target = {stage.x + offset.x * std::sin(yaw), stage.y + offset.x * std::cos(yaw),
             stage.z - offset.y};
  *eye = {target->x + distance * std::cos(pitch) * std::sin(yaw),
          target->y + distance * std::cos(pitch) * std::cos(yaw),
          target->z - distance * std::sin(pitch)};
}

void UiPregameSceneConstruct(UiPregameScene* scene) {
  // UiPregameSceneDestroy sets the mode back to 0, so the two calls belong together.
  ModelSetMaterialMode(1);
  UiPregameFrameCharacter(scene, true);
}

void UiPregameSceneSetupFirst(UiPregameScene* scene) {
  const FrameId frame = scene->frameId;
  SndStopAll(500);
  FrameSetHideWithInterface(frame, 0);
  FrameRegisterMessage(frame, FRAME_MSG_LAYOUT_DONE);
  FrameSetMouseFlags(frame, 38, 0);
  ModelSetView(0, 0, 0, 0, 1, 0);

  for (unsigned i = 0; i < UI_PREGAME_MODELS; ++i)
    scene->models[i] = CreateModel(kModelFiles[i], i == UI_PREGAME_MODEL_SKY ? kSkyFlags : kModelFlags);

  scene->keyLight = GrLightCreate(GR_LIGHT_DIRECTIONAL, kKeyColour, kKeyIntensity);
  GrLightSetDirection(scene->keyLight, KeyLightDirection(), 0);
  GrLightSetSecondaryColor(scene->keyLight, kKeySecondary, kKeySecondaryIntensity);
  // Unlike the key light, the next two lights belong to this zone, which UiPregameSceneUpdate
  // assigns to the models that the characters gather.
  scene->lightZone = GrLightZoneCreate(1);
  scene->sceneLights[0] =
      GrLightCreateInZone(scene->lightZone, GR_LIGHT_DIRECTIONAL, kLight1Colour, kLight1Intensity);
  GrLightSetSecondaryColor(scene->sceneLights[0], kLight1Secondary, kLight1SecondaryIntensity);
  GrLightSetDirection(scene->sceneLights[0], kLight1Direction, 0);
  scene->sceneLights[1] =
      GrLightCreateInZone(scene->lightZone, GR_LIGHT_DIRECTIONAL, kKeyColour, kLight2Intensity);
  GrLightSetDirection(scene->sceneLights[1], KeyLightDirection(), 0);

  PostProcResetEffects();
  PostProcSetBloomBase(0.5f, true);

  HModel stage = scene->models[UI_PREGAME_MODEL_STAGE];
  // Passes the stage through ModelRender once, with no time step, before its action points are
  // read below. The identity world matrix keeps the caller's transform out of it. Nothing reaches
  // the screen: the list is cleared, so later passes start from an empty one.
  GrTransformPush(GR_TRANSFORM_WORLD);
  GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
  ModelRender(stage, 0, &scene->mainList, 0);
  GrTransformPop(GR_TRANSFORM_WORLD, 1);
  scene->mainList.Clear();

  TArray<float> positions, directions;
  ModelGetActionPoints(stage, kStagePoint, &positions, &directions);
  // Without a usable point the stage is taken to be at the origin, facing +y. The base model is
  // placed there too, so base and camera share one centre.
  FirstPoint(positions, directions, {0, 0, 0}, &scene->stagePoint, &scene->stageFacing);
  const float position[3] = {scene->stagePoint.x, scene->stagePoint.y, scene->stagePoint.z};
  const float forward[3] = {scene->stageFacing.x, scene->stageFacing.y, scene->stageFacing.z};
  ModelSetPositionForward(scene->models[UI_PREGAME_MODEL_BASE], position, forward);
}

void UiPregameSceneSetupSecond(UiPregameScene* scene) {
  const uint32_t second = kSecondSound;
  DownloadRequest(1, &second, 17);
  PlaySound(kMusic, 0x41);
  // Starts the wait for the requested sound; UiPregameSceneOnTimer2 plays it or sets the same
  // timer again.
  FrameSetTimer(scene->frameId, kTimerSound, 0);
  // The same colour that UiPregameSceneDraw clears to, so distant geometry fades into the
  // background. Change them together.
  const uint32_t fog = kClearColour;
  GrDeviceSetFog(nullptr, &fog, 1190, 13503);
  GrDeviceSetHaze(nullptr, 4999, 5000);
}

// Sets the timer again only while the file has no path yet, so the waiting ends once the sound has
// been played.
void UiPregameSceneOnTimer2(UiPregameScene* scene) {
  if (UiPregameHasPath(kSecondSound)) PlaySound(kSecondSound, 0x43);
  else FrameSetTimer(scene->frameId, kTimerSound, 1.0f);
}

// Writes only targets, so the camera glides to the new mode from wherever it is now.
void UiPregameSetCameraMode(UiPregameScene* scene, uint32_t mode) {
  ASSERTMSG(mode < 4, "mode < 4");
  const uint32_t previous = scene->cameraMode;
  switch (mode) {
    case UI_PREGAME_CAMERA_LOGIN:
      scene->pitch.target = 0;
      scene->distance.target = 100;
      scene->fov.target = kFov75;
      scene->blend.target = 1;
      break;
    // The yaw target is left alone, so the camera keeps its heading; coming from the login, that
    // is wherever the drift had taken it.
    case UI_PREGAME_CAMERA_WIDE:
      scene->pitch.target = kPitchSelect;
      scene->distance.target = 120.00001f;
      scene->fov.target = kFov75;
      scene->blend.target = 0;
      break;
    case UI_PREGAME_CAMERA_CLOSE:
      scene->pitch.target = kPitchSelect;
      scene->distance.target = 85;
      scene->fov.target = kFov50;
      scene->yaw.target = 0;
      scene->blend.target = 0;
      break;
    default:
      // Only an arrival from the login sets pitch, distance and yaw. From the other modes the
      // camera keeps the angle and distance that it had, including what the user set with the
      // mouse.
      if (previous == UI_PREGAME_CAMERA_LOGIN) {
        scene->pitch.target = kPitchSelect;
        scene->distance.target = 100;
        scene->yaw.target = 0;
      }
      scene->fov.target = kFov75;
      scene->blend.target = 0;
      break;
  }
  // The framing below reads cameraMode and the targets set above, so all of them must be stored
  // before it runs.
  scene->cameraMode = mode;
  UiPregameFrameCharacter(scene, true);
}

void UiPregameSceneDrag(UiPregameScene* scene, float dx, float dy, uint32_t buttonState) {
  const uint32_t axes = kModeAxes[scene->cameraMode];
  // Bit 4 turns the camera and bit 2 zooms; with both held, only the turn happens.
  if (buttonState & 4) {
    if (axes & kAxisYaw) {
      // Value and target take the same step, so the drag shows at once and does not cancel a glide
      // under way. Moving the target alone would make the camera lag behind the mouse.
      scene->yaw.value = WrapOnce(scene->yaw.value + dx * kDragRadians);
      scene->yaw.target = WrapOnce(scene->yaw.target + dx * kDragRadians);
    }
    if (axes & kAxisPitch) {
      scene->pitch.value = std::clamp(scene->pitch.value - dy * kDragRadians,
                                      UI_PREGAME_PITCH_MIN, UI_PREGAME_PITCH_MAX);
      scene->pitch.target = std::clamp(scene->pitch.target - dy * kDragRadians,
                                       UI_PREGAME_PITCH_MIN, UI_PREGAME_PITCH_MAX);
    }
  } else if (buttonState & 2) {
    Zoom(scene, -dy * 750);
  }
}

void UiPregameSceneWheel(UiPregameScene* scene, int32_t amount) {
  if (!amount || scene->cameraMode == UI_PREGAME_CAMERA_LOGIN) return;
  // An amount of 120 changes the distance by -13.75, so from 100 the camera moves in to 86.25,
  // within the zoom limits.
  Zoom(scene, (-float(amount) / 120) * 13.75f);
}

// Chooses the offset target that puts the character in view. It measures how much height the
// camera will see at the stage once it has settled, then compares that with the character's
// height. The login framing is fixed and leaves the stored measures untouched.
void UiPregameFrameCharacter(UiPregameScene* scene, bool updateComposites) {
  if (scene->cameraMode == UI_PREGAME_CAMERA_LOGIN) {
    scene->offset.target = {-50, 75};
    return;
  }
  // A fixed starting offset, because PushTargetView reads it: with the old one left in place, the
  // result would depend on the previous framing.
  scene->offset.target = {0, 35};
  Vec3 eye, target;
  PushTargetView(scene, &eye, &target);
  Vec3 a, b;
  GrTransformScreenToWorld(&a, 0, -1, 0);
  GrTransformScreenToWorld(&b, 0, 1, 0);
  PopView();
  const Vec3 da = UnitTo(eye, a), db = UnitTo(eye, b);
  const float d = std::hypot(a.x - scene->stagePoint.x, a.y - scene->stagePoint.y);
  // Follows the rays through the lower and upper screen edges for the distance d and subtracts
  // their z; the lower edge has the larger z, so the result is positive. With d = 90, a.z = -34,
  // b.z = -36 and ray slopes of 0.6 and -0.6, this is 20 - (-90) = 110.
  const float visible = (d * da.z + a.z) - (d * db.z + b.z);

  if (UiChModel* model = UiPregameFramedModel(scene)) {
    if (updateComposites) CompositeUpdate();
    float pair[2], total;
    model->MeasureScaleRange(pair, &total);
    // The total goes first, ahead of the pair. UiPregameSceneUpdate compares this entry with a new
    // total to notice a change in size. Without a framed model the previous measures stay in use.
    scene->measures[0] = total;
    scene->measures[1] = pair[0];
    scene->measures[2] = pair[1];
    // Two zeros count as no measurement, and the character is framed as if it were 70 tall.
    if (pair[0] == 0 && pair[1] == 0)
      scene->measures[0] = scene->measures[1] = scene->measures[2] = 70;
  }
  const bool wide = scene->cameraMode == UI_PREGAME_CAMERA_WIDE;
  // The wide mode fits the pair's second measure into 80% of the view; the other modes fit the
  // total into all of it.
  const float h = wide ? scene->measures[2] : scene->measures[0];
  const float v = wide ? visible * 0.8f : visible;
  // A character that fits is centred: height 70 in a view of 100 aims at 35. A taller one is
  // aligned by its top and cut off below: height 120 in the same view aims at 70, which shows 20
  // to 120.
  scene->offset.target = v < h ? Vec2{0, h - v * 0.5f} : Vec2{0, h * 0.5f};
}

void UiPregamePlaceMarker(UiPregameScene* scene, UiChModel* model) {
  ASSERTMSG(model, "model");
  TArray<float> positions, directions;
  model->GetActionPoints(kMarkerPoint, &positions, &directions);
  Vec3 position, forward;
  // Without a usable point the marker goes 60 above the origin, facing +y.
  FirstPoint(positions, directions, {0, 0, -60}, &position, &forward);
  const float p[3] = {position.x, position.y, position.z};
  const float f[3] = {forward.x, forward.y, forward.z};
  ModelSetPositionForward(scene->models[UI_PREGAME_MODEL_MARKER], p, f);
}

void UiPregameSetBaseScale(UiPregameScene* scene, float scale) {
  ModelSetScale(scene->models[UI_PREGAME_MODEL_BASE], scale);
}

// Gives the vertical screen range between the two measured heights of the character being created,
// as seen by the settled camera. The range stays 0 to 0 when there is no such model or it has no
// measures.
void UiPregameCreationExtent(UiPregameScene* scene, float extent[2]) {
  extent[0] = extent[1] = 0;
  UiChModel* model = scene->charCreation < scene->charSlots.Count()
                         ? scene->charSlots[scene->charCreation].model
                         : nullptr;
  if (!model) return;
  float pair[2], total;
  model->MeasureScaleRange(pair, &total);
  // This return and the one above come before PushTargetView, so each push still meets its
  // PopView.
  if (pair[0] == 0 && pair[1] == 0) return;
  Vec3 eye, target;
  PushTargetView(scene, &eye, &target);
  // Heights are subtracted because up is -z.
  Vec3 points[2] = {{scene->stagePoint.x, scene->stagePoint.y, scene->stagePoint.z - pair[0]},
                    {scene->stagePoint.x, scene->stagePoint.y, scene->stagePoint.z - pair[1]}};
  GrTransformPoints(GR_TRANSFORM_VIEW, 0, 2, points);
  // The points are in view space by now; the fourth component of 1 makes them positions for the
  // projection.
  float vectors[8] = {points[0].x, points[0].y, points[0].z, 1,
                      points[1].x, points[1].y, points[1].z, 1};
  GrTransformProjectVectors(2, vectors);
  PopView();
  float y[2];
  for (unsigned i = 0; i < 2; ++i) {
    const float w = vectors[i * 4 + 3];
    // The division by w gives the screen coordinate; a w of 0 yields 0 instead of infinity.
    y[i] = w != 0 ? vectors[i * 4 + 1] / w : 0;
  }
  // Sorted, so the first entry is the smaller one whichever way the two heights project.
  extent[0] = std::min(y[0], y[1]);
  extent[1] = std::max(y[0], y[1]);
}

void UiPregameSceneUpdate(UiPregameScene* scene, float dt) {
  if (UiChModel* model = UiPregameFramedModel(scene)) {
    float pair[2], total;
    model->MeasureScaleRange(pair, &total);
    // Small changes are ignored so that the camera does not follow them: against a stored 70, a
    // total of 70.5 changes nothing, while 72 moves the marker and reframes.
    if (std::fabs(total - scene->measures[0]) > 1.0f) {
      UiPregamePlaceMarker(scene, model);
      UiPregameFrameCharacter(scene, true);
    }
  }
  RestoreKeyLight(scene);
  if (scene->cameraMode == UI_PREGAME_CAMERA_LOGIN) {
    scene->yaw.value += kYawDrift * dt;
    if (scene->yaw.value > kPi) scene->yaw.value -= 2 * kPi;
    // The target follows the drift; otherwise the yaw spring below would pull the camera back.
    scene->yaw.target = scene->yaw.value;
  }
  MathSpringDamp1(&scene->pitch, dt);
  MathSpringDamp2(&scene->offset, dt);
  MathSpringDamp1(&scene->distance, dt);
  MathSpringDamp1(&scene->fov, dt);
  MathSpringDamp1(&scene->yaw, dt);
  MathSpringDamp1(&scene->blend, dt);
  CompositeUpdate();
  ModelUpdate(dt);
  PostProcSetBloomBase(0.5f, true);
  PostProcUpdate(dt);
  for (uint32_t i = 0; i < scene->charSlots.Count(); ++i) {
    UiChModel* model = scene->charSlots[i].model;
    if (!model) continue;
    // The effect shows on the selected character only, but the other models are updated as well.
    model->SetEffectShown(i == scene->selected);
    model->Update(dt, &scene->mainList);
  }
  // The list was filled only to assign the light zone. It is emptied at once so that these entries
  // do not show up in the next draw.
  GrModelsSetLightZone(scene->mainList.Count(), scene->mainList.Data(), scene->lightZone);
  scene->mainList.Clear();
}

void UiPregameSceneDraw(UiPregameScene* scene, float dt) {
  scene->windClock += dt;
  const float t = scene->windClock;
  // Two sines of different frequency make the wind's direction wander, and the scaling below holds
  // its strength at 5.6. At time 0 the raw vector is about (0, 0.124) and the result is (0, 5.6).
  Vec3 wind = {std::sin(2.223f * t), std::sin(3.223f * t + 0.1243123f), 0};
  const float windLength = std::hypot(wind.x, wind.y);
  const float windScale = windLength > 0 ? 5.6f / windLength : 0;
  const float windVector[3] = {wind.x * windScale, wind.y * windScale, 0};
  ModelSetClothWind(windVector);

  // Uses the springs' current values, unlike the framing, so the glide is what appears on screen.
  UiPregameComputeEyeTarget(scene, false, &scene->eye, &scene->target);
  const Vec3 eye = scene->eye, target = scene->target;
  const Vec3 look = UnitTo(eye, target);
  const float listener[3] = {eye.x, eye.y, eye.z};
  const float direction[3] = {look.x, look.y, look.z};
  SndSetListener(listener, direction);
  GrDeviceFlush(nullptr);

  GrTransformPush(GR_TRANSFORM_PROJECTION);
  GrTransformPush(GR_TRANSFORM_VIEW);
  GrTransformPush(GR_TRANSFORM_WORLD);
  GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
  FrameSetPerspective(scene->frameId, scene->fov.value, kFarPlane, PerspectiveFlags());
  HModel* models = scene->models;
  HandleRec* texture = PostProcGetTarget(kMirrorTarget);
  // The texture is attached again only when the target's handle has changed.
  if (texture != scene->mirrorTexture) {
    ModelSetBlitTexture(models[UI_PREGAME_MODEL_MIRROR], kMirrorBlitSlot, texture);
    scene->mirrorTexture = texture;
  }
  GrTransformLoadIdentity(GR_TRANSFORM_VIEW);
  GrTransformLookAt(GR_TRANSFORM_VIEW, eye, target, {0, 0, -1});
  Vec3 viewer, ray;
  // Depends on the projection and view loaded just above, so it has to come after them.
  GrTransformScreenToWorld(&viewer, 0, 0, 0);
  GrTransformScreenToRay(&ray, 0, 0);
  ModelSetView(viewer.x, viewer.y, viewer.z, ray.x, ray.y, ray.z);

  auto& main = scene->mainList;
  auto& mirror = scene->mirrorList;
  ModelRender(models[UI_PREGAME_MODEL_STAGE], dt, &main, 0);
  if (scene->mirrorTexture) ModelRender(models[UI_PREGAME_MODEL_MIRROR], dt, &mirror, 0);
  ModelRender(models[UI_PREGAME_MODEL_SCENERY1], dt, &main, 0);
  ModelRender(models[UI_PREGAME_MODEL_SCENERY2], dt, &main, 0);
  // Two device metrics decide between the two variants; exactly one of them is rendered in each
  // frame.
  const bool rich = (GrDeviceGetMetric(nullptr, 19) & 0x10000) && GrDeviceGetMetric(nullptr, 9) > 1;
  ModelRender(models[rich ? UI_PREGAME_MODEL_RICH : UI_PREGAME_MODEL_PLAIN], dt, &main, 0);
  // Base, marker and character appear only for a selected slot that has a model. A character being
  // created is drawn only if its slot is also the selected one.
  if (scene->selected < scene->charSlots.Count()) {
    if (UiChModel* model = scene->charSlots[scene->selected].model) {
      ModelRender(models[UI_PREGAME_MODEL_BASE], dt, &main, 0);
      ModelRender(models[UI_PREGAME_MODEL_MARKER], dt, &main, 0);
      model->CollectModels(&main);
    }
  }
  // Has to happen before the view is replaced for the sky, so that these models keep the real
  // camera.
  GrModelsCaptureTransforms(main.Count(), main.Data());
  if (mirror.Count()) GrModelsCaptureTransforms(mirror.Count(), mirror.Data());

  // Marks where the sky's entries begin. If 12 entries are listed and the sky adds 2, only those
  // 2, from index 12 on, are captured with the sky's view.
  const unsigned skyFirst = main.Count();
  ModelRender(models[UI_PREGAME_MODEL_SKY], dt, &main, 0);
  GrTransformLoadIdentity(GR_TRANSFORM_VIEW);
  // Moves eye and target by the same horizontal amount, so the direction of view stays but the sky
  // remains centred on the camera however far it travels. The height is kept. An eye at (30, 50,
  // -75) looking at (30, -50, -75) becomes (0, 0, -75) looking at (0, -100, -75).
  GrTransformLookAt(GR_TRANSFORM_VIEW, {0, 0, eye.z},
                    {target.x - eye.x, target.y - eye.y, target.z}, {0, 0, -1});
  GrModelsCaptureTransforms(main.Count() - skyFirst, main.Data() + skyFirst);

  PostProcRender(main.Count(), main.Data(), mirror.Count(), mirror.Data(), true, kClearColour);
  // Emptied only after PostProcRender has read them; the next frame appends from the start.
  main.Clear();
  mirror.Clear();
  GrTransformPop(GR_TRANSFORM_WORLD, 1);
  GrTransformPop(GR_TRANSFORM_VIEW, 1);
  GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
}

void UiPregameSceneDestroy(UiPregameScene* scene) {
  ModelSetMaterialMode(0);
  while (UiPregameDeferredParts* record = scene->listDeferred.PopHead()) delete record;
  for (HandleRec*& model : scene->models) {
    HandleCloseSafe(model);
    // Cleared so that the scene keeps no handle that has already been closed.
    model = nullptr;
  }
  for (HandleRec*& light : scene->sceneLights) {
    HandleCloseSafe(light);
    light = nullptr;
  }
  // Closed after the two lights that were created in it.
  HandleCloseSafe(scene->lightZone);
  scene->lightZone = nullptr;
  for (UiPregameCharSlot& slot : scene->charSlots) {
    // Gives up the scene's own reference; the model lives on while someone else holds one.
    if (slot.model) slot.model->Release();
    slot.model = nullptr;
  }
  HandleCloseSafe(scene->keyLight);
  scene->keyLight = nullptr;
  scene->mainList.Free();
  scene->mirrorList.Free();
  scene->charSlots.Free();
}
