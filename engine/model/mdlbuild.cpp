// The model build: the skeleton/geometry check, the level-of-detail geosets,
// the per-model parts, material sets, lights, ambient sounds and the
// permanent attachment.
#include "engine/model/mdlbuild.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/rtl/assert.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/path.h"
#include "base/rtl/prop.h"
#include "engine/gr/grbuild.h"
#include "engine/gr/grcloth.h"
#include "engine/gr/grcloud.h"
#include "engine/gr/grdevice.h"
#include "engine/gr/grgeo.h"
#include "engine/gr/grlight.h"
#include "engine/gr/grlightning.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grstreak.h"
#include "engine/gr/grtransform.h"
#include "engine/model/mdldebug.h"
#include "engine/model/mdllink.h"
#include "engine/model/mdlmodel.h"
#include "engine/model/mdlmtlset.h"
#include "engine/model/mdlname.h"
#include "engine/model/mdltex.h"
#include "engine/sound/sound.h"

namespace {

constexpr uint32_t kBoneFlagLight = 0x4000000;
// Key times are whole numbers in units of 10 microseconds, so a stored 250000 becomes 2.5 seconds.
// The ramp code casts each word to int32_t before this scaling, so a word with its top bit set
// gives a negative time instead of a huge one.
constexpr float kKeyTimeSeconds = 0.00001f;  // model time units
constexpr uint32_t kLayerFlagAnimated = 0x800;
constexpr uint32_t kSecondaryUsed = 0x20000000;
constexpr int32_t kAttachPermanent = 0x7FFFFFFF;
constexpr uint32_t kGrTransformWorld = 2;
constexpr uint32_t kGrTransformTexture = 3;
// Action-point words: a streak emitter's points A and B, the point of a
// lightning source and of a lightning target; the visibility object type of
// an action point.
constexpr uint32_t kStreakEmitterWordA = 3;
constexpr uint32_t kStreakEmitterWordB = 4;
constexpr uint32_t kLightningSourceWordPoint = 5;
constexpr uint32_t kLightningTargetWordPoint = 3;
constexpr uint32_t kVisObjectActionPoint = 3;
constexpr uint32_t kMetricCaps = 19;
constexpr uint32_t kCapsNormals = 0x100;

// Effect records are arrays of 32-bit words in which some words hold floats. This reinterprets the
// bits without converting the number: 0x3F800000 gives 1.0f. The memcpy avoids the aliasing
// trouble a pointer cast would bring.
float F(uint32_t word) {
  float f;
  memcpy(&f, &word, sizeof(f));
  return f;
}

// The count sits in bits 8 to 12, so a bone carries 0 to 31 action points; flags of 0x300 give 3.
uint32_t BoneActionPoints(const MdlBone& bone) { return (bone.flags >> 8) & 0x1F; }

// Material indices run over both lists as one range, layered first and binary after. With 3
// layered and 2 binary materials the valid indices are 0 to 4, and index 4 is binary[1].
// SecondFlags and ColourRow split the range the same way.
uint32_t MaterialCount(const CModelGeometry* geom) {
  return geom->m_materials.layered.Count() + geom->m_materials.binary.Count();
}

// The 1-based row of the key among the tracks (0: none).
uint32_t TrackRow(const std::vector<MdlKeyBlock>& tracks, uint32_t key) {
  // Key 0 means no track, so it is turned away before the search and cannot match a track whose
  // key happens to be 0.
  if (!key) return 0;
  // The first match wins when keys repeat. The result is one more than the vector index, so users
  // test it for 0 and then subtract 1.
  for (size_t i = 0; i < tracks.size(); ++i)
    if (tracks[i].key == key) return uint32_t(i + 1);
  return 0;
}

// The texture-transform slot of the key among the secondary animations, or -1.
int32_t SecondarySlot(const CModelSkeleton* skel, uint32_t key) {
  // Unlike TrackRow this returns a 0-based index, takes the first match and gives key 0 no special
  // treatment, so a secondary with key 0 can be found.
  for (size_t i = 0; i < skel->m_secondaries.size(); ++i)
    if (skel->m_secondaries[i].key == key) return int32_t(i);
  return -1;
}

uint32_t IdentitySlot(const CModelSkeleton* skel) { return uint32_t(skel->m_secondaries.size()); }
// The reserved slots follow the secondary animations. With 4 secondaries these hold slots 0 to 3;
// if the identity slot is reserved it is 4 and the projection slot is 5, otherwise the projection
// slot is 4. The slot filling in ModelBuild must keep this numbering.
uint32_t ProjectionSlot(const CModelSkeleton* skel, const CModelGeometry* geom) {
  return IdentitySlot(skel) +
         ((geom->m_geometryFlags & MODEL_GEOMETRY_FLAG_RESERVE_TEX_IDENTITY_TRANSFORM) ? 1 : 0);
}

// The material index must be below MaterialCount, since neither list access is checked here.
uint32_t SecondFlags(const CModelGeometry* geom, uint32_t material) {
  const MdlMaterials& m = geom->m_materials;
  if (material < m.layered.Count()) return m.layered[material].flags2;
  return m.binary[material - m.layered.Count()].flags2;
}
// The row is the texAnimIndex that BindGeometry fills in, so it means something only after
// binding. It is 1-based, with 0 for no colour track.
uint32_t ColourRow(const CModelGeometry* geom, uint32_t material) {
  const MdlMaterials& m = geom->m_materials;
  if (material < m.layered.Count()) return m.layered[material].texAnimIndex;
  return m.binary[material - m.layered.Count()].texAnimIndex;
}

// The chain of files whose build is running (interactive thread only).
std::vector<const CModelSkeleton*>& BuildChain() {
  // The vector is allocated once and deliberately not destroyed, so the reference stays valid for
  // the whole run, including program exit.
  static std::vector<const CModelSkeleton*>* chain = new std::vector<const CModelSkeleton*>;
  return *chain;
}

}  // namespace

