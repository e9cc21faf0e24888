// Music streams (music.h).
#include "engine/sound/music.h"

#include <new>

#include "base/os/exe/mem.h"
#include "base/rtl/assert.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/list.h"
#include "base/rtl/log.h"
#include "base/services/riff.h"
#include "base/rtl/str.h"
#include "engine/sound/musicplugin.h"
#include "engine/sound/sndcategory.h"
#include "engine/sound/snddecode.h"
#include "engine/sound/sndscript.h"
#include "engine/sound/sndstate.h"

namespace {

// Plays one music stream at a time from a list whose head is the current music and whose other
// entries wait. MusicCreate appends an entry and normally starts stopping the head; MusicUpdate,
// which must be called repeatedly, advances only the head through open, loading, playing, stopping
// and done, then destroys it and hands over to the newest entry. The sound comes either from a
// music plugin or from a file, and both end up as a decode task that yields a device sound. A
// handle object and its music point at each other, and whichever goes first clears the other's
// pointer.
class CMusicHandle;

struct CMusic {
  TLink<CMusic> m_link;
  CMusicHandle* m_handle = nullptr;
  HDecodeTask m_decodeTask = nullptr;
  SndPlayRecord m_info;
  SndDeviceSound* m_buffer = nullptr;
  uint32_t m_state = MUSIC_OPEN;
  HFile m_file = nullptr;
  SndWaveFormat m_format{};
  const void* m_fileData = nullptr;
  uint32_t m_fileBytes = 0;
  uint32_t m_lastEnvelopeMs = 0;
  uint32_t m_fadeMs = MUSIC_FADE_MS;
  wchar* m_name = nullptr;
};

// m_music is null when sound was off at creation or once the music has been destroyed, so a valid
// handle may have nothing behind it.
class CMusicHandle final : public CHandleObject {
 public:
  ~CMusicHandle() override;
  CMusic* m_music = nullptr;
};

struct MusicState {
  LIST_DECLARE(CMusic, m_link) list;
  // Handed to the plugin by Open. Slot 0 keeps its 1; MusicSetRequest fills slots 1 and 2,
  // MusicSetScriptRequest slots 3 to 5.
  uint32_t request[6] = {1, 0, 0, 0, 0, 0};
};

// Built on first use and never deleted, so no static destructor tears the list down at exit.
MusicState& State() {
  static MusicState* state = new MusicState;
  return *state;
}

SndDevice* Device() { return SndCurrentDevice(); }

// Asserts that the handle itself is valid, but may still return null, which callers must check.
CMusic* MusicOf(HMusic handle) {
  auto* object = HandleGet<CMusicHandle>(handle, MUSIC_HANDLE_KEY);
  ASSERTMSG(object, "handle");
  return object->m_music;
}

int32_t FinalVolume(const CMusic* music) {
  const SndCategory* category = SndCategoryLookup(music->m_info.category);
  return SndComputeVolume(music->m_info.flags & SND_FLAG_TYPE_MASK, music->m_info.volume,
                          music->m_info.ownVolume, category->GetVolume());
}

// Before a buffer exists only the stored value changes; Load computes it again just before
// playing.
void RefreshVolume(CMusic* music) {
  music->m_info.finalVolume = FinalVolume(music);
  if (music->m_buffer) Device()->SetVolume(music->m_buffer, music->m_info.finalVolume);
}

void Destroy(CMusic* music) {
  if (music->m_handle) music->m_handle->m_music = nullptr;
  music->m_handle = nullptr;
  // Must come before the file is closed, as the lock belongs to that file.
  if (music->m_fileData) FileUnlock(music->m_file, music->m_fileData);
  music->m_fileData = nullptr;
  if (music->m_decodeTask) {
    // The callback's data is this music, deleted below, so it is detached before the task is
    // closed.
    SndDecodeSetCallback(music->m_decodeTask, nullptr, nullptr);
    HandleClose(music->m_decodeTask);
  }
  HandleCloseSafe(music->m_file);
  if (music->m_buffer) Device()->Release(music->m_buffer);
  FREE(music->m_name);
  delete music;  // unlinks
}

// Completes the stop begun in Stop: the next MusicUpdate sees MUSIC_DONE and destroys the music.
void OnTaskEnd(void* data) {
  auto* music = static_cast<CMusic*>(data);
  if (music == State().list.Head() && music->m_state == MUSIC_STOPPING) music->m_state = MUSIC_DONE;
}

// Gives up the device sound at once but keeps the music listed while its decode task winds down.
// Without a task, as for a queued music that was never opened, it is done immediately. Repeated
// calls do nothing.
void Stop(CMusic* music) {
  if (music->m_state == MUSIC_STOPPING || music->m_state == MUSIC_DONE) return;
  if (music->m_buffer) {
    if (Device()->IsPlaying(music->m_buffer))
      SndDecodeFade(music->m_buffer, music->m_fadeMs, music->m_info.finalVolume);
    Device()->Release(music->m_buffer);
    music->m_buffer = nullptr;
  }
  if (music->m_decodeTask) {
    SndDecodeSetCallback(music->m_decodeTask, OnTaskEnd, music);
    music->m_state = MUSIC_STOPPING;
  } else {
    music->m_state = MUSIC_DONE;
  }
}

// Step functions return 1 to keep the music and 0 to have MusicUpdate destroy it. The plugin is
// tried first unless SND_FLAG_MUSIC is set; the file is opened only if no decode task came of
// that.
uint32_t Open(CMusic* music) {
  if (!(music->m_info.flags & SND_FLAG_MUSIC)) {
    if (MusicPluginContext* context = MusicPluginStart(State().request)) {
      music->m_decodeTask = SndDecodeCreatePluginStream(context);
      music->m_info.volume = MusicPluginGetVolume(context);
    }
  }
  if (!music->m_decodeTask) {
    unsigned error = 0;
    music->m_file = FileOpen(music->m_name, FILE_OPEN_READ | FILE_OPEN_SHARED_READ, &error);
    if (!music->m_file) {
      CFileDisplayName display(music->m_name);
      LogMsg(2, u"Music '%s' failed to open (%d)", display.Get(), int(error));
      return 0;
    }
  }
  music->m_state = MUSIC_LOADING;
  return 1;
}

// Runs once per update until the sound is ready. A file takes two stages: when its data is ready a
// decode task is created, and later calls take the branch above and poll that task, which a plugin
// stream has from the start.
uint32_t Load(CMusic* music) {
  if (music->m_decodeTask) {
    SndDeviceSound* sound = nullptr;
    uint32_t bytes = 0;
    SndWaveFormat format{};
    if (!SndDecodeGetResult(&music->m_decodeTask, &sound, &bytes, &format)) return 1;
    if (!sound) return 0;
    music->m_buffer = sound;
    music->m_format = format;
    music->m_info.finalVolume = FinalVolume(music);
    Device()->Play(&music->m_info, &music->m_format, sound);
    music->m_lastEnvelopeMs = SndTimeGetMs();
    music->m_state = MUSIC_PLAYING;
    return 1;
  }
  if (!FileIsReady(music->m_file)) return 1;
  unsigned bytes = 0;
  const void* data = FileLock(music->m_file, &bytes);
  // Stored before the checks below, so that Destroy unlocks the data even when it is rejected.
  music->m_fileData = data;
  music->m_fileBytes = bytes;
  if (!data || !bytes || RiffGetType(bytes, data) == SND_SCRIPT_RIFF_TYPE) return 0;
  music->m_decodeTask = SndDecodeCreate(music->m_file, data, bytes, SND_FLAG_STREAMING, nullptr);
  ASSERTMSG(music->m_decodeTask, "m_decodeTask");
  return 1;
}

uint32_t PlayStep(CMusic* music) {
  if (!music->m_buffer) return 1;
  const uint32_t now = SndTimeGetMs();
  // Unsigned subtraction stays right when the millisecond clock wraps.
  const uint32_t ms = now - music->m_lastEnvelopeMs;
  // The envelope moves in steps of at least 50 ms: with updates 16 ms apart, nothing happens at
  // 16, 32 and 48, and at 64 it advances by the full 64.
  if (ms > 49) {
    music->m_lastEnvelopeMs = now;
    SndPlayRecord& info = music->m_info;
    if (info.flags & SND_FLAG_VOLUME_ENVELOPE) {
      const int32_t volume = int32_t(info.volumeEnvelope.Advance(ms));
      if (volume != info.volume) {
        info.volume = volume;
        RefreshVolume(music);
      }
      if (info.volumeEnvelope.Finished()) info.flags &= ~SND_FLAG_VOLUME_ENVELOPE;
    }
  }
  // A sound that ended by itself takes the same path as a stopped one, without the fade.
  if (!Device()->IsPlaying(music->m_buffer)) Stop(music);
  return 1;
}

uint32_t Step(CMusic* music) {
  switch (music->m_state) {
    case MUSIC_OPEN: return Open(music);
    case MUSIC_LOADING: return Load(music);
    case MUSIC_PLAYING: return PlayStep(music);
    case MUSIC_STOPPING: return 1;
    case MUSIC_DONE: return 0;
    default: ASSERTMSG(false, "No valid case for switch variable 'm_state'"); return 0;
  }
}

// Every music but the current one destroyed.
void DestroyQueued() {
  MusicState& state = State();
  CMusic* current = state.list.Head();
  while (CMusic* next = current ? state.list.Next(current) : nullptr) Destroy(next);
}

}  // namespace

