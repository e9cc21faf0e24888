// Model combining: part geometries made for one skeleton become the geometry of
// one composite model. See mdlcombine.h.
//
// The work runs in three stages so that a fault found late leaves nothing half
// done: the parts are collected into combined sets (a part that fails a check
// of its own is rolled back and left out), the skinning and the skeleton
// rewrite are computed into working tables (a fault there refuses the whole
// combination), and only then is the geometry filled, the geosets created and
// the skeleton rewritten.
#include "engine/model/mdlcombine.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/os/exe/mem.h"
#include "base/rtl/assert.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/prop.h"
#include "base/rtl/str.h"
#include "engine/gr/grfvf.h"
#include "engine/gr/grgeo.h"
#include "engine/gr/grstage.h"
#include "engine/model/mdldata.h"
#include "engine/model/mdlfvf.h"

namespace {

constexpr uint32_t kMaxTransformIds = 4;
constexpr uint32_t kMaxStages = 15;
constexpr uint32_t kMaxSetVertices = 65536;
constexpr uint32_t kMaxPopCount = 255;
constexpr uint32_t kMaxActionPoints = 30;
constexpr uint32_t kMaxStackDepth = 24;  // what the loader's bone program check allows
constexpr uint32_t kGroupWordOffset = 12;  // after the position
constexpr uint32_t kNormalOffset = 16;

// Hash of a word list (the set and group keys).
struct WordsHash {
  size_t operator()(const std::vector<uint32_t>& words) const {
    uint64_t h = 0xcbf29ce484222325ull;
    for (uint32_t w : words) h = (h ^ w) * 0x100000001b3ull;
    return size_t(h ^ (h >> 29));
  }
};
using WordsIndex = std::unordered_map<std::vector<uint32_t>, uint32_t, WordsHash>;

struct Group {
  uint32_t count = 0;
  uint32_t ids[kMaxTransformIds] = {};
  uint32_t flags = 0;  // 1 vertices use it, 2 a cloth uses it
  int32_t index = -1;
  std::vector<uint32_t> copies;  // indices into the set's copy vertices
};

struct CopyVertex {
  uint32_t geoset;  // within the set
  uint32_t first, count;
  int32_t seamCmd = -1;
};

struct SeamCmd {
  uint32_t set, group, copy;  // its first copy vertex
  uint32_t seam;              // its seam vertex
  std::vector<std::pair<uint32_t, uint32_t>> further;  // (geoset, vertex) joined onto it
};

struct SeamVertex {
  float position[3], normal[3];
  std::vector<std::pair<uint32_t, uint32_t>> groups;  // (set, group) per occurrence
  std::vector<uint32_t> cmds;
};

struct SrcGeoset {
  const CModelGeometry* part;
  const MdlGeoset* geo;
  std::vector<uint32_t> groupRemap;
  std::vector<uint32_t> vertexRemap;
};

struct ComboSet {
  std::vector<uint32_t> key;  // the words the equality rule compares
  uint32_t mtlType = 0;       // 0 layered, 1 binary
  uint32_t track = 0;
  const CModelGeometry* part = nullptr;
  uint32_t mtl = 0;  // within its kind in the part
  uint32_t texPath[16] = {};
  uint32_t effectPath = 0;
  uint32_t fvf = 0, stride = 0;
  uint32_t vertexTotal = 0, indexTotals[3] = {};
  std::vector<SrcGeoset> geosets;
  std::vector<std::pair<const CModelGeometry*, uint32_t>> cloths;  // (part, cloth)
  std::vector<std::pair<const CModelGeometry*, uint32_t>> clouds;  // (part, cloud)
  std::vector<std::array<uint32_t, 20>> emitters;                  // in cloud order
  std::vector<std::array<uint32_t, 5>> obstacles;
  std::vector<uint32_t> obstacleTypes;
  std::vector<Group> groups;
  WordsIndex groupIndex;
  std::vector<CopyVertex> copies;
  uint32_t resultMtl = 0;
};

struct PathList {
  std::vector<std::u16string> paths;
  std::unordered_map<std::u16string, uint32_t> index;  // keys folded to lower case
};

std::u16string Fold(const std::u16string& s) {
  std::u16string k = s;
  for (char16_t& c : k)
    if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
  return k;
}

uint32_t PathAdd(PathList* list, const std::u16string& path) {
  std::u16string key = Fold(path);
  auto it = list->index.find(key);
  if (it != list->index.end()) return it->second;
  const uint32_t index = uint32_t(list->paths.size());
  list->paths.push_back(path);
  list->index.emplace(std::move(key), index);
  return index;
}

void PathTruncate(PathList* list, size_t count) {
  while (list->paths.size() > count) {
    list->index.erase(Fold(list->paths.back()));
    list->paths.pop_back();
  }
}

bool IsFileIdName(const wchar* name) {
  return name[0] && name[1] && !name[2] && FileIdFromPath(name) != 0;
}

// A path of a part made absolute against the part's folder when the part's
// name is a path and the entry is relative.
std::u16string PartPath(const CModelGeometry* part, const wchar* entry) {
  std::u16string path(reinterpret_cast<const char16_t*>(entry));
  const wchar* name = part->Name();
  if (IsFileIdName(name) || IsFileIdName(entry) || entry[0] == '/' || entry[0] == '\\') return path;
  std::u16string folder(reinterpret_cast<const char16_t*>(name));
  size_t slash = folder.find_last_of(u"/\\");
  if (slash == std::u16string::npos) return path;
  return folder.substr(0, slash + 1) + path;
}

uint32_t Load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// Where the transform words of an expanded cloth record lie: the group counts
// (n0), the transform ids (n1) and the colliders (9 words, the second the
// world slot). False when the record is too short for them.
struct ClothView {
  const uint8_t* p = nullptr;
  size_t bytes = 0;
  uint32_t n0 = 0, n1 = 0, colliders = 0;
  size_t ids = 0, collidersAt = 0;
};

bool ViewCloth(const CModelGeometry* g, uint32_t index, ClothView* v) {
  const MdlSpan span = g->m_cloths[index];
  if (span.offset + span.bytes > g->m_clothWords.size() * 4 || span.bytes < MDL_CLOTH_HEAD_BYTES) return false;
  v->p = reinterpret_cast<const uint8_t*>(g->m_clothWords.data()) + span.offset;
  v->bytes = span.bytes;
  v->n0 = Load32(v->p + MDL_CLOTH_OFS_N0);
  v->n1 = Load32(v->p + MDL_CLOTH_OFS_N1);
  v->colliders = Load32(v->p + MDL_CLOTH_OFS_COLLIDERS);
  const uint8_t flags = v->p[MDL_CLOTH_OFS_FLAGS];
  uint16_t vertexCount;
  std::memcpy(&vertexCount, v->p + MDL_CLOTH_OFS_VERTEX_COUNT, 2);
  const uint64_t words = (flags & MDL_CLOTH_FLAG_ALL_WORDS) ? vertexCount : Load32(v->p + MDL_CLOTH_OFS_LOCK_COUNT);
  const uint64_t texSets = v->p[MDL_CLOTH_OFS_TEXSETS];
  const uint64_t indices1 = Load32(v->p + MDL_CLOTH_OFS_INDICES1);
  const uint64_t ids = MDL_CLOTH_HEAD_BYTES + 4 * uint64_t(v->n0);
  const uint64_t at = ids + 4 * uint64_t(v->n1) + 4 * words +
                      vertexCount * (MDL_CLOTH_VERTEX_BASE_BYTES + MDL_CLOTH_TEXSET_BYTES * texSets) + 2 * indices1;
  if (at + uint64_t(v->colliders) * MDL_CLOTH_COLLIDER_BYTES > v->bytes) return false;
  v->ids = size_t(ids);
  v->collidersAt = size_t(at);
  return true;
}

struct Snapshot {
  size_t sets, texPaths, effectPaths;
  std::vector<size_t> setGeosets, setCloths, setClouds, setEmitters, setObstacles;
  std::vector<uint32_t> setVertices, setIndices;
  bool blitUsed[MODEL_NUM_TEX_BLITIDS];
  uint32_t blitPath[MODEL_NUM_TEX_BLITIDS];
};

class Combiner {
 public:
  Combiner(CModelGeometry* geometry, CModelSkeleton* skeleton, const HGrTexture* blits)
      : m_geom(geometry), m_skel(skeleton), m_blits(blits) {}