// Tests the pair before anything is created and changes neither object. It stops at the first
// failure, with reason pointing at a string literal; on success reason is left as it was. The
// builders below index arrays with many of the values tested here and do not test them again, so a
// new index used there needs its test here.
bool MdlBuildCheck(const CModelSkeleton* skel, const CModelGeometry* geom, bool fileSkeleton,
                   const char** reason) {
  auto fail = [reason](const char* why) {
    *reason = why;
    return false;
  };
  // Lights: one per bone with the light flag.
  uint32_t lightBones = 0, boneActionPoints = 0;
  for (const MdlBone& bone : skel->m_bones) {
    if (bone.flags & kBoneFlagLight) ++lightBones;
    // The sum over all bones is the number of action points that bones carry. It can differ from
    // the size of m_actionPoints, which is why the tests below use one or the other, depending on
    // whether a bone has to carry the point.
    boneActionPoints += BoneActionPoints(bone);
  }
  // Only too few lights is an error; lights beyond the number of light bones are accepted.
  if (lightBones > geom->m_lights.size()) return fail("more light bones than lights");
  // Particle emitters hang on action points that the pose reaches.
  for (const auto& e : geom->m_cloudEmitters)
    if ((e[MDL_EMITTER_WORD_ACTION_POINT] & 0xFF) >= boneActionPoints)
      return fail("emitter on an action point no bone carries");
  // Streak emitters: the first point, on which the pose places the emitter,
  // is carried by a bone, in ascending order (the pose walks them with one
  // cursor); the second only has to exist.
  const size_t points = skel->m_actionPoints.size();
  for (size_t i = 0; i < geom->m_streakEmitters.size(); ++i) {
    const auto& e = geom->m_streakEmitters[i];
    if (e[kStreakEmitterWordA] >= boneActionPoints)
      return fail("streak emitter on an action point no bone carries");
    if (e[kStreakEmitterWordB] >= points) return fail("streak emitter's second action point");
    // Equal neighbours are allowed: points 2, 2, 5 pass, while 2, 5, 4 fail at the third emitter.
    if (i && e[kStreakEmitterWordA] < geom->m_streakEmitters[i - 1][kStreakEmitterWordA])
      return fail("streak emitters out of order");
  }
  // Lightning ends and visibility objects name action points of the skeleton.
  for (const MdlLightning& l : geom->m_lightnings) {
    // Word 10 counts the sources and word 11 the targets. Both kinds lie in arrays shared by all
    // the lightnings, each record starting at its own firstSource and firstTarget.
    for (uint32_t s = 0; s < l.words[10]; ++s)
      if (geom->m_lightningSources[l.firstSource + s][kLightningSourceWordPoint] >= points)
        return fail("lightning source action point");
    for (uint32_t t = 0; t < l.words[11]; ++t)
      if (geom->m_lightningTargets[l.firstTarget + t][kLightningTargetWordPoint] >= points)
        return fail("lightning target action point");
  }
  for (const auto& list : geom->m_visLists)
    for (const auto& object : list)
      if (object[0] == kVisObjectActionPoint && object[1] >= points)
        return fail("visibility object action point");
  // Materials named by components.
  const uint32_t materials = MaterialCount(geom);
  // ModelBuild uses these indices directly on the material set's array, so an index at or past the
  // count has to be stopped here.
  for (const MdlGeoset& g : geom->m_geosets)
    if (g.material >= materials) return fail("geoset material");
  for (uint32_t c = 0; c < geom->m_cloths.size(); ++c)
    if (MdlClothMaterial(geom, c) >= materials) return fail("cloth material");
  for (const MdlLightning& l : geom->m_lightnings)
    if (l.words[1] >= materials) return fail("lightning material");
  for (const auto& s : geom->m_streaks)
    if (s[1] >= materials) return fail("streak material");
  // Cloth colliders name world slots the model has.
  const uint32_t slots = MdlGeometryWorldSlotCount(geom);
  // The collider block has no stored offset, so its place is worked out from the counts in the
  // record head. The fields are read with memcpy because the code works from byte offsets, which
  // need not be aligned for their type.
  for (const MdlSpan& span : geom->m_cloths) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(geom->m_clothWords.data()) + span.offset;
    uint32_t n0, n1, locks, colliders;
    memcpy(&n0, p + MDL_CLOTH_OFS_N0, 4);
    memcpy(&n1, p + MDL_CLOTH_OFS_N1, 4);
    memcpy(&locks, p + MDL_CLOTH_OFS_LOCK_COUNT, 4);
    memcpy(&colliders, p + MDL_CLOTH_OFS_COLLIDERS, 4);
    uint16_t v;
    memcpy(&v, p + MDL_CLOTH_OFS_VERTEX_COUNT, 2);
    uint32_t indices1;
    memcpy(&indices1, p + MDL_CLOTH_OFS_INDICES1, 4);
    // With the all-words flag the block holds one word per vertex, otherwise one per locked
    // vertex. ModelBuildCloths makes the same choice when it copies the block.
    const uint32_t words = (p[MDL_CLOTH_OFS_FLAGS] & MDL_CLOTH_FLAG_ALL_WORDS) ? v : locks;
    // Adds up the blocks ahead of the colliders: head, group counts, transforms, words, vertices
    // and 16-bit indices. With n0 = 2, n1 = 3, 4 words and 6 indices, the word blocks take 36
    // bytes and the indices 12, besides head and vertices. The sum has to follow the order of the
    // Copy calls in ModelBuildCloths.
    const size_t at = MDL_CLOTH_HEAD_BYTES + 4 * (size_t(n0) + n1 + words) +
                      size_t(v) * (MDL_CLOTH_VERTEX_BASE_BYTES +
                                   MDL_CLOTH_TEXSET_BYTES * p[MDL_CLOTH_OFS_TEXSETS]) +
                      2 * size_t(indices1);
    for (uint32_t c = 0; c < colliders; ++c) {
      uint32_t slot;
      // The slot is the second word of a collider, hence the extra 4 bytes; ModelBuildCloths hands
      // the same word to GrClothAddCollider as w[1].
      memcpy(&slot, p + at + MDL_CLOTH_COLLIDER_BYTES * c + 4, 4);
      if (slot >= slots) return fail("cloth collider slot");
    }
  }
  // A composited skeleton that combining has not rewritten.
  if (fileSkeleton && (skel->m_fileFlags & 1)) return fail("composited skeleton");
  // Layers with a generated coordinate source and an animated transform.
  const MdlMaterials& m = geom->m_materials;
  for (uint32_t j = 0; j < m.layerFlags.Count(); ++j)
    if (m.layerTexArray[j] < 0 && (m.layerFlags[j] & kLayerFlagAnimated) &&
        SecondarySlot(skel, m.layerKey[j]) < 0)
      return fail("layer animation missing");
  // A value whose key matches no secondary falls back to a reserved slot, projection if flag bit 0
  // is set and identity if not. The geometry must have reserved that slot, because BindGeometry
  // makes the same choice without testing the flag.
  for (const MdlBinaryValue& v : m.values) {
    if (SecondarySlot(skel, v.key) >= 0) continue;
    const uint32_t need = (v.flags & 1) ? MODEL_GEOMETRY_FLAG_RESERVE_TEX_PROJECTION_TRANSFORM
                                        : MODEL_GEOMETRY_FLAG_RESERVE_TEX_IDENTITY_TRANSFORM;
    if (!(geom->m_geometryFlags & need)) return fail("reserved transform slot missing");
  }
  // Effect parameters the graphics objects assert.
  for (const auto& e : geom->m_cloudEmitters) {
    // Writing the test as !(x > 0) also rejects NaN, which x <= 0 would let through.
    if (!(F(e[MDL_EMITTER_WORD_PERIOD]) > 0) || !(F(e[18]) > 0))
      return fail("emitter period or mass");
    // Each listed word is the low end of a range whose high end is the next word, such as 7 and 8,
    // which ModelBuildClouds passes on as one Vec2. Equal ends are fine; a reversed or NaN pair
    // fails.
    for (unsigned w : {7u, 12u, 14u, 16u, 18u})
      if (!(F(e[w]) <= F(e[w + 1]))) return fail("emitter range");
  }
  for (const MdlLightning& l : geom->m_lightnings) {
    if (!(F(l.words[2]) <= F(l.words[3]))) return fail("lightning lifetime");
    if (l.words[5] < 1) return fail("lightning segments");
    for (uint32_t s = 0; s < l.words[10]; ++s) {
      const auto& src = geom->m_lightningSources[l.firstSource + s];
      if (!(F(src[2]) <= F(src[3]))) return fail("lightning source range");
    }
    for (uint32_t t = 0; t < l.words[11]; ++t) {
      const auto& dst = geom->m_lightningTargets[l.firstTarget + t];
      if (!(F(dst[1]) <= F(dst[2]))) return fail("lightning target range");
    }
  }
  for (const auto& e : geom->m_streakEmitters)
    if (!(F(e[17]) > 0) || !(F(e[18]) > 0)) return fail("streak emitter periods");
  // Word 15 switches the flipbook on. When it is zero, words 16 to 19 must be zero too, as
  // ModelBuildClouds would otherwise drop them without a word. A negative scale in word 4 is also
  // refused.
  for (const auto& c : geom->m_clouds)
    if (F(c[4]) < 0 || (!c[15] && (c[16] || c[17] || c[18] || c[19]))) return fail("cloud");
  return true;
}

