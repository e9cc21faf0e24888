// The text context: the per-event-context state of the text service.
#pragma once

#include "base/rtl/hash.h"
#include "engine/text/text.h"

struct TextDecodeJob;
struct HandleRec;

// One string of one language in the cache.
struct StringCacheKey {
  uint32_t id = 0;
  uint32_t language = 0;
  uint32_t GetHash() const { return ByteHash32(id); }
  bool operator==(const StringCacheKey& other) const {
    return id == other.id && language == other.language;
  }
};
struct StringCacheEntry : StringCacheKey {
  THashLink<StringCacheEntry> hashLink;
  TLink<StringCacheEntry> useLink;    // the last-use list, least recent first
  TLink<StringCacheEntry> readyLink;  // the ready list
  TArray<TextDecodeJob*> waiters{64};
  uint8_t* record = nullptr;  // the whole record, header included
  uint32_t lastUse = 0;
  uint32_t serving = 0;  // held while its record is handed to waiters
};

// One string file of one language.
struct StringFileRecord {
  bool downloadRequested = false;
  uint32_t pollTime = 0;  // ms waited so far
  wchar* path = nullptr;
  HandleRec* file = nullptr;
  uint32_t language = 0;
  uint32_t firstId = 0;
  uint32_t endId = 0;
  TLink<StringFileRecord> pendingLink;
};

struct StringCache {
  TextDownloadFunc downloadFunc = nullptr;
  LIST_DECLARE(StringCacheEntry, readyLink) ready;
  HASHTABLE_DECLARE(StringCacheEntry, StringCacheKey, hashLink) entries;
  LIST_DECLARE(StringCacheEntry, useLink) byUse;
  TArray<StringFileRecord*> files[LANGUAGES];
  LIST_DECLARE(StringFileRecord, pendingLink) pending;
  uint32_t stringsPerFile = 0;
  uint32_t clock = 0;
};

// The record header: u16 byte count (header included), u16 character base,
// u8 bits per character, u8 reserved.
constexpr unsigned STRING_HEADER_BYTES = 6;

// A decode: the coded string being rewritten, double-buffered, until it is text.
struct TextDecodeJob {
  TextResultFunc resultFunc = nullptr;
  uintptr_t param = 0;
  unsigned current = 0;
  TArray<wchar> buffers[2] = {TArray<wchar>(128), TArray<wchar>(128)};
  uint32_t language = 0;
  uint32_t pending = 0;
  uint32_t sex = 0;
  bool finishing = false;  // its result function is running
  TLink<TextDecodeJob> runLink;
  CHashLink cancelLink;
  TLink<TextDecodeJob> freeLink;

  TextDecodeJob() { HashLinkInit(&cancelLink); }
};

// A span of the text being fixed up.
struct TextSpan {
  uint32_t start;  // first character
  uint32_t end;    // last character (inclusive)
  uint32_t type;   // TEXT_SPAN_*
  int32_t row;     // fix-up row (type 0 only), -1 when none
  uint32_t hash;
  bool dropSpace;  // a leading space is not copied
};
enum : uint32_t {
  TEXT_SPAN_FIXUP = 0,
  TEXT_SPAN_MARKUP = 1,
  TEXT_SPAN_WORD = 2,
  TEXT_SPAN_SEPARATOR = 3,
};

struct TextContext {
  // Scratch buffers handed out since the last recycle, and idle ones.
  unsigned inUseCount = 0;
  LIST_DECLARE(TextBuffer, link) inUse;
  unsigned freeCount = 0;
  LIST_DECLARE(TextBuffer, link) freeList;
  // The parser call under way, for its diagnostics; null between calls.
  const wchar* parserDataStart = nullptr;
  const wchar* parserDataEnd = nullptr;
  uint32_t parserSubstituteId = 0;
  const wchar* parserSubstituteTemplate = nullptr;  // 0-terminated
  uint32_t playerSex = 0;
  uint32_t language = 0;
  uint32_t secureCount = 0;
  const uint32_t* secureBits = nullptr;
  StringCache cache;
  TArray<uint8_t> recordBytes{256};
  TArray<uint32_t> decodeIds{64};
  TArray<wchar> decodedText{128};
  // The decoder's jobs: running ones (also in the cancel table) and free ones.
  LIST_DECLARE(TextDecodeJob, runLink) running;
  LIST_DECLARE(TextDecodeJob, freeLink) freeJobs;
  HASH_DECLARE(TextDecodeJob, cancelLink) cancelTable;
  TArray<TextSpan> fixupSpans{16};  // spans of the text being fixed up; empty between calls

