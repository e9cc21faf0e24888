#include "base/rtl/fileengine.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "base/compress/compress.h"
#include "base/os/event.h"
#include "base/os/exe/errdump/err.h"
#include "base/os/exe/exe.h"
#include "base/os/exe/mem.h"
#include "base/os/file.h"
#include "base/os/osstr.h"
#include "base/os/work.h"
#include "base/rtl/archive.h"
#include "base/rtl/archive_format.h"
#include "base/rtl/assert.h"
#include "base/rtl/crc32.h"
#include "base/rtl/log.h"

namespace {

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
uint8_t* CExeBuffer::Data() { return reinterpret_cast<uint8_t*>(this) + BUFFER_HEADER; }

CExeBuffer* ExeBufferCreate(uint32_t bytes, uint32_t extraBytes) {
  void* memory = ALLOC(BUFFER_HEADER + bytes + BUFFER_ZERO_TAIL);
  CExeBuffer* buffer = new (memory) CExeBuffer;
  buffer->totalBytes = bytes;
  buffer->extraBytes = extraBytes;
  memset(buffer->Data() + bytes, 0, BUFFER_ZERO_TAIL);
  return buffer;
}

CExeBuffer* BufferFromData(const void* data) {
  return reinterpret_cast<CExeBuffer*>(const_cast<uint8_t*>(static_cast<const uint8_t*>(data)) -
                                       BUFFER_HEADER);
}

CExeBuffer* BufferAddRef(CExeBuffer* buffer) {
  buffer->refCount.fetch_add(1, std::memory_order_relaxed);
  return buffer;
}

void BufferRelease(CExeBuffer* buffer) {
  int32_t prev = buffer->refCount.fetch_sub(1, std::memory_order_acq_rel);
  ASSERT(prev > 0);
  if (prev != 1) return;
  ASSERT(buffer->op == OP_READY && !buffer->lockCount);
  buffer->~CExeBuffer();
  FREE(buffer);
}

// Empties the data of a buffer found corrupt (its bytes read as nothing).
void BufferMarkCorrupt(CExeBuffer* buffer) {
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
EngineState& S() {
  static EngineState* s_state = [] {
    EngineState* state = new EngineState;
    state->empty = ExeBufferCreate(0, 0);
    return state;
  }();
  return *s_state;
}

void Trace(const std::u16string& path, const char* op, uint64_t offset, uint64_t bytes) {
  if (S().trace) S().trace(S().traceUser, path.c_str(), op, offset, bytes);
}

// Leaves the engine lock while outstanding bytes exceed the throttle.
void ExeThrottleWait() {
  EngineState& s = S();
  unsigned ms = 0;
  while (s.throttle && s.outstandingBytes >= int64_t(s.throttle)) {
    CritSectLeave(&s.lock);
    ThreadSleep(ms);
    ms = 1;
    CritSectEnter(&s.lock);
  }
}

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
    ExeIoFileNotify(m_conn, true, reinterpret_cast<uintptr_t>(this));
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
  uint32_t m_lastKey = 0;  // the work key of the last write or flush issued
  unsigned m_kind;
  uint64_t m_time;
};

// Locks a buffer and waits (outside the engine lock) until its read is done.
void BufferLockAndWait(CExeBuffer* buffer) {
  if (buffer->lockCount++ == 0) BufferAddRef(buffer);
  while (buffer->op == OP_READING) {
    uint32_t key = buffer->ioId;
    CritSectLeave(&S().lock);
    ExeWorkWait(key, EVENT_INFINITE);
    CritSectEnter(&S().lock);
  }
}

void BufferUnlock(CExeBuffer* buffer) {
  ASSERT(buffer->lockCount);
  if (--buffer->lockCount == 0) BufferRelease(buffer);
}

}  // namespace

// ---------------------------------------------------------------- standalone files

class CExeFile : public CExeIo {
 public:
  CExeFile(const wchar* path, ExeIoFile* conn, unsigned openError, uint64_t size, uint64_t time)
      : CExeIo(path, KIND_STANDALONE, conn, openError, time), m_logicalSize(size), m_diskEnd(size) {}
  ~CExeFile() override {
    if (m_buffer) BufferRelease(m_buffer);
    if (m_diskEnd > m_logicalSize) {
      ASSERTMSG(m_conn, "m_conn");
      Trace(m_path, "close", 0, m_logicalSize);
      ExeIoFileClose(m_conn, m_logicalSize);
      m_conn = nullptr;
    }
    ASSERT(m_pending.empty());
  }

  void Write(const void* data, unsigned bytes, bool tailFirst);
  void OnNotify(unsigned code, uint32_t result) override;

  CExeBuffer* m_buffer = nullptr;
  uint64_t m_logicalSize;

 private:
  struct Request {
    uint64_t offset;
    uint32_t bytes;
    bool flushFirst;
    CExeBuffer* buffer;  // null: a truncation to offset; else one reference
  };
  void Queue(const Request& request);
  void Issue(const Request& request);

  uint32_t m_flushCount = 0;
  std::deque<Request> m_pending;
  uint64_t m_diskEnd;
  uint32_t m_writeCount = 0;
  bool m_errorLogged = false;

