// Fuzz target: TerrainBloat over arbitrary bytes, the rectangle taken from the
// packed header (so that it can pass); what it expands is imported too, with
// the same rectangle and 63 tile names. The import may refuse what the
// expansion accepted, but neither may crash.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/rtl/endian.h"
#include "engine/map/services/msprogress.h"
#include "engine/map/terrain/trnbloat.h"
#include "engine/map/terrain/trnimport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  float rect[4] = {0.0f, 0.0f, 3072.0f, 3072.0f};
  if (size >= 18) {
    const uint32_t packed = LoadU32(data + 9);
    rect[2] = 3072.0f * float((packed >> 24) + 1);
    rect[3] = 3072.0f * float(((packed >> 16) & 0xFF) + 1);
  }
  MsProgress progress;
  MsProgressInit(&progress, nullptr, nullptr);
  TArray<uint8_t> out;
  if (!TerrainBloatRect(rect, unsigned(size), size ? data : nullptr, &progress, &out)) return 0;
  static const std::vector<wchar> names = [] {
    std::vector<wchar> list;
    for (int i = 0; i < 63; ++i) list.insert(list.end(), {wchar(u'a' + i % 26), 0});
    list.push_back(0);
    return list;
  }();
  ITerrain::CTerrain* terrain =
      TerrainImport(rect, 0, out.Count(), out.Data(), names.data(), &progress, true);
  if (terrain) TerrainDestroy(terrain);
  return 0;
}
