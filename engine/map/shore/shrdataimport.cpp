// The shore chunk (kind 16): header, chain records, end section. Every value
// that later reaches an assertion or the wave's byte arithmetic is checked
// here, so a hostile chunk fails its load instead.
#include <cmath>

#include "base/rtl/endian.h"
#include "base/rtl/log.h"
#include "engine/map/services/msbytes.h"
#include "engine/map/services/mschunk.h"
#include "engine/map/services/msintern.h"
#include "engine/map/shore/shrint.h"

namespace {

// Builds Shore objects, either without chains for a map rectangle or filled from chunk bytes.
// ShoreLoad starts from ShoreNew, checks the signature and version, and hands a moving cursor to
// ReadChains, which appends chains to the shore as it reads them. When a step fails, Fail logs the
// reason and ShoreLoad destroys the shore with the chains read so far, so the caller gets a
// complete shore or null.
constexpr uint64_t kRecordFixedBytes = 24;  // flags, height, opacity, frequency, count, name

bool Fail(const char* why) {
  LogMsgA(2, "Shore: corrupt shore chunk (%s)", why);
  return false;
}

bool ReadChains(const uint8_t*& cursor, const uint8_t* end, const TArray<const wchar*>& names,
                Shore* shore) {
  auto left = [&] { return uint64_t(end - cursor); };
  if (left() < 4) return Fail("chain count");
  const uint32_t count = LoadU32(cursor);
  cursor += 4;
  // Every record needs its fixed part: a count beyond the bytes left fails
  // before anything is reserved.
  if (uint64_t(count) * kRecordFixedBytes > left()) return Fail("chain count");
  for (uint32_t c = 0; c < count; ++c) {
    if (left() < 20) return Fail("short chain");
    auto chain = new ShoreChain;
    // The shore owns the chain before its fields are checked, so an early return leaves it for
    // ShoreLoad to free through ShoreDestroy.
    shore->chains.push_back(chain);
    chain->flags = LoadU32(cursor);
    chain->height = MsLoadF32(cursor + 4);
    chain->opacity = MsLoadF32(cursor + 8);
    chain->frequency = MsLoadF32(cursor + 12);
    const uint32_t n = LoadU32(cursor + 16);
    cursor += 20;
    // Written so that a NaN fails too.
    if (!(chain->opacity >= 0 && chain->opacity <= 1)) return Fail("opacity");
    if (!std::isfinite(chain->frequency) || !std::isfinite(chain->height))
      return Fail("frequency or height");
    if (n < 2) return Fail("point count");
    // Computed in 64 bits: in 32 bits, 0x20000000 points times 8 would wrap to 0 and pass. The 4
    // covers the name index after the points, which is then read without another check.
    if (uint64_t(n) * 8 + 4 > left()) return Fail("short chain");
    chain->points.resize(n);
    for (uint32_t i = 0; i < n; ++i, cursor += 8) {
      Vec2& p = chain->points[i];
      p.x = MsLoadF32(cursor);
      p.y = MsLoadF32(cursor + 4);
      if (!std::isfinite(p.x) || !std::isfinite(p.y)) return Fail("point");
      // The first point seeds the box; starting from the zeros would stretch it to the coordinate
      // origin. Points (5, 7) and (3, 9) give 3, 7, 5, 9.
      if (i == 0) {
        chain->box[0] = chain->box[2] = p.x;
        chain->box[1] = chain->box[3] = p.y;
      }
      chain->box[0] = std::fmin(chain->box[0], p.x);
      chain->box[1] = std::fmin(chain->box[1], p.y);
      chain->box[2] = std::fmax(chain->box[2], p.x);
      chain->box[3] = std::fmax(chain->box[3], p.y);
    }
    const uint32_t name = LoadU32(cursor);
    cursor += 4;
    // An empty name would trip the assertion in ShoreChainGetTextureSize.
    if (name >= names.Count() || !names[name] || !names[name][0]) return Fail("texture name");
    chain->texture = names[name];
  }
  return true;
}

}  // namespace

Shore* ShoreNew(const float rect[4]) {
  auto* shore = new Shore;
  for (int i = 0; i < 4; ++i) shore->rect[i] = rect[i];
  const float w = rect[2] - rect[0], h = rect[3] - rect[1];
  // Clamped before rounding so that the result fits int32_t; a reversed rectangle gives 0 cells.
  shore->grid[0] = int32_t(std::lround(std::fmax(0.0f, std::fmin(w / SHORE_CELL_SIZE, 1e6f))));
  shore->grid[1] = int32_t(std::lround(std::fmax(0.0f, std::fmin(h / SHORE_CELL_SIZE, 1e6f))));
  // Outside the map, so for a rectangle with positive sides the first ShoreUpdate sees a change of
  // cell and sets up the window.
  shore->eye = Vec3{rect[0] - w, rect[3] + h, 0};
  return shore;
}

Shore* ShoreCreate(const MapParams& params) { return ShoreNew(params.rect); }

Shore* ShoreLoad(const MapParams& params, unsigned bytes, const void* data,
                 const wchar* fileNames) {
  ASSERTMSG(!bytes || data, "!bloatDataLength || bloatData");
  Shore* shore = ShoreNew(params.rect);
  const uint8_t* cursor = static_cast<const uint8_t*>(data);
  const uint8_t* end = cursor ? cursor + bytes : cursor;
  TArray<const wchar*> names;
  MsNameListCollect(fileNames, &names);
  bool ok = cursor && bytes >= 8;
  if (!ok)
    Fail("short header");
  else if (LoadU32(cursor) != SHORE_SIGNATURE || LoadU32(cursor + 4) != SHORE_VERSION)
    ok = Fail("signature or version");
  if (ok) {
    cursor += 8;
    uint32_t endLength = 0;
    ok = ReadChains(cursor, end, names, shore) &&
         (MsChunkReadTag(MAP_STAGE_BLOAT, &cursor, end, 255, &endLength) || Fail("end tag"));
  }
  if (!ok) {
    ShoreDestroy(shore);
    return nullptr;
  }
  return shore;
}
