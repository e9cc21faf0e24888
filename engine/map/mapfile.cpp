/*
 * Reads, creates, expands and frees maps by walking the ordered kind list of a map type and
 * calling each kind's handlers from one table. A read hands every kind its payload and its checked
 * dependency names, and on the first failure destroys what the earlier kinds built, last one
 * first. An expansion walks the same list over the stage below, writes a new chunk file and
 * carries one state from kind to kind, so that later kinds can use what earlier ones built. The
 * order of the lists therefore matters: the parameters come second because absent kinds are
 * created with the size they give.
 */
#include "engine/map/mapfile.h"

#include <atomic>
#include <cstdarg>
#include <cstring>

#include "base/rtl/assert.h"
#include "base/rtl/endian.h"
#include "base/rtl/file.h"
#include "base/rtl/log.h"
#include "base/rtl/path.h"
#include "base/rtl/prop.h"
#include "base/rtl/str.h"
#include "base/services/riff.h"
#include "engine/event/event.h"
#include "engine/map/collision/collision.h"
#include "engine/map/locations/locations.h"
#include "engine/map/mapapi.h"
#include "engine/map/mapfile_internal.h"
#include "engine/map/mapoverlay.h"
#include "engine/map/mapparts.h"
#include "engine/map/mapquery.h"
#include "engine/map/path/path.h"
#include "engine/map/services/msbytes.h"
#include "engine/map/terrain/terrain.h"
#include "engine/model/mdlmatbuild.h"

namespace {

constexpr unsigned kNameBlockGrowth = 4096;
constexpr unsigned kBloatNameBlockGrowth = 128;
constexpr unsigned kRiffTypeMap = 1;
constexpr unsigned kRiffTypeClientMap = 3;

// Loads and expansions follow this order; MapFree and a failed read walk it backwards. Kind 12,
// the parameters, has to stay ahead of the kinds that may be absent, since their size is taken
// from its rectangle.
const MapKindRef kClientKinds[] = {{0, 0},  {12, 0}, {4, 0},  {3, 0},  {14, 0}, {19, 0}, {2, 0},
                                   {7, 0},  {6, 0},  {8, 0},  {9, 0},  {10, 0}, {15, 0}, {16, 0},
                                   {17, 0}, {18, 0}, {20, 0}, {21, 0}, {22, 0}};
// The client's list with kind 1 added after the parameters and kind 13 at the end.
const MapKindRef kEditKinds[] = {{0, 0},  {12, 0}, {1, 0},  {4, 0},  {3, 0},  {14, 0}, {19, 0},
                                 {2, 0},  {7, 0},  {6, 0},  {8, 0},  {9, 0},  {10, 0}, {15, 0},
                                 {16, 0}, {17, 0}, {18, 0}, {20, 0}, {21, 0}, {22, 0}, {13, 0}};
// Flag 1 on kinds 4 and 2 makes MapBloat pass over their dependency names, so a server expansion
// neither checks them nor writes them out. MapRead does not look at the flag.
const MapKindRef kServerKinds[] = {{0, 0}, {12, 0}, {4, 1},  {2, 1}, {7, 0},
                                   {8, 0}, {10, 0}, {17, 0}, {22, 0}};

// Null selects s_chunkInfo. Atomic, so that a map being read on another thread sees either the old
// or the new pointer.
std::atomic<const MapChunkInfo*> s_testTable{nullptr};

const MapChunkInfo* Table() {
  const MapChunkInfo* table = s_testTable.load();
  return table ? table : s_chunkInfo;
}

// The block of names as the handlers get it: each 0-terminated, closed by an
// empty name.
void CloseNameBlock(TArray<wchar>* block) { block->Push(0); }

const uint8_t* Bytes(const void* data) { return static_cast<const uint8_t*>(data); }

}  // namespace

const wchar* const s_stageText[MAP_STAGES] = {u"Raw", u"Stripped", u"Bloated"};
const wchar* const s_typeText[2] = {u"Data", u"Dependencies"};

