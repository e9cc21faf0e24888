// The sound-kit stand-in over the mixer. One lock of the stand-in guards the
// systems' records, the sounds and the channel table; the mixer's lock is taken
// inside it, and nothing is called out while it is held.
#include "platform/audio/soundkit.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "base/os/exe/mem.h"
#include "base/rtl/log.h"
#include "platform/audio/standin.h"

// Plays raw PCM sounds on a software mixer through numbered channel handles. A system is created,
// configured, then initialised, which opens the mixer; only after that can it make and play
// sounds. Each play takes a slot in one table shared by all systems, gives it a mixer voice and
// returns a handle that stops matching once the slot is freed. Channel calls look the handle up
// under the shared lock and pass changes to the voice, except 3-D settings, which wait in the slot
// for an update or an unpause. Sound data is edited through a staging copy that is written back on
// unlock.
struct KitSound {
  KitSystem* system = nullptr;
  AudioBuffer* buffer = nullptr;
  uint32_t bytes = 0;
  uint32_t mode = 0;
  uint8_t* staging = nullptr;  // the open lock's bytes (null: none open)
  uint32_t lockOffset = 0;
  uint32_t lockLength1 = 0;
  uint32_t lockLength2 = 0;
};

// One output with its settings and sounds. The mix settings can change only until initialised is
// set, because the output is opened with them.
struct KitSystem {
  bool initialised = false;
  AudioStandInOutput out;
  std::vector<KitDriverInfo> drivers;
  // Runs parallel to drivers and owns the text. Names are answered from here, not from the name
  // pointer inside KitDriverInfo.
  std::vector<std::string> driverNames;
  // The system owns these sounds; any still listed when it is released are destroyed with it.
  std::vector<KitSound*> sounds;
  // Kept for the report only; it does not limit how many channels can play.
  int softwareChannels = 32;
  int speakerMode = KIT_SPEAKER_STEREO;
  uint32_t mixSamples = 1024;
  int mixBuffers = 4;
  int output = 0;
  // Of the three 3-D factors only rolloffScale reaches the voices; doppler and distanceFactor are
  // just reported.
  float doppler = 1.0f;
  float distanceFactor = 1.0f;
  float rolloffScale = 1.0f;
  bool listenerDirty = false;
  float listenerPosition[3] = {0, 0, 0};
  float listenerForward[3] = {0, 1, 0};
  float listenerUp[3] = {0, 0, -1};
};

namespace {

// One entry of the channel table. A slot with a sound also has a voice, which it owns until
// FreeSlot.
struct ChannelSlot {
  // Goes up each time the slot is freed, which is what makes old handles fail.
  uint32_t generation = 1;
  KitSystem* system = nullptr;
  KitSound* sound = nullptr;  // null: the slot is free
  AudioVoice* voice = nullptr;
  bool paused = false;
  // Set at the first play. Without it a voice created paused and never played could not be told
  // from one that has finished.
  bool started = false;
  bool looping = false;
  bool has3d = false;
  bool dirty3d = false;
  Audio3d settings3d{};
};

std::recursive_mutex s_lock;
// Slots are reused and the table never shrinks. KitSystemPlaySound may grow it, which can move
// every slot, so no slot pointer or reference may be kept once the lock is released.
std::vector<ChannelSlot> s_channels;
std::vector<KitDriverInfo> s_testDrivers;
std::vector<std::string> s_testNames;
bool s_testDriversSet = false;

// A handle holds the slot number in its low 20 bits and the low 12 bits of the generation above
// them.
constexpr uint32_t kIndexBits = 20;
constexpr uint32_t kIndexMask = (1u << kIndexBits) - 1;

// Stores index + 1 so that no handle is ever 0, the value for no channel. Slot 0 at generation 1
// gives 0x100001.
KitChannel MakeHandle(uint32_t index, uint32_t generation) {
  return ((generation & 0xFFF) << kIndexBits) | (index + 1);
}

// Returns the slot only while the handle's generation is still the current one. Handle 0, a number
// past the table, a free slot and a reused slot all give null. Call it with s_lock held, and use
// the result only under that lock.
ChannelSlot* FindSlot(KitChannel channel) {
  uint32_t index = (channel & kIndexMask);
  if (!index || index > s_channels.size()) return nullptr;
  ChannelSlot& slot = s_channels[index - 1];
  if (!slot.sound || ((slot.generation & 0xFFF) != channel >> kIndexBits)) return nullptr;
  return &slot;
}

// Destroys the voice and clears the slot, but carries the generation over, one higher. Resetting
// it to 1 would let old handles match again.
void FreeSlot(ChannelSlot& slot) {
  if (slot.voice) AudioVoiceDestroy(slot.voice);
  uint32_t generation = slot.generation + 1;
  slot = ChannelSlot{};
  slot.generation = generation;
}

// A slot ends once its voice has finished (never while paused).
bool SlotEnded(const ChannelSlot& slot) {
  return slot.sound && slot.started && !slot.paused && !AudioVoiceIsPlaying(slot.voice);
}

void Apply3d(ChannelSlot& slot) {
  if (!slot.has3d) return;
  // Works on a copy, so the system's rolloff is read afresh each time and the slot's own settings
  // stay as the caller gave them.
  Audio3d s = slot.settings3d;
  s.rolloff = slot.system->rolloffScale;
  AudioVoiceSet3d(slot.voice, &s);
  slot.dirty3d = false;
}

// Written as a greater-than test because any comparison with NaN is false, which sends NaN to
// silence. A volume of 1.5 becomes 1.
float Gain(float volume) { return volume > 0.0f ? std::min(volume, 1.0f) : 0.0f; }  // NaN: 0

// Null passes, meaning a vector that was not given; a caller that needs one has to check for null
// itself.
bool Finite3(const float* v) {
  return !v || (std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]));
}

}  // namespace

