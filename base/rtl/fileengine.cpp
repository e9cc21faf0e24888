// The file engine's core: completions of the operations it posts, the
// sharing of one engine object per OS file, buffers and their text
// conversion, the throttle and the counters.
#include <string>

#include "base/os/osstr.h"
#include "base/rtl/crc32.h"
#include "base/rtl/fileengine_internal.h"

namespace fileengine {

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


CExeIo* FindOrOpen(const wchar* fullPath, unsigned kind, unsigned flags, unsigned* error,
                   OpenRecord* record) {
  for (;;) {
    auto it = S().paths.find(fullPath);
    if (it != S().paths.end() && !it->second->m_loading) {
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
    if (it == S().paths.end() && !S().opening.count(fullPath)) break;
    // Another thread is opening or loading the path outside the lock: wait for it.
    CritSectLeave(&S().lock);
    ThreadSleep(1);
    CritSectEnter(&S().lock);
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

bool IsOpenOrOpening(const wchar* fullPath) {
  return S().paths.count(fullPath) || S().opening.count(fullPath);
}

}  // namespace fileengine

using namespace fileengine;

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

