// Sounds and their handles (sndimp.h).
#include "engine/sound/sndimp.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <new>

#include "base/rtl/assert.h"
#include "base/rtl/log.h"
#include "base/rtl/pool.h"
#include "engine/sound/music.h"
#include "engine/sound/sndroom.h"
#include "engine/sound/sndscript.h"
#include "engine/sound/sndstate.h"

namespace {

// Passing volumes, positions, stops and levels on to a script's children
// recurses through scripts that start scripts; deeper than this it stops.
constexpr unsigned kMaxChildDepth = 32;

// A voice-pass candidate: the sort keys beside the sound, so sorting reads
// no sound.
struct Candidate {
  uint32_t key;
  float distanceSq;
  uint32_t index;  // the sound's place in the looping 3-D array (its list order)
};
constexpr uint32_t kNoCandidate = UINT32_MAX;

struct SoundsState {
  PRIQUEUE_DECLARE(CSoundImp, m_liveLink) live;
  PRIQUEUE_DECLARE(CSoundImp, m_scriptLink) scripts;
  LIST_DECLARE(CSoundImp, m_checkLink) check;
  LIST_DECLARE(CSoundImp, m_envelopeLink) envelopes;
  LIST_DECLARE(CSoundImp, m_loop3dLink) loop3d;
  // The looping 3-D list in its order as an array, which the voice pass reads
  // without following links from sound to sound; a destroyed sound leaves a
  // null that the next pass (or a start, once they are many) closes up.
  TArray<CSoundImp*> loop3dOrder{64};
  unsigned loop3dNulls = 0;
  LIST_DECLARE(CSoundImp, m_allLink) all;
  // The sounds of the live queue with a voice and a place in the world, which
  // the source-effect pass reads instead of the whole queue: a sound enters
  // when it gets its voice, leaves when it goes virtual or is destroyed, and
  // the pass drops any that no longer qualify. In no particular order.
  TArray<CSoundImp*> effects{64};
  TArray<CSoundImp*> due{16};  // the pass's sounds due a line-of-sight check
  CBlockPool soundPool;
  CBlockPool handlePool;
  uint32_t count = 0;
  uint32_t streaming = 0;
  // The voice pass's candidates and its merge buffer, kept between passes.
  TArray<Candidate> candidates{64};
  TArray<Candidate> merge{64};
  // The passes so far: a sound's voice rank is its place in the sorted
  // candidates of the pass it records, so the next pass starts from last
  // pass's order.
  uint32_t voicePass = 0;
  uint32_t lastCandidates = 0;
  // What the last pass read besides the looping sounds' own records: the
  // listener and the ranges, and the key and limit of each candidate's
  // category. While these hold and no looping sound came, left, moved or
  // changed its voice outside a pass (voiceDirty), a pass would find what the
  // last one left and change nothing: it is skipped.
  struct VoiceCategory {
    const SndCategory* category;
    uint32_t key;
    int32_t limit;
  };
  static constexpr unsigned kVoiceCategories = 8;
  bool voiceDirty = true;
  bool voiceIncremental = true;
  float voiceHearing[5] = {};
  VoiceCategory voiceCategories[kVoiceCategories] = {};
  unsigned voiceCategoryCount = 0;
  // Script contexts of destroyed sounds, closed one after another so that a
  // chain of scripts starting scripts never recurses.
  TArray<HSndScriptContext> closing{16};
  bool draining = false;
  unsigned depth = 0;
};

SoundsState& State() {
  static SoundsState* state = new SoundsState;
  return *state;
}

// Records a candidate's category among those the voice pass read (its key and
// limit); beyond the room for them, every pass is a full one.
void NoteVoiceCategory(const SndCategory* category) {
  SoundsState& state = State();
  for (unsigned i = 0; i < state.voiceCategoryCount; ++i)
    if (state.voiceCategories[i].category == category) return;
  if (state.voiceCategoryCount == SoundsState::kVoiceCategories) {
    state.voiceDirty = true;
    return;
  }
  state.voiceCategories[state.voiceCategoryCount++] = {category, category->GetKey(),
                                                       category->GetLimit()};
}

// Closes up the nulls of the looping 3-D array.
void CompactLoop3dOrder() {
  SoundsState& state = State();
  CSoundImp** order = state.loop3dOrder.Data();
  unsigned kept = 0;
  for (unsigned i = 0; i < state.loop3dOrder.Count(); ++i) {
    if (!order[i]) continue;
    order[i]->m_loop3dIndex = kept;
    order[kept++] = order[i];
  }
  state.loop3dOrder.SetCount(kept);
  state.loop3dNulls = 0;
}

uint32_t Now() { return SndTimeGetMs(); }
SndDevice* Device() { return SndCurrentDevice(); }

bool NullDevice() { return SndCurrentDevice() == SndNullDevice(); }

bool Is3d(uint32_t flags) { return (flags & (SND_FLAG_3D | SND_FLAG_MOVING)) != 0; }

// A sound the source-effect pass works on: in the live queue, with a voice,
// in 3-D.
bool TakesEffects(const CSoundImp* sound) {
  return sound->m_buffer && Is3d(sound->m_info.flags) && sound->m_liveLink.IsLinked();
}

void EffectsAdd(CSoundImp* sound) {
  if (sound->m_effectIndex != UINT32_MAX || !TakesEffects(sound)) return;
  sound->m_effectIndex = State().effects.Push(sound);
}

void EffectsRemove(CSoundImp* sound) {
  const uint32_t index = sound->m_effectIndex;
  if (index == UINT32_MAX) return;
  TArray<CSoundImp*>& effects = State().effects;
  CSoundImp* last = *effects.Last();
  effects.Data()[index] = last;
  last->m_effectIndex = index;
  effects.SetCount(effects.Count() - 1);
  sound->m_effectIndex = UINT32_MAX;
}

CSoundHandle* HandleObject(HSound sound) {
  auto* handle = HandleGet<CSoundHandle>(sound, SND_HANDLE_KEY);
  ASSERTMSG(handle, "handle");
  return handle;
}

void CloseContext(HSndScriptContext context) {
  SoundsState& state = State();
  state.closing.Push(context);
  if (state.draining) return;
  state.draining = true;
  while (state.closing.Count()) {
    HSndScriptContext next = *state.closing.Last();
    state.closing.SetCount(state.closing.Count() - 1);
    HandleClose(next);
  }
  state.draining = false;
}

// Source effect computed within a pass.
void ComputeSourceEffect(const SndOcclusionPass& pass, CSoundImp* sound) {
  SndComputeOcclusionIn(pass, sound->m_info.position, sound->m_category->GetEffects(),
                        &sound->m_effect, &sound->m_occlusionTarget, &sound->m_occlusionCheck,
                        &sound->m_occlusionMemo);
}

// Source effect computed and handed to the device.
void RefreshSourceEffect(CSoundImp* sound) {
  SndOcclusionPass pass;
  SndOcclusionPassBegin(&pass);
  ComputeSourceEffect(pass, sound);
  if (sound->m_buffer) Device()->SetSourceEffect(sound->m_buffer, &sound->m_effect);
}

inline int32_t ComputeVolume(uint32_t type, int32_t playVolume, int32_t ownVolume,
                             int32_t categoryVolume) {
  if (!g_snd.active && !g_snd.globalFocus) return SND_VOLUME_SILENT;
  ASSERTMSG(type < SND_NUM_TYPES, "(unsigned)type < arrsize(s_volume)");
  const int64_t sum = int64_t(g_snd.volume[type]) + g_snd.fades[type].level + playVolume +
                      ownVolume + categoryVolume;
  if (sum > 0) return 0;
  if (sum < SND_VOLUME_SILENT) return SND_VOLUME_SILENT;
  return int32_t(sum);
}

int32_t FinalVolume(const CSoundImp* sound) {
  return ComputeVolume(sound->m_info.flags & SND_FLAG_TYPE_MASK, sound->m_info.volume,
                       sound->m_info.ownVolume, sound->m_category->GetVolume());
}

// A virtual looping 3-D sound takes a voice (the voice pass). One that gets no
// buffer stays virtual (the cache would otherwise start it a second time).
void GiveVoice(CSoundImp* sound) {
  SoundsState& state = State();
  const bool streaming = (sound->m_info.flags & SND_FLAG_STREAMING) != 0;
  if (!streaming && !sound->m_buffer) {
    sound->m_buffer = sound->m_entry->DuplicateStatic();
    if (!sound->m_buffer) return;
  }
  sound->m_virtual = false;
  state.live.Insert(sound);
  EffectsAdd(sound);
  if (streaming) return;  // a stream keeps playing on its ring
  sound->m_info.finalVolume = FinalVolume(sound);
  RefreshSourceEffect(sound);
  g_snd.changed3d = 1;
  Device()->Play(&sound->m_info, sound->m_entry->GetFormat(), sound->m_buffer);
}

// A sound still waiting for its sample (in the live queue, no voice yet).
bool Waiting(const CSoundImp* sound) {
  return !sound->m_buffer && !sound->m_context && !sound->m_virtual;
}

// By key, then distance, then list order: a total order (candidates' distances
// are never NaN, being below the range), so every sort gives the one order a
// stable sort of the list by key and distance gives.
bool Before(const Candidate& a, const Candidate& b) {
  if (a.key != b.key) return a.key < b.key;
  if (a.distanceSq != b.distanceSq) return a.distanceSq < b.distanceSq;
  return a.index < b.index;
}

// A bottom-up merge sort into a reused scratch array (no allocation once the
// arrays have grown).
void MergeSortCandidates(TArray<Candidate>* items, TArray<Candidate>* scratch) {
  const unsigned n = items->Count();
  if (n < 2) return;
  // Runs of 4 by insertion first: most of the work on short lists.
  Candidate* data = items->Data();
  for (unsigned lo = 0; lo < n; lo += 4) {
    const unsigned hi = lo + 4 < n ? lo + 4 : n;
    for (unsigned i = lo + 1; i < hi; ++i) {
      const Candidate c = data[i];
      unsigned j = i;
      for (; j > lo && Before(c, data[j - 1]); --j) data[j] = data[j - 1];
      data[j] = c;
    }
  }
  if (n <= 4) return;
  scratch->SetCount(n);
  Candidate* src = data;
  Candidate* dst = scratch->Data();
  for (unsigned width = 4; width < n; width *= 2) {
    for (unsigned lo = 0; lo < n; lo += 2 * width) {
      const unsigned mid = lo + width < n ? lo + width : n;
      const unsigned hi = lo + 2 * width < n ? lo + 2 * width : n;
      unsigned i = lo, j = mid, k = lo;
      if (mid < hi && !Before(src[mid], src[mid - 1])) {  // already in order
        for (; i < hi; ++i) dst[i] = src[i];
        continue;
      }
      while (i < mid && j < hi) dst[k++] = Before(src[j], src[i]) ? src[j++] : src[i++];
      while (i < mid) dst[k++] = src[i++];
      while (j < hi) dst[k++] = src[j++];
    }
    Candidate* t = src;
    src = dst;
    dst = t;
  }
  if (src != data)
    for (unsigned i = 0; i < n; ++i) data[i] = src[i];
}

// Sorts candidates already near their order: an insertion sort, which hands
// over to the merge sort once it has more to do than a few shifts per
// candidate. Either way the result is the one order of Before.
void SortNearlySorted(TArray<Candidate>* items, TArray<Candidate>* scratch) {
  const unsigned n = items->Count();
  Candidate* data = items->Data();
  unsigned budget = 8 * n;
  for (unsigned i = 1; i < n; ++i) {
    if (!Before(data[i], data[i - 1])) continue;
    const Candidate c = data[i];
    unsigned j = i;
    for (; j > 0 && Before(c, data[j - 1]); --j) data[j] = data[j - 1];
    data[j] = c;
    const unsigned shifts = i - j;
    if (shifts > budget) {
      MergeSortCandidates(items, scratch);
      return;
    }
    budget -= shifts;
  }
}

// Audible with the listener and ranges read once for a pass (SndIsAudible).
struct Hearing {
  float listener[3];
  float rangeSq;
  float maxDistanceScaleSq;
  Hearing() {
    listener[0] = g_snd.listenerPosition[0];
    listener[1] = g_snd.listenerPosition[1];
    listener[2] = g_snd.listenerPosition[2];
    rangeSq = g_snd.rangeSq;
    maxDistanceScaleSq = g_snd.maxDistanceScaleSq;
  }
  bool Audible(CSoundImp* sound) const {
    const SndPlayInfo& info = sound->m_info;
    if (!(info.flags & SND_FLAG_3D)) return true;
    const float dx = info.position[0] - listener[0], dy = info.position[1] - listener[1],
                dz = info.position[2] - listener[2];
    const float d2 = dx * dx + dy * dy + dz * dz;
    sound->m_distanceSq = d2;
    float r2 = rangeSq;
    if ((info.flags & SND_FLAG_RANGE) && info.range != 0.0f)
      r2 = maxDistanceScaleSq * info.range * info.range;
    return d2 < r2;
  }
};

// Starting: the sound object of a play, made by the cache for its entry.
CSndSound* MakeSound(CSndCacheImp* entry, void* handleObject, const SndPlayInfo* info) {
  SoundsState& state = State();
  const auto* record = static_cast<const SndPlayRecord*>(info);
  auto* sound = new (state.soundPool.Alloc(sizeof(CSoundImp), __FILE__)) CSoundImp;
  ++state.count;
  state.all.InsertTail(sound);
  sound->m_info.CopyFrom(*record);
  SndSourceEffectDefault(&sound->m_effect);
  if (auto* handle = static_cast<CSoundHandle*>(handleObject)) {
    handle->m_sound = sound;
    sound->m_handle = handle;
  }
  sound->m_entry = entry;
  entry->AddSound(sound);
  SndPlayRecord& in = sound->m_info;
  if (!(in.flags & SND_FLAG_CATEGORY)) {
    in.category = SND_CATEGORY_DEFAULT;
    in.flags |= SND_FLAG_CATEGORY;
  }
  if (!(in.flags & SND_FLAG_VOLUME)) in.volume = 0;
  // An envelope flag without keys has nothing to play.
  if (!in.volumeEnvelope.Count()) in.flags &= ~SND_FLAG_VOLUME_ENVELOPE;
  if (!in.frequencyEnvelope.Count()) in.flags &= ~SND_FLAG_FREQUENCY_ENVELOPE;
  if (!in.panEnvelope.Count()) in.flags &= ~SND_FLAG_PAN_ENVELOPE;
  if (in.flags & (SND_FLAG_ENVELOPES | SND_FLAG_LEVEL)) {
    state.envelopes.InsertTail(sound);
    if (in.flags & SND_FLAG_FREQUENCY_ENVELOPE) in.frequency = in.frequencyEnvelope.First();
    if (in.flags & SND_FLAG_PAN_ENVELOPE) in.pan = in.panEnvelope.First();
    if (in.flags & SND_FLAG_VOLUME_ENVELOPE) in.volume = int32_t(in.volumeEnvelope.First());
  }
  sound->m_category = SndCategoryLookup(in.category);
  if (!(in.flags & SND_FLAG_TYPE_MASK)) in.flags |= sound->m_category->GetSoundType();
  in.finalVolume = FinalVolume(sound);
  sound->m_liveLink.m_priority = int32_t(SndRank(in.flags));
  state.live.Insert(sound);
  return sound;
}

}  // namespace

