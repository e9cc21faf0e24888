// The working records of model combining (mdlcombine.cpp, the sets and the
// tables; mdlcombineskin.cpp, the skin groups, seams, the skeleton rewrite and
// the geosets). Used by those two files only.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/model/mdldata.h"
#include "engine/model/mdlformat.h"

namespace MdlCombine {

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

inline uint32_t Load32(const uint8_t* p) {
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

inline bool ViewCloth(const CModelGeometry* g, uint32_t index, ClothView* v) {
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


// One record per skeleton transform.
struct Remap {
  uint32_t flags = 0;      // the new flags word
  uint32_t boneFlags = 0;  // 0 unused, 1 skinned, 2 kept without a matrix
  int32_t newIndex = -1;
  int32_t matrix = -1;
  uint32_t actionPtCount = 0;
};

using Sets = std::vector<std::unique_ptr<ComboSet>>;

// What the skinning steps hand to the later ones.
struct Skin {
  std::vector<Remap> remap;
  std::vector<SeamVertex> seams;
  std::vector<SeamCmd> cmds;
  std::vector<uint32_t> stack;  // the matrix stack after the last kept transform
  uint32_t kept = 0, matrices = 0;
  std::vector<std::array<uint32_t, 6>> actionPoints;  // sorted by transform
  std::vector<uint32_t> emitterActPtMap;              // per emitter in set order
};

// The skin group of a set for up to four transform ids (found or made).
uint32_t FindGroup(ComboSet* set, uint32_t count, const uint32_t* ids);
// The transform use table, skin groups, vertex runs and seams, the seam
// skinning and the group numbering.
void SkinGroups(const Sets& sets, const CModelSkeleton* skel, Skin* skin);
// Action points (the skeleton's unless composite, then the emitters) and the
// transform pruning with the stack program. A fault of the combination as a
// whole comes back as its text; null when it can be built.
const char* Transforms(const Sets& sets, const CModelSkeleton* skel, bool composite, Skin* skin);
// Vertices, index lists and geosets (handles and records) into geom.
void BuildGeosets(const Sets& sets, Skin* skin, CModelGeometry* geom);
// The skeleton and its lineage take the kept transforms, action points and
// the final stack depth.
void RewriteSkeleton(CModelSkeleton* skel, Skin* skin);

}  // namespace MdlCombine