 public:
  // The first failed write or flush (0 none).
  uint32_t m_firstError = 0;
  bool Busy() const { return m_flushCount || m_writeCount || !m_pending.empty(); }
  // Queues a flush after everything written so far.
  void QueueFlush() { Queue({IO_FILE_DONT_TRUNCATE, 0, false, nullptr}); }
};

void CExeFile::Issue(const Request& r) {
  if (r.buffer) {
    ++m_writeCount;
    m_diskEnd = std::max(m_diskEnd, r.offset + r.bytes);
    IssueWrite(r.buffer, this, r.offset, r.bytes);
    BufferRelease(r.buffer);
  } else {
    ++m_flushCount;
    if (r.offset != IO_FILE_DONT_TRUNCATE) m_diskEnd = r.offset;
    IssueFlush(r.offset);
  }
}

void CExeFile::Queue(const Request& r) {
  bool busy = m_flushCount || m_writeCount || !m_pending.empty();
  if (!busy && !r.flushFirst) {
    Issue(r);
    return;
  }
  if (m_pending.empty()) AddRef();  // the list keeps the file alive
  m_pending.push_back(r);
  if (r.flushFirst && !busy) {
    ++m_flushCount;
    IssueFlush(IO_FILE_DONT_TRUNCATE);
  }
}

void CExeFile::Write(const void* data, unsigned bytes, bool tailFirst) {
  CExeBuffer* buffer = ExeBufferCreate(bytes, 0);
  if (bytes) memcpy(buffer->Data(), data, bytes);
  if (m_buffer) BufferRelease(m_buffer);
  m_buffer = buffer;
  if (!tailFirst || bytes == m_logicalSize) {
    if (bytes) Queue({0, bytes, false, BufferAddRef(buffer)});
  } else if (m_logicalSize >= 0x100000000ull || m_logicalSize >= bytes) {
    if (bytes) Queue({0, bytes, false, BufferAddRef(buffer)});
    Queue({bytes, 0, false, nullptr});
  } else {
    uint32_t head = uint32_t(m_logicalSize);
    CExeBuffer* tail = ExeBufferCreate(bytes - head, 0);
    memcpy(tail->Data(), static_cast<const uint8_t*>(data) + head, bytes - head);
    Queue({head, bytes - head, false, tail});
    if (head) Queue({0, head, true, BufferAddRef(buffer)});
  }
  m_logicalSize = bytes;
}

void CExeFile::OnNotify(unsigned code, uint32_t result) {
  if (result && !m_firstError) m_firstError = result;
  if (result && !m_errorLogged) {
    m_errorLogged = true;
    LogMsg(2, u"Writing file %s failed (result %u)", m_path.c_str(), result);
  }
  if (code == NOTIFY_FILE_FLUSH) --m_flushCount;
  else if (code == NOTIFY_FILE_WRITE) --m_writeCount;
  if (!m_pending.empty() && (code == NOTIFY_FILE_FLUSH || code == NOTIFY_FILE_WRITE)) {
    const Request head = m_pending.front();
    if (code == NOTIFY_FILE_WRITE && head.flushFirst) {
      ++m_flushCount;
      IssueFlush(IO_FILE_DONT_TRUNCATE);
    } else if (code == NOTIFY_FILE_FLUSH && m_flushCount) {
      // Another flush is in flight: the head waits for it.
    } else {
      ASSERTMSG(!m_writeCount, "!m_writeCount");
      m_pending.pop_front();
      Issue(head);
      if (m_pending.empty()) Release();  // the operation just issued holds the file
    }
  }
  IoEnd();
}

// ---------------------------------------------------------------- archives

namespace {
class CExeStream;
}

class CExeArchive : public CExeIo {
 public:
  CExeArchive(const wchar* path, ExeIoFile* conn, unsigned openError, uint64_t time)
      : CExeIo(path, KIND_ARCHIVE, conn, openError, time) {}
  ~CExeArchive() override;
  void OnNotify(unsigned code, uint32_t result) override {
    if (m_archiveMgr) ArchiveOnIoDone(m_archiveMgr, code, result);
    IoEnd();
  }
  CExeStream* FindStream(uint32_t fileId, uint8_t stream);
  CExeStream* Lookup(uint32_t entry);

  CExeStream* m_activeFile = nullptr;
  CArchiveMgr* m_archiveMgr = nullptr;
  bool m_writable = false;
  bool m_modified = false;
  std::unordered_map<uint32_t, CExeStream*> m_streams;  // by entry (unique stream id)
  ExeArchiveProgressProc m_progress = nullptr;
  void* m_progressUser = nullptr;
};

namespace {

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

}  // namespace

CExeArchive::~CExeArchive() {
  if (!m_streams.empty()) {
    std::string text;
    char line[64];
    for (const auto& [entry, stream] : m_streams) {
      snprintf(line, sizeof(line), "File 0x%x:0x%x\r\n", stream->m_fileId,
               unsigned(stream->m_stream));
      text += line;
    }
    ErrAddSection("Open files", text.c_str());
    ASSERTMSG(false, "!m_hashTable.Head()");
  }
  if (m_archiveMgr) {
    uint64_t spaceEnd = 0;
    ArchiveDestroy(m_archiveMgr, &spaceEnd);
    m_archiveMgr = nullptr;
    if (m_modified) {
      ASSERTMSG(m_conn, "m_conn");
      Trace(m_path, "close", 0, spaceEnd);
      ExeIoFileClose(m_conn, spaceEnd);
      m_conn = nullptr;
    }
  }
}

