// Character sounds (avsound.h): the fixed file and key tables, the model's
// sound lists, the impact rate window, footsteps, rustle, impacts, clashes,
// flights, voices and lip sync.
#include "krz/agentview/avsound.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "base/rtl/array.h"
#include "base/rtl/assert.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/random.h"
#include "engine/map/mapquery.h"
#include "engine/model/mdlobject.h"
#include "engine/model/mdlseq.h"
#include "krz/agentview/avapi.h"
#include "krz/agentview/avchar.h"
#include "krz/agentview/avcharview.h"
#include "krz/agentview/avfootprint.h"
#include "krz/agentview/avmodules.h"
#include "krz/char/charcli.h"
#include "krz/composite/composite.h"
#include "krz/mission/missioncli.h"

using IAgentView::CCharView;

namespace {

// --- tables

constexpr uint32_t kCharSoundKeys[AV_CHAR_SOUNDS] = {0x300F0AA8, 0xC0933155, 0x9D240AA8,
                                                     0x4FA575C2, 0x7F99CF5D, 0x3282286F};

constexpr unsigned kFootstepTiles = 12, kFootstepProfessions = 10;
// One key per tile, profession and foot: 12 x 10 x 2 = 240, so valid indices run from 0 to 239.
constexpr unsigned kFootstepKeys = kFootstepTiles * kFootstepProfessions * 2;  // 240
// The footstep keys name lists of the character models' sound tables. Their
// values are content of the game data: placeholders base + index here, laid
// out as the index formula (tile, then profession, then foot).
constexpr uint32_t kFootstepKeyBase = 0x3D0C0000;

struct RustleRow {
  uint32_t group, file;
};
// Row order is the priority, since the first group present wins: flags 0x22 hold both 0x20 and 0x2
// and give 230139.
constexpr RustleRow kRustle[] = {{0x20, 230139}, {0x2, 230040}, {0x200, 230106}, {0x40, 230073}};

// Geometry flag -> material bit.
struct MaterialRow {
  uint32_t geometry, material;
};
constexpr MaterialRow kMaterials[] = {{0x1, 0x1},     {0x800, 0x2},   {0x400, 0x4},
                                      {0x2000, 0x10}, {0x10, 0x20},   {0x8, 0x40},
                                      {0x80, 0x80},   {0x100, 0x100}, {0x4000, 0x200}};
// Fills the one gap (bit 3) the rows above leave in 0x1..0x200, so the material bits occupy
// positions 0 to 9, matching kImpactBits.
constexpr uint32_t kMaterialNone = 0x8;

// Impact files by (class 1..7, material bit of ten): content of the game data,
// placeholders 0 here (no file: the class's fallback plays).
constexpr unsigned kImpactClasses = 7, kImpactBits = 10;
struct ImpactRow {
  uint32_t key, file;
};
// Builds the rows at compile time, keyed class << 16 | bit. Class 3 with bit 0x10 is c = 2, b = 4:
// row 24, key 0x30010. Class 0 has no rows.
constexpr auto kImpacts = [] {
  std::array<ImpactRow, kImpactClasses * kImpactBits> rows{};
  for (unsigned c = 0; c < kImpactClasses; ++c)
    for (unsigned b = 0; b < kImpactBits; ++b) rows[c * kImpactBits + b] = {(c + 1) << 16 | 1u << b, 0};
  return rows;
}();
constexpr unsigned kSoundClasses = 15;
// Indexed by sound class. Classes 0 to 7 have no fallback, so they are silent unless the impact
// table names a file; 8 to 14 have no rows in that table and depend on these entries.
constexpr uint32_t kImpactFallback[kSoundClasses] = {0,      0,      0,      0,      0,
                                                     0,      0,      0,      111858, 107746,
                                                     111859, 107738, 111861, 107742, 111860};
// Entries beyond the eight written here are zero, so classes 8 to 14 have no crowd sound.
constexpr uint32_t kCrowd[kSoundClasses] = {0, 0, 78952, 78953, 175227, 205545, 0, 35027};

// Unarmed impacts (class 0): two model keys per material bit position, then
// the common key.
constexpr uint32_t kUnarmed[kImpactBits][2] = {
    {0x301369CE, 0x314AC299}, {0x34BCBF43, 0x33D97C67}, {0x3002959E, 0x314AC299},
    {0x32F8E42D, 0x4C0EC2AB}, {0x3732DB6D, 0x32F8E42D}, {0x33D97C67, 0x34BCBF43},
    {0x4C0EC2AB, 0x32F8E42D}, {0x314AC299, 0x301369CE}, {0x300F55E9, 0x314AC299},
    {0x4C0EC2AB, 0x32F8E42D}};
constexpr uint32_t kUnarmedCommon = 0x371374D6;

constexpr uint32_t kFlightFile = 301114;
constexpr uint32_t kClashFile = 276806;
constexpr uint32_t kEffectFiles[SOUND_EFFECTS] = {230194};

// Script parameters.
constexpr uint32_t kParamCritical = 0xD2064289;
constexpr uint32_t kParamDeadly = 0xD204D98E;
constexpr uint32_t kParamClashClass = 0x590BA63D;
constexpr uint32_t kParamClashResult = 0x590BC47E;
constexpr uint32_t kParamClashMaterial = 0x590BC668;
constexpr uint32_t kParamFlight = 0xF604410C;

// Footsteps.
constexpr uint32_t kFootPoint[2] = {0x0932A411, 0x5F19F6F2};
constexpr uint32_t kMapNoWater = 677;
constexpr uint32_t kTileWater = 32, kTileDeepWater = 36;

// The impact rate window: four buckets of 1.5 s.
struct RateWindow {
  // A ring: current is the oldest bucket and the newer ones follow it modulo 4. The total must
  // stay the sum of the four, and rate must stay the reciprocal of length.
  uint32_t buckets[4];
  uint32_t current;
  float length;  // seconds per bucket
  float rate;    // buckets per second
  double start;  // the current bucket's start
  uint32_t total;
};
// Quarter-second buckets apply only until AvSoundInit sets the 1.5 s ones.
RateWindow s_window = {{0, 0, 0, 0}, 0, 0.25f, 4.0f, 0, 0};

// One reusable array for the model's sound lists (empty between uses).
TArray<const wchar*> s_reusableFileArray;

AvSoundTestCalls s_testCalls = {nullptr, nullptr};

uint32_t Flags(uint32_t flags, bool focus) { return focus ? flags | AV_SOUND_FOCUS : flags; }

// The caller owns the returned handle and has to close it, even when it wants nothing more from
// the sound.
HSound PlayId(uint32_t file, uint32_t flags, const Vec3& position, float distance) {
  wchar path[FILE_ID_MAX_PATH];
  FileIdToPath(file, path);
  const float at[3] = {position.x, position.y, position.z};
  return SndPlay3d(path, flags, at, distance);
}

// A file picked from the model's list for the key (uniformly), or null.
const wchar* PickModelFile(HandleRec* model, uint32_t key) {
  if (!model) return nullptr;
  // The array is shared by all lookups, so it must come in empty; leftovers from another key would
  // join the draw. This also means the function must not be re-entered while the array is filled.
  ASSERTMSG(!s_reusableFileArray.Count(), "!s_reusableFileArray.Count()");
  ModelGetFiles(model, key, &s_reusableFileArray);
  const unsigned count = s_reusableFileArray.Count();
  const wchar* file = nullptr;
  // A single file is taken without drawing a random number, so the random sequence advances only
  // when there is a real choice.
  if (count == 1) file = s_reusableFileArray[0];
  else if (count > 1) file = s_reusableFileArray[RandomCrt() % count];
  // The array holds only pointers, so clearing it does not touch the file name about to be
  // returned.
  s_reusableFileArray.Clear();
  return file;
}

HSound PlayPath(const wchar* path, uint32_t flags, const Vec3& position, float distance) {
  const float at[3] = {position.x, position.y, position.z};
  return SndPlay3d(path, flags, at, distance);
}

// Counts one impact; true when the crowd may cheer (more than 15 in the window).
bool CountImpact() {
  RateWindow& w = s_window;
  const double now = TriggerGetClock();
  const double elapsed = now - w.start;
  // Starts afresh when nothing was counted for two full window lengths (12 s with 1.5 s buckets)
  // or when the clock went backwards. The negated comparison also catches a NaN, and the limit
  // keeps the loop below short.
  if (!(elapsed < 8.0 * w.length) || elapsed < 0) {
    w = RateWindow{{0, 0, 0, 0}, 0, w.length, w.rate, now, 0};
  }
  // Whole buckets passed since the oldest one began: 4.0 s at 1.5 s per bucket gives n = 2. The
  // clamp keeps a negative value out of the unsigned cast.
  uint32_t n = uint32_t(std::max(0.0, (now - w.start) * double(w.rate)));
  if (n >= 4) {
    // Drops just enough old buckets for the present to fall in the fourth. At 7.0 s n is 4, so one
    // bucket is subtracted and cleared, start moves on 1.5 s, and the impact goes into that same
    // cleared bucket as the newest.
    for (uint32_t i = 0; i < n - 3; ++i) {
      w.total -= w.buckets[w.current];
      w.buckets[w.current] = 0;
      w.current = (w.current + 1) & 3;
      w.start += double(w.length);
    }
    n = 3;
  }
  ++w.buckets[(w.current + n) & 3];
  ++w.total;
  // The sixteenth impact within the window is the first to return true. Since the newest bucket is
  // only partly elapsed, the window reaches back between 4.5 and 6 s.
  return w.total > 15;
}

// Both 0 and 1 give position 0, so a caller cannot tell empty flags from the lowest bit. Flags
// 0x208 give 9.
uint32_t HighestBitPosition(uint32_t flags) {
  uint32_t position = 0;
  while (flags >>= 1) ++position;
  return position;
}

float SoundLevel(HSound sound) {
  // A hook that is set replaces the real call entirely; each of the two hooks can be set alone.
  return s_testCalls.level ? s_testCalls.level(sound) : SndGetLevel(sound);
}
void SoundStop(HSound sound, uint32_t fadeMs) {
  if (s_testCalls.stop) s_testCalls.stop(sound, fadeMs);
  else SndStop(sound, fadeMs);
}

// Whether the sound still plays: moved to the position, or ended.
bool FollowSound(HSound sound, const Vec3& position) {
  const float at[3] = {position.x, position.y, position.z};
  // A false result leaves the handle open: callers must still close it and clear their field.
  // Moving the sound is also how this code asks whether it is still playing.
  return SndSetSoundPosition(sound, at) != 0;
}

// Repeats act as weights: slot 2 is drawn 3 times in 8, slot 3 twice, and slots 4, 5 and 6 once
// each. The length must stay 8, because the draw masks with 7.
constexpr unsigned kArmourSlots[8] = {2, 2, 2, 3, 3, 4, 5, 6};
constexpr uint32_t kExtraSoundFadeMs = 250;
constexpr uint32_t kImpactFar = 2000;

}  // namespace

