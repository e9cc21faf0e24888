/*
 * Finds texture files by name and key and brings their contents in over several frames. Create
 * puts an entry in the hash table and on the pending list, then polls it once; FrameStep polls
 * waiting entries again, oldest try first, until their bytes reach the decoder callback. Table and
 * list are independent: Uncache ends lookup while a load goes on, and a loaded entry leaves the
 * list but stays in the table. An entry and its texture data point at each other until Destroy.
 */
#include "engine/gr/grtexfilecache.h"

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "base/os/exe/mem.h"
#include "base/rtl/assert.h"
#include "base/rtl/bytehash.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "engine/gr/grtexref.h"

namespace {

constexpr uint32_t RETRY_FRAMES = 10;
constexpr unsigned STEP_BYTES = 65535;

uint32_t HashOf(const wchar* name, uint32_t key) {
  return ByteHash(name, size_t(StrLen(name)) * sizeof(wchar)) ^ key;
}

std::atomic<GrTextureFileReadyProbe> s_readyProbe{nullptr};

bool IsReady(HFile file) {
  // Loaded once into a local, so the null test and the call see the same pointer even if the probe
  // is changed in between.
  GrTextureFileReadyProbe probe = s_readyProbe.load(std::memory_order_relaxed);
  return probe ? probe(file) : FileIsReady(file);
}

// File-id names start with a character above U+00FF.
bool IsFileIdName(const wchar* name) { return name[0] >= 256; }

}  // namespace

void GrTextureFileSetReadyProbe(GrTextureFileReadyProbe probe) {
  s_readyProbe.store(probe, std::memory_order_relaxed);
}

CGrTextureFileCache::CGrTextureFileCache(const char* label, LoadFn load, MissingFn missing)
    : m_label(label),
      m_load(load),
      m_missing(missing),
      m_table(offsetof(CGrTextureFileEntry, m_link)) {}

void CGrTextureFileCache::Log(const char* format, const wchar* name) {
  char printable[1024];
  // An id of 0x777 prints as 0x000777: the width of 8 includes the 0x.
  if (IsFileIdName(name))
    snprintf(printable, sizeof(printable), "%#08x", FileIdFromPath(name));
  else
    StrToUtf8(printable, name, sizeof(printable));
  LogMsgA(2, format, printable);
}

void CGrTextureFileCache::Unpend(CGrTextureFileEntry* entry) {
  if (!entry->m_pending) return;
  (entry->m_prev ? entry->m_prev->m_next : m_pendingHead) = entry->m_next;
  (entry->m_next ? entry->m_next->m_prev : m_pendingTail) = entry->m_prev;
  entry->m_prev = entry->m_next = nullptr;
  entry->m_pending = false;
}

void CGrTextureFileCache::PendAtTail(CGrTextureFileEntry* entry) {
  // Must come before m_pendingTail is read: an entry that is already the tail would otherwise be
  // linked to itself.
  Unpend(entry);
  entry->m_prev = m_pendingTail;
  entry->m_next = nullptr;
  (m_pendingTail ? m_pendingTail->m_next : m_pendingHead) = entry;
  m_pendingTail = entry;
  entry->m_pending = true;
}

CGrTextureFileEntry* CGrTextureFileCache::Find(const wchar* name, uint32_t key) {
  for (CGrTextureFileEntry* e = m_table.FindFirst(HashOf(name, key)); e; e = m_table.FindNext(e))
    if (e->m_key == key && StrCmp(e->m_name, name) == 0) return e;
  return nullptr;
}

// Does not look for an existing entry, so a caller that wants to share one calls Find first.
CGrTextureFileEntry* CGrTextureFileCache::Create(const wchar* name, uint32_t key,
                                                 CIGrTextureData* data) {
  ASSERTMSG(!data->m_file, "!m_file");
  // The braces zero the fields; PendAtTail reads m_pending through Unpend before anything sets it.
  auto* entry = new CGrTextureFileEntry{};
  const unsigned chars = StrLen(name) + 1;
  entry->m_cache = this;
  entry->m_name = static_cast<wchar*>(ALLOC(size_t(chars) * sizeof(wchar)));
  memcpy(entry->m_name, name, size_t(chars) * sizeof(wchar));
  entry->m_key = key;
  entry->m_data = data;
  data->m_file = entry;
  m_table.Add(entry, HashOf(name, key));
  entry->m_cached = true;
  // The first poll counts as a load attempt: the pending list stays ordered
  // by last try.
  entry->m_lastTry = m_frame;
  PendAtTail(entry);
  Poll(entry, false, nullptr);
  if (entry->m_notFound) {
    Destroy(entry);
    return nullptr;
  }
  return entry;
}

