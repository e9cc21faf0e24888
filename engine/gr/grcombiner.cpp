// The model combiner: world transform slots turned into one transform per vertex
// group by a small in-place program, and the groups' and submodels' world
// bounds. The program runs four phases (blends of four, three and two slots, then
// copies); a slot's own matrix lives in the entry of the group that blends the
// fewest transforms (among those the highest group), so every other group reads
// it before that entry is overwritten, and copies read only entries no blend
// writes.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "base/rtl/assert.h"
#include "base/rtl/log.h"
#include "engine/gr/grdyn.h"
#include "engine/gr/grgeo.h"
#include "engine/gr/grmodel.h"

namespace {

// Ends a phase of the program. As the largest uint32_t it cannot pass the update's range check as
// a transform index.
constexpr uint32_t END = 0xFFFFFFFFu;
// The largest value, so the first claim on a slot beats it.
constexpr uint32_t UNCLAIMED = 0xFFFFFFFFu;
// A transform whose row or translation reaches this is replaced.
constexpr float TRANSLATION_LIMIT = 1000000.0f;
// Further bad transforms are still replaced, just without a log message.
constexpr uint32_t BAD_REPORTS = 8;

// Process-wide scratch, interactive thread only.
TArray<uint32_t>* s_best = nullptr;
// Holds one saved set for the whole process, so a second GrCombinerSaveWorld replaces the first.
TArray<GrMatrix>* s_saved = nullptr;
uint32_t s_badCount = 0;

// A borrowed view of a submodel's groups. transformIndices holds the groups' lists back to back,
// so a walk over the groups has to advance by each group's count, even for groups it skips.
struct Geometry {
  uint32_t groupCount;
  uint32_t transformCount;
  const uint32_t* groupTransformCounts;
  const uint32_t* transformIndices;
};

// A geoset takes precedence; without one the submodel must have dynamic geometry.
Geometry Describe(const GrSubmodel& sub) {
  Geometry g;
  if (sub.geoset) {
    g.groupCount = IGrGeosetGetGroupCount(sub.geoset);
    g.transformCount = IGrGeosetGetTransformCount(sub.geoset);
    IGrGeosetGetGroupTransforms(sub.geoset, &g.groupTransformCounts, &g.transformIndices);
  } else {
    ASSERT(sub.dynamicGeometry);
    g.groupCount = sub.dynamicGeometry->GetGroupCount();
    g.transformCount = sub.dynamicGeometry->GetTransformCount();
    sub.dynamicGeometry->GetGroupTransforms(&g.groupTransformCounts, &g.transformIndices);
  }
  return g;
}

// Takes the mean of 1 to 4 matrices, element by element. The result is built in a local because
// dest may be one of the sources: a group's entry can hold the matrix of a slot that the group
// itself blends.
void Average(GrMatrix* dest, const GrMatrix* const* src, uint32_t n) {
  static constexpr float scale[5] = {0, 1, 0.5f, 0.33333334f, 0.25f};
  GrMatrix out;
  uint32_t flags = 0;
  // The flags are joined, so one rotated or scaled source is enough to keep the result out of the
  // TranslationOnly shortcuts.
  for (uint32_t s = 0; s < n; ++s) flags |= src[s]->flags;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) {
      float sum = src[0]->m[r][c];
      for (uint32_t s = 1; s < n; ++s) sum += src[s]->m[r][c];
      out.m[r][c] = sum * scale[n];
    }
  out.flags = flags;
  *dest = out;
}

// Goes by the flags without looking at the elements, so a matrix with rotation or scale must carry
// the matching flag.
inline bool TranslationOnly(const GrMatrix& m) {
  return !(m.flags & (GR_MATRIX_ROTATION | GR_MATRIX_SCALE));
}

}  // namespace

