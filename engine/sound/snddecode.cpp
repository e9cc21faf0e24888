// The decode thread and its tasks (snddecode.h).
#include "engine/sound/snddecode.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

#include "base/os/event.h"
#include "base/os/exe/mem.h"
#include "base/os/thread.h"
#include "base/rtl/array.h"
#include "base/rtl/assert.h"
#include "base/rtl/handle.h"
#include "base/rtl/list.h"
#include "base/rtl/log.h"
#include "engine/sound/mp3/mp3api.h"
#include "engine/sound/sndstate.h"

namespace {

// HandleCreate and HandleGet must use the same key, which ties an HDecodeTask to a
// CDecodeTaskHandle.
constexpr uint32_t DECODE_TASK_KEY = 0x73646563;  // "sdec"

class CDecodeTaskHandle;

SndWaveFormat FormatFromMp3(const WAVEFORMATEX& wfx) {
  SndWaveFormat format{};
  format.formatTag = wfx.wFormatTag;
  format.channels = wfx.nChannels;
  format.samplesPerSec = wfx.nSamplesPerSec;
  format.avgBytesPerSec = wfx.nAvgBytesPerSec;
  format.blockAlign = wfx.nBlockAlign;
  format.bitsPerSample = wfx.wBitsPerSample;
  format.extraSize = 0;
  return format;
}

// One unit of work for the decode thread. A task waits in s_pending while Run returns non-zero,
// then moves to s_finished, where SndDecodeReap destroys it once it is abandoned. Run is called
// without the lock, so what both threads touch meanwhile is atomic or, like the result fields,
// written before m_ready is set.
class CDecodeTask {
 public:
  CDecodeTask(uint32_t flags, SndFilter* filter)
      : m_flags(flags), m_isStream((flags & SND_FLAG_STREAMING) != 0), m_filter(filter) {
    // The task holds its own filter reference, which DestroyTask gives back.
    if (m_filter) SndFilterAddRef(m_filter);
  }
  virtual ~CDecodeTask() = default;
  CDecodeTask(const CDecodeTask&) = delete;
  CDecodeTask& operator=(const CDecodeTask&) = delete;
  // One step: non-zero to run again later, 0 when finished.
  virtual uint32_t Run() = 0;
  virtual uint32_t GetInterval() = 0;
  // What the kind gives back at destruction, after the common part.
  virtual void Finish() {}

  bool IsStream() const { return m_isStream; }
  // The interactive thread's flags that end a task (read by Run only as such).
  bool Abandoned() const {
    return !m_handleObject.load(std::memory_order_acquire) ||
           m_callback.load(std::memory_order_acquire);
  }
  // Publishes the result fields written before.
  void SetReady() { m_ready.store(true, std::memory_order_release); }

