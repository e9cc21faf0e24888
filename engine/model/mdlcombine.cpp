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

#include "base/rtl/assert.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/prop.h"
#include "base/rtl/str.h"
#include "engine/gr/grfvf.h"
#include "engine/gr/grstage.h"
#include "engine/model/mdlcombine_internal.h"
#include "engine/model/mdldata.h"

namespace {

using namespace MdlCombine;


// Merges the drawables, materials and path lists of several parts into sets, then writes those
// sets out as one geometry and fits the skeleton to it. MdlCombineGeometry drives one Combiner:
// CollectPart runs for each part whose signatures match, then Build runs once. FindSet links the
// two, giving each geoset, cloth and cloud the set whose key of words equals its material and
// visibility track. Sets keep pointers into the parts, so the parts must stay alive and unchanged
// until Build returns. The order of the sets fixes the numbering of the output, and the steps of
// Build have to walk them alike.
struct PathList {
  // A path's position here is the index that materials store. The spelling added first is the one
  // kept.
  std::vector<std::u16string> paths;
  std::unordered_map<std::u16string, uint32_t> index;  // keys folded to lower case
};

// Folds only the letters A to Z; other characters have to match exactly.
std::u16string Fold(const std::u16string& s) {
  std::u16string k = s;
  for (char16_t& c : k)
    if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
  return k;
}

// Returns the index of a path already listed, ignoring case, or appends it: adding "Skin" and then
// "SKIN" gives 0 both times and keeps "Skin".
uint32_t PathAdd(PathList* list, const std::u16string& path) {
  std::u16string key = Fold(path);
  auto it = list->index.find(key);
  if (it != list->index.end()) return it->second;
  const uint32_t index = uint32_t(list->paths.size());
  list->paths.push_back(path);
  list->index.emplace(std::move(key), index);
  return index;
}

// Removes from the back, so the paths that remain keep their indices. The map entry has to go as
// well, or a later PathAdd would hand out an index past the end of the list.
void PathTruncate(PathList* list, size_t count) {
  while (list->paths.size() > count) {
    list->index.erase(Fold(list->paths.back()));
    list->paths.pop_back();
  }
}

bool IsFileIdName(const wchar* name) {
  // Exactly two characters that decode to a nonzero id. The tests run left to right, so nothing
  // past the terminator is read.
  return name[0] && name[1] && !name[2] && FileIdFromPath(name) != 0;
}

// A path of a part made absolute against the part's folder when the part's
// name is a path and the entry is relative.
std::u16string PartPath(const CModelGeometry* part, const wchar* entry) {
  std::u16string path(reinterpret_cast<const char16_t*>(entry));
  const wchar* name = part->Name();
  // An id has no folder, and a rooted entry is already complete, so these pass through unchanged.
  if (IsFileIdName(name) || IsFileIdName(entry) || entry[0] == '/' || entry[0] == '\\') return path;
  std::u16string folder(reinterpret_cast<const char16_t*>(name));
  size_t slash = folder.find_last_of(u"/\\");
  if (slash == std::u16string::npos) return path;
  // The slash stays with the folder: part "a/b/part" and entry "skin" give "a/b/skin".
  return folder.substr(0, slash + 1) + path;
}

// Records sizes and totals instead of copying the sets, which is enough for lists that collection
// only appends to. The blit slots are filled in place, so they are copied whole.
struct Snapshot {
  size_t sets, texPaths, effectPaths;
  std::vector<size_t> setGeosets, setCloths, setClouds, setEmitters, setObstacles;
  // The index totals lie flat, three per set: set i owns entries 3i to 3i + 2.
  std::vector<uint32_t> setVertices, setIndices;
  bool blitUsed[MODEL_NUM_TEX_BLITIDS];
  uint32_t blitPath[MODEL_NUM_TEX_BLITIDS];
};

class Combiner {
 public:
  // Borrows all three pointers for its whole life. The blit array may be null, and every blit slot
  // then counts as absent.
  Combiner(CModelGeometry* geometry, CModelSkeleton* skeleton, const HGrTexture* blits)
      : m_geom(geometry), m_skel(skeleton), m_blits(blits) {}

  bool CollectPart(const CModelGeometry* part);
  bool Build();

