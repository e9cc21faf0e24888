// Inside of the file engine, shared by its sources: the engine state and its
// one lock, reference-counted buffers, the engine object of an OS file, and
// the archive and stream objects. Everything here runs under the engine lock
// unless it says otherwise.
#pragma once

#include <atomic>
#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "base/os/event.h"
#include "base/os/exe/exe.h"
#include "base/os/exe/mem.h"
#include "base/os/file.h"
#include "base/os/work.h"
#include "base/rtl/archive.h"
#include "base/rtl/assert.h"
#include "base/rtl/fileengine.h"

namespace fileengine {

enum : uint32_t { OP_READY = 0, OP_READING = 1, OP_WRITING = 2 };
enum : unsigned { KIND_STANDALONE = 0, KIND_ARCHIVE = 1 };

// The largest block of data one buffer holds (an allocation stays below 2 GiB).
constexpr uint64_t MAX_BUFFER_BYTES = 0x7FFF0000;
// Zero bytes after every buffer's data: a 16-bit reader of text with an odd
// byte count still stops inside them.
constexpr size_t BUFFER_ZERO_TAIL = 4;

class CExeIo;

// Objects kept alive by references; every reference change happens under the
// engine lock, so destruction (which touches engine tables) does too.
class CEngineRef {
 public:
  virtual ~CEngineRef() { ASSERTMSG(!m_refCount, "!m_refCount"); }
  void AddRef() { m_refCount.fetch_add(1, std::memory_order_relaxed); }
  void Release() {
    int32_t prev = m_refCount.fetch_sub(1, std::memory_order_acq_rel);
    ASSERT(prev > 0);
    if (prev == 1) delete this;
  }

 private:
  std::atomic<int32_t> m_refCount{0};
};

// A reference-counted block of file data; the data follows the header.
struct CExeBuffer {
  std::atomic<int32_t> refCount{1};
  uint32_t corrupt = 0;
  uint32_t crc = 0;  // expected CRC while a verified read is in flight
  uint32_t extraBytes = 0;
  ExeIoFile* osFile = nullptr;
  uint32_t ioId = 0;
  uint32_t lockCount = 0;
  CEngineRef* owner = nullptr;  // kept alive while an operation is in flight
  uint32_t totalBytes = 0;
  uint32_t op = OP_READY;
  uint32_t readFailed = 0;  // the read failed (the data is marked corrupt)
  uint8_t* Data();
};
constexpr size_t BUFFER_HEADER = (sizeof(CExeBuffer) + 15) & ~size_t(15);
inline uint8_t* CExeBuffer::Data() { return reinterpret_cast<uint8_t*>(this) + BUFFER_HEADER; }

inline CExeBuffer* ExeBufferCreate(uint32_t bytes, uint32_t extraBytes) {
  void* memory = ALLOC(BUFFER_HEADER + bytes + BUFFER_ZERO_TAIL);
  CExeBuffer* buffer = new (memory) CExeBuffer;
  buffer->totalBytes = bytes;
  buffer->extraBytes = extraBytes;
  memset(buffer->Data() + bytes, 0, BUFFER_ZERO_TAIL);
  return buffer;
}

inline CExeBuffer* BufferFromData(const void* data) {
  return reinterpret_cast<CExeBuffer*>(const_cast<uint8_t*>(static_cast<const uint8_t*>(data)) -
                                       BUFFER_HEADER);
}

inline CExeBuffer* BufferAddRef(CExeBuffer* buffer) {
  buffer->refCount.fetch_add(1, std::memory_order_relaxed);
  return buffer;
}

inline void BufferRelease(CExeBuffer* buffer) {
  int32_t prev = buffer->refCount.fetch_sub(1, std::memory_order_acq_rel);
  ASSERT(prev > 0);
  if (prev != 1) return;
  ASSERT(buffer->op == OP_READY && !buffer->lockCount);
  buffer->~CExeBuffer();
  FREE(buffer);
}

// Empties the data of a buffer found corrupt (its bytes read as nothing).
inline void BufferMarkCorrupt(CExeBuffer* buffer) {
  buffer->extraBytes = 0;
  buffer->totalBytes = 0;
  buffer->corrupt = 1;
  if (buffer->op == OP_READY) memset(buffer->Data(), 0, BUFFER_ZERO_TAIL);
}

struct EngineState {
  CritSect lock;
  std::unordered_map<std::u16string, CExeIo*> paths;
  // Paths whose OS file is being opened outside the lock.
  std::unordered_set<std::u16string> opening;
  int64_t outstandingBytes = 0;
  uint32_t throttle = 0;
  ExeIoTraceProc trace = nullptr;
  void* traceUser = nullptr;
  CExeBuffer* empty = nullptr;  // what a lock of a stream with no data returns
};
inline EngineState& S() {
  static EngineState* s_state = [] {
    EngineState* state = new EngineState;
    state->empty = ExeBufferCreate(0, 0);
    return state;
  }();
  return *s_state;
}

inline void Trace(const std::u16string& path, const char* op, uint64_t offset, uint64_t bytes) {
  if (S().trace) S().trace(S().traceUser, path.c_str(), op, offset, bytes);
}

// Leaves the engine lock while outstanding bytes exceed the throttle.
inline void ExeThrottleWait() {
  EngineState& s = S();
  unsigned ms = 0;
  while (s.throttle && s.outstandingBytes >= int64_t(s.throttle)) {
    CritSectLeave(&s.lock);
    ThreadSleep(ms);
    ms = 1;
    CritSectEnter(&s.lock);
  }
}

// Completion of every operation the engine posts.
void ExeIoNotify(ExeIoFile* file, unsigned code, ExeIoFileRequest* request, uintptr_t* userWord);

// The engine object of one OS file.
class CExeIo : public CEngineRef {
 public:
  CExeIo(const wchar* path, unsigned kind, ExeIoFile* conn, unsigned openError, uint64_t time)
      : m_path(path), m_conn(conn), m_openError(openError), m_kind(kind), m_time(time) {
    S().paths.emplace(m_path, this);
    AddRef();
  }
  ~CExeIo() override {
    if (m_conn) ExeIoFileClose(m_conn, IO_FILE_DONT_TRUNCATE);
    S().paths.erase(m_path);
  }
  // A completed operation issued with this object as context.
  virtual void OnNotify(unsigned code, uint32_t result) = 0;