  TLink<CDecodeTask> m_link;
  // Task and handle object point at each other, and whichever goes first clears the other's
  // pointer. Null here means that nobody can ask for the result any more.
  std::atomic<CDecodeTaskHandle*> m_handleObject{nullptr};
  uint32_t m_flags;
  const bool m_isStream;  // read by both threads
  SndDeviceSound* m_sound = nullptr;
  std::atomic<bool> m_ready{false};
  // m_sound, m_bytes and m_format may be read by the interactive thread only after it has seen
  // m_ready set.
  uint32_t m_bytes = 0;
  SndWaveFormat m_format{};
  SndFilter* m_filter;
  // A callback set here also ends the task: Abandoned becomes true, and DestroyTask makes the
  // call.
  std::atomic<SndDecodeCallback> m_callback{nullptr};
  void* m_callbackData = nullptr;
};

class CDecodeTaskHandle final : public CHandleObject {
 public:
  explicit CDecodeTaskHandle(CDecodeTask* task) : m_task(task) {}
  ~CDecodeTaskHandle() override {
    // This is how closing a handle cancels a stream: its next Run sees the task abandoned and
    // returns 0.
    if (m_task) m_task->m_handleObject.store(nullptr, std::memory_order_release);
  }
  CDecodeTask* m_task;
};

// The pass's place holder in the pending list.
class CSentinelTask final : public CDecodeTask {
 public:
  CSentinelTask() : CDecodeTask(0, nullptr) {}
  uint32_t Run() override { return 0; }
  uint32_t GetInterval() override { return EVENT_INFINITE; }
};

// The thread state. The lock and the event exist from program start.
CritSect s_lock;
Event* s_event;
ThreadHandle* s_decodeThread;
// When this is false the decode thread ends after its current pass, and DestroyTask makes no
// callbacks.
std::atomic<bool> s_running{false};
LIST_DECLARE(CDecodeTask, m_link) * s_pending;
LIST_DECLARE(CDecodeTask, m_link) * s_finished;
uint32_t s_lastReapMs;
std::atomic<uint32_t> s_decodes{0};
std::atomic<uint64_t> s_maxPcm{SND_DECODE_MAX_PCM};
std::atomic<uint32_t> s_streamUnits{SND_STREAM_MP3_UNITS};
const SndPluginCalls s_realPluginCalls = {MusicPluginGetFormat, MusicPluginGetData,
                                          MusicPluginStop};
std::atomic<const SndPluginCalls*> s_pluginCalls{&s_realPluginCalls};

// The list and event pointers are null until this has run, so each entry point that uses them
// calls it first.
void InitState() {
  // Constructed once on first use (the lists and event have constructors).
  static bool done = [] {
    s_event = new Event(Event::AUTO_RESET);
    s_pending = new LIST_DECLARE(CDecodeTask, m_link);
    s_finished = new LIST_DECLARE(CDecodeTask, m_link);
    return true;
  }();
  (void)done;
}

// The task must already be out of the decode thread's reach: abandoned on the finished list, or
// the thread has ended. The callback runs before Finish, so the task's file handle and decoder
// still exist during it.
void DestroyTask(CDecodeTask* task) {
  if (task->m_filter) SndFilterRelease(task->m_filter);
  task->m_filter = nullptr;
  if (task->m_sound) SndCurrentDevice()->Release(task->m_sound);
  task->m_sound = nullptr;
  CDecodeTaskHandle* handle = task->m_handleObject.exchange(nullptr, std::memory_order_acq_rel);
  // A handle that is still open survives its task. TaskOf then gives null, which
  // SndDecodeGetResult reports as done without a sound.
  if (handle) handle->m_task = nullptr;
  SndDecodeCallback callback = task->m_callback.load(std::memory_order_acquire);
  if (callback && s_running.load(std::memory_order_acquire)) callback(task->m_callbackData);
  task->Finish();
  task->m_link.Unlink();
  delete task;
}

HDecodeTask Queue(CDecodeTask* task) {
  InitState();
  auto* object = new CDecodeTaskHandle(task);
  // Stored before the task is listed. Otherwise the thread could find no handle object and take a
  // new stream for abandoned.
  task->m_handleObject.store(object, std::memory_order_release);
  HDecodeTask handle = HandleCreate(object, "HDecodeTask", DECODE_TASK_KEY, nullptr, nullptr);
  {
    CritSectLock hold(&s_lock);
    s_pending->InsertTail(task);
  }
  // The thread may be sleeping without a time limit, so a new task must wake it.
  s_event->Set();
  return handle;
}

// Lowers a sound to silence in a straight line. It has no handle and so counts as abandoned from
// the start; Run does not test for that, and the task can be reaped as soon as it finishes.
class CFadeTask final : public CDecodeTask {
 public:
  CFadeTask(SndDeviceSound* sound, uint32_t fadeMs, int32_t startVolume)
      : CDecodeTask(0, nullptr), m_fadeMs(fadeMs), m_startMs(SndTimeGetMs()), m_startVolume(startVolume) {
    m_sound = sound;
  }
  uint32_t Run() override {
    float v = 0.0f;
    // A fade of 0 ms is silence at once (0/0 would give NaN).
    if (m_fadeMs) v = 1.0f - float(SndTimeGetMs() - m_startMs) / float(m_fadeMs);
    if (!(v > 0.0f)) v = 0.0f;
    SndCurrentDevice()->SetVolume(m_sound, SndVolumeToDb(v) + m_startVolume);
    // Ends only after silence has been set on the device, because v is tested after SetVolume.
    return v != 0.0f;
  }
  uint32_t GetInterval() override { return SND_FADE_INTERVAL_MS; }

