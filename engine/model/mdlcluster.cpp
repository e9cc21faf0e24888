// Cluster models: the qualification, the shared textures and the flags.
#include "engine/model/mdlcluster.h"

#include <string>
#include <vector>

#include "base/rtl/assert.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "engine/gr/grtex2d.h"
#include "engine/model/mdlbuild.h"
#include "engine/model/mdlload.h"
#include "engine/model/mdlmatbuild.h"

namespace {

constexpr uint32_t kDisableCulling = 0x80;  // GR_MATERIAL_DISABLE_CULLING
// The only flag the first layer may carry; any other bit disqualifies the model.
constexpr uint32_t kLayerFlagAllowed = 0x40000;
constexpr uint32_t kLayerOpBlend = 7;

bool IsSeparator(wchar c) { return c == u'/' || c == u'\\'; }

// The characters of path up to and including its last separator.
size_t FolderLength(const wchar* path) {
  // Stays 0 when there is no separator, which gives an empty folder. For "a/b.mdl" the result is
  // 2, so the folder keeps its trailing separator and can be put directly in front of a name.
  size_t length = 0;
  for (size_t i = 0; path[i]; ++i)
    if (IsSeparator(path[i])) length = i + 1;
  return length;
}

// A leading separator or a colon anywhere, as in a drive path, makes a name absolute. An empty
// name counts as relative.
bool IsRelative(const wchar* name) {
  if (IsSeparator(name[0])) return false;
  for (size_t i = 0; name[i]; ++i)
    if (name[i] == u':') return false;
  return true;
}

// Accepts exactly one geoset with exactly one material, layered or binary. The layer operation and
// flags are tested only for a layered one. A missing kDisableCulling does not disqualify; the
// caller just logs it.
bool Qualifies(const CModelGeometry* g) {
  const MdlMaterials& m = g->m_materials;
  if (g->m_geosets.size() != 1 || m.layered.Count() + m.binary.Count() != 1) return false;
  for (unsigned i = 0; i < m.layerKey.Count(); ++i)
    if (m.layerKey[i]) return false;  // a per-layer texture transform
  if (m.layered.Count()) {
    if (m.layered[0].flags & ~kDisableCulling) return false;
    // The count is tested before entry 0 is read. layerOp[0] below has no test of its own, so the
    // layer arrays must keep equal lengths.
    if (!m.layerFlags.Count() || (m.layerFlags[0] & ~kLayerFlagAllowed)) return false;
    if (m.layerOp[0] != kLayerOpBlend) return false;
  }
  return true;
}

// What makes two textures the same: both strings must match, ignoring case. The folder is empty
// for an archive file id.
struct ClusterTexture {
  std::u16string name, folder;
};

}  // namespace

void ModelLoadClusterGeometries(uint32_t fileCount, const wchar* const* fileNames, CModelGeometry** geometries) {
  // 1.
  std::vector<HandleRec*> files(fileCount);
  for (uint32_t i = 0; i < fileCount; ++i) files[i] = ModelOpenFile(fileNames[i], 1);
  // 2.
  for (uint32_t i = 0; i < fileCount; ++i) {
    geometries[i] = nullptr;
    if (!files[i]) continue;
    CModelGeometry* g = nullptr;
    ModelLoadData(fileNames[i], &g, nullptr, nullptr);
    // The file was loaded by name, so its handle is needed only up to here.
    HandleClose(files[i]);
    if (!g) continue;
    // Each geometry returned carries this one instance, which the caller must release. One without
    // content gives it back at once.
    ModelDataAddInstance(g);
    if (!g->HasContent()) {
      ModelDataReleaseInstance(g, false);
      continue;
    }
    geometries[i] = g;
  }
}