bool KitSystemCreate(KitSystem** system) {
  if (!system) return false;
  *system = nullptr;
  // Paired with AudioStandInStop in KitSystemRelease.
  if (!AudioStandInStart()) return false;
  // Built with placement new in memory from ALLOC, so it must end with an explicit destructor call
  // and FREE, never with delete. Sounds follow the same rule.
  auto* sys = new (ALLOC(sizeof(KitSystem))) KitSystem;
  std::lock_guard<std::recursive_mutex> hold(s_lock);
  if (s_testDriversSet) {
    // Copies the lists, so a later KitTestSetDrivers does not change this system.
    for (size_t i = 0; i < s_testDrivers.size(); ++i) {
      sys->driverNames.push_back(s_testNames[i]);
      sys->drivers.push_back(s_testDrivers[i]);
    }
  } else {
    const KitCaps caps{0, 8000, 48000, KIT_SPEAKER_STEREO};
    sys->driverNames = {"Primary Sound Driver", AudioStandInDeviceName()};
    sys->drivers = {{nullptr, caps}, {nullptr, caps}};
  }
  *system = sys;
  return true;
}

// Tears down from the top: voices, then the buffers they play, then the output whose mixer made
// both. Every sound of the system dies here as well, so the caller must not release one
// afterwards.
bool KitSystemRelease(KitSystem* sys) {
  if (!sys) return false;
  {
    // The block ends the lock before the output is closed and the system freed.
    std::lock_guard<std::recursive_mutex> hold(s_lock);
    for (ChannelSlot& slot : s_channels)
      if (slot.sound && slot.system == sys) FreeSlot(slot);
    for (KitSound* sound : sys->sounds) {
      AudioBufferRelease(sound->buffer);
      if (sound->staging) FREE(sound->staging);
      sound->~KitSound();
      FREE(sound);
    }
    sys->sounds.clear();
  }
  AudioStandInClose(&sys->out);
  AudioStandInStop();
  sys->~KitSystem();
  FREE(sys);
  return true;
}

bool KitSystemGetNumDrivers(KitSystem* sys, int* count) {
  if (!sys || !count) return false;
  *count = int(sys->drivers.size());
  return true;
}

// Refuses an id outside the list; size is the room in name, including the terminator.
bool KitSystemGetDriverName(KitSystem* sys, int id, char* name, int size) {
  if (!sys || !name || size <= 0 || id < 0 || size_t(id) >= sys->drivers.size()) return false;
  AudioCopyName(name, uint32_t(size), sys->driverNames[size_t(id)].c_str());
  return true;
}

bool KitSystemGetDriverCaps(KitSystem* sys, int id, KitCaps* caps) {
  if (!sys || !caps || id < 0 || size_t(id) >= sys->drivers.size()) return false;
  *caps = sys->drivers[size_t(id)].caps;
  return true;
}

bool KitSystemSetSoftwareChannels(KitSystem* sys, int count) {
  if (!sys || sys->initialised || count < 0) return false;
  sys->softwareChannels = count;
  return true;
}