// Indexed by the MAP_TYPE values. Each count repeats the length of its kind list by hand and has
// to change with it. The two edit types share a list and differ in the stage they read. The file
// type is what MapBloat gives its output; a read accepts both file types for every map type.
const MapTypeInfo s_mapTypeInfo[MAP_TYPES] = {
    {19, kClientKinds, MAP_STAGE_BLOAT, kRiffTypeClientMap},
    {21, kEditKinds, MAP_STAGE_RAW, kRiffTypeMap},
    {9, kServerKinds, MAP_STAGE_BLOAT, kRiffTypeMap},
    {21, kEditKinds, MAP_STAGE_BLOAT, kRiffTypeMap},
};

// The table is kept by pointer, so it must stay alive until null is set again.
void MapFileSetChunkTableForTest(const MapChunkInfo* table) { s_testTable = table; }

// Kind 6, chunk type 1, stage 2 gives 0x21000006. The asserts keep the kind below bit 24 and the
// stage within the top four bits; a chunk type must stay below 16 or it would run into the stage.
uint32_t MapChunkId(uint32_t kind, uint32_t chunkType, int stage) {
  ASSERTMSG(kind < (1u << TYPE_SHIFT), "baseId < (1 << TYPE_SHIFT)");
  ASSERTMSG(stage >= 0 && stage < 16, "stage < 16");
  return kind | chunkType << TYPE_SHIFT | uint32_t(stage) << 28;
}

bool MapIsPlayback() {
  // Expansions may run where no event context is current: nothing is played back.
  if (!PropContextGet() || !PropGet(PROP_SLOT_EVENT)) return false;
  return EventContextIsPlayback() != 0;
}

void MapLogSevere(const wchar* format, ...) {
  if (MapIsPlayback()) return;
  va_list args;
  va_start(args, format);
  LogMsgArgs(2, format, args);
  va_end(args);
}

// Playback mutes severity 2 and above here, while lower severities are still written. Stage and
// chunk type are checked because they index the text arrays.
void MapLogChunkError(int severity, const wchar* filename, const wchar* what, const wchar* kindName,
                      int stage, uint32_t chunkType) {
  ASSERTMSG(stage >= 0 && stage < MAP_STAGES, "mapStage < arrsize(s_stageText)");
  ASSERTMSG(chunkType < 2, "chunkType < arrsize(s_typeText)");
  if (severity >= 2 && MapIsPlayback()) return;
  CFileDisplayName display(filename);
  LogMsg(severity, u"Map '%s' %s chunk '%s %s %s'", display.Get(), what, kindName,
         s_stageText[stage], s_typeText[chunkType]);
}

// The length is stored before any check, so the caller has it for a refused name too. The limit
// does not count the terminator: 259 characters pass and need a buffer of 260.
bool MapPathValidateName(const wchar* name, unsigned* lengthOut) {
  const unsigned length = StrLen(name);
  if (lengthOut) *lengthOut = length;
  if (length == 0 || length > MAP_PATH_MAX_NAME) return false;
  // Anything but a file id becomes a path under the data folder: relative, no way up.
  return PathIsSafeDataName(name);
}