// Destroying the handle object stops its music but doesn't delete it; the list still owns it until
// MusicUpdate or a destroy call removes it.
CMusicHandle::~CMusicHandle() {
  CMusic* music = m_music;
  if (!music) return;
  music->m_handle = nullptr;
  Stop(music);
}

HMusic MusicCreate(const wchar* path, const SndPlayRecord* info) {
  ASSERTMSG(!(info->flags & SND_FLAG_NO_HANDLE), "!(info.flags & SND_FLAG_NO_HANDLE)");
  auto* object = new CMusicHandle;
  HMusic handle = HandleCreate(object, "HMusic", MUSIC_HANDLE_KEY, nullptr, nullptr);
  // With sound off the caller still gets a valid handle, one that MusicIsActive reports as
  // inactive.
  if (SndIsOff()) return handle;
  MusicState& state = State();
  auto* music = new CMusic;
  ASSERTMSG(!music->m_buffer, "!m_buffer");
  music->m_info.CopyFrom(*info);
  music->m_info.flags |= SND_FLAG_STREAMING | SND_FLAG_CATEGORY;
  music->m_info.category = SND_CATEGORY_MUSIC;
  music->m_name = StrDup(path);
  music->m_handle = object;
  object->m_music = music;
  if (CMusic* current = state.list.Head()) {
    // A current music with SND_FLAG_NO_INTERRUPT plays to its end while the new one waits.
    if (!(current->m_info.flags & SND_FLAG_NO_INTERRUPT)) Stop(current);
  }
  state.list.InsertTail(music);
  // Only the newest queued stream can ever play: the oldest queued ones go.
  unsigned queued = 0;
  for (CMusic* m = state.list.Head(); m; m = state.list.Next(m)) ++queued;
  // The new music is already listed, so the count is at least 1 and leaving out the head can't
  // wrap. Each pass destroys the entry right after the head, which is the oldest queued one.
  for (--queued; queued > MUSIC_MAX_QUEUED; --queued) Destroy(state.list.Next(state.list.Head()));
  return handle;
}