  bool CollectPart(const CModelGeometry* part);
  bool Build();

 private:
  int32_t FindSet(const CModelGeometry* part, uint32_t material, uint32_t track, const char** fault);
  uint32_t TexturePath(const CModelGeometry* part, uint32_t pathWord, uint32_t blitWord);
  Snapshot Save() const;
  void Restore(const Snapshot& s);
  uint32_t FindGroup(ComboSet* set, uint32_t count, const uint32_t* ids);
  bool Fail(const char* what);

  CModelGeometry* m_geom;
  CModelSkeleton* m_skel;
  const HGrTexture* m_blits;
  std::vector<std::unique_ptr<ComboSet>> m_sets;
  WordsIndex m_setIndex;
  PathList m_texPaths, m_effectPaths;
  bool m_blitUsed[MODEL_NUM_TEX_BLITIDS] = {};
  uint32_t m_blitPath[MODEL_NUM_TEX_BLITIDS] = {};
};

Snapshot Combiner::Save() const {
  Snapshot s;
  s.sets = m_sets.size();
  s.texPaths = m_texPaths.paths.size();
  s.effectPaths = m_effectPaths.paths.size();
  for (const auto& set : m_sets) {
    s.setGeosets.push_back(set->geosets.size());
    s.setCloths.push_back(set->cloths.size());
    s.setClouds.push_back(set->clouds.size());
    s.setEmitters.push_back(set->emitters.size());
    s.setObstacles.push_back(set->obstacles.size());
    s.setVertices.push_back(set->vertexTotal);
    for (uint32_t t : set->indexTotals) s.setIndices.push_back(t);
  }
  std::copy(std::begin(m_blitUsed), std::end(m_blitUsed), s.blitUsed);
  std::copy(std::begin(m_blitPath), std::end(m_blitPath), s.blitPath);
  return s;
}

void Combiner::Restore(const Snapshot& s) {
  while (m_sets.size() > s.sets) {
    m_setIndex.erase(m_sets.back()->key);
    m_sets.pop_back();
  }
  for (size_t i = 0; i < m_sets.size(); ++i) {
    m_sets[i]->geosets.resize(s.setGeosets[i]);
    m_sets[i]->cloths.resize(s.setCloths[i]);
    m_sets[i]->clouds.resize(s.setClouds[i]);
    m_sets[i]->emitters.resize(s.setEmitters[i]);
    m_sets[i]->obstacles.resize(s.setObstacles[i]);
    m_sets[i]->obstacleTypes.resize(s.setObstacles[i]);
    m_sets[i]->vertexTotal = s.setVertices[i];
    for (unsigned l = 0; l < 3; ++l) m_sets[i]->indexTotals[l] = s.setIndices[i * 3 + l];
  }
  PathTruncate(&m_texPaths, s.texPaths);
  PathTruncate(&m_effectPaths, s.effectPaths);
  std::copy(std::begin(s.blitUsed), std::end(s.blitUsed), m_blitUsed);
  std::copy(std::begin(s.blitPath), std::end(s.blitPath), m_blitPath);
}

uint32_t Combiner::TexturePath(const CModelGeometry* part, uint32_t pathWord, uint32_t blitWord) {
  const uint32_t slot = blitWord & MDL_BLIT_ID_MASK;
  const uint32_t local = pathWord & MDL_PATH_INDEX_MASK;
  if (slot < MODEL_NUM_TEX_BLITIDS && m_blitUsed[slot]) return m_blitPath[slot];
  const uint32_t index = PathAdd(&m_texPaths, PartPath(part, part->m_textureNames.Get(local)));
  if (slot < MODEL_NUM_TEX_BLITIDS) {
    m_blitUsed[slot] = true;
    m_blitPath[slot] = index;
  }
  return index;
}

// The set of one material of one part in one track: -1 when the material is
// dropped (it needs an absent blit texture), -2 with *fault on a part fault.
int32_t Combiner::FindSet(const CModelGeometry* part, uint32_t material, uint32_t track,
                          const char** fault) {
  const MdlMaterials& m = part->m_materials;
  const uint32_t layeredCount = m.layered.Count();
  auto set = std::make_unique<ComboSet>();
  set->track = track;
  set->part = part;
  std::vector<uint32_t>& key = set->key;
  const bool dropAbsent = m_geom->m_geometryFlags & MODEL_GEOMETRY_FLAG_COMPOSITE;
  auto absent = [&](uint32_t blit) {
    const uint32_t slot = blit & MDL_BLIT_ID_MASK;
    return slot < MODEL_NUM_TEX_BLITIDS && !(m_blits && m_blits[slot]);
  };
  if (material < layeredCount) {
    uint32_t first = 0;
    for (uint32_t i = 0; i < material; ++i) first += m.layered[i].shaderCount;
    const MdlLayeredMtl& mtl = m.layered[material];
    if (mtl.shaderCount > kMaxStages) {
      *fault = "a layered material with more than 15 stages";
      return -2;
    }
    if (first + mtl.shaderCount > m.layerPath.Count()) {
      *fault = "a material whose stages are missing";
      return -2;
    }
    for (uint32_t s = 0; s < mtl.shaderCount; ++s) {
      if (m.layerKey[first + s] && !(m.layerFlags[first + s] & GR_TEXFLAG_TRANSFORM)) {
        *fault = "a texture-transform stage without the transform flag";
        return -2;
      }
      if ((m.layerPath[first + s] & MDL_PATH_INDEX_MASK) >= part->m_textureNames.Count()) {
        *fault = "a texture path index beyond the path list";
        return -2;
      }
      if (dropAbsent && absent(m.layerBlit[first + s])) return -1;
    }
    set->mtlType = 0;
    set->mtl = material;
    key = {0, track, mtl.flags, mtl.flags2, mtl.shaderCount, mtl.sortOrder, mtl.texAnimKey,
           mtl.pixelShaderId};
    for (uint32_t s = 0; s < mtl.shaderCount; ++s) {
      const uint32_t i = first + s;
      set->texPath[s] = TexturePath(part, m.layerPath[i], m.layerBlit[i]);
      key.insert(key.end(), {set->texPath[s], m.layerPath[i], m.layerBlit[i] & MDL_BLIT_ID_MASK,
                             m.layerFlags[i], uint32_t(m.layerTexArray[i]), m.layerKey[i], m.layerOp[i]});
    }
  } else {
    const uint32_t b = material - layeredCount;
    if (b >= m.binary.Count()) {
      *fault = "a material index beyond the material tables";
      return -2;
    }
    uint32_t firstTex = 0, firstValue = 0;
    for (uint32_t i = 0; i < b; ++i) {
      firstTex += m.binary[i].texRefCount;
      firstValue += m.binary[i].valueCount;
    }
    const MdlBinaryMtl& mtl = m.binary[b];
    if (mtl.texRefCount > 16 || firstTex + mtl.texRefCount > m.texRefs.Count() ||
        firstValue + mtl.valueCount > m.values.Count() || mtl.constFirst > mtl.constEnd ||
        mtl.constEnd > m.consts.Count()) {
      *fault = "a binary material whose entries are missing";
      return -2;
    }
    if (mtl.nameIndex >= part->m_materialNames.Count()) {
      *fault = "an effect path index beyond the path list";
      return -2;
    }
    for (uint32_t t = 0; t < mtl.texRefCount; ++t) {
      if ((m.texRefs[firstTex + t].path & MDL_PATH_INDEX_MASK) >= part->m_textureNames.Count()) {
        *fault = "a texture path index beyond the path list";
        return -2;
      }
      if (dropAbsent && absent(m.texRefs[firstTex + t].blit)) return -1;
    }
    set->mtlType = 1;
    set->mtl = b;
    set->effectPath = PathAdd(&m_effectPaths, PartPath(part, part->m_materialNames.Get(mtl.nameIndex)));
    key = {1, track, mtl.flags, mtl.flags2, mtl.texRefCount, mtl.texAnimKey, mtl.valueCount,
           mtl.constEnd - mtl.constFirst, set->effectPath};
    for (uint32_t t = 0; t < mtl.texRefCount; ++t) {
      const MdlBinaryTexRef& ref = m.texRefs[firstTex + t];
      set->texPath[t] = TexturePath(part, ref.path, ref.blit);
      key.insert(key.end(), {set->texPath[t], ref.flags, ref.path, ref.blit & MDL_BLIT_ID_MASK});
    }
    for (uint32_t c = mtl.constFirst; c < mtl.constEnd; ++c)
      key.insert(key.end(), {m.consts[c].word0, m.consts[c].word1});
    for (uint32_t v = 0; v < mtl.valueCount; ++v)
      key.insert(key.end(), {m.values[firstValue + v].flags, m.values[firstValue + v].key});
  }
  auto it = m_setIndex.find(key);
  if (it != m_setIndex.end()) return int32_t(it->second);
  const uint32_t index = uint32_t(m_sets.size());
  m_setIndex.emplace(key, index);
  m_sets.push_back(std::move(set));
  return int32_t(index);
}

bool Combiner::CollectPart(const CModelGeometry* part) {
  CFileDisplayName display(part->Name());
  auto refuse = [&](const char* what) {
    LogMsgA(2, "Model combine: part '%S' left out: %s", display.Get(), what);
    return false;
  };
  // Checks of the part alone.
  if (!part->m_lights.empty()) return refuse("it has lights");
  if (!part->m_lightnings.empty()) return refuse("it has lightning");
  if (part->m_streakCount || !part->m_streaks.empty()) return refuse("it has streaks");
  const uint32_t geoCount = uint32_t(part->m_geosets.size());
  const uint32_t cloudCount = uint32_t(part->m_clouds.size());
  const uint32_t clothCount = uint32_t(part->m_cloths.size());
  std::vector<uint32_t> geoTrack(geoCount, 0), cloudTrack(cloudCount, 0), clothTrack(clothCount, 0);
  for (size_t t = 0; t < part->m_visLists.size(); ++t) {
    if (!part->m_visLists[t].empty() && t >= m_skel->m_visTracks.size())
      return refuse("a visibility track the skeleton does not have");
    for (const auto& pair : part->m_visLists[t]) {
      switch (pair[0]) {
        case 0:
          if (pair[1] >= geoCount) return refuse("a visibility object names no geoset");
          geoTrack[pair[1]] = uint32_t(t + 1) & 0xFF;
          break;
        case 3:
          break;
        case 1:
          // The combined geometry has no place for it: the part is left out
          // with the one line the format's readers know.
          LogMsgA(2, "unsupported visobject");
          return false;
        case 2:
          if (pair[1] >= cloudCount) return refuse("a visibility object names no cloud");
          cloudTrack[pair[1]] = uint32_t(t + 1) & 0xFF;
          break;
        case 4:
          if (pair[1] >= clothCount) return refuse("a visibility object names no cloth");
          clothTrack[pair[1]] = uint32_t(t + 1) & 0xFF;
          break;
        default:
          return refuse("a visibility object of a kind a part cannot hold");
      }
    }
  }
  const uint32_t boneCount = uint32_t(m_skel->m_bones.size());
  const MdlMaterials& m = part->m_materials;
  const unsigned layers = m.layerPath.Count();
  if (m.layerBlit.Count() != layers || m.layerFlags.Count() != layers || m.layerTexArray.Count() != layers ||
      m.layerKey.Count() != layers || m.layerValue.Count() != layers || m.layerOp.Count() != layers)
    return refuse("its layer tables");
  if (part->m_emitterCloud.size() != part->m_cloudEmitters.size() ||
      part->m_emitterIndex.size() != part->m_cloudEmitters.size() ||
      part->m_obstacleTypes.size() != part->m_obstacles.size())
    return refuse("its cloud tables");
  {
    uint64_t obstacles = 0;
    for (const auto& c : part->m_clouds) {
      if (int32_t(c[1]) > 0 && c[1] >= boneCount) return refuse("a cloud names a transform the skeleton does not have");
      obstacles += c[21];
    }
    if (obstacles > part->m_obstacles.size()) return refuse("its cloud obstacles");
    std::vector<uint32_t> owned(cloudCount, 0);
    for (size_t e = 0; e < part->m_cloudEmitters.size(); ++e) {
      if (part->m_cloudEmitters[e][0] >= boneCount || part->m_emitterCloud[e] >= cloudCount)
        return refuse("an emitter names a transform the skeleton does not have");
      ++owned[part->m_emitterCloud[e]];
    }
    // Every emitter belongs to one cloud, and each cloud has as many as it counts.
    for (uint32_t c = 0; c < cloudCount; ++c)
      if (owned[c] != part->m_clouds[c][20]) return refuse("a cloud's emitter count");
  }
  for (uint32_t c = 0; c < clothCount; ++c) {
    ClothView v;
    if (!ViewCloth(part, c, &v)) return refuse("a cloth record");
    uint64_t total = 0;
    for (uint32_t i = 0; i < v.n0; ++i) {
      const uint32_t n = Load32(v.p + MDL_CLOTH_HEAD_BYTES + 4 * i);
      if (n == 0 || n > kMaxTransformIds) return refuse("a cloth skin group with more than four transforms");
      total += n;
    }
    if (total != v.n1) return refuse("a cloth's group transform total");
    for (uint32_t i = 0; i < v.n1; ++i)
      if (Load32(v.p + v.ids + 4 * i) >= boneCount) return refuse("a cloth names a transform the skeleton does not have");
    for (uint32_t i = 0; i < v.colliders; ++i)
      if (Load32(v.p + v.collidersAt + MDL_CLOTH_COLLIDER_BYTES * i + 4) >= boneCount)
        return refuse("a cloth collider names a transform the skeleton does not have");
  }
  for (const MdlGeoset& g : part->m_geosets) {
    const uint32_t need = GR_FVF_POSITION | GR_FVF_GROUP | GR_FVF_NORMAL;
    if ((g.fvf & need) != need || (g.fvf & GR_FVF_DIFFUSE) || g.stride != GrFvfGetVertexSize(g.fvf & 0xFFFF) ||
        g.vertices.size() != size_t(g.vertexCount) * g.stride)
      return refuse("a geoset's vertex format");
    if (!g.vertexCount || g.Indices(0).empty() || g.Indices(0).size() % 3)
      return refuse("a geoset without vertices or triangles");
    if (g.groupCounts.size() != g.groupCount || g.transforms.size() != g.transformTotal)
      return refuse("a geoset's skin groups");
    uint32_t total = 0;
    for (uint32_t c : g.groupCounts) {
      if (c == 0 || c > kMaxTransformIds) return refuse("a skin group with more than four transforms");
      total += c;
    }
    if (total != g.transformTotal) return refuse("a geoset's skin groups");
    for (uint32_t id : g.transforms)
      if (id >= boneCount) return refuse("a skin group names a transform the skeleton does not have");
    for (uint32_t v = 0; v < g.vertexCount; ++v) {
      uint32_t group;
      std::memcpy(&group, g.vertices.data() + size_t(v) * g.stride + kGroupWordOffset, 4);
      if ((group & 0xFF) >= g.groupCount) return refuse("a vertex names no skin group");
    }
    if (g.seams.size() != size_t(g.seamCount) * 3) return refuse("a geoset's seam entries");
    for (uint32_t s = 0; s < g.seamCount; ++s) {
      const uint32_t v = g.seams[s * 3];
      if (v >= g.vertexCount || (s && v <= g.seams[(s - 1) * 3]))
        return refuse("seam entries the vertex walk does not use up");
    }
    for (unsigned l = 0; l < 3; ++l)
      for (uint16_t i : g.Indices(l))
        if (i >= g.vertexCount) return refuse("an index beyond the vertices");
  }
  // Collection, rolled back when the part fails on the way.
  Snapshot snapshot = Save();
  uint32_t firstObstacle = 0;
  for (uint32_t c = 0; c < cloudCount; ++c) {
    const auto& cloud = part->m_clouds[c];
    const uint32_t obstacleCount = cloud[21];
    const char* fault = nullptr;
    int32_t s = FindSet(part, cloud[2], cloudTrack[c], &fault);
    if (s == -2) {
      Restore(snapshot);
      return refuse(fault);
    }
    if (s >= 0) {
      ComboSet* set = m_sets[size_t(s)].get();
      set->clouds.push_back({part, c});
      // Its emitters in their order within the cloud.
      std::vector<std::pair<uint8_t, size_t>> own;
      for (size_t e = 0; e < part->m_cloudEmitters.size(); ++e)
        if (part->m_emitterCloud[e] == c) own.push_back({part->m_emitterIndex[e], e});
      std::stable_sort(own.begin(), own.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
      for (const auto& [place, e] : own) set->emitters.push_back(part->m_cloudEmitters[e]);
      for (uint32_t o = 0; o < obstacleCount; ++o) {
        set->obstacles.push_back(part->m_obstacles[firstObstacle + o]);
        set->obstacleTypes.push_back(part->m_obstacleTypes[firstObstacle + o]);
      }
    }
    firstObstacle += obstacleCount;
  }
  for (uint32_t c = 0; c < clothCount; ++c) {
    const char* fault = nullptr;
    ClothView v;
    ViewCloth(part, c, &v);
    int32_t s = FindSet(part, Load32(v.p + MDL_CLOTH_OFS_MATERIAL), clothTrack[c], &fault);
    if (s == -2) {
      Restore(snapshot);
      return refuse(fault);
    }
    if (s >= 0) m_sets[size_t(s)]->cloths.push_back({part, c});
  }
  for (uint32_t k = 0; k < geoCount; ++k) {
    const MdlGeoset& g = part->m_geosets[k];
    const char* fault = nullptr;
    int32_t s = FindSet(part, g.material, geoTrack[k], &fault);
    if (s == -1) continue;
    if (s < 0) {
      Restore(snapshot);
      return refuse(fault);
    }
    ComboSet* set = m_sets[size_t(s)].get();
    if (set->geosets.empty() && set->fvf == 0) {
      set->fvf = g.fvf;
      set->stride = g.stride;
    } else if (set->fvf != g.fvf) {
      Restore(snapshot);
      return refuse("two vertex formats in one combined set");
    }
    if (uint64_t(set->vertexTotal) + g.vertexCount > kMaxSetVertices) {
      Restore(snapshot);
      return refuse("a combined set would pass 65536 vertices");
    }
    set->geosets.push_back({part, &g, {}, {}});
    set->vertexTotal += g.vertexCount;
    for (unsigned l = 0; l < 3; ++l) set->indexTotals[l] += uint32_t(g.Indices(l).size());
  }
  m_geom->m_classFlags |= part->m_classFlags;
  m_geom->m_geometryFlags |= part->m_geometryFlags;
  return true;
}

uint32_t Combiner::FindGroup(ComboSet* set, uint32_t count, const uint32_t* ids) {
  ASSERT(count >= 1 && count <= kMaxTransformIds);
  std::vector<uint32_t> key(ids, ids + count);
  std::sort(key.begin(), key.end());
  auto it = set->groupIndex.find(key);
  if (it != set->groupIndex.end()) return it->second;
  Group group;
  group.count = count;
  std::copy(key.begin(), key.end(), group.ids);
  const uint32_t index = uint32_t(set->groups.size());
  set->groups.push_back(std::move(group));
  set->groupIndex.emplace(std::move(key), index);
  return index;
}

bool Combiner::Fail(const char* what) {
  CFileDisplayName display(m_skel->Name());
  LogMsgA(2, "Model combine: '%S' cannot be combined: %s", display.Get(), what);
  return false;
}

struct Remap {
  uint32_t flags = 0;      // the new flags word
  uint32_t boneFlags = 0;  // 0 unused, 1 skinned, 2 kept without a matrix
  int32_t newIndex = -1;
  int32_t matrix = -1;
  uint32_t actionPtCount = 0;
};

bool Combiner::Build() {
  const uint32_t boneCount = uint32_t(m_skel->m_bones.size());
  const bool composite = m_geom->m_geometryFlags & MODEL_GEOMETRY_FLAG_COMPOSITE;
  // Step 4: the transform use table.
  std::vector<Remap> remap(boneCount);
  auto mark = [&](uint32_t id) { remap[id].boneFlags = 1; };

  // Step 5: skin groups of the cloths, geosets and clouds.
  for (auto& setPtr : m_sets) {
    ComboSet* set = setPtr.get();
    for (auto [part, c] : set->cloths) {
      ClothView v;
      ViewCloth(part, c, &v);
      size_t at = v.ids;
      for (uint32_t g = 0; g < v.n0; ++g) {
        const uint32_t n = Load32(v.p + MDL_CLOTH_HEAD_BYTES + 4 * g);
        uint32_t ids[kMaxTransformIds];
        for (uint32_t i = 0; i < n; ++i, at += 4) ids[i] = Load32(v.p + at);
        set->groups[FindGroup(set, n, ids)].flags |= 2;
        for (uint32_t i = 0; i < n; ++i) mark(ids[i]);
      }
      for (uint32_t k = 0; k < v.colliders; ++k) {
        const uint32_t id = Load32(v.p + v.collidersAt + MDL_CLOTH_COLLIDER_BYTES * k + 4);
        set->groups[FindGroup(set, 1, &id)].flags |= 2;
        mark(id);
      }
    }
    for (auto [part, c] : set->clouds)
      if (int32_t(part->m_clouds[c][1]) > 0) mark(part->m_clouds[c][1]);
    for (SrcGeoset& src : set->geosets) {
      uint32_t at = 0;
      for (uint32_t g = 0; g < src.geo->groupCount; ++g) {
        src.groupRemap.push_back(FindGroup(set, src.geo->groupCounts[g], src.geo->transforms.data() + at));
        at += src.geo->groupCounts[g];
      }
    }
  }

  // Step 6: vertex runs and seams.
  std::vector<SeamVertex> seams;
  std::unordered_map<uint64_t, uint32_t> seamIndex;
  std::vector<SeamCmd> cmds;
  for (uint32_t si = 0; si < m_sets.size(); ++si) {
    ComboSet* set = m_sets[si].get();
    for (uint32_t gi = 0; gi < set->geosets.size(); ++gi) {
      SrcGeoset& src = set->geosets[gi];
      const MdlGeoset& g = *src.geo;
      src.vertexRemap.assign(g.vertexCount, 0);
      auto groupOf = [&](uint32_t v) {
        uint32_t word;
        std::memcpy(&word, g.vertices.data() + size_t(v) * g.stride + kGroupWordOffset, 4);
        return word & 0xFF;
      };
      uint32_t seam = 0;
      uint32_t v = 0;
      while (v < g.vertexCount) {
        const uint8_t* vertex = g.vertices.data() + size_t(v) * g.stride;
        const uint32_t group = src.groupRemap[groupOf(v)];
        if (seam < g.seamCount && g.seams[seam * 3] == v) {
          const uint64_t key = (uint64_t(g.seams[seam * 3 + 1]) << 32) | g.seams[seam * 3 + 2];
          ++seam;
          auto found = seamIndex.find(key);
          uint32_t sv;
          if (found == seamIndex.end()) {
            sv = uint32_t(seams.size());
            seamIndex.emplace(key, sv);
            SeamVertex fresh;
            std::memcpy(fresh.position, vertex, 12);
            std::memcpy(fresh.normal, vertex + kNormalOffset, 12);
            seams.push_back(std::move(fresh));
          } else {
            sv = found->second;
          }
          seams[sv].groups.push_back({si, group});
          bool joined = false;
          for (uint32_t c : seams[sv].cmds) {
            SeamCmd& cmd = cmds[c];
            if (cmd.set != si) continue;
            const CopyVertex& first = set->copies[cmd.copy];
            const MdlGeoset& fg = *set->geosets[first.geoset].geo;
            const uint8_t* a = fg.vertices.data() + size_t(first.first) * fg.stride;
            // A set without texture coordinates joins every copy of the vertex.
            if (!GR_FVF_TEXCOORD_COUNT(set->fvf) || MdlTexCoordsEqual(set->fvf, set->stride, a, vertex)) {
              cmd.further.push_back({gi, v});
              joined = true;
              break;
            }
          }
          if (!joined) {
            const uint32_t copy = uint32_t(set->copies.size());
            set->copies.push_back({gi, v, 1, int32_t(cmds.size())});
            seams[sv].cmds.push_back(uint32_t(cmds.size()));
            cmds.push_back({si, group, copy, sv, {}});
            set->groups[group].copies.push_back(copy);
            set->groups[group].flags |= 1;
          }
          ++v;
          continue;
        }
        const uint32_t local = groupOf(v);
        const uint32_t end = seam < g.seamCount ? g.seams[seam * 3] : g.vertexCount;
        uint32_t w = v + 1;
        while (w < end && groupOf(w) == local) ++w;
        const uint32_t copy = uint32_t(set->copies.size());
        set->copies.push_back({gi, v, w - v, -1});
        Group& grp = set->groups[group];
        grp.copies.push_back(copy);
        grp.flags |= 1;
        for (uint32_t i = 0; i < grp.count; ++i) mark(grp.ids[i]);
        v = w;
      }
      ASSERT(seam == g.seamCount);  // the part check keeps seams ascending and in range
    }
  }

  // Step 7: every copy of a seam vertex is skinned to the union of its transforms.
  for (SeamVertex& sv : seams) {
    uint32_t ids[kMaxTransformIds];
    uint32_t n = 0;
    for (auto [si, gi] : sv.groups) {
      const Group& grp = m_sets[si]->groups[gi];
      for (uint32_t i = 0; i < grp.count; ++i) {
        const uint32_t id = grp.ids[i];
        if (!remap[id].boneFlags || std::find(ids, ids + n, id) != ids + n) continue;
        if (n == kMaxTransformIds) {
          LogMsgA(2, "too many seam groups for combine");
          continue;
        }
        ids[n++] = id;
      }
    }
    if (n) {
      for (uint32_t c : sv.cmds) {
        SeamCmd& cmd = cmds[c];
        ComboSet* set = m_sets[cmd.set].get();
        const uint32_t to = FindGroup(set, n, ids);
        if (to == cmd.group) continue;
        Group& from = set->groups[cmd.group];
        from.copies.erase(std::find(from.copies.begin(), from.copies.end(), cmd.copy));
        if (from.copies.empty()) from.flags &= ~1u;
        set->groups[to].copies.push_back(cmd.copy);
        set->groups[to].flags |= 1;
        cmd.group = to;
      }
    } else {
      for (auto [si, gi] : sv.groups) {
        const Group& grp = m_sets[si]->groups[gi];
        for (uint32_t i = 0; i < grp.count; ++i) mark(grp.ids[i]);
      }
    }
  }

  // Step 8: group numbering.
  bool tooMany = false;
  for (auto& set : m_sets) {
    int32_t next = 0;
    for (Group& grp : set->groups)
      if (grp.flags) grp.index = next++;
    if (next > 256) tooMany = true;
  }
  if (tooMany) {
    CFileDisplayName display(m_skel->Name());
    LogMsgA(2, "Too many groups for '%S'", display.Get());
  }

  // Step 9: visibility lists (indexed by the skeleton's tracks).
  std::vector<std::vector<std::array<uint32_t, 2>>> visLists(m_skel->m_visTracks.size());
  if (!composite) {
    for (uint32_t a = 0; a < m_skel->m_actionPoints.size(); ++a) {
      const auto& ap = m_skel->m_actionPoints[a];
      if (ap[0] && ap[5] && ap[5] - 1 < visLists.size()) visLists[ap[5] - 1].push_back({3, a});
    }
  }
  {
    uint32_t geoIndex = 0, clothIndex = 0, cloudIndex = 0;
    for (auto& set : m_sets) {
      if (!set->vertexTotal && set->cloths.empty() && set->clouds.empty())
        return Fail("a combined set without geosets, cloths or clouds");
      if (set->track && set->track - 1 >= visLists.size())
        return Fail("a visibility track the skeleton does not have");
      auto* list = set->track ? &visLists[set->track - 1] : nullptr;
      if (set->vertexTotal) {
        if (list) list->push_back({0, geoIndex});
        ++geoIndex;
      }
      for (size_t k = 0; k < set->cloths.size(); ++k, ++clothIndex)
        if (list) list->push_back({4, clothIndex});
      for (size_t k = 0; k < set->clouds.size(); ++k, ++cloudIndex)
        if (list) list->push_back({2, cloudIndex});
    }
    if (cloudIndex > 256) return Fail("more than 256 clouds");
  }

  // Step 10: action points, sorted stably by transform index.
  // Entries carry their emitter number (creation order) in a seventh word,
  // ~0 for the skeleton's own.
  std::vector<std::array<uint32_t, 7>> entries;
  if (!composite)
    for (const auto& ap : m_skel->m_actionPoints)
      entries.push_back({ap[0], ap[1], ap[2], ap[3], ap[4], ap[5], ~0u});
  uint32_t emitterCount = 0;
  for (auto& set : m_sets)
    for (const auto& e : set->emitters) entries.push_back({0, e[1], e[2], e[3], e[0], 0, emitterCount++});
  for (const auto& ap : entries) {
    if (ap[4] >= boneCount) return Fail("an action point names a transform the skeleton does not have");
    if (!remap[ap[4]].boneFlags) remap[ap[4]].boneFlags = 2;
    ++remap[ap[4]].actionPtCount;
  }
  std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a[4] < b[4]; });
  if (emitterCount > 256) return Fail("more than 256 emitters");
  // Each emitter's own position in the sorted list: the emitter taken n-th
  // points at the entry made from it.
  std::vector<uint32_t> emitterActPtMap(emitterCount);
  std::vector<std::array<uint32_t, 6>> actionPoints;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (entries[i][6] != ~0u) {
      if (i > 255) return Fail("an emitter's action point beyond 255");
      emitterActPtMap[entries[i][6]] = uint32_t(i);
    }
    actionPoints.push_back({entries[i][0], entries[i][1], entries[i][2], entries[i][3], entries[i][4], entries[i][5]});
  }

  // Step 11: transform pruning and the stack program.
  for (uint32_t b = boneCount; b-- > 0;) {
    if (!remap[b].boneFlags) continue;
    const uint32_t parent = m_skel->m_bones[b].flags & 0xFF;
    if (parent > boneCount) return Fail("a parent transform the skeleton does not have");
    if (parent && !remap[parent - 1].boneFlags) remap[parent - 1].boneFlags = 2;
  }
  std::vector<uint32_t> stack;
  uint32_t kept = 0, matrices = 0;
  for (uint32_t b = 0; b < boneCount; ++b) {
    Remap& r = remap[b];
    uint32_t extra = 0;
    switch (r.boneFlags) {
      case 0:
        continue;
      case 1:
        r.matrix = int32_t(matrices++);
        break;
      case 2:
        extra = 0x10000000;
        break;
      default:
        LogMsgA(2, "No valid case for switch variable 'BoneFlags'");
        return Fail("a transform use value out of range");
    }
    r.newIndex = int32_t(kept++);
    const uint32_t old = m_skel->m_bones[b].flags;
    const uint32_t parent = old & 0xFF;
    uint32_t pops;
    if (!parent) {
      pops = uint32_t(stack.size());
    } else {
      auto it = std::find(stack.rbegin(), stack.rend(), parent);
      if (it == stack.rend()) return Fail("a parent transform not on the matrix stack");
      pops = uint32_t(it - stack.rbegin());
    }
    if (pops > kMaxPopCount) return Fail("a pop count above 255");
    if (r.actionPtCount > kMaxActionPoints) return Fail("more than 30 action points on one transform");
    stack.resize(stack.size() - pops);
    stack.push_back(b + 1);
    if (stack.size() > kMaxStackDepth) return Fail("a matrix stack deeper than the bone program allows");
    r.flags = (old & 0xC0000000u) | extra | (r.actionPtCount << 8) | pops;
  }
  for (auto& set : m_sets)
    for (const Group& grp : set->groups)
      if (grp.flags)
        for (uint32_t i = 0; i < grp.count; ++i)
          if (remap[grp.ids[i]].matrix < 0) return Fail("a skin group transform without a matrix");
  for (CModelSkeleton* kin : m_skel->m_lineage)
    if (!kin || kin->m_bones.size() != boneCount) return Fail("a lineage skeleton with another transform count");

  // Step 13: path lists.
  auto fillList = [](const PathList& list, MdlStringList* out) {
    out->Clear();
    for (const std::u16string& p : list.paths) {
      out->m_starts.Add(out->m_chars.Count());
      for (char16_t c : p) out->m_chars.Add(wchar(c));
      out->m_chars.Add(0);
    }
  };
  fillList(m_texPaths, &m_geom->m_textureNames);
  fillList(m_effectPaths, &m_geom->m_materialNames);

  // Step 14: material tables, layered sets first.
  MdlMaterials& out = m_geom->m_materials;
  out.Clear();
  uint32_t next = 0;
  for (auto& set : m_sets) {
    if (set->mtlType) continue;
    set->resultMtl = next++;
    const MdlMaterials& m = set->part->m_materials;
    uint32_t first = 0;
    for (uint32_t i = 0; i < set->mtl; ++i) first += m.layered[i].shaderCount;
    MdlLayeredMtl mtl = m.layered[set->mtl];
    mtl.texAnimIndex = 0;
    out.layered.Add(mtl);
    for (uint32_t s = 0; s < mtl.shaderCount; ++s) {
      const uint32_t i = first + s;
      out.layerBlit.Add(m.layerBlit[i] & MDL_BLIT_ID_MASK);
      out.layerFlags.Add(m.layerFlags[i]);
      out.layerTexArray.Add(m.layerTexArray[i]);
      out.layerKey.Add(m.layerKey[i]);
      out.layerValue.Add(0);
      out.layerOp.Add(m.layerOp[i]);
      out.layerPath.Add(set->texPath[s] | (m.layerPath[i] & ~MDL_PATH_INDEX_MASK));
    }
  }
  for (auto& set : m_sets) {
    if (!set->mtlType) continue;
    set->resultMtl = next++;
    const MdlMaterials& m = set->part->m_materials;
    uint32_t firstTex = 0, firstValue = 0;
    for (uint32_t i = 0; i < set->mtl; ++i) {
      firstTex += m.binary[i].texRefCount;
      firstValue += m.binary[i].valueCount;
    }
    MdlBinaryMtl mtl = m.binary[set->mtl];
    for (uint32_t t = 0; t < mtl.texRefCount; ++t) {
      MdlBinaryTexRef ref = m.texRefs[firstTex + t];
      ref.path = set->texPath[t] | (ref.path & ~MDL_PATH_INDEX_MASK);
      ref.blit &= MDL_BLIT_ID_MASK;
      out.texRefs.Add(ref);
    }
    const uint32_t constFirst = out.consts.Count();
    for (uint32_t c = mtl.constFirst; c < mtl.constEnd; ++c) out.consts.Add(m.consts[c]);
    for (uint32_t v = 0; v < mtl.valueCount; ++v) {
      MdlBinaryValue value = m.values[firstValue + v];
      value.value = 0;
      out.values.Add(value);
    }
    mtl.nameIndex = set->effectPath;
    mtl.texAnimIndex = 0;
    mtl.constFirst = constFirst;
    mtl.constEnd = out.consts.Count();
    out.binary.Add(mtl);
  }

  // Step 15: the texture animations that a combined material names.
  {
    std::vector<uint32_t> named;
    for (unsigned i = 0; i < out.layerKey.Count(); ++i)
      if (out.layerKey[i]) named.push_back(out.layerKey[i]);
    for (unsigned i = 0; i < out.values.Count(); ++i)
      if (out.values[i].key) named.push_back(out.values[i].key);
    std::vector<MdlSecondary> kept;
    for (const MdlSecondary& a : m_skel->m_secondaries)
      if (std::find(named.begin(), named.end(), a.key) != named.end()) kept.push_back(a);
    m_skel->m_secondaries = std::move(kept);
  }

  // Steps 16 to 18: vertices, index lists and geosets.
  std::vector<MdlGeoset> records;
  std::vector<std::array<HandleRec*, 3>> handles;
  for (auto& setPtr : m_sets) {
    ComboSet* set = setPtr.get();
    if (!set->vertexTotal) continue;
    const size_t bytes = size_t(set->vertexTotal) * set->stride;
    uint8_t* verts = static_cast<uint8_t*>(MemAlloc(bytes, MEM_FLAG_ZERO, __FILE__, __LINE__));
    uint32_t outIndex = 0;
    std::vector<uint32_t> groupCounts, transforms;
    for (Group& grp : set->groups) {
      if (!grp.flags) continue;
      groupCounts.push_back(grp.count);
      for (uint32_t i = 0; i < grp.count; ++i) transforms.push_back(uint32_t(remap[grp.ids[i]].matrix));
      for (uint32_t c : grp.copies) {
        const CopyVertex& copy = set->copies[c];
        SrcGeoset& src = set->geosets[copy.geoset];
        ASSERT(outIndex + copy.count <= set->vertexTotal);
        uint8_t* dst = verts + size_t(outIndex) * set->stride;
        std::memcpy(dst, src.geo->vertices.data() + size_t(copy.first) * set->stride,
                    size_t(copy.count) * set->stride);
        for (uint32_t k = 0; k < copy.count; ++k) {
          const uint32_t word = uint32_t(grp.index);
          std::memcpy(dst + size_t(k) * set->stride + kGroupWordOffset, &word, 4);
          src.vertexRemap[copy.first + k] = outIndex + k;
        }
        if (copy.seamCmd >= 0) {
          const SeamCmd& cmd = cmds[uint32_t(copy.seamCmd)];
          // Every copy of a seam vertex shares its position and normal.
          std::memcpy(dst, seams[cmd.seam].position, 12);
          std::memcpy(dst + kNormalOffset, seams[cmd.seam].normal, 12);
          for (auto [g, v] : cmd.further) set->geosets[g].vertexRemap[v] = outIndex;
        }
        outIndex += copy.count;
      }
    }
    const uint32_t vertexCount = outIndex;
    uint16_t* lists[3] = {};
    uint32_t counts[3] = {};
    for (unsigned l = 0; l < 3; ++l) {
      if (!set->indexTotals[l]) continue;
      lists[l] = static_cast<uint16_t*>(MemAlloc(size_t(set->indexTotals[l]) * 2, 0, __FILE__, __LINE__));
      for (SrcGeoset& src : set->geosets)
        for (uint16_t i : src.geo->Indices(l)) lists[l][counts[l]++] = uint16_t(src.vertexRemap[i]);
      ASSERT(counts[l] == set->indexTotals[l]);
    }
    HandleRec* level0 = GrGeosetCreateGrouped(vertexCount, set->fvf, verts, counts[0], lists[0],
                                              uint32_t(groupCounts.size()), groupCounts.data(),
                                              uint32_t(transforms.size()), transforms.data(), 3);
    HandleRec* level1 = counts[1] == counts[0] ? HandleDuplicate(level0)
                                               : GrGeosetCreateWithIndices(level0, counts[1], lists[1], 1);
    if (counts[1] == counts[0]) MemFree(lists[1]);
    HandleRec* level2 = counts[2] == counts[1] ? HandleDuplicate(level1)
                                               : GrGeosetCreateWithIndices(level0, counts[2], lists[2], 1);
    if (counts[2] == counts[1]) MemFree(lists[2]);
    handles.push_back({level0, level1, level2});
    MdlGeoset rec;
    rec.material = uint16_t(set->resultMtl);
    for (unsigned l = 0; l < 3; ++l) rec.indexCounts[l] = counts[l];
    rec.vertexCount = vertexCount;
    rec.fvf = set->fvf;
    rec.stride = set->stride;
    rec.groupCount = uint32_t(groupCounts.size());
    rec.transformTotal = uint32_t(transforms.size());
    rec.groupCounts = std::move(groupCounts);
    rec.transforms = std::move(transforms);
    records.push_back(std::move(rec));
  }
  const size_t geoCount = records.size();
  m_geom->m_grGeosets.assign(3 * geoCount, nullptr);
  for (size_t k = 0; k < geoCount; ++k)
    for (unsigned l = 0; l < 3; ++l) m_geom->m_grGeosets[l * geoCount + k] = handles[k][l];
  m_geom->m_geosets = std::move(records);
  m_geom->m_visLists = std::move(visLists);

  // Step 19: clouds, then emitters, then obstacles, set by set.
  {
    std::vector<std::array<uint32_t, 22>> clouds;
    std::vector<std::array<uint32_t, 20>> emitters;
    std::vector<uint8_t> emitterCloud, emitterPlace;
    std::vector<std::array<uint32_t, 5>> obstacles;
    std::vector<uint32_t> obstacleTypes;
    uint32_t n = 0;
    for (auto& set : m_sets) {
      size_t e = 0;
      for (auto [part, c] : set->clouds) {
        auto cloud = part->m_clouds[c];
        if (int32_t(cloud[1]) > 0) cloud[1] = uint32_t(remap[cloud[1]].matrix);
        cloud[2] = set->resultMtl;
        const uint32_t cloudIndex = uint32_t(clouds.size());
        clouds.push_back(cloud);
        for (uint32_t k = 0; k < cloud[20]; ++k, ++e, ++n) {
          auto emitter = set->emitters[e];
          emitter[4] = (emitter[4] & ~0xFFu) | emitterActPtMap[n];
          emitters.push_back(emitter);
          emitterCloud.push_back(uint8_t(cloudIndex));
        }
      }
      obstacles.insert(obstacles.end(), set->obstacles.begin(), set->obstacles.end());
      obstacleTypes.insert(obstacleTypes.end(), set->obstacleTypes.begin(), set->obstacleTypes.end());
    }
    std::vector<uint32_t> order(emitters.size());
    for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](uint32_t a, uint32_t b) { return (emitters[a][4] & 0xFF) < (emitters[b][4] & 0xFF); });
    std::vector<uint32_t> placeCount(clouds.size(), 0);
    m_geom->m_cloudEmitters.clear();
    for (uint32_t i : order) {
      m_geom->m_cloudEmitters.push_back(emitters[i]);
      emitterPlace.push_back(uint8_t(placeCount[emitterCloud[i]]++));
    }
    m_geom->m_emitterCloud.clear();
    for (uint32_t i : order) m_geom->m_emitterCloud.push_back(emitterCloud[i]);
    m_geom->m_emitterIndex = std::move(emitterPlace);
    m_geom->m_cloudCount = uint32_t(clouds.size());
    m_geom->m_clouds = std::move(clouds);
    m_geom->m_obstacles = std::move(obstacles);
    m_geom->m_obstacleTypes = std::move(obstacleTypes);
  }

  // Step 20: cloths with matrix indices and their sets' materials.
  m_geom->m_clothWords.clear();
  m_geom->m_cloths.clear();
  for (auto& set : m_sets) {
    for (auto [part, c] : set->cloths) {
      ClothView v;
      ViewCloth(part, c, &v);
      std::vector<uint8_t> record(v.p, v.p + v.bytes);
      auto store = [&](size_t at, uint32_t value) { std::memcpy(record.data() + at, &value, 4); };
      store(MDL_CLOTH_OFS_MATERIAL, set->resultMtl);
      for (uint32_t i = 0; i < v.n1; ++i)
        store(v.ids + 4 * i, uint32_t(remap[Load32(v.p + v.ids + 4 * i)].matrix));
      for (uint32_t k = 0; k < v.colliders; ++k) {
        const size_t at = v.collidersAt + MDL_CLOTH_COLLIDER_BYTES * k + 4;
        store(at, uint32_t(remap[Load32(v.p + at)].matrix));
      }
      const size_t offset = m_geom->m_clothWords.size() * 4;
      m_geom->m_clothWords.resize(m_geom->m_clothWords.size() + (v.bytes + 3) / 4, 0);
      std::memcpy(reinterpret_cast<uint8_t*>(m_geom->m_clothWords.data()) + offset, record.data(), v.bytes);
      m_geom->m_cloths.push_back({offset, v.bytes});
    }
  }

  // Step 12: the skeleton and its lineage take the kept transforms; each
  // skeleton's arrays are its own copy's.
  auto rewrite = [&](CModelSkeleton* s) {
    std::vector<MdlBone> bones;
    for (uint32_t b = 0; b < boneCount; ++b) {
      if (remap[b].newIndex < 0) continue;
      MdlBone bone = s->m_bones[b];
      std::memcpy(bone.pivot, m_skel->m_bones[b].pivot, sizeof bone.pivot);
      bone.flags = remap[b].flags;
      bones.push_back(bone);
    }
    s->m_bones = std::move(bones);
    for (MdlDeformer& d : s->m_deformers) {
      for (uint32_t i = 0; i < d.count; ++i) {
        uint32_t& id = s->m_words[d.bones + i];
        id = id && id <= boneCount && remap[id - 1].newIndex >= 0 ? uint32_t(remap[id - 1].newIndex) + 1 : 0;
      }
    }
    s->m_fileFlags &= ~uint32_t(MDL_SKEL_FLAG_IMPOSTOR);  // bone flags are stack codes now
  };
  for (CModelSkeleton* kin : m_skel->m_lineage) rewrite(kin);
  rewrite(m_skel);
  m_skel->m_actionPoints = std::move(actionPoints);
  m_skel->m_finalPops = int32_t((uint32_t(m_skel->m_finalPops) & ~0xFFu) | uint32_t(stack.size()));

  // Step 21.
  m_geom->m_lightnings.clear();
  m_geom->m_lightningSources.clear();
  m_geom->m_lightningTargets.clear();
  if (m_geom->m_geometryFlags & MODEL_GEOMETRY_FLAG_ROOT_GROUP) m_geom->m_groupCount = matrices;
  return true;
}

}  // namespace

