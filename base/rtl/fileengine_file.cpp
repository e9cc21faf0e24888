// Standalone files of the file engine: one buffer with the whole content,
// writes reaching the disk in order, with tail-first growth.
#include <algorithm>
#include <deque>

#include "base/rtl/fileengine_internal.h"
#include "base/rtl/log.h"

using namespace fileengine;

// ---------------------------------------------------------------- standalone files

class CExeFile : public CExeIo {
 public:
  CExeFile(const wchar* path, ExeIoFile* conn, unsigned openError, uint64_t size, uint64_t time)
      : CExeIo(path, KIND_STANDALONE, conn, openError, time), m_logicalSize(size), m_diskEnd(size) {}
  ~CExeFile() override {
    if (m_buffer) BufferRelease(m_buffer);
    // A write shorter than the file without tail-first leaves old bytes on disk: 100 bytes over a
    // 300-byte file give m_diskEnd 300 and m_logicalSize 100, and this close cuts the file to 100.
    // Clearing m_conn keeps the base destructor from closing it again.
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
  // With a null buffer, an offset of IO_FILE_DONT_TRUNCATE makes the request a plain flush.
  // flushFirst holds the request back until a flush of the earlier writes has completed.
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
  // Where the file ends on disk once the issued operations are done; it moves at issue, not at
  // completion or when a request is queued.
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
    // IssueWrite took its own reference for the time of the write, so the request's reference ends
    // here.
    BufferRelease(r.buffer);
  } else {
    ++m_flushCount;
    if (r.offset != IO_FILE_DONT_TRUNCATE) m_diskEnd = r.offset;
    IssueFlush(r.offset);
  }
}

// Keeps one operation in flight at a time: a request goes out at once only when the file is idle,
// otherwise OnNotify issues it after the ones before it.
void CExeFile::Queue(const Request& r) {
  bool busy = m_flushCount || m_writeCount || !m_pending.empty();
  if (!busy && !r.flushFirst) {
    Issue(r);
    return;
  }
  if (m_pending.empty()) AddRef();  // the list keeps the file alive
  m_pending.push_back(r);
  // Nothing is in flight whose completion could move the list on, so the flush is started here and
  // its completion issues the request.
  if (r.flushFirst && !busy) {
    ++m_flushCount;
    IssueFlush(IO_FILE_DONT_TRUNCATE);
  }
}

void CExeFile::Write(const void* data, unsigned bytes, bool tailFirst) {
  CExeBuffer* buffer = ExeBufferCreate(bytes, 0);
  if (bytes) memcpy(buffer->Data(), data, bytes);
  // Queued or running writes of the old content hold their own references, so replacing the buffer
  // does not disturb them.
  if (m_buffer) BufferRelease(m_buffer);
  m_buffer = buffer;
  if (!tailFirst || bytes == m_logicalSize) {
    if (bytes) Queue({0, bytes, false, BufferAddRef(buffer)});
  } else if (m_logicalSize >= 0x100000000ull || m_logicalSize >= bytes) {
    // Shrinking writes the new content first and truncates after it. A size of 4 GiB or more
    // exceeds any 32-bit count, so it belongs here, and the cast to head below loses nothing.
    if (bytes) Queue({0, bytes, false, BufferAddRef(buffer)});
    Queue({bytes, 0, false, nullptr});
  } else {
    // Growing from 100 to 250 bytes queues 150 bytes at offset 100, then a flush, then bytes 0 to
    // 99. The old content is therefore overwritten only after the flush behind the new tail has
    // completed. The tail needs its own buffer because IssueWrite sends data from a buffer's
    // start.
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
    // The head stays queued while this flush runs; the flush's completion then takes the last
    // branch and issues it.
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
  // Must come last: it may drop the final reference and delete this object.
  IoEnd();
}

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
    // The read runs on after the return, holding references to the buffer and the file;
    // ExeFileLock waits for it. An empty file needs no read and is ready at once.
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
  // A buffer being written counts as ready, since its data is already complete in memory.
  return !file->m_buffer || file->m_buffer->op != OP_READING;
}

const void* ExeFileLock(CExeFile* file, unsigned* bytes) {
  CritSectLock lock(&S().lock);
  for (;;) {
    CExeBuffer* buffer = file->m_buffer ? file->m_buffer : S().empty;
    BufferLockAndWait(buffer);
    // The wait leaves the engine lock, so a write can install a new buffer meanwhile; the loop
    // then locks that one. The lock count of the returned buffer stays raised, which keeps the
    // data valid even if a later write replaces it.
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
  while (file->Busy()) file->WaitLastIssued();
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
  // The engine lock is held from this check through the deletion, so the path's state in the
  // engine tables cannot change in between.
  if (IsOpenOrOpening(fullPath)) {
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
  if (IsOpenOrOpening(fromPath) || IsOpenOrOpening(toPath)) {
    *error = FILE_RESULT_SHARING;
    return false;
  }
  *error = ExeIoFileReplace(fromPath, toPath);
  return *error == FILE_RESULT_OK;
}