// --- tables

int AvSoundFootstepIndex(uint32_t tile, uint32_t profession, uint32_t foot) {
  if (profession == 0) profession = 2;
  // Tiles and professions from the map and the server: far values fall
  // outside the keys rather than wrapping.
  if (tile > 0xFFFF || profession > 0xFFFF) return -1;
  // Tile 12, profession 10, foot 1 gives 220 + 18 + 1 = 239, the last key. Tile 0 gives a negative
  // index. The result is not limited to the table here, so callers must check it before asking for
  // a key, as AvSoundFootstep does.
  return (int(tile) - 1) * 20 + (int(profession) - 1) * 2 + int(foot & 1);
}

uint32_t AvSoundFootstepKey(unsigned index) {
  ASSERTMSG(index < kFootstepKeys, "index < arrsize(s_footstepKeys)");
  return kFootstepKeyBase + index;
}

uint32_t AvSoundRustleFile(uint32_t materialFlags) {
  for (const RustleRow& row : kRustle)
    if (materialFlags & row.group) return row.file;
  return 0;
}

// Several flags can map at once: 0x801 gives 0x1 | 0x2 = 0x3. The result is never 0, so a later
// random pick of a bit has something to choose from.
uint32_t AvSoundMaterialBits(uint32_t geometryFlags) {
  uint32_t bits = 0;
  for (const MaterialRow& row : kMaterials)
    if (geometryFlags & row.geometry) bits |= row.material;
  return bits ? bits : kMaterialNone;
}

