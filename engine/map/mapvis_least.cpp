// Least form of the visibility grid until it exists: the grid keeps its bit
// levels (all clear: nothing is marked visible) and its height margin, and has
// no other state to reset. To be replaced by the visibility grid.
#include <cstdint>

#include "base/rtl/assert.h"
#include "engine/map/mapparts.h"
#include "engine/map/mapvis.h"
#include "engine/map/visdata.h"
#include "engine/services/partition.h"

namespace {

constexpr uint32_t kMapCells = 400;  // the window's level-0 cells per side
constexpr uint32_t LevelWords(uint32_t level) {
  return (kMapCells >> level) * (((kMapCells >> level) + 31) >> 5);
}
static_assert(LevelWords(0) == 5200 && LevelWords(1) == 1400 && LevelWords(2) == 400 &&
              LevelWords(3) == 100 && LevelWords(4) == 25);

uint32_t s_level0[2][LevelWords(0)];
uint32_t s_level1[2][LevelWords(1)];
uint32_t s_level2[2][LevelWords(2)];
uint32_t s_level3[2][LevelWords(3)];
uint32_t s_level4[2][LevelWords(4)];
constexpr float kDefaultHeightMargin = 240.0f;
float s_heightMargin = kDefaultHeightMargin;

}  // namespace

uint32_t* MapVisGetLevelData(uint32_t set, uint32_t level, uint32_t** endOut) {
  ASSERT(set < 2 && level < MAP_VIS_MIP_LEVELS);
  uint32_t* const first[MAP_VIS_MIP_LEVELS] = {s_level0[set], s_level1[set], s_level2[set],
                                               s_level3[set], s_level4[set]};
  if (endOut) *endOut = first[level] + LevelWords(level);
  return first[level];
}

void MapVisSetHeightMargin(float margin) { s_heightMargin = margin; }
void MapVisReset() { s_heightMargin = kDefaultHeightMargin; }
void MapVisReleaseDebug() {}
namespace {
bool s_useVisData = true;
}
void MapVisSetUseVisData(bool use) { s_useVisData = use; }
bool MapVisGetUseVisData() { return s_useVisData; }
