/*
 * Parses a chunk image into a table of chunks keyed by id, lends chunk data out, lets writers
 * replace it and writes the image back. RiffOpen points each chunk into the image, while
 * RiffChunkWriteBegin and RiffChunkWriteEnd move a chunk over to a buffer of its own. A chunk is
 * either lent to readers, counted in readLock, or held by one writer, and misuse stops at an
 * assertion. The file object keeps a running total of the saved size, which each change to a chunk
 * must update and RiffSave checks at the end.
 */
#include "base/services/riff.h"

#include <cstring>

#include "base/rtl/assert.h"
#include "base/rtl/hash.h"
#include "base/rtl/log.h"

namespace {

constexpr uint8_t RIFF_SIGNATURE[4] = {'f', 'f', 'z', 't'};
constexpr uint32_t CHUNK_FLAG_WRITE_LOCK = 1;

// Reads byte by byte because chunks are packed without alignment, so a number may start at an odd
// address.
uint32_t ReadU32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
void AppendU32(TArray<uint8_t>* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out->Add(uint8_t(v >> (8 * i)));
}

struct Chunk : THashKeyVal<unsigned> {
  explicit Chunk(unsigned id) : THashKeyVal<unsigned>(id), writeBuffer(256) {}
  THashLink<Chunk> link;
  uint32_t flags = 0;
  // The number of readers holding the data. A writer may start only when it is 0.
  uint32_t readLock = 0;
  // Points into the file's image after parsing, or into writeBuffer after a finished write. The
  // chunk does not own it separately.
  const uint8_t* data = nullptr;
  uint32_t bytes = 0;
  TArray<uint8_t> writeBuffer;
};
using ChunkTable = HASHTABLE_DECLARE(Chunk, THashKeyVal<unsigned>, link);

class CRiff : public CHandleObject {
 public:
  ~CRiff() override {
    // The table's link lies inside the chunk, so a chunk is taken out of the table before it is
    // deleted.
    while (Chunk* chunk = chunks.Head()) {
      chunks.Remove(chunk);
      delete chunk;
    }
    // An in-place image belongs to the caller. Otherwise the image is the copy made by RiffOpen.
    if (!(flags & RIFF_OPEN_INPLACE)) FREE(const_cast<uint8_t*>(image));
  }
  Chunk* Find(uint32_t id) const { return chunks.Find(THashKeyVal<unsigned>(id)); }
  // Keeps one chunk per id, which makes a repeated id in an image replace data instead of adding
  // an entry.
  Chunk* FindOrAdd(uint32_t id) {
    Chunk* chunk = Find(id);
    if (!chunk) {
      chunk = new Chunk(id);
      chunks.Add(chunk);
    }
    return chunk;
  }

  uint32_t type = 0;
  uint32_t flags = 0;
  // The size of the saved image: 5 for the header plus 8 and the data size for each chunk that is
  // not empty.
  uint32_t bytes = RIFF_HEADER_BYTES;
  const uint8_t* image = nullptr;
  ChunkTable chunks;
};

void RiffRelease(HandleRec*) {}

CRiff* GetRiff(HRiff riff) {
  ASSERTMSG(riff, "riff");
  return HandleGet<CRiff>(riff, 0);
}

// The size is tested first, so the signature and the type byte are read only when they lie within
// the data. A type byte of 0 passes.
bool HeaderValid(unsigned bytes, const uint8_t* data) {
  return bytes >= RIFF_HEADER_BYTES && !memcmp(data, RIFF_SIGNATURE, 4) && data[4] < RIFF_TYPES;
}

}  // namespace

uint32_t RiffGetType(unsigned bytes, const void* data) {
  ASSERT(data);
  const uint8_t* p = static_cast<const uint8_t*>(data);
  return HeaderValid(bytes, p) ? p[4] : RIFF_TYPE_INVALID;
}

HRiff RiffOpen(uint32_t flags, unsigned bytes, const void* data) {
  ASSERT(data);
  const uint8_t* src = static_cast<const uint8_t*>(data);
  if (!HeaderValid(bytes, src)) {
    LogMsg(2, u"Riff: not a chunk file (%u bytes)", bytes);
    return nullptr;
  }
  CRiff* riff = new CRiff;
  riff->flags = flags;
  riff->type = src[4];
  if (flags & RIFF_OPEN_INPLACE) {
    riff->image = src;
  } else {
    // Chunks point into this copy, so the caller may release its own data after the call.
    riff->image = static_cast<const uint8_t*>(MemAllocCopy(src, bytes, 0, __FILE__, __LINE__));
  }
  const uint8_t* image = riff->image;
  unsigned offset = RIFF_HEADER_BYTES;
  // The offset never exceeds bytes, so the unsigned difference cannot wrap. The header check
  // ensures this at the start and the size check below keeps it so.
  while (bytes - offset >= RIFF_CHUNK_HEADER_BYTES) {
    uint32_t id = ReadU32(image + offset);
    uint32_t n = ReadU32(image + offset + 4);
    unsigned remaining = bytes - offset;
    // Compares with what is left instead of adding to the offset: a claimed size of 0xFFFFFFF8
    // plus the 8 header bytes would wrap to 0 and pass.
    if (n > remaining - RIFF_CHUNK_HEADER_BYTES) break;  // runs past the end
    offset += RIFF_CHUNK_HEADER_BYTES;
    // The offset is already past the chunk header, so the loop goes on. An earlier chunk with the
    // same id keeps its data.
    if (!n) {
      LogMsg(1, u"Riff: Discarding zero byte chunk %u", id);
      continue;
    }
    Chunk* chunk = riff->FindOrAdd(id);
    // A repeated id replaces the earlier data, so that size is taken out first. With 3 bytes
    // replaced by 4, the total loses 11 and gains 12.
    if (chunk->bytes) riff->bytes -= RIFF_CHUNK_HEADER_BYTES + chunk->bytes;
    chunk->data = image + offset;
    chunk->bytes = n;
    riff->bytes += RIFF_CHUNK_HEADER_BYTES + n;
    offset += n;
  }
  return HandleCreate(riff, "HRiff", 0, RiffRelease, nullptr);
}