// The sub-chunk is a 4-byte signature, a version byte and then the names, so 5 bytes are the
// smallest valid input and mean no names. The closing empty name is left to the caller. On a
// refusal the names before the bad one stay in fileNames.
bool MapPath(unsigned bytes, const void* data, TArray<wchar>* fileNames) {
  ASSERTMSG(fileNames, "filenames");
  if (!data || bytes < 5) {
    MapLogSevere(u"MapPath: Invalid size");
    return false;
  }
  const uint8_t* p = Bytes(data);
  const uint32_t signature = LoadU32(p);
  // Both signatures are read the same way; MapPathWrite writes only the first.
  if (signature != MAP_PATH_SIGNATURE && signature != MAP_PATH_SIGNATURE_OLD) {
    MapLogSevere(u"MapPath: Invalid signature (expected %x, found %x)", MAP_PATH_SIGNATURE,
                 signature);
    return false;
  }
  if (p[4] != MAP_PATH_VERSION) {
    MapLogSevere(u"MapPath: Invalid version (found %u, expected %u)", unsigned(p[4]),
                 unsigned(MAP_PATH_VERSION));
    return false;
  }
  // Names are UTF-16 from byte 5, so unaligned: read character by character.
  size_t at = 5;
  while (true) {
    // The scan moves in steps of 2 and stops at a zero character or where fewer than 2 bytes are
    // left. With the name "x" and one stray byte the data is 10 bytes long: the name ends at 9, 9
    // + 2 exceeds 10, and the loop is left.
    size_t terminator = at;
    while (terminator + 2 <= bytes && LoadU16(p + terminator) != 0) terminator += 2;
    if (terminator + 2 > bytes) break;  // no terminator before the end: ignored
    // An index and not a pointer, because the pushes below may move the array's storage.
    const unsigned start = fileNames->Count();
    // The bound includes the terminator, which the check below needs to find the end of the name.
    for (size_t i = at; i <= terminator; i += 2) fileNames->Push(LoadU16(p + i));
    // This also refuses an empty name, which would otherwise end the block early and hide the
    // names after it.
    if (!MapPathValidateName(fileNames->Data() + start, nullptr)) {
      CFileDisplayName display(fileNames->Data() + start);
      MapLogSevere(u"MapPath: Invalid filename '%s'", display.Get());
      // Cut only after the message, which takes the name from the array.
      fileNames->Cut(start);
      return false;
    }
    at = terminator + 2;
  }
  return true;
}

// Stops at the first empty name and does not write it, since MapPath would refuse it on reading.
// An empty block gives the bare 5 bytes, the single name "x" gives 9. Each name must pass the same
// check as on reading.
void MapPathWrite(const wchar* fileNames, TArray<uint8_t>* buffer) {
  ASSERTMSG(fileNames, "filenames");
  ASSERTMSG(buffer, "buffer");
  MsAppendU32(buffer, MAP_PATH_SIGNATURE);
  MsAppendU8(buffer, MAP_PATH_VERSION);
  for (const wchar* name = fileNames; *name; name += StrLen(name) + 1) {
    unsigned length;
    ASSERTMSG(MapPathValidateName(name, &length), "pathValid");
    for (unsigned i = 0; i <= length; ++i) MsAppendU16(buffer, name[i]);
  }
}

// Sets up just the record and its overlays; the parts are left to the kind handlers. MapRecordFree
// is the counterpart and calls no destroy handler, so the parts have to be destroyed before it.
WorldMap* MapAllocate(int mapType) {
  ASSERTMSG(mapType >= 0 && mapType < MAP_TYPES, "type < MAP_TYPES");
  auto* map = new WorldMap;
  map->mapType = mapType;
  map->overlays = MapOverlaysCreate();
  return map;
}

// Overlays still open elsewhere are unlinked, not freed: they live until
// their last handle closes.
void MapRecordFree(WorldMap* map) {
  MapOverlaysDestroy(map->overlays);
  delete map;
}

WorldMap* MapCreate(int mapType, const MapDims& dims, MsProgress* progress) {
  WorldMap* map = MapAllocate(mapType);
  const MapTypeInfo& type = s_mapTypeInfo[mapType];
  const MapChunkInfo* table = Table();
  for (unsigned k = 0; k < type.count; ++k) {
    const MapKindRef& ref = type.kinds[k];
    ASSERTMSG(ref.id < MAP_KINDS, "ptr->id < arrsize(s_chunkInfo)");
    // Every kind takes an equal share of the progress, including one without a create handler.
    MsProgressPush(progress, 1.0f / float(type.count));
    if (table[ref.id].create) table[ref.id].create(dims, mapType, type.stage, progress, map);
    MsProgressPop(progress);
  }
  return map;
}