namespace {
// The impact file of (class, bit) alone, 0 for none.
uint32_t ImpactEntry(uint32_t soundClass, uint32_t bit) {
  // A 0 result covers both a missing row and a row without a file; callers treat the two alike and
  // go on to their fallback.
  const uint32_t key = soundClass << 16 | bit;
  for (const ImpactRow& row : kImpacts)
    if (row.key == key) return row.file;
  return 0;
}
}  // namespace

uint32_t AvSoundImpactFile(uint32_t soundClass, uint32_t bit) {
  // Guards the fallback table below against a class that came in out of range.
  if (soundClass >= kSoundClasses) return 0;
  if (const uint32_t file = ImpactEntry(soundClass, bit)) return file;
  return kImpactFallback[soundClass];
}

uint32_t AvSoundCrowdFile(uint32_t soundClass) {
  return soundClass < kSoundClasses ? kCrowd[soundClass] : 0;
}

// --- init

void AvSoundInit() {
  // Must run before impacts are counted for the crowd to work on the 6 s window; it also discards
  // earlier counts and starts the window at the present clock.
  s_window = RateWindow{{0, 0, 0, 0}, 0, 1.5f, 1.0f / 1.5f, TriggerGetClock(), 0};
  s_reusableFileArray.Clear();
}

void AvSoundShutdown() { s_reusableFileArray.Free(); }

