// The room effect and the occlusion (sndroom.h).
#include "engine/sound/sndroom.h"

#include <cmath>
#include <cstring>

#include "base/rtl/array.h"
#include "base/rtl/assert.h"
#include "base/rtl/list.h"
#include "base/rtl/log.h"
#include "base/rtl/random.h"
#include "base/services/profile.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "engine/sound/sndimp.h"
#include "engine/sound/sndscript.h"
#include "engine/sound/sndstate.h"

// Mixes the reverb presets chosen by linked sounds into one room effect for the device, and works
// out how strongly a sound is occluded. Loaded presets are appended to a shared state;
// SndRoomEffectUpdate blends the ones that the sounds' scripts select. For occlusion,
// SndOcclusionBeginUpdate steps the fade and resets the check count, SndOcclusionPassBegin then
// takes a snapshot, and SndComputeOcclusionStep eases a sound toward a target set by the map's
// sight answer. Levels are in hundredths of a decibel, so -2000 is a gain of 0.1.
constexpr SndRoomEffect SND_ROOM_EFFECT_MIN = {
    -10000, -10000, -10000, 0.0f, 0.1f, 0.1f, 0.1f, -10000, 0.0f, {-1.0f, -1.0f, -1.0f}, 0.075f,
    0.0f,   0.04f,  0.0f,   -10000, 0.0f, {-1.0f, -1.0f, -1.0f}, 0.0f, -100.0f};
constexpr SndRoomEffect SND_ROOM_EFFECT_MAX = {
    0,    0,    0,    10.0f, 20.1f, 2.0f, 2.0f, 1000, 0.3f, {1.0f, 1.0f, 1.0f}, 0.25f,
    1.0f, 4.0f, 1.0f, 2000,  1.0f,  {1.0f, 1.0f, 1.0f}, 1.0f, 0.0f};
constexpr SndRoomEffect SND_ROOM_EFFECT_DEFAULT = {
    -1000, -100,  0,     0.0f, 1.49f,  0.83f, 1.0f, -2602, 0.007f, {0.0f, 0.0f, 0.0f}, 0.25f,
    0.0f,  0.25f, 0.0f,  200,  0.011f, {1.0f, 0.0f, 0.0f}, 0.0f, -5.0f};
constexpr SndSourceEffect SND_SOURCE_EFFECT_MIN = {-10000, -10000, -10000, -10000, 0.0f, -10000,
                                                   0.0f,   0.0f,   -10000, 0.0f,   -10000, 0.0f};
constexpr SndSourceEffect SND_SOURCE_EFFECT_MAX = {1000, 0, 1000, 0, 10.0f, 0,
                                                   0.0f, 1.0f, 0, 1.0f, 0, 1.0f};
// The seventh value has 0 as both its limits but 1.5 as its default, so clamping it like the
// others would wipe out the default.
constexpr SndSourceEffect SND_SOURCE_EFFECT_DEFAULT = {0, 0, 0, 0, 0.0f, 0,
                                                       1.5f, 0.25f, 0, 0.25f, 0, 1.0f};