uint32_t SndRank(uint32_t flags) {
  if (flags & SND_FLAG_LOOPING) return 6;
  switch (flags & SND_FLAG_TYPE_MASK) {
    case 4: return 5;
    case 3: return 4;
    case 2: return 3;
    default: break;
  }
  if (flags & SND_FLAG_PRIORITY) return 2;
  return (flags & SND_FLAG_TYPE_MASK) == 1 ? 1 : 0;
}

// --- envelopes

float SndEnvelope::Value(unsigned index) const {
  const SndEnvelopeKey& key = m_keys.Data()[index];
  return m_float ? key.value.f : float(key.value.i);
}

bool SndEnvelope::AddKey(float value, uint32_t time) {
  m_segmentValid = false;
  const unsigned count = m_keys.Count();
  if (count && time < m_keys.Data()[count - 1].time) return false;
  if (count + (count || !time ? 1 : 2) > SND_ENVELOPE_MAX_KEYS) return false;
  SndEnvelopeKey key{};
  if (m_float)
    key.value.f = value;
  else
    key.value.i = int32_t(value);
  if (!count && time) {
    key.time = 0;
    m_keys.Push(key);
  }
  key.time = time;
  m_keys.Push(key);
  return true;
}

void SndEnvelope::Hold(uint32_t from, float value) {
  // The interpolation is monotonic in the elapsed time (each of its steps
  // rounds a monotonic function), and so is its truncation: the times that
  // give the value form one stretch from here. Its end is found by doubling
  // steps, then halving the last one.
  auto same = [this, value](uint32_t elapsed) {
    return float(int32_t(Interpolate(elapsed))) == value;
  };
  uint32_t held = from, differs = m_segmentEnd;
  for (uint64_t step = 1;; step *= 2) {
    const uint64_t probe = uint64_t(held) + step;
    if (probe >= differs) break;
    if (!same(uint32_t(probe))) {
      differs = uint32_t(probe);
      break;
    }
    held = uint32_t(probe);
  }
  while (differs - held > 1) {
    const uint32_t middle = held + (differs - held) / 2;
    if (same(middle))
      held = middle;
    else
      differs = middle;
  }
  m_holdEnd = differs;
  m_holdValue = value;
}

