/*
 * Runs the current map's frame: it moves the camera and time into the map's parts, gathers the
 * models to draw, draws the mirrored scene for the water and takes still pictures. MapUpdate comes
 * first, because it stores the camera and the render flags that MapRender and MapRenderReflection
 * read back from the map. The reflection and the snapshot share the map's renderModels list, which
 * must be empty when either starts and is emptied again at its end. The display preferences belong
 * to the process and outlive a map.
 */
#include "engine/map/mapupdate.h"

#include <cmath>

#include "base/rtl/assert.h"
#include "engine/gr/grdevice.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grtransform.h"
#include "engine/map/environment/envapi.h"
#include "engine/map/mapapi.h"
#include "engine/map/mapoverlay.h"
#include "engine/map/mapvis.h"
#include "engine/map/mapwater.h"
#include "engine/map/occluders/occluders.h"
#include "engine/map/path/path.h"
#include "engine/map/props/props.h"
#include "engine/map/shore/shrapi.h"
#include "engine/map/sound/soundapi.h"
#include "engine/map/terrain/terrain.h"
#include "engine/map/terrain/trnlod.h"
#include "engine/map/terrain/trnmap.h"
#include "engine/map/terrain/trnterrain.h"
#include "engine/map/terrain/trnupdate.h"
#include "engine/map/terrain/trnwindow.h"
#include "engine/map/zones/znapi.h"
#include "engine/map/zones/znmap.h"
#include "engine/model/mdlplace.h"
#include "engine/model/mdltex.h"
#include "engine/model/model.h"
#include "engine/services/postproc/postprocmanager.h"
#include "engine/sound/sound.h"

namespace {
constexpr float kListenerReach = 360.0f;  // the listener's greatest distance from the target
constexpr unsigned kOccluderGrowth = 21;
constexpr uint32_t kEnvModels = 6;    // clouds 2, sky 3, fireworks 1
constexpr uint32_t kWaterModels = 1;
constexpr float kFullDetailEnv = 1.55f;
constexpr float kFullDetailLodScale = 10.0f;
constexpr uint32_t kPassMain = 0, kPassReflection = 1;
constexpr uint32_t kClearColorAndDepth = 3;

// The process-wide display preferences; reflections and texture quality
// start as the terrain's preferences do.
constexpr int32_t kPrefDefaults[MAP_PREFS] = {0, 1, 2, 0};
// Must hold the same numbers as kPrefDefaults, which MapPrefsResetForTest copies back in.
int32_t s_prefs[MAP_PREFS] = {0, 1, 2, 0};

WorldMap* Current() {
  WorldMap* map = MapGetCurrent();
  ASSERTMSG(map, "map");
  return map;
}

Vec3 V(const float v[3]) { return {v[0], v[1], v[2]}; }
void Store(float dst[3], const Vec3& v) {
  dst[0] = v.x;
  dst[1] = v.y;
  dst[2] = v.z;
}
// The comparison is exact, so the smallest camera movement counts as a change, and a component
// that is not a number never equals itself.
bool Same(const float a[3], const Vec3& b) { return a[0] == b.x && a[1] == b.y && a[2] == b.z; }

// Appends through an array-filling call that writes at most room models.
template <typename Fill>
void AppendModels(TArray<HandleRec*>* models, uint32_t room, Fill fill) {
  // The call gets the current count with the start of the array, not its tail, and returns the new
  // total: with 10 models and a room of 6 it may return at most 16. The room is reserved first
  // because the call writes past the counted elements. It must be a true upper bound, since the
  // assert runs after the writing.
  models->ReserveExtra(room);
  const uint32_t count = fill(models->Count(), models->Data());
  ASSERT(count <= models->Count() + room);
  models->SetCount(count);
}

// Upper bound for ShoreGetModels: two models for each cell of the shore's window, so a window of 4
// by 3 cells gives 24. A window with no extent on one side gives 0.
uint32_t ShoreRoom(const Shore* shore) {
  const ShoreInfo info = ShoreGetInfo(shore);
  const int64_t cells = int64_t(info.window[2] - info.window[0]) * (info.window[3] - info.window[1]);
  return cells > 0 ? uint32_t(2 * cells) : 0;
}

// The occluders near the eye become the device's occluder list for the frame.
void SetOccluders(WorldMap* map, const Vec3& eye) {
  TArray<Vec3> points(kOccluderGrowth);
  uint32_t count = 0;
  // Without occluders the count stays 0 and the device call below is still made, with an empty
  // list.
  if (map->occluders) OccludersQuery(map->occluders, eye, &points, &count);
  GrTransformSetOccluders(count, points.Data());
}

// Starts at first so that models captured earlier, under another view transform, are not captured
// again under the present one.
void CaptureFrom(TArray<HandleRec*>* models, uint32_t first) {
  if (models->Count() > first)
    GrModelsCaptureTransforms(models->Count() - first, models->Data() + first);
}

// The full-detail switch of MAP_PREF_FULL_DETAIL.
void ApplyFullDetail(bool on) {
  EnvSetDetail(on ? kFullDetailEnv : 1.0f);
  ZonesSetDetail(on ? 2 : 1);
  PropsSetRangeFactor(on ? 2.0f : 1.0f);
  TerrainSetDetailLevel(on ? 2 : 1);
  // The preference can change while no map is loaded, so this takes a null map and passes a null
  // terrain on, where Current would assert.
  WorldMap* map = MapGetCurrent();
  TerrainSetLodScale(map ? map->terrain : nullptr, on ? kFullDetailLodScale : 1.0f);
  ModelSetFullDetailForced(on ? 1 : 0);
  ModelSetImpostorsSuppressed(on ? 1 : 0);
}
}  // namespace