void GrCombinerBuild(GrCombiner* c, uint32_t count, GrSubmodel* submodels) {
  // Slots and group offsets.
  uint32_t slotCount = 0;
  // Running totals with one extra entry: submodels of 2 and 3 groups give 0, 2, 5. Submodel i owns
  // entries [i] up to [i + 1], and the last value is the number of groups.
  c->m_groupOffsets.SetCount(count + 1);
  c->m_groupOffsets[0] = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const Geometry g = Describe(submodels[i]);
    // Slots are shared by the submodels, so the largest transform count decides, not the sum.
    slotCount = std::max(slotCount, g.transformCount);
    c->m_groupOffsets[i + 1] = c->m_groupOffsets[i] + g.groupCount;
  }
  const uint32_t range = c->m_groupOffsets[count];
  ASSERTMSG(range, "combinedTransformRange");
  if (!s_best) s_best = new TArray<uint32_t>(16);
  TArray<uint32_t>& best = *s_best;
  best.SetCount(slotCount);
  std::fill(best.begin(), best.end(), UNCLAIMED);
  c->m_worldToCombined.SetCount(slotCount);
  std::fill(c->m_worldToCombined.begin(), c->m_worldToCombined.end(), UNCLAIMED);

  // Claims: the group with the fewest transforms, among those the highest.
  uint32_t totalTransformCount = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const Geometry g = Describe(submodels[i]);
    const uint32_t* index = g.transformIndices;
    for (uint32_t k = 0; k < g.groupCount; ++k) {
      const uint32_t group = c->m_groupOffsets[i] + k;
      const uint32_t n = g.groupTransformCounts[k];
      ASSERTMSG(n, "transformCount");
      ASSERTMSG(n <= 4, "transformCount <= 4");
      // Packs both claim rules into one number where the smaller wins: fewer transforms first,
      // then the higher group. Group 3 with one transform gives 0xFFFFFD and beats group 5 with
      // two, 0x1FFFFFB. This relies on group numbers staying below 0x1000000.
      const uint32_t key = n * 0x1000000u - group;
      for (uint32_t t = 0; t < n; ++t) {
        const uint32_t s = index[t];
        ASSERTMSG(s < slotCount, "index < transformCount");
        if (key < best[s]) {
          best[s] = key;
          c->m_worldToCombined[s] = group;
        }
      }
      totalTransformCount += n;
      index += n;
    }
  }

  // Placement from the highest slot down.
  uint32_t next = range, directPlacements = 0;
  for (uint32_t s = slotCount; s-- > 0;) {
    // A key this small means n was 1: the slot lives directly in the entry of a group that uses it
    // alone, and that group needs no instruction.
    if (best[s] <= 0x1000000u) {
      ++directPlacements;
    } else if (c->m_worldToCombined[s] == UNCLAIMED) {
      // No group uses this slot, but it still gets an entry past the groups so that setting it has
      // somewhere to write.
      c->m_worldToCombined[s] = next++;
    } else {
      // A blending group can be claimed by several of its slots, yet its entry holds one matrix.
      // Going downward, each higher slot moves to an extra entry and the lowest keeps the group's.
      // If group 0 claims slots 0 and 1, slot 1 moves and slot 0 stays in entry 0.
      bool shared = false;
      for (uint32_t lower = s; lower-- > 0;)
        if (c->m_worldToCombined[lower] == c->m_worldToCombined[s]) {
          shared = true;
          break;
        }
      if (shared) c->m_worldToCombined[s] = next++;
    }
  }
  c->m_combined.SetCount(next);
  // A build discards the matrices, so the world slots have to be set again before the next update
  // gives useful results.
  memset(c->m_combined.Data(), 0, size_t(next) * sizeof(GrMatrix));

  ASSERTMSG(range >= directPlacements, "combinedTransformRange >= directPlacements");
  ASSERTMSG(totalTransformCount >= range, "totalTransformCount >= combinedTransformRange");
  // A group costs one word for its destination and one per source, a direct group saves its two,
  // and four words end the phases. If group 0 blends slots 0 and 1 and group 1 copies slot 1, that
  // is 2 + 3 - 2 + 4 = 7 words: END, END, 0, 0, 1, END, END.
  const uint32_t instructionCount = range + totalTransformCount - 2 * directPlacements + 4;
  c->m_instructions.SetCount(instructionCount);

  // Emission: blends of four, three and two, then copies.
  uint32_t at = 0;
  // Emission order is what makes working in place possible. The groups run upward within a phase,
  // so among equal counts the highest group, which holds the slot's matrix, overwrites it last.
  for (uint32_t n = 4; n >= 1; --n) {
    for (uint32_t i = 0; i < count; ++i) {
      const Geometry g = Describe(submodels[i]);
      const uint32_t* index = g.transformIndices;
      for (uint32_t k = 0; k < g.groupCount; ++k) {
        const uint32_t group = c->m_groupOffsets[i] + k;
        const uint32_t groupCount = g.groupTransformCounts[k];
        if (groupCount == n && !(n == 1 && c->m_worldToCombined[index[0]] == group)) {
          ASSERTMSG(at + 1 + n < instructionCount, "instruction == instructionCount");
          c->m_instructions[at++] = group;
          for (uint32_t t = 0; t < n; ++t) c->m_instructions[at++] = c->m_worldToCombined[index[t]];
        }
        // Must run for skipped groups too, or the following groups would read the wrong slots.
        index += groupCount;
      }
    }
    ASSERTMSG(at < instructionCount, "instruction == instructionCount");
    c->m_instructions[at++] = END;
  }
  ASSERTMSG(at == instructionCount, "instruction == instructionCount");

  // Bounds.
  c->m_combinedBound.SetCount(range);
  memset(static_cast<void*>(c->m_combinedBound.Data()), 0, size_t(range) * sizeof(CGrBound));
  c->m_combinedTransformedBound.SetCount(range);
  memset(static_cast<void*>(c->m_combinedTransformedBound.Data()), 0,
         size_t(range) * sizeof(CGrSphere));
  c->m_dynasetToBound.Clear();
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t offset = c->m_groupOffsets[i];
    GrSubmodel& sub = submodels[i];
    if (sub.geoset) {
      GrGeosetGetGroupBounds(sub.geoset, &c->m_combinedBound[offset]);
      const CGrBound& b = c->m_combinedBound[offset];
      c->m_combinedTransformedBound[offset] = {b.m_centre.x, b.m_centre.y, b.m_centre.z,
                                               b.m_sphereRadius};
    } else {
      c->m_combinedBound[offset] = sub.dynamicGeometry->GetBound();
      // Keeps the pointer, through which GrCombinerUpdate fetches the bound again each time; the
      // geometry must outlive this entry.
      c->m_dynasetToBound.Add({sub.dynamicGeometry, offset});
    }
  }
  c->m_dynasetCount = c->m_dynasetToBound.Count();
  // The cull records, lanes past the last submodel hidden.
  const uint32_t blocks = (count + 3) / 4;
  c->m_cullCount = blocks;
  memset(static_cast<void*>(&c->m_cullFirst), 0, sizeof(GrCullBlock));
  c->m_cullMore.SetCount(blocks ? blocks - 1 : 0);
  if (blocks > 1)
    memset(static_cast<void*>(c->m_cullMore.Data()), 0, size_t(blocks - 1) * sizeof(GrCullBlock));
  for (uint32_t i = 0; i < count; ++i) GrCombinerSyncCull(c, i, submodels[i]);
  // Makes the next update run the new program.
  c->m_combinedDirty = 1;
}

