// The sound API: options and lifecycle, the per-frame update, the type fades,
// the listener, the parameters and the callbacks (sound.h). Everything here
// runs on the interactive thread; the decode thread reads only the atomics of
// the state.
#include "engine/sound/sndapi.h"

#include <cmath>
#include <new>

#include "base/os/ossysinfo.h"
#include "base/rtl/assert.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/hash.h"
#include "base/rtl/log.h"
#include "base/rtl/pool.h"
#include "base/rtl/random.h"
#include "base/services/profile.h"
#include "engine/sound/music.h"
#include "engine/sound/sndcache.h"
#include "engine/sound/sndcategory.h"
#include "engine/sound/snddecode.h"
#include "engine/sound/sndimp.h"
#include "engine/sound/sndroom.h"
#include "engine/sound/sndscript.h"
#include "engine/sound/sndstate.h"

namespace {

// Keeps the sound options, parameters and callbacks, and drives the other sound modules from one
// per-frame call. SndInit picks and opens a device, then derives the 3-D mode, the voice limit and
// the start-up listener; SndReinit opens the device again when a device option changes, and
// SndShutdown tears the sound down and leaves no device set. In between, SndRunUpdate steps the
// modules in a fixed order and commits the listener that SndPlaceListener stored. Options and
// flags live in g_snd, while parameters, callbacks and the test seams live in one ApiState, whose
// pool holds both kinds of record.
struct ParamRecord {
  THashLink<ParamRecord> link;
  uint32_t key;
  int32_t value;
};

struct CallbackRecord {
  THashLink<CallbackRecord> link;
  uint32_t key;
  SndCallback function;
  void* argument;
};

// Parameters and callbacks share one pool, so each allocation asks for the larger record's size
// and a freed block can serve either kind.
constexpr size_t kRecordBytes =
    sizeof(ParamRecord) > sizeof(CallbackRecord) ? sizeof(ParamRecord) : sizeof(CallbackRecord);

// The start-up listener: rolloff, minimum- and maximum-distance scales and
// the default range.
constexpr float kRolloff = 1.0f;
constexpr float kMinScale = 0.3f;
constexpr float kMaxScale = 100.0f;
constexpr float kDefaultRange = 1080.0f;
// A stall counts as at most this long, so HeadroomStep, for one, moves by no more than 0.2 s worth
// in one update.
constexpr uint32_t kMaxElapsedMs = 200;
// Hardware 3-D voices the options dialog needs to offer hardware 3-D, and the
// 2-D voices of the full hardware mode.
constexpr int kHardware3dVoices = 15;
constexpr int kHardware2dVoices = 28;
// Fixed limit of SND_3D_HARDWARE_FEW; ComputeVoiceLimit doesn't consult the quality preset in that
// mode.
constexpr uint32_t kFewVoicesLimit = 28;

struct ApiState {
  HASH_DECLARE(ParamRecord, link) params;
  HASH_DECLARE(CallbackRecord, link) callbacks;
  CBlockPool pool;
  // Kept by hand beside the table: SndSetParam adds one for a new key and FreeParams resets it, so
  // new code that adds or removes a record must adjust it too.
  uint32_t paramCount = 0;
  bool updated = false;  // an update ran since SndInit
  SndUpdateHook hook = nullptr;
  SndDevice* testDevice = nullptr;
};

// Built on first use and never deleted, so a call made while static objects are being destroyed
// still finds valid state.
ApiState& State() {
  static ApiState* state = new ApiState;
  return *state;
}

SndDevice* Device() { return SndCurrentDevice(); }

void Hook(unsigned step) {
  if (SndUpdateHook hook = State().hook) hook(step);
}

ParamRecord* FindParam(uint32_t key) {
  ApiState& state = State();
  for (ParamRecord* r = state.params.FindFirst(key); r; r = state.params.FindNext(r))
    if (r->key == key) return r;
  return nullptr;
}

CallbackRecord* FindCallback(uint32_t key) {
  ApiState& state = State();
  for (CallbackRecord* r = state.callbacks.FindFirst(key); r; r = state.callbacks.FindNext(r))
    if (r->key == key) return r;
  return nullptr;
}

// The records are built by placement new in pool memory, so each one is unlinked, destroyed by
// hand and only then given back. Freeing before unlinking would leave the table pointing at a
// block the pool may hand out again.
void FreeParams() {
  ApiState& state = State();
  while (ParamRecord* r = state.params.Head()) {
    state.params.Remove(r);
    r->~ParamRecord();
    state.pool.Free(r);
  }
  state.paramCount = 0;
}

void FreeCallbacks() {
  ApiState& state = State();
  while (CallbackRecord* r = state.callbacks.Head()) {
    state.callbacks.Remove(r);
    r->~CallbackRecord();
    state.pool.Free(r);
  }
}

// The test device stands in for preferences up to SND_DEVICE_MUTE only; higher values still reach
// the null device, so tests can exercise "no sound" and an unknown preference. The automatic
// choice depends on mode3d, which therefore has to be up to date before this runs.
SndDevice* ChooseDevice() {
  if (State().testDevice && g_snd.devicePreference <= SND_DEVICE_MUTE) return State().testDevice;
  switch (g_snd.devicePreference) {
    case SND_DEVICE_AUTO:
      return g_snd.mode3d.load(std::memory_order_relaxed) == SND_3D_SOFTWARE ? SndFmodDevice()
                                                                            : SndDsDevice();
    case SND_DEVICE_KIT: return SndFmodDevice();
    case SND_DEVICE_DSOUND: return SndDsDevice();
    case SND_DEVICE_MUTE: return SndMuteDevice();
    default: return SndNullDevice();
  }
}

// Derives mode3d from the hardware option and the current device's 2-D voices: 32 voices give
// SND_3D_HARDWARE, 20 give SND_3D_HARDWARE_FEW. Software mode also switches the room effect off,
// whichever option caused the call.
void Compute3dMode() {
  if (!g_snd.hardware3d) {
    g_snd.mode3d.store(SND_3D_SOFTWARE, std::memory_order_relaxed);
    g_snd.eax = 0;
    SndRoomEffectOff();
    return;
  }
  g_snd.mode3d.store(Device()->Get2dVoices() >= kHardware2dVoices ? SND_3D_HARDWARE
                                                                  : SND_3D_HARDWARE_FEW,
                     std::memory_order_relaxed);
}

// Reads mode3d, the current device and the preset, so it must follow any change to them. In full
// hardware mode the smaller of device and preset wins: with 40 voices, a preset of 36 gives 36 and
// a larger one gives 40.
void ComputeVoiceLimit() {
  switch (g_snd.mode3d.load(std::memory_order_relaxed)) {
    case SND_3D_HARDWARE: {
      const int voices = Device()->Get3dVoices();
      // A negative voice count would turn into a huge unsigned limit, so it counts as no voices.
      const uint32_t hw = voices < 0 ? 0 : uint32_t(voices);
      g_snd.voiceLimit = hw < g_snd.preset.voiceLimit ? hw : g_snd.preset.voiceLimit;
      break;
    }
    case SND_3D_HARDWARE_FEW: g_snd.voiceLimit = kFewVoicesLimit; break;
    default: g_snd.voiceLimit = g_snd.preset.voiceLimit; break;
  }
}

void StartListener() {
  SndSetListenerParams(kRolloff, kMinScale, kMaxScale, kDefaultRange);
  const float origin[3] = {0.0f, 0.0f, 0.0f};
  const float forward[3] = {0.0f, 1.0f, 0.0f};
  SndPlaceListener(origin, forward);
  // SndPlaceListener has raised listenerSet, so both flags that the commit in SndRunUpdate tests
  // are now up, even if the placement itself was too small a change to be stored.
  g_snd.changed3d = 1;
}

// A type's volumes computed again: its sounds' and, for music, the music's.
void RefreshType(uint32_t type) {
  SndRefreshAllVolumes();
  MusicOnTypeVolume(type);
}

// Chooses the device, makes it current and opens it with the decode thread.
// False (sound off, logged) on failure; true with preference 4 too.
bool OpenDevice(const wchar* initFailed, const wchar* threadFailed) {
  SndDevice* device = ChooseDevice();
  SndSetCurrentDevice(device);
  // Leaves with the null device current, nothing opened and nothing logged; the callers then skip
  // their remaining set-up.
  if (g_snd.devicePreference == SND_DEVICE_NONE) return false;
  device->SetOptimizeStereo(g_snd.optimizeStereo != 0);
  if (!device->Init()) {
    LogMsg(2, initFailed);
    // Runs after a failed Init and before the decode thread was started, so the device's Shutdown
    // and SndDecodeShutdown both have to accept that.
    SndShutdown();
    return false;
  }
  if (!SndDecodeStartup()) {
    LogMsg(2, threadFailed);
    SndShutdown();
    return false;
  }
  return true;
}

// Moves the headroom towards the free share of the voice limit, slowly up and faster down, and
// holds still within 0.1 of it. With no voices in use and h = 0.5, 200 ms add 0.03 * 0.2 = 0.006;
// with a limit of 0 the target is 0, and h = 1 loses 0.5 * 0.2 = 0.1.
void HeadroomStep(uint32_t elapsedMs) {
  const uint32_t used = SndLiveCount() - SndStreamingCount();
  // A limit of 0 counts as fully used, which also avoids the division by zero.
  float ratio = g_snd.voiceLimit ? float(used) / float(g_snd.voiceLimit) : 1.0f;
  if (ratio > 1.0f) ratio = 1.0f;
  const float target = 1.0f - ratio;
  float h = g_snd.voiceHeadroom;
  const float seconds = float(elapsedMs) / 1000.0f;
  if (target > h + 0.1f) {
    const float d = target - h;
    h += (d < 0.03f ? d : 0.03f) * seconds;
  } else if (target < h - 0.1f) {
    const float d = h - target;
    h -= (d < 0.5f ? d : 0.5f) * seconds;
  }
  g_snd.voiceHeadroom = h < 0.0f ? 0.0f : h > 1.0f ? 1.0f : h;
}

}  // namespace

