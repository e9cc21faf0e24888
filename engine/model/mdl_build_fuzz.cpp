// Builds models of arbitrary geometry bytes: the input is the geometry chunk
// of a stream-2 image whose skeleton is fixed (two bones, one sequence, action
// points of keys 1 and 2, texture names that never arrive). Two models of the
// file are built on a thread marked interactive with no device, one is linked
// to the other, the opacity crosses 255 both ways, and everything is released.
// Whatever the bytes, the load, the check and the build must never assert,
// leak or read outside them.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/prop.h"
#include "engine/model/mdlformat.h"
#include "engine/model/mdllink.h"
#include "engine/model/mdlmodel.h"
#include "engine/model/model.h"
#include "engine/model/testlib/mdlfuzzarchive.h"
#include "engine/model/testlib/mdltestlib.h"

namespace {

constexpr uint32_t kFileId = 0x123;

void OpenArchive() { MdlFuzzOpenArchive("mdl_build_fuzz"); }

MdlBytes Skeleton() {
  MdlTestExpandedSkeleton s;
  s.bones.resize(2);
  s.bones[1].flags = 1 | (2 << 8);  // two action points
  s.finalPops = 1;
  s.sequences.resize(1);
  std::array<uint8_t, 24> point = {};
  point[0] = 1;
  s.actionPoints.push_back(point);
  point[0] = 2;
  s.actionPoints.push_back(point);
  s.linkId = 1;
  MdlChunkLayout layout;
  return MdlTestBuildSkeleton(s, &layout);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 20) return 0;
  OpenArchive();
  static const MdlBytes skeleton = Skeleton();
  wchar texture[FILE_ID_MAX_PATH];
  FileIdToPath(0x900, texture);
  const MdlBytes image = MdlTestBuildRiff(
      MDL_RIFF_TYPE,
      {{MDL_CHUNK_GEOMETRY, MdlBytes(data, data + size)},
       {MDL_CHUNK_SKELETON, skeleton},
       {MDL_CHUNK_TEXTURES, MdlTestBuildStringList({std::u16string(texture), u"a.dds"})}});
  HFile file = FileOpenArchiveId(nullptr, kFileId, MDL_STREAM_EXPANDED, FILE_OPEN_WRITE, nullptr);
  if (!file) abort();
  FileWrite(file, image.data(), unsigned(image.size()));
  HandleClose(file);

  PropContext* context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
  PropContextSet(context);
  wchar path[FILE_ID_MAX_PATH];
  FileIdToPath(kFileId, path);
  const float origin[3] = {};
  HModel parent = ModelCreateBasic(path, origin);
  HModel child = ModelCreateBasic(path, origin);
  ModelLink(parent, 1, child, 0);
  ModelMarkOpacity(ModelFromHandle(parent), 100, false);
  ModelMarkOpacity(ModelFromHandle(parent), 255, false);
  HandleClose(child);
  HandleClose(parent);  // the last model takes the data and the sets along
  if (ModelGetLiveCount()) abort();
  ModelShutdown();
  PropContextSet(nullptr);
  PropContextDestroy(context);
  return 0;
}
