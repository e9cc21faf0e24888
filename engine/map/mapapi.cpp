/*
 * Builds a map, puts it in a property slot as the current one, and frees it again. Loading reads
 * the expanded stream 1 of an archive file. If that fails, stream 0 is expanded into stream 1 and
 * read once more, and after a second failure MapLoad builds the default map instead. The building
 * functions never touch the slot; MapLoad and MapDestroy alone write it. The getters and setters
 * go through the slot, so they need a map to be loaded first.
 */
#include "engine/map/mapapi.h"

#include <cstring>

#include "base/rtl/assert.h"
#include "base/rtl/file.h"
#include "base/rtl/log.h"
#include "base/rtl/prop.h"
#include "base/rtl/str.h"
#include "engine/event/event.h"
#include "engine/map/mapfile.h"
#include "engine/map/mapfile_internal.h"
#include "engine/map/mapparts.h"
#include "engine/map/mapquery.h"
#include "engine/model/mdlmatbuild.h"
#include "engine/sound/sound.h"

namespace {
constexpr unsigned kTemporaryGrowth = 256;
constexpr uint8_t kStreamDownloaded = 0;
constexpr uint8_t kStreamExpanded = 1;
constexpr uint32_t kDestroyFadeMs = 500;

// Opens the named map's stream (a file id's stream of the default archive, or
// the file itself); null when it cannot be opened.
HFile OpenMapStream(const wchar* filename, uint32_t fileId, uint8_t stream) {
  unsigned error = 0;
  if (fileId) {
    // A missing stream ends here as a plain null, which the callers treat as a failed read.
    if (!FileArchiveHasFile(nullptr, fileId, stream)) return nullptr;
    return FileOpenArchiveId(nullptr, fileId, stream, FILE_OPEN_READ, &error);
  }
  // File id 0 means an ordinary path. Such a file has no streams, so the stream argument plays no
  // part.
  return FileOpen(filename, FILE_OPEN_READ, &error);
}

// One read of the expanded map; null when it fails.
WorldMap* ReadAttempt(const wchar* filename, uint32_t fileId, int mapType, uint32_t flags,
                      TArray<uint8_t>* buffer, MsProgress* progress) {
  HFile file = OpenMapStream(filename, fileId, kStreamExpanded);
  if (!file) return nullptr;
  WorldMap* map = nullptr;
  unsigned bytes = 0;
  const void* data = FileLock(file, &bytes);
  if (data && bytes) {
    // The copy is taken before parsing, so the buffer holds the image even when MapRead returns
    // null. A second attempt after a repair overwrites it.
    if (buffer) {
      buffer->SetCount(bytes);
      memcpy(buffer->Data(), data, bytes);
    }
    map = MapRead(mapType, filename, flags, bytes, data, progress);
  }
  // Unlocking depends on data alone, so a locked but empty file is released too. The lock ends
  // before the map is returned, so nothing in the map may point into data.
  if (data) FileUnlock(file, data);
  HandleClose(file);
  return map;
}

// Expands the downloaded stream 0 into stream 1 again; true when it worked.
bool Repair(const wchar* filename, uint32_t fileId, int mapType) {
  CFileDisplayName display(filename);
  LogMsg(1, u"Map file '%s' failed to load.  Attempting to re-bloat.", display.Get());
  HFile file = OpenMapStream(filename, fileId, kStreamDownloaded);
  if (!file) return false;
  bool ok = false;
  unsigned bytes = 0;
  const void* data = FileLock(file, &bytes);
  if (data && bytes) {
    TArray<uint8_t> image(kTemporaryGrowth);
    MsProgress progress;
    // The repair reports to no callback; the caller's progress object is left for the second read.
    MsProgressInit(&progress, nullptr, nullptr);
    ok = MapBloatToArchive(fileId, mapType, bytes, data, &image, &progress);
  }
  if (data) FileUnlock(file, data);
  HandleClose(file);
  return ok;
}

// Versions 3 and up give mode 1 and lower ones mode 0, so a version 0 map gives 0.
uint32_t MaterialModeOf(const WorldMap* map) { return MapParamsVersion(map->params) >= 3 ? 1 : 0; }
}  // namespace

WorldMap* MapGetCurrent() { return static_cast<WorldMap*>(PropGet(PROP_SLOT_MAP)); }

bool MapIsCreated() { return MapGetCurrent() != nullptr; }

