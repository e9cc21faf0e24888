// The least form of the path expansion until it exists: it turns a Stripped
// path payload into a Bloated one without map indexes (nothing is walkable),
// the seeds and the stored checksum copied and marked out of sync, since
// nothing was rebuilt: the import then loads it. To be replaced.
#include "engine/map/path/path.h"

#include "base/rtl/endian.h"
#include "engine/map/services/msbytes.h"

namespace {

constexpr uint32_t kPathMagic = 0xEEFE704C;
constexpr uint8_t kPathType = 12;

// A Bloated section: tag, length, content.
void Section(TArray<uint8_t>* dst, uint8_t tag, const uint8_t* content, uint32_t bytes) {
  MsAppendU8(dst, tag);
  MsAppendU32(dst, bytes);
  MsAppendBytes(dst, content, bytes);
}

}  // namespace

bool PathBloat(uint32_t, const MapParams&, uint32_t, unsigned bytes, const void* data,
               ITerrain::CTerrain*, Props*, Zones*, Collision*, MsProgress*, TArray<uint8_t>* dst) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  const uint8_t* end = p + bytes;
  // The header: magic, type, sequence.
  if (!p || end - p < 9 || LoadU32(p) != kPathMagic || p[4] != kPathType) return false;
  const uint32_t sequence = LoadU32(p + 5);
  p += 9;
  // Section 7: the seeds.
  if (end - p < 3 || p[0] != 7) return false;
  const uint32_t seedBytes = 2 + 8 * uint32_t(LoadU16(p + 1));
  if (uint32_t(end - p - 1) < seedBytes) return false;
  const uint8_t* seeds = p + 1;
  p += 1 + seedBytes;
  // Section 14: the checksum and a byte; section 255.
  if (end - p < 7 || p[0] != 14 || p[6] != 255) return false;
  const uint32_t checksum = LoadU32(p + 1);
  MsAppendU32(dst, kPathMagic);
  MsAppendU32(dst, kPathType);
  MsAppendU32(dst, sequence);
  Section(dst, 7, seeds, seedBytes);
  const uint8_t noMaps[4] = {0, 0, 0, 0};
  Section(dst, 8, noMaps, 4);
  Section(dst, 12, noMaps, 2);
  const uint8_t noObstacles[6] = {0, 0, 0, 0, 0, 0};
  Section(dst, 13, noObstacles, 6);
  uint8_t sync[5];
  StoreU32(sync, checksum);
  sync[4] = 1;
  Section(dst, 14, sync, 5);
  Section(dst, 255, nullptr, 0);
  return true;
}