CExeStream* CExeArchive::Lookup(uint32_t entry) {
  auto it = m_streams.find(entry);
  if (it == m_streams.end()) return nullptr;
  CExeStream* s = it->second;
  // An entry freed by a delete or relink may have been reused for another
  // file: a stream whose own id no longer names its entry leaves the table (its
  // holders keep it).
  uint32_t current;
  if (ArchiveFindStream(m_archiveMgr, s->m_fileId, s->m_stream, &current) && current == entry)
    return s;
  m_streams.erase(it);
  s->m_set = false;
  return nullptr;
}

CExeStream* CExeArchive::FindStream(uint32_t fileId, uint8_t stream) {
  uint32_t entry;
  if (!ArchiveFindStream(m_archiveMgr, fileId, stream, &entry)) return nullptr;
  return Lookup(entry);
}

namespace {

// The archive manager's I/O procedures.
CExeArchive* ArchiveOf(void* user) { return static_cast<CExeArchive*>(user); }

void IoFlush(void* user) { ArchiveOf(user)->IssueFlush(IO_FILE_DONT_TRUNCATE); }

void IoRead(void* user, uint64_t offset, void* buffer, uint32_t bytes) {
  CExeArchive* a = ArchiveOf(user);
  ASSERTMSG(a->m_activeFile && a->m_activeFile->m_buffer->Data() == buffer,
            "archive->m_activeFile && (archive->m_activeFile->buffer == fileBuffer)");
  a->IssueRead(a->m_activeFile->m_buffer, a->m_activeFile, offset, bytes);
}

uint32_t IoReadSync(void* user, uint64_t offset, void* buffer, uint32_t bytes) {
  return ExeIoFileRead(ArchiveOf(user)->m_conn, offset, buffer, bytes, IO_FLAG_SYNC, 0);
}

void IoProgress(void* user, uint32_t done, uint32_t total) {
  CExeArchive* a = ArchiveOf(user);
  if (a->m_progress) a->m_progress(a->m_progressUser, done, total);
}

void IoBarrier(void* user) { ArchiveOf(user)->IssueBarrier(); }

void IoWrite(void* user, uint64_t offset, const void* data, uint32_t bytes) {
  CExeArchive* a = ArchiveOf(user);
  if (a->m_activeFile && a->m_activeFile->m_buffer->Data() == data) {
    a->IssueWrite(a->m_activeFile->m_buffer, a->m_activeFile, offset, bytes);
    return;
  }
  CExeBuffer* copy = ExeBufferCreate(bytes, 0);
  memcpy(copy->Data(), data, bytes);
  a->IssueWrite(copy, a, offset, bytes);
  BufferRelease(copy);
}

uint32_t IoWriteSync(void* user, uint64_t offset, const void* data, uint32_t bytes) {
  return ExeIoFileWrite(ArchiveOf(user)->m_conn, offset, data, bytes, IO_FLAG_SYNC, 0);
}

// Completion of every operation the engine posts.
void ExeIoNotify(ExeIoFile*, unsigned code, ExeIoFileRequest* request, uintptr_t*) {
  EngineState& s = S();
  CritSectLock lock(&s.lock);
  CExeBuffer* buffer = nullptr;
  if (code == NOTIFY_FILE_READ || code == NOTIFY_FILE_WRITE) {
    buffer = BufferFromData(request->buffer);
    ASSERTMSG(code != NOTIFY_FILE_READ || buffer->op == OP_READING,
              "(code != NOTIFY_FILE_READ) || (m_op == OP_READING)");
    ASSERTMSG(code != NOTIFY_FILE_WRITE || buffer->op == OP_WRITING,
              "(code != NOTIFY_FILE_WRITE) || (m_op == OP_WRITING)");
    buffer->osFile = nullptr;
    buffer->ioId = 0;
    buffer->op = OP_READY;
    s.outstandingBytes -= request->bytes;
    if (code == NOTIFY_FILE_READ && request->result) {
      // Zeros stand where the read failed: the data must not be used.
      BufferMarkCorrupt(buffer);
      buffer->readFailed = request->result;
    } else if (code == NOTIFY_FILE_READ && buffer->crc &&
               Crc32(0, buffer->Data(), buffer->totalBytes) != buffer->crc) {
      BufferMarkCorrupt(buffer);
    }
    buffer->crc = 0;
  }
  if (request->user) reinterpret_cast<CExeIo*>(request->user)->OnNotify(code, request->result);
  if (buffer) {
    CEngineRef* owner = buffer->owner;
    buffer->owner = nullptr;
    owner->Release();
    BufferRelease(buffer);
  }
}

// Finds the open object of the path or opens the OS file for a new one.
struct OpenRecord {
  ExeIoFile* conn;
  unsigned openError;
  uint64_t size;
  uint64_t time;
};
CExeIo* FindOrOpen(const wchar* fullPath, unsigned kind, unsigned flags, unsigned* error,
                   OpenRecord* record) {
  auto it = S().paths.find(fullPath);
  if (it != S().paths.end()) {
    CExeIo* io = it->second;
    if (io->m_kind != kind) {
      *error = FILE_RESULT_SHARING;
      return nullptr;
    }
    if ((flags & FILE_OPEN_WRITE) && io->m_openError) {
      *error = io->m_openError;
      return nullptr;
    }
    io->AddRef();
    *error = FILE_RESULT_OK;
    return io;
  }
  if (S().opening.count(fullPath)) {
    // Another thread is opening the path outside the lock: wait for it.
    CritSectLeave(&S().lock);
    ThreadSleep(1);
    CritSectEnter(&S().lock);
    return FindOrOpen(fullPath, kind, flags, error, record);
  }
  unsigned osFlags = 0;
  if (flags & FILE_OPEN_WRITE) osFlags |= IO_FILE_WRITE;
  else if (flags & FILE_OPEN_SHARED_READ) osFlags |= IO_FILE_READ_ONLY;
  // The system's open (with its folder sync and its wait for a closing file's
  // lock) runs outside the engine lock.
  std::u16string path(fullPath);
  S().opening.insert(path);
  CritSectLeave(&S().lock);
  record->conn = ExeIoFileOpen(fullPath, ExeIoNotify, &record->openError, osFlags, 0,
                               &record->size, &record->time);
  CritSectEnter(&S().lock);
  S().opening.erase(path);
  if (!record->conn) {
    *error = record->openError;
    return nullptr;
  }
  *error = FILE_RESULT_OK;
  return nullptr;
}

}  // namespace

