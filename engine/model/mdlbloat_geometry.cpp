// The geometry expansion: downloaded chunk 3000 into expanded chunk 4000. The
// source is walked with a bounded cursor; every block is checked to lie inside
// the chunk before it is taken, and data that breaks what later readers or the
// reducer require fails the chunk instead of being stored.
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/gr/grfvf.h"
#include "engine/model/mdlbloat.h"
#include "engine/model/mdlcloth.h"
#include "engine/model/mdlcodes.h"
#include "engine/model/mdlformat.h"
#include "engine/model/mdlfvf.h"
#include "engine/services/meshreduce/meshreduce.h"

namespace {

constexpr float kWeldTolerance = 0.1f;
constexpr float kBorderWeight = 100;
constexpr float kSeamWeight = 100;

// Copies count × recordBytes bytes from the cursor to the writer.
bool CopyBlock(MdlCursor* cursor, MdlWriter* w, uint64_t count, uint64_t recordBytes) {
  // Take gets the count and the record size apart, in 64 bits, and checks them against the chunk
  // first; the product is formed only once the block is known to lie inside it.
  const uint8_t* p = cursor->Take(count, recordBytes);
  if (!p) return false;
  w->Bytes(p, size_t(count * recordBytes));
  return true;
}

// One reduced level: the reducer's list when it is short enough and removes at
// least a tenth of the indices, else none (the level keeps the list above it).
bool ReduceLevel(uint32_t grFvf, unsigned vertexCount, const uint8_t* vertices, unsigned indexCount,
                 const uint16_t* indices, const std::vector<uint16_t>& locked,
                 const MeshAdjacency& adjacency, float factor, TArray<uint16_t>* out) {
  out->Clear();
  if (!MeshReduceToCost(grFvf, vertexCount, vertices, indexCount, indices, unsigned(locked.size()),
                        locked.data(), adjacency, factor, kBorderWeight, kSeamWeight, out))
    return false;
  if (out->Count() > MDLEXP_GEOSET_MAX_TRIS) return false;
  // Compared with the full list, for both levels: of 3000 indices a result of 2697 is kept and one
  // of 2703 refused.
  return float(out->Count()) < 0.9f * float(indexCount);
}

// Reads one geoset in three stages: take its blocks, check their contents, then write head, lists,
// vertices and words. Nothing goes to w before the vertex format is settled, but a texture
// coordinate failure comes after the head is written, so on false the whole output has to be
// dropped, as MapChunk does.
bool ExpandGeoset(MdlCursor* src, MdlWriter* w, bool groupsForced, float factor2, float factor4) {
  const uint8_t* head = src->Take(MDL_DL_GEOSET_HEAD_BYTES);
  if (!head) return false;
  uint32_t flags = LoadU32(head + MDL_DL_GEOSET_OFS_FLAGS);
  uint32_t indexCount = LoadU32(head + MDL_DL_GEOSET_OFS_INDEX_COUNT);
  uint32_t vertexCount = LoadU32(head + MDL_DL_GEOSET_OFS_VERTEX_COUNT);
  uint32_t texSets = LoadU32(head + MDL_DL_GEOSET_OFS_TEXSETS);
  uint32_t groups = LoadU32(head + MDL_DL_GEOSET_OFS_GROUP_COUNT);
  uint32_t transforms = LoadU32(head + MDL_DL_GEOSET_OFS_TRANSFORM_TOTAL);
  uint32_t seams = LoadU32(head + MDL_DL_GEOSET_OFS_SEAM_COUNT);
  if (!indexCount || !vertexCount || texSets > MDL_MAX_TEXCOORD_SETS) return false;

  // 1. The blocks, each inside the chunk.
  const uint8_t* indexBytes = src->Take(indexCount, MDL_INDEX_BYTES);
  // The Takes follow the order of the blocks in the chunk and must not be moved. Their results are
  // not tested one by one: the single Failed() check after the seams covers them, so no pointer
  // may be used before it.
  const uint8_t* positionBytes = src->Take(vertexCount, MDL_DL_POSITION_BYTES);
  const uint8_t* normalBytes = src->Take(vertexCount, MDL_PACKED_VECTOR_BYTES);
  const bool hasTangents = flags & MDL_DL_GEOSET_FLAG_TANGENTS;
  const bool hasBitangents = flags & MDL_DL_GEOSET_FLAG_BITANGENTS;
  const uint8_t* tangentBytes = hasTangents ? src->Take(vertexCount, MDL_PACKED_VECTOR_BYTES) : nullptr;
  const uint8_t* bitangentBytes = hasBitangents ? src->Take(vertexCount, MDL_PACKED_VECTOR_BYTES) : nullptr;
  // Declarators are initialised from left to right, so the u count is read before the v count. The
  // lengths of both come next, then the bases of both.
  uint16_t uRuns = src->U16(), vRuns = src->U16();
  const uint8_t* uLengths = src->Take(uRuns, MDL_DL_RUN_LENGTH_BYTES);
  const uint8_t* vLengths = src->Take(vRuns, MDL_DL_RUN_LENGTH_BYTES);
  const uint8_t* uBases = src->Take(uRuns, MDL_DL_RUN_BASE_BYTES);
  const uint8_t* vBases = src->Take(vRuns, MDL_DL_RUN_BASE_BYTES);
  // Multiplied in 64 bits, as two 32-bit counts could wrap; Take then bounds the product by the
  // chunk before it sizes texCoords.
  const uint64_t pairs = uint64_t(texSets) * vertexCount;
  const uint8_t* fractions = src->Take(pairs, MDL_DL_TEXCOORD_BYTES);
  const uint8_t* groupCounts = src->Take(groups, MDL_DL_GROUP_COUNT_BYTES);
  const uint8_t* transformCounts = src->Take(groups, MDL_DL_GROUP_TRANSFORM_COUNT_BYTES);
  const uint8_t* transformIds = src->Take(transforms, MDL_DL_GROUP_TRANSFORM_BYTES);
  const uint8_t* seamBytes = src->Take(seams, MDL_SEAM_BYTES);
  if (src->Failed()) return false;

  // What the adjacency and the reducer require, checked before anything is built.
  if (indexCount % 3) return false;
  std::vector<uint16_t> indices(indexCount);
  for (uint32_t i = 0; i < indexCount; ++i) {
    indices[i] = LoadU16(indexBytes + 2 * size_t(i));
    if (indices[i] >= vertexCount) return false;
  }
  std::vector<float> positions(size_t(vertexCount) * 3);
  std::memcpy(positions.data(), positionBytes, positions.size() * sizeof(float));
  // NaN and infinity get no further than here; the positions go on into the vertex buffer that the
  // reducer works on.
  for (float value : positions)
    if (!std::isfinite(value)) return false;
  std::vector<uint16_t> locked;
  for (uint32_t s = 0; s < seams; ++s) {
    // Only the low half of the seam's first word names a vertex: 0x00020005 locks vertex 5. The
    // record itself is stored whole at the end, upper half included.
    uint32_t vertex = LoadU32(seamBytes + MDL_SEAM_BYTES * s) & 0xFFFF;
    if (vertex >= vertexCount) return false;
    locked.push_back(uint16_t(vertex));
  }

  // 2. The vertex format.
  uint32_t model = 0;
  unsigned stride = 0;
  if (!MdlChooseFormat(true, hasTangents, hasBitangents, groupsForced, texSets, groups, &model, &stride))
    return false;
  const uint32_t grFvf = MdlConvertFileFvf(model);
  // The buffer is sized by stride while MdlFillVertices is also given grFvf, so two sizes that
  // differ could put vertex data outside its slot.
  if (GrFvfGetVertexSize(grFvf) != stride) return false;  // mdlVertexStride==grVertexStride

  // 3. The expanded head; the reduced counts are patched below.
  const size_t headAt = w->Offset();
  w->U16(LoadU16(head + MDL_DL_GEOSET_OFS_MATERIAL));
  // No other source flag is carried over; the tangent and detail-level flags only steer this
  // function.
  w->U16((flags & MDL_DL_GEOSET_FLAG_HIDDEN_LOD4) ? MDL_GEOSET_FLAG_HIDDEN_LOD4 : 0);
  w->U32(indexCount);
  // The two reduced counts start as the full count to hold their places until both reductions are
  // done.
  w->U32(indexCount);
  w->U32(indexCount);
  w->U32(vertexCount);
  w->U32(model);
  w->U32(groups);
  w->U32(transforms);
  w->U32(seams);

  // 4.-6. Decoded normals, tangents, bitangents, texture pairs, group counts.
  std::vector<float> normals(size_t(vertexCount) * 3), tangents, bitangents;
  MdlDecodeUnitVectors(vertexCount, normalBytes, normals.data());
  if (hasTangents) {
    tangents.resize(size_t(vertexCount) * 3);
    MdlDecodeUnitVectors(vertexCount, tangentBytes, tangents.data());
  }
  if (hasBitangents) {
    bitangents.resize(size_t(vertexCount) * 3);
    MdlDecodeUnitVectors(vertexCount, bitangentBytes, bitangents.data());
  }
  std::vector<float> texCoords(size_t(pairs) * 2);
  if (pairs && !MdlDecodeTexCoords(size_t(pairs), fractions, uLengths, uBases, uRuns, vLengths, vBases,
                                   vRuns, texCoords.data()))
    return false;
  std::vector<uint32_t> groupVertexCounts(groups);
  for (uint32_t g = 0; g < groups; ++g) groupVertexCounts[g] = LoadU16(groupCounts + 2 * size_t(g));

  // 7. The vertex buffer.
  std::vector<uint8_t> buffer(size_t(vertexCount) * stride);
  MdlFillSource source;
  source.positions = positions.data();
  source.normals = normals.data();
  source.tangents = hasTangents ? tangents.data() : nullptr;
  source.bitangents = hasBitangents ? bitangents.data() : nullptr;
  // The pairs lie set after set, two floats each: with 100 vertices set 1 starts at float 200. The
  // test of texSets at the top limits how far t can run.
  for (uint32_t t = 0; t < texSets; ++t) source.texSets[t] = texCoords.data() + size_t(t) * vertexCount * 2;
  source.groupCount = groups;
  source.groupVertexCounts = groupVertexCounts.data();
  MdlFillVertices(buffer.data(), grFvf, stride, vertexCount, source);

  // 8. Detail levels, both reduced from the full list.
  const float f2 = (flags & MDL_DL_GEOSET_FLAG_NO_LOD2) ? 0.0f : factor2;
  const float f4 = (flags & MDL_DL_GEOSET_FLAG_NO_LOD4) ? 0.0f : factor4;
  TArray<uint16_t> level2, level4;
  bool has2 = false, has4 = false;
  // A factor of 0 switches its level off, whether it comes from the header or from the geoset's
  // own flag. The adjacency is built once and serves both levels, and not at all when both are
  // off.
  if (f2 != 0 || f4 != 0) {
    MeshAdjacency adjacency;
    MeshReduceBuildAdjacency(stride, vertexCount, buffer.data(), indexCount, indices.data(),
                             kWeldTolerance, &adjacency);
    if (f2 != 0)
      has2 = ReduceLevel(grFvf, vertexCount, buffer.data(), indexCount, indices.data(), locked,
                         adjacency, f2, &level2);
    if (f4 != 0)
      has4 = ReduceLevel(grFvf, vertexCount, buffer.data(), indexCount, indices.data(), locked,
                         adjacency, f4, &level4);
  }
  // A level without a list of its own takes the count of the level above. With 3000 full indices,
  // level2 at 1500 and level4 refused, the counts are 3000, 1500, 1500; with level2 refused and
  // level4 at 900 they are 3000, 3000, 900.
  const uint32_t count2 = has2 ? level2.Count() : indexCount;
  const uint32_t count4 = has4 ? level4.Count() : count2;
  w->PatchU32(headAt + MDL_GEOSET_OFS_INDICES2, count2);
  w->PatchU32(headAt + MDL_GEOSET_OFS_INDICES4, count4);

  // 9. The lists, the vertices, the group words and the seams.
  w->Bytes(indexBytes, size_t(indexCount) * MDL_INDEX_BYTES);
  if (count2 != indexCount)
    for (uint16_t index : level2) w->U16(index);
  // A list is written only when its count differs from the level above, so equal counts stand for
  // a shared list: 3000, 1500, 1500 stores 4500 indices. This test and the patched counts have to
  // stay in step.
  if (count4 != count2) {
    const TArray<uint16_t>& list = has4 ? level4 : level2;
    for (uint16_t index : list) w->U16(index);
  }
  w->Bytes(buffer.data(), buffer.size());
  for (uint32_t g = 0; g < groups; ++g) w->U32(transformCounts[g]);
  for (uint32_t m = 0; m < transforms; ++m) w->U32(transformIds[m]);
  w->Bytes(seamBytes, size_t(seams) * MDL_SEAM_BYTES);
  return true;
}

// A counted section of {head of headBytes whose word at countOffset... } is
// specific per section; these are the simple ones.
bool CopyCollisionLayers(MdlCursor* src, MdlWriter* w, bool tagged, uint32_t* count) {
  *count = src->U32();
  if (src->Failed()) return false;
  for (uint32_t i = 0; i < *count; ++i) {
    const size_t headBytes = tagged ? MDL_TAGGED_COLLISION_HEAD_BYTES : MDL_COLLISION_HEAD_BYTES;
    const uint8_t* head = src->Take(headBytes);
    if (!head) return false;
    // Both kinds of head end in the index and vertex counts, so reading from the end serves the
    // plain and the tagged form alike. A layer with either count at 0 fails the chunk.
    uint32_t indices = LoadU32(head + headBytes - 8), vertices = LoadU32(head + headBytes - 4);
    if (!indices || !vertices) return false;
    w->Bytes(head, headBytes);
    if (!CopyBlock(src, w, indices, MDL_INDEX_BYTES) ||
        !CopyBlock(src, w, vertices, MDL_COLLISION_VERTEX_BYTES))
      return false;
  }
  return true;
}

bool ExpandGeometryBody(MdlCursor* src, MdlWriter* w, const uint8_t* header) {
  const uint32_t sections = LoadU32(header + MDL_GEO_OFS_FLAGS);
  // Taken before the header is written, because out may already hold bytes. The later patches add
  // the MDL_GEO_OFS offsets to it; a section that is absent leaves its zeroed count as it is.
  const size_t base = w->Offset();
  w->Bytes(header, MDL_DL_GEO_HEADER_BYTES);
  w->Zero(MDL_GEO_COUNTS_BYTES);

  // 3. Lights.
  if (sections & MDL_GEO_FLAG_LIGHTS) {
    uint32_t n = src->U32();
    // The limit is tested before the count is narrowed to one byte in the header; the later
    // sections likewise test theirs before narrowing.
    if (src->Failed() || n > MDL_DL_MAX_LIGHTS || !CopyBlock(src, w, n, MDL_LIGHT_BYTES)) return false;
    w->PatchU8(base + MDL_GEO_OFS_LIGHT_COUNT, uint8_t(n));
  }
  // 4. Light animations.
  if (sections & MDL_GEO_FLAG_LIGHT_ANIMS) {
    uint32_t n = src->U32();
    if (src->Failed() || n > 0xFFFF) return false;
    for (uint32_t i = 0; i < n; ++i) {
      const uint8_t* head = src->Take(MDL_LIGHT_ANIM_HEAD_BYTES);
      if (!head) return false;
      // Widened so that b + c + d cannot wrap: in 32 bits 0xFFFFFFFF + 1 + 0 would come out as 0
      // and pass as an empty block.
      uint64_t a = LoadU32(head + MDL_LIGHT_ANIM_OFS_KEYS), b = LoadU32(head + MDL_LIGHT_ANIM_OFS_KEYS + 4),
               c = LoadU32(head + MDL_LIGHT_ANIM_OFS_KEYS + 8), d = LoadU32(head + MDL_LIGHT_ANIM_OFS_KEYS + 12);
      w->Bytes(head, MDL_LIGHT_ANIM_HEAD_BYTES);
      if (!CopyBlock(src, w, a, MDL_LIGHT_COLOUR_KEY_BYTES) ||
          !CopyBlock(src, w, b + c + d, MDL_LIGHT_FLOAT_KEY_BYTES))
        return false;
    }
    w->PatchU16(base + MDL_GEO_OFS_LIGHT_ANIM_COUNT, uint16_t(n));
  }
  // 5. Layered materials.
  const uint32_t materials = header[MDL_GEO_OFS_LAYERED_MATERIALS];
  const uint32_t layers = header[MDL_GEO_OFS_LAYERS];
  const uint32_t transform = LoadU32(header + MDL_GEO_OFS_TEXTURE_TRANSFORM);
  // These limits hold even when materials is 0 and the block is absent, since the header bytes are
  // carried over whole.
  if (materials == 255 || layers >= 128 || transform >= 8) return false;
  if (materials) {
    if (!CopyBlock(src, w, materials, MDL_LAYERED_MATERIAL_BYTES) ||
        !CopyBlock(src, w, layers, MDL_LAYER_BYTES + (transform ? 1 : 0)))
      return false;
  }
  // 6. Binary materials, as one block.
  const uint32_t binaries = header[MDL_GEO_OFS_BINARY_MATERIALS];
  const uint32_t constants = LoadU16(header + MDL_GEO_OFS_BINARY_CONSTANTS);
  const uint32_t values = LoadU16(header + MDL_GEO_OFS_BINARY_VALUES);
  if (binaries == 255 || constants >= 256 || values >= 256) return false;
  if (binaries) {
    // The block is measured first and copied once. The Skip results are left unread, as the
    // cursor's Failed() is tested after the last one and before the span from start is formed.
    const uint8_t* start = src->Pos();
    src->Skip(binaries, MDL_BINARY_MATERIAL_BYTES);
    src->Skip(header[MDL_GEO_OFS_BINARY_TEXREFS], MDL_BINARY_TEXREF_BYTES + (transform ? 1 : 0));
    src->Skip(constants, MDL_BINARY_CONSTANT_BYTES);
    for (uint32_t i = 0; i < constants && !src->Failed(); ++i) {
      // Each constant has one zero-ended string here. c starts at 1 so that the loop reads at
      // least one byte; it ends after the zero byte or at the end of the chunk. The bytes 41 42 00
      // take three reads.
      uint8_t c = 1;
      while (c && src->ReadByte(&c)) {
      }
    }
    src->Skip(values, MDL_BINARY_VALUE_BYTES);
    if (src->Failed()) return false;
    w->Bytes(start, size_t(src->Pos() - start));
  }
  // 7. Cloths.
  if (sections & MDL_GEO_FLAG_CLOTHS) {
    const uint8_t* head = src->Take(MDL_DL_CLOTHS_HEAD_BYTES);
    if (!head) return false;
    uint32_t bytes = LoadU32(head), count = LoadU32(head + 4);
    const uint8_t* records = src->Take(bytes);
    if (!records || !count) return false;
    // The copied head still gives the source's byte size. Its first word is patched once the
    // expanded size is known, while the count after it stays as read.
    const size_t at = w->Offset();
    w->Bytes(head, MDL_DL_CLOTHS_HEAD_BYTES);
    TArray<uint8_t> expanded;
    if (!MdlClothExpandSection(records, bytes, count, &expanded)) return false;
    w->Bytes(expanded.Data(), expanded.Count());
    w->PatchU32(at, expanded.Count());
  }
  // 8. Lightning: the head's totals must be the records' sums, from which
  // every reader recomputes the sections.
  if (sections & MDL_GEO_FLAG_LIGHTNING) {
    const uint8_t* head = src->Take(MDL_DL_LIGHTNING_HEAD_BYTES);
    if (!head) return false;
    uint32_t a = LoadU32(head), p = LoadU32(head + 4), q = LoadU32(head + 8);
    if (!a || !p || !q || a > 0xFFFF) return false;
    const uint8_t* records = src->Take(a, MDL_LIGHTNING_BYTES);
    if (!records) return false;
    // Summed in 64 bits so that wrapped totals cannot match the head: two records with 2 and 3
    // sources need p = 5. The head is not stored; of it only the record count reaches the header.
    uint64_t sources = 0, targets = 0;
    for (uint32_t i = 0; i < a; ++i) {
      sources += LoadU32(records + MDL_LIGHTNING_BYTES * i + MDL_LIGHTNING_OFS_SOURCES);
      targets += LoadU32(records + MDL_LIGHTNING_BYTES * i + MDL_LIGHTNING_OFS_TARGETS);
    }
    if (sources != p || targets != q) return false;
    w->Bytes(records, size_t(a) * MDL_LIGHTNING_BYTES);
    if (!CopyBlock(src, w, p, MDL_LIGHTNING_SOURCE_BYTES) || !CopyBlock(src, w, q, MDL_LIGHTNING_TARGET_BYTES))
      return false;
    w->PatchU16(base + MDL_GEO_OFS_LIGHTNING_COUNT, uint16_t(a));
  }
  // 9. Geosets.
  if (sections & MDL_GEO_FLAG_GEOSETS) {
    uint32_t n = src->U32();
    if (src->Failed() || n > MDL_MAX_GEOSETS) return false;
    const bool groupsForced = sections & MDL_GEO_FLAG_GROUPS_FORCED;
    const float factor2 = MdlLoadF32(header + MDL_GEO_OFS_REDUCTION2);
    const float factor4 = MdlLoadF32(header + MDL_GEO_OFS_REDUCTION4);
    for (uint32_t i = 0; i < n; ++i)
      if (!ExpandGeoset(src, w, groupsForced, factor2, factor4)) return false;
    w->PatchU32(base + MDL_GEO_OFS_GEOSET_COUNT, n);
  }
  // 10., 11. Collision layers, plain and tagged.
  if (sections & MDL_GEO_FLAG_COLLISION) {
    uint32_t n;
    if (!CopyCollisionLayers(src, w, false, &n) || n > 0xFFFF) return false;
    w->PatchU16(base + MDL_GEO_OFS_COLLISION_COUNT, uint16_t(n));
  }
  if (sections & MDL_GEO_FLAG_TAGGED_COLLISION) {
    uint32_t n;
    if (!CopyCollisionLayers(src, w, true, &n) || n > 0xFFFF) return false;
    w->PatchU16(base + MDL_GEO_OFS_TAGGED_COLLISION_COUNT, uint16_t(n));
  }
  // 12. Streaks.
  if (sections & MDL_GEO_FLAG_STREAKS) {
    uint32_t a = src->U32(), b = src->U32();
    if (src->Failed() || a < 1 || a > MDL_MAX_STREAKS || b < 1 || b > MDL_MAX_STREAK_EMITTERS) return false;
    if (!CopyBlock(src, w, a, MDL_STREAK_BYTES) || !CopyBlock(src, w, b, MDL_STREAK_EMITTER_BYTES)) return false;
    w->PatchU8(base + MDL_GEO_OFS_STREAK_COUNT, uint8_t(a));
    w->PatchU8(base + MDL_GEO_OFS_STREAK_EMITTER_COUNT, uint8_t(b));
  }
  // 13. Visibility lists.
  if (sections & MDL_GEO_FLAG_VIS_LISTS) {
    uint32_t n = src->U32();
    if (src->Failed()) return false;
    for (uint32_t i = 0; i < n; ++i) {
      uint32_t k = src->U32();
      if (src->Failed()) return false;
      w->U32(k);
      if (!CopyBlock(src, w, k, MDL_VIS_LIST_ENTRY_BYTES)) return false;
    }
    w->PatchU32(base + MDL_GEO_OFS_VIS_LIST_COUNT, n);
  }
  // 14. Clouds; the expanded head holds at most 256 emitters.
  if (sections & MDL_GEO_FLAG_CLOUDS) {
    const uint8_t* head = src->Take(MDL_DL_CLOUDS_HEAD_BYTES);
    if (!head) return false;
    uint32_t bytes = LoadU32(head), clouds = LoadU32(head + 4), emitters = LoadU32(head + 8),
             obstacles = LoadU32(head + 12);
    if (!clouds || !emitters || emitters > MDL_MAX_CLOUD_EMITTERS) return false;
    // The loader takes the block only when its size is what the counts give.
    if (bytes != MdlCloudBlockBytes(clouds, emitters, obstacles)) return false;
    if (!CopyBlock(src, w, bytes, 1)) return false;
    // The cloud head is not copied; its four words go into the header's fields instead, and the
    // block alone follows in the output.
    w->PatchU32(base + MDL_GEO_OFS_CLOUD_BYTES, bytes);
    w->PatchU32(base + MDL_GEO_OFS_CLOUD_COUNT, clouds);
    w->PatchU32(base + MDL_GEO_OFS_CLOUD_EMITTER_COUNT, emitters);
    w->PatchU32(base + MDL_GEO_OFS_CLOUD_OBSTACLE_COUNT, obstacles);
  }
  // 15. Nothing may follow.
  return src->AtEnd();
}

}  // namespace

// The flags are handed out as soon as the version is accepted, so a failure in the body still
// reports them, while an earlier one reports 0. Output is appended to out, and only a true return
// makes it complete.
bool MdlExpandGeometry(const uint8_t* data, size_t bytes, TArray<uint8_t>* out, uint32_t* classFlags) {
  *classFlags = 0;
  // Must come before any load: a missing chunk arrives here with 0 bytes. Sizes from 5 to just
  // below the header size fail on the next line.
  if (bytes < 5) return true;
  if (bytes < MDL_DL_GEO_HEADER_BYTES) return false;
  // The header is carried over whole: a version the loader refuses fails here.
  if (LoadU32(data) != MDL_VERSION) return false;
  *classFlags = LoadU32(data + MDL_GEO_OFS_CLASS_FLAGS);
  MdlCursor src(data, bytes);
  const uint8_t* header = src.Take(MDL_DL_GEO_HEADER_BYTES);
  MdlWriter w(out);
  return ExpandGeometryBody(&src, &w, header);
}
