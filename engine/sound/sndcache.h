// The sample cache: one entry per sample file (and per pan, frequency and 3-D
// bits), read once, decoded once on the decode thread into one device buffer
// that every sound of the entry duplicates, or marked for streaming, or
// compiled as a sound script. Entries without sounds stay cached, oldest first,
// until the cache passes its byte budget. All on the interactive thread.
#pragma once

#include <cstdint>

#include "base/rtl/hash.h"
#include "base/rtl/list.h"
#include "engine/sound/snddecode.h"
#include "engine/sound/snddevice.h"
#include "engine/sound/sndscript.h"

enum : uint32_t {
  SND_FLAG_TYPE_MASK = 0xF,
  SND_FLAG_SINGLE = 0x20,
  SND_FLAG_CACHE_KEY_BITS = SND_FLAG_PAN | SND_FLAG_FREQUENCY | SND_FLAG_3D,  // 0x700
  SND_FLAG_LEVEL = 0x10000,
};
constexpr unsigned SND_CACHE_MAX_PATH = 259;

class CSndCacheImp;

// The sound as the cache sees it: the sounds' object derives from this
// interface of 16 operations, in slot order.
class CSndSound {
 public:
  virtual void Destroy() = 0;
  virtual void DetachHandle() = 0;
  virtual void SetPosition(const float* position) = 0;
  virtual void SetVolume(int32_t volume) = 0;
  virtual HSndScriptContext GetContext() = 0;
  virtual SndDeviceSound* GetBuffer() = 0;
  virtual int32_t GetFinalVolume() = 0;
  virtual bool IsVirtual() = 0;
  // Streams: false while the stream is not ready.
  virtual bool PrepareStream() = 0;
  // False when the sound is refused (the caller destroys it then).
  virtual bool Play() = 0;
  virtual bool IsAlive() = 0;
  virtual void StartScript(HSndScriptCode code) = 0;
  virtual void RefreshTypeVolume() = 0;
  virtual int32_t GetOwnVolume() = 0;
  virtual float GetLevel() = 0;
  virtual void ResetScript() = 0;

  // Membership in its entry's sounds.
  TLink<CSndSound> m_cacheLink;

 protected:
  CSndSound() = default;
  ~CSndSound() = default;
};

// Makes the sound of a play for the entry and adds it there (AddSound); null
// when none is made. Installed by the sounds (and by tests).
using SndCacheSoundCreate = CSndSound* (*)(CSndCacheImp* entry, void* handleObject,
                                           const SndPlayInfo* info);
void SndCacheSetSoundCreate(SndCacheSoundCreate create);

// One cache entry. Its operations in slot order.
class CSndCacheImp final {
 public:
  virtual void Destroy();
  virtual void AddSound(CSndSound* sound);
  virtual void RemoveSound(CSndSound* sound);
  virtual void GiveBackStreamBytes();
  virtual const SndWaveFormat* GetFormat();
  virtual const wchar* GetPath();
  virtual uint32_t GetFlags();
  // A duplicate of the static buffer for a sound's Play, or null.
  virtual SndDeviceSound* DuplicateStatic();
  // A stream task of the entry's data for one streaming sound.
  virtual HDecodeTask CreateDecodeTask();
  virtual bool PollDecodeTask(HDecodeTask* task, SndDeviceSound** sound, uint32_t* bytes);
  virtual void MarkInvalid();
  virtual void AddStreamBytes();
  virtual void LevelStep(uint32_t ms);
  virtual float GetLevel();
  virtual bool HasScript();

  // Lists.
  TLink<CSndCacheImp> m_pendingLink;
  TLink<CSndCacheImp> m_lruLink;
  LIST_DECLARE(CSndSound, m_cacheLink) m_sounds;
  THashLink<CSndCacheImp> m_hashLink;

  HFile m_file = nullptr;
  bool m_valid = true;
  SndWaveFormat m_format{};
  uint32_t m_flags = 0;
  SndDeviceSound* m_static = nullptr;
  uint32_t m_cacheBytes = 0;
  HSndScriptCode m_script = nullptr;
  const void* m_data = nullptr;
  uint32_t m_dataBytes = 0;
  uint32_t m_bufferSize = 0;
  HDecodeTask m_task = nullptr;
  SndFilter* m_filter = nullptr;
  float m_level = 0.0f;
  wchar m_path[SND_CACHE_MAX_PATH + 1] = {};
};

// Finds or makes the entry of the path and flags, creates a sound for it and
// takes a load step. False when no sound was made (SND_FLAG_SINGLE with a
// sound alive, or the sound maker made none).
bool SndCachePlay(const wchar* path, void* handleObject, uint32_t flags, const SndPlayInfo* info);
// The load step of one entry.
void SndCacheUpdate(CSndCacheImp* entry);
// A load step for every pending entry (the sound update's step).
void SndCacheUpdatePending();
// Destroys idle entries, oldest first, while the cache holds the budget or more.
void SndCacheTrim();
// Destroys every entry without script code (re-initialisation).
void SndCacheDropUnscripted();
// Destroys every entry (shutdown).
void SndCacheShutdown();

// The budget from the physical memory in MB: below 272 16 MiB, below 400
// 32 MiB, else 64 MiB.
uint32_t SndCacheBudgetForMemory(uint32_t totalPhysMb);
// Sets the budget from MemGetStatus (0), or to the bytes given.
void SndCacheSetBudget(uint32_t bytes);
uint32_t SndCacheGetBudget();
// Bytes held by all entries (the "Memory" statistic).
uint32_t SndCacheGetBytes();
// Entries in the hash, on the pending and on the idle list.
uint32_t SndCacheEntryCount();
uint32_t SndCachePendingCount();
uint32_t SndCacheIdleCount();