float SndEnvelope::AdvanceKeys(uint32_t ms) {
  ASSERTMSG(m_keys.Count(), "m_keys.Count()");
  m_segmentValid = false;
  m_elapsed = m_elapsed + ms < m_elapsed ? UINT32_MAX : m_elapsed + ms;
  while (m_index + 1 < m_keys.Count()) {
    const SndEnvelopeKey& current = m_keys.Data()[m_index];
    const SndEnvelopeKey& next = m_keys.Data()[m_index + 1];
    if (m_elapsed < next.time) {
      const float a = Value(m_index), b = Value(m_index + 1);
      const float value = a + (b - a) * float(m_elapsed - current.time) /
                                  float(next.time - current.time);
      return m_float ? value : float(int32_t(value));
    }
    ++m_index;
  }
  return Value(m_keys.Count() - 1);
}

float SndEnvelope::First() const {
  ASSERTMSG(m_keys.Count(), "m_keys.Count()");
  return Value(0);
}

void SndEnvelope::Clear() {
  m_segmentValid = false;
  m_keys.Clear();
  m_index = 0;
  m_elapsed = 0;
}

void SndEnvelope::CopyFrom(const SndEnvelope& other) {
  m_segmentValid = false;
  m_keys.SetCount(other.m_keys.Count());
  for (unsigned i = 0; i < other.m_keys.Count(); ++i)
    m_keys.Data()[i] = const_cast<SndEnvelope&>(other).m_keys.Data()[i];
  m_index = other.m_index;
  m_elapsed = other.m_elapsed;
  m_float = other.m_float;
}