void MapUpdate(float seconds, const Vec3& eye, const Vec3& target, const Vec3& up,
               Vec3* viewDirOut) {
  WorldMap* map = Current();
  ASSERTMSG(viewDirOut, "viewDirOut");
  // 1.
  ++map->frameCount;
  if (map->sound) MapSoundsUpdate(map->sound, target);
  // 2. An eye on the target keeps the previous direction.
  const Vec3 d = {target.x - eye.x, target.y - eye.y, target.z - eye.z};
  const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
  // The test also refuses a length that is infinite or not a number: a distance of 1e20 squares to
  // 1e40, beyond a float, and dividing by the infinite result would store a zero direction.
  if (length > 0 && std::isfinite(length)) {
    Store(map->viewDir, Vec3{d.x / length, d.y / length, d.z / length});
  }
  const Vec3 viewDir = V(map->viewDir);
  *viewDirOut = viewDir;
  // 3. - 5.
  EnvUpdate(map->environment, map->water, seconds, target, viewDir);
  ShoreUpdate(map->shore, seconds, MapWaterGetZ(map->water), eye);
  bool changed = false, reflectionVisible = false;
  MapVisUpdate(eye.x, eye.y, eye.z, -EnvGetWaterLevel(map->environment), &changed,
               &reflectionVisible);
  // The bit holds until the next update. It decides whether MapRender adds the shore and water and
  // asks for a clear, and whether MapRenderReflection does any work.
  if (reflectionVisible)
    map->renderFlags |= MAP_RENDER_REFLECTION;
  else
    map->renderFlags &= ~MAP_RENDER_REFLECTION;
  // 6. - 7.
  if (!(map->updateFlags & MAP_UPDATE_SEEN)) MapVisSetAllVisible();
  // The bit stays set after the first update. A snapshot clears only MAP_UPDATE_SEEN, so it does
  // not reset the device a second time.
  if (!(map->updateFlags & MAP_UPDATE_DEVICE_RESET)) {
    GrDeviceReset(nullptr);
    map->updateFlags |= MAP_UPDATE_DEVICE_RESET;
  }
  // 8.
  EnvLightBlock light;
  EnvGetLight(map->environment, &light);
  const Vec3 sunDirection = EnvGetSunDirection(map->environment);
  if (map->terrain)
    TerrainSetLightConstants(map->terrain, light.sun, light.sunIntensity, light.ambient,
                             light.ambientIntensity, sunDirection);
  ShoreSetLight(map->shore, sunDirection, light.sun, light.sunIntensity, light.ambient,
                light.ambientIntensity);
  // 9. No budgeted terrain work on a frame that rebuilt the visibility data.
  const bool run = !((map->updateFlags & MAP_UPDATE_SEEN) && changed);
  // While MAP_UPDATE_SEEN is clear, run is true whatever changed says, so a map's first update and
  // both updates of a snapshot do their budgeted terrain work.
  if (map->terrain) TerrainUpdate(map->terrain, eye, target, run);
  // 10.
  PropsUpdate(map->props, eye, target, EnvGetViewDistance(map->environment));
  ZonesUpdate(map->zones, eye, target);
  // 11. The listener sits between eye and target, at most 360 from the target.
  Vec3 listener = eye;
  // With the target at the origin and the eye at (1000, 0, 0), viewDir is (-1, 0, 0) and the
  // listener goes to (360, 0, 0). An eye 200 away keeps the listener on itself, as does a
  // cinematic at any distance.
  if (!map->cinematic && length > kListenerReach)
    listener = {target.x - viewDir.x * kListenerReach, target.y - viewDir.y * kListenerReach,
                target.z - viewDir.z * kListenerReach};
  SndSetListener(&listener.x, &viewDir.x);
  SndUpdate();
  // 12.
  if (!(Same(map->eye, eye) && Same(map->target, target) && Same(map->up, up))) {
    // The comparison has to come before the stores below, which overwrite the camera of the
    // previous update.
    MapOverlaysMarkRebuild(map->overlays);
    Store(map->eye, eye);
    Store(map->target, target);
    Store(map->up, up);
  }
  // Set only after steps 6 and 9 have tested it, so that they still see a first update as one.
  map->updateFlags |= MAP_UPDATE_SEEN;
  // 13.
  if (s_prefs[MAP_PREF_VIS_DEBUG] == 1) MapVisBuildDebug();
}