// ---------------------------------------------------------------- standalone API

CExeFile* ExeFileOpen(const wchar* fullPath, unsigned flags, unsigned* error) {
  ASSERT(fullPath && error);
  EngineState& s = S();
  CritSectLock lock(&s.lock);
  ExeThrottleWait();
  OpenRecord record{};
  CExeIo* io = FindOrOpen(fullPath, KIND_STANDALONE, flags, error, &record);
  if (!io && !record.conn) return nullptr;
  CExeFile* file = io ? static_cast<CExeFile*>(io)
                      : new CExeFile(fullPath, record.conn, record.openError, record.size,
                                     record.time);
  if ((flags & FILE_OPEN_READ) && !file->m_buffer) {
    // The content as it stands: the file's size at open (nothing was written,
    // or m_buffer would hold it).
    uint64_t size = file->m_logicalSize;
    if (size >= MAX_BUFFER_BYTES) {
      LogMsg(2, u"File %s is too large to read (%llu bytes)", fullPath,
             static_cast<unsigned long long>(size));
      file->Release();
      *error = FILE_RESULT_ACCESS;
      return nullptr;
    }
    CExeBuffer* buffer = ExeBufferCreate(uint32_t(size), 0);
    if (size) file->IssueRead(buffer, file, 0, uint32_t(size));
    file->m_buffer = buffer;
  }
  return file;
}

void ExeFileRelease(CExeFile* file) {
  CritSectLock lock(&S().lock);
  file->Release();
}

bool ExeFileIsReady(CExeFile* file) {
  CritSectLock lock(&S().lock);
  return !file->m_buffer || file->m_buffer->op != OP_READING;
}

const void* ExeFileLock(CExeFile* file, unsigned* bytes) {
  CritSectLock lock(&S().lock);
  for (;;) {
    CExeBuffer* buffer = file->m_buffer ? file->m_buffer : S().empty;
    BufferLockAndWait(buffer);
    if (buffer != S().empty && buffer != file->m_buffer) {
      BufferUnlock(buffer);  // replaced by a write while waiting
      continue;
    }
    *bytes = buffer->totalBytes;
    return buffer->Data();
  }
}

void ExeFileWrite(CExeFile* file, const void* data, unsigned bytes, bool tailFirst) {
  ASSERT(data || !bytes);
  CritSectLock lock(&S().lock);
  ExeThrottleWait();
  file->Write(data, bytes, tailFirst);
}

uint32_t ExeFileFlush(CExeFile* file) {
  CritSectLock lock(&S().lock);
  file->QueueFlush();
  // Each completion issues the next queued operation: wait for the last one
  // issued until nothing is queued or in flight.
  while (file->Busy()) {
    uint32_t key = file->m_lastKey;
    CritSectLeave(&S().lock);
    ExeWorkWait(key, EVENT_INFINITE);
    CritSectEnter(&S().lock);
  }
  return file->m_firstError;
}

uint64_t ExeFileGetTime(CExeFile* file) {
  CritSectLock lock(&S().lock);
  return file->m_time;
}

bool ExeFileDelete(const wchar* fullPath, unsigned* error) {
  unsigned dummy;
  if (!error) error = &dummy;
  CritSectLock lock(&S().lock);
  if (S().paths.count(fullPath)) {
    *error = FILE_RESULT_SHARING;
    return false;
  }
  if (!ExeIoFileDelete(fullPath)) {
    *error = FILE_RESULT_ACCESS;
    return false;
  }
  *error = FILE_RESULT_OK;
  return true;
}