// --- parameters and callbacks

int32_t SndSetParam(uint32_t key, int32_t value) {
  ApiState& state = State();
  ParamRecord* record = FindParam(key);
  if (!record) {
    record = new (state.pool.Alloc(kRecordBytes, __FILE__)) ParamRecord;
    record->key = key;
    state.params.Add(record, key);
    ++state.paramCount;
  }
  // Stored before the music request goes out, so whatever the request reaches can already read the
  // new value through SndGetParam.
  record->value = value;
  const uint32_t v = uint32_t(value);
  if (key == SND_PARAM_MUSIC_STATE) MusicSetRequest(&v, nullptr);
  else if (key == SND_PARAM_MAP_ID) MusicSetRequest(nullptr, &v);
  else if (key == SND_PARAM_MUSIC_MAP) MusicSetRequest(nullptr, nullptr);
  return value;
}

uint32_t SndGetParam(uint32_t key) {
  ParamRecord* record = FindParam(key);
  return record ? uint32_t(record->value) : 0;
}

uint32_t SndGetParamCount() { return State().paramCount; }
bool SndHasParam(uint32_t key) { return FindParam(key) != nullptr; }

void SndSetMusicState(uint32_t a, uint32_t b) {
  SndSetParam(SND_PARAM_MUSIC_STATE, int32_t(a));
  SndSetParam(SND_PARAM_MUSIC_MAP, int32_t(b));
}

