/*
 * Fills MapParams either from map dimensions or from a file payload. The loading call runs the
 * parsing call first and then adjusts the global material mode, so a refused payload changes
 * neither. Parsing works on a local copy and writes the caller's struct only once the checks have
 * passed.
 */
#include "engine/map/mapparams.h"

#include <cmath>
#include <cstring>

#include "base/rtl/assert.h"
#include "base/rtl/endian.h"
#include "base/rtl/math.h"
#include "base/rtl/str.h"
#include "engine/map/services/msbytes.h"
#include "engine/model/mdlmatbuild.h"

namespace {
constexpr uint32_t kVersionShift = 24;
constexpr uint32_t kFlagVersion3 = 0x20;

// Whether one axis of a rectangle from a file can be a map: finite, within the
// coordinate range, and a whole number of chunks from 1 to MAP_MAX_CHUNKS.
bool AxisFits(float lo, float hi) {
  // The negated comparison also refuses an empty axis, where lo equals hi.
  if (!std::isfinite(lo) || !std::isfinite(hi) || !(lo < hi)) return false;
  if (std::fabs(lo) > MAP_MAX_COORD || std::fabs(hi) > MAP_MAX_COORD) return false;
  const double chunks = (double(hi) - double(lo)) / CHUNK_DIMS;
  return chunks >= 1 && chunks <= MAP_MAX_CHUNKS && chunks == std::floor(chunks);
}
}  // namespace

void MapParamsInit(MapParams* params, const MapDims& dims) {
  const unsigned nx = MathRoundUnsigned(dims.x / CHUNK_DIMS);
  const unsigned ny = MathRoundUnsigned(dims.y / CHUNK_DIMS);
  ASSERTMSG(float(nx) * CHUNK_DIMS == dims.x, "chunkDims.x * CHUNK_DIMS == dims.x");
  ASSERTMSG(float(ny) * CHUNK_DIMS == dims.y, "chunkDims.y * CHUNK_DIMS == dims.y");
  // An odd count puts the extra chunk on the positive side: 3 chunks give -3072 to 6144. The
  // halves become float before the minus sign, because negating an unsigned value would wrap.
  params->rect[0] = -float(nx / 2) * CHUNK_DIMS;
  params->rect[1] = -float(ny / 2) * CHUNK_DIMS;
  params->rect[2] = float(nx - nx / 2) * CHUNK_DIMS;
  params->rect[3] = float(ny - ny / 2) * CHUNK_DIMS;
  params->flags = 3u << kVersionShift;
  ModelSetMaterialMode(1);
  params->flags |= kFlagVersion3;
  memset(params->guid, 0, sizeof(params->guid));
}

bool MapParamsParse(MapParams* params, const wchar* name, unsigned bytes, const void* data) {
  if (bytes == 16 || bytes < MAP_PARAMS_PAYLOAD_BYTES || !data) return false;
  const auto* p = static_cast<const uint8_t*>(data);
  if (LoadU32(p) != MAP_PARAMS_SIGNATURE || p[4] != MAP_PARAMS_VERSION) return false;
  MapParams read;
  // Payload layout: signature at 0, version at 4, rectangle at 5, flags at 21, guid at 25, ending
  // at 41.
  for (unsigned i = 0; i < 4; ++i) read.rect[i] = MsLoadF32(p + 5 + 4 * i);
  read.flags = LoadU32(p + 21);
  for (unsigned i = 0; i < 4; ++i) read.guid[i] = LoadU32(p + 25 + 4 * i);
  if (!AxisFits(read.rect[0], read.rect[2]) || !AxisFits(read.rect[1], read.rect[3])) return false;
  const uint32_t version = read.flags >> kVersionShift;
  if (version == 0) read.flags |= 1u << kVersionShift;
  if (version >= 3) read.flags |= kFlagVersion3;
  // A non-empty name is needed because the hash below also starts at name + 1.
  ASSERTMSG(name && name[0], "filename[0]");
  const uint32_t h = (StrHashI(name + 1) * 2) ^ StrHashI(name);
  for (uint32_t& word : read.guid) word ^= h;
  *params = read;
  return true;
}

bool MapParamsLoad(MapParams* params, const wchar* name, unsigned bytes, const void* data) {
  // Parsing raises version 0 to 1 in params, so the test below looks at the stored top byte of the
  // flags, at offset 24.
  if (!MapParamsParse(params, name, bytes, data)) return false;
  // A version 0 map was made before the second material set-up.
  if (bytes >= 21 && static_cast<const uint8_t*>(data)[24] == 0) ModelSetMaterialMode(0);
  return true;
}