 private:
  uint32_t m_fadeMs;
  uint32_t m_startMs;
  int32_t m_startVolume;
};

// Decodes a whole sample into memory and makes the device sound at the end. The decoder is opened
// in the constructor, on the caller's thread; a failure there only shows when Run reports ready
// without a sound.
class CSampleTask final : public CDecodeTask {
 public:
  CSampleTask(HFile file, const uint8_t* data, uint32_t bytes, uint32_t flags, SndFilter* filter)
      : CDecodeTask(flags, filter), m_pcm(SND_DECODE_STEP_BYTES), m_data(data), m_dataBytes(bytes) {
    // The duplicate keeps the file open until Finish, even if the caller closes its own handle.
    m_file = file ? HandleDuplicate(file) : nullptr;
    WAVEFORMATEX wfx{};
    m_mp3 = static_cast<Mp3Decoder*>(ALLOC(sizeof(Mp3Decoder)));
    // The size goes to the decoder as an int, so larger data is refused before the cast.
    m_opened = bytes <= 0x7FFFFFFF && Mp3Open(m_mp3, data, int(bytes), &wfx) != 0;
    if (m_opened) {
      m_format = FormatFromMp3(wfx);
      // Reserves room for sixteen times the input to save regrowing, but never more than the PCM
      // limit. The product is 64-bit, so it cannot overflow.
      const uint64_t reserve = std::min<uint64_t>(uint64_t(bytes) * 16, s_maxPcm.load(std::memory_order_relaxed));
      m_pcm.GrowSetCount(unsigned(reserve), 0);
    }
    SndParseAmpHeader(&m_data, &m_dataBytes, &m_amp);
    if (m_opened && m_filter) m_filter->Prepare(&m_format, bytes);
    s_decodes.fetch_add(1, std::memory_order_relaxed);
  }
  uint32_t Run() override {
    if (!m_opened) return End(false);
    const uint32_t steps = g_snd.presetDecodeSteps.load(std::memory_order_relaxed);
    // A preset of 0 steps pauses decoding: the task stays pending and is not ready.
    if (!steps) return 1;
    for (uint32_t step = 0; step < steps; ++step) {
      const unsigned count = m_pcm.Count();
      const uint64_t cap = s_maxPcm.load(std::memory_order_relaxed);
      // Checked before growing, so the buffer never exceeds the limit. A sample that hits it gives
      // no sound at all, not a shortened one.
      if (uint64_t(count) + SND_DECODE_STEP_BYTES > cap) {
        LogMsgA(2, "Sound decode: a sample of %u bytes decodes beyond %llu bytes; no sound",
                m_dataBytes, (unsigned long long)cap);
        return End(false);
      }
      m_pcm.GrowSetCount(count + SND_DECODE_STEP_BYTES, count + SND_DECODE_STEP_BYTES);
      uint8_t* dst = m_pcm.Data() + count;
      int left = int(SND_DECODE_STEP_BYTES);
      const int result = Mp3Decode(m_mp3, &dst, &left);
      // Gives back what the step did not fill, so the count is always the bytes decoded and the
      // next step appends without a gap. A step of 4096 bytes with 1000 left would keep 3096.
      m_pcm.Cut(count + (SND_DECODE_STEP_BYTES - unsigned(std::max(left, 0))));
      if (result == 0) return End(true);
    }
    return 1;
  }
  uint32_t GetInterval() override { return SND_SAMPLE_INTERVAL_MS; }
  // m_pcm is freed here too, because a task destroyed before its end never came through End.
  void Finish() override {
    m_pcm.Free();
    HandleCloseSafe(m_file);
    m_file = nullptr;
    FREE(m_mp3);
    m_mp3 = nullptr;
    s_decodes.fetch_sub(1, std::memory_order_relaxed);
  }

 private:
  uint32_t End(bool decoded) {
    if (decoded) {
      const uint64_t sampleBytes = m_format.bitsPerSample / 8;
      // Samples to cut from both ends. Counts of 100 and 50 at 16 bits are 200 and 100 bytes, so
      // 1000 bytes of PCM keep 700. The 64-bit sums hold for any 32-bit counts.
      const uint64_t front = uint64_t(m_amp.startCount) * sampleBytes;
      const uint64_t back = uint64_t(m_amp.endCount) * sampleBytes;
      const uint64_t count = m_pcm.Count();
      if (front + back >= count) {
        m_pcm.Clear();  // nothing remains: no sound
      } else if (front + back) {
        // Source and destination overlap whenever less than half is cut, hence memmove.
        memmove(m_pcm.Data(), m_pcm.Data() + front, size_t(count - front - back));
        m_pcm.Cut(unsigned(count - front - back));
      }
      if (m_pcm.Count()) {
        SndDeviceSound* sound =
            SndCurrentDevice()->CreateSound(m_flags, &m_format, m_pcm.Count(), m_pcm.Data());
        if (sound) {
          m_bytes = m_pcm.Count();
          if (m_filter) SndFilterProcessChain(m_filter, m_pcm.Data(), m_pcm.Count());
        }
        m_sound = sound;
      }
    }
    m_pcm.Free();
    // Set on failure too; ready with a null m_sound is how the caller learns that there is none.
    SetReady();
    return 0;
  }