void ModelGetClusterInfo(uint32_t fileCount, const wchar* const* fileNames, HandleRec** geosets,
                         uint32_t* textureCount, uint32_t* textureIndices, HandleRec** textures,
                         uint32_t* clusterFlags) {
  ASSERTMSG(fileCount, "fileNameCount");
  ASSERTMSG(fileNames, "fileNames");
  ASSERTMSG(geosets, "geosets");
  ASSERTMSG(textureIndices, "textureIndices");
  ASSERTMSG(textures, "textures");
  ASSERTMSG(clusterFlags, "clusterFlags");
  ASSERTMSG(textureCount, "textureCount");
  // 1.
  std::vector<CModelGeometry*> geometries(fileCount);
  ModelLoadClusterGeometries(fileCount, fileNames, geometries.data());
  // 2.
  std::vector<ClusterTexture> found;
  for (uint32_t i = 0; i < fileCount; ++i) {
    CModelGeometry* g = geometries[i];
    // Also the value for a file that did not load or qualify, so index 0 alone does not prove that
    // a texture exists. clusterFlags[i] is not written for such files and keeps what the caller
    // put there.
    textureIndices[i] = 0;
    if (!g) {
      geosets[i] = nullptr;
      continue;
    }
    if (!Qualifies(g)) {
      CFileDisplayName display(fileNames[i]);
      LogMsgA(2, "Model: GetClusterInfo failed on '%S' %s", display.Get(), "(undefined)");
      continue;
    }
    if (g->m_materials.layered.Count() && !(g->m_materials.layered[0].flags & kDisableCulling)) {
      CFileDisplayName display(fileNames[i]);
      LogMsgA(1, "ClusterModel '%S' doesn't use GR_MATERIAL_DISABLE_CULLING", display.Get());
    }
    GeometryBuildGeosets(g);
    ASSERTMSG(g->m_geosets.size() == 1, "m_geoCount == 1");
    // The caller gets a handle of its own, because the instance of the geometry is released at the
    // end.
    geosets[i] = g->m_grGeosets.empty() || !g->m_grGeosets[0] ? nullptr : HandleDuplicate(g->m_grGeosets[0]);
    // The texture: its name with the folder it lives in.
    const wchar* name = g->m_textureNames.Count() ? g->m_textureNames.Get(0) : u"";
    ClusterTexture key;
    if (FileIdFromPath(name)) {
      // An archive file id names its file wherever the model lives.
      key.name = name;
    } else {
      // A relative name belongs to the model's folder: "w/x.mdl" naming "s/t.dds" gives the folder
      // "w/" and the name "s/t.dds". An absolute name is split at its own last separator.
      const bool relative = IsRelative(name);
      const wchar* folderOf = relative ? fileNames[i] : name;
      key.folder.assign(folderOf, FolderLength(folderOf));
      key.name = relative ? name : name + FolderLength(name);
    }
    // Ends at the match or at found.size(). Each file adds at most one entry, so the index stays
    // below fileCount and fits the textures array.
    uint32_t index = 0;
    while (index < found.size() &&
           !(StrCmpI(found[index].name.c_str(), key.name.c_str()) == 0 &&
             found[index].folder.size() == key.folder.size() &&
             StrCmpI(found[index].folder.c_str(), key.folder.c_str()) == 0))
      ++index;
    if (index == found.size()) {
      textures[index] = nullptr;
      // An empty name still takes a slot and is counted, but its texture stays null.
      if (name[0]) {
        const std::u16string path = key.folder.empty() ? key.name : key.folder + key.name;
        textures[index] = GrTextureCreateFromFile(path.c_str(), 2);
      }
      found.push_back(std::move(key));
    }
    textureIndices[i] = index;
    clusterFlags[i] = ((g->m_geometryFlags & MODEL_GEOMETRY_FLAG_CLASS_1000) ? uint32_t(MDL_CLUSTER_FLAG_CLASS) : 0u) |
                      ((g->m_geosets[0].fvf & 0x300) ? uint32_t(MDL_CLUSTER_FLAG_TEXCOORDS) : 0u);
  }
  // 3.
  *textureCount = uint32_t(found.size());
  for (uint32_t i = uint32_t(found.size()); i < fileCount; ++i) textures[i] = nullptr;
  // 4.
  for (CModelGeometry* g : geometries)
    if (g) ModelDataReleaseInstance(g, false);
}
