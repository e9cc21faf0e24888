// Lights, particle clouds, cloths, lightnings, streaks, sounds and attached
// models of a model, driven from its animation.
#include "engine/model/mdleffects.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>

#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/math.h"
#include "base/rtl/path.h"
#include "engine/gr/grcloth.h"
#include "engine/gr/grcloud.h"
#include "engine/gr/grlight.h"
#include "engine/gr/grlightning.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grstreak.h"
#include "engine/gr/grtransform.h"
#include "engine/model/mdlbuild.h"
#include "engine/model/mdlclock.h"
#include "engine/model/mdllink.h"
#include "engine/model/mdlmodel.h"
#include "engine/model/mdlname.h"
#include "engine/model/mdlplace.h"
#include "engine/model/mdlpose.h"
#include "engine/model/mdlseq.h"
#include "engine/model/mdltracks.h"
#include "engine/sound/sound.h"

namespace {

constexpr uint32_t kWorld = 2;            // the world transform stack
constexpr float kUnitSeconds = 0.00001f;  // one model time unit
constexpr float kGravity = 980.0f;
constexpr int32_t kAttachPermanent = 0x7FFFFFFF;

// Lightning records (48 bytes as words): word 0 the flags, words 10 and 11 the
// source and target counts. Sources (24 bytes): the kind, the value (f32), the
// range {min, max} (f32), the target mask, the action point. Targets (16
// bytes): the kind, the range {min, max} (f32), the action point. The words
// the build reads for the graphics object are the words this pass reads.
constexpr uint32_t kLightningFlagTargetHeight = 0x1;  // target z from lightning position 2
constexpr uint32_t kLightningFlagPositions = 0x2;     // ends at the lightning positions
constexpr uint32_t kLightningSourceWordPoint = 5;
constexpr uint32_t kLightningTargetWordPoint = 3;
constexpr uint32_t kLightningMaxEnds = 32;

constexpr uint32_t kStreakEmitterFlagSequence = 0x8;  // the colour follows the sequence
constexpr uint8_t kLightDirectional = 1;

float F(uint32_t word) {
  float f;
  memcpy(&f, &word, sizeof(f));
  return f;
}

bool IsBuilt(const CModel* m) { return (m->m_flags & MODEL_FLAG_BUILT) && m->m_grModel; }

float Seconds(int64_t units) { return float(units) * kUnitSeconds; }

// Module state (interactive thread only).
float s_wind[3] = {0, 0, 0};

// The posed world position of action point k and whether it is usable: a
// point the skeleton does not have, or one that no pose has placed yet, is at
// the origin and counts as disabled.
bool PointPosition(const CModel* m, uint32_t k, Vec3* out) {
  *out = {0, 0, 0};
  if (k >= m->m_actionPoints.size()) return false;
  const MdlActionPointState& s = m->m_actionPoints[k];
  if (!std::isfinite(s.position[0]) || !std::isfinite(s.position[1]) ||
      !std::isfinite(s.position[2]))
    return false;
  *out = {s.position[0], s.position[1], s.position[2]};
  return s.enabled != 0;
}

// Stack 2 is saved and loaded with the model's placement (scale 1).
void PushPlacement(const CModel* m) {
  float rows[3][4];
  ModelBuildPlacementMatrix(m->m_position, m->m_forward, m->m_up, 1.0f, rows[0], rows[1], rows[2]);
  GrTransformPush(kWorld);
  GrTransformLoadIdentity(kWorld);
  GrTransformMultiply(kWorld, rows[0], rows[1], rows[2]);
}

// A file name from model data, checked and resolved: an encoded file id
// becomes its path; a relative name of a plain-path model is joined to that
// model's folder.
bool ResolveDataName(const CModelSkeleton* skel, const wchar* name, wchar path[MDL_NAME_MAX_PATH]) {
  uint32_t fileId = 0;
  const MdlNameClass kind = MdlClassifyName(skel->Name(), name, MDL_NAME_DATA, &fileId, path);
  if (kind == MDL_NAME_REFUSED) return false;
  if (kind == MDL_NAME_FILE_ID) {
    FileIdToPath(fileId, path);
    return true;
  }
  const bool relative = path[0] != u'\\' && path[0] != u'/' && !(path[0] && path[1] == u':');
  if (FileIdFromPath(skel->Name()) || !relative) return true;
  wchar dir[MDL_NAME_MAX_PATH];
  PathGetDirectory(dir, skel->Name(), MDL_NAME_MAX_PATH);
  if (!dir[0]) return true;
  PathCombine(path, dir, path, MDL_NAME_MAX_PATH);
  return true;
}

// Moves the sounds of one list; true when any is left.
bool MoveSoundList(std::vector<HandleRec*>* sounds, std::vector<std::array<float, 3>>* positions) {
  // The two lists go together; an entry without a position has none to follow.
  positions->resize(sounds->size());
  for (size_t i = 0; i < sounds->size();) {
    Vec3 p{(*positions)[i][0], (*positions)[i][1], (*positions)[i][2]};
    GrTransformPoints(kWorld, 0, 1, &p);
    const float world[3] = {p.x, p.y, p.z};
    if (SndSetSoundPosition((*sounds)[i], world)) {
      ++i;
      continue;
    }
    // Ended: the last entry takes its place and is looked at next.
    HandleCloseSafe((*sounds)[i]);
    (*sounds)[i] = sounds->back();
    (*positions)[i] = positions->back();
    sounds->pop_back();
    positions->pop_back();
  }
  return !sounds->empty();
}

float StopParticles(CModel* m, int hide, unsigned depth) {
  if (hide) m->m_flags |= MODEL_FLAG_PARTICLES_STOPPED;
  float longest = 0;
  for (HandleRec* cloud : m->m_clouds)
    if (cloud) longest = std::max(longest, GrCloudClearEmitters(cloud));
  if (depth >= MODEL_MAX_LINK_DEPTH) return longest;
  for (MdlActionPointState& point : m->m_actionPoints)
    for (CModel* child : point.children)
      longest = std::max(longest, StopParticles(child, hide, depth + 1));
  return longest;
}

// Interpolated light track value (one float per key); the default without keys.
float LightTrack(const CModelGeometry* g, uint32_t times, uint32_t values, uint32_t count,
                 int32_t t, float value) {
  if (!count) return value;
  MdlTrackVector(g->m_words.data() + times,
                 reinterpret_cast<const float*>(g->m_words.data()) + values, count, 1, t, &value);
  return value;
}

}  // namespace