bool KitSystemSetSpeakerMode(KitSystem* sys, int mode) {
  if (!sys || sys->initialised) return false;
  sys->speakerMode = mode;
  return true;
}

bool KitSystemSetMixBuffer(KitSystem* sys, uint32_t samples, int count) {
  if (!sys || sys->initialised || !samples || count <= 0) return false;
  sys->mixSamples = samples;
  sys->mixBuffers = count;
  return true;
}

bool KitSystemSetOutput(KitSystem* sys, int type) {
  if (!sys || sys->initialised) return false;
  // Only the two known types are accepted, and a refused one leaves the earlier choice in place.
  // The type is recorded and does not affect how the output is opened.
  if (type != KIT_OUTPUT_WINMM && type != KIT_OUTPUT_ASIO) return false;
  sys->output = type;
  return true;
}

// maxChannels must be positive but is not stored, since the channel table grows as needed. If the
// output fails to open, initialised stays false and the settings can still be changed.
bool KitSystemInit(KitSystem* sys, int maxChannels, uint32_t) {
  if (!sys || sys->initialised || maxChannels <= 0) return false;
  if (!AudioStandInOpen(&sys->out, sys->mixSamples, uint32_t(sys->mixBuffers))) return false;
  sys->initialised = true;
  return true;
}

bool KitSystemGetHardwareChannels(KitSystem* sys, int* twoD, int* threeD, int* total) {
  if (!sys || !sys->initialised) return false;
  // Everything is mixed in software, so each count is 0. A caller may pass null for a count it
  // does not want.
  if (twoD) *twoD = 0;
  if (threeD) *threeD = 0;
  if (total) *total = 0;
  return true;
}

bool KitSystemSet3dSettings(KitSystem* sys, float doppler, float distanceFactor,
                            float rolloffScale) {
  if (!sys || !sys->initialised) return false;
  std::lock_guard<std::recursive_mutex> hold(s_lock);
  sys->doppler = doppler;
  sys->distanceFactor = distanceFactor;
  sys->rolloffScale = rolloffScale;
  // The new rolloff reaches playing 3-D voices at the next update, not here.
  for (ChannelSlot& slot : s_channels)
    if (slot.sound && slot.system == sys && slot.has3d) slot.dirty3d = true;
  return true;
}

// Sends the listener and the waiting 3-D settings to the mixer under one hold of the lock. Only
// what was marked dirty is sent.
bool KitSystemUpdate(KitSystem* sys) {
  if (!sys || !sys->initialised) return false;
  std::lock_guard<std::recursive_mutex> hold(s_lock);
  if (sys->listenerDirty) {
    AudioMixerSetListener(sys->out.mixer, sys->listenerPosition, sys->listenerForward,
                          sys->listenerUp);
    sys->listenerDirty = false;
  }
  for (ChannelSlot& slot : s_channels)
    if (slot.sound && slot.system == sys && slot.dirty3d) Apply3d(slot);
  return true;
}

// Each vector is optional, and null keeps the earlier value. All are checked before any is copied,
// so a refused call changes nothing. The velocity is ignored, and 0 is the only listener.
bool KitSystemSetListener(KitSystem* sys, int listener, const float* position, const float*,
                          const float* forward, const float* up) {
  if (!sys || !sys->initialised || listener != 0) return false;
  if (!Finite3(position) || !Finite3(forward) || !Finite3(up)) return false;
  std::lock_guard<std::recursive_mutex> hold(s_lock);
  if (position) std::memcpy(sys->listenerPosition, position, sizeof(sys->listenerPosition));
  if (forward) std::memcpy(sys->listenerForward, forward, sizeof(sys->listenerForward));
  if (up) std::memcpy(sys->listenerUp, up, sizeof(sys->listenerUp));
  sys->listenerDirty = true;
  return true;
}

