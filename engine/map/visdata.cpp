/*
 * Loads precomputed heights for terrain chunks and folds them into visibility cells on request.
 * The load copies the data block, then walks the records it points to without cells, purely to
 * check them, and overwrites the offsets of those that fail with -1 in the copy. Applying a chunk
 * looks up its offset and runs the same walk again, this time lowering tops.
 */
#include "engine/map/visdata.h"

#include <cmath>
#include <cstring>

#include "base/rtl/endian.h"
#include "base/rtl/math.h"
#include "engine/map/mapfile_internal.h"
#include "engine/map/services/msbytes.h"

namespace {

constexpr size_t kHeaderBytes = 16;
constexpr size_t kRecordHeaderBytes = 8;  // base, scale
constexpr float kChunkUnits = 3072.0f;
constexpr uint32_t kNoRecord = 0xFFFFFFFFu;

// Walks the height record at `offset` of the block, lowering the tops of
// `cells` when given. False when the record breaks a rule (it then stops at
// once); nothing is ever read outside the block or written past cell 256.
bool WalkRecord(const uint8_t* block, size_t bytes, uint32_t offset, MapVisCell* cells) {
  // Comparing the offset first keeps the unsigned subtraction from wrapping.
  if (offset > bytes || bytes - offset < kRecordHeaderBytes) return false;
  const float base = MsLoadF32(block + offset);
  const float scale = MsLoadF32(block + offset + 4);
  if (!std::isfinite(base) || !std::isfinite(scale)) return false;
  size_t pos = offset + kRecordHeaderBytes;
  uint32_t i = 0;
  int previous = -1;
  while (i < MAP_VIS_CHUNK_CELLS) {
    if (pos >= bytes) return false;
    const uint8_t v = block[pos++];
    const float h = float(v) * scale + base;
    if (cells && v != 0 && h < cells[i].top) cells[i].top = h;
    ++i;
    if (v != previous) {
      previous = v;
      continue;
    }
    if (pos >= bytes) return false;  // a pair without its repeat byte
    const uint32_t k = block[pos++];
    // Both bytes of the pair are already in i, so a pair at the start may repeat 254 times but not
    // 255.
    if (i + k > MAP_VIS_CHUNK_CELLS) return false;
    if (cells && v != 0)
      for (uint32_t r = 0; r < k; ++r)
        if (h < cells[i + r].top) cells[i + r].top = h;
    i += k;
    // Forgetting the value lets the same byte start afresh: 5 5 3 5 6 codes five cells of 5, then
    // one more 5, then a 6.
    previous = -1;
  }
  return true;
}

}  // namespace

MapVisData* MapVisDataLoad(const MapParams& params, unsigned bytes, const void* data) {
  if (!data || bytes < kHeaderBytes) return nullptr;
  const auto* p = static_cast<const uint8_t*>(data);
  if (LoadU32(p) != MAP_VISDATA_SIGNATURE || LoadU32(p + 4) != 0) return nullptr;
  const float margin = MsLoadF32(p + 8);
  const uint32_t n = LoadU32(p + 12);
  if (n > bytes - kHeaderBytes) return nullptr;
  const uint32_t chunksX = MathCeilUnsigned((params.rect[2] - params.rect[0]) / kChunkUnits);
  const uint32_t chunksY = MathCeilUnsigned((params.rect[3] - params.rect[1]) / kChunkUnits);
  // The product is taken in 64 bits so that a huge grid cannot wrap to a small table size.
  const uint64_t tableBytes = uint64_t(chunksX) * chunksY * 4;
  if (tableBytes > n || !std::isfinite(margin)) {
    MapLogSevere(u"Visibility data refused: the offset table or the height margin is bad.");
    return nullptr;
  }
  auto* visData = new MapVisData;
  visData->chunksX = chunksX;
  visData->chunksY = chunksY;
  visData->heights.SetCount(n);
  if (n) memcpy(visData->heights.Data(), p + kHeaderBytes, n);
  uint8_t* block = visData->heights.Data();
  uint32_t refused = 0;
  for (uint64_t c = 0; c < uint64_t(chunksX) * chunksY; ++c) {
    uint8_t* slot = block + c * 4;
    const uint32_t offset = LoadU32(slot);
    // An absent record is normal and is not counted as refused.
    if (offset == kNoRecord) continue;
    if (offset >= 0x80000000u || !WalkRecord(block, n, offset, nullptr)) {
      StoreU32(slot, kNoRecord);
      ++refused;
    }
  }
  if (refused) MapLogSevere(u"Visibility data: %u chunks with bad height records ignored.", refused);
  // The margin is handed over after the last refusal, so a refused payload leaves the previous
  // margin in place.
  MapVisSetHeightMargin(margin);
  return visData;
}

void MapVisDataFree(MapVisData* visData) { delete visData; }

void MapVisDataApply(const MapVisData* visData, uint32_t chunkX, uint32_t chunkY,
                     MapVisCell cells[MAP_VIS_CHUNK_CELLS]) {
  if (chunkX >= visData->chunksX || chunkY >= visData->chunksY) return;
  const uint8_t* block = visData->heights.Data();
  const uint32_t offset = LoadU32(block + (uint64_t(chunkY) * visData->chunksX + chunkX) * 4);
  if (offset == kNoRecord) return;
  WalkRecord(block, visData->heights.Count(), offset, cells);
}
