// The sample cache (sndcache.h).
#include "engine/sound/sndcache.h"

#include <new>

#include "base/os/exe/mem.h"
#include "base/rtl/assert.h"
#include "base/rtl/file.h"
#include "base/rtl/fileengine.h"
#include "base/rtl/handle.h"
#include "base/rtl/hash.h"
#include "base/rtl/log.h"
#include "base/rtl/pool.h"
#include "base/rtl/str.h"
#include "base/services/riff.h"
#include "engine/sound/sndfilter.h"
#include "engine/sound/sndstate.h"

namespace {

// Plays sound files through shared entries that are loaded in small steps instead of in one
// blocking call. SndCachePlay finds or makes the entry, has the installed maker attach a sound,
// then runs SndCacheUpdate, which calls Load and starts the attached sounds once there is
// something to play from. An entry still waiting for its file or decoder stays on the pending
// list, and SndCacheUpdatePending steps it again. An entry without sounds sits on the idle list,
// from which SndCacheTrim destroys until the byte total drops below the budget.
constexpr uint32_t MIB = 1u << 20;

struct CacheState {
  CacheState()
      : hash(MemberOffsetIn<CSndCacheImp>(&CSndCacheImp::m_hashLink)) {}
  THash<CSndCacheImp> hash;
  LIST_DECLARE(CSndCacheImp, m_pendingLink) pending;
  LIST_DECLARE(CSndCacheImp, m_lruLink) lru;
  CBlockPool pool;
};

CacheState& State() {
  // The state is never deleted, so it remains usable while other static objects are destroyed at
  // exit.
  static CacheState* state = new CacheState;
  return *state;
}

uint32_t s_cacheBytes;
uint32_t s_budget = 64 * MIB;
SndCacheSoundCreate s_soundCreate;

// The entry's share and the total change together, because Destroy later subtracts the whole share
// from the total in one go.
void AddBytes(CSndCacheImp* entry, uint32_t bytes) {
  entry->m_cacheBytes += bytes;
  s_cacheBytes += bytes;
}

void TakeBytes(CSndCacheImp* entry, uint32_t bytes) {
  // Both counts are unsigned: taking more than was added would wrap to a huge total and make
  // SndCacheTrim empty the idle list.
  ASSERTMSG(s_cacheBytes >= bytes, "s_cacheBytes >= m_bufferSize");
  ASSERTMSG(entry->m_cacheBytes >= bytes, "m_cacheBytes >= m_bufferSize");
  entry->m_cacheBytes -= bytes;
  s_cacheBytes -= bytes;
}

void CloseFile(CSndCacheImp* entry) {
  // The data pointer comes from FileLock on this file, so it is unlocked while the handle is still
  // open.
  if (entry->m_data) FileUnlock(entry->m_file, entry->m_data);
  entry->m_data = nullptr;
  entry->m_dataBytes = 0;
  HandleCloseSafe(entry->m_file);
  entry->m_file = nullptr;
}

// Opens the entry's file for an asynchronous read and puts it on the pending
// list; a missing file is logged and makes the entry invalid.
void OpenFile(CSndCacheImp* entry) {
  unsigned error = 0;
  entry->m_file = FileOpen(entry->m_path, FILE_OPEN_READ | FILE_OPEN_SHARED_READ, &error);
  if (!entry->m_file) {
    CFileDisplayName display(entry->m_path);
    LogMsg(2, u"Sound '%s' not found", display.Get());
    entry->m_valid = false;
  }
  // An entry whose open failed is linked too; its next load step finds it invalid, refuses its
  // sounds and unlinks it.
  if (!entry->m_pendingLink.IsLinked()) State().pending.InsertTail(entry);
}

bool Streaming(const CSndCacheImp* entry) { return (entry->m_flags & SND_FLAG_STREAMING) != 0; }

// An entry that holds nothing to play from and nothing in progress.
bool Emptied(const CSndCacheImp* entry) {
  // An invalid entry does not count as emptied, so a missing or damaged file is not opened again
  // by each play.
  return entry->m_valid && !entry->m_file && !entry->m_static && !entry->m_script &&
         !entry->m_task && !Streaming(entry);
}

void RefreshLevel(CSndCacheImp* entry) {
  if (entry->m_filter) entry->m_filter->GetLevel(&entry->m_level);
}

// Step 1 of the load step; false when the step ends here.
bool Load(CSndCacheImp* entry) {
  // True means that nothing is left to wait for, not that the load succeeded: an invalid entry
  // also returns true, so that its sounds get refused instead of waiting forever.
  if (entry->m_static || entry->m_script || Streaming(entry) || !entry->m_valid) return true;
  if (!entry->m_task) {
    if (!entry->m_file) {
      entry->m_valid = false;
      return false;
    }
    if (!FileIsReady(entry->m_file)) return false;
    unsigned bytes = 0;
    const void* data = FileLock(entry->m_file, &bytes);
    entry->m_data = data;
    entry->m_dataBytes = bytes;
    // Scripts are recognised before the volume test below, so a script compiles even when its type
    // is muted.
    if (data && RiffGetType(bytes, data) == SND_SCRIPT_RIFF_TYPE) {
      if (HRiff riff = RiffOpen(RIFF_OPEN_INPLACE, bytes, data)) {
        entry->m_script = SndScriptCodeLoad(entry->m_path, riff);
        HandleClose(riff);
      }
      if (entry->m_script)
        AddBytes(entry, bytes);
      else
        entry->m_valid = false;  // a script that does not compile stays refused
      CloseFile(entry);
      return true;
    }
    // Looping sounds and types 3 and 4 are decoded regardless of volume. Others need a volume of
    // at least 0.01 and a free place under the decode limit: type 0 at volume 0.005 is skipped, at
    // 0.01 it may load.
    const uint32_t type = entry->m_flags & SND_FLAG_TYPE_MASK;
    const bool load = (entry->m_flags & SND_FLAG_LOOPING) || type == 3 || type == 4 ||
                      (type < SND_NUM_TYPES && SndGetVolume(type) >= 0.01f &&
                       SndDecodeGetDecodes() < g_snd.presetDecodes.load(std::memory_order_relaxed));
    if (!data || !bytes) {
      entry->m_valid = false;  // a damaged stream: no sound, and no reload
      CloseFile(entry);
      return true;
    }
    // Closing the file but leaving the entry valid is what makes it Emptied, so a later play opens
    // the file and decides afresh.
    if (!load) {
      CloseFile(entry);
      return true;
    }
    // The filter must exist before the decode task is made, since the task receives it; a reload
    // keeps the one already there.
    if ((entry->m_flags & SND_FLAG_LEVEL) && !entry->m_filter)
      entry->m_filter = SndFilterCreate(SND_FILTER_LEVEL);
    if (SndDecodeShouldStream(data, bytes, entry->m_flags)) {
      // The file stays open and locked here, because CreateDecodeTask reads m_data again for each
      // streaming sound.
      entry->m_flags |= SND_FLAG_STREAMING;
      return true;
    }
    entry->m_task = SndDecodeCreate(entry->m_file, data, bytes, entry->m_flags, entry->m_filter);
    if (!entry->m_task) return true;
  }
  SndDeviceSound* sound = nullptr;
  uint32_t bytes = 0;
  SndWaveFormat format{};
  if (!SndDecodeGetResult(&entry->m_task, &sound, &bytes, &format)) return false;
  if (entry->m_task) {  // never for a sample task; closed all the same
    HandleClose(entry->m_task);
    entry->m_task = nullptr;
  }
  // A failed decode gives a null sound: the entry turns invalid and is charged 0 bytes. The file
  // can be closed only now, as the task was given its locked data.
  entry->m_static = sound;
  entry->m_valid = sound != nullptr;
  entry->m_bufferSize = sound ? bytes : 0;
  entry->m_format = format;
  AddBytes(entry, entry->m_bufferSize);
  CloseFile(entry);
  return true;
}

}  // namespace

