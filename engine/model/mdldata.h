// The shared data of model files: one skeleton and one geometry per file name,
// kept in a cache, counted by their users (models, composite copies, lineage
// references) and kept a while after the last user went.
//
// Everything in memory is filled field by field from the file image, which the
// loader releases after the parse: nothing here points into it. Variable-sized
// key data is copied into 32-bit word arrays (every key field is 4 bytes wide),
// and records address it by word index.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "base/rtl/array.h"
#include "base/rtl/hash.h"
#include "base/rtl/list.h"
#include "base/rtl/types.h"
#include "engine/model/mdlformat.h"
#include "engine/model/mdlmatbuild.h"
#include "engine/model/mdlmtlset.h"

struct HandleRec;

enum : uint32_t {
  MODEL_DATA_SKELETON = 0,
  MODEL_DATA_GEOMETRY = 1,
};

// Skeleton flags (m_skeletonFlags).
enum : uint32_t {
  MODEL_SKELETON_FLAG_IMPOSTOR = 0x1,
  MODEL_SKELETON_FLAG_ANIMATED = 0x2,
  MODEL_SKELETON_FLAG_COMPOSITED = 0x4,
};

// Geometry flags (m_geometryFlags).
enum : uint32_t {
  MODEL_GEOMETRY_FLAG_ROOT_GROUP = 0x1,
  MODEL_GEOMETRY_FLAG_EFFECTS = 0x2,  // clouds, cloths or lightnings
  MODEL_GEOMETRY_FLAG_RESERVE_TEX_IDENTITY_TRANSFORM = 0x4,
  MODEL_GEOMETRY_FLAG_RESERVE_TEX_PROJECTION_TRANSFORM = 0x8,
  MODEL_GEOMETRY_FLAG_COMPOSITE = 0x10,
  MODEL_GEOMETRY_FLAG_CLASS_1000 = 0x20,
  MODEL_GEOMETRY_FLAG_PLAIN_PATH = 0x40,
};

// The path geosets of the debug views (mdldebug.h): two vertical, two flat and
// the single points' squares.
constexpr unsigned MDL_DEBUG_PATH_GEOSETS = 5;

constexpr float MODEL_DEFAULT_CYLINDER_RADIUS = 36.0f;
constexpr float MODEL_DEFAULT_CYLINDER_TOP = 72.0f;

class CModelData {
 public:
  CModelData(uint32_t kind, const wchar* name);
  virtual ~CModelData();
  CModelData(const CModelData&) = delete;
  CModelData& operator=(const CModelData&) = delete;

  // Frees the loaded contents and returns to the empty state.
  virtual void Clear() = 0;
  const wchar* Name() const { return m_name.Data(); }

  uint32_t m_kind;
  TArray<wchar> m_name;  // terminated
  uint32_t m_instanceCount = 0;
  void* m_block = nullptr;  // owned memory block, freed with the contents
  uint32_t m_blockBytes = 0;
  uint32_t m_expiry = 0;
  bool m_loading = false;  // its load is running (a lineage may name it again)
  THashLink<CModelData> m_cacheLink;
  TLink<CModelData> m_unusedLink;
};

struct MdlCylinder {
  float radius, top, bottom;
};

struct MdlEvent {
  uint32_t kind;
  float time;  // seconds
};

struct MdlSequence {
  uint32_t id;
  uint32_t lineage;
  int32_t start, end;
  float value;
  int32_t loopStart;
  uint32_t eventCount;
  uint32_t firstEvent;  // index into m_events
};

// Word-indexed key data lives in CModelSkeleton::m_words.
struct MdlBone {
  float pivot[3];
  uint32_t flags;
  uint32_t translationCount, rotationCount, scaleCount;
  uint32_t keys;  // t times, 3t floats, r times, 4r floats, s times, 3s floats
  // Which tracks share an earlier track's key times (MDL_BONE_TIMES_*), marked
  // by the loader from the keys (MdlBoneSharedTimes): the pose then takes the
  // earlier track's key position instead of searching again. 0 (a bone built
  // by hand) searches every track, with the same results.
  uint32_t sharedTimes = 0;
};
enum : uint32_t {
  MDL_BONE_TIMES_R_FROM_T = 1,  // rotation times are the translation times (2 keys or more)
  MDL_BONE_TIMES_S_FROM_T = 2,  // scale times are the translation times (2 keys or more)
  MDL_BONE_TIMES_S_FROM_R = 4,  // scale times are the rotation times, not the translation times
};

struct MdlVisTrack {
  uint32_t word, count, defaultState;
  uint32_t times;  // count i32 times
};

struct MdlDeformer {
  uint32_t word, sequenceId, subId, count;
  uint32_t bones;  // count bone numbers
};

struct MdlSecondary {
  float base[3];
  uint32_t flags, key;
  uint32_t translationCount, scaleCount;
  uint32_t keys;  // a times, 3a floats, b times, 3b floats
};