namespace {

// The record is handled as a plain array of 4-byte values, so a new or moved field must be matched
// in the integer table, the bounds and the profile keys.
constexpr unsigned kRoomFields = sizeof(SndRoomEffect) / 4;
// Integer fields of the two records.
constexpr bool kRoomInteger[kRoomFields] = {true,  true,  true,  false, false, false, false, true,
                                            false, false, false, false, false, false, false, false,
                                            true,  false, false, false, false, false, false};
// Distinct bad preset indexes logged at most (each once).
constexpr unsigned kMaxLoggedIndexes = 64;
// The listener's ear lies this far above its position (up is -z).
constexpr float kEarHeight = 120.0f;
constexpr float kNeverOccludedSq = 57600.0f;    // 240 units
// From this distance on, the target gain of an occluded sound stays at its lowest, 0.2.
constexpr float kFarOccludedSq = 35942400.0f;   // 5995 units
constexpr uint32_t kSightFlags = 0x1C;
constexpr float kOccludedBefore = 0.75f;

struct RoomState {
  TArray<SndRoomEffect> presets{8};
  SndRoomEffect current{};
  LIST_DECLARE(CSoundImp, m_roomLink) sounds;
  TArray<int32_t> loggedIndexes{8};
  uint32_t checks = 0;
  // The last blend and what it was made of (preset indexes and the sounds'
  // own volumes), so that an update with the same room sounds makes none;
  // the generation changes whenever the presets do.
  uint32_t generation = 1;
  // Occlusions of gains converted lately, shared by every sound (sounds
  // moving toward one target by the same step pass the same gains), by the
  // gain's bits; all ones is no gain.
  struct GainSlot {
    uint32_t bits;
    int32_t db;
  };
  static constexpr unsigned kGainSlotBits = 10;
  GainSlot gains[1u << kGainSlotBits];
  RoomState() {
    for (GainSlot& slot : gains) slot.bits = UINT32_MAX;
  }
  // Starts different from generation, so the first blend is always computed, even if no sound
  // contributes to it.
  uint32_t blendGeneration = 0;
  unsigned blendCount = 0;
  int32_t blendIndexes[SND_ROOM_MAX_SOUNDS] = {};
  int32_t blendVolumes[SND_ROOM_MAX_SOUNDS] = {};
  SndRoomEffect blend{};
  std::atomic<SndMapIsCreatedFn> isCreated{nullptr};
  std::atomic<SndMapQuerySightFn> querySight{nullptr};
};

RoomState& State() {
  // Allocated at first use and never deleted, so the state outlives static objects that may still
  // use it while the program exits.
  static RoomState* state = new RoomState;
  return *state;
}

int32_t IntAt(const void* record, unsigned i) {
  int32_t v;
  // Copying the bytes reads the field as the wanted type without breaking the aliasing rules.
  std::memcpy(&v, static_cast<const uint8_t*>(record) + 4 * i, 4);
  return v;
}
float FloatAt(const void* record, unsigned i) {
  float v;
  std::memcpy(&v, static_cast<const uint8_t*>(record) + 4 * i, 4);
  return v;
}
void SetInt(void* record, unsigned i, int32_t v) {
  std::memcpy(static_cast<uint8_t*>(record) + 4 * i, &v, 4);
}
void SetFloat(void* record, unsigned i, float v) {
  std::memcpy(static_cast<uint8_t*>(record) + 4 * i, &v, 4);
}

// Every field (but the one left unclamped) into its bounds.
void ClampRecord(void* record, const void* minimum, const void* maximum, const bool* integer,
                 unsigned fields, unsigned unclamped) {
  for (unsigned i = 0; i < fields; ++i) {
    // A caller that wants every field clamped passes the field count here, which no index reaches.
    if (i == unclamped) continue;
    if (integer[i]) {
      const int32_t v = IntAt(record, i);
      if (v < IntAt(minimum, i)) SetInt(record, i, IntAt(minimum, i));
      else if (v > IntAt(maximum, i)) SetInt(record, i, IntAt(maximum, i));
    } else {
      const float v = FloatAt(record, i);
      // The negated comparison is also true for NaN, which therefore becomes the minimum instead
      // of passing through.
      if (!(v >= FloatAt(minimum, i))) SetFloat(record, i, FloatAt(minimum, i));
      else if (v > FloatAt(maximum, i)) SetFloat(record, i, FloatAt(maximum, i));
    }
  }
}

bool IndexLogged(int32_t index) {
  RoomState& state = State();
  for (unsigned i = 0; i < state.loggedIndexes.Count(); ++i)
    if (state.loggedIndexes.Data()[i] == index) return true;
  // With the table full, every further index counts as already logged, which bounds both the log
  // and this linear search.
  if (state.loggedIndexes.Count() >= kMaxLoggedIndexes) return true;
  state.loggedIndexes.Push(index);
  return false;
}

float Clamp01(float v) { return v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v; }

// Converts a level to a gain. A memo keeps the last conversion, so a sound whose level stays the
// same costs one comparison per update.
float GainOf(int32_t db, SndOcclusionMemo* memo) {
  if (db >= 0) return 1.0f;
  if (!memo) return SndDbToVolume(db);
  if (memo->db != db) {
    memo->db = db;
    memo->gain = SndDbToVolume(db);
  }
  return memo->gain;
}

// SndVolumeToDb through the shared cache of recent conversions.
int32_t CachedVolumeToDb(float gain) {
  RoomState& state = State();
  uint32_t bits;
  std::memcpy(&bits, &gain, 4);
  // The multiplication spreads the gain's bits and the shift keeps the top 10, giving a slot from
  // 0 to 1023. Two gains that share a slot simply overwrite each other, as the full bits are
  // compared before a slot is used.
  RoomState::GainSlot& slot = state.gains[(bits * 2654435761u) >> (32 - RoomState::kGainSlotBits)];
  if (slot.bits == bits) return slot.db;
  const int32_t db = SndVolumeToDb(gain);
  slot.bits = bits;
  slot.db = db;
  return db;
}

// The way back from GainOf. Full gain is answered without a conversion; otherwise the memo is
// tried first, then the shared cache, which is used only when there is a memo.
int32_t DbOf(float gain, SndOcclusionMemo* memo) {
  if (gain >= 1.0f) return 0;
  gain = Clamp01(gain);
  if (!memo) return SndVolumeToDb(gain);
  if (memo->newGain != gain) {
    memo->newGain = gain;
    memo->newDb = CachedVolumeToDb(gain);
  }
  return memo->newDb;
}

template <class T>
void ClampField(T* v, T low, T high) {
  // As in ClampRecord, a NaN fails this test and becomes the low bound.
  if (!(*v >= low)) *v = low;
  else if (*v > high) *v = high;
}

// Every field of a source effect but the occlusion room ratio into its bounds
// (field by field: this runs for every live sound at every update).
void ClampSource(SndSourceEffect* e) {
  const SndSourceEffect& lo = SND_SOURCE_EFFECT_MIN;
  const SndSourceEffect& hi = SND_SOURCE_EFFECT_MAX;
  ClampField(&e->direct, lo.direct, hi.direct);
  ClampField(&e->directHF, lo.directHF, hi.directHF);
  ClampField(&e->room, lo.room, hi.room);
  ClampField(&e->roomHF, lo.roomHF, hi.roomHF);
  ClampField(&e->roomRolloffFactor, lo.roomRolloffFactor, hi.roomRolloffFactor);
  ClampField(&e->obstruction, lo.obstruction, hi.obstruction);
  ClampField(&e->obstructionLFRatio, lo.obstructionLFRatio, hi.obstructionLFRatio);
  ClampField(&e->occlusion, lo.occlusion, hi.occlusion);
  ClampField(&e->occlusionLFRatio, lo.occlusionLFRatio, hi.occlusionLFRatio);
  ClampField(&e->exclusion, lo.exclusion, hi.exclusion);
  ClampField(&e->exclusionLFRatio, lo.exclusionLFRatio, hi.exclusionLFRatio);
}

}  // namespace