void SndSetMapId(uint32_t mapId) { SndSetParam(SND_PARAM_MAP_ID, int32_t(mapId)); }

// Doesn't look for an existing record: registering a key twice keeps two, and each
// SndUnregisterFile call removes one.
void SndRegisterFile(SndCallback callback, uint32_t key, void* argument) {
  ASSERTMSG(callback, "fn");
  ApiState& state = State();
  auto* record = new (state.pool.Alloc(kRecordBytes, __FILE__)) CallbackRecord;
  record->key = key;
  record->function = callback;
  record->argument = argument;
  state.callbacks.Add(record, key);
}

void SndUnregisterFile(uint32_t key) {
  if (CallbackRecord* record = FindCallback(key)) {
    State().callbacks.Remove(record);
    record->~CallbackRecord();
    State().pool.Free(record);
  }
}

// Hands out copies, so a callback may unregister its own key while it runs. For an unknown key the
// outputs aren't touched.
bool SndFindCallback(uint32_t key, SndCallback* function, void** argument) {
  CallbackRecord* record = FindCallback(key);
  if (!record) return false;
  *function = record->function;
  *argument = record->argument;
  return true;
}

// --- options

void SndSetDeviceType(uint32_t type) { g_snd.devicePreference = type; }
uint32_t SndGetDeviceType() { return g_snd.devicePreference; }

void SndSetActive(uint32_t active) {
  g_snd.active = active;
  SndRefreshAllVolumes();
  MusicOnTypeVolume(3);
}
uint32_t SndGetActive() { return g_snd.active; }