// Only fills the lists and sets the clear values; handing the models to the device is left to the
// caller. The camera is the one stored by the last MapUpdate.
void MapRender(float seconds, TArray<HandleRec*>* models, TArray<HandleRec*>* extraModels,
               uint32_t* clearOut, uint32_t* clearColorOut) {
  ASSERTMSG(models, "models");
  ASSERTMSG(!clearOut || clearColorOut, "!clear || clearColor");
  WorldMap* map = Current();
  const Vec3 eye = V(map->eye), target = V(map->target), up = V(map->up);
  // 1. - 7.
  PropsRender(map->props, kPassMain, seconds, map->frameCount, models, extraModels);
  ZonesRender(map->zones, kPassMain, seconds, EnvGetWindStrength(map->environment),
              map->frameCount, models);
  if (map->renderFlags & MAP_RENDER_OVERLAYS) MapOverlaysRender(map, seconds, models);
  if (map->terrain) TerrainGetModels(map->terrain, kPassMain, models);
  if (map->renderFlags & MAP_RENDER_REFLECTION)
    AppendModels(models, ShoreRoom(map->shore), [&](uint32_t count, HandleRec** out) {
      return ShoreGetModels(map->shore, count, out);
    });
  if (s_prefs[MAP_PREF_VIS_DEBUG] == 1) MapVisAddDebugLines(models);
  if (map->path) PathRenderDebug(map->path, models);
  if (map->occluders) OccludersAddDebug(map->occluders, models);
  // 8. - 9.
  SetOccluders(map, eye);
  // These models belong to the view that is loaded on entry, so they are captured before the sky's
  // view replaces it below.
  CaptureFrom(models, 0);
  if (extraModels) CaptureFrom(extraModels, 0);
  // 10. Sky and water, camera-relative in x and y, in the sun's light zone.
  GrTransformPush(GR_TRANSFORM_VIEW);
  GrTransformLoadIdentity(GR_TRANSFORM_VIEW);
  // Only x and y are shifted: an eye at (1000, 500, -300) with a target at (1100, 500, -200)
  // becomes (0, 0, -300) looking at (100, 0, -200). The direction is unchanged, and z stays
  // absolute so that heights still agree with the world.
  GrTransformLookAt(GR_TRANSFORM_VIEW, Vec3{0, 0, eye.z},
                    Vec3{target.x - eye.x, target.y - eye.y, target.z}, up);
  const uint32_t k = models->Count();
  AppendModels(models, kEnvModels, [&](uint32_t count, HandleRec** out) {
    return EnvRender(map->environment, eye, count, out);
  });
  if (map->renderFlags & MAP_RENDER_REFLECTION)
    AppendModels(models, kWaterModels, [&](uint32_t count, HandleRec** out) {
      return MapWaterAddRender(map->water, count, out);
    });
  CaptureFrom(models, k);
  // Zone 2 is selected just long enough to be given to the models from k onward. Zone 0 follows,
  // whatever MapSetLightZone had chosen before.
  EnvSelectLightZone(map->environment, 2);
  if (models->Count() > k) GrModelsSetCurrentLightZone(models->Count() - k, models->Data() + k);
  EnvSelectLightZone(map->environment, 0);
  GrTransformPop(GR_TRANSFORM_VIEW, 1);
  // 11. - 12.
  if (s_prefs[MAP_PREF_VIS_DEBUG] == 1) MapVisAddDebugQuad(models);
  if (clearOut) {
    // The first fog byte lands in the lowest byte of the colour: fog {10, 20, 30} gives
    // 0xFF1E140A. Without a clear, clearColorOut is left unwritten, so the caller must look at
    // clearOut first.
    if (map->renderFlags & MAP_RENDER_REFLECTION) {
      uint8_t fog[3];
      EnvGetFogColor(map->environment, fog);
      *clearOut = 1;
      *clearColorOut = 0xFF000000u | (uint32_t(fog[2]) << 16) | (uint32_t(fog[1]) << 8) | fog[0];
    } else {
      *clearOut = 0;
    }
  }
}

