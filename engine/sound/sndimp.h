// Sounds: one playing, waiting, virtual or scripted instance of a sample or a
// sound script, and the HSound handles callers hold. A sound is made for its
// cache entry (sndcache.h), starts when its sample is ready, and lives in the
// live queue (ranked, at most 256), on the check list (one-shots), on the
// envelope list, on the looping 3-D list (voiced or virtual, chosen by the
// voice pass) or in the script queue. All on the interactive thread; the
// decode thread only receives buffers to fade and stream tasks.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"
#include "base/rtl/handle.h"
#include "base/rtl/list.h"
#include "base/rtl/pri.h"
#include "engine/sound/sndcache.h"
#include "engine/sound/sndcategory.h"
#include "engine/sound/snddevice.h"
#include "engine/sound/sndroom.h"
#include "engine/sound/sound.h"

// The flags beyond those of the devices and the cache. Bits 0..3 hold the
// sound type (0 takes the category's).
constexpr uint32_t SND_FLAG_NO_HANDLE = 0x40;
constexpr uint32_t SND_FLAG_VOLUME = 0x80;
constexpr uint32_t SND_FLAG_MOVING = 0x800;
constexpr uint32_t SND_FLAG_PRIORITY = 0x2000;
constexpr uint32_t SND_FLAG_NO_INTERRUPT = 0x8000;
constexpr uint32_t SND_FLAG_CATEGORY = 0x40000;
constexpr uint32_t SND_FLAG_VOLUME_ENVELOPE = 0x80000;
constexpr uint32_t SND_FLAG_FREQUENCY_ENVELOPE = 0x100000;
constexpr uint32_t SND_FLAG_PAN_ENVELOPE = 0x200000;
constexpr uint32_t SND_FLAG_MUSIC = 0x10000000;
constexpr uint32_t SND_FLAG_COUNTED = 0x20000000;
constexpr uint32_t SND_FLAG_HANDLELESS = 0x80000000;  // started without a handle
constexpr uint32_t SND_FLAG_ENVELOPES =
    SND_FLAG_VOLUME_ENVELOPE | SND_FLAG_FREQUENCY_ENVELOPE | SND_FLAG_PAN_ENVELOPE;
// Bits callers may not pass.
constexpr uint32_t SND_NOT_ALLOWED_PLAY = 0xF0001F80;
constexpr uint32_t SND_NOT_ALLOWED_PLAY3D = 0xF0000380;

// Ranks, 6 the most important.
uint32_t SndRank(uint32_t flags);

// The live queue's size beyond which a new sound must evict one of lower rank.
constexpr unsigned SND_MAX_LIVE = 256;
// Sounds in existence at most (script sounds and virtual loops are outside the
// live queue's cap); a start beyond is refused.
constexpr unsigned SND_MAX_SOUNDS = 4096;
// The cap in force: SND_MAX_SOUNDS, unless a fuzz target set a lower one so
// that a script starting itself reaches it in a few steps (0 restores it).
unsigned SndMaxSounds();
void SndSetMaxSounds(unsigned count);
// Keys of one envelope at most.
constexpr unsigned SND_ENVELOPE_MAX_KEYS = 256;

// A value (integer hundredths of a decibel, or a float ratio or pan) over time.
struct SndEnvelopeKey {
  union {
    int32_t i;
    float f;
  } value;
  uint32_t time;  // ms, non-decreasing
};

class SndEnvelope {
 public:
  explicit SndEnvelope(bool isFloat) : m_keys(16), m_float(isFloat) {}
  // Adds a key; false when its time is below the last key's or the envelope
  // is full. A first key after time 0 first adds its value at time 0.
  bool AddKey(float value, uint32_t time);
  // Advances by ms and gives the value there (integer envelopes truncate the
  // interpolated value toward zero). Fatal without keys. Within the current
  // pair of keys inline, else through AdvanceKeys.
  float Advance(uint32_t ms) {
    const uint32_t elapsed = m_elapsed + ms < m_elapsed ? UINT32_MAX : m_elapsed + ms;
    if (!m_segmentValid) LoadSegment();
    if (m_segmentValid && elapsed < m_segmentEnd) {
      m_elapsed = elapsed;
      if (elapsed < m_holdEnd) return m_holdValue;
      const float value = Interpolate(elapsed);
      if (m_float) return value;
      const float truncated = float(int32_t(value));
      Hold(elapsed, truncated);
      return truncated;
    }
    return AdvanceKeys(ms);
  }
  // The value at time 0.
  float First() const;
  // True once the last key was reached.
  bool Finished() const { return m_index + 1 >= m_keys.Count(); }
  unsigned Count() const { return m_keys.Count(); }
  void Clear();
  void CopyFrom(const SndEnvelope& other);