void SndCacheSetSoundCreate(SndCacheSoundCreate create) { s_soundCreate = create; }

// The caller must have removed all sounds first. The entry was built with placement new in pool
// memory, so its destructor is called by hand before the block goes back, and it must leave all
// three links before that.
void CSndCacheImp::Destroy() {
  ASSERTMSG(!m_sounds.Head(), "!m_sounds.Head()");
  if (m_static) SndCurrentDevice()->Release(m_static);
  m_static = nullptr;
  ASSERTMSG(s_cacheBytes >= m_cacheBytes, "s_cacheBytes >= m_cacheBytes");
  s_cacheBytes -= m_cacheBytes;
  m_cacheBytes = 0;
  CloseFile(this);
  HandleCloseSafe(m_script);
  m_script = nullptr;
  HandleCloseSafe(m_task);
  m_task = nullptr;
  if (m_filter) SndFilterRelease(m_filter);
  m_filter = nullptr;
  m_pendingLink.Unlink();
  m_lruLink.Unlink();
  m_hashLink.Unlink();
  this->~CSndCacheImp();
  State().pool.Free(this);
}

void CSndCacheImp::AddSound(CSndSound* sound) {
  // Leaving the idle list protects the entry from SndCacheTrim for as long as it has a sound.
  m_lruLink.Unlink();
  m_sounds.InsertTail(sound);
}

