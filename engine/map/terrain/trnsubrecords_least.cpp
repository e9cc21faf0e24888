// Least forms of the terrain record's sub-records until their parts land:
// the compositor stores its values (texture compositing replaces it), the
// update state its view radius (the update and view window replace it), the
// scheduler and the pools do nothing (the task scheduler and the level of
// detail replace them). They record TexMgrSetTiles, TexMgrSetShiny and the
// invalidations for tests.
#include <cmath>

#include "engine/map/terrain/trnsubrecords.h"

namespace ITerrain {

TexMgrLeastCalls& TexMgrLeastRecord() {
  static TexMgrLeastCalls s_record;
  return s_record;
}

void TexMgrInit(CTerrain* terrain) { terrain->texMgr = CTexMgr(); }
void TexMgrDestroy(CTerrain*) {}
void TexMgrSetAmbient(CTerrain* terrain, float ambient) { terrain->texMgr.m_ambient = ambient; }
void TexMgrSetDiffuse(CTerrain* terrain, float diffuse) { terrain->texMgr.m_diffuse = diffuse; }
void TexMgrSetLightElevation(CTerrain* terrain, float elevation) {
  terrain->texMgr.m_lightElevation = elevation;
  terrain->texMgr.m_lightDir = {std::cos(elevation), 0.0f, std::sin(elevation)};
}
void TexMgrSetShadowColor(CTerrain* terrain, uint32_t color) {
  terrain->texMgr.m_shadowColor = color;
}
void TexMgrSetShadowColor565(CTerrain* terrain, uint16_t color) {
  terrain->texMgr.m_shadowColor = uint32_t(color) | uint32_t(color) << 16;
}
void TexMgrSetOverbright(CTerrain* terrain, uint32_t overbright) {
  terrain->texMgr.m_overbright = overbright;
}
void TexMgrSetQuality(CTerrain* terrain, int32_t quality) {
  terrain->texMgr.m_texQuality = quality;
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

void LineTraceFree() {}
void GeoListFree() {}

}  // namespace ITerrain