  TArray<uint8_t> m_pcm;
  const uint8_t* m_data;
  uint32_t m_dataBytes;
  HFile m_file = nullptr;
  Mp3Decoder* m_mp3 = nullptr;
  SndAmpHeader m_amp{};
  bool m_opened = false;
};

// Plays data through a looping device buffer used as a ring. The first Run opens the source and
// fills the ring, and later runs refill behind the play position. Subclasses supply the format and
// sizes in Open and the bytes in Read.
class CStreamTask : public CDecodeTask {
 public:
  using CDecodeTask::CDecodeTask;
  uint32_t Run() override {
    uint32_t result;
    // A failed OpenRing leaves m_sound null but also returns 0, so the task finishes and does not
    // try again.
    if (!m_sound) {
      result = OpenRing();
      SetReady();
    } else {
      result = Refill();
    }
    return result && !Abandoned();
  }
  uint32_t GetInterval() override { return SND_STREAM_INTERVAL_MS; }

  // Fills the format, the buffer bytes and the refill unit; false on failure.
  virtual bool Open() = 0;
  // Fills dest; the bytes written, and whether more data follows.
  virtual uint32_t Read(uint8_t* dest, uint32_t bytes, bool* more) = 0;
  virtual void OnEnd() {}

  uint32_t Refill() {
    SndDevice* device = SndCurrentDevice();
    uint32_t play = 0;
    // If the position cannot be read or lies outside the ring, nothing is written and the next run
    // tries again.
    if (!device->GetPosition(m_sound, &play) || play >= m_bytes) return 1;
    // Bytes already played and free to overwrite. In a ring of 46080 with the write position at
    // 36864 and play at 10000, that is 9216 + 10000 = 19216. Equal positions count as a full ring,
    // not an empty one.
    const uint32_t space = play >= m_writePos ? play - m_writePos : m_bytes - m_writePos + play;
    if (space <= m_refillUnit + SND_STREAM_GUARD_BYTES) return 1;
    // Whole refill units only, with the guard bytes left free so that the write never catches up
    // with the play position.
    const uint32_t n = (space - SND_STREAM_GUARD_BYTES) / m_refillUnit * m_refillUnit;
    if (!n || n > m_bytes) return 1;
    void* part1 = nullptr;
    void* part2 = nullptr;
    uint32_t bytes1 = 0;
    uint32_t bytes2 = 0;
    if (!device->Lock(m_sound, m_writePos, n, &part1, &bytes1, &part2, &bytes2)) return 0;
    // The device's sizes are trusted only up to what was asked for.
    bytes1 = part1 ? std::min(bytes1, n) : 0;
    bytes2 = part2 ? std::min(bytes2, n - bytes1) : 0;
    bool more = false;
    // Read clears more at the end of the data, and the second part is then not read.
    uint32_t written = ReadFiltered(static_cast<uint8_t*>(part1), bytes1, &more);
    if (part2 && bytes2 && more) written += ReadFiltered(static_cast<uint8_t*>(part2), bytes2, &more);
    device->Unlock(m_sound, part1, bytes1, part2, bytes2);
    // After the source has ended, the task goes on until a block reaches the end of the ring.
    // Looping is turned off only then, because the device still has to play the tail up to there.
    if (more || uint64_t(m_writePos) + n < m_bytes) {
      m_writePos = uint32_t((uint64_t(m_writePos) + written) % m_bytes);
      return 1;
    }
    device->StopLooping(m_sound);
    OnEnd();
    return 0;
  }