bool KitSystemCreateSound(KitSystem* sys, const void* data, uint32_t mode,
                          const KitCreateInfo* info, KitSound** sound) {
  if (!sound) return false;
  *sound = nullptr;
  // The size field must hold 108, not sizeof(KitCreateInfo), which is smaller: five 4-byte fields.
  if (!sys || !sys->initialised || !data || !info || info->size != KIT_CREATE_INFO_SIZE) return false;
  // Both bits are required, since data is taken as raw samples in memory with no header to parse.
  if ((mode & (KIT_OPEN_MEMORY | KIT_OPEN_RAW)) != (KIT_OPEN_MEMORY | KIT_OPEN_RAW)) return false;
  if (info->format != KIT_FORMAT_PCM16 || info->channels <= 0 || info->defaultFrequency <= 0)
    return false;
  AudioBuffer* buffer = AudioBufferCreate(sys->out.mixer, uint32_t(info->channels),
                                          uint32_t(info->defaultFrequency), info->length, data);
  if (!buffer) return false;
  auto* s = new (ALLOC(sizeof(KitSound))) KitSound;
  s->system = sys;
  s->buffer = buffer;
  s->bytes = info->length;
  s->mode = mode;
  std::lock_guard<std::recursive_mutex> hold(s_lock);
  // Listing the sound lets the system destroy it if the caller never does.
  sys->sounds.push_back(s);
  *sound = s;
  return true;
}

bool KitSystemPlaySound(KitSystem* sys, KitSound* sound, bool paused, KitChannel* channel) {
  if (!channel) return false;
  *channel = 0;
  if (!sys || !sys->initialised || !sound || sound->system != sys) return false;
  std::lock_guard<std::recursive_mutex> hold(s_lock);
  // The table's size stands for no free slot found yet.
  size_t index = s_channels.size();
  for (size_t i = 0; i < s_channels.size(); ++i) {
    ChannelSlot& slot = s_channels[i];
    // This sweep is what recycles finished channels, those of other systems too. It runs through
    // the whole table even after a slot is found, then the lowest free one is taken. If slot 1
    // ended at generation 1, it comes back at generation 2 with the handle 0x200002.
    if (slot.sound && SlotEnded(slot)) FreeSlot(slot);
    if (!slot.sound && index == s_channels.size()) index = i;
  }
  if (index == s_channels.size()) {
    // index + 1 has to fit in the handle's 20 bits, so the highest usable index is 0xFFFFE.
    if (index >= kIndexMask) return false;
    s_channels.emplace_back();
  }
  // Taken only after the table may have grown, because growth can move the slots.
  ChannelSlot& slot = s_channels[index];
  slot.system = sys;
  slot.sound = sound;
  slot.voice = AudioVoiceCreate(sys->out.mixer, sound->buffer);
  slot.looping = (sound->mode & KIT_LOOP_NORMAL) != 0;
  slot.paused = paused;
  slot.has3d = (sound->mode & KIT_3D) != 0;
  if (slot.has3d) {
    slot.settings3d = Audio3d{{0, 0, 0}, 1.0f, 10000.0f, 1.0f, false};
    slot.dirty3d = true;
  }
  // A channel that starts paused gets its voice but does not play it, so volume, pan and 3-D
  // settings can be made before the first sample is heard. KitChannelSetPaused then starts it.
  if (!paused) {
    Apply3d(slot);
    AudioVoicePlay(slot.voice, 0, slot.looping);
    slot.started = true;
  }
  *channel = MakeHandle(uint32_t(index), slot.generation);
  return true;
}

// Gives the caller a private copy of a range that may run past the end and wrap to the start. For
// a sound of 100 bytes, offset 80 and length 50 give 20 bytes from 80 as part 1 and 30 bytes from
// 0 as part 2. Without a wrap part 2 stays null with length 0.
bool KitSoundLock(KitSound* sound, uint32_t offset, uint32_t length, void** part1, void** part2,
                  uint32_t* length1, uint32_t* length2) {
  if (!sound || !part1 || !part2 || !length1 || !length2) return false;
  *part1 = *part2 = nullptr;
  *length1 = *length2 = 0;
  std::lock_guard<std::recursive_mutex> hold(s_lock);
  // One lock at a time per sound. The range may wrap once but not exceed the sound, so neither
  // part reads past the buffer.
  if (sound->staging || offset >= sound->bytes || !length || length > sound->bytes) return false;
  // The staging copy starts as the sound's bytes, so a lock also reads them.
  sound->staging = static_cast<uint8_t*>(ALLOC(length));
  sound->lockOffset = offset;
  sound->lockLength1 = std::min(length, sound->bytes - offset);
  sound->lockLength2 = length - sound->lockLength1;
  AudioMixerRead(sound->buffer, offset, sound->lockLength1, sound->staging);
  // The wrapped part sits directly after the first in the same allocation, which is where
  // KitSoundUnlock expects it.
  AudioMixerRead(sound->buffer, 0, sound->lockLength2, sound->staging + sound->lockLength1);
  *part1 = sound->staging;
  *length1 = sound->lockLength1;
  if (sound->lockLength2) {
    *part2 = sound->staging + sound->lockLength1;
    *length2 = sound->lockLength2;
  }
  return true;
}

