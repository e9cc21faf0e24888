// The chunk kinds' handlers and the table that names them. Each create or
// load handler fills one member of the map; a failing load leaves its member
// empty, since a failed read destroys only the kinds before it. Expansions act
// only at the Bloated target stage.
#include <cstring>

#include "base/rtl/assert.h"
#include "base/rtl/endian.h"
#include "engine/map/collision/collision.h"
#include "engine/map/locations/locations.h"
#include "engine/map/mapapi.h"
#include "engine/map/mapfile.h"
#include "engine/map/mapfile_internal.h"
#include "engine/map/mapparts.h"
#include "engine/map/path/path.h"
#include "engine/map/pathengine/pathengine.h"
#include "engine/map/services/msbytes.h"
#include "engine/map/sight/sight.h"
#include "engine/map/sight/sightbuild.h"
#include "engine/map/terrain/terrain.h"
#include "engine/map/visdata.h"

namespace {

// Ties each chunk kind of a map to its create, destroy, load and expansion handlers through one
// table indexed by the kind number. Create and load handlers fill the WorldMap. Expansion handlers
// write the new payload to dst and leave parsed parts in MapBloatState for the kinds that follow.
// This makes the order of kinds matter: the parameters come before whatever reads the rectangle or
// flags, zones before the terrain that is linked to them, terrain and props before the path, and
// props before the sight. A handler that reports failure is expected to leave no usable part
// behind.
constexpr float kTerrainBloatShare = 0.5f;
// The two props shares add up to 1, as do the two uses of the terrain share, so writing and then
// parsing a chunk together cover the progress given to that kind.
constexpr float kPropsBloatShare = 0.9f;
constexpr float kPropsImportShare = 0.1f;

// Expansion handlers return true when this is false: a different target stage is not an error, and
// dst and the state stay untouched.
bool Bloating(int stage) { return stage == MAP_STAGE_BLOAT; }

// What an expansion parses after writing: the bytes written, or the payload
// when it was taken over unchanged.
void Written(const TArray<uint8_t>* dst, unsigned* bytes, const void** data) {
  // An empty dst after a successful expansion means that the input was kept, so bytes and data
  // stay as they were. Otherwise data points into dst, which must not grow or be freed until the
  // parse that follows is done.
  if (dst->Count()) {
    *bytes = dst->Count();
    *data = dst->Data();
  }
}

// --- header
bool HeaderLoad(int, const wchar*, int, uint32_t, unsigned bytes, const void* data, const wchar*,
                MsProgress*, WorldMap*) {
  // Both words are read without further checks, at offsets 0 and 4, so fewer than 8 bytes must be
  // turned away first. Longer data passes, and the rest is not looked at.
  if (!data || bytes < 8) return false;
  const auto* p = static_cast<const uint8_t*>(data);
  // A wrong signature fails without a message; only a chunk that has the right signature but a
  // different version is logged.
  if (LoadU32(p) != MAP_HEADER_SIGNATURE) return false;
  const uint32_t version = LoadU32(p + 4);
  if (version != MAP_HEADER_VERSION) {
    MapLogSevere(u"Map incorrect header version (found %u, expected %u)", version,
                 MAP_HEADER_VERSION);
    return false;
  }
  return true;
}

// --- terrain
void TerrainCreateKind(const MapDims&, int mapType, int, MsProgress*, WorldMap* map) {
  ASSERTMSG(mapType == MAP_TYPE_CLIENT, "Client cannot create server maps");
  // The create and load handlers store a new pointer over the member, so a part that is still
  // there would be lost. The destroy handlers set the member back to null, which lets a map be
  // filled again.
  ASSERTMSG(!map->terrain, "!map->terrain");
  map->terrain = TerrainCreate(map->params.rect, map->params.flags);
  ASSERTMSG(map->terrain, "map->terrain");
  // Zones have to be created before the terrain, because the link between them is made only here.
  // Loading is more lenient and skips the link when there are no zones.
  ASSERTMSG(map->zones, "map->zones");
  ZonesSetTerrain(map->zones, map->terrain);
}

// Success does not prove that the map has a terrain: for a type other than the client's the chunk
// is skipped and map->terrain stays null.
bool TerrainLoadKind(int, const wchar*, int mapType, uint32_t, unsigned bytes, const void* data,
                     const wchar* names, MsProgress* progress, WorldMap* map) {
  ASSERTMSG(mapType != MAP_TYPE_SERVER, "Clients cannot create server maps");
  if (mapType != MAP_TYPE_CLIENT) return true;
  ASSERTMSG(!map->terrain, "!map->terrain");
  map->terrain =
      TerrainCreateFromData(map->params.rect, map->params.flags, bytes, data, names, progress);
  if (!map->terrain) return false;
  // ZonesLoadKind does not look for a terrain, so the link is made only if the zones are already
  // loaded at this point.
  if (map->zones) ZonesSetTerrain(map->zones, map->terrain);
  return true;
}

// The null test covers a map whose terrain was skipped or failed to load.
void TerrainDestroyKind(int, WorldMap* map) {
  if (map->terrain) TerrainDestroy(map->terrain);
  map->terrain = nullptr;
}

// Works in two steps: it writes the expanded payload to dst, then parses that payload into
// state->terrain, which PathBloatKind needs.
bool TerrainBloatKind(int stage, int mapType, unsigned bytes, const void* data, const wchar*,
                      MapBloatState* state, MsProgress* progress, TArray<uint8_t>* dst) {
  ASSERTMSG(mapType == MAP_TYPE_CLIENT || mapType == MAP_TYPE_EDIT_BLOATED,
            "Clients cannot bloat server maps");
  if (!Bloating(stage)) return true;
  MsProgressPush(progress, kTerrainBloatShare);
  const bool ok = TerrainBloat(state, bytes, data, progress, dst);
  // The pop comes before the test of ok, so a failed expansion still leaves the progress levels
  // balanced. The second step and the props do the same.
  MsProgressPop(progress);
  if (!ok) return false;
  // From here bytes and data describe the expanded payload, so the terrain is built from what the
  // map will contain and not from the stripped input.
  Written(dst, &bytes, &data);
  MsProgressPush(progress, kTerrainBloatShare);
  state->terrain =
      TerrainCreateForExpansion(state->params.rect, state->params.flags, bytes, data, progress);
  MsProgressPop(progress);
  if (!state->terrain) return false;
  // A map without zones gives the path and sight expansions none.
  if (state->zones) ZonesSetTerrain(state->zones, state->terrain);
  return true;
}

// --- zones
void ZonesCreateKind(const MapDims&, int, int, MsProgress*, WorldMap* map) {
  ASSERTMSG(!map->zones, "!map->zones");
  map->zones = ZonesCreate(map->params.rect, map->params.flags);
  ASSERTMSG(map->zones, "map->zones");
}

bool ZonesLoadKind(int, const wchar*, int, uint32_t, unsigned bytes, const void* data,
                   const wchar* names, MsProgress*, WorldMap* map) {
  ASSERTMSG(!map->zones, "!map->zones");
  // The rectangle and flags come from map->params, so the parameters must be loaded before the
  // zones.
  map->zones = ZonesLoad(map->params.rect, map->params.flags, bytes, data, names);
  return map->zones != nullptr;
}

void ZonesDestroyKind(int, WorldMap* map) {
  if (map->zones) ZonesDestroy(map->zones);
  map->zones = nullptr;
}

// The zones are parsed back from the expanded bytes and kept in the state. They get no terrain
// here; TerrainBloatKind links the two, and only if the zones already exist by then.
bool ZonesBloatKind(int stage, int, unsigned bytes, const void* data, const wchar* names,
                    MapBloatState* state, MsProgress* progress, TArray<uint8_t>* dst) {
  if (!Bloating(stage)) return true;
  if (!ZonesBloat(state->params.rect, state->params.flags, bytes, data, names, progress, dst))
    return false;
  Written(dst, &bytes, &data);
  state->zones = ZonesLoad(state->params.rect, state->params.flags, bytes, data, names);
  return state->zones != nullptr;
}

// --- props
void PropsCreateKind(const MapDims&, int, int, MsProgress*, WorldMap* map) {
  ASSERTMSG(!map->props, "!map->props");
  map->props = PropsCreate(map->params.rect);
  ASSERTMSG(map->props, "map->props");
}

bool PropsLoadKind(int, const wchar*, int mapType, uint32_t, unsigned bytes, const void* data,
                   const wchar* names, MsProgress*, WorldMap* map) {
  ASSERTMSG(mapType == MAP_TYPE_CLIENT, "Only clients can bloat client maps");
  ASSERTMSG(!map->props, "!map->props");
  // The last argument is 0 for a map being loaded and 1 in PropsBloatKind, where the props only
  // serve the expansion of other kinds.
  map->props = PropsImport(map->params, bytes, data, names, 0);
  return map->props != nullptr;
}

void PropsDestroyKind(int, WorldMap* map) {
  if (map->props) PropsDestroy(map->props);
  map->props = nullptr;
}

// Expands with nine tenths of the progress and imports the result with the last tenth. The
// imported props stay in the state because the path and sight expansions fail without them.
bool PropsBloatKind(int stage, int mapType, unsigned bytes, const void* data, const wchar* names,
                    MapBloatState* state, MsProgress* progress, TArray<uint8_t>* dst) {
  ASSERTMSG(mapType != MAP_TYPE_SERVER, "Only servers can bloat server maps");
  if (!Bloating(stage)) return true;
  MsProgressPush(progress, kPropsBloatShare);
  const bool ok = PropsBloat(state->params, bytes, data, names, progress, dst);
  MsProgressPop(progress);
  if (!ok) return false;
  Written(dst, &bytes, &data);
  MsProgressPush(progress, kPropsImportShare);
  state->props = PropsImport(state->params, bytes, data, names, 1);
  MsProgressPop(progress);
  return state->props != nullptr;
}

// --- parts with create, load and destroy only
#define MAP_SIMPLE_KIND(Name, member, createExpr, loadExpr, destroyFn)                      \
  void Kind##Name##Create(const MapDims&, int, int, MsProgress*, WorldMap* map) {           \
    ASSERTMSG(!map->member, "!map->" #member);                                              \
    map->member = createExpr;                                                               \
    ASSERTMSG(map->member, "map->" #member);                                                \
  }                                                                                         \
  bool Kind##Name##Load(int, const wchar*, int, uint32_t, unsigned bytes, const void* data, \
                        const wchar* names, MsProgress*, WorldMap* map) {                   \
    (void)names;                                                                            \
    ASSERTMSG(!map->member, "!map->" #member);                                              \
    map->member = loadExpr;                                                                 \
    return map->member != nullptr;                                                          \
  }                                                                                         \
  void Kind##Name##Destroy(int, WorldMap* map) {                                            \
    if (map->member) destroyFn(map->member);                                                \
    map->member = nullptr;                                                                  \
  }

// Each use defines three functions, here KindWaterCreate, KindWaterLoad and KindWaterDestroy,
// which the table below names. The expressions are pasted into the function bodies, so they can
// use map, and in the load also bytes, data and names. A load expression that gives null makes the
// handler return false.
MAP_SIMPLE_KIND(Water, water, MapWaterCreate(), MapWaterLoad(bytes, data, names), MapWaterDestroy)
MAP_SIMPLE_KIND(Shore, shore, ShoreCreate(map->params), ShoreLoad(map->params, bytes, data, names),
                ShoreDestroy)
MAP_SIMPLE_KIND(CubeMap, cubeMap, CubeMapCreate(), CubeMapLoad(bytes, data, names), CubeMapDestroy)
MAP_SIMPLE_KIND(Occluder, occluders, OccludersCreate(), OccludersLoad(bytes, data, names),
                OccludersDestroy)
MAP_SIMPLE_KIND(PathEng, pathEngine, PeCreate(), PeCreateFromChunk(bytes, data), PeDestroy)
MAP_SIMPLE_KIND(Location, locations, LocationsCreate(), LocationsLoad(bytes, data),
                LocationsDestroy)
// The sight keeps the map rectangle twice, as the chunk's two rectangles.
MAP_SIMPLE_KIND(Sight, sight, SightCreate(map->params.rect, map->params.rect),
                SightImport(map->params.rect, map->params.rect, data, bytes), SightDestroy)
#undef MAP_SIMPLE_KIND

// --- sound: needs the environment
void SoundCreate(const MapDims&, int, int, MsProgress*, WorldMap* map) {
  // The environment is handed to the new sounds, so it has to be created first.
  ASSERTMSG(map->environment, "map->environment");
  ASSERTMSG(!map->sound, "!map->sound");
  map->sound = MapSoundsCreate(map->params, map->environment);
  ASSERTMSG(map->sound, "map->sound");
}
bool SoundLoad(int, const wchar*, int, uint32_t, unsigned bytes, const void* data,
               const wchar* names, MsProgress*, WorldMap* map) {
  ASSERTMSG(!map->sound, "!map->sound");
  // Loading takes only the parameters and the payload; the environment is not passed as it is in
  // SoundCreate.
  map->sound = MapSoundsLoad(map->params, bytes, data, names);
  return map->sound != nullptr;
}
void SoundDestroy(int, WorldMap* map) {
  if (map->sound) MapSoundsDestroy(map->sound);
  map->sound = nullptr;
}

// --- environment: needs the terrain
void EnvCreateKind(const MapDims&, int, int, MsProgress*, WorldMap* map) {
  // Only the presence of the terrain is checked; EnvCreate itself receives just the parameters.
  ASSERTMSG(map->terrain, "map->terrain");
  ASSERTMSG(!map->environment, "!map->environment");
  map->environment = EnvCreate(map->params);
  ASSERTMSG(map->environment, "map->environment");
}
bool EnvLoadKind(int, const wchar*, int, uint32_t, unsigned bytes, const void* data,
                 const wchar* names, MsProgress*, WorldMap* map) {
  ASSERTMSG(!map->environment, "!map->environment");
  // The terrain and water are passed as they are at this moment, null if their kinds have not been
  // loaded, so both belong before the environment in the load order.
  map->environment = EnvImport(map->params, bytes, data, names, map->terrain, map->water);
  if (!map->environment) return false;
  // Reached only with a valid environment, so the zones are never linked to one that failed to
  // load.
  if (map->zones) ZonesSetEnvironment(map->zones, map->environment);
  return true;
}
void EnvDestroyKind(int, WorldMap* map) {
  if (map->environment) EnvDestroy(map->environment);
  map->environment = nullptr;
}

// --- mission and parameters live in the record
void MissionCreate(const MapDims&, int, int, MsProgress*, WorldMap* map) {
  // The mission is held by value inside the map. There is no pointer to test or free, which is why
  // its table row has no destroy handler.
  MapMissionInit(&map->mission);
}
bool MissionLoad(int stage, const wchar*, int, uint32_t, unsigned bytes, const void* data,
                 const wchar*, MsProgress*, WorldMap* map) {
  // A mission can be read only from a map at the Bloated stage; other stages are a caller's error
  // and not a bad file.
  ASSERTMSG(stage == MAP_STAGE_BLOAT, "No valid case for switch variable 'stage'");
  return MapMissionLoad(&map->mission, bytes, data);
}

void ParamsCreate(const MapDims& dims, int, int, MsProgress*, WorldMap* map) {
  // The only create handler that uses dims. The others take the rectangle, flags or guid from
  // map->params, so this one has to run before them.
  MapParamsInit(&map->params, dims);
}
bool ParamsLoad(int, const wchar* filename, int, uint32_t, unsigned bytes, const void* data,
                const wchar*, MsProgress*, WorldMap* map) {
  return MapParamsLoad(&map->params, filename, bytes, data);
}
// Fills state->params, from which the other expansions take the rectangle, flags and version, so
// it must run ahead of them.
bool ParamsBloat(int stage, int, unsigned bytes, const void* data, const wchar*,
                 MapBloatState* state, MsProgress*, TArray<uint8_t>* dst) {
  if (!Bloating(stage)) return true;
  // Parsed without the model switch: an expansion changes nothing outside
  // its state.
  if (!MapParamsParse(&state->params, MAP_BLOAT_PARAMS_NAME, bytes, data)) return false;
  // The payload is the same at both stages and is copied as it is. Copying after the parse means
  // that refused parameters add nothing to dst.
  MsAppendBytes(dst, data, bytes);
  return true;
}

// --- path
void PathCreateKind(const MapDims&, int, int, MsProgress*, WorldMap* map) {
  ASSERTMSG(!map->path, "!map->path");
  // A new path gets a single start point at the origin; the 1 in the call is the number of points
  // behind the pointer.
  const Vec2 start = {0, 0};
  map->path = PathCreate(map->params.guid, 1, &start);
  ASSERTMSG(map->path, "map->path");
}
bool PathLoadKind(int, const wchar*, int, uint32_t, unsigned bytes, const void* data, const wchar*,
                  MsProgress* progress, WorldMap* map) {
  ASSERTMSG(!map->path, "!map->path");
  // The guid comes from the loaded parameters, so reading the path before them would hand over the
  // wrong one.
  map->path = PathLoad(map->params.guid, bytes, data, progress);
  return map->path != nullptr;
}
void PathDestroyKind(int, WorldMap* map) {
  if (map->path) PathDestroy(map->path);
  map->path = nullptr;
}
bool PathBloatKind(int stage, int mapType, unsigned bytes, const void* data, const wchar*,
                   MapBloatState* state, MsProgress* progress, TArray<uint8_t>* dst) {
  ASSERTMSG(mapType != MAP_TYPE_SERVER, "Only servers can bloat server maps");
  if (!Bloating(stage)) return true;
  // Terrain and props are required, and their absence fails the expansion. Zones and collision are
  // passed on even when null.
  if (!state->terrain || !state->props) return false;
  // The result goes only to dst: no other expansion here reads the path, so nothing is parsed back
  // into the state.
  return PathBloat(MapParamsVersion(state->params), state->params, state->params.flags, bytes, data,
                   state->terrain, state->props, state->zones, state->collision, progress, dst);
}

// --- sight expansion
bool SightBloatKind(int stage, int mapType, unsigned bytes, const void* data, const wchar*,
                    MapBloatState* state, MsProgress*, TArray<uint8_t>* dst) {
  ASSERTMSG(mapType != MAP_TYPE_SERVER, "Only servers can bloat server maps");
  if (!Bloating(stage)) return true;
  // The sight is computed from the placed props, so their expansion must come first. Zones may be
  // null, and the terrain is not passed directly.
  if (!state->props) return false;
  return SightBloat(state->params.rect, state->props, state->zones, data, bytes, dst);
}

// --- locations expansion
bool LocationsBloatKind(int stage, int mapType, unsigned bytes, const void* data, const wchar*,
                        MapBloatState*, MsProgress*, TArray<uint8_t>* dst) {
  ASSERTMSG(mapType != MAP_TYPE_SERVER, "Only servers can bloat server maps");
  if (!Bloating(stage)) return true;
  // Works from the payload alone, so the locations can be expanded at any point in the order.
  return LocationsBloat(bytes, data, dst);
}

// --- collision: the map keeps an empty record; an expansion parses the payload
void CollisionCreateKind(const MapDims&, int, int, MsProgress*, WorldMap* map) {
  ASSERTMSG(!map->collision, "!map->collision");
  map->collision = CollisionCreate();
  ASSERTMSG(map->collision, "map->collision");
}
bool CollisionLoadKind(int, const wchar*, int, uint32_t, unsigned bytes, const void* data,
                       const wchar*, MsProgress*, WorldMap* map) {
  ASSERTMSG(!map->collision, "!map->collision");
  // The last argument is 0 here and 1 in CollisionBloatKind, which needs the parsed contents for
  // the path.
  map->collision = CollisionLoad(bytes, data, 0);
  return map->collision != nullptr;
}
void CollisionDestroyKind(int, WorldMap* map) {
  // Called without a null test, so CollisionDestroy has to accept null for a map whose collision
  // failed to load. The light and visibility handlers rely on the same rule.
  CollisionDestroy(map->collision);
  map->collision = nullptr;
}
// The payload does not change between stages. It is parsed so that a bad one fails here and the
// path expansion can use the record, then it is copied to dst.
bool CollisionBloatKind(int stage, int mapType, unsigned bytes, const void* data, const wchar*,
                        MapBloatState* state, MsProgress*, TArray<uint8_t>* dst) {
  ASSERTMSG(mapType == MAP_TYPE_CLIENT || mapType == MAP_TYPE_EDIT_BLOATED,
            "Cannot bloat server collision data");
  if (!Bloating(stage)) return true;
  state->collision = CollisionLoad(bytes, data, 1);
  if (!state->collision) return false;
  MsAppendBytes(dst, data, bytes);
  return true;
}

// --- light
void LightCreateKind(const MapDims&, int, int, MsProgress*, WorldMap* map) {
  ASSERTMSG(!map->light, "!map->light");
  map->light = MapLightCreate();
  ASSERTMSG(map->light, "map->light");
}
// Reads into a separate object and stores it in the map only after success. A half-read light is
// destroyed at once, so map->light is either complete or null.
bool LightLoadKind(int, const wchar*, int, uint32_t, unsigned bytes, const void* data, const wchar*,
                   MsProgress*, WorldMap* map) {
  ASSERTMSG(!map->light, "!map->light");
  MapLight* light = MapLightCreate();
  if (!MapLightLoad(light, bytes, data)) {
    MapLightDestroy(light);
    return false;
  }
  map->light = light;
  return true;
}
void LightDestroyKind(int, WorldMap* map) {
  MapLightDestroy(map->light);
  map->light = nullptr;
}

// --- visibility data: created empty (none)
void VisCreate(const MapDims&, int, int, MsProgress*, WorldMap*) {}
// Unlike the other load handlers, this one still returns true when the payload is refused. Code
// that uses map->visData therefore has to expect null, both here and on a newly created map.
bool VisLoad(int, const wchar*, int, uint32_t, unsigned bytes, const void* data, const wchar* names,
             MsProgress*, WorldMap* map) {
  ASSERTMSG(!map->visData, "!map->visData");
  (void)names;
  // A refused payload leaves the map without visibility data; the map loads on.
  map->visData = MapVisDataLoad(map->params, bytes, data);
  return true;
}
void VisDestroy(int, WorldMap* map) {
  MapVisDataFree(map->visData);
  map->visData = nullptr;
}

}  // namespace