// ------------------------------------------------------------------ geosets

void GeometryBuildGeosets(CModelGeometry* geom) {
  // The geosets belong to the geometry, not to one model, so a later build with the same geometry
  // reuses them. ModelFreeParts leaves them alone for that reason.
  if (!geom->m_grGeosets.empty() || geom->m_geosets.empty()) return;
  const size_t n = geom->m_geosets.size();
  // One flat array holds three runs of n handles: level 1 at k, level 2 at n + k and level 4 at 2n
  // + k. With 5 geosets, geoset 2 has its handles at 2, 7 and 12. BuildParts relies on the first
  // run being level 1.
  geom->m_grGeosets.assign(3 * n, nullptr);
  for (size_t k = 0; k < n; ++k) {
    const MdlGeoset& g = geom->m_geosets[k];
    const std::vector<uint16_t>& i1 = g.Indices(0);
    HandleRec* level1 = GrGeosetCreateGrouped(
        g.vertexCount, g.fvf, g.vertices.data(), uint32_t(i1.size()), i1.data(), g.groupCount,
        g.groupCounts.data(), uint32_t(g.transforms.size()), g.transforms.data(), 0);
    HandleRec* level2;
    // Equal index counts are taken to mean the same index list, so no new geoset is made. The
    // duplicated handle still gives this level an entry of its own in the array.
    if (g.indexCounts[1] == g.indexCounts[0]) {
      level2 = HandleDuplicate(level1);
    } else {
      const std::vector<uint16_t>& i2 = g.Indices(1);
      level2 = GrGeosetCreateWithIndices(level1, uint32_t(i2.size()), i2.data(), 0);
    }
    HandleRec* level4;
    // This compares with level 2, not level 1, so a level 4 that adds no further reduction shares
    // whatever level 2 uses. When a new geoset is needed it is still derived from level 1.
    if (g.indexCounts[2] == g.indexCounts[1]) {
      level4 = HandleDuplicate(level2);
    } else {
      const std::vector<uint16_t>& i4 = g.Indices(2);
      level4 = GrGeosetCreateWithIndices(level1, uint32_t(i4.size()), i4.data(), 0);
    }
    geom->m_grGeosets[k] = level1;
    geom->m_grGeosets[n + k] = level2;
    geom->m_grGeosets[2 * n + k] = level4;
  }
}

// ------------------------------------------------------------------ components