// ------------------------------------------------------------------ interface

void ModelSetClothWind(const float wind[3]) { memcpy(s_wind, wind, sizeof(s_wind)); }

void ModelGetClothWind(float wind[3]) { memcpy(wind, s_wind, sizeof(s_wind)); }

float ModelStopParticlesObject(CModel* model, int hide) { return StopParticles(model, hide, 0); }

float ModelStopParticles(HModel model, int hide) {
  return StopParticles(ModelFromHandle(model), hide, 0);
}

void ModelSetSoundParam(HModel model, uint32_t key, int32_t value) {
  CModel* m = ModelFromHandle(model);
  auto& params = m->m_soundParams;
  auto it = std::lower_bound(params.begin(), params.end(), key,
                             [](const std::array<uint32_t, 2>& p, uint32_t k) { return p[0] < k; });
  const uint32_t word = uint32_t(value);
  if (it != params.end() && (*it)[0] == key) {
    if ((*it)[1] == word) return;
    (*it)[1] = word;
  } else {
    params.insert(it, {key, word});
  }
  for (HandleRec* sound : m->m_eventSounds) SndSetScriptParam(sound, key, word);
  for (HandleRec* sound : m->m_ambientSounds) SndSetScriptParam(sound, key, word);
}

void ModelClothAcceleration(const float wind[3], float mass, float out[3]) {
  out[0] = wind[0] / mass;
  out[1] = wind[1] / mass;
  out[2] = wind[2] / mass + kGravity * mass;
}

// ------------------------------------------------------------------ the pass