void SndRoomEffectAddSound(CSndSound* sound) {
  auto* imp = static_cast<CSoundImp*>(sound);
  // The link test makes a repeated call harmless. Sounds join at the tail and the blend walks from
  // the head, so with too many room sounds the earliest linked ones are used.
  if (!imp->m_roomLink.IsLinked()) State().sounds.InsertTail(imp);
}

void SndRoomEffectRemoveSound(CSndSound* sound) { static_cast<CSoundImp*>(sound)->m_roomLink.Unlink(); }

// Each field starts at its minimum and gains the weighted distance of every preset from that
// minimum. A room level of -1000 at weight 0.1 gives -10000 + 0.1 * 9000 = -9100; two such presets
// at weight 1 would reach 8000 and are clamped to 0. With no presets the result is the minimum
// record.
void SndRoomEffectBlend(const SndRoomEffect* const* presets, const float* weights, unsigned count,
                        SndRoomEffect* result) {
  const SndRoomEffect& minimum = SND_ROOM_EFFECT_MIN;
  for (unsigned i = 0; i < kRoomFields; ++i) {
    if (kRoomInteger[i]) {
      // Preset fields come from a downloaded profile as any 32-bit value: the
      // differences, products and sum are taken in 64 bits and clamped.
      const int64_t low = IntAt(&minimum, i);
      int64_t sum = low;
      for (unsigned p = 0; p < count; ++p) {
        const int64_t diff = int64_t(IntAt(presets[p], i)) - low;
        float product = weights[p] * float(diff);
        // The limits keep the conversion to 64 bits defined for huge products, and the negated
        // test sends NaN to the lower one.
        if (!(product > -1e12f)) product = -1e12f;
        if (product > 1e12f) product = 1e12f;
        sum += int64_t(product);
      }
      const int64_t high = IntAt(&SND_ROOM_EFFECT_MAX, i);
      SetInt(result, i, int32_t(sum < low ? low : sum > high ? high : sum));
    } else {
      float v = FloatAt(&minimum, i);
      for (unsigned p = 0; p < count; ++p)
        v += weights[p] * (FloatAt(presets[p], i) - FloatAt(&minimum, i));
      SetFloat(result, i, v);
    }
  }
  ClampRecord(result, &SND_ROOM_EFFECT_MIN, &SND_ROOM_EFFECT_MAX, kRoomInteger, kRoomFields,
              kRoomFields);
}