bool ExeFileReplace(const wchar* fromPath, const wchar* toPath, unsigned* error) {
  unsigned dummy;
  if (!error) error = &dummy;
  CritSectLock lock(&S().lock);
  if (S().paths.count(fromPath) || S().paths.count(toPath)) {
    *error = FILE_RESULT_SHARING;
    return false;
  }
  *error = ExeIoFileReplace(fromPath, toPath);
  return *error == FILE_RESULT_OK;
}

// ---------------------------------------------------------------- archive API

CExeArchive* ExeArchiveOpen(const wchar* fullPath, unsigned flags, unsigned* error,
                            ExeArchiveProgressProc progress, void* progressUser) {
  ASSERT(fullPath && error);
  CritSectLock lock(&S().lock);
  OpenRecord record{};
  CExeIo* io = FindOrOpen(fullPath, KIND_ARCHIVE, flags | FILE_OPEN_READ, error, &record);
  if (io) {
    CExeArchive* open = static_cast<CExeArchive*>(io);
    if ((flags & FILE_OPEN_WRITE) && !open->m_writable) {
      // Open without write access: sharing it would let this caller write.
      open->Release();
      *error = FILE_RESULT_SHARING;
      return nullptr;
    }
    return open;
  }
  if (!record.conn) return nullptr;
  CExeArchive* a = new CExeArchive(fullPath, record.conn, record.openError, record.time);
  a->m_writable = (flags & FILE_OPEN_WRITE) && !record.openError;
  a->m_progress = progress;
  a->m_progressUser = progressUser;
  ArchiveIo archiveIo{};
  archiveIo.user = a;
  archiveIo.read = IoRead;
  archiveIo.readSync = IoReadSync;
  archiveIo.progress = IoProgress;
  if (a->m_writable) {
    archiveIo.flush = IoFlush;
    archiveIo.barrier = IoBarrier;
    archiveIo.write = IoWrite;
    archiveIo.writeSync = IoWriteSync;
  }
  uint32_t ioError = 0;
  if (!ArchiveOpen(record.size, a->m_writable, archiveIo, &a->m_archiveMgr, &ioError) ||
      !a->m_archiveMgr) {
    a->m_archiveMgr = nullptr;
    a->Release();
    *error = ioError ? ioError : FILE_RESULT_ARCHIVE;
    if (ioError)
      LogMsg(1, u"Archive %s not opened: it could not be read or written (result %u)", fullPath,
             ioError);
    return nullptr;
  }
  a->m_progress = nullptr;
  return a;
}

void ExeArchiveAddRef(CExeArchive* archive) {
  CritSectLock lock(&S().lock);
  archive->AddRef();
}

void ExeArchiveRelease(CExeArchive* archive) {
  CritSectLock lock(&S().lock);
  archive->Release();
}

bool ExeArchiveHasStream(CExeArchive* archive, uint32_t fileId, uint8_t stream) {
  CritSectLock lock(&S().lock);
  uint32_t entry;
  return ArchiveFindStream(archive->m_archiveMgr, fileId, stream, &entry);
}

namespace {
// Whether the archive may be changed; logs the refused change when not.
bool CanModify(CExeArchive* archive, const char16_t* what) {
  if (archive->m_writable) return true;
  LogMsg(2, u"Archive %s is open without write access: %s refused", archive->m_path.c_str(),
         what);
  return false;
}
}  // namespace

bool ExeArchiveDelete(CExeArchive* archive, uint32_t fileId) {
  CritSectLock lock(&S().lock);
  if (!CanModify(archive, u"delete")) return false;
  archive->m_modified = true;
  return ArchiveDelete(archive->m_archiveMgr, fileId);
}

bool ExeArchiveLink(CExeArchive* archive, uint32_t linkId, uint32_t existingId) {
  CritSectLock lock(&S().lock);
  if (!CanModify(archive, u"link")) return false;
  archive->m_modified = true;
  return ArchiveLink(archive->m_archiveMgr, linkId, existingId);
}

bool ExeArchiveGetLinkRange(CExeArchive* archive, uint32_t fileId, uint32_t* lowest,
                            uint32_t* highest) {
  CritSectLock lock(&S().lock);
  return ArchiveGetLinkRange(archive->m_archiveMgr, fileId, lowest, highest);
}

void ExeArchiveSetAutoFlush(CExeArchive* archive, bool on) {
  CritSectLock lock(&S().lock);
  if (!CanModify(archive, u"auto-flush change")) return;
  ArchiveSetAutoFlush(archive->m_archiveMgr, on);
}

uint64_t ExeArchiveGetTime(CExeArchive* archive) {
  CritSectLock lock(&S().lock);
  return archive->m_time;
}