uint32_t AvSoundWindowTotal() { return s_window.total; }

void AvSoundSetTestCalls(const AvSoundTestCalls* calls) {
  // The struct is copied, so the caller's own need not outlive the call, but the functions it
  // points to must. Null restores the real sound calls.
  s_testCalls = calls ? *calls : AvSoundTestCalls{nullptr, nullptr};
}

// --- sounds at a position

void AvSoundFootstep(HandleRec* model, uint32_t foot, uint32_t profession, uint32_t tile,
                     const Vec3& position, bool focus) {
  const int index = AvSoundFootstepIndex(tile, profession, foot);
  // Drops steps with no key, which also keeps the assertion in AvSoundFootstepKey from firing on
  // map or server values.
  if (index < 0 || index >= int(kFootstepKeys)) return;
  if (const wchar* file = PickModelFile(model, AvSoundFootstepKey(unsigned(index))))
    HandleCloseSafe(PlayPath(file, Flags(AV_SOUND_FLAGS, focus), position, 0));
}

void AvSoundRustle(uint32_t materialFlags, const Vec3& position, bool focus) {
  const uint32_t quality = SndGetQuality();
  // Quality 0 plays no rustle, quality 1 only the focus character's, and 2 or more everyone's.
  if (quality == 0 || (!focus && quality < 2)) return;
  if (const uint32_t file = AvSoundRustleFile(materialFlags))
    HandleCloseSafe(PlayId(file, Flags(AV_SOUND_FLAGS, focus), position, 0));
}