namespace {

// The create handler a read or expansion may use when a kind is absent: the
// parameters have none there, since the map's rectangle comes from them.
MapCreateProc AbsentCreate(uint32_t kind) {
  return kind == MAP_KIND_PARAMS ? nullptr : Table()[kind].create;
}

// Reads the kind's dependency sub-chunk into block (emptied first); false
// when it is refused. present: whether there was one.
bool ReadNames(HRiff riff, uint32_t id, TArray<wchar>* block, bool* present) {
  block->Clear();
  unsigned bytes;
  const void* data = RiffChunkLock(riff, id, &bytes);
  *present = data != nullptr;
  // No sub-chunk is not an error. The caller then passes null names, whereas a sub-chunk without
  // names gives a block that holds only the closing empty name.
  if (!data) return true;
  const bool ok = MapPath(bytes, data, block);
  RiffChunkUnlock(riff, id);
  CloseNameBlock(block);
  return ok;
}

bool ValidImageType(const wchar* filename, unsigned bytes, const void* data) {
  const uint32_t type = RiffGetType(bytes, data);
  if (type == kRiffTypeMap || type == kRiffTypeClientMap) return true;
  CFileDisplayName display(filename);
  MapLogSevere(u"Map '%s' is not a valid riff type", display.Get());
  return false;
}

}  // namespace

// The image is checked for its file type before anything is allocated. The caller owns the
// returned map and releases it with MapFree.
WorldMap* MapRead(int mapType, const wchar* filename, uint32_t flags, unsigned bytes,
                  const void* data, MsProgress* progress) {
  ASSERTMSG(mapType >= 0 && mapType < MAP_TYPES, "type < MAP_TYPES");
  ASSERTMSG(filename, "filename");
  ASSERTMSG(bytes, "dataBytes");
  ASSERTMSG(data, "data");
  if (!ValidImageType(filename, bytes, data)) return nullptr;
  HRiff riff = RiffOpen(RIFF_OPEN_INPLACE, bytes, data);
  if (!riff) return nullptr;
  WorldMap* map = MapAllocate(mapType);
  const MapTypeInfo& type = s_mapTypeInfo[mapType];
  const MapChunkInfo* table = Table();
  const int stage = type.stage;
  TArray<wchar> names(kNameBlockGrowth);
  // type.count stands for no failure. Otherwise this is the index of the failing kind, which ends
  // the loop and tells the clean-up where to start.
  unsigned failed = type.count;
  const wchar* what = u"corrupt";
  uint32_t failedChunkType = MAP_CHUNK_TYPE_DATA;
  for (unsigned k = 0; k < type.count && failed == type.count; ++k) {
    const uint32_t kind = type.kinds[k].id;
    ASSERTMSG(kind < MAP_KINDS, "ptr->id < arrsize(s_chunkInfo)");
    const MapChunkInfo& info = table[kind];
    ASSERTMSG(info.load, "info.load");
    MsProgressPush(progress, 1.0f / float(type.count));
    bool hasNames = false;
    if (!ReadNames(riff, MapChunkId(kind, MAP_CHUNK_TYPE_DEPENDENCIES, stage), &names, &hasNames)) {
      failed = k;
      failedChunkType = MAP_CHUNK_TYPE_DEPENDENCIES;
    } else {
      const uint32_t dataId = MapChunkId(kind, MAP_CHUNK_TYPE_DATA, stage);
      unsigned dataBytes;
      const void* payload = RiffChunkLock(riff, dataId, &dataBytes);
      const wchar* block = hasNames ? names.Data() : nullptr;
      bool ok = true;
      // A kind is present when it has a payload, names or both. When it has neither, its create
      // handler makes an empty part; without such a handler the map is refused as missing that
      // chunk.
      if (payload || hasNames) {
        ok = info.load(stage, filename, mapType, flags, dataBytes, payload, block, progress, map);
      } else if (MapCreateProc create = AbsentCreate(kind)) {
        // The rectangle is minimum then maximum, so -3072, -3072, 3072, 3072 gives a size of 6144
        // by 6144.
        const float* r = map->params.rect;
        create(MapDims{r[2] - r[0], r[3] - r[1]}, mapType, stage, progress, map);
      } else {
        ok = false;
        what = u"missing";
      }
      if (payload) RiffChunkUnlock(riff, dataId);
      if (!ok) failed = k;
    }
    MsProgressPop(progress);
  }
  if (failed < type.count) {
    MapLogChunkError(2, filename, what, table[type.kinds[failed].id].name, stage, failedChunkType);
    // Starts below the failing kind, because a failing load has already freed its own part. If
    // index 7 fails, indices 6 down to 0 are destroyed.
    for (unsigned k = failed; k-- > 0;) {
      if (MapDestroyProc destroy = table[type.kinds[k].id].destroy) destroy(stage, map);
    }
    MapRecordFree(map);
    map = nullptr;
  }
  HandleClose(riff);
  // The mode is not kept per map: the call names none, and MapFree sets it back to 0. A failed
  // read leaves it as it was.
  if (map) ModelSetMaterialMode(MapParamsVersion(map->params) >= 3 ? 1 : 0);
  return map;
}