 private:
  int32_t FindSet(const CModelGeometry* part, uint32_t material, uint32_t track, const char** fault);
  uint32_t TexturePath(const CModelGeometry* part, uint32_t pathWord, uint32_t blitWord);
  Snapshot Save() const;
  void Restore(const Snapshot& s);
  bool Fail(const char* what);

  CModelGeometry* m_geom;
  CModelSkeleton* m_skel;
  const HGrTexture* m_blits;
  std::vector<std::unique_ptr<ComboSet>> m_sets;
  // Maps a set's key to its position in m_sets, so the two must grow and shrink together.
  WordsIndex m_setIndex;
  PathList m_texPaths, m_effectPaths;
  // Marks the slots that have a path; the first texture to use a slot settles the path for all
  // later ones.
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

// Undoes the collection of one part. Sets go from the back, so the positions held in m_setIndex
// for the older sets stay right.
void Combiner::Restore(const Snapshot& s) {
  while (m_sets.size() > s.sets) {
    // The key lives inside the set, so it has to be erased from the index before the set is
    // destroyed.
    m_setIndex.erase(m_sets.back()->key);
    m_sets.pop_back();
  }
  for (size_t i = 0; i < m_sets.size(); ++i) {
    m_sets[i]->geosets.resize(s.setGeosets[i]);
    m_sets[i]->cloths.resize(s.setCloths[i]);
    m_sets[i]->clouds.resize(s.setClouds[i]);
    m_sets[i]->emitters.resize(s.setEmitters[i]);
    m_sets[i]->obstacles.resize(s.setObstacles[i]);
    // Obstacles and their types are pushed in pairs, so one saved count serves both lists.
    m_sets[i]->obstacleTypes.resize(s.setObstacles[i]);
    m_sets[i]->vertexTotal = s.setVertices[i];
    for (unsigned l = 0; l < 3; ++l) m_sets[i]->indexTotals[l] = s.setIndices[i * 3 + l];
  }
  PathTruncate(&m_texPaths, s.texPaths);
  PathTruncate(&m_effectPaths, s.effectPaths);
  std::copy(std::begin(s.blitUsed), std::end(s.blitUsed), m_blitUsed);
  std::copy(std::begin(s.blitPath), std::end(s.blitPath), m_blitPath);
}

// Turns a part's path word into an index in the combined list. For a blit slot that is already
// claimed, the part's own path is ignored and the claimed index returned. The caller must have
// checked the local path index against the part's list.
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
  // Read from the geometry being built, which takes on the flags of each accepted part. An earlier
  // part can therefore switch dropping on for the parts after it.
  const bool dropAbsent = m_geom->m_geometryFlags & MODEL_GEOMETRY_FLAG_COMPOSITE;
  auto absent = [&](uint32_t blit) {
    const uint32_t slot = blit & MDL_BLIT_ID_MASK;
    return slot < MODEL_NUM_TEX_BLITIDS && !(m_blits && m_blits[slot]);
  };
  if (material < layeredCount) {
    // Stages of all layered materials lie in one run, so a material starts after the sum of the
    // earlier counts: with counts 2, 3, 1, material 2 starts at stage 5.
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
    // All stages are checked before the first TexturePath call. A dropped material is not rolled
    // back by the callers, so it must leave no path and no claimed slot behind.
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
    // Holds what two materials must share to become one set. The leading 0 keeps layered keys
    // apart from binary ones, which lead with 1, and the track keeps objects with different
    // visibility apart. The stage count stands at a fixed place before the tail, so keys of
    // different shape cannot coincide.
    key = {0, track, mtl.flags, mtl.flags2, mtl.shaderCount, mtl.sortOrder, mtl.texAnimKey,
           mtl.pixelShaderId};
    for (uint32_t s = 0; s < mtl.shaderCount; ++s) {
      const uint32_t i = first + s;
      set->texPath[s] = TexturePath(part, m.layerPath[i], m.layerBlit[i]);
      key.insert(key.end(), {set->texPath[s], m.layerPath[i], m.layerBlit[i] & MDL_BLIT_ID_MASK,
                             m.layerFlags[i], uint32_t(m.layerTexArray[i]), m.layerKey[i], m.layerOp[i]});
    }
  } else {
    // Material numbers run through the layered table first and then the binary one: with 3 layered
    // materials, number 5 is binary entry 2.
    const uint32_t b = material - layeredCount;
    if (b >= m.binary.Count()) {
      *fault = "a material index beyond the material tables";
      return -2;
    }
    // Texture references and values are found by summing the earlier counts, while constants carry
    // their own first and end positions.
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
    // As with the stages, every reference is checked before a path is added, so a dropped material
    // leaves nothing behind.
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
    // The texture, value and constant counts come first, so the variable tail can be split in only
    // one way.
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
  // The set built above is discarded, and the one already there keeps its own part and material,
  // which Build later copies from.
  if (it != m_setIndex.end()) return int32_t(it->second);
  const uint32_t index = uint32_t(m_sets.size());
  m_setIndex.emplace(key, index);
  m_sets.push_back(std::move(set));
  return int32_t(index);
}

// Works in two phases: checks that change nothing, then collection under a snapshot. Once
// collection has begun, a refusal has to call Restore first. The flags are merged only at the very
// end.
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
  // Tracks are stored one up, so 0 means no track and list 0 gives 1. An object named by several
  // lists keeps the last one.
  std::vector<uint32_t> geoTrack(geoCount, 0), cloudTrack(cloudCount, 0), clothTrack(clothCount, 0);
  for (size_t t = 0; t < part->m_visLists.size(); ++t) {
    // Empty lists beyond the skeleton's tracks do no harm and are let through.
    if (!part->m_visLists[t].empty() && t >= m_skel->m_visTracks.size())
      return refuse("a visibility track the skeleton does not have");
    for (const auto& pair : part->m_visLists[t]) {
      switch (pair[0]) {
        case 0:
          if (pair[1] >= geoCount) return refuse("a visibility object names no geoset");
          geoTrack[pair[1]] = uint32_t(t + 1) & 0xFF;
          break;
        // Passed over here, because Build makes fresh entries of this kind from the skeleton's
        // action points.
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
  // FindSet and Build test only the length of layerPath and then use the same index in all of
  // these tables, so the lengths have to agree.
  if (m.layerBlit.Count() != layers || m.layerFlags.Count() != layers || m.layerTexArray.Count() != layers ||
      m.layerKey.Count() != layers || m.layerValue.Count() != layers || m.layerOp.Count() != layers)
    return refuse("its layer tables");
  if (part->m_emitterCloud.size() != part->m_cloudEmitters.size() ||
      part->m_emitterIndex.size() != part->m_cloudEmitters.size() ||
      part->m_obstacleTypes.size() != part->m_obstacles.size())
    return refuse("its cloud tables");
  {
    // Summed in 64 bits, so that large counts cannot wrap round and pass the check.
    uint64_t obstacles = 0;
    for (const auto& c : part->m_clouds) {
      // The word is signed: zero and negative values name no transform to look up, and Build
      // leaves them as they are by the same test.
      if (int32_t(c[1]) > 0 && c[1] >= boneCount) return refuse("a cloud names a transform the skeleton does not have");
      obstacles += c[21];
    }
    if (obstacles > part->m_obstacles.size()) return refuse("its cloud obstacles");
    // Build steps through the emitters by each cloud's stated count, so a wrong count would shift
    // the emitters of every later cloud in the set.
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
    // The group counts follow the cloth's head, and together they must use up the transform ids
    // exactly.
    for (uint32_t i = 0; i < v.n0; ++i) {
      const uint32_t n = Load32(v.p + MDL_CLOTH_HEAD_BYTES + 4 * i);
      if (n == 0 || n > kMaxTransformIds) return refuse("a cloth skin group with more than four transforms");
      total += n;
    }
    if (total != v.n1) return refuse("a cloth's group transform total");
    for (uint32_t i = 0; i < v.n1; ++i)
      if (Load32(v.p + v.ids + 4 * i) >= boneCount) return refuse("a cloth names a transform the skeleton does not have");
    // The transform stands 4 bytes into each collider. Build uses the same words to index its
    // remap table, so they must be in range here.
    for (uint32_t i = 0; i < v.colliders; ++i)
      if (Load32(v.p + v.collidersAt + MDL_CLOTH_COLLIDER_BYTES * i + 4) >= boneCount)
        return refuse("a cloth collider names a transform the skeleton does not have");
  }
  for (const MdlGeoset& g : part->m_geosets) {
    const uint32_t need = GR_FVF_POSITION | GR_FVF_GROUP | GR_FVF_NORMAL;
    // The stride has to agree with the format and the byte size with the vertex count, because the
    // loops below step through raw bytes.
    if ((g.fvf & need) != need || (g.fvf & GR_FVF_DIFFUSE) || g.stride != GrFvfGetVertexSize(g.fvf & 0xFFFF) ||
        g.vertices.size() != size_t(g.vertexCount) * g.stride)
      return refuse("a geoset's vertex format");
    // Only index list 0 has to hold triangles; lists 1 and 2 may be empty.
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
      // The low byte of the group word picks the skin group. The copy avoids an unaligned read
      // from the vertex bytes.
      uint32_t group;
      std::memcpy(&group, g.vertices.data() + size_t(v) * g.stride + kGroupWordOffset, 4);
      if ((group & 0xFF) >= g.groupCount) return refuse("a vertex names no skin group");
    }
    if (g.seams.size() != size_t(g.seamCount) * 3) return refuse("a geoset's seam entries");
    for (uint32_t s = 0; s < g.seamCount; ++s) {
      const uint32_t v = g.seams[s * 3];
      // Vertex numbers must rise strictly, so one forward walk can use up all entries: 3, 7, 9
      // passes, while 3, 7, 7 is refused.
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
      // Emitters with the same place keep the order in which the part stores them.
      std::stable_sort(own.begin(), own.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
      for (const auto& [place, e] : own) set->emitters.push_back(part->m_cloudEmitters[e]);
      for (uint32_t o = 0; o < obstacleCount; ++o) {
        set->obstacles.push_back(part->m_obstacles[firstObstacle + o]);
        set->obstacleTypes.push_back(part->m_obstacleTypes[firstObstacle + o]);
      }
    }
    // Obstacles lie in cloud order, so this moves on for a dropped cloud too; otherwise the next
    // cloud would take that cloud's obstacles.
    firstObstacle += obstacleCount;
  }
  for (uint32_t c = 0; c < clothCount; ++c) {
    const char* fault = nullptr;
    ClothView v;
    // The result needs no test, because the same record was viewed successfully in the checks
    // above.
    ViewCloth(part, c, &v);
    int32_t s = FindSet(part, Load32(v.p + MDL_CLOTH_OFS_MATERIAL), clothTrack[c], &fault);
    if (s == -2) {
      Restore(snapshot);
      return refuse(fault);
    }
    // A result of -1 drops this cloth alone and the part goes on.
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
    // A cloud or cloth may have created the set, which then has no vertex format until its first
    // geoset supplies one.
    if (set->geosets.empty() && set->fvf == 0) {
      set->fvf = g.fvf;
      set->stride = g.stride;
    } else if (set->fvf != g.fvf) {
      Restore(snapshot);
      return refuse("two vertex formats in one combined set");
    }
    // The sum is taken in 64 bits so it cannot wrap before the comparison. With 65536 vertices the
    // highest index is 65535, which still fits 16 bits.
    if (uint64_t(set->vertexTotal) + g.vertexCount > kMaxSetVertices) {
      Restore(snapshot);
      return refuse("a combined set would pass 65536 vertices");
    }
    set->geosets.push_back({part, &g, {}, {}});
    set->vertexTotal += g.vertexCount;
    for (unsigned l = 0; l < 3; ++l) set->indexTotals[l] += uint32_t(g.Indices(l).size());
  }
  // Merged only once the part is accepted: a refused part must not pass on its flags, one of which
  // decides whether later materials are dropped.
  m_geom->m_classFlags |= part->m_classFlags;
  m_geom->m_geometryFlags |= part->m_geometryFlags;
  return true;
}


bool Combiner::Fail(const char* what) {
  CFileDisplayName display(m_skel->Name());
  LogMsgA(2, "Model combine: '%S' cannot be combined: %s", display.Get(), what);
  return false;
}

// Every return of false comes before the first write to the geometry's tables or the skeleton's
// animations. A new check that can fail belongs above the path lists.
bool Combiner::Build() {
  const bool composite = m_geom->m_geometryFlags & MODEL_GEOMETRY_FLAG_COMPOSITE;
  // Steps 4 to 8.
  Skin skin;
  SkinGroups(m_sets, m_skel, &skin);
  const auto& remap = skin.remap;

  // Step 9: visibility lists (indexed by the skeleton's tracks).
  std::vector<std::vector<std::array<uint32_t, 2>>> visLists(m_skel->m_visTracks.size());
  if (!composite) {
    for (uint32_t a = 0; a < m_skel->m_actionPoints.size(); ++a) {
      // Word 5 holds the track one up, with 0 for none, so a value of 1 lands in list 0. A track
      // the skeleton lacks is passed over without a fault.
      const auto& ap = m_skel->m_actionPoints[a];
      if (ap[0] && ap[5] && ap[5] - 1 < visLists.size()) visLists[ap[5] - 1].push_back({3, a});
    }
  }
  {
    // Numbers the objects before they exist, so these loops must match the later order: at most
    // one geoset per set, and cloths and clouds counted on across all sets.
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
      // The index advances even for a set without a track; otherwise the entries of later sets
      // would point at the wrong cloths.
      for (size_t k = 0; k < set->cloths.size(); ++k, ++clothIndex)
        if (list) list->push_back({4, clothIndex});
      for (size_t k = 0; k < set->clouds.size(); ++k, ++cloudIndex)
        if (list) list->push_back({2, cloudIndex});
    }
    // Each emitter stores its cloud's index in one byte, which reaches 0 to 255.
    if (cloudIndex > 256) return Fail("more than 256 clouds");
  }

  // Steps 10 and 11.
  if (const char* fault = Transforms(m_sets, m_skel, composite, &skin)) return Fail(fault);
  const auto& emitterActPtMap = skin.emitterActPtMap;


  // Step 13: path lists.
  auto fillList = [](const PathList& list, MdlStringList* out) {
    out->Clear();
    for (const std::u16string& p : list.paths) {
      // The start is noted before the characters go in, and each path ends with a zero: "ab" and
      // "c" start at 0 and 3 and take 5 characters.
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
  // Counts on from the layered pass into the binary one, which keeps the numbering FindSet
  // expects: two layered sets and one binary set become 0, 1 and 2.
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
      // Values are not part of the set's key, so merged materials may differ in them; the result
      // starts from 0 instead of one part's value.
      out.layerValue.Add(0);
      out.layerOp.Add(m.layerOp[i]);
      // Only the path index bits are replaced with the combined index; the upper bits keep what
      // the part stored.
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
    // Constants are addressed by range, so the copied material needs the range they take in the
    // combined table, not the one in its part.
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
    // Key 0 names no animation, so it is not collected.
    for (unsigned i = 0; i < out.layerKey.Count(); ++i)
      if (out.layerKey[i]) named.push_back(out.layerKey[i]);
    for (unsigned i = 0; i < out.values.Count(); ++i)
      if (out.values[i].key) named.push_back(out.values[i].key);
    std::vector<MdlSecondary> kept;
    // Keeps the skeleton's order and drops every animation whose key no combined material uses.
    for (const MdlSecondary& a : m_skel->m_secondaries)
      if (std::find(named.begin(), named.end(), a.key) != named.end()) kept.push_back(a);
    m_skel->m_secondaries = std::move(kept);
  }

  // Steps 16 to 18.
  BuildGeosets(m_sets, &skin, m_geom);
  m_geom->m_visLists = std::move(visLists);


  // Step 19: clouds, then emitters, then obstacles, set by set.
  {
    std::vector<std::array<uint32_t, 22>> clouds;
    std::vector<std::array<uint32_t, 20>> emitters;
    std::vector<uint8_t> emitterCloud, emitterPlace;
    std::vector<std::array<uint32_t, 5>> obstacles;
    std::vector<uint32_t> obstacleTypes;
    // Counts emitters across all sets and indexes the map made by Transforms, while e starts again
    // in each set, whose own list holds its clouds' emitters back to back.
    uint32_t n = 0;
    for (auto& set : m_sets) {
      size_t e = 0;
      for (auto [part, c] : set->clouds) {
        auto cloud = part->m_clouds[c];
        // Replaces the skeleton's transform index with the matrix index. Zero and negative values
        // are not remapped, matching the check in CollectPart.
        if (int32_t(cloud[1]) > 0) cloud[1] = uint32_t(remap[cloud[1]].matrix);
        cloud[2] = set->resultMtl;
        const uint32_t cloudIndex = uint32_t(clouds.size());
        clouds.push_back(cloud);
        for (uint32_t k = 0; k < cloud[20]; ++k, ++e, ++n) {
          auto emitter = set->emitters[e];
          // Only the low byte changes: 0x1234 with a mapped value of 7 becomes 0x1207.
          emitter[4] = (emitter[4] & ~0xFFu) | emitterActPtMap[n];
          emitters.push_back(emitter);
          emitterCloud.push_back(uint8_t(cloudIndex));
        }
      }
      obstacles.insert(obstacles.end(), set->obstacles.begin(), set->obstacles.end());
      obstacleTypes.insert(obstacleTypes.end(), set->obstacleTypes.begin(), set->obstacleTypes.end());
    }
    // Sorts positions instead of the emitters themselves, so the cloud numbers can be put in the
    // same order afterwards.
    std::vector<uint32_t> order(emitters.size());
    for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](uint32_t a, uint32_t b) { return (emitters[a][4] & 0xFF) < (emitters[b][4] & 0xFF); });
    // Gives each emitter its place within its own cloud after the sort: if the sorted emitters
    // belong to clouds 0, 1, 0, their places are 0, 0, 1.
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
      // The part is shared and const, so the indices are rewritten in a copy.
      std::vector<uint8_t> record(v.p, v.p + v.bytes);
      auto store = [&](size_t at, uint32_t value) { std::memcpy(record.data() + at, &value, 4); };
      store(MDL_CLOTH_OFS_MATERIAL, set->resultMtl);
      // Each id is read from the part's record and written to the copy, so no value is remapped
      // twice.
      for (uint32_t i = 0; i < v.n1; ++i)
        store(v.ids + 4 * i, uint32_t(remap[Load32(v.p + v.ids + 4 * i)].matrix));
      for (uint32_t k = 0; k < v.colliders; ++k) {
        const size_t at = v.collidersAt + MDL_CLOTH_COLLIDER_BYTES * k + 4;
        store(at, uint32_t(remap[Load32(v.p + at)].matrix));
      }
      // Records start on whole words: one of 10 bytes takes 3 words, the next starts 12 bytes
      // later, and the spare bytes are zero. The list below keeps the exact length, without the
      // padding.
      const size_t offset = m_geom->m_clothWords.size() * 4;
      m_geom->m_clothWords.resize(m_geom->m_clothWords.size() + (v.bytes + 3) / 4, 0);
      std::memcpy(reinterpret_cast<uint8_t*>(m_geom->m_clothWords.data()) + offset, record.data(), v.bytes);
      m_geom->m_cloths.push_back({offset, v.bytes});
    }
  }

  // Step 12, last: nothing can fail any more, so the skeleton is only ever
  // rewritten for a combination that is built.
  RewriteSkeleton(m_skel, &skin);

  // Step 21.
  m_geom->m_lightnings.clear();
  m_geom->m_lightningSources.clear();
  m_geom->m_lightningTargets.clear();
  if (m_geom->m_geometryFlags & MODEL_GEOMETRY_FLAG_ROOT_GROUP) m_geom->m_groupCount = skin.matrices;
  return true;
}

}  // namespace

// Expects an empty target geometry on the interactive thread and room for partCount results. Parts
// that are refused do not make it fail; only a fault in Build does.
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
    // A part made for another skeleton is skipped without a log line, and its result stays 0.
    if (part->m_modelSignature != skeleton->m_modelSignature || part->m_visSignature != skeleton->m_visSignature)
      continue;
    // The result is the part's class flags, so an accepted part that has none also reports 0.
    if (combiner.CollectPart(part)) partResults[i] = part->m_classFlags;
  }
  const bool built = combiner.Build();
  MdlGeometryUpdateWorldSlotCount(geometry);
  if (!built) {
    // With no combined model, no part counts as used, even if its collection succeeded.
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