HRiff RiffCreate(uint32_t type) {
  ASSERTMSG(type != RIFF_TYPE_INVALID && type < RIFF_TYPES,
            "type != RIFF_TYPE_INVALID && type < RIFF_TYPES");
  CRiff* riff = new CRiff;
  riff->type = type;
  riff->flags = RIFF_CREATE_WRITE;
  return HandleCreate(riff, "HRiff", 0, RiffRelease, nullptr);
}

uint32_t RiffGetFileType(HRiff riff) { return GetRiff(riff)->type; }
unsigned RiffGetBytes(HRiff riff) { return GetRiff(riff)->bytes; }

const void* RiffChunkLock(HRiff riff, uint32_t id, unsigned* bytes) {
  ASSERT(bytes);
  *bytes = 0;
  CRiff* r = GetRiff(riff);
  Chunk* chunk = r->Find(id);
  if (!chunk) return nullptr;
  ASSERTMSG(!(chunk->flags & CHUNK_FLAG_WRITE_LOCK), "!(chunk->flags & CHUNK_FLAG_WRITE_LOCK)");
  // Null here or above means that no lock was taken, so the caller must not unlock. The write-lock
  // check has to come first, since a chunk being written also has a size of 0.
  if (!chunk->bytes) return nullptr;
  ++chunk->readLock;
  *bytes = chunk->bytes;
  return chunk->data;
}

void RiffChunkUnlock(HRiff riff, uint32_t id) {
  Chunk* chunk = GetRiff(riff)->Find(id);
  ASSERT(chunk);
  ASSERT(chunk->readLock);
  ASSERT(!(chunk->flags & CHUNK_FLAG_WRITE_LOCK));
  --chunk->readLock;
}

TArray<uint8_t>* RiffChunkWriteBegin(HRiff riff, uint32_t id) {
  CRiff* r = GetRiff(riff);
  ASSERT(r->flags & (RIFF_CREATE_WRITE | RIFF_CREATE_APPEND));
  Chunk* chunk = r->Find(id);
  if (chunk) {
    ASSERT(!(r->flags & RIFF_CREATE_APPEND));
    ASSERT(!(chunk->flags & CHUNK_FLAG_WRITE_LOCK));
    ASSERT(!chunk->readLock);
    if (chunk->bytes) {
      ASSERTMSG(r->bytes > chunk->bytes + RIFF_CHUNK_HEADER_BYTES,
                "riff->bytes > chunk->bytes + sizeof(ChunkHdr)");
      // Takes the old chunk out of the total now. RiffChunkWriteEnd adds the new size, so the two
      // calls must be paired.
      r->bytes -= chunk->bytes + RIFF_CHUNK_HEADER_BYTES;
    }
  } else {
    chunk = r->FindOrAdd(id);
  }
  chunk->flags |= CHUNK_FLAG_WRITE_LOCK;
  chunk->data = nullptr;
  chunk->bytes = 0;
  chunk->writeBuffer.Clear();
  return &chunk->writeBuffer;
}

void RiffChunkWriteEnd(HRiff riff, uint32_t id) {
  CRiff* r = GetRiff(riff);
  Chunk* chunk = r->Find(id);
  ASSERT(chunk);
  ASSERT(chunk->flags & CHUNK_FLAG_WRITE_LOCK);
  ASSERT(r->flags & (RIFF_CREATE_WRITE | RIFF_CREATE_APPEND));
  chunk->flags &= ~CHUNK_FLAG_WRITE_LOCK;
  // Taken only now because the buffer may have moved while the writer filled it.
  chunk->data = chunk->writeBuffer.Data();
  chunk->bytes = chunk->writeBuffer.Count();
  if (chunk->bytes) r->bytes += RIFF_CHUNK_HEADER_BYTES + chunk->bytes;
}

void RiffSave(HRiff riff, TArray<uint8_t>* out) {
  CRiff* r = GetRiff(riff);
  ASSERT(out);
  // The array may already hold data, so the final check counts only what is added from here.
  unsigned start = out->Count();
  out->ReserveExtra(r->bytes);
  for (uint8_t b : RIFF_SIGNATURE) out->Add(b);
  out->Add(uint8_t(r->type));
  for (Chunk* chunk = r->chunks.Head(); chunk; chunk = r->chunks.Next(chunk)) {
    if (!chunk->bytes) continue;
    ASSERT(!(chunk->flags & CHUNK_FLAG_WRITE_LOCK));
    AppendU32(out, chunk->m_value);
    AppendU32(out, chunk->bytes);
    unsigned at = out->Count();
    out->SetCount(at + chunk->bytes);
    // Data() is asked for after SetCount, since growing the array may move it.
    memcpy(out->Data() + at, chunk->data, chunk->bytes);
  }
  ASSERTMSG(out->Count() - start == r->bytes, "ptr == term");
}