void SndPlayRecord::CopyFrom(const SndPlayRecord& other) {
  static_cast<SndPlayInfo&>(*this) = other;
  volumeEnvelope.CopyFrom(other.volumeEnvelope);
  frequencyEnvelope.CopyFrom(other.frequencyEnvelope);
  panEnvelope.CopyFrom(other.panEnvelope);
}

// --- handles

void* CSoundHandle::operator new(size_t bytes) {
  return State().handlePool.Alloc(bytes, __FILE__);
}
void CSoundHandle::operator delete(void* block) { State().handlePool.Free(block); }

CSoundHandle::~CSoundHandle() {
  CSoundImp* sound = m_sound;
  if (!sound) return;
  sound->DetachHandle();
  if ((sound->m_info.flags & SND_FLAG_LOOPING) || sound->m_context ||
      (sound->m_entry && sound->m_entry->HasScript()))
    sound->Destroy();
}

// --- the sound

void CSoundImp::Destroy() {
  SoundsState& state = State();
  DetachHandle();
  if ((m_info.flags & SND_FLAG_STREAMING) && m_buffer) {
    m_entry->GiveBackStreamBytes();
    --state.streaming;
  }
  m_entry->RemoveSound(this);
  if (m_buffer) Device()->Release(m_buffer);
  m_buffer = nullptr;
  if (m_info.flags & SND_FLAG_COUNTED) m_category->RemovePlaying();
  SndRoomEffectRemoveSound(this);
  HSndScriptContext context = m_context;
  m_context = nullptr;
  HandleCloseSafe(m_task);
  m_task = nullptr;
  --state.count;
  EffectsRemove(this);
  if (m_loop3dLink.IsLinked()) {
    state.loop3dOrder.Data()[m_loop3dIndex] = nullptr;
    ++state.loop3dNulls;
    state.voiceDirty = true;
  }
  this->~CSoundImp();  // leaves every list and queue
  state.soundPool.Free(this);
  if (context) CloseContext(context);
}

void CSoundImp::DetachHandle() {
  if (!m_handle) return;
  m_handle->m_sound = nullptr;
  m_handle = nullptr;
}

void CSoundImp::SetPosition(const float* p) {
  if (!(m_info.flags & SND_FLAG_MOVING)) return;
  const float dx = p[0] - m_info.position[0], dy = p[1] - m_info.position[1],
              dz = p[2] - m_info.position[2];
  if (dx * dx + dy * dy + dz * dz < g_snd.preset.moveThreshold) return;
  m_info.position[0] = p[0];
  m_info.position[1] = p[1];
  m_info.position[2] = p[2];
  g_snd.changed3d = 1;
  if (m_loop3dLink.IsLinked()) State().voiceDirty = true;
  if (m_buffer) Device()->SetPosition(m_buffer, p);
  if (m_context) {
    SoundsState& state = State();
    if (state.depth >= kMaxChildDepth) return;
    ++state.depth;
    SndScriptSetPosition(m_context, p);
    --state.depth;
  }
}