 protected:
  uint32_t ReadFiltered(uint8_t* dest, uint32_t bytes, bool* more) {
    if (!dest || !bytes) return 0;
    // Clamped, so a Read that reports too much cannot make the filter run past the locked part.
    const uint32_t written = std::min(Read(dest, bytes, more), bytes);
    if (m_filter && written) SndFilterProcessChain(m_filter, dest, written);
    return written;
  }
  // Creates the ring and fills it once.
  bool OpenRing() {
    // The sizes are checked here because Refill divides by m_refillUnit and takes positions modulo
    // m_bytes.
    if (!Open() || !m_bytes || !m_refillUnit) return false;
    SndDevice* device = SndCurrentDevice();
    SndDeviceSound* sound = device->CreateSound(m_flags, &m_format, m_bytes, nullptr);
    if (!sound) return false;
    if (m_filter) m_filter->Prepare(&m_format, m_bytes);
    void* part1 = nullptr;
    void* part2 = nullptr;
    uint32_t bytes1 = 0;
    uint32_t bytes2 = 0;
    if (!device->Lock(sound, 0, m_bytes, &part1, &bytes1, &part2, &bytes2)) {
      device->Release(sound);
      return false;
    }
    bytes1 = part1 ? std::min(bytes1, m_bytes) : 0;
    bool more = false;
    const uint32_t written = ReadFiltered(static_cast<uint8_t*>(part1), bytes1, &more);
    // Clears what the source did not fill, so old buffer contents are never heard.
    if (bytes1 > written) memset(static_cast<uint8_t*>(part1) + written, 0, bytes1 - written);
    device->Unlock(sound, part1, bytes1, part2, bytes2);
    // The ring is full and play starts at 0, so position 0 is the next to be overwritten. Refill
    // sees no space until play moves on.
    m_writePos = 0;
    // Set last: every failure above leaves m_sound null and has released the device sound.
    m_sound = sound;
    return true;
  }

  uint32_t m_writePos = 0;
  uint32_t m_refillUnit = 0;
};

// Streams MP3 data frame by frame. The data is not copied, so it must stay readable until the task
// is destroyed; the duplicated file handle is kept that long. The decoder is opened in the first
// Run, on the decode thread.
class CMp3StreamTask final : public CStreamTask {
 public:
  CMp3StreamTask(HFile file, const uint8_t* data, uint32_t bytes, uint32_t flags, SndFilter* filter)
      : CStreamTask(flags, filter), m_data(data), m_dataBytes(bytes) {
    m_file = file ? HandleDuplicate(file) : nullptr;
    m_mp3 = static_cast<Mp3Decoder*>(ALLOC(sizeof(Mp3Decoder)));
  }
  bool Open() override {
    WAVEFORMATEX wfx{};
    if (m_dataBytes > 0x7FFFFFFF || !Mp3Open(m_mp3, m_data, int(m_dataBytes), &wfx)) return false;
    m_format = FormatFromMp3(wfx);  // the flags hold SND_FLAG_STREAMING since creation
    const int unit = Mp3GetFrameBytes(int(m_format.samplesPerSec), m_format.channels,
                                      m_format.bitsPerSample / 8);
    // Read decodes into m_frame, so a format whose frames would not fit there is refused.
    if (unit <= 0 || unit > MP3_MAX_FRAME_PCM_BYTES) return false;
    m_refillUnit = uint32_t(unit);
    m_bytes = s_streamUnits.load(std::memory_order_relaxed) * m_refillUnit;
    return true;
  }
  uint32_t Read(uint8_t* dest, uint32_t bytes, bool* more) override {
    uint32_t done = 0;
    while (done < bytes) {
      // What is left of the last frame goes out first. If 3000 bytes are asked for and a frame
      // holds 4608, the other 1608 wait here for the next call.
      if (m_frameRead < m_frameFill) {
        const uint32_t n = std::min(bytes - done, m_frameFill - m_frameRead);
        memcpy(dest + done, m_frame + m_frameRead, n);
        m_frameRead += n;
        done += n;
        continue;
      }
      uint8_t* dst = m_frame;
      int left = MP3_MAX_FRAME_PCM_BYTES;
      const int result = Mp3Decode(m_mp3, &dst, &left);
      if (result > 0) {
        m_frameRead = 0;
        m_frameFill = uint32_t(MP3_MAX_FRAME_PCM_BYTES - std::max(left, 0));
        if (m_frameFill) m_producedSinceOpen = true;
        continue;
      }
      if (result < 0) continue;  // a frame too large was dropped; the stream goes on
      // The end of the data. A loop reopens, unless the last pass gave no byte
      // (data that never decodes would spin for ever).
      if ((m_flags & (SND_FLAG_LOOPING | SND_FLAG_DURATION)) && m_producedSinceOpen &&
          Mp3Open(m_mp3, m_data, int(m_dataBytes), nullptr)) {
        m_producedSinceOpen = false;
        continue;
      }
      // The rest is filled with silence and counted as written, so the ring stays continuous after
      // the end.
      memset(dest + done, 0, bytes - done);
      *more = false;
      return bytes;
    }
    *more = true;
    return bytes;
  }
  void Finish() override {
    HandleCloseSafe(m_file);
    m_file = nullptr;
    FREE(m_mp3);
    m_mp3 = nullptr;
  }