void ModelMoveSounds(CModel* m) {
  m->m_flags &= ~MODEL_FLAG_SOUNDS;
  if (m->m_eventSounds.empty() && m->m_ambientSounds.empty()) return;
  PushPlacement(m);
  bool left = MoveSoundList(&m->m_eventSounds, &m->m_eventPositions);
  left |= MoveSoundList(&m->m_ambientSounds, &m->m_ambientPositions);
  GrTransformPop(kWorld, 1);
  if (left) m->m_flags |= MODEL_FLAG_SOUNDS;
}

bool ModelUpdateClouds(CModel* m, int32_t dt) {
  if (!IsBuilt(m) || m->m_clouds.empty()) return false;
  m->m_particleTime += dt;
  if (m->m_particleTime < MODEL_PARTICLE_STEP) return true;
  const CModelGeometry* g = m->m_geom;
  const int32_t* emitting = MdlCloudEmitting(m);
  const float seconds = Seconds(m->m_particleTime);
  const Vec3 wind{s_wind[0], s_wind[1], s_wind[2]};
  bool alive = false;
  // Emitters are numbered with one byte per cloud.
  std::array<uint32_t, 256> active;
  const size_t emitters = std::min(g->m_cloudEmitters.size(),
                                   std::min(g->m_emitterCloud.size(), g->m_emitterIndex.size()));
  for (uint32_t c = 0; c < m->m_clouds.size(); ++c) {
    HandleRec* cloud = m->m_clouds[c];
    if (!cloud) continue;
    // Emitters a stop removed no longer count.
    const uint32_t live = GrCloudFromHandle(cloud)->Emitters().Count();
    active.fill(0);
    uint32_t count = 0;
    for (size_t e = 0; e < emitters; ++e) {
      if (g->m_emitterCloud[e] != c) continue;
      const uint32_t index = g->m_emitterIndex[e];
      const uint32_t point = g->m_cloudEmitters[e][MDL_EMITTER_WORD_ACTION_POINT] & 0xFF;
      const bool on =
          emitting[c] && point < m->m_actionPoints.size() && m->m_actionPoints[point].enabled;
      active[index] = on;
      count = std::max(count, index + 1);
      if (on && index < live) alive = true;
    }
    alive |= GrCloudUpdate(cloud, seconds, &wind, count, active.data());
  }
  m->m_particleTime = 0;
  return alive;
}

void ModelUpdateCloths(CModel* m, int32_t dt, uint32_t renderFlags) {
  if (!IsBuilt(m) || m->m_cloths.empty()) return;
  const CModelGeometry* g = m->m_geom;
  // 1. The reduced mode follows levels 2 and 4.
  if (!(renderFlags & MODEL_RENDER_KEEP_DETAIL)) {
    const bool reduced = (m->m_detailState & 0x6) != 0;
    if (reduced != ((m->m_detailState & MODEL_DETAIL_CLOTH_REDUCED) != 0)) {
      for (HandleRec* cloth : m->m_cloths) GrClothSetLod(cloth, reduced ? 1 : 0);
      m->m_detailState ^= MODEL_DETAIL_CLOTH_REDUCED;
    }
  }
  // 2. One step each with the wind.
  const uint32_t first = uint32_t(g->m_geosets.size() + m->m_clouds.size());
  const size_t count = std::min(m->m_cloths.size(), g->m_cloths.size());
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* record =
        reinterpret_cast<const uint8_t*>(g->m_clothWords.data()) + g->m_cloths[i].offset;
    const uint8_t rigidness = record[MDL_CLOTH_OFS_RIGIDNESS];
    float mass;
    memcpy(&mass, record + MDL_CLOTH_OFS_MASS, sizeof(mass));
    // The loader refuses other values; a cloth outside them is not stepped.
    if (rigidness < 1 || rigidness > 31 || !(mass > 0) || !std::isfinite(mass)) continue;
    float a[3];
    ModelClothAcceleration(s_wind, mass, a);
    GrClothStep(m->m_cloths[i], Seconds(dt), rigidness, m->m_grModel, first + i,
                Vec3{a[0], a[1], a[2]}, mass);
  }
}