void CSndCacheImp::RemoveSound(CSndSound* sound) {
  m_sounds.Unlink(sound);
  // Joining at the tail keeps the list ordered by the time of falling idle, so the head is the
  // longest unused.
  if (!m_sounds.Head()) State().lru.InsertTail(this);
}

// Takes back what AddStreamBytes charged for one stream. Both use the entry's current
// m_bufferSize, so streams of one entry must have equal buffer sizes for the sums to match.
void CSndCacheImp::GiveBackStreamBytes() { TakeBytes(this, m_bufferSize); }
const SndWaveFormat* CSndCacheImp::GetFormat() { return &m_format; }
const wchar* CSndCacheImp::GetPath() { return m_path; }
uint32_t CSndCacheImp::GetFlags() { return m_flags; }

SndDeviceSound* CSndCacheImp::DuplicateStatic() {
  if (!m_valid) return nullptr;
  ASSERTMSG(!Streaming(this), "!(m_flags & SND_FLAG_STREAMING)");
  if (!m_static) return nullptr;
  SndDevice* device = SndCurrentDevice();
  if (SndDeviceSound* copy = device->DuplicateSound(m_static)) return copy;
  // The device cannot play the buffer again: give it up; a later play loads
  // the sample anew.
  device->Release(m_static);
  m_static = nullptr;
  // The charge is taken back before m_bufferSize is cleared, as it is the amount. The entry is
  // then Emptied, which triggers the reload in SndCachePlay.
  TakeBytes(this, m_bufferSize);
  m_bufferSize = 0;
  return nullptr;
}

HDecodeTask CSndCacheImp::CreateDecodeTask() {
  if (!m_data || !Streaming(this)) return nullptr;
  return SndDecodeCreate(m_file, m_data, m_dataBytes, m_flags, m_filter);
}

bool CSndCacheImp::PollDecodeTask(HDecodeTask* task, SndDeviceSound** sound, uint32_t* bytes) {
  SndWaveFormat format{};
  if (!SndDecodeGetResult(task, sound, bytes, &format)) return false;
  // True with a null sound means that decoding failed; size and format then keep their earlier
  // values. On success the size must be set here, before the caller uses AddStreamBytes.
  if (*sound) {
    m_format = format;
    m_bufferSize = *bytes;
  }
  return true;
}

void CSndCacheImp::MarkInvalid() { m_valid = false; }
void CSndCacheImp::AddStreamBytes() { AddBytes(this, m_bufferSize); }

void CSndCacheImp::LevelStep(uint32_t ms) {
  if (!m_filter) return;
  SndFilterSetAdvance(m_filter, ms);
  RefreshLevel(this);
}

float CSndCacheImp::GetLevel() { return m_level; }
bool CSndCacheImp::HasScript() { return m_script != nullptr; }

bool SndCachePlay(const wchar* path, void* handleObject, uint32_t flags, const SndPlayInfo* info) {
  CacheState& state = State();
  wchar copy[SND_CACHE_MAX_PATH + 1];
  // Key, comparison and stored path all use the cut copy, so paths that agree in their first 259
  // characters share an entry.
  StrCopy(copy, path, SND_CACHE_MAX_PATH + 1);
  const uint32_t key = StrHashI(copy);
  CSndCacheImp* entry = state.hash.FindFirst(key);
  for (; entry; entry = state.hash.FindNext(entry)) {
    // Only the key bits separate entries. The other flags, such as type, looping and level, stay
    // as the first play set them.
    if ((entry->m_flags & SND_FLAG_CACHE_KEY_BITS) == (flags & SND_FLAG_CACHE_KEY_BITS) &&
        !StrCmpI(entry->m_path, copy))
      break;
  }
  if (entry) {
    if ((flags & SND_FLAG_SINGLE) && entry->m_sounds.Head()) return false;
    // A skipped load or a failed duplication left nothing: load it again.
    if (Emptied(entry)) OpenFile(entry);
  } else {
    entry = new (state.pool.Alloc(sizeof(CSndCacheImp), __FILE__)) CSndCacheImp;
    entry->m_flags = flags;
    StrCopy(entry->m_path, copy, SND_CACHE_MAX_PATH + 1);
    state.hash.Add(entry, key);
    state.lru.InsertTail(entry);  // until its sound joins
    OpenFile(entry);
  }
  // The sound is attached before the load step, because the step starts the sounds it finds on the
  // entry and drops an entry without sounds from the pending list.
  CSndSound* sound = s_soundCreate ? s_soundCreate(entry, handleObject, info) : nullptr;
  SndCacheUpdate(entry);
  // The step may already have destroyed a refused sound, so the pointer is only compared here and
  // must not be followed. True means made, not audible.
  return sound != nullptr;
}