bool ExeArchiveStreamOpen(CExeArchive* a, uint32_t fileId, uint8_t stream, unsigned flags,
                          uintptr_t* hold) {
  ASSERT(a && hold && !*hold);
  CritSectLock lock(&S().lock);
  if (!(flags & (FILE_OPEN_READ | FILE_OPEN_WRITE))) {
    uint32_t entry;
    return ArchiveFindStream(a->m_archiveMgr, fileId, stream, &entry);
  }
  if (!(flags & FILE_OPEN_READ)) return true;
  ExeThrottleWait();
  uint32_t entry, storedBytes, extraBytes;
  if (!ArchiveStreamGetInfo(a->m_archiveMgr, fileId, stream, &entry, &storedBytes, &extraBytes))
    return (flags & FILE_OPEN_WRITE) != 0;
  if (CExeStream* open = a->Lookup(entry)) {
    open->AddRef();
    a->AddRef();
    *hold = reinterpret_cast<uintptr_t>(open);
    return true;
  }
  CExeStream* s = new CExeStream(a, fileId, stream);
  s->m_set = true;
  s->m_entry = entry;
  a->m_streams.emplace(entry, s);
  s->AddRef();
  a->AddRef();
  *hold = reinterpret_cast<uintptr_t>(s);
  if (storedBytes >= MAX_BUFFER_BYTES || extraBytes > storedBytes) {
    s->m_buffer = ExeBufferCreate(0, 0);
    BufferMarkCorrupt(s->m_buffer);
    return true;
  }
  s->m_buffer = ExeBufferCreate(storedBytes, extraBytes);
  if (!storedBytes) return true;
  ASSERT(!a->m_activeFile);
  a->m_activeFile = s;
  ArchiveReadStream(a->m_archiveMgr, entry, s->m_buffer->Data(), &s->m_buffer->crc);
  a->m_activeFile = nullptr;
  return true;
}

void ExeArchiveStreamClose(CExeArchive* a, uint32_t, uint8_t, uintptr_t* hold) {
  ASSERT(a && hold);
  CritSectLock lock(&S().lock);
  if (!*hold) return;
  CExeStream* s = reinterpret_cast<CExeStream*>(*hold);
  *hold = 0;
  s->Release();
  a->Release();
}

bool ExeArchiveStreamIsReady(CExeArchive* a, uint32_t fileId, uint8_t stream, uintptr_t hold) {
  CritSectLock lock(&S().lock);
  CExeStream* s = hold ? reinterpret_cast<CExeStream*>(hold) : a->FindStream(fileId, stream);
  if (!s) {
    LogMsg(2, u"File 0x%x stream 0x%x deleted while open for reading", fileId, unsigned(stream));
    ASSERTMSG(false, "file");
  }
  return !s->m_buffer || s->m_buffer->op != OP_READING;
}

const void* ExeArchiveStreamLock(CExeArchive* a, uint32_t fileId, uint8_t stream, uintptr_t hold,
                                 unsigned* bytes) {
  ASSERT(a && bytes);
  CritSectLock lock(&S().lock);
  CExeBuffer* buffer;
  // A handle's hold keeps its stream object; without one, the stream of the id.
  CExeStream* s = hold ? reinterpret_cast<CExeStream*>(hold) : a->FindStream(fileId, stream);
  for (;;) {
    if (!s || !s->m_buffer) {
      // Opened for writing and never written: nothing to read.
      buffer = S().empty;
      BufferLockAndWait(buffer);
      *bytes = 0;
      return buffer->Data();
    }
    if (!hold) s->AddRef();  // kept while the lock is left
    buffer = s->m_buffer;
    BufferLockAndWait(buffer);
    bool current = s->m_buffer == buffer;
    if (!hold) {
      s->Release();
      s = a->FindStream(fileId, stream);
      current = current && s && s->m_buffer == buffer;
    }
    if (!current) {
      BufferUnlock(buffer);  // replaced while waiting
      continue;
    }
    if (buffer->corrupt || !buffer->extraBytes) break;
    if (buffer->extraBytes > buffer->totalBytes) break;
    uint32_t payload = buffer->totalBytes - buffer->extraBytes;
    bool hasSize = false;
    uint32_t size = 0;
    if (!ArchiveParseTrailer(buffer->Data() + payload, buffer->extraBytes, &hasSize, &size))
      break;
    if (!hasSize) {
      if (buffer->op == OP_READY) {
        memset(buffer->Data() + payload, 0, buffer->extraBytes);
        buffer->totalBytes = payload;
        buffer->extraBytes = 0;
      }
      *bytes = payload;
      return buffer->Data();
    }
    if (size >= MAX_BUFFER_BYTES) break;
    // First lock of compressed data: expanded outside the engine lock (the
    // locked buffer and the stream stay alive), then installed when the
    // stream still holds that buffer.
    s->AddRef();
    CritSectLeave(&S().lock);
    CExeBuffer* expanded = ExeBufferCreate(size, 0);
    bool ok = CmpDecompress(expanded->Data(), size, buffer->Data(), payload, nullptr, 0);
    CritSectEnter(&S().lock);
    CExeStream* expandedFor = s;
    if (!ok) {
      BufferRelease(expanded);
      expandedFor->Release();
      break;
    }
    bool stillCurrent = s->m_buffer == buffer;
    if (!hold) {
      CExeStream* now = a->FindStream(fileId, stream);
      stillCurrent = stillCurrent && now == s;
    }
    if (stillCurrent) {
      BufferUnlock(buffer);
      BufferRelease(s->m_buffer);
      s->m_buffer = expanded;  // the creation reference is the stream's
      BufferLockAndWait(expanded);
      expandedFor->Release();
      *bytes = size;
      return expanded->Data();
    }
    // Replaced or expanded by another caller meanwhile: look again.
    BufferRelease(expanded);
    BufferUnlock(buffer);
    expandedFor->Release();
    if (!hold) s = a->FindStream(fileId, stream);
  }
  if (!buffer->corrupt && !buffer->extraBytes) {
    *bytes = buffer->totalBytes;
    return buffer->Data();
  }
  if (buffer->readFailed) {
    // The disk failed the read: the stored bytes may be intact.
    LogMsg(2, u"Reading file 0x%x stream 0x%x failed (result %u)", fileId, unsigned(stream),
           buffer->readFailed);
  } else {
    LogMsg(2, u"File 0x%x stream 0x%x is corrupt", fileId, unsigned(stream));
    if (a->m_writable) ArchiveMarkCorrupt(a->m_archiveMgr);
  }
  BufferMarkCorrupt(buffer);
  *bytes = 0;
  return buffer->Data();
}