// Collects preset index and volume of the room sounds, blends again only if these or the presets
// changed, and passes the result on only if it differs from the current effect. Without presets or
// linked sounds the current effect stays as it is.
void SndRoomEffectUpdate() {
  RoomState& state = State();
  if (!state.presets.Count() || !state.sounds.Head()) return;
  int32_t indexes[SND_ROOM_MAX_SOUNDS];
  int32_t volumes[SND_ROOM_MAX_SOUNDS];
  unsigned count = 0;
  for (CSoundImp* sound = state.sounds.Head(); sound && count < SND_ROOM_MAX_SOUNDS;
       sound = state.sounds.Next(sound)) {
    // The preset index is read from the script context, so a sound without one cannot take part;
    // it does not use up a place in the blend either.
    if (!sound->m_context) continue;
    // The index comes from a downloaded script: one beyond the presets is
    // left out of the blend.
    const int32_t index = SndScriptGetSignalValue(sound->m_context);
    if (index < 0 || unsigned(index) >= state.presets.Count()) {
      if (!IndexLogged(index))
        LogMsgA(2, "Sound: room effect preset %d does not exist (%u presets)", index,
                state.presets.Count());
      continue;
    }
    indexes[count] = index;
    volumes[count] = sound->GetOwnVolume();
    ++count;
  }
  const bool same = state.blendGeneration == state.generation && state.blendCount == count &&
                    std::memcmp(state.blendIndexes, indexes, count * sizeof(int32_t)) == 0 &&
                    std::memcmp(state.blendVolumes, volumes, count * sizeof(int32_t)) == 0;
  if (!same) {
    const SndRoomEffect* presets[SND_ROOM_MAX_SOUNDS];
    float weights[SND_ROOM_MAX_SOUNDS];
    for (unsigned i = 0; i < count; ++i) {
      presets[i] = &state.presets.Data()[indexes[i]];
      // A volume of 0 gives weight 1, and -600 gives about 0.5.
      weights[i] = std::pow(10.0f, float(volumes[i]) / 2000.0f);
      state.blendIndexes[i] = indexes[i];
      state.blendVolumes[i] = volumes[i];
    }
    SndRoomEffectBlend(presets, weights, count, &state.blend);
    state.blendCount = count;
    state.blendGeneration = state.generation;
  }
  // A comparison with the current effect, not with the previous blend: after SndRoomEffectOff the
  // two differ, so an unchanged blend is still applied again.
  if (std::memcmp(&state.blend, &state.current, sizeof(state.blend)) == 0) return;
  state.current = state.blend;
  if (g_snd.eax) SndCurrentDevice()->SetRoomEffect(&state.current);
}

// Mutes the room by setting its level to the minimum over otherwise default values. It goes to the
// device whether or not g_snd.eax is set.
void SndRoomEffectOff() {
  RoomState& state = State();
  state.current = SND_ROOM_EFFECT_DEFAULT;
  state.current.room = -10000;
  state.current.roomHF = 0;
  state.current.roomLF = 0;
  SndCurrentDevice()->SetRoomEffect(&state.current);
}

void SndRoomEffectFree() {
  RoomState& state = State();
  state.presets.Clear();
  state.loggedIndexes.Clear();
  // Without this step, new presets under the same indexes could be mistaken for the ones already
  // blended. The cleared log list lets bad indexes be reported anew.
  ++state.generation;
}

unsigned SndRoomEffectPresetCount() { return State().presets.Count(); }
// The index must be below the preset count. The pointer leads into the preset array, so do not
// keep it across a load or SndRoomEffectFree.
const SndRoomEffect* SndRoomEffectPreset(unsigned index) {
  ASSERTMSG(index < State().presets.Count(), "index < m_count");
  return &State().presets.Data()[index];
}
const SndRoomEffect* SndRoomEffectCurrent() { return &State().current; }
void SndRoomEffectAddPreset(const SndRoomEffect& preset) {
  State().presets.Push(preset);
  ++State().generation;
}

