// Least forms of the terrain record's sub-records until their parts land:
// the compositor's tile list and shiny texture (the tile set replaces them)
// record their calls for tests and store the shiny values.
#include "engine/map/terrain/trnsubrecords.h"

namespace ITerrain {

TexMgrLeastCalls& TexMgrLeastRecord() {
  static TexMgrLeastCalls s_record;
  return s_record;
}

void TexMgrSetTiles(CTerrain*, unsigned count, const wchar* const* names) {
  TexMgrLeastCalls& record = TexMgrLeastRecord();
  ++record.setTiles;
  record.tileNames.clear();
  for (unsigned i = 0; i < count; ++i)
    record.tileNames.emplace_back(names[i]);
}
void TexMgrSetShiny(CTerrain* terrain, const wchar* name, float strength, float scale,
                    float nScale, float height) {
  CTexMgr& tex = terrain->texMgr;
  tex.m_shinyStrength = strength;
  tex.m_shinyScale = scale;
  tex.m_shinyNScale = nScale;
  tex.m_shinyHeight = height;
  TexMgrLeastCalls& record = TexMgrLeastRecord();
  ++record.setShiny;
  if (name) record.shinyName = name;
}

}  // namespace ITerrain