void CSoundImp::SetVolume(int32_t volume) {
  m_info.ownVolume = volume;
  RefreshVolume();
}

void CSoundImp::RefreshVolume() {
  const int32_t volume = FinalVolume(this);
  if (volume == m_info.finalVolume) return;
  m_info.finalVolume = volume;
  if (m_buffer) Device()->SetVolume(m_buffer, volume);
}

void CSoundImp::RefreshTypeVolume() { RefreshVolume(); }

bool CSoundImp::PrepareStream() {
  SoundsState& state = State();
  if (!(m_info.flags & SND_FLAG_STREAMING)) {
    m_info.flags |= SND_FLAG_STREAMING;
    m_task = m_entry->CreateDecodeTask();
    if (m_task) return false;
    m_entry->MarkInvalid();  // nothing to stream: Play refuses it
    return true;
  }
  uint32_t bytes = 0;
  if (!m_entry->PollDecodeTask(&m_task, &m_buffer, &bytes)) return false;
  if (m_buffer) {
    m_entry->AddStreamBytes();
    ++state.streaming;
  } else {
    m_entry->MarkInvalid();
  }
  return true;
}

void CSoundImp::MakeVirtual() {
  if (m_context || m_virtual) return;
  m_virtual = true;
  EffectsRemove(this);
  if (m_liveLink.IsLinked()) State().live.Remove(this);
  if (m_buffer && !(m_info.flags & SND_FLAG_STREAMING)) {
    Device()->Release(m_buffer);
    m_buffer = nullptr;
  }
}

bool CSoundImp::Play() {
  SoundsState& state = State();
  ASSERTMSG(m_category, "m_category");
  if (m_evicted) return false;
  const uint32_t now = Now();
  m_startMs = m_envelopeMs = m_levelMs = now;
  m_pendingParams.Free();  // a sample has no script to hand them to
  const SndWaveFormat* format = m_entry->GetFormat();
  if (Is3d(m_info.flags) && format->channels > 1)
    m_info.flags &= ~(SND_FLAG_3D | SND_FLAG_MOVING);
  const bool streaming = (m_info.flags & SND_FLAG_STREAMING) != 0;
  if (Is3d(m_info.flags) && (m_info.flags & SND_FLAG_LOOPING)) {
    state.loop3d.InsertTail(this);
    if (state.loop3dNulls > 64 && state.loop3dNulls > state.loop3dOrder.Count() / 2)
      CompactLoop3dOrder();
    m_loop3dIndex = state.loop3dOrder.Push(this);
    state.voiceDirty = true;
    MakeVirtual();
    return true;
  }
  if (Is3d(m_info.flags) && !streaming && !SndIsAudible(this)) return false;
  const unsigned others = state.live.Count() - (m_liveLink.IsLinked() ? 1 : 0);
  if (others >= SND_MAX_LIVE) {
    CSoundImp* top = state.live.Top();
    if (!top || top == this || m_liveLink.m_priority <= top->m_liveLink.m_priority) return false;
    if (top->m_entry == m_entry && Waiting(top)) {
      // The cache is walking this entry's sounds: the victim is refused when
      // its turn comes instead of being destroyed under the walk.
      top->m_evicted = true;
      top->DetachHandle();
      state.live.Remove(top);
    } else {
      top->Destroy();
    }
  }
  if (!m_category->HasRoom()) return false;
  if (!streaming) {
    ASSERTMSG(!m_buffer, "!m_buffer");
    m_buffer = m_entry->DuplicateStatic();
  }
  if (!m_buffer) return false;
  m_info.flags |= SND_FLAG_COUNTED;
  m_category->AddPlaying();
  if (!(m_info.flags & SND_FLAG_LOOPING)) state.check.InsertTail(this);
  m_info.finalVolume = FinalVolume(this);
  if (Is3d(m_info.flags)) {
    RefreshSourceEffect(this);
    g_snd.changed3d = 1;
  }
  Device()->Play(&m_info, format, m_buffer);
  EffectsAdd(this);
  return true;
}

bool CSoundImp::IsAlive() {
  return m_virtual || m_context || (m_buffer && Device()->IsPlaying(m_buffer));
}

void CSoundImp::StartScript(HSndScriptCode code) {
  SoundsState& state = State();
  ASSERTMSG(!m_buffer, "!m_buffer");
  ASSERTMSG(!m_context, "!m_context");
  m_context = SndScriptContextCreate(code, m_info.position, m_info.range, m_info.flags);
  state.voiceDirty = true;  // a looping sound with a script takes no voice
  for (const SndKeyValue& pair : m_pendingParams) SndScriptSetParam(m_context, pair.key, pair.value);
  m_pendingParams.Free();
  m_startMs = Now();
  if (m_liveLink.IsLinked()) state.live.Remove(this);
  m_scriptLink.m_priority = int32_t(m_startMs);
  state.scripts.Insert(this);
}

float CSoundImp::GetLevel() {
  if (!m_context) return m_entry->GetLevel();
  SoundsState& state = State();
  if (state.depth >= kMaxChildDepth) return 0.0f;
  ++state.depth;
  const float level = SndScriptGetLevel(m_context);
  --state.depth;
  return level;
}

void CSoundImp::ResetScript() {
  if (m_context) SndScriptReset(m_context);
}

