// Reads arbitrary bytes as the collision stream (stream 11) of a model file:
// both readers take what they find, then the debug views build the hull and
// path geosets of it. Whatever the bytes, the readers and the builders must
// never assert, leak, read outside them or make a geoset whose 16-bit indices
// wrap.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "engine/gr/grgeo.h"
#include "engine/model/mdlcollide.h"
#include "engine/model/mdldebug.h"
#include "engine/model/mdlformat.h"

namespace {

constexpr uint32_t kFileId = 0x124;

std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

void OpenArchive() {
  static const bool done = [] {
    const char* base = getenv("XDG_DATA_HOME");
    std::string name = std::string(base && *base ? base : "/tmp") + "/mdl_collision_fuzz_XXXXXX";
    if (!mkdtemp(name.data())) abort();
    unsigned error = 0;
    HArchive archive = FileArchiveOpen(Wide(name + "/content.dat").c_str(), FILE_OPEN_WRITE, &error);
    if (!archive) abort();
    FileArchiveSetDefault(archive);
    return true;
  }();
  (void)done;
}

void CheckAndClose(HandleRec* geoset) {
  if (!geoset) return;
  if (IGrGeosetGetVertexCount(GrGeosetFromHandle(geoset)) > MDL_DEBUG_MAX_VERTICES) abort();
  HandleClose(geoset);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 20) return 0;
  OpenArchive();
  const uint32_t live = HandleLiveCount();
  HFile out = FileOpenArchiveId(nullptr, kFileId, MDL_STREAM_COLLISION, FILE_OPEN_WRITE, nullptr);
  if (!out) abort();
  FileWrite(out, data, unsigned(size));
  HandleClose(out);

  wchar path[FILE_ID_MAX_PATH];
  FileIdToPath(kFileId, path);
  HandleRec* file = ModelOpenCollisionFile(path, nullptr);
  if (!file) abort();
  uint32_t skeletonFlags = 0, geometryFlags = 0;
  TArray<MdlCollisionRecord> shapes, cylinders;
  ModelReadCollisionData(file, &skeletonFlags, &geometryFlags, &shapes, &cylinders);
  TArray<uint32_t> flags, counts;
  TArray<MdlCollisionPlane> planes;
  ModelReadCollisionPlanes(file, &flags, &counts, &planes);
  HandleClose(file);
  if (flags.Count() != counts.Count()) abort();

  std::vector<MdlDebugGeoset> hulls;
  MdlDebugBuildHulls(flags, counts, planes, path, &hulls);
  for (const MdlDebugGeoset& hull : hulls) CheckAndClose(hull.geoset);
  HandleRec* paths[MDL_PATH_GEOSETS];
  MdlDebugBuildPaths(shapes, path, paths);
  for (HandleRec* geoset : paths) CheckAndClose(geoset);
  if (HandleLiveCount() != live) abort();  // a handle left open on some path
  return 0;
}