void SndSetGlobalFocus(uint32_t flag) { g_snd.globalFocus = flag; }
uint32_t SndGetGlobalFocus() { return g_snd.globalFocus; }

namespace {
// An option the device is opened with: stored, the 3-D mode recomputed, and
// the device reopened when it changed while sound is on.
void SetDeviceOption(uint32_t* option, uint32_t flag) {
  const uint32_t old = *option;
  *option = flag;
  // Must come before the reopening, because ChooseDevice reads mode3d for the automatic preference
  // and OpenDevice reads the stored stereo option.
  Compute3dMode();
  if (!SndIsOff() && old != flag) SndReinit();
}
}  // namespace

void SndSetHardware3d(uint32_t flag) { SetDeviceOption(&g_snd.hardware3d, flag); }
uint32_t SndGetHardware3d() { return g_snd.hardware3d; }

void SndSetOptimizeStereo(uint32_t flag) { SetDeviceOption(&g_snd.optimizeStereo, flag); }
uint32_t SndGetOptimizeStereo() { return g_snd.optimizeStereo; }

void SndSetEax(uint32_t flag) {
  g_snd.eax = flag;
  if (!flag) SndRoomEffectOff();
}
uint32_t SndGetEax() { return g_snd.eax; }

void SndSetQuality(int32_t level) {
  // Clamped while still signed, so -3 becomes level 0 instead of a huge unsigned value.
  const uint32_t clamped = level < 0 ? 0 : level >= int32_t(SND_QUALITY_LEVELS) ? SND_QUALITY_LEVELS - 1 : uint32_t(level);
  if (clamped == g_snd.quality.load(std::memory_order_relaxed)) return;
  SndApplyQuality(clamped);
  // Needs the preset that SndApplyQuality has just put in place.
  ComputeVoiceLimit();
}
uint32_t SndGetQuality() { return g_snd.quality.load(std::memory_order_relaxed); }

void SndResetOptions() {
  g_snd.globalFocus = 0;
  if (g_snd.hardware3d) {
    g_snd.hardware3d = 0;
    Compute3dMode();
    // A reopening that fails turns sound off, and the second check further down then skips its own
    // SndReinit.
    if (!SndIsOff()) SndReinit();
  }
  g_snd.eax = 0;
  SndRoomEffectOff();
  SndApplyQuality(SND_QUALITY_DEFAULT);
  ComputeVoiceLimit();
  if (g_snd.optimizeStereo) {
    g_snd.optimizeStereo = 0;
    Compute3dMode();
    if (!SndIsOff()) SndReinit();
  }
  for (uint32_t type = 0; type < SND_NUM_TYPES; ++type) {
    if (g_snd.volume[type] == SND_VOLUME_DEFAULT) continue;
    g_snd.volume[type] = SND_VOLUME_DEFAULT;
    RefreshType(type);
  }
}

void SndSetVolume(unsigned type, float volume) {
  ASSERTMSG(type < SND_NUM_TYPES, "(unsigned)type < arrsize(s_volume)");
  // Written as a negated comparison so that a NaN, which fails every comparison, ends up at the
  // minimum too.
  if (!(volume >= SND_MIN_VOLUME)) volume = SND_MIN_VOLUME;
  if (volume > SND_MAX_VOLUME) volume = SND_MAX_VOLUME;
  const int32_t db = SndVolumeToDb(volume);
  // Compared after conversion, so a change too small to alter the decibel value costs no refresh.
  if (db == g_snd.volume[type]) return;
  g_snd.volume[type] = db;
  RefreshType(type);
}

void SndSetMasterVolume(float volume) {
  if (!(volume >= 0.0f)) volume = 0.0f;
  if (volume > 1.0f) volume = 1.0f;
  for (unsigned type = 0; type < SND_NUM_TYPES; ++type) {
    // Only marks the fades; the new scale is heard when SndRunUpdate next takes a fade step.
    g_snd.fades[type].masterScale = volume;
    g_snd.fades[type].active = 1;
  }
}

int SndDeviceGetSpeakerConfig() { return Device()->GetSpeakerConfig(); }
uint32_t SndDeviceHasEax() { return Device()->GetEaxLevel() != 0; }
// Strictly more than the constant: 15 voices give 0, 16 give 1.
uint32_t SndDeviceHasHardware3d() { return Device()->Get3dVoices() > kHardware3dVoices; }
uint32_t SndGetPluginStatus() { return MusicPluginGetStatus(); }