// {u32 key, u32 k, k times, k values}; the values of 5-byte blocks are k bytes
// (padded to whole words).
struct MdlKeyBlock {
  uint32_t key, count;
  uint32_t times;
  uint32_t values;
};

struct MdlSoundBody {
  int32_t time;
  uint32_t path;
  float distance;
  int16_t offset[3];
};

struct MdlKeyTableEntry {
  uint32_t name, word, key;
};

struct MdlAttachment {
  int32_t time;
  uint32_t skip, file;
};

class CModelSkeleton final : public CModelData {
 public:
  explicit CModelSkeleton(const wchar* name);
  ~CModelSkeleton() override;
  void Clear() override;
  // Whether the skeleton has sequences (a loaded, usable skeleton).
  bool IsValid() const { return !m_sequences.empty(); }

  const uint32_t* Words(uint32_t index) const { return m_words.data() + index; }
  const float* Floats(uint32_t index) const {
    return reinterpret_cast<const float*>(m_words.data() + index);
  }

  uint32_t m_skeletonFlags = 0;
  uint32_t m_fileFlags = 0;
  uint32_t m_modelSignature = 0, m_visSignature = 0, m_classFlags = 0;
  MdlCylinder m_cylinders[3];
  uint32_t m_linkId = 0;
  float m_scale = 1.0f;
  float m_impostorDistance = 0;
  int32_t m_finalPops = 0;
  int32_t m_boneWord = 0;
  uint32_t m_secondaryWord = 0;

  std::vector<uint32_t> m_words;
  std::vector<MdlSequence> m_sequences;
  std::vector<MdlEvent> m_events;
  std::vector<uint32_t> m_soundSequences;
  std::vector<MdlSoundBody> m_soundBodies;
  std::vector<MdlKeyTableEntry> m_keyTable;
  std::vector<MdlBone> m_bones;
  std::vector<MdlVisTrack> m_visTracks;
  std::vector<MdlSecondary> m_secondaries;
  std::vector<MdlKeyBlock> m_colourTracks, m_cloudScales, m_scalarTracks, m_byteTracks,
      m_vectorTracks;
  std::vector<MdlDeformer> m_deformers;
  std::vector<MdlAttachment> m_attachments;
  std::vector<std::array<uint32_t, 6>> m_actionPoints;  // 24-byte records as words
  MdlStringList m_soundNames;       // chunk 4006
  MdlStringList m_lineageNames;     // chunk 4008
  MdlStringList m_attachmentNames;  // chunk 4014
  std::vector<CModelSkeleton*> m_lineage;
  CModelSkeleton* m_parent = nullptr;
};

// A light animation: four tracks, their times in units of 10 microseconds.
struct MdlLightAnim {
  uint32_t lightId, word;
  uint32_t counts[4];   // colour, intensity, first and second distance keys
  uint32_t times[4];    // word index of each track's times
  uint32_t values[3];   // word index of the float tracks' values (1..3)
  uint32_t colours;     // byte index into m_bytes: 3 bytes per colour key
};

struct MdlGeoset {
  uint16_t material = 0, flags = 0;
  uint32_t indexCounts[3] = {};  // levels 1, 2 and 4 as stored
  uint32_t vertexCount = 0;
  uint32_t fvf = 0;  // the graphics vertex format
  uint32_t stride = 0;
  uint32_t groupCount = 0, transformTotal = 0, seamCount = 0;
  std::vector<uint16_t> indices[3];  // level 2 and 4 empty when they share the previous list
  std::vector<uint8_t> vertices;
  std::vector<uint32_t> groupCounts;
  std::vector<uint32_t> transforms;
  std::vector<uint32_t> seams;  // 3 words each
  const std::vector<uint16_t>& Indices(unsigned level) const {
    return level == 2 && indices[2].empty() ? Indices(1) : level == 1 && indices[1].empty() ? indices[0] : indices[level];
  }
};

struct MdlLightning {
  uint32_t words[12];
  uint32_t firstSource, firstTarget;  // into m_lightningSources / m_lightningTargets
};

class CModelGeometry final : public CModelData {
 public:
  explicit CModelGeometry(const wchar* name);
  ~CModelGeometry() override;
  void Clear() override;
  // Whether the geometry has something to draw.
  bool HasContent() const {
    return !m_geosets.empty() || m_cloudCount || !m_cloths.empty() || !m_lightnings.empty() ||
           m_streakCount;
  }

