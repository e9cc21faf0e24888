// Least forms of the terrain record's sub-records until their parts land:
// the compositor's shiny texture records its calls for tests and stores the
// shiny values; the trace and
// geometry lists have nothing to free.
#include "engine/map/terrain/trnsubrecords.h"

namespace ITerrain {

TexMgrLeastCalls& TexMgrLeastRecord() {
  static TexMgrLeastCalls s_record;
  return s_record;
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

void LineTraceFree() {}
void GeoListFree() {}

}  // namespace ITerrain