void CSoundImp::SetScriptParam(uint32_t key, uint32_t value) {
  if (m_context) {
    SndScriptSetParam(m_context, key, value);
    return;
  }
  // Started already (a sample), or virtual: no script will come.
  if (m_buffer || m_virtual || m_checkLink.IsLinked() || m_loop3dLink.IsLinked()) return;
  for (SndKeyValue& pair : m_pendingParams)
    if (pair.key == key) {
      pair.value = value;
      return;
    }
  if (m_pendingParams.Count() >= SND_SCRIPT_MAX_LOCALS) return;
  m_pendingParams.Push({key, value});
}

// --- starting

HSound SndStartSound(const wchar* path, SndPlayRecord* info, bool* capped) {
  SoundsState& state = State();
  if (capped) *capped = false;
  ASSERTMSG(path, "filename");
  HSound handle = nullptr;
  CSoundHandle* object = nullptr;
  if (info->flags & SND_FLAG_NO_HANDLE) {
    ASSERTMSG(!(info->flags & SND_FLAG_LOOPING), "(info.flags & SND_FLAG_LOOPING) == 0");
    info->flags |= SND_FLAG_HANDLELESS;
  } else {
    object = new CSoundHandle;
    handle = HandleCreate(object, "HSound", SND_HANDLE_KEY, nullptr, nullptr);
  }
  if (NullDevice()) return handle;
  if (info->range == 0.0f) info->flags &= ~SND_FLAG_RANGE;
  if ((info->flags & SND_FLAG_PAN) && (info->flags & SND_FLAG_3D)) info->flags &= ~SND_FLAG_3D;
  if (state.count >= SndMaxSounds()) {
    if (capped)
      *capped = true;
    else
      LOG_MSG_ONCE_A(2, "Sound: %u sounds exist; no more start", SndMaxSounds());
    return handle;
  }
  SndCacheSetSoundCreate(MakeSound);
  SndCachePlay(path, object, info->flags, info);
  return handle;
}

bool SndIsAudible(CSoundImp* sound) { return Hearing().Audible(sound); }

int32_t SndComputeVolume(uint32_t type, int32_t playVolume, int32_t ownVolume,
                         int32_t categoryVolume) {
  return ComputeVolume(type, playVolume, ownVolume, categoryVolume);
}

// --- operations on handles

CSoundImp* SndFromHandle(HSound sound) { return HandleObject(sound)->m_sound; }

void SndStopSound(HSound handle, uint32_t fadeMs) {
  CSoundImp* sound = SndFromHandle(handle);
  if (!sound) return;
  SoundsState& state = State();
  if (sound->m_context) {
    if (state.depth >= kMaxChildDepth) {
      sound->Destroy();
      return;
    }
    ++state.depth;
    SndScriptStop(sound->m_context, fadeMs);
    --state.depth;
    // The children's stops may have ended this sound through its handle.
    sound = SndFromHandle(handle);
    if (!sound) return;
  }
  if (fadeMs && sound->m_buffer) SndDecodeFade(sound->m_buffer, fadeMs, sound->m_info.finalVolume);
  sound->Destroy();
}

void SndSetOwnVolume(HSound handle, float volume) {
  CSoundImp* sound = SndFromHandle(handle);
  if (!sound) return;
  sound->SetVolume(SndVolumeToDb(volume));
  if (sound->m_context) {
    SoundsState& state = State();
    if (state.depth >= kMaxChildDepth) return;
    ++state.depth;
    SndScriptSetVolume(sound->m_context, volume);
    --state.depth;
  }
}

uint32_t SndIsActive(HSound handle) { return SndFromHandle(handle) != nullptr; }

float SndGetLevel(HSound handle) {
  CSoundImp* sound = SndFromHandle(handle);
  return sound ? sound->GetLevel() : 0.0f;
}

void SndDetach(HSound handle) {
  if (CSoundImp* sound = SndFromHandle(handle)) sound->DetachHandle();
}

void SndStart(HSound handle) { HandleObject(handle); }

// --- the update steps

void SndUpdateCheckList() {
  SoundsState& state = State();
  const uint32_t now = Now();
  while (CSoundImp* sound = state.check.Head()) {
    bool alive;
    if (sound->m_info.flags & SND_FLAG_DURATION)
      alive = int64_t(now - sound->m_startMs) < int64_t(sound->m_info.duration);
    else
      alive = sound->IsAlive();
    if (alive) {
      state.check.InsertTail(sound);
      return;
    }
    sound->Destroy();
  }
}

void SndUpdateScripts() {
  SoundsState& state = State();
  const uint32_t now = Now();
  while (CSoundImp* sound = state.scripts.Top()) {
    if (int32_t(uint32_t(sound->m_scriptLink.m_priority) - now) > 0) break;
    const uint32_t delay = SndScriptRun(sound->m_context);
    if (SndScriptTakeSignal(sound->m_context)) SndRoomEffectAddSound(sound);
    if (!delay) {
      sound->Destroy();
      continue;
    }
    state.scripts.SetPriority(sound, int32_t(now + delay));
  }
}