  TArray<SndEnvelopeKey> m_keys;
  unsigned m_index = 0;
  uint32_t m_elapsed = 0;
  bool m_float;

 private:
  float Value(unsigned index) const;
  float Value(const SndEnvelopeKey& key) const { return m_float ? key.value.f : float(key.value.i); }
  float AdvanceKeys(uint32_t ms);
  // The value between the current pair of keys.
  float Interpolate(uint32_t elapsed) const {
    const float a = m_segmentFrom, b = m_segmentTo;
    return a + (b - a) * float(elapsed - m_segmentStart) / float(m_segmentEnd - m_segmentStart);
  }
  // An integer envelope keeps its value over a stretch of the pair of keys:
  // finds where the value reached at elapsed time from changes (m_holdEnd),
  // so that advancing within the stretch computes nothing.
  void Hold(uint32_t from, float value);
  // The pair of keys at m_index and m_index + 1 copied beside the envelope,
  // so that an update between two keys reads no key array.
  void LoadSegment() {
    if (m_index + 1 >= m_keys.Count()) return;
    const SndEnvelopeKey& current = m_keys.Data()[m_index];
    const SndEnvelopeKey& next = m_keys.Data()[m_index + 1];
    m_segmentFrom = Value(current);
    m_segmentTo = Value(next);
    m_segmentStart = current.time;
    m_segmentEnd = next.time;
    m_segmentValid = true;
    m_holdEnd = 0;
  }

  float m_segmentFrom = 0.0f, m_segmentTo = 0.0f;
  uint32_t m_segmentStart = 0, m_segmentEnd = 0;
  bool m_segmentValid = false;  // cleared whenever the keys or m_index change
  // Within the pair of keys, from the time the value was last computed up to
  // m_holdEnd (elapsed ms, exclusive) an integer envelope gives m_holdValue.
  uint32_t m_holdEnd = 0;
  float m_holdValue = 0.0f;
};

// The play record: what the device reads (SndPlayInfo) and the three envelopes.
struct SndPlayRecord : SndPlayInfo {
  SndEnvelope volumeEnvelope{false};
  SndEnvelope frequencyEnvelope{true};
  SndEnvelope panEnvelope{true};
  void CopyFrom(const SndPlayRecord& other);
};

class CSoundImp;

// The object behind an HSound ("HSound", key "asnd").
class CSoundHandle final : public CHandleObject {
 public:
  // Closing the last handle: a looping or scripted sound is destroyed, a plain
  // one-shot plays on.
  ~CSoundHandle() override;
  static void* operator new(size_t bytes);
  static void operator delete(void* block);

  CSoundImp* m_sound = nullptr;
};
constexpr uint32_t SND_HANDLE_KEY = 0x61736E64;  // "asnd"

// A local parameter of a script (and one waiting for its script to start).
struct SndKeyValue {
  uint32_t key;
  uint32_t value;
};

class CSoundImp final : public CSndSound {
 public:
  void Destroy() override;
  void DetachHandle() override;
  void SetPosition(const float* position) override;
  // volume in hundredths of a decibel (the own volume).
  void SetVolume(int32_t volume) override;
  HSndScriptContext GetContext() override { return m_context; }
  SndDeviceSound* GetBuffer() override { return m_buffer; }
  int32_t GetFinalVolume() override { return m_info.finalVolume; }
  bool IsVirtual() override { return m_virtual; }
  bool PrepareStream() override;
  bool Play() override;
  bool IsAlive() override;
  void StartScript(HSndScriptCode code) override;
  void RefreshTypeVolume() override;
  int32_t GetOwnVolume() override { return m_info.ownVolume; }
  float GetLevel() override;
  void ResetScript() override;

  // The final volume computed again and handed to the device when it changed.
  void RefreshVolume();
  void MakeVirtual();
  // A local parameter for the script: set at once when it runs, else kept
  // until it starts.
  void SetScriptParam(uint32_t key, uint32_t value);