void ModelUpdateLightnings(CModel* m, int32_t dt) {
  if (!IsBuilt(m) || m->m_lightnings.empty()) return;
  const CModelGeometry* g = m->m_geom;
  // The lightning positions in the space of the top of stack 2.
  Vec3 positions[2] = {{m->m_params[1][0], m->m_params[1][1], m->m_params[1][2]},
                       {m->m_params[2][0], m->m_params[2][1], m->m_params[2][2]}};
  GrTransformPoints(kWorld, 1, 2, positions);
  const size_t count = std::min(m->m_lightnings.size(), g->m_lightnings.size());
  for (size_t k = 0; k < count; ++k) {
    const MdlLightning& l = g->m_lightnings[k];
    HandleRec* lightning = m->m_lightnings[k];
    const uint32_t flags = l.words[0] & 0xFF;
    uint32_t sourceMask = 0, targetMask = 0;
    const uint32_t sources = std::min(l.words[10], kLightningMaxEnds);
    for (uint32_t j = 0; j < sources && l.firstSource + j < g->m_lightningSources.size(); ++j) {
      const auto& s = g->m_lightningSources[l.firstSource + j];
      Vec3 p;
      if (PointPosition(m, s[kLightningSourceWordPoint], &p)) sourceMask |= 1u << j;
      if (flags & kLightningFlagPositions) p = positions[0];
      GrLightningSetSource(lightning, j, s[0] > 2 ? 0 : s[0], F(s[1]), Vec2{F(s[2]), F(s[3])}, p,
                           s[4]);
    }
    const uint32_t targets = std::min(l.words[11], kLightningMaxEnds);
    for (uint32_t j = 0; j < targets && l.firstTarget + j < g->m_lightningTargets.size(); ++j) {
      const auto& t = g->m_lightningTargets[l.firstTarget + j];
      Vec3 p;
      if (PointPosition(m, t[kLightningTargetWordPoint], &p)) targetMask |= 1u << j;
      if (flags & kLightningFlagPositions)
        p = positions[1];
      else if (flags & kLightningFlagTargetHeight)
        p.z = positions[1].z;
      GrLightningSetTarget(lightning, j, t[0] > 2 ? 0 : t[0], Vec2{F(t[1]), F(t[2])}, p);
    }
    GrLightningUpdate(lightning, Seconds(dt), sourceMask, targetMask);
  }
}

void ModelUpdateStreaks(CModel* m, int32_t dt) {
  if (!IsBuilt(m) || m->m_streaks.empty()) return;
  const CModelGeometry* g = m->m_geom;
  const CModelSkeleton* skel = m->m_skel;
  const uint32_t slots = MdlGeometryWorldSlotCount(g);
  const float opacity = float(m->m_appliedOpacity) / 255.0f;
  const int32_t mainTime = MdlMainTime(m);
  const size_t count = std::min(g->m_streakEmitters.size(), m->m_streakStates.size());
  for (size_t e = 0; e < count; ++e) {
    const auto& r = g->m_streakEmitters[e];
    const auto& state = m->m_streakStates[e];
    if (r[1] >= m->m_streaks.size() || r[1] >= g->m_streaks.size()) continue;
    HandleRec* streak = m->m_streaks[r[1]];
    const uint32_t group = g->m_streaks[r[1]][2];
    const uint32_t slot = int32_t(group) < 0 ? g->m_groupCount : group;
    if (slot < slots) {
      // 1..3. The two ends and the emitter's motion in the streak's slot space.
      GrTransformPush(kWorld);
      GrModelLoadWorldTransform(m->m_grModel, slot);
      Vec3 ends[2];
      PointPosition(m, r[MDL_STREAK_EMITTER_WORD_A], &ends[0]);
      PointPosition(m, r[MDL_STREAK_EMITTER_WORD_B], &ends[1]);
      GrTransformPoints(kWorld, 1, 2, ends);
      Vec3 motion[2] = {
          {F(state[MDL_STREAK_STATE_POSITION]), F(state[MDL_STREAK_STATE_POSITION + 1]),
           F(state[MDL_STREAK_STATE_POSITION + 2])},
          {F(state[MDL_STREAK_STATE_DIRECTION]), F(state[MDL_STREAK_STATE_DIRECTION + 1]),
           F(state[MDL_STREAK_STATE_DIRECTION + 2])}};
      GrTransformVectors(kWorld, 1, 2, motion);
      GrStreakUpdateEmitter(streak, r[2], Seconds(dt), ends[0], motion[0], ends[1], motion[1]);
      GrTransformPop(kWorld, 1);
    }
    // 4. The colour.
    const uint32_t row = state[MDL_STREAK_STATE_ROW];
    if (!row) continue;
    int32_t t = mainTime;
    if (!(r[0] & kStreakEmitterFlagSequence) && row <= skel->m_colourTracks.size()) {
      const MdlKeyBlock& track = skel->m_colourTracks[row - 1];
      t = MdlTrackClockTime(ModelGetClock(), skel->Words(track.times), track.count);
    }
    GrStreakSetEmitterColor(streak, r[2], MdlColourTrackValue(skel, row, t, opacity));
  }
  for (HandleRec* streak : m->m_streaks) GrStreakUpdateBounds(streak);
}

