#include "engine/map/path/testlib/pathbuildtestlib.h"

#include <cstring>

#include "engine/map/path/testlib/pathtestlib.h"

std::vector<uint8_t> PathTestChunkWithMaps(const TArray<uint8_t>& mapBytes, uint32_t mapCount) {
  PathTestChunk chunk;
  chunk.mapCount = mapCount;
  std::vector<uint8_t> bytes = PathTestWrite(chunk);
  // Header (12), section 7 (tag, length, u16 count, the start points), then
  // section 8's tag, length and map count.
  const size_t section8 = 12 + 5 + 2 + 8 * chunk.starts.size();
  uint32_t length;
  memcpy(&length, &bytes[section8 + 1], 4);
  length += mapBytes.Count();
  memcpy(&bytes[section8 + 1], &length, 4);
  bytes.insert(bytes.begin() + long(section8 + 9), mapBytes.begin(), mapBytes.end());
  return bytes;
}