void MapRenderReflection(float seconds, uint32_t extraCount, HandleRec* const* extraModels) {
  WorldMap* map = Current();
  // Returns before the view is pushed, so the transform stack stays balanced.
  if (!(map->renderFlags & MAP_RENDER_REFLECTION) || !EnvGetWaterState(map->environment)) return;
  const Vec3 eye = V(map->eye), target = V(map->target);
  // 1. The camera mirrored in the water plane.
  const uint32_t f = EnvGetWaterFlags(map->environment);
  GrTransformPush(GR_TRANSFORM_VIEW);
  const float h = MapWaterGetZ(map->water);
  const Vec3 down = {0, 0, -1};
  GrTransformLoadIdentity(GR_TRANSFORM_VIEW);
  // A height z is mirrored to 2 * h - z: with the water at -10, an eye at -100 moves to 80,
  // equally far on the other side.
  GrTransformLookAt(GR_TRANSFORM_VIEW, Vec3{eye.x, eye.y, 2 * h - eye.z},
                    Vec3{target.x, target.y, 2 * h - target.z}, down);
  Vec3 viewer, ray;
  // Read back from the mirrored view loaded just above, so the models are set up for the mirrored
  // camera and not for the real one.
  GrTransformScreenToWorld(&viewer, 0.5f, 0.5f, 0);
  GrTransformScreenToRay(&ray, 0.5f, 0.5f);
  ModelSetView(viewer.x, viewer.y, viewer.z, ray.x, ray.y, ray.z);
  TArray<HandleRec*>& models = map->renderModels;
  ASSERTMSG(!models.Count(), "!map->renderModels.Count()");
  // 2. - 3.
  const int32_t r = s_prefs[MAP_PREF_REFLECTIONS];
  // Level 3 takes everything whatever the water flags say; below that the flags choose. Level 2
  // with flags 5 takes the extra models and the terrain but no props or zones, level 1 with flags
  // 7 takes the terrain alone, and level 0 leaves just the sky added further down.
  if (r >= 2) {
    if (extraCount > 0 && ((f & 1) || r == 3))
      for (uint32_t i = 0; i < extraCount; ++i) models.Add(extraModels[i]);
    if ((f & 2) || r == 3) {
      PropsRender(map->props, kPassReflection, seconds, map->frameCount, &models, nullptr);
      ZonesRender(map->zones, kPassReflection, seconds, EnvGetWindStrength(map->environment),
                  map->frameCount, &models);
    }
  }
  if (((r >= 1 && (f & 4)) || r == 3) && map->terrain)
    TerrainGetModels(map->terrain, kPassReflection, &models);
  // 4.
  SetOccluders(map, eye);
  CaptureFrom(&models, 0);
  // 5. The mirrored sky, camera-relative.
  GrTransformLoadIdentity(GR_TRANSFORM_VIEW);
  // Replaces the mirrored view on the same stack entry, so the single pop at the end undoes both.
  // The sky models are then captured from k, and the earlier ones keep the world view.
  GrTransformLookAt(GR_TRANSFORM_VIEW, Vec3{0, 0, 2 * h - eye.z},
                    Vec3{target.x - eye.x, target.y - eye.y, 2 * h - target.z}, down);
  const uint32_t k = models.Count();
  AppendModels(&models, kEnvModels, [&](uint32_t count, HandleRec** out) {
    return EnvRender(map->environment, eye, count, out);
  });
  CaptureFrom(&models, k);
  // 6.
  MapWaterRenderReflection(map->water, models.Count(), models.Data());
  models.Clear();
  GrTransformPop(GR_TRANSFORM_VIEW, 1);
}