  // Operations in flight hold one reference on the object.
  void IoBegin() {
    if (m_ioCount++ == 0) AddRef();
  }
  void IoEnd() {
    ASSERT(m_ioCount);
    if (--m_ioCount == 0) Release();
  }

  void IssueFlush(uint64_t size) {
    IoBegin();
    Trace(m_path, size == IO_FILE_DONT_TRUNCATE ? "flush" : "truncate", 0,
          size == IO_FILE_DONT_TRUNCATE ? 0 : size);
    m_lastKey = ExeIoFileFlush(m_conn, size, true, reinterpret_cast<uintptr_t>(this));
  }
  void IssueBarrier() {
    IoBegin();
    m_lastKey = ExeIoFileNotify(m_conn, true, reinterpret_cast<uintptr_t>(this));
  }
  // Waits (outside the engine lock) until the last write, flush or barrier
  // issued so far has completed, its notification included.
  void WaitLastIssued() {
    uint32_t key = m_lastKey;
    if (!key) return;
    CritSectLeave(&S().lock);
    ExeWorkWait(key, EVENT_INFINITE);
    CritSectEnter(&S().lock);
  }
  void IssueRead(CExeBuffer* buffer, CEngineRef* owner, uint64_t offset, uint32_t bytes) {
    ASSERT(buffer->op == OP_READY && bytes == buffer->totalBytes);
    BufferAddRef(buffer);
    owner->AddRef();
    buffer->owner = owner;
    S().outstandingBytes += bytes;
    buffer->corrupt = 0;
    buffer->readFailed = 0;
    buffer->osFile = m_conn;
    buffer->op = OP_READING;
    Trace(m_path, "read", offset, bytes);
    buffer->ioId = ExeIoFileRead(m_conn, offset, buffer->Data(), bytes, IO_FLAG_NOTIFY, 0);
  }
  // Writes with this object as context (its OnNotify sees the completion).
  void IssueWrite(CExeBuffer* buffer, CEngineRef* owner, uint64_t offset, uint32_t bytes) {
    ASSERT(buffer->op == OP_READY && bytes <= buffer->totalBytes && !buffer->crc);
    BufferAddRef(buffer);
    owner->AddRef();
    buffer->owner = owner;
    S().outstandingBytes += bytes;
    buffer->corrupt = 0;
    buffer->op = OP_WRITING;
    IoBegin();
    Trace(m_path, "write", offset, bytes);
    buffer->ioId = ExeIoFileWrite(m_conn, offset, buffer->Data(), bytes, IO_FLAG_NOTIFY,
                                  reinterpret_cast<uintptr_t>(this));
    m_lastKey = buffer->ioId;
  }