// Appends one preset per profile section, so a section's place in the enumeration, after any
// presets already there, is the index that scripts use. The fade is restarted even for a null
// path, which returns 0 without a log line; an empty path is logged as a failure.
uint32_t SndLoadRoomEffects(const wchar* path) {
  SndTypeFadeStart(&g_snd.fades[SND_FADE_ROOM_EFFECT], 1.0f, 0);
  if (!path) return 0;
  HProfile profile = ProfileCreate();
  if (!path[0] || !ProfileAddFile(profile, path)) {
    HandleClose(profile);
    CFileDisplayName display(path);
    LogMsg(2, u"Sound: Failed to load eax init file %s", display.Get());
    return 0;
  }
  // The keys in record order; the pans take three values each.
  static const wchar* const kKeys[] = {
      u"RoomEffect", u"RoomEffectHF", u"RoomEffectLF", u"RoomRolloffFactor", u"DecayTime",
      u"DecayHFRatio", u"DecayLFRatio", u"Reflections", u"ReflectionsDelay", u"ReflectionsPan",
      u"ReflectionsPan", u"ReflectionsPan", u"EchoTime", u"EchoDepth", u"ModulationTime",
      u"ModulationDepth", u"Reverb", u"ReverbDelay", u"ReverbPan", u"ReverbPan", u"ReverbPan",
      u"EnvironmentDiffusion", u"AirAbsorptionHF"};
  static_assert(sizeof(kKeys) / sizeof(kKeys[0]) == kRoomFields);
  HProfSectionEnum sections = ProfileEnumSections(profile);
  while (const wchar* section = ProfileSectionEnumNext(sections)) {
    SndRoomEffect preset;
    for (unsigned i = 0; i < kRoomFields; ++i) {
      // Fields 9 to 11 and 18 to 20 are the two pans. Their key repeats in the table and the index
      // picks the value: field 19 reads value 1 of its key.
      const bool pan = i >= 9 && i <= 11 ? true : i >= 18 && i <= 20;
      const unsigned index = pan ? (i <= 11 ? i - 9 : i - 18) : 0;
      if (kRoomInteger[i])
        SetInt(&preset, i, ProfileGetInt(profile, section, kKeys[i], IntAt(&SND_ROOM_EFFECT_DEFAULT, i), index));
      else
        SetFloat(&preset, i,
                 ProfileGetFloat(profile, section, kKeys[i], FloatAt(&SND_ROOM_EFFECT_DEFAULT, i), index));
    }
    SndRoomEffectAddPreset(preset);
  }
  HandleClose(sections);
  HandleClose(profile);
  // Counts all presets held, so a profile without sections still returns 1 if earlier ones remain.
  return State().presets.Count() ? 1 : 0;
}

void SndSourceEffectDefault(SndSourceEffect* effect) { *effect = SND_SOURCE_EFFECT_DEFAULT; }

// Both calls are needed for sight checks; passing null for either turns them off from the next
// pass on.
void SndSetMapCalls(SndMapIsCreatedFn isCreated, SndMapQuerySightFn querySight) {
  State().isCreated.store(isCreated, std::memory_order_release);
  State().querySight.store(querySight, std::memory_order_release);
}

// Reads the clock, fade and settings once, so that all sounds handled with this pass see the same
// values. It must follow SndOcclusionBeginUpdate for the fade level to be this update's.
void SndOcclusionPassBegin(SndOcclusionPass* pass) {
  RoomState& state = State();
  pass->now = float(SndTimeGetMs()) / 1000.0f;
  // Gains move by 0.5 per second: 16 ms allow a step of 0.008, and going from 1.0 to 0.3 takes 1.4
  // seconds.
  pass->step = 0.5f * float(g_snd.elapsedMs.load(std::memory_order_relaxed)) / 1000.0f;
  pass->floor = g_snd.fades[SND_FADE_ROOM_EFFECT].level;
  pass->eax = g_snd.eax != 0;
  pass->isCreated = state.isCreated.load(std::memory_order_acquire);
  pass->querySight = state.querySight.load(std::memory_order_acquire);
  // The cheap conditions of a check first: the map's answer is a call.
  pass->mayCheck = pass->eax && g_snd.quality.load(std::memory_order_relaxed) > 2 &&
                 pass->isCreated && pass->querySight;
}

void SndComputeOcclusion(const float* position, int32_t roomLevel, SndSourceEffect* effect,
                         float* occlusionTarget, float* nextCheck, SndOcclusionMemo* memo) {
  SndOcclusionPass pass;
  SndOcclusionPassBegin(&pass);
  SndComputeOcclusionStep(pass, position, roomLevel, effect, occlusionTarget, nextCheck, memo);
}