void AvSoundImpact(HandleRec* attackerModel, uint32_t weaponSound, uint32_t materialFlags,
                   const Vec3& position, float distance, bool critical, bool deadly, bool focus) {
  // 1. The rate window and the crowd.
  const uint32_t crowd = AvSoundCrowdFile(weaponSound);
  // CountImpact has to stand first: every impact then enters the window, even one whose weapon
  // class has no crowd file or whose material flags are empty. The one-in-six draw happens only
  // when the other conditions hold.
  if (CountImpact() && crowd && RandomCrt() % 6 == 0)
    HandleCloseSafe(PlayId(crowd, AV_SOUND_FLAGS, position, distance));
  // 2. One material bit at random. Empty flags come from content or the
  // server: silence.
  if (!materialFlags) return;
  uint32_t bits[32];
  unsigned count = 0;
  // Collects the positions of the set bits so each is equally likely: flags 0x41 give {0, 6}, each
  // picked half the time. The early return above guarantees count is at least 1, so the modulo
  // below cannot divide by zero.
  for (uint32_t b = 0; b < 32; ++b)
    if (materialFlags & (1u << b)) bits[count++] = b;
  const uint32_t position1 = bits[RandomCrt() % count];
  const uint32_t bit = 1u << position1;
  // 3. The file.
  const uint32_t flags = Flags(AV_SOUND_SCRIPTED, focus);
  HSound sound = nullptr;
  if (weaponSound != 0) {
    const uint32_t file = AvSoundImpactFile(weaponSound, bit);
    if (file) sound = PlayId(file, flags, position, distance);
  } else {
    const wchar* file = nullptr;
    // Flags may carry bits above position 9, which have no row in kUnarmed; those go straight to
    // the common key.
    if (position1 < kImpactBits) {
      file = PickModelFile(attackerModel, kUnarmed[position1][0]);
      if (!file) file = PickModelFile(attackerModel, kUnarmed[position1][1]);
    }
    if (!file) file = PickModelFile(attackerModel, kUnarmedCommon);
    if (file) {
      sound = PlayPath(file, flags, position, distance);
    } else {
      // Class 0 has no rows of its own in the impact table, so an unarmed hit without a model
      // sound borrows those of class 3. If both lookups give 0, the hit is silent.
      uint32_t id = ImpactEntry(3, bit);
      if (!id) id = kImpactFallback[0];
      if (id) sound = PlayId(id, flags, position, distance);
    }
  }
  // 4. The script parameters.
  if (!sound) return;
  // The parameters are set only when true and need the handle, so they come before it is closed.
  if (critical) SndSetScriptParam(sound, kParamCritical, 1);
  if (deadly) SndSetScriptParam(sound, kParamDeadly, 1);
  HandleClose(sound);
}

void AvSoundClash(uint32_t weaponSoundClass, uint32_t materialFlags, uint32_t result,
                  const Vec3& position, bool focus) {
  HSound sound = PlayId(kClashFile, Flags(AV_SOUND_SCRIPTED, focus), position, 0);
  if (!sound) return;
  SndSetScriptParam(sound, kParamClashClass, weaponSoundClass);
  SndSetScriptParam(sound, kParamClashResult, result);
  // The script gets one bit position, not the mask: with several materials the highest wins, so
  // 0x24 sends 5.
  SndSetScriptParam(sound, kParamClashMaterial, HighestBitPosition(materialFlags));
  HandleClose(sound);
}

HSound AvPlayModelSound(HandleRec* model, unsigned index, const Vec3& position, bool focus) {
  if (!model || index >= AV_CHAR_SOUNDS) return nullptr;
  const wchar* file = PickModelFile(model, kCharSoundKeys[index]);
  return file ? PlayPath(file, Flags(AV_SOUND_FLAGS, focus), position, 0) : nullptr;
}

void AvSoundCharacter(HandleRec* model, unsigned index, const Vec3& position, bool focus) {
  HandleCloseSafe(AvPlayModelSound(model, index, position, focus));
}

void AvSoundFlight(float flightTime, const Vec3& start, const Vec3& end, bool focus) {
  // Places the sound nine tenths of the way along the path, near the target: from x = 0 to x = 100
  // it plays at 90.
  const Vec3 at = {start.x + 0.9f * (end.x - start.x), start.y + 0.9f * (end.y - start.y),
                   start.z + 0.9f * (end.z - start.z)};
  HSound sound = PlayId(kFlightFile, Flags(AV_SOUND_SCRIPTED, focus), at, 0);
  if (!sound) return;
  // Milliseconds, at least 100; a flight time that is not finite or too long
  // for the word (a server value) counts as the least.
  const float ms = (flightTime - 0.22f) * 1000.0f;
  const uint32_t value = ms >= 100.0f && ms < 4.0e9f ? uint32_t(ms) : 100u;
  SndSetScriptParam(sound, kParamFlight, value);
  HandleClose(sound);
}

