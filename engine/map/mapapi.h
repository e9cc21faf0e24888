// The current map: one WorldMap per thread context, in module slot 5, built
// from a map file chunk kind by chunk kind (mapfile.h). A map that fails to
// load leaves the default map current; a damaged expanded copy in the archive
// is rebuilt once from the downloaded one. Interactive thread only, except the
// expansion of downloaded maps (mapbloat.h), which touches no current map.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"
#include "base/rtl/handle.h"
#include "engine/map/mapbloat.h"
#include "engine/map/mapparams.h"

struct Locations;
struct PathState;
struct PeObject;
struct Props;
struct Sight;
struct Collision;
struct CCubeMaps;
struct Environment;
struct MapLight;
struct MapOverlays;
struct COccluders;
struct Shore;
struct MapSounds;
struct MapVisData;
struct MapWater;
struct Zones;
struct MsProgress;
class IMapPathData;
namespace ITerrain {
struct CTerrain;
}

// The default map: 6144 x 6144 world units, every part empty.
constexpr float MAP_DEFAULT_DIMS = 6144.0f;

class WorldMap {
 public:
  int32_t mapType = 0;
  MapParams params = {};
  Locations* locations = nullptr;
  MapMission mission;
  PathState* path = nullptr;
  PeObject* pathEngine = nullptr;
  Props* props = nullptr;
  Sight* sight = nullptr;
  ITerrain::CTerrain* terrain = nullptr;
  Collision* collision = nullptr;
  int32_t mapId = 0;
  uint32_t frameCount = 0;
  float eye[3] = {}, target[3] = {}, up[3] = {};
  float viewDir[3] = {0, 1, 0};  // the last unit view direction of MapUpdate
  int32_t cinematic = 0;
  uint32_t updateFlags = 0;
  CCubeMaps* cubeMap = nullptr;
  int32_t pathDebug = 0;
  Environment* environment = nullptr;
  MapLight* light = nullptr;
  MapOverlays* overlays = nullptr;
  uint32_t renderFlags = ~0u;
  TArray<HandleRec*> renderModels{64};  // HGrModel, within one render pass
  COccluders* occluders = nullptr;
  Shore* shore = nullptr;
  MapSounds* sound = nullptr;
  MapVisData* visData = nullptr;
  MapWater* water = nullptr;
  Zones* zones = nullptr;
  IMapPathData* pathData = nullptr;  // installed for the path queries while current
};

// The calling thread's current map, or null.
WorldMap* MapGetCurrent();
bool MapIsCreated();
// Loads the named map (a file-id path or a file path; "(null)" for the default
// map) and makes it current, the default map when it fails. The previous map
// stays current until the new one is complete. True when a map was installed.
bool MapLoad(const wchar* filename, uint32_t flags, MapProgressProc progressCallback,
             void* userData);
void MapDestroy();
// Builds a map without installing it; null when it fails. buffer (optional)
// receives the image read; a buffer holding bytes is read instead of the file.
WorldMap* MapLoadFile(const wchar* filename, int mapType, uint32_t flags, TArray<uint8_t>* buffer,
                      MsProgress* progress);
// Expands a Stripped image into buffer and stores it as stream 1 of the file id.
bool MapBloatToArchive(uint32_t fileId, int mapType, unsigned bytes, const void* data,
                       TArray<uint8_t>* buffer, MsProgress* progress);

void MapSetId(int32_t id);
int32_t MapGetId();
// The map rectangle: min x, min y, max x, max y.
float* MapGetRect(float rectOut[4]);