void ExeArchiveStreamWrite(CExeArchive* a, uint32_t fileId, uint8_t stream, const void* data,
                           unsigned bytes, unsigned flags, uintptr_t* hold) {
  ASSERT(a && hold && (data || !bytes));
  // The data is the caller's: it is compressed before the engine lock is taken.
  CExeBuffer* buffer = ExeBufferCreate(bytes, 0);
  if ((flags & ARCHIVE_WRITE_STORED) || bytes < 8) {
    if (bytes) memcpy(buffer->Data(), data, bytes);
  } else {
    unsigned compressed = bytes;
    CmpCompress(buffer->Data(), &compressed, data, bytes, nullptr, 0, 0);
    if (compressed != bytes && bytes - compressed < 8) {
      memcpy(buffer->Data(), data, bytes);
    } else if (compressed != bytes) {
      ArchiveEncodeSizeTrailer(bytes, buffer->Data() + compressed);
      ASSERTMSG(compressed + 8 <= buffer->totalBytes, "totalBytes <= m_totalBytes");
      buffer->totalBytes = compressed + 8;
      buffer->extraBytes = 8;
      memset(buffer->Data() + buffer->totalBytes, 0, BUFFER_ZERO_TAIL);
    }
  }
  CritSectLock lock(&S().lock);
  if (!CanModify(a, u"write")) {
    BufferRelease(buffer);
    return;
  }
  ExeThrottleWait();
  a->m_modified = true;
  CExeStream* s = a->FindStream(fileId, stream);
  if (!s) s = new CExeStream(a, fileId, stream);
  if (*hold != reinterpret_cast<uintptr_t>(s)) {
    // The handle now holds this stream (a stream it held before was deleted).
    s->AddRef();
    a->AddRef();
    if (*hold) {
      reinterpret_cast<CExeStream*>(*hold)->Release();
      a->Release();
    }
    *hold = reinterpret_cast<uintptr_t>(s);
  }
  if (s->m_buffer) BufferRelease(s->m_buffer);
  s->m_buffer = buffer;
  ASSERT(!a->m_activeFile);
  a->m_activeFile = s;
  uint32_t entry = 0;
  ArchiveWriteStream(a->m_archiveMgr, fileId, stream, &entry, buffer->Data(),
                     buffer->totalBytes, buffer->extraBytes);
  a->m_activeFile = nullptr;
  if (s->m_set && s->m_entry != entry) {
    // The stream moved to another entry (a linked file written through one id).
    a->m_streams.erase(s->m_entry);
    s->m_set = false;
  }
  if (!s->m_set) {
    auto it = a->m_streams.find(entry);
    if (it != a->m_streams.end()) it->second->m_set = false;  // a stale user of a reused entry
    s->m_set = true;
    s->m_entry = entry;
    a->m_streams[entry] = s;
  }
}

// ---------------------------------------------------------------- whole archives

void ExeArchiveListFiles(CExeArchive* archive, TArray<ArchiveFileInfo>* list) {
  ASSERT(archive && list);
  CritSectLock lock(&S().lock);
  ArchiveListFiles(archive->m_archiveMgr, list);
}