void ModelUpdateLights(CModel* m) {
  if (!IsBuilt(m)) return;
  const CModelGeometry* g = m->m_geom;
  const int32_t t = MdlMainTime(m);
  for (const MdlLightAnim& a : g->m_lightAnims) {
    // The loader keeps ids within the lights; a light the build could not
    // make is left alone.
    if (!a.lightId || a.lightId > g->m_lights.size() || a.lightId > m->m_lights.size()) continue;
    const uint32_t index = a.lightId - 1;
    const auto& record = g->m_lights[index];
    uint8_t bytes[4];
    memcpy(bytes, &record[0], 4);
    uint8_t colour[3] = {bytes[1], bytes[2], bytes[3]};
    if (a.counts[0] && a.colours + 3 * size_t(a.counts[0]) <= g->m_bytes.size()) {
      const MdlKeyPosition k = MdlKeySearch(g->m_words.data() + a.times[0], a.counts[0], t);
      const uint8_t* c = g->m_bytes.data() + a.colours + 3 * size_t(k.lo);
      const uint8_t* next = a.counts[0] > 1 ? c + 3 : c;
      for (unsigned ch = 0; ch < 3; ++ch)
        colour[ch] =
            uint8_t(int32_t(float(c[ch]) + k.f * float(int32_t(next[ch]) - int32_t(c[ch]))));
    }
    const float intensity = LightTrack(g, a.times[1], a.values[0], a.counts[1], t, F(record[1]));
    const float first = LightTrack(g, a.times[2], a.values[1], a.counts[2], t, F(record[2]));
    const float second = LightTrack(g, a.times[3], a.values[2], a.counts[3], t, F(record[3]));
    HandleRec* light = m->m_lights[index];
    GrLightSetColor(light, colour, intensity);
    // Distances apply to omni lights only: a directional light with distances
    // in its file keeps none.
    if (second != 0 && bytes[0] != kLightDirectional) GrLightSetDistances(light, first, second);
  }
}

void ModelUpdateEffects(CModel* m, int32_t dt, uint32_t renderFlags) {
  if (ModelUpdateClouds(m, dt))
    m->m_flags |= MODEL_FLAG_CLOUDS_ALIVE;
  else
    m->m_flags &= ~MODEL_FLAG_CLOUDS_ALIVE;
  ModelUpdateCloths(m, dt, renderFlags);
  ModelUpdateLightnings(m, dt);
  ModelUpdateStreaks(m, dt);
  ModelUpdateLights(m);
}

// ------------------------------------------------------------------ events

