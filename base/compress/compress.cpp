#include "base/compress/compress.h"

#include <cstring>

#include "base/compress/bitio.h"
#include "base/compress/dict.h"
#include "base/rtl/assert.h"
#include "base/rtl/log.h"

namespace {

enum : uint32_t {
  MODE_PLAIN = 0,
  MODE_DELTA = 1,
};

// A stream holds more than 32 bits (mode, minimum length, two tables, block
// size), so it takes at least two words: only sources of 12 bytes or more can
// save 4 bytes, and smaller ones are stored without running the coder.
constexpr unsigned kMinCompressible = 12;

bool Overlaps(const void* a, size_t aBytes, const void* b, size_t bBytes) {
  const uintptr_t x = reinterpret_cast<uintptr_t>(a), y = reinterpret_cast<uintptr_t>(b);
  return aBytes && bBytes && x < y + bBytes && y < x + aBytes;
}

void ReportCorrupt() { LogMsg(2, u"CmpDecompress(): corrupt data"); }

}  // namespace

void CmpCompress(void* output, unsigned* outBytes, const void* source, unsigned sourceBytes,
                 const void* oldSource, unsigned oldBytes, unsigned flags) {
  ASSERT(!flags);
  ASSERT(outBytes);
  ASSERT(output || !sourceBytes);
  ASSERT(source || !sourceBytes);
  ASSERTMSG(!Overlaps(output, sourceBytes, source, sourceBytes),
            "outputData + outputBytes <= sourceData || sourceData + sourceBytes <= outputData");
  ASSERTMSG(!Overlaps(output, sourceBytes, oldSource, oldBytes),
            "outputData + outputBytes <= oldSourceData || oldSourceData + oldBytes <= outputData");

  const uint8_t* src = static_cast<const uint8_t*>(source);
  if (sourceBytes >= kMinCompressible) {
    const bool delta =
        oldSource && uint64_t(oldBytes) * 2 >= sourceBytes && uint64_t(sourceBytes) * 2 >= oldBytes;
    // Words past sourceBytes - 4 can only lead to a stored block, so the writer
    // stops there and the encoder gives up as soon as it overflows.
    CmpBitWriter writer(output, sourceBytes - 4);
    writer.Write(delta ? MODE_DELTA : MODE_PLAIN, 4);
    if (delta)
      CmpDictEncodeDelta(writer, src, sourceBytes, static_cast<const uint8_t*>(oldSource),
                         oldBytes);
    else
      CmpDictEncode(writer, src, sourceBytes);
    writer.Flush();
    if (!writer.Overflowed()) {
      *outBytes = writer.BytesWritten();
      ASSERTMSG(*outBytes <= sourceBytes, "*outputBytes <= sourceBytes");
      return;
    }
  }
  *outBytes = sourceBytes;
  if (sourceBytes) std::memcpy(output, src, sourceBytes);
}

bool CmpDecompress(void* output, unsigned outputBytes, const void* compressed,
                   unsigned compressedBytes, const void* oldSource, unsigned oldBytes) {
  ASSERTMSG(oldSource || !oldBytes, "oldSourceData || !oldSourceBytes");
  ASSERT(output || !outputBytes);
  ASSERT(compressed || !compressedBytes);
  ASSERTMSG(!Overlaps(output, outputBytes, compressed, compressedBytes),
            "outputData + outputBytes <= compressedData || compressedData + compressedBytes <= "
            "outputData");
  ASSERTMSG(!Overlaps(output, outputBytes, oldSource, oldBytes),
            "outputData + outputBytes <= oldSourceData || oldSourceData + oldBytes <= outputData");

  // Sizes come from files and servers: a compressed size above the expanded
  // one is bad data, not a caller's mistake.
  if (compressedBytes > outputBytes) {
    ReportCorrupt();
    return false;
  }
  if (compressedBytes == outputBytes) {
    if (outputBytes) std::memcpy(output, compressed, outputBytes);
    return true;
  }
  CmpBitReader reader(compressed, compressedBytes);
  uint8_t* out = static_cast<uint8_t*>(output);
  bool ok = false;
  switch (reader.Read(4)) {
    case MODE_PLAIN:
      ok = CmpDictDecode(out, outputBytes, reader);
      break;
    case MODE_DELTA:
      ok = CmpDictDecodeDelta(out, outputBytes, reader, static_cast<const uint8_t*>(oldSource),
                              oldBytes);
      break;
    default:
      break;
  }
  if (!ok) ReportCorrupt();
  return ok;
}