namespace {

// Open streams of the archive whose id no longer names their entry leave the
// stream table (their holders keep them), so that no later open or lock by id
// gets their old data.
void DropStaleStreams(CExeArchive* a) {
  for (auto it = a->m_streams.begin(); it != a->m_streams.end();) {
    CExeStream* s = it->second;
    uint32_t current;
    if (ArchiveFindStream(a->m_archiveMgr, s->m_fileId, s->m_stream, &current) &&
        current == it->first) {
      ++it;
      continue;
    }
    s->m_set = false;
    it = a->m_streams.erase(it);
  }
}

struct CopyRun {
  CExeArchive* source;
  CExeArchive* destination;
  ArchiveCopyProgressProc progress;
  void* context;
};

// Reads the source's stored bytes as the engine reads a stream: posted on the
// source's OS file after its writes in flight, and waited for outside the
// engine lock (other engine users and the completions go on meanwhile). The
// copy checks the stream again afterwards.
void CopyRead(void* user, uint64_t offset, void* data, uint32_t bytes) {
  CopyRun* run = static_cast<CopyRun*>(user);
  ExeThrottleWait();
  DropStaleStreams(run->destination);
  CExeBuffer* buffer = ExeBufferCreate(bytes, 0);
  run->source->IssueRead(buffer, run->source, offset, bytes);
  BufferLockAndWait(buffer);
  memcpy(data, buffer->Data(), bytes);
  BufferUnlock(buffer);
  BufferRelease(buffer);
}

// An entry the copy wrote holds new data: an open stream object left on it (a
// deleted stream whose entry was reused) must not be found by id any more.
void CopyWritten(void* user, uint32_t, uint8_t, uint32_t entry) {
  CExeArchive* a = static_cast<CopyRun*>(user)->destination;
  auto it = a->m_streams.find(entry);
  if (it == a->m_streams.end()) return;
  it->second->m_set = false;
  a->m_streams.erase(it);
}

// The caller's progress (the installer updates its screen) runs outside the lock.
int CopyProgress(void* user, uint64_t done, uint64_t total) {
  CopyRun* run = static_cast<CopyRun*>(user);
  DropStaleStreams(run->destination);
  CritSectLeave(&S().lock);
  int goOn = run->progress(run->context, done, total);
  CritSectEnter(&S().lock);
  return goOn;
}

}  // namespace

void ExeArchiveCopyFiles(CExeArchive* source, CExeArchive* destination,
                         TArray<ArchiveFileInfo>* sourceList, ArchiveCopyProgressProc progress,
                         void* context, uint32_t* canceled) {
  ASSERT(source && destination && source != destination && sourceList && progress && canceled);
  ASSERT(sourceList->Count());
  EngineState& s = S();
  CritSectLock lock(&s.lock);
  if (!CanModify(destination, u"copy")) {
    *canceled = 0;
    return;
  }
  destination->m_modified = true;
  s.throttle = EXE_COPY_THROTTLE_BYTES;
  CopyRun run{source, destination, progress, context};
  ArchiveCopyHooks hooks{&run, CopyRead, CopyWritten};
  ArchiveCopyFiles(source->m_archiveMgr, destination->m_archiveMgr, sourceList, CopyProgress,
                   &run, canceled, &hooks);
  DropStaleStreams(destination);
  s.throttle = 0;
}

// ---------------------------------------------------------------- buffers

void ExeBufferUnlock(const void* data) {
  ASSERT(data);
  CritSectLock lock(&S().lock);
  BufferUnlock(BufferFromData(data));
}

const void* ExeBufferToText(const void* data, unsigned bytes, unsigned* textBytes) {
  ASSERT(data && textBytes);
  // The caller's lock keeps the data: the conversion needs no engine lock. It
  // reads bytes and no further (what follows may be a trailer or data in
  // flight, not zeros).
  const uint8_t* in = static_cast<const uint8_t*>(data);
  CExeBuffer* source = BufferFromData(data);
  if (bytes >= 2 && in[0] == 0xFF && in[1] == 0xFE) {
    *textBytes = bytes;
    return data;
  }
  CExeBuffer* text;
  if (bytes >= 2 && in[0] == 0xFE && in[1] == 0xFF) {
    text = ExeBufferCreate(bytes, 0);
    uint8_t* out = text->Data();
    for (unsigned i = 0; i + 1 < bytes; i += 2) {
      out[i] = in[i + 1];
      out[i + 1] = in[i];
    }
    if (bytes & 1) out[bytes - 1] = in[bytes - 1];
    *textBytes = bytes;
  } else {
    // ANSI text ends at its first zero byte or after bytes.
    size_t length = strnlen(reinterpret_cast<const char*>(in), bytes);
    std::string ansi(reinterpret_cast<const char*>(in), length);
    unsigned units = StrAnsiToWideLen(ansi.c_str());
    text = ExeBufferCreate(2 * (units + 1), 0);
    wchar* out = reinterpret_cast<wchar*>(text->Data());
    out[0] = 0xFEFF;
    StrAnsiToWide(out + 1, ansi.c_str(), units + 1);
    *textBytes = 2 * (units + 1);
  }
  text->lockCount = 1;  // the creation reference is the lock's
  CritSectLock lock(&S().lock);
  BufferUnlock(source);
  return text->Data();
}

void ExeThrottleSet(uint32_t bytes) {
  CritSectLock lock(&S().lock);
  S().throttle = bytes;
}

int64_t ExeOutstandingBytes() {
  CritSectLock lock(&S().lock);
  return S().outstandingBytes;
}

void ExeEngineSetIoTrace(ExeIoTraceProc trace, void* user) {
  CritSectLock lock(&S().lock);
  S().trace = trace;
  S().traceUser = user;
}

uint32_t ExeEngineObjectCount() {
  CritSectLock lock(&S().lock);
  return uint32_t(S().paths.size());
}