namespace {

// The cloud record words onto GrCloudCreate's parameters: word 1 the
// transform index (negative: the group count), word 4 the scale, words 7..9
// the force, 10..12 the acceleration, word 6 the drag, words 13..14 the
// lifetime, no rebirth, word 0 the flags.
bool ModelBuildClouds(CModel* m) {
  const CModelGeometry* geom = m->m_geom;
  const CModelSkeleton* skel = m->m_skel;
  // Running start into the obstacle arrays that all clouds share. If the first two clouds have 2
  // and 3 obstacles, the third starts at 5, so the clouds must be visited in record order.
  uint32_t obstacle = 0;
  for (const auto& c : geom->m_clouds) {
    // A negative index selects the group just past the model's own, the one ModelBuild sets to
    // identity when the geometry has the root group flag. Lightnings and streaks use the same
    // index.
    const int32_t group = int32_t(c[1]) < 0 ? int32_t(geom->m_groupCount) : int32_t(c[1]);
    HandleRec* cloud = GrCloudCreate(group, F(c[4]), Vec3{F(c[7]), F(c[8]), F(c[9])},
                                     Vec3{F(c[10]), F(c[11]), F(c[12])}, F(c[6]), F(c[13]),
                                     F(c[14]), 0.0f, nullptr, c[0]);
    if (!cloud) return false;
    // Storing the handle at once lets ModelFreeParts close it if a later step fails. It also keeps
    // m_clouds in record order, which the emitters below depend on to find their cloud by index.
    m->m_clouds.push_back(cloud);
    // Scale keys.
    if (c[3]) {
      // The loop has no early exit, so the last block with the key wins, unlike the first match in
      // TrackRow. A missing key is only logged, and the cloud is still built without a scale ramp.
      const MdlKeyBlock* found = nullptr;
      for (const MdlKeyBlock& b : skel->m_cloudScales)
        if (b.key == c[3]) found = &b;
      if (!found) {
        CFileDisplayName display(skel->Name());
        LOG_MSG_ONCE_A(2, "%S: missing cloud scale anim", display.Get());
      } else if (found->count) {
        std::vector<float> times(found->count);
        // times and values are offsets into the skeleton's shared word array, not pointers.
        for (uint32_t k = 0; k < found->count; ++k)
          times[k] = float(int32_t(skel->m_words[found->times + k])) * kKeyTimeSeconds;
        GrCloudSetScaleRamp(cloud, found->count, times.data(), skel->Floats(found->values));
      }
    }
    // Obstacles: word 21 of the shared arrays, continuing from the previous cloud.
    if (c[21]) {
      std::vector<MathPlane> planes(c[21]);
      std::vector<float> drags(c[21]);
      for (uint32_t k = 0; k < c[21]; ++k) {
        // Words 0 to 3 are the plane and word 4 its drag. The obstacle types come from a separate
        // array that uses the same index, so both have to advance together.
        const auto& o = geom->m_obstacles[obstacle + k];
        planes[k] = {F(o[0]), F(o[1]), F(o[2]), F(o[3])};
        drags[k] = F(o[4]);
      }
      GrCloudSetObstacles(cloud, c[21], planes.data(), geom->m_obstacleTypes.data() + obstacle,
                          drags.data());
      obstacle += c[21];
    }
    if (c[15]) GrCloudSetFlipbook(cloud, c[15], c[16], c[17], c[18], F(c[19]));
    // Colour keys of the material's colour row.
    const uint32_t row = ColourRow(geom, c[2]);
    // The ramp needs bit 0 of the material's second flags as well as a valid row. The row is
    // tested for 0 first because row - 1 would wrap around.
    if ((SecondFlags(geom, c[2]) & 1) && row && row <= skel->m_colourTracks.size()) {
      const MdlKeyBlock& track = skel->m_colourTracks[row - 1];
      if (track.count) {
        std::vector<float> times(track.count);
        for (uint32_t k = 0; k < track.count; ++k)
          times[k] = float(int32_t(skel->m_words[track.times + k])) * kKeyTimeSeconds;
        GrCloudSetColorRamp(cloud, track.count, times.data(), skel->Words(track.values));
      }
    }
  }
  // Emitters, in sorted order; kinds 3 and 4 swap, above 4 is 4.
  static const uint32_t kKind[5] = {0, 1, 2, 4, 3};
  for (size_t e = 0; e < geom->m_cloudEmitters.size(); ++e) {
    const auto& w = geom->m_cloudEmitters[e];
    // m_emitterCloud runs parallel to m_cloudEmitters and gives the cloud each emitter belongs to.
    // An index without a cloud fails the whole build.
    const uint32_t cloud = geom->m_emitterCloud[e];
    if (cloud >= m->m_clouds.size()) return false;
    // The bound is tested before the five-entry table is read. Kind 4 becomes 3 through the table,
    // while kind 7 becomes 4 without touching it.
    const uint32_t kind = w[MDL_EMITTER_WORD_KIND] > 4 ? 4 : kKind[w[MDL_EMITTER_WORD_KIND]];
    if (GrCloudAddEmitter(m->m_clouds[cloud], kind, F(w[6]), Vec2{F(w[7]), F(w[8])},
                          Vec3{F(w[9]), F(w[10]), F(w[11])}, Vec2{F(w[12]), F(w[13])},
                          Vec2{F(w[14]), F(w[15])}, Vec2{F(w[16]), F(w[17])},
                          Vec2{F(w[18]), F(w[19])}) < 0)
      return false;
  }
  return true;
}

// A reader over one expanded cloth record (every count was checked by the
// loader against the record's size).
struct ClothReader {
  const uint8_t* p;
  // Offsets are in bytes from the start of the record, and nothing here checks them against its
  // size.
  uint32_t U32(size_t at) const {
    uint32_t v;
    memcpy(&v, p + at, 4);
    return v;
  }
  uint16_t U16(size_t at) const {
    uint16_t v;
    memcpy(&v, p + at, 2);
    return v;
  }
};

// Copies count elements and moves q past them, so successive calls walk the record block by block.
// The count test keeps memcpy from being handed the null pointer an empty vector may return.
template <typename T>
std::vector<T> Copy(const uint8_t*& q, size_t count) {
  std::vector<T> out(count);
  if (count) memcpy(out.data(), q, count * sizeof(T));
  q += count * sizeof(T);
  return out;
}

// One HGrCloth per record: the vertices, level-1 indices and skin groups; the
// springs of level 1 (and level 2 with its coarse level unless record flag 2),
// the colliders and the soft locks. Record flag 0x1 is the double-sided flag,
// 0x40 (a word per vertex) the soft-lock flag; without the device's normal
// capability the normals are scaled to unit length.
bool ModelBuildCloths(CModel* m) {
  const CModelGeometry* geom = m->m_geom;
  // Without a device the capabilities read as 0, so the cloth gets the normalize flag just as on a
  // device that lacks the capability.
  const uint32_t caps = GrDeviceExists() ? GrDeviceGetMetric(nullptr, kMetricCaps) : 0;
  for (const MdlSpan& span : geom->m_cloths) {
    const ClothReader r{reinterpret_cast<const uint8_t*>(geom->m_clothWords.data()) + span.offset};
    const uint32_t n0 = r.U32(MDL_CLOTH_OFS_N0), n1 = r.U32(MDL_CLOTH_OFS_N1);
    const uint8_t flags = r.p[MDL_CLOTH_OFS_FLAGS];
    const uint32_t texSets = r.p[MDL_CLOTH_OFS_TEXSETS];
    const uint32_t v = r.U16(MDL_CLOTH_OFS_VERTEX_COUNT);
    const uint32_t indices1 = r.U32(MDL_CLOTH_OFS_INDICES1);
    const uint32_t locks = r.U32(MDL_CLOTH_OFS_LOCK_COUNT);
    const uint32_t colliders = r.U32(MDL_CLOTH_OFS_COLLIDERS);
    const uint32_t softLocks = r.U16(MDL_CLOTH_OFS_SOFT_LOCKS);
    const uint32_t springs1 = r.U16(MDL_CLOTH_OFS_SPRINGS1);
    const bool level2 = !(flags & MDL_CLOTH_FLAG_NO_LEVEL2);
    // Without level 2 both counts are forced to 0, whatever the head holds, and the level-2 blocks
    // further down are not read.
    const uint32_t springs2 = level2 ? r.U16(MDL_CLOTH_OFS_SPRINGS2) : 0;
    const uint32_t v2 = r.U16(MDL_CLOTH_OFS_VERTICES2);
    const uint32_t indices2 = level2 ? r.U32(MDL_CLOTH_OFS_INDICES2) : 0;
    const bool allWords = (flags & MDL_CLOTH_FLAG_ALL_WORDS) != 0;
    const uint8_t* q = r.p + MDL_CLOTH_HEAD_BYTES;
    // The order of these Copy calls is the layout of the record. Swapping, dropping or resizing
    // one shifts every block after it, even if its result is not needed.
    const auto groupCounts = Copy<uint32_t>(q, n0);
    const auto transforms = Copy<uint32_t>(q, n1);
    const auto words = Copy<uint32_t>(q, allWords ? v : locks);
    // A vertex is a position followed by two floats per texture set, so with 2 sets it takes 7
    // floats and 100 vertices take 700.
    const auto vertices = Copy<float>(q, size_t(v) * (3 + 2 * texSets));
    const auto indices = Copy<uint16_t>(q, indices1);
    const auto colliderWords = Copy<uint32_t>(q, size_t(colliders) * 9);
    const auto weights = Copy<float>(q, softLocks);
    const auto pairs1 = Copy<uint16_t>(q, 2 * size_t(springs1));
    const auto lengths1 = Copy<float>(q, springs1);
    uint32_t clothFlags = 0;
    if (flags & MDL_CLOTH_FLAG_1) clothFlags |= GR_CLOTH_DOUBLE_SIDED;
    if (allWords) clothFlags |= GR_CLOTH_SOFT_LOCK;
    if (!(caps & kCapsNormals)) clothFlags |= GR_CLOTH_NORMALIZE;
    HandleRec* cloth =
        GrClothCreate(texSets, v, vertices.data(), indices1, indices.data(), allWords ? v : locks,
                      words.data(), n0, groupCounts.data(), n1, transforms.data(), clothFlags);
    if (!cloth) return false;
    // Stored before the constraints are set, so that a later cloth's failure still finds this one
    // in the list and closes it.
    m->m_cloths.push_back(cloth);
    GrClothSetConstraints(cloth, 0, springs1, pairs1.data(), lengths1.data());
    if (level2) {
      const auto pairs2 = Copy<uint16_t>(q, 2 * size_t(springs2));
      const auto lengths2 = Copy<float>(q, springs2);
      const auto coarse = Copy<uint16_t>(q, indices2);
      // v - v2 is the number of vertices that only the fine level has, each with three floats and
      // three indices. With v = 100 and v2 = 40 both blocks hold 180 entries. The unsigned
      // subtraction needs v2 to be no greater than v.
      const auto transition = Copy<float>(q, 3 * size_t(v - v2));
      const auto rebuild = Copy<uint16_t>(q, 3 * size_t(v - v2));
      // The coarse level exists once it is set up; its springs come after.
      GrClothSetCoarseLod(cloth, v2, indices2, coarse.data(), transition.data(), rebuild.data());
      GrClothSetConstraints(cloth, 1, springs2, pairs2.data(), lengths2.data());
    }
    for (uint32_t c = 0; c < colliders; ++c) {
      const uint32_t* w = colliderWords.data() + 9 * c;
      GrClothAddCollider(cloth, w[0], w[1], Vec3{F(w[2]), F(w[3]), F(w[4])},
                         Vec3{F(w[5]), F(w[6]), F(w[7])}, F(w[8]));
    }
    if (softLocks) GrClothSetSoftLock(cloth, softLocks, weights.data());
  }
  return true;
}

// Only kinds 0, 1 and 2 pass through; any larger value becomes 0.
uint32_t LightningKind(uint32_t kind) { return kind > 2 ? 0 : kind; }

bool ModelBuildLightnings(CModel* m) {
  const CModelGeometry* geom = m->m_geom;
  const CModelSkeleton* skel = m->m_skel;
  for (const MdlLightning& l : geom->m_lightnings) {
    const uint32_t* w = l.words;
    HandleRec* lightning =
        GrLightningCreate(int32_t(geom->m_groupCount), F(w[2]), F(w[3]), F(w[4]), w[5], F(w[6]),
                          F(w[7]), F(w[8]), F(w[9]), (w[0] >> 2) & 1);
    if (!lightning) return false;
    m->m_lightnings.push_back(lightning);
    for (uint32_t s = 0; s < w[10]; ++s) {
      const auto& src = geom->m_lightningSources[l.firstSource + s];
      // The source starts from a fixed point at x = -100 and the targets from x = 100. The
      // action-point words that MdlBuildCheck tested are not used here.
      GrLightningAddSource(lightning, LightningKind(src[0]), F(src[1]), Vec2{F(src[2]), F(src[3])},
                           Vec3{-100, 0, 0}, src[4]);
    }
    for (uint32_t t = 0; t < w[11]; ++t) {
      const auto& dst = geom->m_lightningTargets[l.firstTarget + t];
      GrLightningAddTarget(lightning, LightningKind(dst[0]), Vec2{F(dst[1]), F(dst[2])},
                           Vec3{100, 0, 0});
    }
    // Unlike the clouds, a lightning takes its colour row without looking at the material's second
    // flags.
    const uint32_t row = ColourRow(geom, w[1]);
    if (row && row <= skel->m_colourTracks.size()) {
      const MdlKeyBlock& track = skel->m_colourTracks[row - 1];
      if (track.count) {
        std::vector<float> times(track.count);
        for (uint32_t k = 0; k < track.count; ++k)
          times[k] = float(int32_t(skel->m_words[track.times + k])) * kKeyTimeSeconds;
        GrLightningSetColorRamp(lightning, track.count, times.data(), skel->Words(track.values));
      }
    }
  }
  return true;
}

bool ModelBuildStreaks(CModel* m) {
  const CModelGeometry* geom = m->m_geom;
  // The states are appended one per emitter and are found by emitter index, so leftovers from an
  // earlier build would shift them all. ModelFreeParts empties the list.
  ASSERTMSG(m->m_streakStates.empty(), "iStreaks&&!*iStreaks");
  for (const auto& s : geom->m_streaks) {
    const int32_t group = int32_t(s[2]) < 0 ? int32_t(geom->m_groupCount) : int32_t(s[2]);
    HandleRec* streak = GrStreakCreate(group);
    if (!streak) return false;
    m->m_streaks.push_back(streak);
  }
  for (const auto& e : geom->m_streakEmitters) {
    // Word 1 of an emitter is the index of its streak, which works because the loop above made one
    // streak per record in order.
    if (e[1] >= m->m_streaks.size()) return false;
    if (GrStreakAddEmitter(m->m_streaks[e[1]], F(e[17]), F(e[18]), F(e[19]), e[0] & 7) < 0)
      return false;
    std::array<uint32_t, 7> state = {};
    // The state starts zeroed and keeps the 1-based colour row in its first entry, 0 meaning no
    // colour track.
    state[0] = TrackRow(m->m_skel->m_colourTracks, e[20]);
    m->m_streakStates.push_back(state);
  }
  return true;
}

// Step 3: the bindings, once per geometry.
void BindGeometry(CModelGeometry* geom, CModelSkeleton* skel) {
  MdlMaterials& m = geom->m_materials;
  for (MdlLayeredMtl& l : m.layered) l.texAnimIndex = TrackRow(skel->m_colourTracks, l.texAnimKey);
  for (MdlBinaryMtl& b : m.binary) b.texAnimIndex = TrackRow(skel->m_colourTracks, b.texAnimKey);
  // Material constants: word 0's bits 0x2 and 0x4 choose the track list,
  // word 1 is the key.
  for (uint32_t k = 0; k < m.consts.Count(); ++k) {
    MdlBinaryConst& c = m.consts[k];
    // The two bits give four lists: neither bit is vector, 0x4 alone is colour, 0x2 alone is
    // scalar and both together are byte. The stored row is only meaningful together with the same
    // two bits.
    const std::vector<MdlKeyBlock>& tracks = (c.word0 & 2) ? ((c.word0 & 4) ? skel->m_byteTracks : skel->m_scalarTracks)
                                                           : ((c.word0 & 4) ? skel->m_colourTracks : skel->m_vectorTracks);
    c.track = TrackRow(tracks, c.word1);
  }
  const uint32_t projection = ProjectionSlot(skel, geom);
  for (uint32_t j = 0; j < m.layerFlags.Count(); ++j) {
    const int32_t slot = SecondarySlot(skel, m.layerKey[j]);
    // The slot is stored even for layers that keep a texture coordinate array, with 0 standing in
    // for no match.
    m.layerValue[j] = slot < 0 ? 0 : slot;
    if (m.layerTexArray[j] >= 0) continue;
    if (m.layerFlags[j] & kLayerFlagAnimated) {
      // Marks the secondary on the skeleton as used by a layer with a generated coordinate source;
      // layers with a coordinate array have already been skipped.
      if (slot >= 0) skel->m_secondaries[slot].flags |= kSecondaryUsed;
    } else {
      // A generated coordinate source without an animation still needs a transform, so it takes
      // the projection slot and is flagged as animated to have that slot applied.
      m.layerValue[j] = int32_t(projection);
      m.layerFlags[j] |= kLayerFlagAnimated;
    }
  }
  for (MdlBinaryValue& v : m.values) {
    const int32_t slot = SecondarySlot(skel, v.key);
    if (slot >= 0)
      v.value = uint32_t(slot);
    else
      v.value = (v.flags & 1) ? projection : IdentitySlot(skel);
  }
  geom->m_bound = true;
}

void Placeholder(CModel* m) {
  // Only the built flag and the model handle are touched. Each caller in ModelBuild returns
  // straight after, so a placeholder gets no material sets, lights, sounds or attachment.
  m->m_flags &= ~uint32_t(MODEL_FLAG_BUILT);
  m->m_grModel = ModelBuildPlaceholder();
}

// World position of a model-space point: x along forward × (−up), y along
// forward, z along −up.
void PlacePoint(const CModel* m, const float local[3], float world[3]) {
  // With forward (1,0,0) and up (0,0,1), z is (0,0,-1) and x is (0,1,0), so the local point
  // (1,2,3) lands at the model position plus (2,1,-3). The axes are used as they are, without
  // being normalized, and no model scale is applied.
  const float* f = m->m_forward;
  const float z[3] = {-m->m_up[0], -m->m_up[1], -m->m_up[2]};
  const float x[3] = {f[1] * z[2] - f[2] * z[1], f[2] * z[0] - f[0] * z[2],
                      f[0] * z[1] - f[1] * z[0]};
  for (unsigned k = 0; k < 3; ++k)
    world[k] = m->m_position[k] + local[0] * x[k] + local[1] * f[k] + local[2] * z[k];
}

void StartAmbientSounds(CModel* m) {
  const CModelSkeleton* skel = m->m_skel;
  const size_t count = std::min(skel->m_soundSequences.size(), skel->m_soundBodies.size());
  // Ambient sounds are the unbroken run at the end of the list whose sequence index lies past the
  // last sequence. With 10 sequences and sound sequences 2, 10, 4, 12, 11 the walk back stops at
  // the 4, so only the last two play; the earlier 10 is not reached.
  size_t first = count;
  while (first > 0 && skel->m_soundSequences[first - 1] >= skel->m_sequences.size()) --first;
  for (size_t i = first; i < count; ++i) {
    const MdlSoundBody& body = skel->m_soundBodies[i];
    if (body.path >= skel->m_soundNames.Count()) continue;
    uint32_t fileId = 0;
    wchar path[MDL_NAME_MAX_PATH];
    const MdlNameClass kind = MdlClassifyName(skel->Name(), skel->m_soundNames.Get(body.path),
                                              MDL_NAME_DATA, &fileId, path);
    // A refused name or one out of range drops only that sound, and the others still start.
    if (kind == MDL_NAME_REFUSED) continue;
    if (kind == MDL_NAME_FILE_ID) {
      FileIdToPath(fileId, path);
    } else if (!FileIdFromPath(skel->Name())) {
      // A plain name is taken relative to the model's directory only when the model itself has no
      // file ID; otherwise the classified path is used unchanged.
      wchar dir[MDL_NAME_MAX_PATH];
      PathGetDirectory(dir, skel->Name(), MDL_NAME_MAX_PATH);
      wchar joined[MDL_NAME_MAX_PATH];
      PathCombine(joined, dir, path, MDL_NAME_MAX_PATH);
      memcpy(path, joined, sizeof(path));
    }
    const std::array<float, 3> local = {float(body.offset[0]), float(body.offset[1]),
                                        float(body.offset[2])};
    float world[3];
    PlacePoint(m, local.data(), world);
    HSound sound = SndPlay3d(path, MODEL_AMBIENT_SOUND_FLAGS, world, body.distance);
    for (const auto& param : m->m_soundParams) SndSetScriptParam(sound, param[0], param[1]);
    m->m_ambientSounds.push_back(sound);
    // The model-space offset is kept at the same index as the sound, so the world position can be
    // worked out again from the pair. Both lists have to grow and be cleared together.
    m->m_ambientPositions.push_back(local);
  }
  if (!m->m_ambientSounds.empty()) m->m_flags |= MODEL_FLAG_AMBIENT_SOUNDS;
}

void MakeLights(CModel* m) {
  for (const auto& r : m->m_geom->m_lights) {
    uint8_t bytes[4];
    // The first byte in memory is the type, 1 for directional and anything else for omni; the
    // three bytes after it go to GrLightCreate.
    memcpy(bytes, &r[0], 4);
    const uint32_t type = bytes[0] == 1 ? GR_LIGHT_DIRECTIONAL : GR_LIGHT_OMNI;
    HandleRec* light = GrLightCreate(type, bytes + 1, F(r[1]));
    if (!light) continue;
    // Distances apply only to omni lights, and a zero in word 3 leaves the light with those it was
    // created with.
    if (type == GR_LIGHT_OMNI && F(r[3]) != 0) GrLightSetDistances(light, F(r[2]), F(r[3]));
    m->m_lights.push_back(light);
  }
}

// Step 17: the permanent attachment of the last attachment event.
void AttachPermanent(CModel* m) {
  const CModelSkeleton* skel = m->m_skel;
  if (skel->m_attachments.empty()) return;
  const MdlAttachment& last = skel->m_attachments.back();
  // Only the final attachment event counts, and only if its time is the largest int32_t value,
  // which marks it as permanent.
  if (last.time != kAttachPermanent || last.file >= skel->m_attachmentNames.Count()) return;
  uint32_t fileId = 0;
  wchar path[MDL_NAME_MAX_PATH];
  const MdlNameClass kind = MdlClassifyName(skel->Name(), skel->m_attachmentNames.Get(last.file),
                                            MDL_NAME_DATA, &fileId, path);
  if (kind == MDL_NAME_REFUSED) return;
  if (kind == MDL_NAME_FILE_ID) FileIdToPath(fileId, path);
  // A file already being built further up (itself, or two files naming each
  // other) would recurse without end.
  const std::vector<const CModelSkeleton*>& chain = BuildChain();
  // ModelBuild has already put this skeleton on the chain, so a file naming itself is caught. If A
  // attaches B and B attaches A, the build of B sees A on the chain and stops. The depth limit
  // also covers a path for which ModelDataFind returns nothing.
  bool looping = chain.size() >= MODEL_BUILD_MAX_NESTING;
  const CModelData* found = ModelDataFind(MODEL_DATA_SKELETON, path);
  // A skeleton with a parent is compared through that parent, so models working on derived
  // skeletons still count as the same file.
  for (const CModelSkeleton* s : chain)
    if (found && found == (s->m_parent ? s->m_parent : s)) looping = true;
  if (looping) {
    CFileDisplayName display(skel->Name());
    CFileDisplayName child(path);
    LogMsgA(2, MODEL_BUILD_ATTACH_SKIPPED, display.Get(), child.Get());
    return;
  }
  const float origin[3] = {};
  HModel attached = ModelCreateBasic(path, origin);
  // A zero link ID means there is nothing to link. The local handle is closed in either case.
  const uint32_t key = ModelGetLinkId(attached);
  if (key) ModelLinkChild(m, key, ModelFromHandle(attached), 0);
  HandleClose(attached);
}

// Collects the components as geosets, clouds, cloths, lightnings and streaks. ModelBuild lists the
// materials in the same order, and GrModelCreate gets the two arrays side by side, so a change of
// order here has to be made there too. The list only borrows its handles; on failure the parts
// made so far stay in the model's lists for the caller to free.
bool BuildParts(CModel* m, std::vector<HandleRec*>* components) {
  CModelGeometry* geom = m->m_geom;
  GeometryBuildGeosets(geom);
  for (size_t k = 0; k < geom->m_geosets.size(); ++k) components->push_back(geom->m_grGeosets[k]);
  if (!ModelBuildClouds(m)) return false;
  for (HandleRec* c : m->m_clouds) components->push_back(c);
  ASSERTMSG(m->m_cloths.empty(), "!m_iCloths");
  if (!ModelBuildCloths(m)) return false;
  for (HandleRec* c : m->m_cloths) components->push_back(c);
  if (!ModelBuildLightnings(m)) return false;
  for (HandleRec* l : m->m_lightnings) components->push_back(l);
  if (!ModelBuildStreaks(m)) return false;
  for (HandleRec* s : m->m_streaks) components->push_back(s);
  return true;
}

}  // namespace