// Runs the combine program if a transform changed, refreshes the dynamic bounds, moves the group
// bounds to world space and merges them per submodel. The bounds part also runs when nothing is
// dirty, since dynamic geometry may have changed its bound.
void GrCombinerUpdate(GrCombiner* c, uint32_t count, GrSubmodel* submodels, uint32_t debugTag) {
  ASSERTMSG(c->m_dynasetCount == c->m_dynasetToBound.Count(), "m_dynasetCount");
  if (!c->m_combinedDirty) {
    ASSERTMSG(c->m_combinedDirty || c->m_dynasetToBound.Count(),
              "m_combinedDirty || m_dynasetToBound.Count()");
  } else {
    // The program overwrites slot matrices, so it must run once per set of inputs. With slot 0 at
    // x = 0 in group 0's entry and slot 1 at x = 4, the blend leaves 2 there; a second run would
    // give 3. Slots stored in a blended group's entry need setting again before the next dirty
    // update.
    c->m_combinedDirty = 0;
    const uint32_t* program = c->m_instructions.Data();
    const uint32_t words = c->m_instructions.Count();
    const uint32_t combined = c->m_combined.Count();
    GrMatrix* m = c->m_combined.Data();
    uint32_t at = 0;
    for (uint32_t n = 4; n >= 1; --n) {
      while (at < words && program[at] != END) {
        // A record any of whose words lies outside the transforms (or past the
        // program) ends the update.
        bool valid = at + n < words;
        for (uint32_t w = 0; valid && w <= n; ++w) valid = program[at + w] < combined;
        if (!valid) {
          // The report rebuilds the combiner, which may move the arrays behind program and m, so
          // the update has to return here. The build sets the dirty flag again.
          GrCombinerReportInvalid(c, count, submodels, at, debugTag);
          return;
        }
        GrMatrix* dest = &m[program[at]];
        if (n == 1) {
          *dest = m[program[at + 1]];
        } else {
          const GrMatrix* src[4];
          for (uint32_t s = 0; s < n; ++s) src[s] = &m[program[at + 1 + s]];
          Average(dest, src, n);
        }
        at += n + 1;
      }
      // Steps over the END of this phase; the next phase has records one word shorter.
      ++at;
    }
  }

  for (const GrDynasetBound& entry : c->m_dynasetToBound)
    c->m_combinedBound[entry.entry] = entry.object->GetBound();

  const uint32_t groups = c->m_combinedTransformedBound.Count();
  ASSERTMSG(groups, "m_combinedTransformedBound.Count()");
  ASSERTMSG(groups == c->m_combinedBound.Count(),
            "m_combinedTransformedBound.Count() == m_combinedBound.Count()");
  for (uint32_t g = groups; g-- > 0;) {
    const CGrBound& b = c->m_combinedBound[g];
    const GrMatrix& t = c->m_combined[g];
    CGrSphere& s = c->m_combinedTransformedBound[g];
    const Vec3& p = b.m_centre;
    // Without rotation or scale the centre just shifts and the radius stays as it is.
    if (TranslationOnly(t)) {
      s = {p.x + t.m[0][3], p.y + t.m[1][3], p.z + t.m[2][3], b.m_sphereRadius};
    } else {
      s.x = t.m[0][0] * p.x + t.m[0][1] * p.y + t.m[0][2] * p.z + t.m[0][3];
      s.y = t.m[1][0] * p.x + t.m[1][1] * p.y + t.m[1][2] * p.z + t.m[1][3];
      s.z = t.m[2][0] * p.x + t.m[2][1] * p.y + t.m[2][2] * p.z + t.m[2][3];
      // Using the largest scale keeps the sphere around its contents when the axes are scaled
      // differently.
      s.radius = b.m_sphereRadius * GrMatrixGetMaxScale(t);
    }
  }
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t first = c->m_groupOffsets[i];
    const uint32_t n = c->m_groupOffsets[i + 1] - first;
    CGrBound& bound = submodels[i].bounds;
    const GrMatrix& t = c->m_combined[first];
    // A single group that is just moved keeps its whole bound, shifted. Otherwise the bound is
    // rebuilt from the groups' world spheres, which is looser.
    if (n == 1 && TranslationOnly(t)) {
      bound = c->m_combinedBound[first];
      bound.m_centre.x += t.m[0][3];
      bound.m_centre.y += t.m[1][3];
      bound.m_centre.z += t.m[2][3];
    } else {
      bound.FromSpheres(n, &c->m_combinedTransformedBound[first]);
    }
    // The cull record holds a copy of the bounds, so it must follow the change made above.
    GrCombinerSyncCull(c, i, submodels[i]);
  }
