// The string cache: raw records of the language string files, read file by
// file when a decode needs one of their strings, kept while used and evicted
// after a minute of disuse.
#include <cstring>

#include "base/rtl/endian.h"
#include "base/rtl/file.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "engine/text/textint.h"

namespace {

StringCacheEntry* Find(StringCache& cache, uint32_t language, uint32_t id) {
  StringCacheKey key;
  key.id = id;
  key.language = language;
  return cache.entries.Find(key);
}

StringCacheEntry* Create(StringCache& cache, uint32_t language, uint32_t id) {
  auto* entry = new StringCacheEntry;
  entry->id = id;
  entry->language = language;
  HashLinkInit(&entry->hashLink);
  cache.entries.Add(entry);
  return entry;
}

void Destroy(StringCacheEntry* entry) {
  FREE(entry->record);
  delete entry;  // its links leave the table and the lists
}

void MarkUsed(StringCache& cache, StringCacheEntry* entry) {
  entry->lastUse = cache.clock;
  cache.byUse.InsertTail(entry);
}

// Hands the entry's record to its waiting decodes, last added first. The entry
// first gives up its waiters and leaves the ready list, and is held, so that a
// decode started by a result function can neither be served twice nor evict
// the record being handed out.
void Serve(TextContext* context, StringCacheEntry* entry) {
  StringCache& cache = context->cache;
  TArray<TextDecodeJob*> waiters = std::move(entry->waiters);
  entry->waiters = TArray<TextDecodeJob*>(64);  // no storage until needed
  entry->readyLink.Unlink();
  MarkUsed(cache, entry);
  ++entry->serving;
  for (unsigned i = waiters.Count(); i-- > 0;)
    TextJobServe(context, waiters[i], entry->id, entry->record);
  --entry->serving;
  // The array's storage returns to the entry, unless a nested request gave it
  // a new one: no allocation per served string in the steady state.
  if (!entry->waiters.Alloc()) {
    waiters.Clear();
    entry->waiters = std::move(waiters);
  }
}

bool IsMarker(const StringFileRecord* file) { return !file->path; }

void Store(StringCache& cache, uint32_t language, uint32_t id, const uint8_t* record) {
  StringCacheEntry* entry = Find(cache, language, id);
  unsigned bytes = LoadU16(record);
  if (!entry) {
    if (bytes <= STRING_HEADER_BYTES) return;  // no text and nobody waits
    entry = Create(cache, language, id);
  }
  MarkUsed(cache, entry);
  if (entry->record) return;
  ASSERTMSG(bytes, "data->bytes");
  entry->record = static_cast<uint8_t*>(MemAlloc(bytes, 0, __FILE__, __LINE__));
  memcpy(entry->record, record, bytes);
}

// A record of the file is sound when its header and its whole byte count lie
// in the data, the count covers the header, and a record with data has 1..16
// bits per character.
bool RecordIsSound(const uint8_t* data, unsigned bytes, unsigned offset) {
  if (bytes < STRING_HEADER_BYTES || offset > bytes - STRING_HEADER_BYTES) return false;
  unsigned count = LoadU16(data + offset);
  unsigned bits = data[offset + 4];
  if (count < STRING_HEADER_BYTES || count > bytes - offset) return false;
  return count == STRING_HEADER_BYTES || (bits >= 1 && bits <= 16);
}

void Poll(TextContext* context, StringFileRecord* file, uint32_t elapsed) {
  StringCache& cache = context->cache;
  uint32_t old = file->pollTime;
  uint32_t now = old + elapsed;
  file->pollTime = now;
  if (!TextPollDue(old, now)) return;
  uint32_t fileId = FileIdFromPath(file->path);
  if (fileId && !file->downloadRequested) {
    ASSERTMSG(cache.downloadFunc, "m_downloadFunc");
    file->downloadRequested = true;
    cache.downloadFunc(fileId);
  }
  if (!file->file) {
    unsigned error;
    file->file = FileOpen(file->path, FILE_OPEN_READ, &error);
    if (!file->file) return;
  }
  if (!FileIsReady(file->file)) return;
  unsigned bytes;
  auto* data = static_cast<const uint8_t*>(FileLock(file->file, &bytes));
  TextCacheWalkFile(context, file, data, bytes);
  FileUnlock(file->file, data);
  HandleClose(file->file);
  file->file = nullptr;
  file->pollTime = 0;
  file->pendingLink.Unlink();
  TextCacheServeFile(context, file);
}

}  // namespace