void CGrTextureFileCache::Poll(CGrTextureFileEntry* entry, bool blocking, unsigned* total) {
  if (!entry->m_pending) return;
  if (!entry->m_file) {
    unsigned error = 0;
    entry->m_file = FileOpen(entry->m_name, FILE_OPEN_READ, &error);
    if (!entry->m_file) {
      // An archive file may still arrive: tried again later, and a blocking
      // wait ends here rather than looping on the open. A path fails.
      if (IsFileIdName(entry->m_name)) return;
      char format[96];
      // The doubled percent leaves a %s in the result, which Log fills with the name.
      snprintf(format, sizeof(format), "%s '%%s' file not found", m_label);
      Log(format, entry->m_name);
      // Create reads this flag after Poll returns, so m_missing must not destroy the entry.
      entry->m_notFound = true;
      Unpend(entry);
      m_missing(entry);
      return;
    }
  }
  if (!blocking && !IsReady(entry->m_file)) return;
  unsigned bytes = 0;
  const void* data = FileLock(entry->m_file, &bytes);
  if (total) *total += bytes;
  // The file is read: the entry leaves the pending list before the decoder
  // stores pixels (which may apply queued work that looks at the list).
  Unpend(entry);
  // The bytes are borrowed until FileUnlock, and the entry is used again below: the decoder must
  // neither keep the pointer nor destroy the entry.
  m_load(entry, data, bytes);
  FileUnlock(entry->m_file, data);
  HandleClose(entry->m_file);
  entry->m_file = nullptr;
}

bool CGrTextureFileCache::Reread(CGrTextureFileEntry* entry, LoadFn load) {
  // Only for an entry whose load has ended. The file is opened through a local handle, so the
  // entry's own load state stays untouched, and a failed open does not call m_missing.
  ASSERT(!entry->m_pending && !entry->m_file);
  unsigned error = 0;
  HFile file = FileOpen(entry->m_name, FILE_OPEN_READ, &error);
  if (!file) {
    char format[96];
    snprintf(format, sizeof(format), "%s '%%s' file not found", m_label);
    Log(format, entry->m_name);
    return false;
  }
  unsigned bytes = 0;
  const void* data = FileLock(file, &bytes);
  load(entry, data, bytes);
  FileUnlock(file, data);
  HandleClose(file);
  return true;
}

void CGrTextureFileCache::Uncache(CGrTextureFileEntry* entry) {
  if (!entry->m_cached) return;
  m_table.Remove(entry);
  entry->m_cached = false;
}

// List and table hold raw pointers, so the entry leaves both before it is freed. Either step does
// nothing if already done, which lets this run at any stage of a load.
void CGrTextureFileCache::Destroy(CGrTextureFileEntry* entry) {
  Unpend(entry);
  Uncache(entry);
  if (entry->m_file) HandleClose(entry->m_file);
  entry->m_data->m_file = nullptr;
  MemFree(entry->m_name);
  delete entry;
}

unsigned CGrTextureFileCache::PendingCount() const {
  unsigned n = 0;
  for (CGrTextureFileEntry* e = m_pendingHead; e; e = e->m_next) ++n;
  return n;
}

void CGrTextureFileCache::FrameStep() {
  ++m_frame;
  unsigned total = 0;
  // Each entry at most once: the ones polled move to the tail.
  unsigned remaining = PendingCount();
  while (remaining-- && m_pendingHead) {
    CGrTextureFileEntry* entry = m_pendingHead;
    // The head has the oldest try, so if it is not due, none behind it is. An entry tried in frame
    // 5 is due in frame 15; unsigned subtraction keeps this right when m_frame wraps.
    if (m_frame - entry->m_lastTry < RETRY_FRAMES) break;
    entry->m_lastTry = m_frame;
    PendAtTail(entry);
    Poll(entry, false, &total);
    // Tested after the poll, so one large file may overshoot: with files of 40000 bytes the step
    // stops after the second, at 80000. Files not yet ready add nothing.
    if (total > STEP_BYTES) break;
  }
}