bool KitSoundUnlock(KitSound* sound, void* part1, void* part2, uint32_t length1,
                    uint32_t length2) {
  if (!sound) return false;
  std::lock_guard<std::recursive_mutex> hold(s_lock);
  // A wrong first pointer leaves the lock open, so the right one can still close it.
  if (!sound->staging || part1 != sound->staging) return false;
  bool ok = true;
  // Lengths below the locked ones are fine and write only that many bytes of each part. Larger
  // ones, or a wrong second pointer, write nothing.
  if (length1 > sound->lockLength1 || length2 > sound->lockLength2 ||
      (length2 && part2 != sound->staging + sound->lockLength1)) {
    ok = false;
  } else {
    if (length1) ok = AudioMixerWrite(sound->buffer, sound->lockOffset, length1, sound->staging);
    if (ok && length2)
      ok = AudioMixerWrite(sound->buffer, 0, length2, sound->staging + sound->lockLength1);
  }
  // The lock closes here even when the lengths were refused or a write failed; the edits are then
  // lost and the sound must be locked again.
  FREE(sound->staging);
  sound->staging = nullptr;
  return ok;
}

bool KitSoundRelease(KitSound* sound) {
  if (!sound) return false;
  std::lock_guard<std::recursive_mutex> hold(s_lock);
  // Voices go before the buffer they read, and freeing the slots makes all handles to this sound
  // fail.
  for (ChannelSlot& slot : s_channels)
    if (slot.sound == sound) FreeSlot(slot);
  auto& sounds = sound->system->sounds;
  // Taken off the list so that KitSystemRelease does not destroy it a second time.
  sounds.erase(std::remove(sounds.begin(), sounds.end(), sound), sounds.end());
  AudioBufferRelease(sound->buffer);
  if (sound->staging) FREE(sound->staging);
  sound->~KitSound();
  FREE(sound);
  return true;
}

bool KitChannelSetVolume(KitChannel channel, float volume) {
  std::lock_guard<std::recursive_mutex> hold(s_lock);
  ChannelSlot* slot = FindSlot(channel);
  if (!slot) return false;
  float gain = Gain(volume);
  // Turns a linear gain into hundredths of a decibel: 1 gives 0 and 0.5 gives -602. Zero takes the
  // minimum directly, as its logarithm is minus infinity.
  int32_t db = gain <= 0.0f ? AUDIO_VOLUME_MIN : int32_t(std::lround(2000.0 * std::log10(gain)));
  AudioVoiceSetVolume(slot->voice, db);
  return true;
}

bool KitChannelSetPan(KitChannel channel, float pan) {
  std::lock_guard<std::recursive_mutex> hold(s_lock);
  ChannelSlot* slot = FindSlot(channel);
  // pan == pan is false only for NaN, which clamp would let through.
  if (!slot || !(pan == pan)) return false;
  AudioVoiceSetPan(slot->voice, std::clamp(pan, -1.0f, 1.0f));
  return true;
}

bool KitChannelSetFrequency(KitChannel channel, float hz) {
  std::lock_guard<std::recursive_mutex> hold(s_lock);
  ChannelSlot* slot = FindSlot(channel);
  // Written as a negated range so that NaN is refused along with rates that are too low or too
  // high.
  if (!slot || !(hz >= 1.0f && hz <= 1.0e6f)) return false;
  AudioVoiceSetRate(slot->voice, uint32_t(std::lround(hz)));
  return true;
}

bool KitChannelSetLoopCount(KitChannel channel, int count) {
  std::lock_guard<std::recursive_mutex> hold(s_lock);
  ChannelSlot* slot = FindSlot(channel);
  // Only the two counts the device uses: -1 for ever, 0 to the end once more.
  if (!slot || (count != -1 && count != 0)) return false;
  slot->looping = count == -1;
  AudioVoiceSetLooping(slot->voice, slot->looping);
  return true;
}

bool KitChannelSet3dMinMaxDistance(KitChannel channel, float minDistance, float maxDistance) {
  std::lock_guard<std::recursive_mutex> hold(s_lock);
  ChannelSlot* slot = FindSlot(channel);
  // The negated comparisons refuse NaN too. Equal distances are allowed.
  if (!slot || !slot->has3d || !(minDistance > 0.0f) || !(maxDistance >= minDistance)) return false;
  slot->settings3d.minDistance = minDistance;
  slot->settings3d.maxDistance = maxDistance;
  slot->dirty3d = true;
  return true;
}