void TextCacheWalkFile(TextContext* context, StringFileRecord* file, const uint8_t* data,
                       unsigned bytes) {
  unsigned offset = 0;
  for (uint32_t id = file->firstId; id < file->endId; ++id) {
    if (!RecordIsSound(data, bytes, offset)) {
      LogMsgA(2, "Invalid text string file data at language %u string %u", file->language, id);
      return;
    }
    Store(context->cache, file->language, id, data + offset);
    offset += LoadU16(data + offset);
  }
}

void TextCacheServeFile(TextContext* context, StringFileRecord* file) {
  // Every string of the file that is now present goes to its waiters (also
  // after a bad record: those stored before it are served).
  for (uint32_t id = file->firstId; id < file->endId; ++id) {
    StringCacheEntry* entry = Find(context->cache, file->language, id);
    if (entry && entry->record && entry->waiters.Count()) Serve(context, entry);
  }
}

bool TextPollDue(uint32_t old, uint32_t now) {
  return !old || (old <= 256 && old / 32 != now / 32) || (old > 256 && old / 128 != now / 128);
}

void TextSetDownloadFunc(TextDownloadFunc func, uint32_t stringsPerFile) {
  StringCache& cache = TextGetContext()->cache;
  cache.downloadFunc = func;
  cache.stringsPerFile = stringsPerFile;
}

void TextSetLanguageFiles(uint32_t language, uint32_t count, const wchar* const* paths) {
  StringCache& cache = TextGetContext()->cache;
  ASSERTMSG(language < LANGUAGES, "language < LANGUAGES");
  ASSERTMSG(!cache.files[language].Count(), "!m_fileArray[language].Count()");
  ASSERTMSG(cache.stringsPerFile, "m_stringsPerFile");
  for (uint32_t i = 0; i < count; ++i) {
    auto* file = new StringFileRecord;
    ASSERTMSG(paths[i], "path");
    file->path = StrDup(paths[i]);
    file->language = language;
    file->firstId = i * cache.stringsPerFile;
    file->endId = (i + 1) * cache.stringsPerFile;
    cache.files[language].Push(file);
  }
}

uint64_t TextCacheStringCount(TextContext* context, uint32_t language) {
  if (language >= LANGUAGES) return 0;
  return uint64_t(context->cache.stringsPerFile) * context->cache.files[language].Count();
}

void TextCacheRequest(TextContext* context, uint32_t language, uint32_t id, TextDecodeJob* job) {
  StringCache& cache = context->cache;
  ASSERTMSG(language < LANGUAGES, "language < arrsize(m_fileArray)");
  ASSERTMSG(id < TextCacheStringCount(context, language),
            "index < m_stringsPerFile * m_fileArray[language].Count()");
  StringCacheEntry* entry = Find(cache, language, id);
  if (!entry) entry = Create(cache, language, id);
  MarkUsed(cache, entry);
  entry->waiters.Push(job);
  if (entry->record)
    cache.ready.InsertTail(entry);
  else
    cache.pending.InsertTail(cache.files[language][id / cache.stringsPerFile]);
}

void TextUpdate(uint32_t elapsedMs) {
  TextContext* context = TextGetContext();
  StringCache& cache = context->cache;
  cache.clock += elapsedMs;
  for (unsigned evicted = 0; evicted < TEXT_CACHE_MAX_EVICTIONS; ++evicted) {
    StringCacheEntry* entry = cache.byUse.Head();
    if (!entry || !entry->record || entry->waiters.Count() || entry->serving ||
        cache.clock - entry->lastUse <= TEXT_CACHE_IDLE_MS)
      break;
    Destroy(entry);
  }
  // A marker keeps the walk's place: result functions called by a poll may
  // queue files or run a nested update.
  StringFileRecord marker;
  cache.pending.InsertHead(&marker);
  while (StringFileRecord* file = cache.pending.Next(&marker)) {
    cache.pending.InsertAfter(&marker, file);
    if (!IsMarker(file)) Poll(context, file, elapsedMs);
  }
  marker.pendingLink.Unlink();
  while (StringCacheEntry* entry = cache.ready.Head()) Serve(context, entry);
}

void TextCacheDestroy(TextContext* context) {
  StringCache& cache = context->cache;
  while (StringCacheEntry* entry = cache.entries.Head()) Destroy(entry);
  for (TArray<StringFileRecord*>& files : cache.files) {
    for (StringFileRecord* file : files) {
      HandleCloseSafe(file->file);
      FREE(file->path);
      delete file;
    }
    files.Free();
  }
}