void ModelFreeParts(CModel* m) {
  // Clearing each list after closing its handles makes a second call harmless and meets the
  // empty-list assertions of the next build.
  for (auto* list : {&m->m_clouds, &m->m_cloths, &m->m_lightnings, &m->m_streaks}) {
    for (HandleRec* h : *list) HandleCloseSafe(h);
    list->clear();
  }
  m->m_streakStates.clear();
  m->m_cloudEmitting.clear();
}

HandleRec* ModelBuildPlaceholder() {
  const uint32_t white = 0xFFFFFFFF;
  HGrMaterial material = GrBuildColorMaterial(&white, 0, 0);
  HGrModel model = GrBuildCylinderModel(0, 0, MODEL_DEFAULT_CYLINDER_RADIUS,
                                        -MODEL_DEFAULT_CYLINDER_TOP, 0, 4, material);
  // The local material handle is closed once the model has been built with it; the returned model
  // handle is the caller's to close.
  HandleCloseSafe(material);
  return model;
}

// Undoes what ModelBuild stored on the model and resets the handles to null, so that a new build
// passes its assertion and a repeated call finds nothing to close. The geosets stay with the
// geometry, and children linked by an attachment are not unlinked here.
void ModelFreeBuild(CModel* m) {
  HandleCloseSafe(m->m_grModel);
  m->m_grModel = nullptr;
  // The debug effect model goes with the build; the next build makes it anew.
  HandleCloseSafe(m->m_grEffectModel);
  m->m_grEffectModel = nullptr;
  m->m_flags &= ~MODEL_FLAG_DEBUG_LINES;
  ModelFreeParts(m);
  for (HandleRec* light : m->m_lights) HandleCloseSafe(light);
  m->m_lights.clear();
  // Material sets are given back to the geometry they were acquired from, so this has to run while
  // m_geom is still that geometry.
  if (m->m_opaqueMtls) MdlMtlSetRelease(m->m_geom, m->m_opaqueMtls);
  if (m->m_translucentMtls) MdlMtlSetRelease(m->m_geom, m->m_translucentMtls);
  m->m_opaqueMtls = m->m_translucentMtls = nullptr;
  m->m_flags &= ~uint32_t(MODEL_MTLSET_FLAGS);
  for (HandleRec* sound : m->m_ambientSounds) HandleCloseSafe(sound);
  m->m_ambientSounds.clear();
  m->m_ambientPositions.clear();
  m->m_flags &= ~MODEL_FLAG_AMBIENT_SOUNDS;
}