void AvSoundEffect(unsigned effect, const Vec3& position, bool focus) {
  ASSERTMSG(effect < SOUND_EFFECTS, "effect < SOUND_EFFECTS");
  HandleCloseSafe(PlayId(kEffectFiles[effect], Flags(AV_SOUND_FLAGS, focus), position, 0));
}

void AvSoundPlayFile(uint32_t file, const Vec3& position, bool focus) {
  HandleCloseSafe(PlayId(file, Flags(AV_SOUND_FLAGS, focus), position, 0));
}

// --- the character view's sounds

uint32_t AvCharMaterialFlags(CCharView* view, unsigned slot) {
  uint32_t flags = 0;
  // Players are looked up by slot; for others the whole model's flags are used and the slot is
  // ignored. A player without a composite, or another view without a model, keeps 0, which becomes
  // material 0x8.
  if (view->IsPlayer()) {
    if (view->m_composite) flags = CompositeGetItemClassFlags(view->m_composite, slot);
  } else if (view->Model()) {
    flags = ModelGetGeomFlags(view->Model());
  }
  return AvSoundMaterialBits(flags);
}

void AvCharFootfall(CCharView* view, uint32_t foot) {
  // The foot indexes the two action points further down, so it is reduced to 0 or 1 first.
  foot &= 1;
  HandleRec* model = view->Model();
  // The test for a non-zero agent keeps a view without one from matching when there is no focus
  // agent either.
  const bool focus = view->Agent() && view->Agent() == AvGetFocusAgent();
  const Vec3& position = view->Position();
  const MapPoint ground = {position.x, position.y, view->Plane(), 0};
  uint32_t surface = MapGetSurfaceType(ground);
  // An unknown surface counts as 4 on plane 0 and 12 on other planes, giving tiles 1 and 3. As
  // this happens before the splash switch, an unknown surface on plane 0 also gets the effect for
  // 4.
  if (surface == 0) surface = view->Plane() == 0 ? 4 : 12;
  uint32_t tile = surface / 4;
  // The focus character's splash or dust, a little ahead of its step.
  if (focus) {
    uint32_t splash = 0;
    // These are raw surface values, not tiles: 44 here is tile 11. Only exact matches have an
    // effect.
    switch (surface) {
      case 4: splash = 9167; break;
      case 44: splash = 51367; break;
      case 24: splash = 74041; break;
      case 48: splash = 153614; break;
      default: break;
    }
    if (splash) {
      Vec3 velocity;
      view->GetVelocity(&velocity);
      IAgentView::PendingGhost* p = IAgentView::AvCharPendingGhostCreate(
          view, splash, 0, 0, IAgentView::PENDING_GHOST_FREE);
      p->position = {position.x + 0.06f * velocity.x, position.y + 0.06f * velocity.y,
                     position.z + 0.06f * velocity.z};
      // A velocity that is not finite would spoil the position, so the effect then falls back to
      // the character's own.
      if (!std::isfinite(p->position.x) || !std::isfinite(p->position.y) ||
          !std::isfinite(p->position.z))
        p->position = position;
      IAgentView::AvCharPendingGhostRelease(p);
    }
  }
  if ((view->m_charState & IAgentView::CHAR_VIEW_IN_WATER) && MissionCliGetMapId() != kMapNoWater)
    tile = view->m_charState & IAgentView::CHAR_VIEW_DEEP_WATER ? kTileDeepWater : kTileWater;
  // Preset to 0, which the footstep index treats as profession 2, in case the lookup fills in
  // nothing.
  uint32_t primary = 0, secondary = 0;
  AvGetCharProfessions(view->Agent(), &primary, &secondary);
  AvSoundFootstep(model, foot, primary, tile, position, focus);
  // The flags of both slots are merged, so at most one rustle plays per step and the rustle
  // table's order decides between them.
  AvSoundRustle(AvCharMaterialFlags(view, 2) | AvCharMaterialFlags(view, 3), position, focus);
  // The footprint at the foot's action point when the view drew last frame.
  Vec3 at = position;
  if (!(view->m_drewLastFrame && model && AvGetActionPoint(model, kFootPoint[foot], &at)))
    at = position;
  const float scale = model ? ModelGetSkeletonScale(model) : 1.0f;
  // The kind holds both the foot and the slot 6 state: 0 or 1 with the flag set, 2 or 3 without
  // it.
  const uint32_t kind =
      view->m_charState & IAgentView::CHAR_VIEW_SLOT6 ? foot : (foot ? 3u : 2u);
  AvFootprintAdd(ground, at, view->Facing(), scale, kind);
}

