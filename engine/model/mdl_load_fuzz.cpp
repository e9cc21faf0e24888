// Loads arbitrary bytes as the expanded stream of a model: the name lists, the
// skeleton and the geometry (collision layers made into geosets by the real
// geoset code, on a thread marked interactive). Whatever the bytes, the parse
// must never assert or read outside them, and a refused chunk leaves the data
// object empty.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "base/rtl/handle.h"
#include "base/rtl/prop.h"
#include "base/services/riff.h"
#include "engine/model/mdldata.h"
#include "engine/model/mdlformat.h"
#include "engine/model/mdlload.h"

namespace {

void ReadList(HRiff riff, uint32_t id, MdlStringList* list) {
  unsigned bytes = 0;
  const auto* data = static_cast<const uint8_t*>(RiffChunkLock(riff, id, &bytes));
  if (!data) return;
  const std::vector<uint8_t> copy(data, data + bytes);
  ModelReadNameList(copy.data(), copy.size(), u"fuzz", id, list);
  ModelRefuseNames(u"\u0101\u0100", list);  // as a file-id model
  RiffChunkUnlock(riff, id);
}

template <class Data, class Parse>
void ParseChunk(HRiff riff, uint32_t id, Data* object, Parse parse) {
  unsigned bytes = 0;
  const auto* data = static_cast<const uint8_t*>(RiffChunkLock(riff, id, &bytes));
  if (!data) return;
  // An exact copy, so a read past the end is caught.
  const std::vector<uint8_t> chunk(data, data + bytes);
  RiffChunkUnlock(riff, id);
  if (parse(object, chunk.data(), chunk.size())) object->Clear();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  HRiff riff = RiffOpen(RIFF_OPEN_INPLACE, unsigned(size), data);
  if (!riff) return 0;
  PropContext* context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
  PropContextSet(context);
  auto* skeleton = new CModelSkeleton(u"fuzz");
  ReadList(riff, MDL_CHUNK_SOUNDS, &skeleton->m_soundNames);
  ReadList(riff, MDL_CHUNK_ATTACHMENTS, &skeleton->m_attachmentNames);
  ReadList(riff, MDL_CHUNK_LINEAGE, &skeleton->m_lineageNames);
  ParseChunk(riff, MDL_CHUNK_SKELETON, skeleton, ModelParseSkeleton);
  auto* geometry = new CModelGeometry(u"fuzz");
  ReadList(riff, MDL_CHUNK_TEXTURES, &geometry->m_textureNames);
  ReadList(riff, MDL_CHUNK_MATERIALS, &geometry->m_materialNames);
  ParseChunk(riff, MDL_CHUNK_GEOMETRY, geometry, ModelParseGeometry);
  // What got through must be usable as the later code uses it.
  for (const MdlSequence& q : skeleton->m_sequences)
    if (q.start > q.end || q.firstEvent + q.eventCount > skeleton->m_events.size()) abort();
  for (const MdlGeoset& g : geometry->m_geosets)
    for (unsigned level = 0; level < 3; ++level)
      for (uint16_t index : g.indices[level])
        if (index >= g.vertexCount) abort();
  delete geometry;
  delete skeleton;
  HandleClose(riff);
  PropContextSet(nullptr);
  PropContextDestroy(context);
  return 0;
}
