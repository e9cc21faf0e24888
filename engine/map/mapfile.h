// Map files: chunk files in which every part of a map is one chunk kind, in
// three stages (Raw, Stripped as published, Bloated as the client reads it).
// A chunk id is kind | chunk type << 24 | stage << 28; chunk type 0 is a kind's
// payload, 1 its dependency sub-chunk (the content files it names). Each map
// type reads, creates and expands its kinds in a fixed order through the table
// of kind handlers, so every kind finds what it needs already built.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"
#include "base/rtl/types.h"
#include "engine/map/mapparams.h"
#include "engine/map/services/mschunk.h"
#include "engine/map/services/msprogress.h"

class WorldMap;
struct Props;
struct Zones;
struct Collision;
namespace ITerrain {
struct CTerrain;
}

constexpr unsigned TYPE_SHIFT = 24;
constexpr uint32_t MAP_HEADER_SIGNATURE = 0x39871124;
constexpr uint32_t MAP_HEADER_VERSION = 3;
constexpr uint32_t MAP_PATH_SIGNATURE = 0x29939830;
constexpr uint32_t MAP_PATH_SIGNATURE_OLD = 0x76981124;
constexpr uint8_t MAP_PATH_VERSION = 1;
// A dependency name holds 1..MAP_PATH_MAX_NAME characters.
constexpr unsigned MAP_PATH_MAX_NAME = 259;

enum : int {
  MAP_TYPE_CLIENT = 0,
  MAP_TYPE_EDIT = 1,
  MAP_TYPE_SERVER = 2,
  MAP_TYPE_EDIT_BLOATED = 3,
  MAP_TYPES = 4,
};

enum : uint32_t {
  MAP_CHUNK_TYPE_DATA = 0,
  MAP_CHUNK_TYPE_DEPENDENCIES = 1,
};

enum : uint32_t {
  MAP_KIND_HEADER = 0,
  MAP_KIND_EDITOR_OLD = 1,
  MAP_KIND_TERRAIN = 2,
  MAP_KIND_ZONES = 3,
  MAP_KIND_PROPS = 4,
  MAP_KIND_OBSOLETE1 = 5,
  MAP_KIND_WATER = 6,
  MAP_KIND_MISSION = 7,
  MAP_KIND_PATH = 8,
  MAP_KIND_ENVIRONMENT = 9,
  MAP_KIND_LOCATIONS = 10,
  MAP_KIND_OBSOLETE2 = 11,
  MAP_KIND_PARAMS = 12,
  MAP_KIND_EDITOR = 13,
  MAP_KIND_COLLISION = 14,
  MAP_KIND_LIGHT = 15,
  MAP_KIND_SHORE = 16,
  MAP_KIND_SIGHT = 17,
  MAP_KIND_SOUND = 18,
  MAP_KIND_CUBEMAP = 19,
  MAP_KIND_VISDATA = 20,
  MAP_KIND_OCCLUDERS = 21,
  MAP_KIND_PATHENGINE = 22,
  MAP_KINDS = 23,
};

uint32_t MapChunkId(uint32_t kind, uint32_t chunkType, int stage);

// What an expansion builds from the payloads it just wrote, for the kinds
// that come later (path, sight); destroyed when the expansion ends.
struct MapBloatState {
  MapParams params;
  Props* props;
  Zones* zones;
  ITerrain::CTerrain* terrain;
  Collision* collision;
};

// Handlers of a kind; any may be absent. fileNames is a block of 0-terminated
// names closed by an empty one, or null when the kind has no dependency
// sub-chunk. A load gets data null and 0 bytes when the kind has only its
// dependency sub-chunk. A failing load frees what it built and leaves its
// member empty. A bloat that returns true without writing takes the payload
// over unchanged.
using MapCreateProc = void (*)(const MapDims& dims, int mapType, int stage, MsProgress* progress,
                               WorldMap* map);
using MapDestroyProc = void (*)(int stage, WorldMap* map);
using MapLoadProc = bool (*)(int stage, const wchar* filename, int mapType, uint32_t flags,
                             unsigned bytes, const void* data, const wchar* fileNames,
                             MsProgress* progress, WorldMap* map);
using MapBloatProc = bool (*)(int stage, int mapType, unsigned bytes, const void* data,
                              const wchar* fileNames, MapBloatState* state, MsProgress* progress,
                              TArray<uint8_t>* dst);

struct MapChunkInfo {
  MapCreateProc create;
  MapDestroyProc destroy;
  MapLoadProc load;
  MapBloatProc bloat;
  const wchar* name;
};

// A kind of a map type; flag bit 0: the kind has no dependency sub-chunk.
struct MapKindRef {
  uint32_t id;
  uint32_t flags;
};

struct MapTypeInfo {
  unsigned count;
  const MapKindRef* kinds;
  int stage;
  uint32_t fileType;
};

extern const MapChunkInfo s_chunkInfo[MAP_KINDS];
extern const MapTypeInfo s_mapTypeInfo[MAP_TYPES];
extern const wchar* const s_stageText[MAP_STAGES];
extern const wchar* const s_typeText[2];

// Test seam: reads, creations and expansions use table instead of s_chunkInfo
// (null restores it).
void MapFileSetChunkTableForTest(const MapChunkInfo* table);

// A map of the type with every part created empty (no failure path).
WorldMap* MapCreate(int mapType, const MapDims& dims, MsProgress* progress);
// The map of an image (opened in place); null when the image fails.
WorldMap* MapRead(int mapType, const wchar* filename, uint32_t flags, unsigned bytes,
                  const void* data, MsProgress* progress);
// Appends the image expanded to stage to buffer; false (buffer unchanged) when
// a kind fails. nameMapper (optional) renames each dependency name.
using MapNameMapper = const wchar* (*)(const wchar* name, unsigned chars, wchar* scratch,
                                       void* value);
bool MapBloat(const wchar* filename, unsigned bytes, const void* data, int mapType, int stage,
              MsProgress* progress, TArray<uint8_t>* buffer, MapNameMapper nameMapper,
              void* mapperValue);
void MapFree(WorldMap* map);

// "Map '%s' %s chunk '%s %s %s'" with the file's display name.
void MapLogChunkError(int severity, const wchar* filename, const wchar* what, const wchar* kindName,
                      int stage, uint32_t chunkType);
// Reads a dependency sub-chunk, appending its names (each 0-terminated) to
// fileNames; false with a message when it is refused.
bool MapPath(unsigned bytes, const void* data, TArray<wchar>* fileNames);
// Writes a dependency sub-chunk of the block's names.
void MapPathWrite(const wchar* fileNames, TArray<uint8_t>* buffer);
// Whether a dependency name may be used as a content path: 1..259 characters,
// and either an archive file id or a relative path without "..", a leading
// separator, ":" or control characters. lengthOut (optional) gets its length.
bool MapPathValidateName(const wchar* name, unsigned* lengthOut);