  std::u16string m_path;
  ExeIoFile* m_conn;
  unsigned m_openError;
  uint32_t m_ioCount = 0;
  uint32_t m_lastKey = 0;  // the work key of the last write, flush or barrier issued
  bool m_loading = false;  // an archive being loaded outside the lock: opens wait
  unsigned m_kind;
  uint64_t m_time;
};

// Locks a buffer and waits (outside the engine lock) until its read is done.
inline void BufferLockAndWait(CExeBuffer* buffer) {
  if (buffer->lockCount++ == 0) BufferAddRef(buffer);
  while (buffer->op == OP_READING) {
    uint32_t key = buffer->ioId;
    CritSectLeave(&S().lock);
    ExeWorkWait(key, EVENT_INFINITE);
    CritSectEnter(&S().lock);
  }
}

inline void BufferUnlock(CExeBuffer* buffer) {
  ASSERT(buffer->lockCount);
  if (--buffer->lockCount == 0) BufferRelease(buffer);
}


// Finds the open object of the path or opens the OS file for a new one.
struct OpenRecord {
  ExeIoFile* conn;
  unsigned openError;
  uint64_t size;
  uint64_t time;
};
CExeIo* FindOrOpen(const wchar* fullPath, unsigned kind, unsigned flags, unsigned* error,
                   OpenRecord* record);

// Whether the path has an engine object or is being opened for one.
bool IsOpenOrOpening(const wchar* fullPath);

class CExeStream;

// Whether the archive may be changed; logs the refused change when not.
bool CanModify(CExeArchive* archive, const char16_t* what);

}  // namespace fileengine

class CExeArchive : public fileengine::CExeIo {
 public:
  CExeArchive(const wchar* path, ExeIoFile* conn, unsigned openError, uint64_t time)
      : CExeIo(path, fileengine::KIND_ARCHIVE, conn, openError, time) {}
  ~CExeArchive() override;
  void OnNotify(unsigned code, uint32_t result) override {
    if (m_archiveMgr) ArchiveOnIoDone(m_archiveMgr, code, result);
    IoEnd();
  }
  fileengine::CExeStream* FindStream(uint32_t fileId, uint8_t stream);
  fileengine::CExeStream* Lookup(uint32_t entry);

  fileengine::CExeStream* m_activeFile = nullptr;
  CArchiveMgr* m_archiveMgr = nullptr;
  bool m_writable = false;
  bool m_modified = false;
  std::unordered_map<uint32_t, fileengine::CExeStream*> m_streams;  // by entry (unique stream id)
  ExeArchiveProgressProc m_progress = nullptr;
  void* m_progressUser = nullptr;
};

namespace fileengine {

// One open stream of an archive.
class CExeStream : public CEngineRef {
 public:
  CExeStream(CExeArchive* owner, uint32_t fileId, uint8_t stream)
      : m_owner(owner), m_fileId(fileId), m_stream(stream) {
    owner->AddRef();
  }
  ~CExeStream() override {
    if (m_set) m_owner->m_streams.erase(m_entry);
    if (m_buffer) BufferRelease(m_buffer);
    m_owner->Release();
  }
  bool m_set = false;
  uint32_t m_entry = 0;
  CExeArchive* m_owner;
  uint32_t m_fileId;
  uint8_t m_stream;
  CExeBuffer* m_buffer = nullptr;
};


}  // namespace fileengine
