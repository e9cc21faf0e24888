// Decoding: coded strings become text through the string records of their
// language, decoded from the cache's raw records as they arrive.
#include <atomic>
#include <cstdio>
#include <cstring>

#include "base/crypt/crypt.h"
#include "base/rtl/endian.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "engine/text/textint.h"

namespace {

// The characters of packed indices 1..31 (the string-file packer uses the same).
constexpr wchar kDefaultPackTable[TEXT_PACK_TABLE_SIZE] = {
    u' ', u'e', u't', u'a', u'o', u'i', u'n', u's', u'r', u'h', u'l',
    u'd', u'c', u'u', u'm', u'f', u'p', u'g', u'w', u'y', u'b', u'v',
    u'k', u'.', u',', u'\'', u'-', u'E', u'T', u'A', u'S',
};

// Tables handed over are kept for the life of the process: a context on a
// worker may still read an older one.
struct PackTable {
  wchar chars[TEXT_PACK_TABLE_SIZE];
  const PackTable* older;
};
std::atomic<const PackTable*> s_packTable{nullptr};

uint32_t CancelHash(TextResultFunc func, uintptr_t param) {
  uintptr_t value = reinterpret_cast<uintptr_t>(func) ^ param;
  return uint32_t(value) ^ uint32_t(uint64_t(value) >> 32);
}

const wchar* Term(TArray<wchar>& words) { return words.Data() + words.Count(); }

void CheckOwn(TArray<wchar>& words) {
  ASSERTMSG(CParser::Validate(words.Data(), Term(words), true) == Term(words),
            "CParser::Validate(m_buffer.Ptr(), m_buffer.Term(), true ) == m_buffer.Term()");
}

void Release(TextContext* context, TextDecodeJob* job) {
  job->runLink.Unlink();
  job->cancelLink.Unlink();
  job->resultFunc = nullptr;
  job->param = 0;
  job->finishing = false;
  context->freeJobs.InsertTail(job);
}

// Requests the collected ids for the job.
void RequestCollected(TextContext* context, TextDecodeJob* job) {
  for (uint32_t id : context->decodeIds) {
    ++job->pending;
    TextCacheRequest(context, job->language, id, job);
  }
  context->decodeIds.Clear();
}

// Logs words as "%04x " eight to a line.
void LogWords(const wchar* words, unsigned count) {
  wchar line[8 * 5 + 1];
  unsigned used = 0;
  static const char kHex[] = "0123456789abcdef";
  for (unsigned i = 0; i < count; ++i) {
    for (unsigned shift = 16; shift;) {
      shift -= 4;
      line[used++] = wchar(kHex[(words[i] >> shift) & 15]);
    }
    line[used++] = u' ';
    if (used == 8 * 5 || i + 1 == count) {
      line[used] = 0;
      LogMsg(2, u"%s", line);
      used = 0;
    }
  }
}

// Drops the job's hold or a served string's; the last one finishes the decode.
void Finish(TextContext* context, TextDecodeJob* job) {
  ASSERTMSG(job->pending, "m_pendingCount");
  if (--job->pending) return;
  TArray<wchar>& source = job->buffers[job->current];
  job->current ^= 1;
  TArray<wchar>& dest = job->buffers[job->current];
  dest.Clear();
  TextFixup(context, &dest, source.Data(), job->language, job->sex);
  ASSERTMSG(dest.Count(), "dest->Count()");
  ASSERTMSG(!*dest.Last(), "!*dest->Top()");
  unsigned length = dest.Count() - 1;
  for (unsigned i = 0; i < length; ++i) {
    if (dest[i] < 32 && dest[i] != u'\n') {
      LogMsg(2, u"Invalid string:");
      LogWords(dest.Data(), length);
      dest.Clear();
      dest.Push(0);
      break;
    }
  }
  if (job->resultFunc) {
    // A result function that cancels its own decode does not release the job
    // (or its text) under it.
    job->finishing = true;
    job->resultFunc(job->param, dest.Data());
  }
  Release(context, job);
}

// Whether a coded string from outside can be decoded in the language: a
// string id first, the grammar with its nesting bound, and every id within the
// language's files.
bool InputIsSound(TextContext* context, const wchar* coded, unsigned length, uint32_t language) {
  if ((coded[0] & ~WORD_BIT_MORE) < WORD_VALUE_BASE) return false;
  const wchar* term = coded + length + 1;
  if (CParser::Validate(coded, term, false) != term) return false;
  return TextParseIdsBelow(coded, TextCacheStringCount(context, language));
}

}  // namespace

void TextSetPackTable(const wchar table[TEXT_PACK_TABLE_SIZE]) {
  ASSERTMSG(table, "table");
  auto* copy = new PackTable;
  memcpy(copy->chars, table, sizeof(copy->chars));
  copy->older = s_packTable.load(std::memory_order_acquire);
  s_packTable.store(copy, std::memory_order_release);
}

const wchar* TextGetPackTable() {
  const PackTable* table = s_packTable.load(std::memory_order_acquire);
  return table ? table->chars : kDefaultPackTable;
}