// Each kind is taken from the stage below the wanted one, so Bloated is made from the Stripped
// chunks; Raw has none below and is made from Raw. The result is gathered in its own chunk file
// and reaches buffer only after all kinds have succeeded, which is why a failure leaves buffer
// unchanged.
bool MapBloat(const wchar* filename, unsigned bytes, const void* data, int mapType, int stage,
              MsProgress* progress, TArray<uint8_t>* buffer, MapNameMapper nameMapper,
              void* mapperValue) {
  ASSERTMSG(filename, "filename");
  ASSERTMSG(bytes, "dataBytes");
  ASSERTMSG(data, "data");
  ASSERTMSG(mapType >= 0 && mapType < MAP_TYPES, "mapType < MAP_TYPES");
  ASSERTMSG(stage >= 0 && stage < MAP_STAGES, "mapStage < MAP_STAGES");
  ASSERTMSG(mapType != MAP_TYPE_EDIT || stage == MAP_STAGE_RAW,
            "mapType != MAP_TYPE_EDIT || mapStage == MAP_STAGE_RAW");
  ASSERTMSG(buffer, "buffer");
  if (!ValidImageType(filename, bytes, data)) return false;
  const int srcStage = stage ? stage - 1 : 0;
  HRiff src = RiffOpen(RIFF_OPEN_INPLACE, bytes, data);
  if (!src) return false;
  const MapTypeInfo& type = s_mapTypeInfo[mapType];
  HRiff dst = RiffCreate(type.fileType);
  ASSERTMSG(dst, "dstRiff");
  const MapChunkInfo* table = Table();
  MapBloatState state;
  // Null pointers mark what no kind has built; the clean-up after the loop relies on them.
  memset(&state, 0, sizeof(state));
  TArray<wchar> names(kBloatNameBlockGrowth);
  TArray<wchar> mapped(kBloatNameBlockGrowth);
  bool ok = true;
  const wchar* what = u"corrupt";
  uint32_t failedChunkType = MAP_CHUNK_TYPE_DATA;
  unsigned k = 0;
  for (; k < type.count && ok; ++k) {
    const uint32_t kind = type.kinds[k].id;
    ASSERTMSG(kind < MAP_KINDS, "ptr->id < arrsize(s_chunkInfo)");
    const MapChunkInfo& info = table[kind];
    MsProgressPush(progress, 1.0f / float(type.count));
    bool hasNames = false;
    if (!(type.kinds[k].flags & 1) &&
        !ReadNames(src, MapChunkId(kind, MAP_CHUNK_TYPE_DEPENDENCIES, srcStage), &names,
                   &hasNames)) {
      ok = false;
      failedChunkType = MAP_CHUNK_TYPE_DEPENDENCIES;
    } else {
      const uint32_t srcId = MapChunkId(kind, MAP_CHUNK_TYPE_DATA, srcStage);
      unsigned srcBytes;
      const void* payload = RiffChunkLock(src, srcId, &srcBytes);
      if (payload || hasNames) {
        const uint32_t dstId = MapChunkId(kind, MAP_CHUNK_TYPE_DATA, stage);
        TArray<uint8_t>* out = RiffChunkWriteBegin(dst, dstId);
        ASSERTMSG(out, "dstBuffer");
        out->Clear();
        const wchar* block = hasNames ? names.Data() : nullptr;
        if (info.bloat)
          ok = info.bloat(stage, mapType, srcBytes, payload, block, &state, progress, out);
        // An empty output means the handler had nothing to change, or there is none, so the source
        // payload is copied as it is.
        if (ok && out->Empty()) MsAppendBytes(out, payload, srcBytes);
        if (payload) RiffChunkUnlock(src, srcId);
        RiffChunkWriteEnd(dst, dstId);
        if (ok && hasNames) {
          const wchar* written = names.Data();
          if (nameMapper) {
            mapped.Clear();
            wchar scratch[MAP_PATH_MAX_NAME + 1];
            for (const wchar* name = names.Data(); *name; name += StrLen(name) + 1) {
              // The mapper may answer with scratch or with a pointer of its own. The answer is
              // copied at once, since scratch is used again for the next name. It must be a valid
              // dependency name, as MapPathWrite asserts.
              const wchar* renamed = nameMapper(name, MAP_PATH_MAX_NAME + 1, scratch, mapperValue);
              ASSERTMSG(renamed, "dst");
              for (const wchar* c = renamed;; ++c) {
                mapped.Push(*c);
                if (!*c) break;
              }
            }
            CloseNameBlock(&mapped);
            written = mapped.Data();
          }
          const uint32_t depId = MapChunkId(kind, MAP_CHUNK_TYPE_DEPENDENCIES, stage);
          MapPathWrite(written, RiffChunkWriteBegin(dst, depId));
          RiffChunkWriteEnd(dst, depId);
        }
      } else if (!AbsentCreate(kind)) {
        // An absent kind that has a create handler is simply left out of the output, and a later
        // read creates it empty.
        ok = false;
        what = u"missing";
      }
    }
    MsProgressPop(progress);
  }
  // These outlive the whole loop because later kinds may use them, and they are released on
  // success and on failure alike.
  if (state.terrain) TerrainDestroy(state.terrain);
  if (state.props) PropsDestroy(state.props);
  if (state.zones) ZonesDestroy(state.zones);
  if (state.collision) CollisionDestroy(state.collision);
  if (ok) {
    RiffSave(dst, buffer);
  } else {
    // The loop steps k once more before it sees the failure, so the failing kind is at k - 1. The
    // message names the source stage, since that is the chunk that was refused.
    MapLogChunkError(2, filename, what, table[type.kinds[k - 1].id].name, srcStage,
                     failedChunkType);
  }
  HandleClose(dst);
  HandleClose(src);
  return ok;
}

void MapFree(WorldMap* map) {
  ASSERTMSG(map, "map");
  // The path queries stop asking this map before its path data goes.
  MapPathUninstall(map);
  ModelSetMaterialMode(0);
  const MapTypeInfo& type = s_mapTypeInfo[map->mapType];
  const MapChunkInfo* table = Table();
  // In reverse, so a part goes before the parts of earlier kinds that it may have been built on.
  for (unsigned k = type.count; k-- > 0;) {
    if (MapDestroyProc destroy = table[type.kinds[k].id].destroy) destroy(type.stage, map);
  }
  MapRecordFree(map);
}