bool KitChannelSet3dAttributes(KitChannel channel, const float* position, const float*) {
  std::lock_guard<std::recursive_mutex> hold(s_lock);
  ChannelSlot* slot = FindSlot(channel);
  // Position is checked for null on its own because Finite3 accepts null.
  if (!slot || !slot->has3d || !position || !Finite3(position)) return false;
  std::memcpy(slot->settings3d.position, position, sizeof(slot->settings3d.position));
  slot->dirty3d = true;
  return true;
}

bool KitChannelSetPaused(KitChannel channel, bool paused) {
  std::lock_guard<std::recursive_mutex> hold(s_lock);
  ChannelSlot* slot = FindSlot(channel);
  if (!slot) return false;
  // Asking for the state it already has does nothing, so a second unpause does not restart the
  // voice.
  if (paused == slot->paused) return true;
  slot->paused = paused;
  if (paused) {
    AudioVoiceStop(slot->voice);
  } else {
    // Settings made while paused are applied before the voice plays, so no frame is heard with the
    // old ones.
    Apply3d(*slot);
    // The first start plays from 0; a later one goes on from the cursor where the pause stopped
    // it.
    AudioVoicePlay(slot->voice, slot->started ? AudioVoiceGetCursor(slot->voice) : 0,
                   slot->looping);
    slot->started = true;
  }
  return true;
}

// A finished channel still answers true with playing false until a later play recycles its slot;
// after that the handle is dead and the call itself answers false.
bool KitChannelIsPlaying(KitChannel channel, bool* playing) {
  if (!playing) return false;
  *playing = false;
  std::lock_guard<std::recursive_mutex> hold(s_lock);
  ChannelSlot* slot = FindSlot(channel);
  if (!slot) return false;
  *playing = slot->paused || AudioVoiceIsPlaying(slot->voice);
  return true;
}

bool KitChannelGetPosition(KitChannel channel, uint32_t* bytes) {
  if (!bytes) return false;
  std::lock_guard<std::recursive_mutex> hold(s_lock);
  ChannelSlot* slot = FindSlot(channel);
  if (!slot) return false;
  *bytes = AudioVoiceGetCursor(slot->voice);
  return true;
}

bool KitChannelStop(KitChannel channel) {
  std::lock_guard<std::recursive_mutex> hold(s_lock);
  ChannelSlot* slot = FindSlot(channel);
  if (!slot) return false;
  // The handle is dead from here on; a stopped channel cannot be resumed.
  FreeSlot(*slot);
  return true;
}

void KitTestSetDrivers(const KitDriverInfo* drivers, int count) {
  std::lock_guard<std::recursive_mutex> hold(s_lock);
  s_testDrivers.clear();
  s_testNames.clear();
  // The flag is separate from the list, so a non-null pointer with a count of 0 gives systems with
  // no drivers at all, while null brings back the default two.
  s_testDriversSet = drivers != nullptr;
  for (int i = 0; drivers && i < count; ++i) {
    s_testDrivers.push_back(drivers[i]);
    s_testNames.emplace_back(drivers[i].name ? drivers[i].name : "");
  }
}

void KitSystemGetReport(KitSystem* sys, KitSystemReport* report) {
  std::lock_guard<std::recursive_mutex> hold(s_lock);
  int live = 0;
  // Finished slots that no play has recycled yet are left out; paused ones count as live.
  for (ChannelSlot& slot : s_channels)
    if (slot.sound && slot.system == sys && !SlotEnded(slot)) ++live;
  *report = KitSystemReport{sys->softwareChannels, sys->speakerMode, sys->mixSamples,
                            sys->mixBuffers,       sys->output,      sys->doppler,
                            sys->distanceFactor,   sys->rolloffScale, live};
}

// The slot still owns the voice, so the pointer is good only until the channel is stopped or
// recycled, or its sound or system released.
AudioVoice* KitChannelVoice(KitChannel channel) {
  std::lock_guard<std::recursive_mutex> hold(s_lock);
  ChannelSlot* slot = FindSlot(channel);
  return slot ? slot->voice : nullptr;
}

uint32_t KitSoundGetMode(KitSound* sound) { return sound->mode; }
