// Fuzz target: placements and model solids decoded from the input, built into
// the Bloated chunk through a provider over the decoded solids, then imported
// and queried. The build must end on any input (zero-area or coincident
// placements, degenerate or huge solids, mismatched arrays) and what it writes
// must import.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/map/services/msbytes.h"
#include "engine/map/sight/sight.h"
#include "engine/map/sight/sightbuild.h"

namespace {

const float kMap[4] = {0, 0, 1024, 1024};
const wchar* const kNames[4] = {u"m0", u"M1", u"m2", u"m1"};

struct Reader {
  const uint8_t* at;
  const uint8_t* end;
  uint8_t Byte() { return at < end ? *at++ : 0; }
  // A coordinate from a byte: a grid of 8 units with a few special values.
  float Value(float scale) {
    const uint8_t b = Byte();
    if (b == 0xFF) return NAN;
    if (b == 0xFE) return 1e30f;
    return (float(b) - 128.0f) * scale;
  }
};

struct Models {
  SightModelSolids solids[4];
  bool present[4];
};

bool Provide(void* context, const wchar* name, SightModelSolids* out) {
  Models* models = static_cast<Models*>(context);
  for (int m = 0; m < 4; ++m) {
    if (name != kNames[m] || !models->present[m]) continue;
    const SightModelSolids& in = models->solids[m];
    for (unsigned i = 0; i < in.flags.Count(); ++i) out->flags.Push(in.flags[i]);
    for (unsigned i = 0; i < in.planeCounts.Count(); ++i) out->planeCounts.Push(in.planeCounts[i]);
    for (unsigned i = 0; i < in.planes.Count(); ++i) out->planes.Push(in.planes[i]);
    return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader r{data, data + size};
  Models models;
  for (int m = 0; m < 3; ++m) {
    models.present[m] = r.Byte() & 1;
    const unsigned solids = r.Byte() % 4;
    for (unsigned s = 0; s < solids; ++s) {
      models.solids[m].flags.Push(r.Byte());
      const unsigned planes = r.Byte() % 12;
      models.solids[m].planeCounts.Push(planes);
      for (unsigned p = 0; p < planes; ++p) {
        MdlCollisionPlane plane{{r.Value(1 / 64.0f), r.Value(1 / 64.0f), r.Value(1 / 64.0f)},
                                r.Value(0.5f)};
        models.solids[m].planes.Push(plane);
      }
    }
    // Arrays that disagree, now and then.
    const uint8_t extra = r.Byte();
    if (extra == 1) models.solids[m].flags.Push(8);
    if (extra == 2 && !models.solids[m].planes.Empty())
      models.solids[m].planes.SetCount(models.solids[m].planes.Count() - 1);
  }
  models.present[3] = false;
  std::vector<SightBuildPlacement> placements;
  const unsigned count = r.Byte() % 64;
  for (unsigned i = 0; i < count; ++i) {
    SightBuildPlacement p{};
    p.model = kNames[r.Byte() % 4];
    for (int k = 0; k < 3; ++k) p.position[k] = r.Value(8);
    for (int k = 0; k < 3; ++k) p.forward[k] = r.Value(1 / 128.0f);
    for (int k = 0; k < 3; ++k) p.up[k] = r.Value(1 / 128.0f);
    p.scale = r.Value(1 / 32.0f);
    p.key = r.Byte() < 128 ? SIGHT_NO_KEY : r.Byte();
    p.flags = r.Byte();
    placements.push_back(p);
  }
  TArray<uint8_t> stripped, out;
  MsAppendU32(&stripped, SIGHT_SIGNATURE);
  MsAppendU32(&stripped, SIGHT_VERSION);
  MsAppendU8(&stripped, 255);
  if (!SightBloatWith(kMap, placements.data(), unsigned(placements.size()), Provide, &models,
                      stripped.Data(), stripped.Count(), &out))
    __builtin_trap();
  Sight* sight = SightImport(kMap, kMap, out.Data(), out.Count());
  if (!sight) __builtin_trap();
  for (int q = 0; q < 16; ++q) {
    const float p0[3] = {float(q * 61 % 1024), float(q * 17 % 1024), float(q % 5) * 8 - 16};
    const float p1[3] = {float(q * 113 % 1024), float(q * 89 % 1024), float(q % 3) * 8 - 8};
    float fraction;
    SightQuerySegment(sight, p0, p1, uint32_t(q % 16), &fraction, (q & 1) ? 12.0f : 0.0f);
  }
  SightDestroy(sight);
  return 0;
}
