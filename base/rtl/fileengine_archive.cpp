// Archives of the file engine: the archive object, which drives the archive
// manager and carries out its I/O, and the streams read, checked, expanded
// and written through it.
#include <string>

#include "base/compress/compress.h"
#include "base/os/exe/errdump/err.h"
#include "base/rtl/archive_format.h"
#include "base/rtl/crc32.h"
#include "base/rtl/fileengine_internal.h"
#include "base/rtl/log.h"

using namespace fileengine;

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


}  // namespace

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
  // The load only reads, outside the lock (other opens of the path wait); what
  // it decided to write is issued under the lock.
  a->m_loading = true;
  CArchiveMgr* mgr = nullptr;
  CritSectLeave(&S().lock);
  bool loaded = ArchiveOpenLoad(record.size, a->m_writable, archiveIo, &mgr, &ioError);
  CritSectEnter(&S().lock);
  a->m_archiveMgr = loaded ? mgr : nullptr;
  a->m_loading = false;
  if (!loaded || !ArchiveOpenFinish(&a->m_archiveMgr, &ioError) || !a->m_archiveMgr) {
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

namespace fileengine {

bool CanModify(CExeArchive* archive, const char16_t* what) {
  if (archive->m_writable) return true;
  LogMsg(2, u"Archive %s is open without write access: %s refused", archive->m_path.c_str(),
         what);
  return false;
}
}  // namespace fileengine

bool ExeArchiveDelete(CExeArchive* archive, uint32_t fileId) {
  CritSectLock lock(&S().lock);
  if (!CanModify(archive, u"delete")) return false;
  archive->m_modified = true;
  return ArchiveDelete(archive->m_archiveMgr, fileId);
}

bool ExeArchiveDeleteStream(CExeArchive* archive, uint32_t fileId, uint8_t stream) {
  CritSectLock lock(&S().lock);
  if (!CanModify(archive, u"delete")) return false;
  archive->m_modified = true;
  return ArchiveDeleteStream(archive->m_archiveMgr, fileId, stream);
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

uint32_t ExeArchiveFlush(CExeArchive* archive) {
  ASSERT(archive);
  CritSectLock lock(&S().lock);
  if (!CanModify(archive, u"flush")) return FILE_RESULT_ACCESS;
  CArchiveMgr* mgr = archive->m_archiveMgr;
  uint64_t target = ArchiveFlush(mgr);
  // Each completion issues the commit's next step: the last operation issued
  // is the one to wait for until the commit is done or failed.
  while (!ArchiveIoError(mgr) && ArchiveCommitsDone(mgr) < target) archive->WaitLastIssued();
  // What the commit's end issued (the header's clean flags; after a failure,
  // the corrupt flag and its flush) is carried out before the call returns:
  // a process that ends next leaves it in the file.
  archive->WaitLastIssued();
  return ArchiveIoError(mgr);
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

bool ExeArchiveStreamWrite(CExeArchive* a, uint32_t fileId, uint8_t stream, const void* data,
                           unsigned bytes, unsigned flags, uintptr_t* hold) {
  ASSERT(a && hold && (data || !bytes));
  // The data is the caller's: it is compressed, and the checksum the file table
  // keeps of the stored bytes computed, before the engine lock is taken, so
  // that other users of the engine do not wait for either.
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
  const uint32_t crc = Crc32(0, buffer->Data(), buffer->totalBytes);
  CritSectLock lock(&S().lock);
  if (!CanModify(a, u"write")) {
    BufferRelease(buffer);
    return false;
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
  ArchiveWriteStreamCrc(a->m_archiveMgr, fileId, stream, &entry, buffer->Data(),
                        buffer->totalBytes, buffer->extraBytes, crc);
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
  return true;
}