 private:
  const uint8_t* m_data;
  uint32_t m_dataBytes;
  HFile m_file = nullptr;
  Mp3Decoder* m_mp3;
  uint8_t m_frame[MP3_MAX_FRAME_PCM_BYTES];
  uint32_t m_frameRead = 0;
  uint32_t m_frameFill = 0;
  bool m_producedSinceOpen = false;
};

// Streams what a music plugin produces. The call table is taken once at construction, so
// SndDecodeSetPluginCalls affects later streams only, and a table must outlive the streams made
// with it.
class CPluginStreamTask final : public CStreamTask {
 public:
  explicit CPluginStreamTask(MusicPluginContext* context)
      : CStreamTask(SND_FLAG_STREAMING, nullptr), m_context(context),
        m_calls(s_pluginCalls.load(std::memory_order_acquire)) {}
  bool Open() override {
    SndWaveFormat format{};
    // An accepted format has a block size of 2 or 4 and at most 192000 bytes per second, so the
    // modulo below is defined and the ring size fits in 32 bits.
    if (!m_calls->getFormat(m_context, &format) || !SndDecodeFormatAccepted(&format)) return false;
    m_format = format;
    // Four seconds of sound, refilled in hundredths. At 44100 Hz stereo that is 705600 bytes in
    // units of 7056.
    m_bytes = uint32_t(uint64_t(format.avgBytesPerSec) * 4000 / 1000);
    m_bytes -= m_bytes % format.blockAlign;
    m_refillUnit = m_bytes / 100;
    return true;
  }
  uint32_t Read(uint8_t* dest, uint32_t bytes, bool* more) override {
    uint32_t done = 0;
    while (done < bytes) {
      const uint32_t got = std::min(m_calls->getData(m_context, dest + done, bytes - done), bytes - done);
      if (!got) break;
      done += got;
    }
    // Only a read that gives no byte at all ends the stream; a short one just returns less.
    if (!done) {
      memset(dest, 0, bytes);
      *more = false;
      return bytes;
    }
    *more = true;
    return done;
  }
  void Finish() override { m_calls->stop(m_context); }

 private:
  MusicPluginContext* m_context;
  const SndPluginCalls* m_calls;
};

CSentinelTask s_sentinel;

// Sleeps for the shortest interval any pending task asked for, or until the event is set. The
// event resets itself on a wait, so a Set during a pass makes the next wait return at once.
uint32_t DecodeThreadProc(uintptr_t) {
  unsigned wait = EVENT_INFINITE;
  for (;;) {
    s_event->Wait(wait);
    wait = SndDecodeRunTasks();
    if (!s_running.load(std::memory_order_acquire)) break;
    // A device error ends the thread and leaves its tasks pending until SndDecodeShutdown destroys
    // them.
    if (SndCurrentDevice()->CheckError()) break;
  }
  return 0;
}

CDecodeTask* TaskOf(HDecodeTask handle) {
  auto* object = HandleGet<CDecodeTaskHandle>(handle, DECODE_TASK_KEY);
  ASSERTMSG(object, "handle");
  return object->m_task;
}

}  // namespace

bool SndParseAmpHeader(const uint8_t** srcPtr, uint32_t* srcBytes, SndAmpHeader* header) {
  ASSERTMSG(srcPtr, "srcPtr");
  ASSERTMSG(srcBytes, "srcBytes");
  ASSERTMSG(header, "header");
  header->startCount = 0;
  header->endCount = 0;
  const uint8_t* p = *srcPtr;
  // The fields are read up to byte 10, so at least 11 bytes are needed. Without a header the
  // pointer and size stay as they were and both counts are 0.
  if (!p || *srcBytes <= 10 || memcmp(p, "AMP", 3) != 0) return false;
  header->startCount = uint32_t(p[3]) | uint32_t(p[4]) << 8 | uint32_t(p[5]) << 16 | uint32_t(p[6]) << 24;
  header->endCount = uint32_t(p[7]) | uint32_t(p[8]) << 8 | uint32_t(p[9]) << 16 | uint32_t(p[10]) << 24;
  *srcPtr = p + SND_AMP_HEADER_BYTES;
  *srcBytes -= SND_AMP_HEADER_BYTES;
  return true;
}