void AvCharVoice(CCharView* view, const wchar* path, uint32_t flags) {
  if (!path) return;
  const Vec3& position = view->Position();
  const float at[3] = {position.x, position.y, position.z};
  if (view->m_voiceSound) {
    // Still playing (it follows the character): the new voice is dropped.
    if (FollowSound(view->m_voiceSound, position)) return;
    // The old voice has ended, but its handle is still owned here and must be closed before the
    // field is reused.
    HandleClose(view->m_voiceSound);
    view->m_voiceSound = nullptr;
  }
  // The no-handle flag is removed because the handle is kept: it lets the voice follow the
  // character and blocks a second voice while this one plays.
  uint32_t playFlags = flags & ~AV_SOUND_NO_HANDLE;
  if (view->IsPlayer()) playFlags |= AV_SOUND_FOCUS;
  view->m_voiceSound = SndPlay3d(path, playFlags, at, 0);
  if ((flags & AV_SOUND_LIP_SYNC) && view->m_voiceSound)
    AvCharLipSyncStart(view, view->m_voiceSound);
}

void AvCharLipSyncStart(CCharView* view, HSound sound) {
  // Stopping comes first even for a null sound, so passing null just ends the running lip sync.
  if (view->m_lipSyncSound) AvCharLipSyncStop(view);
  ASSERTMSG(!view->m_lipSyncSound, "!m_lipSyncSound");
  if (!sound) return;
  // A handle of its own lets the voice and lip-sync fields be closed separately, in either order,
  // though both may refer to the same sound.
  view->m_lipSyncSound = HandleDuplicate(sound);
  if (view->Model()) ModelPlayDeformer(view->Model(), AV_LIP_SYNC_SEQUENCE, 1.0f, 0);
}

void AvCharLipSyncStop(CCharView* view) {
  if (!view->m_lipSyncSound) return;
  // Stops the sound only if it still plays. When the lip sync runs on the voice, this cuts the
  // voice itself, and its own handle is released later, once following it fails.
  if (FollowSound(view->m_lipSyncSound, view->Position())) SoundStop(view->m_lipSyncSound, 0);
  HandleClose(view->m_lipSyncSound);
  view->m_lipSyncSound = nullptr;
  if (view->Model()) ModelStopDeformer(view->Model(), AV_LIP_SYNC_SEQUENCE);
}

void AvCharSoundsUpdate(CCharView* view) {
  const Vec3& position = view->Position();
  // Extra sounds follow the character; finished ones are released.
  TArray<HSound>& extra = view->m_extraSounds;
  // Runs backwards so that removing an entry does not make the loop skip one.
  for (unsigned i = extra.Count(); i-- > 0;)
    if (!FollowSound(extra[i], position)) {
      HandleClose(extra[i]);
      extra.RemoveAt(i);
    }
  if (view->m_voiceSound && !FollowSound(view->m_voiceSound, position)) {
    HandleClose(view->m_voiceSound);
    view->m_voiceSound = nullptr;
  }
  if (view->m_lipSyncSound) {
    if (!FollowSound(view->m_lipSyncSound, position)) {
      // Goes through the stop function rather than just closing the handle, so the mouth sequence
      // is taken off the model too.
      AvCharLipSyncStop(view);
    } else if (view->Model()) {
      const float level = SoundLevel(view->m_lipSyncSound);
      // The weight is capped at 1, so a level of 1.3 gives 1; a level that is not finite closes
      // the mouth instead of reaching the model.
      ModelSetSequenceWeight(view->Model(), AV_LIP_SYNC_SEQUENCE,
                             std::isfinite(level) ? std::min(level, 1.0f) : 0.0f);
    }
  }
}