void MdlEffectsSoundEvents(CModel* m, const MdlSequence* sequence, int64_t from, int64_t to) {
  const CModelSkeleton* skel = m->m_skel;
  if (!sequence || skel->m_soundBodies.empty() || (m->m_flags & MODEL_CREATE_NO_SOUNDS)) return;
  // The sequence's index in the model's own skeleton.
  const MdlSequence* base = skel->m_sequences.data();
  if (sequence < base || sequence >= base + skel->m_sequences.size()) return;
  const uint32_t index = uint32_t(sequence - base);
  const size_t count = std::min(skel->m_soundSequences.size(), skel->m_soundBodies.size());
  const auto begin = skel->m_soundSequences.begin();
  size_t i = size_t(std::lower_bound(begin, begin + ptrdiff_t(count), index) - begin);
  const uint32_t flags = (m->m_flags & MODEL_CREATE_SOUND_FLAG) ? MODEL_EVENT_SOUND_FLAGS_ALT
                                                                : MODEL_EVENT_SOUND_FLAGS;
  bool placed = false;
  for (; i < count && skel->m_soundSequences[i] == index; ++i) {
    const MdlSoundBody& body = skel->m_soundBodies[i];
    if (body.time < from) continue;
    if (body.time >= to) break;
    // A path beyond the list, or a name the model may not reach, plays nothing.
    if (body.path >= skel->m_soundNames.Count()) continue;
    wchar path[MDL_NAME_MAX_PATH];
    if (!ResolveDataName(skel, skel->m_soundNames.Get(body.path), path)) continue;
    const std::array<float, 3> local = {float(body.offset[0]), float(body.offset[1]),
                                        float(body.offset[2])};
    if (!placed) {
      PushPlacement(m);
      placed = true;
    }
    Vec3 p{local[0], local[1], local[2]};
    GrTransformPoints(kWorld, 0, 1, &p);
    const float world[3] = {p.x, p.y, p.z};
    HSound sound = SndPlay3d(path, flags, world, body.distance);
    if (!sound) continue;  // nothing started: no entry
    for (const auto& param : m->m_soundParams) SndSetScriptParam(sound, param[0], param[1]);
    m->m_eventSounds.push_back(sound);
    m->m_eventPositions.push_back(local);
    m->m_flags |= MODEL_FLAG_SOUNDS;
  }
  if (placed) GrTransformPop(kWorld, 1);
}

namespace {

std::atomic<uint32_t> g_attachedModels{0};

}  // namespace

uint32_t MdlEffectsAttachedModels() { return g_attachedModels.load(); }

void MdlEffectsAttachedModelGone() { g_attachedModels.fetch_sub(1); }

void MdlEffectsAttachmentEvents(CModel* m, const MdlSequence* sequence, int64_t from, int64_t to) {
  if (!sequence) return;
  const CModelSkeleton* keys = ModelSequenceSkeleton(m, sequence);
  const CModelSkeleton* own = m->m_skel;
  if (!keys || keys->m_attachments.empty()) return;
  // The list may grow while models are made: walk it by index.
  for (size_t i = 0; i < keys->m_attachments.size(); ++i) {
    const MdlAttachment a = keys->m_attachments[i];
    if (a.time < from || a.time >= to || a.time == kAttachPermanent || a.skip) continue;
    // A lineage skeleton's record may name a file beyond the model's own list.
    if (a.file >= own->m_attachmentNames.Count()) continue;
    wchar path[MDL_NAME_MAX_PATH];
    if (!ResolveDataName(own, own->m_attachmentNames.Get(a.file), path)) continue;
    if (m->m_attachmentDepth >= MODEL_MAX_ATTACHMENT_DEPTH) {
      LOG_MSG_ONCE_A(2, "%s", "Model: attachment events nested too deep: no model made");
      return;
    }
    if (g_attachedModels.load() >= MODEL_MAX_ATTACHED_MODELS) {
      LOG_MSG_ONCE_A(2, "%s", "Model: too many models made by attachment events: no model made");
      return;
    }
    const float origin[3] = {0, 0, 0};
    HModel attached = ModelCreateBasic(path, origin);
    if (!attached) continue;
    // Counted from here: the model leaves the count as it goes, linked or not.
    ModelFromHandle(attached)->m_attachmentDepth = uint8_t(m->m_attachmentDepth + 1);
    g_attachedModels.fetch_add(1);
    const uint32_t key = ModelGetLinkId(attached);
    if (key) ModelLinkChild(m, key, ModelFromHandle(attached), MODEL_LINK_ONE_SHOT);
    HandleClose(attached);
  }
}
