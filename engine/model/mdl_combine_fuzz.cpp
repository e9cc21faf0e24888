// Combines two part geometries parsed from arbitrary bytes for a fixed
// composited skeleton (on a thread marked interactive, geosets on the null
// device). Input: u32 length of the first geometry chunk, that chunk, then
// the second chunk. Whatever the parts hold, combining must never assert, leak
// or read outside them; a refused combination leaves the geometry empty.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/rtl/prop.h"
#include "engine/model/mdlcombine.h"
#include "engine/model/mdldata.h"
#include "engine/model/mdlformat.h"
#include "engine/model/mdlload.h"

namespace {

void AddName(MdlStringList* list, const char16_t* name) {
  list->m_starts.Add(list->m_chars.Count());
  for (const char16_t* c = name; *c; ++c) list->m_chars.Add(wchar(*c));
  list->m_chars.Add(0);
}

CModelGeometry* Part(const char16_t* name, const uint8_t* data, size_t bytes) {
  auto* part = new CModelGeometry(reinterpret_cast<const wchar*>(name));
  const std::vector<uint8_t> chunk(data, data + bytes);  // exact, so overreads are caught
  if (ModelParseGeometry(part, chunk.data(), chunk.size())) part->Clear();
  AddName(&part->m_textureNames, u"a.tex");
  AddName(&part->m_textureNames, u"sub/b.tex");
  AddName(&part->m_materialNames, u"m.amet");
  return part;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  uint32_t first;
  std::memcpy(&first, data, 4);
  data += 4;
  size -= 4;
  if (first > size) first = uint32_t(size);
  PropContext* context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
  PropContextSet(context);
  CModelGeometry* parts[2] = {Part(u"/d/a.mdl", data, first), Part(u"\u0101\u0100", data + first, size - first)};
  auto* skeleton = new CModelSkeleton(u"skel");
  skeleton->m_modelSignature = parts[0]->m_modelSignature;
  skeleton->m_visSignature = parts[0]->m_visSignature;
  skeleton->m_fileFlags = MDL_SKEL_FLAG_IMPOSTOR;
  const uint32_t parents[] = {0, 1, 2, 1, 4, 1, 6, 7};
  for (uint32_t b = 0; b < 8; ++b) {
    MdlBone bone = {};
    bone.flags = parents[b];
    skeleton->m_bones.push_back(bone);
  }
  skeleton->m_actionPoints.push_back({1, 0, 0, 0, 4, 1});
  skeleton->m_visTracks.resize(2);
  auto* geometry = new CModelGeometry(u"combo");
  uint32_t results[2];
  if (!MdlCombineGeometry(geometry, 2, parts, skeleton, nullptr, results)) {
    if (!geometry->m_geosets.empty() || !geometry->m_grGeosets.empty() || results[0] || results[1]) abort();
  } else if (geometry->m_grGeosets.size() != 3 * geometry->m_geosets.size()) {
    abort();
  }
  delete geometry;
  delete skeleton;
  delete parts[0];
  delete parts[1];
  PropContextSet(nullptr);
  PropContextDestroy(context);
  return 0;
}