  ~TextContext();
};

constexpr unsigned TEXT_MAX_FREE_BUFFERS = 16;
constexpr uint32_t TEXT_CACHE_IDLE_MS = 60000;
constexpr unsigned TEXT_CACHE_MAX_EVICTIONS = 128;

// The cache asks for (language, id) on behalf of job.
void TextCacheRequest(TextContext* context, uint32_t language, uint32_t id, TextDecodeJob* job);
// The decoder serves one string to a job.
void TextJobServe(TextContext* context, TextDecodeJob* job, uint32_t id, const uint8_t* record);
// The decoder's part of the context teardown.
void TextDecoderDestroy(TextContext* context);
void TextCacheDestroy(TextContext* context);
// The file walk: stores the sound records of a file's data, up to the first
// unsound one (logged).
void TextCacheWalkFile(TextContext* context, StringFileRecord* file, const uint8_t* data,
                       unsigned bytes);
// Serves the waiting decodes of every string of the file that is present.
void TextCacheServeFile(TextContext* context, StringFileRecord* file);
// A file waiting since old ms is tried again at now ms: at once, then every
// 32 ms up to 256 ms of waiting, then every 128 ms.
bool TextPollDue(uint32_t old, uint32_t now);
// The number of string ids the language's files hold.
uint64_t TextCacheStringCount(TextContext* context, uint32_t language);
// Whether every string id of a valid coded string is below limit.
bool TextParseIdsBelow(const wchar* data, uint64_t limit);
// Decodes one record into context->decodedText (0-terminated); the record was
// checked by the file walk.
const wchar* TextDecodeRecord(TextContext* context, const uint8_t* record, uint64_t key);
// The language fix-ups: appends the text of a fully substituted coded string,
// fixed up, and a terminating 0.
void TextFixup(TextContext* context, TArray<wchar>* dest, const wchar* source, uint32_t language,
               uint32_t sex);

// The calling thread's text context (asserted present).
TextContext* TextGetContext();
// A scratch buffer of the context; the caller empties it.
TextBuffer* TextAcquireBuffer(TextContext* context);

// Records the parser call under way in the thread's text context (when it has
// one), for the diagnostics of an asserting failure. Parser calls do not nest.
class TextParserEntry {
 public:
  TextParserEntry(const wchar* data, const wchar* end, uint32_t substituteId = 0,
                  const wchar* substituteTemplate = nullptr);
  ~TextParserEntry();
  TextParserEntry(const TextParserEntry&) = delete;
  TextParserEntry& operator=(const TextParserEntry&) = delete;

 private:
  TextContext* m_context;
};

// --- the parser operations of the decoder (the data is a valid coded string)

// Appends the id of every reference, at any depth, none of whose segment
// parameters still holds a reference; returns the word after the terminator.
const wchar* TextParseCollectIds(const wchar* data, const wchar* end, TArray<uint32_t>* ids);
// The key of the last reference to id in reading order (0 when it has none);
// *key is untouched when id does not occur.
const wchar* TextParseFindKey(const wchar* data, const wchar* end, uint32_t id, uint64_t* key);
// Copies the source to dest, replacing every ready reference to id by the
// template formatted with its parameters; appends the ids that became ready.
const wchar* TextParseSubstitute(const wchar* data, const wchar* end, uint32_t id,
                                 const wchar* tmpl, TArray<wchar>* dest, TArray<uint32_t>* ids);
// Appends the template formatted with the parameters that start at params;
// returns the word that ends them.
const wchar* TextParseFormat(const wchar* params, const wchar* tmpl, TArray<wchar>* dest);
// The slot (1..9) a tag hash selects, 0 for an unknown tag.
unsigned TextTagSlot(uint32_t hash);