void SndVoicePass() {
  SoundsState& state = State();
  const Hearing hearing;
  const float inputs[5] = {hearing.listener[0], hearing.listener[1], hearing.listener[2],
                           hearing.rangeSq, hearing.maxDistanceScaleSq};
  if (state.voiceIncremental && !state.voiceDirty &&
      std::memcmp(inputs, state.voiceHearing, sizeof(inputs)) == 0) {
    bool same = true;
    for (unsigned i = 0; i < state.voiceCategoryCount && same; ++i) {
      const SoundsState::VoiceCategory& c = state.voiceCategories[i];
      same = c.category->GetKey() == c.key && c.category->GetLimit() == c.limit;
    }
    if (same) return;
  }
  // Cleared before the pass: a sound destroyed under it, or a voice it could
  // not give, makes the next pass a full one.
  state.voiceDirty = false;
  std::memcpy(state.voiceHearing, inputs, sizeof(inputs));
  state.voiceCategoryCount = 0;
  // The candidates in list order, each one ranked by the last pass put at its
  // old place and the others after them in list order: between passes few
  // sounds change places, so the sort that follows has little to do.
  const uint32_t lastPass = state.voicePass, lastCount = state.lastCandidates;
  TArray<Candidate>& candidates = state.candidates;
  TArray<Candidate>& others = state.merge;
  candidates.SetCount(lastCount);
  Candidate* slots = candidates.Data();
  for (unsigned i = 0; i < lastCount; ++i) slots[i].index = kNoCandidate;
  others.SetCount(0);
  unsigned count = 0;
  if (state.loop3dNulls) CompactLoop3dOrder();
  CSoundImp* const* order = state.loop3dOrder.Data();
  const unsigned loops = state.loop3dOrder.Count();
  constexpr unsigned kAhead = 4;  // sounds whose record is fetched ahead
  for (unsigned l = 0; l < loops; ++l) {
    if (l + kAhead < loops) __builtin_prefetch(&order[l + kAhead]->m_info.flags);
    CSoundImp* sound = order[l];
    if (!hearing.Audible(sound)) {
      sound->MakeVirtual();
      continue;
    }
    const Candidate c = {sound->m_category->GetKey(), sound->m_distanceSq, l};
    ++count;
    const uint32_t rank = sound->m_voiceRank;
    if (sound->m_voicePass == lastPass && rank < lastCount && slots[rank].index == kNoCandidate)
      slots[rank] = c;
    else
      others.Push(c);
  }
  if (count != lastCount || others.Count()) {
    // Places left empty close up, and the others follow in list order.
    unsigned k = 0;
    for (unsigned i = 0; i < lastCount; ++i)
      if (slots[i].index != kNoCandidate) slots[k++] = slots[i];
    candidates.SetCount(count);
    Candidate* data = candidates.Data();
    for (unsigned i = 0; i < others.Count(); ++i) data[k++] = others.Data()[i];
  }
  SortNearlySorted(&candidates, &state.merge);
  if (++state.voicePass == 0) state.voicePass = 1;  // 0 is no pass
  state.lastCandidates = count;
  // Each key's nearest sounds up to its category's limit sound; the others
  // go virtual.
  uint32_t key = 0;
  int32_t counter = 0;
  const SndCategory* lastCategory = nullptr;
  for (unsigned i = 0; i < count; ++i) {
    const Candidate& candidate = candidates.Data()[i];
    CSoundImp* sound = order[candidate.index];
    sound->m_voicePass = state.voicePass;
    sound->m_voiceRank = i;
    if (i == 0 || candidate.key != key) {
      key = candidate.key;
      counter = 0;
    }
    if (sound->m_category != lastCategory) NoteVoiceCategory(sound->m_category);
    lastCategory = sound->m_category;
    if (counter < sound->m_category->GetLimit()) {
      ++counter;
      if (sound->m_virtual && !sound->m_context) {
        GiveVoice(sound);
        if (sound->m_virtual) state.voiceDirty = true;  // no buffer: tried again
      }
    } else if (!sound->m_virtual) {
      sound->MakeVirtual();
    }
  }
}

void SndVoicePassSetIncremental(bool incremental) {
  State().voiceIncremental = incremental;
  State().voiceDirty = true;
}

void SndUpdateEnvelopes() {
  SoundsState& state = State();
  const uint32_t now = Now();
  SndDevice* device = Device();
  for (CSoundImp* sound = state.envelopes.Head(); sound;) {
    CSoundImp* next = state.envelopes.Next(sound);
    if (next) {  // its record comes while this one is worked on
      __builtin_prefetch(&next->m_category);
      __builtin_prefetch(&next->m_info.flags);
      __builtin_prefetch(&next->m_envelopeLink);
    }
    SndPlayRecord& info = sound->m_info;
    if ((info.flags & SND_FLAG_ENVELOPES) && sound->m_buffer &&
        now - sound->m_envelopeMs >= g_snd.preset.envelopeStepMs) {
      const uint32_t ms = now - sound->m_envelopeMs;
      sound->m_envelopeMs = now;
      if (info.flags & SND_FLAG_VOLUME_ENVELOPE) {
        info.volume = int32_t(info.volumeEnvelope.Advance(ms));
        // RefreshVolume, inline (the sound has a buffer).
        const int32_t volume = FinalVolume(sound);
        if (volume != info.finalVolume) {
          info.finalVolume = volume;
          device->SetVolume(sound->m_buffer, volume);
        }
        if (info.volumeEnvelope.Finished()) info.flags &= ~SND_FLAG_VOLUME_ENVELOPE;
      }
      if (info.flags & SND_FLAG_FREQUENCY_ENVELOPE) {
        info.frequency = info.frequencyEnvelope.Advance(ms);
        const int64_t hz =
            int64_t(double(info.frequency) * sound->m_entry->GetFormat()->samplesPerSec);
        device->SetFrequency(sound->m_buffer,
                             uint32_t(hz < 0 ? 0 : hz > int64_t(UINT32_MAX) ? UINT32_MAX : hz));
        if (info.frequencyEnvelope.Finished()) info.flags &= ~SND_FLAG_FREQUENCY_ENVELOPE;
      }
      if (info.flags & SND_FLAG_PAN_ENVELOPE) {
        info.pan = info.panEnvelope.Advance(ms);
        device->SetPan(sound->m_buffer, info.pan);
        if (info.panEnvelope.Finished()) info.flags &= ~SND_FLAG_PAN_ENVELOPE;
      }
    }
    if ((info.flags & SND_FLAG_LEVEL) && sound->IsAlive()) {
      const uint32_t ms = now - sound->m_levelMs;
      sound->m_levelMs = now;
      sound->m_entry->LevelStep(ms ? ms : 1);
    }
    if (!(info.flags & (SND_FLAG_ENVELOPES | SND_FLAG_LEVEL))) state.envelopes.Unlink(sound);
    sound = next;
  }
}