#ifndef NDEBUG
  ASSERTMSG(GrCombinerCullMatches(*c, count, submodels), "cull records match the submodels");
#endif
}

namespace {
// A sort order as a cull record keeps it.
uint8_t CullSortOrder(uint32_t sortOrder) { return uint8_t(std::min(sortOrder, 255u)); }

// The block's sharedMaterial from its visible flags and materials.
CGrMaterial* SharedMaterial(const GrCullBlock& block) {
  // __builtin_ctz is undefined for 0, so an empty block returns first. A null result means no
  // visible lane, differing materials, or a shared material that is itself null.
  if (!block.visible) return nullptr;
  CGrMaterial* const first = block.material[__builtin_ctz(block.visible)];
  // rest &= rest - 1 clears the lowest set bit, so the loop visits just the visible lanes: 1011,
  // 1010, 1000.
  for (unsigned rest = block.visible; rest; rest &= rest - 1)
    if (block.material[__builtin_ctz(rest)] != first) return nullptr;
  return first;
}

// The block's sharedOrder from its visible flags and sort orders.
uint8_t SharedOrder(const GrCullBlock& block) {
  // 255 stands for no common order. Orders of 255 and above are clamped to the same value, so they
  // too read as not shared.
  if (!block.visible) return 255;
  const uint8_t first = block.sortOrder[__builtin_ctz(block.visible)];
  for (unsigned rest = block.visible; rest; rest &= rest - 1)
    if (block.sortOrder[__builtin_ctz(rest)] != first) return 255;
  return first;
}
}  // namespace