  // What the per-update passes read, kept together so that a pass touches few
  // cache lines per sound: the voice pass and the scan of the live queue read
  // the first fields and the play record's flags, range and position just
  // after them; the source effects then the memo and the effect record.
  TLink<CSoundImp> m_loop3dLink;
  SndCategory* m_category = nullptr;
  float m_distanceSq = 0.0f;
  // The voice pass that last ranked it among its candidates (0: none), and
  // its place there.
  uint32_t m_voicePass = 0;
  uint32_t m_voiceRank = 0;
  uint32_t m_loop3dIndex = 0;  // the place in the looping 3-D array
  float m_occlusionTarget = 1.0f;
  float m_occlusionCheck = 0.0f;
  bool m_virtual = false;
  bool m_evicted = false;  // evicted while waiting for its sample: refused at its start
  // The place in the array of voiced 3-D sounds that the source-effect pass
  // reads (UINT32_MAX: not there).
  uint32_t m_effectIndex = UINT32_MAX;
  SndDeviceSound* m_buffer = nullptr;  // beside the flags: the live scan reads both
  SndPlayRecord m_info;
  // The envelope pass reads these beside the play record's envelopes.
  TLink<CSoundImp> m_envelopeLink;
  uint32_t m_envelopeMs = 0;
  uint32_t m_levelMs = 0;
  HSndScriptContext m_context = nullptr;
  SndOcclusionMemo m_occlusionMemo;
  SndSourceEffect m_effect{};

  // Links.
  TLink<CSoundImp> m_allLink;
  TLink<CSoundImp> m_roomLink;
  TPriority m_liveLink;      // priority: the rank
  TPriority m_scriptLink;    // priority: the due time (ms)
  TLink<CSoundImp> m_checkLink;

  CSoundHandle* m_handle = nullptr;
  CSndCacheImp* m_entry = nullptr;
  HDecodeTask m_task = nullptr;
  uint32_t m_startMs = 0;
  // Script parameters set while the script file is still being read.
  TArray<SndKeyValue> m_pendingParams{4};
};

// Starts a sound as SndPlay does, from a full play record (script children).
// The handle (null with SND_FLAG_NO_HANDLE). *refused is set when the sound cap
// refused the start.
HSound SndStartSound(const wchar* path, SndPlayRecord* info, bool* capped = nullptr);

// SndStop and SndSetSoundVolume without the public names (sound_map.cpp
// holds those, so that a test may link fakes of the map's sound calls).
void SndStopSound(HSound sound, uint32_t fadeMs);
void SndSetOwnVolume(HSound sound, float volume);

// Audible: not 3-D, or nearer than the maximum-distance scale x the range.
// Records the squared distance of a 3-D sound.
bool SndIsAudible(CSoundImp* sound);
// The volume a sound plays at, in hundredths of a decibel (-10000..0).
int32_t SndComputeVolume(uint32_t type, int32_t playVolume, int32_t ownVolume, int32_t categoryVolume);

// The update steps, in the order the sound update calls them.
// The check list (step 3): one-shots ended or past their duration are destroyed.
void SndUpdateCheckList();
// Scripts whose time has come run (step 5).
void SndUpdateScripts();
// The voice pass over the looping 3-D sounds (at a commit, step 6). A pass
// whose inputs are those of the last one (the listener, the ranges, the
// candidates' category limits, and no looping sound started, ended, moved or
// left without a voice) would change nothing and is skipped.
void SndVoicePass();
// Tests: false makes every pass a full one (to compare the two forms).
void SndVoicePassSetIncremental(bool incremental);
// Envelopes and level filters (step 7).
void SndUpdateEnvelopes();
// Source effects of live 3-D sounds with a buffer (step 8).
void SndUpdateSourceEffects();
// Category limits: SndUpdateCategoryLimits (sndcategory.h, step 12).

// Every live sound with a voice and a buffer fades out on the decode thread
// (the sounds themselves stay).
void SndFadeAllLive(uint32_t fadeMs);
// Destroys every sound (shutdown and stop-all without fades).
void SndDestroyAllSounds();
// Destroys every live sound and every sound of the looping 3-D list
// (re-initialisation; scripts stay).
void SndDestroyVoicedSounds();
// Restarts every script sound (re-initialisation).
void SndResetAllScripts();
// Every sound's volume computed again (the active flag, focus or a type's volume).
void SndRefreshAllVolumes();

// Counts.
uint32_t SndSoundCount();      // sounds in existence
uint32_t SndLiveCount();       // the live queue
uint32_t SndScriptCount();     // the script queue
uint32_t SndStreamingCount();  // streaming sounds
uint32_t SndLoop3dCount();     // the looping 3-D list
// The sound behind a handle (null when it has none).
CSoundImp* SndFromHandle(HSound sound);

// The listener and the per-frame update of the sound API (sndapi.cpp), which
// SndSetListener and SndUpdate (sound_map.cpp) forward to, so that a test of
// the map may link recording fakes of those two.
void SndPlaceListener(const float* position, const float* direction);
uint32_t SndRunUpdate();