// Builds once per free: a graphics model must not be present yet. Content, consistency and part
// failures all end in a placeholder and an early return. The numbered steps are not in numeric
// order because bindings must come before the parts, which read colour rows, and the parts must
// succeed before the built flag is set.
void ModelBuild(CModel* m) {
  ASSERTMSG(!m->m_grModel, "!m_grModel");
  CModelGeometry* geom = m->m_geom;
  CModelSkeleton* skel = m->m_skel;
  // 1.
  if (!geom->HasContent() || !skel->IsValid()) {
    Placeholder(m);
    return;
  }
  const char* reason = nullptr;
  // A skeleton without a parent counts as coming straight from a file, which is what makes the
  // check refuse a composited one.
  if (!MdlBuildCheck(skel, geom, !skel->m_parent, &reason)) {
    CFileDisplayName display(skel->Name());
    LOG_MSG_ONCE_A(2, MODEL_BUILD_MISMATCH, display.Get());
    Placeholder(m);
    return;
  }
  // 3. (Bindings before anything reads the layer values.)
  if (!geom->m_bound) BindGeometry(geom, skel);
  // 4., 5.
  std::vector<HandleRec*> components;
  if (!BuildParts(m, &components)) {
    // The parts finished before the failure are closed first, as the placeholder uses none of
    // them. The geosets remain with the geometry.
    ModelFreeParts(m);
    CFileDisplayName display(skel->Name());
    LOG_MSG_ONCE_A(2, MODEL_BUILD_MISMATCH, display.Get());
    Placeholder(m);
    return;
  }
  // 2.
  m->m_flags |= MODEL_FLAG_BUILT;
  // Anything that changes over time sets the animated flag, including cloths, streak emitters and
  // lights, even when the skeleton itself has no animation.
  if ((skel->m_skeletonFlags & MODEL_SKELETON_FLAG_ANIMATED) || !skel->m_secondaries.empty() ||
      (geom->m_geometryFlags & MODEL_GEOMETRY_FLAG_EFFECTS) || !geom->m_lights.empty() ||
      !geom->m_lightAnims.empty() || !geom->m_cloths.empty() || !geom->m_streakEmitters.empty())
    m->m_flags |= MODEL_FLAG_ANIMATED;
  if (!skel->m_colourTracks.empty()) m->m_flags |= MODEL_FLAG_ANIMATED | MODEL_FLAG_COLOUR_TRACKS;
  if (!geom->m_materials.binary.Empty())
    m->m_flags |= MODEL_FLAG_ANIMATED | MODEL_FLAG_BINARY_MATERIALS;
  // 6.
  MdlTexLoadTextures(geom, m->m_flags & MODEL_CREATE_TEXTURE_OPTION1, m->m_blitTextures,
                     m->m_flags);
  const int32_t projection = int32_t(skel->m_secondaries.size());
  MdlMtlSetAcquire(geom, int32_t(ModelEffectKey(m)), m->m_blitTextures, projection,
                   &m->m_opaqueMtls, &m->m_flags);
  // The second acquire writes its flags into a copy, so that only the opaque set decides the
  // material flags kept on the model.
  uint32_t scratch = m->m_flags;
  MdlMtlSetAcquire(geom, MDL_MTLSET_TRANSLUCENT, m->m_blitTextures, projection,
                   &m->m_translucentMtls, &scratch);
  // 7.
  const MdlMaterialSet* set = m->m_opaqueMtls;
  std::vector<HandleRec*> materials;
  // Follows the component order of BuildParts kind by kind; the assertion below catches a wrong
  // count but not a wrong order.
  for (size_t k = 0; k < geom->m_geosets.size(); ++k)
    materials.push_back(set->mtls[geom->m_geosets[k].material]);
  for (const auto& c : geom->m_clouds) materials.push_back(set->mtls[c[2]]);
  for (uint32_t c = 0; c < geom->m_cloths.size(); ++c)
    materials.push_back(set->mtls[MdlClothMaterial(geom, c)]);
  for (const MdlLightning& l : geom->m_lightnings) materials.push_back(set->mtls[l.words[1]]);
  for (const auto& s : geom->m_streaks) materials.push_back(set->mtls[s[1]]);
  ASSERTMSG(materials.size() == components.size(), "grCompMtls.Count() == components.Count()");
  // 8.
  auto channel = [](float v) { return uint32_t(int32_t(255.0f * v)) & 0xFF; };
  // Packs opacity, red, green and blue from the top byte down. Opacity 255 with parameters 1, 0.5
  // and 0 gives 0xFFFF7F00, since 127.5 is cut to 127. The channel values are expected to lie
  // between 0 and 1, as the mask does not clamp.
  const uint32_t colour = (m->m_appliedOpacity & 0xFF) << 24 | channel(m->m_params[3][0]) << 16 |
                          channel(m->m_params[3][1]) << 8 | channel(m->m_params[3][2]);
  std::vector<uint32_t> colours(components.size(), colour);
  // 9.
  m->m_grModel = GrModelCreate(uint32_t(components.size()), components.data(), materials.data(),
                               nullptr, colours.data());
  // This comes after GrModelCreate because the model was made with the opaque set's materials, and
  // a model that is not fully opaque needs its set chosen again.
  if (m->m_appliedOpacity != 255) ModelApplyMaterialSet(m);
  m->m_detailState |= 1;
  if (m->m_flags & MODEL_CREATE_NO_TEXTURE_WAIT) m->m_detailState |= 0x20;
  // 10.
  const uint32_t fileId = FileIdFromPath(skel->Name());
  // The geometry's name tells the kinds apart: an empty one marks a composite, any other a model
  // from a file.
  GrModelSetDebugTag(m->m_grModel,
                     fileId | (geom->Name()[0] ? MODEL_DEBUG_TAG_FILE : MODEL_DEBUG_TAG_COMPOSITE));
  // 11.
  uint32_t slot = IdentitySlot(skel);
  // The push and pop keep the current texture matrix as the rest of the program left it. The
  // increment moves slot on only if the identity slot exists, which matches ProjectionSlot.
  if (geom->m_geometryFlags & MODEL_GEOMETRY_FLAG_RESERVE_TEX_IDENTITY_TRANSFORM) {
    GrTransformPush(kGrTransformTexture);
    GrTransformLoadIdentity(kGrTransformTexture);
    GrModelSetTextureTransform(m->m_grModel, slot++);
    GrTransformPop(kGrTransformTexture, 1);
  }
  if (geom->m_geometryFlags & MODEL_GEOMETRY_FLAG_RESERVE_TEX_PROJECTION_TRANSFORM) {
    GrTransformPush(kGrTransformTexture);
    GrTransformLoadIdentity(kGrTransformTexture);
    GrTransformTranslate(kGrTransformTexture, Vec3{0.5f, 0.5f, 0});
    GrTransformScale(kGrTransformTexture, Vec3{0.5f, -0.5f, 1.0f});
    GrModelSetTextureTransform(m->m_grModel, slot);
    GrTransformPop(kGrTransformTexture, 1);
  }
  // 12.
  if (geom->m_geometryFlags & MODEL_GEOMETRY_FLAG_ROOT_GROUP) {
    // Both the extra group at m_groupCount and group 0 start as identity. The extra one is the
    // group given to lightnings and to clouds and streaks with a negative index.
    GrTransformPush(kGrTransformWorld);
    GrTransformLoadIdentity(kGrTransformWorld);
    GrModelSetWorldTransform(m->m_grModel, geom->m_groupCount);
    GrModelSetWorldTransform(m->m_grModel, 0);
    GrTransformPop(kGrTransformWorld, 1);
  }
  // 13.
  MakeLights(m);
  // 14.
  if (!(m->m_flags & MODEL_CREATE_NO_SOUNDS)) StartAmbientSounds(m);
  // 15. The debug effect model (nothing while its type is 0).
  ModelRebuildDebugEffectModel(m);
  // 16.
  for (MdlActionPointState& state : m->m_actionPoints)
    for (CModel* child : state.children) ModelAttachChildClouds(m, child, true);
  // 17.
  std::vector<const CModelSkeleton*>& chain = BuildChain();
  // The skeleton is on the chain only while its attachment is made, because creating the attached
  // model can lead back into ModelBuild. The pop must match the push, or later unrelated builds
  // would be taken for loops.
  chain.push_back(skel);
  AttachPermanent(m);
  chain.pop_back();
}