// Copies one submodel into its lane: submodel 6 goes to block 1, lane 2. Must be called after a
// change to the submodel's bounds, material, visibility, sort order or geoset, or
// GrCombinerCullMatches fails.
void GrCombinerSyncCull(GrCombiner* c, uint32_t index, const GrSubmodel& sub) {
  ASSERTMSG(index / 4 < c->m_cullCount, "index < m_submodel.Count()");
  GrCullBlock& block = c->CullBlock(index / 4);
  const uint32_t lane = index % 4;
  GrBoundQuadSet(&block.bounds, lane, sub.bounds);
  block.material[lane] = sub.material;
  block.visible = (block.visible & ~(1u << lane)) | (sub.visible ? 1u << lane : 0u);
  block.sortOrder[lane] = CullSortOrder(sub.sortOrder);
  block.geosetLanes = (block.geosetLanes & ~(1u << lane)) | (sub.geoset ? 1u << lane : 0u);
  // The shared values depend on the block's other lanes as well, so they are worked out after this
  // lane is written.
  block.sharedMaterial = SharedMaterial(block);
  block.sharedOrder = SharedOrder(block);
}

bool GrCombinerCullMatches(const GrCombiner& c, uint32_t count, const GrSubmodel* submodels) {
  const uint32_t blocks = (count + 3) / 4;
  if (c.m_cullCount != blocks || c.m_cullMore.Count() != (blocks ? blocks - 1 : 0)) return false;
  for (uint32_t b = 0; b < blocks; ++b) {
    GrCullBlock expected;
    // Clears padding and unused lanes as GrCombinerBuild does; the byte comparison below would
    // otherwise see stray values.
    memset(static_cast<void*>(&expected), 0, sizeof(expected));
    for (uint32_t lane = 0; lane < 4 && b * 4 + lane < count; ++lane) {
      const GrSubmodel& sub = submodels[b * 4 + lane];
      GrBoundQuadSet(&expected.bounds, lane, sub.bounds);
      expected.material[lane] = sub.material;
      if (sub.visible) expected.visible |= 1u << lane;
      expected.sortOrder[lane] = CullSortOrder(sub.sortOrder);
      if (sub.geoset) expected.geosetLanes |= 1u << lane;
    }
    expected.sharedMaterial = SharedMaterial(expected);
    expected.sharedOrder = SharedOrder(expected);
    // Bit for bit, so that a NaN bound compares equal to itself.
    if (memcmp(&expected, &c.CullBlock(b), GR_CULL_BLOCK_COPY) != 0) return false;
  }
  return true;
}