uint32_t SndGetStat(uint32_t index) {
  switch (index) {
    case 0: return SndLiveCount() - SndStreamingCount();
    case 1: return SndStreamingCount();
    case 2: return SndScriptCount();
    case 3: return SndCacheGetBytes();
    case 4: return SndDecodeGetDecodes();
    default: return 0;
  }
}

bool SndIsOff() { return SndCurrentDevice() == SndNullDevice(); }

// --- the listener

void SndSetListenerParams(float rolloff, float minScale, float maxScale, float range) {
  ASSERTMSG(rolloff >= 0.0f, "rolloff >= 0");
  ASSERTMSG(rolloff <= 10.0f, "rolloff <= 10");
  g_snd.maxDistanceScaleSq = maxScale * maxScale;
  // Kept squared: the start-up values give 100 * 1080 = 108000, stored as its square.
  g_snd.rangeSq = (maxScale * range) * (maxScale * range);
  g_snd.changed3d = 1;
  Device()->Set3dParams(rolloff, minScale, maxScale, range);
}

void SndPlaceListener(const float* position, const float* direction) {
  // Raised even when the move is ignored below, since the commit needs a placement, not a change.
  g_snd.listenerSet = 1;
  float d2 = 0.0f, dot = 0.0f;
  for (unsigned i = 0; i < 3; ++i) {
    const float d = position[i] - g_snd.listenerPosition[i];
    d2 += d * d;
    dot += direction[i] * g_snd.listenerForward[i];
  }
  // Measured against the last stored listener, so small moves add up: 24 units are ignored, but 24
  // more the same way make 48 and are taken. The move threshold is compared with a squared
  // distance. The absolute value makes a half turn, with a dot product of -1, count as no turn.
  if (d2 > g_snd.preset.moveThreshold || std::fabs(dot) < g_snd.preset.turnThreshold) {
    for (unsigned i = 0; i < 3; ++i) {
      g_snd.listenerPosition[i] = position[i];
      g_snd.listenerForward[i] = direction[i];
    }
  }
}

// --- lifecycle

void SndInit(uint32_t seed) {
  g_snd.nowMs = SndTimeGetMs();
  // Makes the first update take its own time as the previous one, so the time before it isn't
  // counted.
  State().updated = false;
  SndSetParam(SND_PARAM_INIT, 0);
  SndScriptRandom().Seed(seed ? seed : RandomGet());
  SndCacheSetBudget(0);
  for (unsigned type = 0; type < SND_NUM_TYPES; ++type) SndTypeFadeStart(&g_snd.fades[type], 1.0f, 0);
  // After a failed opening SndShutdown has already run and freed the parameters, SND_PARAM_INIT
  // included; with SND_DEVICE_NONE that one stays.
  if (!OpenDevice(u"Sound failed to init", u"Sound decode thread failed to init")) return;
  Compute3dMode();
  ComputeVoiceLimit();
  StartListener();
  SndDevice* device = Device();
  const int voices2d = device->Get2dVoices(), voices3d = device->Get3dVoices();
  const int eax = device->GetEaxLevel();
  OsSetSoundInfo(device->GetName(), device->GetVendor(), uint32_t(voices2d), uint32_t(voices3d),
                 uint32_t(eax));
  SndSetParam(SND_PARAM_MUSIC_STATE, 0);
  SndSetParam(SND_PARAM_MUSIC_MAP, 0);
  SndSetParam(SND_PARAM_MAP_ID, 0);
}

// Unlike SndShutdown it keeps the parameters, callbacks and categories. Users of the device go
// first: sounds and music, then the decode thread, then the cache entries, and the device last.
void SndReinit() {
  SndResetAllScripts();
  SndDestroyVoicedSounds();
  MusicDestroyAll();
  Device()->ClearError();
  SndDecodeShutdown();
  SndCacheDropUnscripted();
  Device()->Shutdown();
  // Chooses afresh, so the device opened may be a different one from the device just shut down.
  if (!OpenDevice(u"Sound failed to re-initialize", u"Sound decode thread failed to re-initialize"))
    return;
  ComputeVoiceLimit();
  StartListener();
}