bool SndDecodeShouldStream(const void* data, uint32_t bytes, uint32_t flags) {
  if (bytes <= SND_DECODE_STREAM_BYTES) return false;
  const uint8_t* p = static_cast<const uint8_t*>(data);
  SndAmpHeader header;
  // Only the sample task trims by these counts, so a looping sound that needs trimming is decoded
  // whole whatever its size.
  if (SndParseAmpHeader(&p, &bytes, &header) && (header.startCount || header.endCount) &&
      (flags & (SND_FLAG_LOOPING | SND_FLAG_DURATION)))
    return false;
  return true;
}

bool SndDecodeFormatAccepted(const SndWaveFormat* f) {
  return f->formatTag == SND_FORMAT_PCM && (f->channels == 1 || f->channels == 2) &&
         f->bitsPerSample == 16 && f->samplesPerSec >= 8000 && f->samplesPerSec <= 48000 &&
         f->blockAlign == f->channels * 2 && f->avgBytesPerSec == f->samplesPerSec * f->blockAlign;
}

int SndDecodeStartup() {
  InitState();
  Mp3Startup();
  MusicPluginLoad();
  // Set before the thread starts, because the thread ends after its first pass if it finds this
  // false.
  s_running.store(true, std::memory_order_release);
  ASSERTMSG(!s_decodeThread, "!s_decodeThread");
  s_decodeThread = ThreadCreate(DecodeThreadProc, 0, u"DsDecodeThread");
  return 1;
}

void SndDecodeShutdown() {
  InitState();
  if (s_decodeThread) {
    // The flag goes first and the event second, so the woken thread finds it cleared. Once the
    // thread has ended, both lists can be emptied without the lock.
    s_running.store(false, std::memory_order_release);
    s_event->Set();
    ThreadWaitClose(s_decodeThread);
    s_decodeThread = nullptr;
  }
  s_running.store(false, std::memory_order_release);
  while (CDecodeTask* task = s_pending->PopHead()) DestroyTask(task);
  while (CDecodeTask* task = s_finished->PopHead()) DestroyTask(task);
  // Comes after the tasks are destroyed, because a plugin stream's Finish still calls the plugin.
  MusicPluginUnload();
}

HDecodeTask SndDecodeCreate(HFile file, const void* fileDataPtr, uint32_t bytes, uint32_t flags,
                            SndFilter* filter) {
  ASSERTMSG(fileDataPtr, "fileDataPtr");
  const auto* data = static_cast<const uint8_t*>(fileDataPtr);
  CDecodeTask* task;
  if (flags & SND_FLAG_STREAMING)
    task = new CMp3StreamTask(file, data, bytes, flags, filter);
  else
    task = new CSampleTask(file, data, bytes, flags, filter);
  return Queue(task);
}

HDecodeTask SndDecodeCreatePluginStream(MusicPluginContext* context) {
  ASSERTMSG(context, "m_context");
  return Queue(new CPluginStreamTask(context));
}

// Returns false while the result is pending. On true, a non-null sound carries a reference that
// the caller must release, and wfx is written only then.
bool SndDecodeGetResult(HDecodeTask* handle, SndDeviceSound** sound, uint32_t* bytes,
                        SndWaveFormat* wfx) {
  CDecodeTask* task = TaskOf(*handle);
  *sound = nullptr;
  *bytes = 0;
  if (!task) {
    HandleClose(*handle);
    *handle = nullptr;
    return true;
  }
  if (!task->m_ready.load(std::memory_order_acquire)) return false;
  if (task->m_sound) {
    SndCurrentDevice()->AddRef(task->m_sound);
    *sound = task->m_sound;
    *bytes = task->m_bytes;
    *wfx = task->m_format;
  }
  // The handle is closed when it has no more use. For a stream with a sound it stays open, because
  // closing it would stop the refills.
  if (!task->IsStream() || !task->m_sound) {
    HandleClose(*handle);
    *handle = nullptr;
  }
  return true;
}