  uint32_t m_geometryFlags = 0;
  uint32_t m_modelSignature = 0, m_visSignature = 0, m_classFlags = 0;
  uint32_t m_groupCount = 0;
  // The number of world transform slots the components use (see
  // MdlGeometryWorldSlotCount); set when the geometry is loaded or combined.
  uint32_t m_worldSlotCount = 0;
  std::vector<uint32_t> m_words;  // light animation times and float values
  std::vector<uint8_t> m_bytes;   // light animation colours
  std::vector<std::array<uint32_t, 7>> m_lights;
  std::vector<MdlLightAnim> m_lightAnims;
  MdlMaterials m_materials;
  // Cloths: expanded records copied whole, each at a word boundary.
  std::vector<uint32_t> m_clothWords;
  std::vector<MdlSpan> m_cloths;  // offset in bytes into m_clothWords
  std::vector<MdlLightning> m_lightnings;
  std::vector<std::array<uint32_t, 6>> m_lightningSources;
  std::vector<std::array<uint32_t, 4>> m_lightningTargets;
  std::vector<MdlGeoset> m_geosets;
  std::vector<HandleRec*> m_collision;  // HGrGeoset each
  // The drawable geosets (HGrGeoset), 3 × the geoset count: entry
  // level × count + k. Filled by model combining for a composite geometry.
  std::vector<HandleRec*> m_grGeosets;
  bool m_bound = false;  // the build bound the materials to the skeleton's tracks
  uint32_t m_streakCount = 0;
  std::vector<std::array<uint32_t, 4>> m_streaks;
  std::vector<std::array<uint32_t, 21>> m_streakEmitters;
  std::vector<std::vector<std::array<uint32_t, 2>>> m_visLists;
  // Clouds: 88-byte clouds, the emitters (in the order of their byte at
  // offset 16), the obstacles and their types.
  uint32_t m_cloudCount = 0;
  std::vector<std::array<uint32_t, 22>> m_clouds;
  std::vector<std::array<uint32_t, 20>> m_cloudEmitters;
  std::vector<uint8_t> m_emitterCloud;  // per emitter: its cloud
  std::vector<uint8_t> m_emitterIndex;  // per emitter: its index among its cloud's
  std::vector<std::array<uint32_t, 5>> m_obstacles;
  std::vector<uint32_t> m_obstacleTypes;
  MdlStringList m_textureNames;   // chunk 4005
  MdlStringList m_materialNames;  // chunk 4013
  // Textures (mdltex), loaded on demand and closed with the contents: one base
  // and one mip-view texture per texture path, a default and a source texture
  // per blit slot. The material sets of the geometry, oldest first (mdlmtlset).
  std::vector<HandleRec*> m_baseTexs, m_mipTexs;
  HandleRec* m_defaultBlitTexs[MODEL_NUM_TEX_BLITIDS] = {};
  HandleRec* m_sourceBlitTexs[MODEL_NUM_TEX_BLITIDS] = {};
  MdlMaterialSetList m_lMtls;
  // The debug views' geosets (mdldebug, HGrGeoset each), made on first use and
  // closed with the contents (MdlDebugFreeGeometry): the collision hulls with
  // one colour each and the path geosets (null when empty), read once from the
  // collision file; per geoset its normal-line and its vertex-group colour
  // geoset (null where it has none).
  bool m_debugCollisionRead = false, m_debugNormalsBuilt = false, m_debugGroupsBuilt = false;
  std::vector<HandleRec*> m_debugHulls;
  std::vector<uint32_t> m_debugHullColours;
  HandleRec* m_debugPaths[MDL_DEBUG_PATH_GEOSETS] = {};
  std::vector<HandleRec*> m_debugNormals, m_debugGroups;
};

// --- world transform slots

// The number of world transform slots a model of the geometry has, sized as
// the graphics model sizes them: 1 + the largest transform index over the
// components (geoset matrix indices, cloth transform ids, cloud and streak
// groups with -1 counting as the group count, every lightning at the group
// count); 0 without components. Kept with the geometry: the pose stores no
// slot at or beyond it.
inline uint32_t MdlGeometryWorldSlotCount(const CModelGeometry* geom) {
  return geom->m_worldSlotCount;
}
// Computes the count from the components and stores it. The loader and the
// combiner call it once their geometry is complete; code that edits a
// geometry's components afterwards calls it again.
void MdlGeometryUpdateWorldSlotCount(CModelGeometry* geom);

// --- the cache

// The cached data of (kind, name), or null.
CModelData* ModelDataFind(uint32_t kind, const wchar* name);
// A new empty data object inserted into the cache.
CModelData* ModelDataCreate(uint32_t kind, const wchar* name);
void ModelDataAddInstance(CModelData* data);
// Drops one user; at 0 the data is destroyed now or joins the unused list
// with an expiry of the clock + 1000 ms.
void ModelDataReleaseInstance(CModelData* data, bool destroyNow);
// Removes the data from the cache and the unused list and frees it.
void ModelDataDestroy(CModelData* data);
// Destroys every data in the unused list.
void ModelDataDestroyUnused();
// Counts, for tests.
unsigned ModelDataCacheCount();
unsigned ModelDataUnusedCount();