void SndShutdown() {
  FreeCallbacks();
  FreeParams();
  SndDestroyAllSounds();
  MusicDestroyAll();
  SndDevice* device = Device();
  device->ClearError();
  SndDecodeShutdown();
  SndCacheShutdown();
  ASSERTMSG(SndSoundCount() == 0, "!s_checkSnd.Head()");
  device->Shutdown();
  SndRoomEffectFree();
  SndCategoryDestroyAll();
  SndSetCurrentDevice(nullptr);
  // FreeCallbacks and FreeParams have to run before this, or their tables would link to memory
  // that is gone. The pool can be used again afterwards: SndSetParam still stores after a
  // shutdown.
  State().pool.Destroy();
}

// --- the update

uint32_t SndRunUpdate() {
  ApiState& state = State();
  // 1. The clock.
  const uint32_t now = SndTimeGetMs();
  if (!state.updated) {
    g_snd.previousMs = now;
    state.updated = true;
  }
  // Unsigned, so it survives the clock's wrap: from 0xFFFFFFF0 to 0x10 is 32 ms.
  uint32_t elapsed = now - g_snd.previousMs;
  if (elapsed > kMaxElapsedMs) elapsed = kMaxElapsedMs;
  g_snd.nowMs = now;
  g_snd.elapsedMs.store(elapsed, std::memory_order_relaxed);
  SndOcclusionBeginUpdate();
  Hook(1);
  // 2-5.
  SndDecodeReap();
  Hook(2);
  SndUpdateCheckList();
  Hook(3);
  SndCacheUpdatePending();
  Hook(4);
  SndUpdateScripts();
  Hook(5);
  // 6. The commit.
  SndDevice* device = Device();
  const uint32_t sinceCommit = now - g_snd.lastCommitMs;
  if (g_snd.mode3d.load(std::memory_order_relaxed) == SND_3D_SOFTWARE) {
    // Once the interval has passed a commit is due even without a change. Before that, quality
    // levels 0 and 1 drop a pending change, while higher levels let it through at once.
    if (sinceCommit >= g_snd.preset.commitSoftwareMs) g_snd.changed3d = 1;
    else if (g_snd.quality.load(std::memory_order_relaxed) <= 1) g_snd.changed3d = 0;
  } else if (sinceCommit >= g_snd.preset.commitHardwareMs) {
    g_snd.changed3d = 1;
  }
  // The FMOD device is updated on every pass; the others wait for a change and a listener placed
  // since the last commit.
  if (device == SndFmodDevice() || (g_snd.changed3d && g_snd.listenerSet)) {
    device->UpdateListener(g_snd.listenerPosition, g_snd.listenerForward);
    SndRoomEffectUpdate();
    SndVoicePass();
    g_snd.changed3d = 0;
    // From here a commit on the other devices needs a new SndPlaceListener call, however much time
    // passes.
    g_snd.listenerSet = 0;
    g_snd.lastCommitMs = now;
  }
  Hook(6);
  // 7-9.
  SndUpdateEnvelopes();
  Hook(7);
  SndUpdateSourceEffects();
  Hook(8);
  MusicUpdate();
  Hook(9);
  // 10. The fade step.
  if (now - g_snd.lastFadeMs >= g_snd.preset.envelopeStepMs) {
    g_snd.lastFadeMs = now;
    bool any = false;
    for (uint32_t type = 0; type < SND_NUM_TYPES; ++type) {
      if (!g_snd.fades[type].active) continue;
      SndTypeFadeStep(&g_snd.fades[type]);
      any = true;
      MusicOnTypeVolume(type);
    }
    // Once after the loop, so that several active fades cost one pass over the sounds.
    if (any) SndRefreshAllVolumes();
  }
  Hook(10);
  // 11-12.
  SndCacheTrim();
  Hook(11);
  HeadroomStep(elapsed);
  SndUpdateCategoryLimits();
  Hook(12);
  // 13. The device, and a serious error turns sound off.
  device->Update();
  if (device->CheckError()) {
    LogMsg(2, u"A serious sound error occurred, turning off sound.");
    // Drops the current device in the middle of the update, so nothing after this point may use
    // the local pointer. The hook isn't cleared, and the last two steps still report.
    SndShutdown();
  }
  Hook(13);
  g_snd.previousMs = now;
  Hook(14);
  return now;
}

void SndSetUpdateHook(SndUpdateHook hook) { State().hook = hook; }
void SndSetTestDevice(SndDevice* device) { State().testDevice = device; }