// Takes a still picture from another camera, into renderTarget or, when that is null, through the
// post-processing. Both updates pass 0 seconds so that the map's time stands still, though
// frameCount still grows by two.
void MapRenderSnapshot(const Vec3& eye, const Vec3& target, const Vec3& up,
                       HandleRec* renderTarget) {
  WorldMap* map = Current();
  // 1. - 2.
  const Vec3 savedEye = V(map->eye), savedTarget = V(map->target), savedUp = V(map->up);
  // Makes the update below behave like a map's first: everything is set visible and the terrain
  // work is not held back. The flag is cleared again before the closing update, for the jump back
  // to the old camera.
  map->updateFlags &= ~MAP_UPDATE_SEEN;
  ASSERTMSG(!map->renderModels.Count(), "!map->renderModels.Count()");
  Vec3 viewDir;
  MapUpdate(0, eye, target, up, &viewDir);
  ModelSetImpostorsSuppressed(1);
  ModelSetTexturesForcedReady(1);
  // 3. - 4. No overlays in a snapshot.
  MapRenderReflection(0, 0, nullptr);
  // MapRenderReflection may have left the model view at the mirrored camera, so the snapshot's own
  // is set before MapRender gathers models.
  ModelSetView(eye.x, eye.y, eye.z, viewDir.x, viewDir.y, viewDir.z);
  // Saved after MapUpdate, so it holds the reflection bit found for the snapshot camera. Putting
  // it back restores the overlays, and the closing update decides the reflection bit anew.
  const uint32_t renderFlags = map->renderFlags;
  map->renderFlags &= ~MAP_RENDER_OVERLAYS;
  uint32_t clear = 0, clearColor = 0;
  MapRender(0, &map->renderModels, nullptr, &clear, &clearColor);
  map->renderFlags = renderFlags;
  ModelSetImpostorsSuppressed(0);
  ModelSetTexturesForcedReady(0);
  // 5. Without a fog colour a render target is cleared to opaque black.
  TArray<HandleRec*>& models = map->renderModels;
  if (renderTarget) {
    const uint32_t color = clear ? clearColor : 0xFF000000u;
    GrDeviceSetRenderTarget(nullptr, renderTarget, true);
    GrDeviceClear(nullptr, kClearColorAndDepth, &color);
    GrDeviceRenderModels(nullptr, models.Count(), models.Data(), 0);
    GrDeviceFlush(nullptr);
    GrDeviceSetRenderTarget(nullptr, nullptr, true);
  } else {
    PostProcRender(models.Count(), models.Data(), 0, nullptr, clear != 0, clearColor);
  }
  // 6.
  Store(map->eye, savedEye);
  // With the old camera already stored, the closing update finds it unchanged and does not itself
  // mark the overlays for rebuilding.
  Store(map->target, savedTarget);
  Store(map->up, savedUp);
  map->updateFlags &= ~MAP_UPDATE_SEEN;
  models.Clear();
  MapUpdate(0, savedEye, savedTarget, savedUp, &viewDir);
}