// Reads the present gain out of effect->occlusion, picks a new target when a check is due, moves
// the gain one step toward it and writes the level back. The effect must therefore persist between
// calls, as must the target and the check time.
void SndComputeOcclusionStep(const SndOcclusionPass& pass, const float* position,
                             int32_t roomLevel, SndSourceEffect* effect, float* occlusionTarget,
                             float* nextCheck, SndOcclusionMemo* memo) {
  const int32_t occlusionIn = effect->occlusion;
  effect->room = pass.eax ? roomLevel : SND_SOURCE_EFFECT_MIN.room;
  effect->roomHF = pass.eax ? roomLevel : SND_SOURCE_EFFECT_MIN.roomHF;
  const float gain = GainOf(effect->occlusion, memo);
  // A check time of 0 means that no sight check was made yet. It stays 0 until one is, and
  // meanwhile the gain jumps straight to its target.
  const bool first = *nextCheck == 0.0f;
  const float now = pass.now;
  if (now > *nextCheck) {
    float target = 1.0f;
    if (pass.mayCheck) {
      RoomState& state = State();
      const float ear[3] = {g_snd.listenerPosition[0], g_snd.listenerPosition[1],
                            g_snd.listenerPosition[2] - kEarHeight};
      const float dx = position[0] - ear[0], dy = position[1] - ear[1], dz = position[2] - ear[2];
      const float d2 = dx * dx + dy * dy + dz * dz;
      // A first check ignores the limit, so that a new sound starts with the right occlusion, but
      // it still counts toward it. The map is asked last because that is a call.
      if (d2 > kNeverOccludedSq && (first || state.checks < SND_OCCLUSION_CHECKS) &&
          pass.isCreated()) {
        // Starting at 1 means that a query which leaves the value alone does not count as
        // occluded.
        float hit = 1.0f;
        const bool occluded =
            pass.querySight(ear, position, kSightFlags, &hit, 0.0f) && hit < kOccludedBefore;
        *nextCheck = now + float(1500 + RandomRange(0, 500)) / 1000.0f;
        ++state.checks;
        // The target falls with distance: at 3000 units the ratio is 9000000 / 35942400, about
        // 0.25, which gives 0.35.
        if (occluded) target = 0.4f - 0.2f * Clamp01(d2 / kFarOccludedSq);
      }
    }
    *occlusionTarget = target;
  }
  float newGain;
  if (first) {
    newGain = *occlusionTarget;
  } else {
    const float step = pass.step;
    const float target = *occlusionTarget;
    // Both branches stop at the target, so a long frame cannot overshoot it.
    if (target > gain) newGain = gain + step < target ? gain + step : target;
    else newGain = gain - step > target ? gain - step : target;
  }
  const int32_t db = DbOf(newGain, memo);
  // Despite its name, floor is an upper limit: with a level of 0 and a floor of -500 the result is
  // -500. The next call starts from this limited level.
  effect->occlusion = db < pass.floor ? db : pass.floor;
  if (memo && memo->clamped) {
    // The other fields were clamped before and nothing else writes them.
    const SndSourceEffect& lo = SND_SOURCE_EFFECT_MIN;
    const SndSourceEffect& hi = SND_SOURCE_EFFECT_MAX;
    ClampField(&effect->room, lo.room, hi.room);
    ClampField(&effect->roomHF, lo.roomHF, hi.roomHF);
    ClampField(&effect->occlusion, lo.occlusion, hi.occlusion);
  } else {
    ClampSource(effect);
    if (memo) memo->clamped = true;
  }
  if (!memo) return;
  // From here on the memo records the inputs behind this result, including the occlusion as it was
  // before the step.
  memo->valid = true;
  memo->first = first;
  memo->eax = pass.eax;
  memo->occlusionIn = occlusionIn;
  memo->roomLevel = roomLevel;
  memo->floor = pass.floor;
  memo->target = *occlusionTarget;
  memo->step = pass.step;
}

// Call once per update, before any pass begins: it advances the room fade that the pass copies and
// gives the update a fresh allowance of sight checks.
void SndOcclusionBeginUpdate() {
  SndTypeFade& fade = g_snd.fades[SND_FADE_ROOM_EFFECT];
  if (fade.active) SndTypeFadeStep(&fade);
  State().checks = 0;
}

uint32_t SndOcclusionCheckCount() { return State().checks; }