const wchar* TextDecodeRecord(TextContext* context, const uint8_t* record, uint64_t key) {
  unsigned bytes = LoadU16(record);
  ASSERTMSG(bytes >= STRING_HEADER_BYTES, "data->bytes >= sizeof(StringHeader)");
  unsigned base = LoadU16(record + 2);
  unsigned bits = record[4];
  unsigned length = bytes - STRING_HEADER_BYTES;
  const uint8_t* data = record + STRING_HEADER_BYTES;
  TArray<uint8_t>& plain = context->recordBytes;
  plain.SetCount(length);
  if (key && length) {
    uint8_t keyBytes[8];
    StoreU64(keyBytes, key);
    uint8_t derived[CRYPT_DERIVED_KEY_BYTES];
    CryptDeriveKey(CRYPT_ALG_RC4, 0, sizeof(keyBytes), keyBytes, derived);
    HCryptKey cipher = CryptKeyCreate(CRYPT_ALG_RC4, sizeof(derived), derived);
    CryptKeyProcess(cipher, plain.Data(), length, data);
    HandleClose(cipher);
    CryptWipe(derived, sizeof(derived));
    CryptWipe(keyBytes, sizeof(keyBytes));
  } else if (length) {
    memcpy(plain.Data(), data, length);
  }
  TArray<wchar>& text = context->decodedText;
  text.Clear();
  if (!length) {
    // An empty record: its width is not read.
  } else if (base == 0 && bits == 16 && length % 2 == 0) {
    for (unsigned i = 0; i < length; i += 2) text.Push(LoadU16(plain.Data() + i));
  } else {
    // The file walk lets only widths 1..16 through.
    ASSERTMSG(bits >= 1 && bits <= 16, "bits >= 1 && bits <= 16");
    const wchar* table = TextGetPackTable();
    unsigned count = length * 8 / bits + 1;
    uint32_t accumulator = 0;
    unsigned valid = 0;
    unsigned next = 0;
    uint32_t mask = (1u << bits) - 1;
    for (unsigned i = 0; i < count; ++i) {
      while (valid <= 24) {
        if (next < length) accumulator |= uint32_t(plain[next++]) << valid;
        valid += 8;
      }
      uint32_t index = accumulator & mask;
      accumulator >>= bits;
      valid -= bits;
      text.Push(index == 0 ? wchar(0) : index < 32 ? table[index - 1] : wchar(base + index - 32));
    }
  }
  text.Push(0);
  // Characters 1..9 may not stand in a literal run of a coded string: they
  // become 0x1F, which the finished-text check then rejects with a log line.
  for (wchar& ch : text) {
    if (!ch) break;
    if (ch < STRING_CHAR_FIRST) ch = 0x1F;
  }
  return text.Data();
}

TextDecodeJob* TextDecode(const wchar* coded, TextResultFunc resultFunc, uintptr_t param) {
  ASSERTMSG(coded, "codedString");
  ASSERTMSG(resultFunc, "resultFunc");
  TextContext* context = TextGetContext();
  uint32_t language = context->language;
  ASSERTMSG(TextCacheStringCount(context, language), "m_fileArray[language].Count()");
  TextDecodeJob* job = context->freeJobs.PopHead();
  if (!job) job = new TextDecodeJob;
  context->running.InsertTail(job);
  context->cancelTable.Add(job, CancelHash(resultFunc, param));
  job->resultFunc = resultFunc;
  job->param = param;
  ASSERTMSG(!job->pending, "!m_pendingCount");
  job->current = 0;
  job->language = language;
  job->sex = context->playerSex;
  TArray<wchar>& words = job->buffers[0];
  words.Clear();
  job->buffers[1].Clear();
  // Coded strings come from servers: one that cannot be decoded is logged and
  // decodes as string id 0.
  unsigned length = StrLen(coded);
  if (InputIsSound(context, coded, length, language)) {
    for (unsigned i = 0; i <= length; ++i) words.Push(coded[i]);
  } else {
    LogMsgA(2, "Text: Invalid coded string (%u words)", length);
    words.Push(WORD_VALUE_BASE);
    words.Push(TERM_FINAL);
  }
  CheckOwn(words);
  job->pending = 1;
  ASSERTMSG(!context->decodeIds.Count(), "!context->decodeIdArray.Count()");
  TextParseCollectIds(words.Data(), Term(words), &context->decodeIds);
  ASSERTMSG(context->decodeIds.Count(), "context->decodeIdArray.Count()");
  RequestCollected(context, job);
  TextUpdate(0);
  Finish(context, job);
  return job;
}

void TextJobServe(TextContext* context, TextDecodeJob* job, uint32_t id, const uint8_t* record) {
  TArray<wchar>& source = job->buffers[job->current];
  job->current ^= 1;
  TArray<wchar>& dest = job->buffers[job->current];
  dest.Clear();
  CheckOwn(source);
  uint64_t key = 0;
  TextParseFindKey(source.Data(), Term(source), id, &key);
  const wchar* tmpl = TextDecodeRecord(context, record, key);
  ASSERTMSG(!context->decodeIds.Count(), "!context->decodeIdArray.Count()");
  TextParseSubstitute(source.Data(), Term(source), id, tmpl, &dest, &context->decodeIds);
  CheckOwn(dest);
  RequestCollected(context, job);
  Finish(context, job);
}

void TextDecodeCancel(TextResultFunc resultFunc, uintptr_t param) {
  TextContext* context = TextGetContext();
  uint32_t hash = CancelHash(resultFunc, param);
  for (;;) {
    TextDecodeJob* job = context->cancelTable.FindFirst(hash);
    while (job && !(job->resultFunc == resultFunc && job->param == param))
      job = context->cancelTable.FindNext(job);
    if (!job) return;
    job->cancelLink.Unlink();
    ASSERTMSG(!job->cancelLink.IsLinked(), "!m_hashLink.IsLinked()");
    job->resultFunc = nullptr;
    job->param = 0;
    if (!job->pending && !job->finishing) Release(context, job);
  }
}

void TextDecoderDestroy(TextContext* context) {
  while (TextDecodeJob* job = context->running.PopHead()) delete job;
  while (TextDecodeJob* job = context->freeJobs.PopHead()) delete job;
}