bool MusicIsActive(HMusic handle) {
  auto* object = HandleGet<CMusicHandle>(handle, MUSIC_HANDLE_KEY);
  return object && object->m_music;
}

void MusicSetVolume(HMusic handle, float volume) {
  CMusic* music = MusicOf(handle);
  if (!music) return;
  music->m_info.ownVolume = SndVolumeToDb(volume);
  RefreshVolume(music);
}

// Only the current music needs this, since queued ones read the category volume when Load starts
// them.
void MusicOnTypeVolume(uint32_t type) {
  if (type != 3) return;
  if (CMusic* current = State().list.Head()) RefreshVolume(current);
}

void MusicFadeAll() {
  // Queued musics go first, so that none takes over when the current one has faded.
  DestroyQueued();
  if (CMusic* current = State().list.Head()) Stop(current);
}

void MusicStopAll(uint32_t fadeMs) {
  if (fadeMs > MUSIC_MAX_FADE_MS) fadeMs = MUSIC_MAX_FADE_MS;
  DestroyQueued();
  if (CMusic* current = State().list.Head()) {
    // Set before Stop, which reads it. A music already stopping keeps the fade it started with.
    current->m_fadeMs = fadeMs;
    Stop(current);
  }
}

void MusicDestroyAll() {
  MusicState& state = State();
  while (CMusic* music = state.list.Head()) Destroy(music);
}

// Advances the head by one step. When it ends, everything but the newest entry is dropped: with A,
// B and C listed, A's end also destroys B, and C is opened on the next call.
void MusicUpdate() {
  MusicState& state = State();
  CMusic* current = state.list.Head();
  if (!current) return;
  if (Step(current)) return;
  Destroy(current);
  CMusic* newest = state.list.Tail();
  if (!newest) return;
  while (CMusic* music = state.list.Head()) {
    if (music == newest) break;
    Destroy(music);
  }
}

uint32_t MusicGetStateParam() { return SndGetParam(SND_PARAM_MUSIC_MAP); }

// A null pointer leaves its slot unchanged. New values count from the next Open; a stream already
// started isn't affected.
void MusicSetRequest(const uint32_t* musicState, const uint32_t* mapId) {
  MusicState& state = State();
  if (musicState) state.request[1] = *musicState;
  if (mapId) state.request[2] = *mapId;
}

void MusicSetScriptRequest(uint32_t a, uint32_t b, uint32_t c) {
  MusicState& state = State();
  state.request[3] = a;
  state.request[4] = b;
  state.request[5] = c;
}

void MusicGetRequest(uint32_t request[6]) {
  for (unsigned i = 0; i < 6; ++i) request[i] = State().request[i];
}

unsigned MusicCount() {
  unsigned n = 0;
  MusicState& state = State();
  for (CMusic* m = state.list.Head(); m; m = state.list.Next(m)) ++n;
  return n;
}

// An empty list also reports MUSIC_DONE, just like a finished head that awaits destruction.
uint32_t MusicCurrentState() {
  CMusic* current = State().list.Head();
  return current ? current->m_state : MUSIC_DONE;
}

uint32_t MusicGetFadeMs(HMusic handle) {
  CMusic* music = MusicOf(handle);
  return music ? music->m_fadeMs : 0;
}

bool MusicIsCurrent(HMusic handle) {
  CMusic* music = MusicOf(handle);
  return music && music == State().list.Head();
}
