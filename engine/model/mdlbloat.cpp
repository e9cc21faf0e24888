/*
 * Expands chunks whose layout hardly changes by checking a leading version and any counts, then
 * appending the body through an MdlWriter. The expanders append nothing before their source has
 * passed its checks, so a false return leaves the target untouched, and an empty source succeeds
 * with no output. The remaining functions write the class flags and log a failed chunk with its
 * checksum.
 */
#include "engine/model/mdlbloat.h"

#include "base/rtl/log.h"
#include "engine/model/mdlformat.h"

bool MdlExpandVersioned(const uint8_t* data, size_t bytes, bool keepVersion, TArray<uint8_t>* out) {
  if (bytes == 0) return true;
  if (bytes < 4 || LoadU32(data) != 1) return false;
  MdlWriter w(out);
  if (keepVersion) w.U32(1);
  w.Bytes(data + 4, bytes - 4);
  return true;
}

bool MdlExpandShapes(const uint8_t* data, size_t bytes, TArray<uint8_t>* out) {
  if (bytes < 8) return true;
  MdlCursor src(data, bytes);
  uint32_t version = src.U32(), n = src.U32();
  if (version != 2) return false;
  const uint8_t* shapes = n ? src.Take(n, 16) : nullptr;
  if (n && !shapes) return false;
  MdlWriter w(out);
  w.U32(2);
  w.U32(n);
  if (n) w.Bytes(shapes, size_t(n) * 16);
  return true;
}

bool MdlExpandPlanes(const uint8_t* data, size_t bytes, TArray<uint8_t>* out) {
  if (bytes <= 4) return true;
  if (bytes < 8) return false;
  MdlCursor src(data, bytes);
  uint32_t version = src.U32(), n = src.U32();
  if (version != 1 || n == 0) return false;
  const uint8_t* start = src.Pos();
  for (uint32_t i = 0; i < n; ++i) {
    // A set is four bytes carried unread, a count c and c records of 16 bytes, so c = 3 takes 56
    // bytes in all.
    src.Skip(4);
    uint32_t c = src.U32();
    if (!src.Skip(c, 16)) return false;
  }
  MdlWriter w(out);
  w.U32(1);
  w.U32(n);
  w.Bytes(start, size_t(src.Pos() - start));
  return true;
}

void MdlWriteClassFlags(uint32_t geometryFlags, uint32_t skeletonFlags, TArray<uint8_t>* out) {
  MdlWriter w(out);
  w.U32(1);
  w.U32(geometryFlags);
  w.U32(skeletonFlags);
}

uint32_t MdlBloatChecksum(const uint8_t* data, size_t bytes) {
  uint32_t h = 0xA20B56F5u;
  for (size_t i = 0; i < bytes; ++i) {
    uint32_t c = data[i];
    // One byte 01 gives 0xA20B56F0 before the shift and 0x4416ADE0 after it.
    h = (h ^ c ^ (c << 2)) << 1;
  }
  return h;
}

void MdlBloatReport(const wchar* displayName, uint32_t chunkId, const uint8_t* data, size_t bytes,
                    uint32_t classFlags) {
  LogMsgA(2, "Model Decomp failed on '%S' chunk %u size %u flags %x", displayName, unsigned(chunkId),
          unsigned(bytes), unsigned(classFlags));
  LogMsgA(2, "checksum %x", unsigned(MdlBloatChecksum(data, bytes)));
}