void AvCharSoundAttachExtra(CCharView* view, HSound sound) {
  // The caller keeps its own handle and must still close it; the duplicate belongs to the view
  // until the sound ends or the view is released.
  if (sound) view->m_extraSounds.Add(HandleDuplicate(sound));
}

void AvCharSoundsRelease(CCharView* view) {
  // Extra sounds stop with a short fade.
  for (HSound sound : view->m_extraSounds) {
    SndStop(sound, kExtraSoundFadeMs);
    HandleClose(sound);
  }
  view->m_extraSounds.Free();
  // Unlike the extra sounds, the voice and lip-sync sounds get no stop call here; only the handles
  // are given up. Clearing the fields makes a second release harmless for them.
  HandleCloseSafe(view->m_lipSyncSound);
  view->m_lipSyncSound = nullptr;
  HandleCloseSafe(view->m_voiceSound);
  view->m_voiceSound = nullptr;
}

bool AvCharSoundFocus(const CCharView* a, const CCharView* b) {
  const uint32_t focus = AvGetFocusAgent();
  // Without a focus agent the id is 0, which would otherwise match any view whose agent is 0.
  if (!focus) return false;
  return (a && a->Agent() == focus) || (b && b->Agent() == focus);
}

uint32_t AvCharArmourFlags(CCharView* view) {
  return AvCharMaterialFlags(view, kArmourSlots[RandomCrt() & 7]);
}

void AvCharPain(CCharView* view, float amount) {
  // Written as a negation so that a NaN is rejected along with healing and zero.
  if (!(amount < 0)) return;
  // A loss of 0.1 plays with a chance of 20% as light pain, and 0.3 with 60% as medium. From 0.5
  // the threshold reaches 1 and the heavy sound is used.
  if (!(RandomCrtUnit() < -2.0f * amount)) return;
  const unsigned index = amount <= -0.5f    ? AV_CHAR_SOUND_PAIN_HEAVY
                         : amount <= -0.25f ? AV_CHAR_SOUND_PAIN_MEDIUM
                                            : AV_CHAR_SOUND_PAIN_LIGHT;
  AvSoundCharacter(view->Model(), index, view->Position(), AvCharSoundFocus(view, nullptr));
}

void AvCharImpact(CCharView* attacker, CCharView* victim, uint32_t flags, uint32_t soundValue) {
  // Both views must exist here, although the focus test below accepts null.
  const uint32_t weaponSound = flags & 0x80000 ? soundValue : attacker->m_weaponSoundClass;
  const bool focus = AvCharSoundFocus(attacker, victim);
  const uint8_t stance = attacker->m_stance;
  // The far range applies only when the focus character is the attacker and in one of these
  // stances; being the victim is not enough.
  const float distance = attacker->Agent() && attacker->Agent() == AvGetFocusAgent() &&
                                 (stance == 4 || stance == 7 || stance == 8)
                             ? float(kImpactFar)
                             : 0.0f;
  // Reads the victim's shown health at this moment, so the hit must already be applied there to
  // count as deadly. A health that is NaN counts as deadly too.
  const bool deadly = !(victim->m_dataVisible.health.Shown() > 0);
  AvSoundImpact(attacker->Model(), weaponSound, AvCharArmourFlags(victim), victim->Position(),
                distance, (flags & 0x1) != 0, deadly, focus);
}

void AvCharSwing(CCharView* view) {
  if (!(view->State() & IAgentView::VIEW_STATE_DRAWN)) return;
  // Slot 0's linked model is tried first; without a composite or such a model, the swing comes
  // from the character's own sound list.
  HandleRec* model = view->m_composite ? CompositeGetSlotLinkModel(view->m_composite, 0) : nullptr;
  if (!model) model = view->Model();
  AvSoundCharacter(model, AV_CHAR_SOUND_SWING, view->Position(), AvCharSoundFocus(view, nullptr));
}