bool MdlCombineGeometry(CModelGeometry* geometry, uint32_t partCount, CModelGeometry* const* parts,
                        CModelSkeleton* skeleton, const HGrTexture* blitTextures, uint32_t* partResults) {
  ASSERT(PropIsInteractive());
  ASSERT(geometry->m_geosets.empty() && geometry->m_grGeosets.empty() && geometry->m_cloths.empty() &&
         geometry->m_lightnings.empty());
  // Step 1.
  geometry->m_modelSignature = skeleton->m_modelSignature;
  geometry->m_visSignature = skeleton->m_visSignature;
  Combiner combiner(geometry, skeleton, blitTextures);
  // Step 2.
  const uint32_t startFlags = geometry->m_geometryFlags, startClass = geometry->m_classFlags;
  for (uint32_t i = 0; i < partCount; ++i) {
    const CModelGeometry* part = parts[i];
    partResults[i] = 0;
    if (part->m_modelSignature != skeleton->m_modelSignature || part->m_visSignature != skeleton->m_visSignature)
      continue;
    if (combiner.CollectPart(part)) partResults[i] = part->m_classFlags;
  }
  if (!combiner.Build()) {
    for (uint32_t i = 0; i < partCount; ++i) partResults[i] = 0;
    geometry->m_geometryFlags = startFlags;
    geometry->m_classFlags = startClass;
    geometry->m_textureNames.Clear();
    geometry->m_materialNames.Clear();
    geometry->m_materials.Clear();
    return false;
  }
  return true;
}