WorldMap* MapLoadFile(const wchar* filename, int mapType, uint32_t flags, TArray<uint8_t>* buffer,
                      MsProgress* progress) {
  ASSERTMSG(filename, "filename");
  WorldMap* map = nullptr;
  // A filled buffer takes priority: no file is opened and no repair is tried, and filename is just
  // passed on to MapRead.
  if (buffer && buffer->Count()) {
    map = MapRead(mapType, filename, flags, buffer->Count(), buffer->Data(), progress);
  } else if (StrCmp(filename, u"(null)") == 0) {
    // The default map returns early, before the path is turned into a file id, so it needs no
    // archive.
    map = MapCreate(mapType, MapDims{MAP_DEFAULT_DIMS, MAP_DEFAULT_DIMS}, progress);
    ASSERTMSG(map, "map");
    return map;
  } else {
    const uint32_t fileId = FileIdFromPath(filename);
    map = ReadAttempt(filename, fileId, mapType, flags, buffer, progress);
    // One repair, only for an archive file: its downloaded stream is kept.
    if (!map && fileId && Repair(filename, fileId, mapType))
      map = ReadAttempt(filename, fileId, mapType, flags, buffer, progress);
  }
  if (!map) {
    CFileDisplayName display(filename);
    MapLogSevere(u"Map '%s' failed to load", display.Get());
  }
  return map;
}

bool MapLoad(const wchar* filename, uint32_t flags, MapProgressProc progressCallback,
             void* userData) {
  ASSERTMSG(filename, "filename");
  MapVisReset();
  MsProgress progress;
  MsProgressInit(&progress, progressCallback, userData);
  // No buffer is passed, so the image always comes from the named file.
  WorldMap* map = MapLoadFile(filename, MAP_TYPE_CLIENT, flags, nullptr, &progress);
  if (!map) {
    MapLogSevere(u"Creating default map");
    // The failed load may have advanced the progress, so it starts over, and the callback is told
    // 0 before the default map is built.
    MsProgressInit(&progress, progressCallback, userData);
    if (progressCallback) progressCallback(0, userData, 0);
    map = MapCreate(MAP_TYPE_CLIENT, MapDims{MAP_DEFAULT_DIMS, MAP_DEFAULT_DIMS}, &progress);
    ASSERTMSG(map, "map");
  }
  // The old map goes only now that the new one is complete. Freeing it resets
  // the models' material mode, which the new map sets again.
  if (WorldMap* old = MapGetCurrent()) {
    // The slot still names the old map until PropSet below, so nothing added in between may look
    // up the current map.
    MapFree(old);
    ModelSetMaterialMode(MaterialModeOf(map));
  }
  PropSet(PROP_SLOT_MAP, map);
  // This takes no map argument, so it has to follow PropSet.
  MapPathInstall();
  return true;
}

void MapDestroy() {
  MapVisReleaseDebug();
  SndStopAll(kDestroyFadeMs);
  // Calling this without a current map is fine: the free is skipped and the slot is set to null
  // again.
  if (WorldMap* map = MapGetCurrent()) MapFree(map);
  PropSet(PROP_SLOT_MAP, nullptr);
}

bool MapBloatToArchive(uint32_t fileId, int mapType, unsigned bytes, const void* data,
                       TArray<uint8_t>* buffer, MsProgress* progress) {
  buffer->Clear();
  wchar path[FILE_ID_MAX_PATH];
  FileIdToPath(fileId, path);
  // Expansion finishes in memory before stream 1 is opened for writing, so a failed expansion
  // leaves an already stored copy as it was.
  if (!MapBloat(path, bytes, data, mapType, MAP_STAGE_BLOAT, progress, buffer, nullptr, nullptr))
    return false;
  unsigned error = 0;
  HFile file = FileOpenArchiveId(nullptr, fileId, kStreamExpanded, FILE_OPEN_WRITE, &error);
  if (!file) {
    CFileDisplayName display(path);
    MapLogSevere(u"Map '%s' could not be opened for writing", display.Get());
    return false;
  }
  FileWrite(file, buffer->Data(), buffer->Count());
  HandleClose(file);
  return true;
}

bool MapBloatDownloaded(uint32_t fileId, unsigned bytes, const void* data, TArray<uint8_t>*,
                        MapProgressProc progressCallback, void* userData) {
  // Id 0 names no archive file, so it is refused along with empty input.
  if (!fileId || !bytes || !data) return false;
  // The expanded image goes only to stream 1: the caller's output would
  // replace the downloaded stream 0, which a later repair expands again.
  TArray<uint8_t> image(kTemporaryGrowth);
  MsProgress progress;
  MsProgressInit(&progress, progressCallback, userData);
  return MapBloatToArchive(fileId, MAP_TYPE_CLIENT, bytes, data, &image, &progress);
}

void MapSetId(int32_t id) {
  WorldMap* map = MapGetCurrent();
  ASSERTMSG(map, "map");
  map->mapId = id;
}

int32_t MapGetId() {
  WorldMap* map = MapGetCurrent();
  ASSERTMSG(map, "map");
  return map->mapId;
}

// Returns rectOut itself, so the call can be used inside an expression. A current map is required.
float* MapGetRect(float rectOut[4]) {
  WorldMap* map = MapGetCurrent();
  ASSERTMSG(map, "map");
  for (unsigned i = 0; i < 4; ++i) rectOut[i] = map->params.rect[i];
  return rectOut;
}