void GrCombinerReportInvalid(GrCombiner* c, uint32_t count, GrSubmodel* submodels,
                             uint32_t position, uint32_t debugTag) {
  const uint32_t words = c->m_instructions.Count();
  LogMsgA(2, "GrCombiner: Invalid combine instruction at %u of %u for model 0x%x", position,
          words, debugTag);
  std::string line;
  char word[16];
  // A short program is logged whole; a longer one shows up to eight words from the bad position,
  // fewer near its end.
  if (words < 8) {
    line = "GrCombiner: All instructions: ";
    for (uint32_t i = 0; i < words; ++i) {
      snprintf(word, sizeof(word), "%08x ", c->m_instructions[i]);
      line += word;
    }
  } else {
    line = "GrCombiner: Instructions: ";
    for (uint32_t i = position; i < words && i < position + 8; ++i) {
      snprintf(word, sizeof(word), "%08x ", c->m_instructions[i]);
      line += word;
    }
  }
  LogMsgA(2, "%s", line.c_str());
  // Recovers by building the program afresh, which also zeroes the combined matrices.
  GrCombinerBuild(c, count, submodels);
}

// Returns a pointer into m_combined, where a submodel's groups lie side by side. It is good until
// the array is resized, as a build or a copy into this combiner may do.
const GrMatrix* GrCombinerGetSubmodelRange(GrCombiner* c, uint32_t submodel, uint32_t* count) {
  const uint32_t offset = c->m_groupOffsets[submodel];
  *count = c->m_groupOffsets[submodel + 1] - offset;
  ASSERTMSG(offset + *count <= c->m_combinedBound.Count(),
            "offset + count <= m_combinedBound.Count()");
  return &c->m_combined[offset];
}

void GrCombinerSaveWorld(const GrCombiner* c) {
  if (!s_saved) s_saved = new TArray<GrMatrix>(16);
  const uint32_t slots = c->m_worldToCombined.Count();
  s_saved->SetCount(slots);
  // Saves by slot rather than by entry. Call it before the update, since afterwards a blended
  // group's entry holds the blend and not the slot's own matrix.
  for (uint32_t s = slots; s-- > 0;) (*s_saved)[s] = c->m_combined[c->m_worldToCombined[s]];
}

void GrCombinerRestoreWorld(GrCombiner* c) {
  ASSERT(s_saved);
  // The saved set may have a different number of slots than this combiner; the smaller count keeps
  // both arrays in range.
  const uint32_t slots = std::min(s_saved->Count(), c->m_worldToCombined.Count());
  for (uint32_t s = 0; s < slots; ++s) c->m_combined[c->m_worldToCombined[s]] = (*s_saved)[s];
  c->m_combinedDirty = 1;
}

namespace {
template <class T>
void CopyArray(TArray<T>* dest, const TArray<T>& src) {
  // Copies raw bytes, so T must be fit for memcpy. The count test avoids handing memcpy a null
  // pointer for an empty array.
  dest->SetCount(src.Count());
  if (src.Count()) memcpy(static_cast<void*>(dest->Data()), src.Data(), src.Bytes());
}
}  // namespace