void SndCacheUpdate(CSndCacheImp* entry) {
  CacheState& state = State();
  const bool loaded = Load(entry);
  bool waiting = !loaded;
  if (loaded) {
    for (CSndSound* sound = entry->m_sounds.Head(); sound;) {
      // The next sound is fetched first, since a refused sound destroys itself and leaves the
      // list.
      CSndSound* next = entry->m_sounds.Next(sound);
      // A sound with a buffer or script context, or a virtual one, is passed over, so repeated
      // steps do not start it twice.
      if (!sound->GetBuffer() && !sound->GetContext() && !sound->IsVirtual()) {
        if (Streaming(entry)) {
          if (!sound->PrepareStream()) waiting = true;
          else if (!sound->Play()) sound->Destroy();
        } else if (entry->m_script) {
          sound->StartScript(entry->m_script);
        } else if (!sound->Play()) {
          sound->Destroy();
        }
      }
      sound = next;
    }
  }
  // An entry whose sounds have all gone stops being stepped even in mid-load. Its file or task
  // stays, and the next play resumes from there.
  if (!waiting || !entry->m_sounds.Head())
    entry->m_pendingLink.Unlink();
  else if (!entry->m_pendingLink.IsLinked())
    state.pending.InsertTail(entry);
  RefreshLevel(entry);
}

void SndCacheUpdatePending() {
  CacheState& state = State();
  // The step may move the entry to the tail: walk a snapshot of the count.
  for (unsigned n = state.pending.Count(); n; --n) {
    CSndCacheImp* entry = state.pending.Head();
    if (!entry) break;
    // Moving the entry to the tail first gives each one a single step per call: with A, B and C
    // pending, the heads are A, B, then C, even if all three keep waiting.
    state.pending.InsertTail(entry);
    SndCacheUpdate(entry);
  }
}

void SndCacheTrim() {
  CacheState& state = State();
  while (s_cacheBytes >= s_budget) {
    CSndCacheImp* entry = state.lru.Head();
    // With no idle entries left the total may stay above the budget, because entries in use are
    // not on this list.
    if (!entry) break;
    entry->Destroy();
  }
}

void SndCacheDropUnscripted() {
  CacheState& state = State();
  for (CSndCacheImp* entry = state.hash.Head(); entry;) {
    CSndCacheImp* next = state.hash.Next(entry);
    // Destroy asserts that the entry has no sounds, so the sounds of unscripted entries must be
    // gone before this call.
    if (!entry->m_script) entry->Destroy();
    entry = next;
  }
}

void SndCacheShutdown() {
  CacheState& state = State();
  while (CSndCacheImp* entry = state.hash.Head()) entry->Destroy();
  ASSERTMSG(!state.pending.Head(), "!s_pending.Head()");
  ASSERTMSG(!state.lru.Head(), "!s_lru.Head()");
}

uint32_t SndCacheBudgetForMemory(uint32_t totalPhysMb) {
  if (totalPhysMb < 272) return 16 * MIB;
  if (totalPhysMb < 400) return 32 * MIB;
  return 64 * MIB;
}

void SndCacheSetBudget(uint32_t bytes) {
  if (!bytes) {
    MemStatus status{};
    MemGetStatus(&status);
    bytes = SndCacheBudgetForMemory(status.totalPhysMb);
  }
  // Lowering the budget frees nothing by itself; the next SndCacheTrim applies it.
  s_budget = bytes;
}

uint32_t SndCacheGetBudget() { return s_budget; }
uint32_t SndCacheGetBytes() { return s_cacheBytes; }
uint32_t SndCacheEntryCount() { return State().hash.Count(); }
uint32_t SndCachePendingCount() { return State().pending.Count(); }
uint32_t SndCacheIdleCount() { return State().lru.Count(); }