// The position in the array is the kind number, for example 4 for the props and 17 for the sight,
// so a row must not be moved or removed: kinds that are no longer used keep a row of nulls. Within
// a row the order is create, destroy, load, expansion, name, with destroy ahead of load. A null
// handler means that the kind has nothing to do for that step, so callers must test the pointer
// first.
const MapChunkInfo s_chunkInfo[MAP_KINDS] = {
    {nullptr, nullptr, HeaderLoad, nullptr, u"Header"},
    {nullptr, nullptr, nullptr, nullptr, u"Editor (old)"},
    {TerrainCreateKind, TerrainDestroyKind, TerrainLoadKind, TerrainBloatKind, u"Terrain"},
    {ZonesCreateKind, ZonesDestroyKind, ZonesLoadKind, ZonesBloatKind, u"Zones"},
    {PropsCreateKind, PropsDestroyKind, PropsLoadKind, PropsBloatKind, u"Props"},
    {nullptr, nullptr, nullptr, nullptr, u"Obsolete (1)"},
    {KindWaterCreate, KindWaterDestroy, KindWaterLoad, nullptr, u"Water"},
    {MissionCreate, nullptr, MissionLoad, nullptr, u"Mission"},
    {PathCreateKind, PathDestroyKind, PathLoadKind, PathBloatKind, u"Path"},
    {EnvCreateKind, EnvDestroyKind, EnvLoadKind, nullptr, u"Environment"},
    {KindLocationCreate, KindLocationDestroy, KindLocationLoad, LocationsBloatKind, u"Locations"},
    {nullptr, nullptr, nullptr, nullptr, u"Obsolete (2)"},
    {ParamsCreate, nullptr, ParamsLoad, ParamsBloat, u"Map Parameters"},
    {nullptr, nullptr, nullptr, nullptr, u"Editor"},
    {CollisionCreateKind, CollisionDestroyKind, CollisionLoadKind, CollisionBloatKind,
     u"Collision"},
    {LightCreateKind, LightDestroyKind, LightLoadKind, nullptr, u"Light"},
    {KindShoreCreate, KindShoreDestroy, KindShoreLoad, nullptr, u"Shore"},
    {KindSightCreate, KindSightDestroy, KindSightLoad, SightBloatKind, u"Sight"},
    {SoundCreate, SoundDestroy, SoundLoad, nullptr, u"Sound"},
    {KindCubeMapCreate, KindCubeMapDestroy, KindCubeMapLoad, nullptr, u"CubeMap"},
    {VisCreate, VisDestroy, VisLoad, nullptr, u"VisData"},
    {KindOccluderCreate, KindOccluderDestroy, KindOccluderLoad, nullptr, u"Occluders"},
    {KindPathEngCreate, KindPathEngDestroy, KindPathEngLoad, nullptr, u"PathEngine"},
};