// The dynamic geometry entries are copied as pointers, so both combiners refer to the same
// objects. The dirty flag goes along with the matrices, as it tells whether the program still has
// to run on them.
void GrCombinerCopy(GrCombiner* dest, const GrCombiner& src) {
  CopyArray(&dest->m_dynasetToBound, src.m_dynasetToBound);
  dest->m_dynasetCount = src.m_dynasetCount;
  dest->m_cullCount = src.m_cullCount;
  memcpy(static_cast<void*>(&dest->m_cullFirst), &src.m_cullFirst, sizeof(GrCullBlock));
  CopyArray(&dest->m_cullMore, src.m_cullMore);
  CopyArray(&dest->m_combinedBound, src.m_combinedBound);
  dest->m_combinedDirty = src.m_combinedDirty;
  CopyArray(&dest->m_groupOffsets, src.m_groupOffsets);
  CopyArray(&dest->m_combined, src.m_combined);
  CopyArray(&dest->m_combinedTransformedBound, src.m_combinedTransformedBound);
  CopyArray(&dest->m_instructions, src.m_instructions);
  CopyArray(&dest->m_worldToCombined, src.m_worldToCombined);
}

void GrCombinerSetWorld(GrCombiner* c, uint32_t slot, const GrMatrix& matrix, uint32_t debugTag) {
  GrMatrix m = matrix;
  ASSERTMSG(!(m.flags & GR_MATRIX_SHEAR), "!(m.flags & GR_MATRIX_SHEAR)");
  float lengths[3];
  bool bad = false;
  for (int r = 0; r < 3; ++r) {
    // Squared row lengths let one test catch an infinity or NaN in the row, and also values whose
    // square overflows: 1e20 squared exceeds the float range.
    lengths[r] = m.m[r][0] * m.m[r][0] + m.m[r][1] * m.m[r][1] + m.m[r][2] * m.m[r][2];
    // Written so that a NaN fails both tests.
    if (!(lengths[r] < INFINITY) || !(std::fabs(m.m[r][3]) < TRANSLATION_LIMIT)) bad = true;
  }
  if (bad) {
    // The counter is shared by all models, so one faulty model can use up the reports of the
    // others.
    if (s_badCount++ < BAD_REPORTS) {
      LogMsgA(2, "Bad transform (index %d) set on model 0x%x. (%f, %f, %f)", int(slot), debugTag,
              double(lengths[0]), double(lengths[1]), double(lengths[2]));
      for (int r = 0; r < 3; ++r)
        LogMsgA(2, "(%f, %f, %f, %f)", double(m.m[r][0]), double(m.m[r][1]), double(m.m[r][2]),
                double(m.m[r][3]));
    }
    // An identity takes the bad matrix's place, so the blends and bounds that read this slot stay
    // finite.
    GrMatrixIdentity(&m);
  }
  ASSERTMSG(slot < c->m_worldToCombined.Count(), "index < m_worldToCombined.Count()");
  // Writes straight into the entry the program reads for this slot; the groups change at the next
  // update.
  c->m_combined[c->m_worldToCombined[slot]] = m;
  c->m_combinedDirty = 1;
}

void GrCombinerResetBadCountForTest() { s_badCount = 0; }

// ---------------------------------------------------------------------------
// The model's world slots

void GrModelSetWorldTransform(HGrModel handle, uint32_t slot) {
  GrModelObjectSetWorldTransform(GrModelFromHandle(handle), slot, *GrTransformGetTop(GR_TRANSFORM_WORLD));
}

void GrModelObjectSetWorldTransform(CGrModel* model, uint32_t slot, const GrMatrix& matrix) {
  GrCombinerSetWorld(&model->m_combiner, slot, matrix, model->m_debugTag);
}

void GrModelLoadWorldTransform(HGrModel handle, uint32_t slot) {
  CGrModel* model = GrModelFromHandle(handle);
  GrTransformSetTop(GR_TRANSFORM_WORLD, *IGrModelGetWorldTransform(model, slot));
}

void GrModelObjectResetWorldTransform(CGrModel* model, uint32_t slot) {
  GrCombiner& c = model->m_combiner;
  ASSERTMSG(slot < c.m_worldToCombined.Count(), "index < m_worldToCombined.Count()");
  GrMatrixIdentity(&c.m_combined[c.m_worldToCombined[slot]]);
  // Needed here because the identity is written directly, without going through
  // GrCombinerSetWorld.
  c.m_combinedDirty = 1;
}