void SndUpdateSourceEffects() {
  SoundsState& state = State();
  SndOcclusionPass pass;
  SndOcclusionPassBegin(&pass);
  SndDevice* device = Device();
  // The mute device ignores source effects: it is not asked.
  const bool hand = device != SndMuteDevice();
#ifndef NDEBUG
  // Every sound of the queue that takes effects is in the array.
  unsigned taking = 0;
  for (unsigned i = 0; i < state.live.Count(); ++i) {
    const CSoundImp* sound = state.live[i];
    if (TakesEffects(sound)) {
      ASSERTMSG(sound->m_effectIndex != UINT32_MAX, "effects array");
      ++taking;
    }
  }
#endif
  // A 2-D sound has no place in the world (its position would be taken for
  // the world's origin, occluded by whatever lies between it and the
  // listener): only the array's sounds take effects. Every sound's step
  // depends on that sound alone, except the line-of-sight checks, which count
  // against the update's limit and draw the next check time at random: the
  // sounds due one are worked on after the others, in the queue's heap order.
  TArray<CSoundImp*>& effects = state.effects;
  TArray<CSoundImp*>& due = state.due;
  due.SetCount(0);
  constexpr unsigned kAhead = 4;  // sounds whose record is fetched ahead
  for (unsigned i = 0; i < effects.Count();) {
    if (i + kAhead < effects.Count()) {
      const CSoundImp* ahead = effects.Data()[i + kAhead];
      __builtin_prefetch(&ahead->m_buffer);
      __builtin_prefetch(&ahead->m_occlusionMemo);
    }
    CSoundImp* sound = effects.Data()[i];
    if (!TakesEffects(sound)) {
      EffectsRemove(sound);  // the last one takes its place
      continue;
    }
    ++i;
    if (pass.mayCheck && pass.now > sound->m_occlusionCheck) {
      due.Push(sound);
      continue;
    }
    ComputeSourceEffect(pass, sound);
    if (hand) device->SetSourceEffect(sound->m_buffer, &sound->m_effect);
  }
#ifndef NDEBUG
  ASSERTMSG(taking == effects.Count(), "effects array");
#endif
  // Few are due at once: an insertion sort by heap place.
  CSoundImp** d = due.Data();
  for (unsigned i = 1; i < due.Count(); ++i) {
    CSoundImp* sound = d[i];
    unsigned j = i;
    for (; j > 0 && d[j - 1]->m_liveLink.m_index > sound->m_liveLink.m_index; --j) d[j] = d[j - 1];
    d[j] = sound;
  }
  for (unsigned i = 0; i < due.Count(); ++i) {
    ComputeSourceEffect(pass, d[i]);
    if (hand) device->SetSourceEffect(d[i]->m_buffer, &d[i]->m_effect);
  }
}

// --- every sound

void SndFadeAllLive(uint32_t fadeMs) {
  SoundsState& state = State();
  for (unsigned i = 0; i < state.live.Count(); ++i) {
    CSoundImp* sound = state.live[i];
    if (!sound->m_virtual && sound->m_buffer)
      SndDecodeFade(sound->m_buffer, fadeMs, sound->m_info.finalVolume);
  }
}

void SndDestroyAllSounds() {
  SoundsState& state = State();
  while (CSoundImp* sound = state.scripts.Top()) sound->Destroy();
  while (CSoundImp* sound = state.live.Top()) sound->Destroy();
  while (CSoundImp* sound = state.loop3d.Head()) sound->Destroy();
  while (CSoundImp* sound = state.all.Head()) sound->Destroy();  // waiting, evicted
}

void SndDestroyVoicedSounds() {
  SoundsState& state = State();
  while (CSoundImp* sound = state.live.Top()) sound->Destroy();
  while (CSoundImp* sound = state.loop3d.Head()) sound->Destroy();
}

void SndResetAllScripts() {
  SoundsState& state = State();
  for (unsigned i = 0; i < state.scripts.Count(); ++i) state.scripts[i]->ResetScript();
}

void SndRefreshAllVolumes() {
  SoundsState& state = State();
  for (unsigned i = 0; i < state.live.Count(); ++i) state.live[i]->RefreshVolume();
  for (CSoundImp* sound = state.loop3d.Head(); sound; sound = state.loop3d.Next(sound))
    if (sound->m_virtual) sound->RefreshVolume();
}

uint32_t SndSoundCount() { return State().count; }

namespace {
std::atomic<unsigned> s_maxSounds{SND_MAX_SOUNDS};
}  // namespace
unsigned SndMaxSounds() { return s_maxSounds.load(std::memory_order_relaxed); }
void SndSetMaxSounds(unsigned count) {
  s_maxSounds.store(count ? std::min(count, SND_MAX_SOUNDS) : SND_MAX_SOUNDS, std::memory_order_relaxed);
}
uint32_t SndLiveCount() { return State().live.Count(); }
uint32_t SndScriptCount() { return State().scripts.Count(); }
uint32_t SndStreamingCount() { return State().streaming; }
uint32_t SndLoop3dCount() { return State().loop3d.Count(); }