void SndDecodeSetCallback(HDecodeTask handle, SndDecodeCallback callback, void* data) {
  ASSERTMSG(handle, "handle");
  CDecodeTask* task = TaskOf(handle);
  if (!task) {
    // The task is already gone, so the callback is made at once on the caller's thread.
    if (callback) callback(data);
    return;
  }
  // The data goes in before the callback, whose release store makes it visible to whoever loads
  // the callback.
  task->m_callbackData = data;
  task->m_callback.store(callback, std::memory_order_release);
}

void SndDecodeFade(SndDeviceSound* sound, uint32_t fadeMs, int32_t startVolume) {
  ASSERTMSG(sound, "buffer");
  InitState();
  // The fade holds its own reference, so the caller may release the sound at once. DestroyTask
  // gives it back.
  SndCurrentDevice()->AddRef(sound);
  auto* task = new CFadeTask(sound, fadeMs, startVolume);
  {
    CritSectLock hold(&s_lock);
    s_pending->InsertTail(task);
  }
  s_event->Set();
}

// Runs each pending task once and returns the shortest wait asked for. The sentinel marks the
// place: from S A B, a task A that goes on gives A S B. There is one sentinel, so only one call
// may be active at a time.
uint32_t SndDecodeRunTasks() {
  InitState();
  CritSectLock hold(&s_lock);
  s_pending->InsertHead(&s_sentinel);
  uint32_t result = EVENT_INFINITE;
  while (CDecodeTask* task = s_pending->Next(&s_sentinel)) {
    // Released during Run so that other threads can queue tasks while a decode step goes on. A
    // task added to the tail meanwhile is still reached in this pass.
    CritSectLeave(&s_lock);
    const uint32_t more = task->Run();
    CritSectEnter(&s_lock);
    if (more) {
      result = std::min(result, task->GetInterval());
      s_pending->InsertBefore(task, &s_sentinel);
    } else {
      s_finished->InsertTail(task);
    }
  }
  s_pending->Unlink(&s_sentinel);
  return result;
}

// Destroys finished tasks that nobody waits for, at most once per interval. They are gathered
// under the lock but destroyed outside it, so a callback may queue new tasks.
void SndDecodeReap() {
  InitState();
  const uint32_t now = SndTimeGetMs();
  if (now - s_lastReapMs < SND_REAP_INTERVAL_MS) return;
  s_lastReapMs = now;
  LIST_DECLARE(CDecodeTask, m_link) reap;
  {
    CritSectLock hold(&s_lock);
    while (CDecodeTask* task = s_finished->Head()) {
      if (task->Abandoned()) {
        reap.InsertTail(task);
      } else {
        // Moves the task that is still wanted to the tail, so that it does not block those behind
        // it. The next call starts with another one.
        s_finished->InsertTail(task);
        break;
      }
    }
  }
  while (CDecodeTask* task = reap.PopHead()) DestroyTask(task);
}

uint32_t SndDecodeGetDecodes() { return s_decodes.load(std::memory_order_relaxed); }

// Null brings back the real plugin calls.
void SndDecodeSetPluginCalls(const SndPluginCalls* calls) {
  s_pluginCalls.store(calls ? calls : &s_realPluginCalls, std::memory_order_release);
}

// Lets callbacks be made when SndDecodeRunTasks is driven without the thread.
void SndDecodeSetManualRunning(bool running) {
  InitState();
  s_running.store(running, std::memory_order_release);
}

void SndDecodeSetMaxPcm(uint64_t bytes) {
  s_maxPcm.store(bytes ? bytes : SND_DECODE_MAX_PCM, std::memory_order_relaxed);
}

void SndDecodeSetStreamUnits(uint32_t units) {
  s_streamUnits.store(units ? units : SND_STREAM_MP3_UNITS, std::memory_order_relaxed);
}

// Without a thread the answer is true, as there is nothing to wait for.
bool SndDecodeThreadEnded(unsigned ms) { return !s_decodeThread || ThreadWait(s_decodeThread, ms); }

// During a pass the sentinel is in the list too and is counted.
uint32_t SndDecodePendingCount() {
  InitState();
  CritSectLock hold(&s_lock);
  return s_pending->Count();
}

uint32_t SndDecodeFinishedCount() {
  InitState();
  CritSectLock hold(&s_lock);
  return s_finished->Count();
}