void MapCinematicBegin() {
  WorldMap* map = Current();
  // While this is set, MapUpdate leaves the sound listener at the eye, however far the target is.
  map->cinematic = 1;
  if (map->terrain) TerrainSetBudget(map->terrain, 1);
  PropsEnableFading(map->props, false);
  ZonesEnableOcclusionFade(map->zones, false);
  if (map->sound) MapSoundsEnable(map->sound, 0, 1);
}

void MapCinematicEnd() {
  // Having no map is accepted here, unlike in MapCinematicBegin, so a cinematic can still be ended
  // after its map is gone.
  WorldMap* map = MapGetCurrent();
  if (!map) return;
  map->cinematic = 0;
  if (map->terrain) {
    TerrainSetBudget(map->terrain, 0);
    // MapCinematicBegin does not switch updates off; this turns them on whatever state they were
    // left in.
    TerrainEnableUpdates(map->terrain, true);
  }
  PropsEnableFading(map->props, true);
  ZonesEnableOcclusionFade(map->zones, true);
  if (map->sound) MapSoundsEnable(map->sound, 1, 1);
}

void MapSetPref(uint32_t pref, int32_t value) {
  switch (pref) {
    case MAP_PREF_VIS_DEBUG:
      s_prefs[pref] = value;
      break;
    case MAP_PREF_REFLECTIONS:
    case MAP_PREF_TEX_QUALITY:
      // The terrain is given the same preference number, so the two numberings must agree for
      // these cases. The copy in s_prefs is what MapRenderReflection reads.
      TerrainSetPref(int(pref), value);
      s_prefs[pref] = value;
      break;
    case MAP_PREF_FULL_DETAIL: {
      // Reduced to 0 or 1 before comparing, so a 2 after a 1 is no change and the detail settings
      // are not applied again.
      const int32_t on = value != 0;
      if (on == s_prefs[pref]) break;
      s_prefs[pref] = on;
      ApplyFullDetail(on);
      break;
    }
    default:
      break;
  }
}

int32_t MapGetPref(uint32_t pref) {
  switch (pref) {
    case MAP_PREF_VIS_DEBUG:
    case MAP_PREF_REFLECTIONS:
      return s_prefs[pref];
    case MAP_PREF_TEX_QUALITY:
      // Asks the terrain and not the copy in s_prefs, so the answer is the value the terrain
      // holds. MAP_PREF_FULL_DETAIL has no case here and ends in the assert like an unknown
      // number.
      return TerrainGetPref(int(pref));
    default:
      ASSERTMSG(false, "No valid case for switch variable 'pref'");
      return 0;
  }
}

void MapApplyTerrainPrefs() {
  WorldMap* map = MapGetCurrent();
  if (map && map->terrain) TerrainApplyPrefs(map->terrain);
}

void MapSetTerrainBudget(uint32_t budget) {
  WorldMap* map = Current();
  // A budget out of range is ignored without a message, but a map must be current even then.
  if (budget < MAP_TERRAIN_BUDGETS && map->terrain) TerrainSetBudget(map->terrain, budget);
}

void MapSetLightZone(uint32_t zone) { EnvSelectLightZone(Current()->environment, zone); }

// Resets the table alone; the terrain's preferences and the settings made by ApplyFullDetail stay.
// A test that turned full detail on has to turn it off through MapSetPref first, because after the
// reset a 0 counts as no change.
void MapPrefsResetForTest() {
  for (uint32_t i = 0; i < MAP_PREFS; ++i) s_prefs[i] = kPrefDefaults[i];
}
