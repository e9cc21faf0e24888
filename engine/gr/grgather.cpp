// The two read paths over models: render gathering (the device's render call
// queues each model and appends its visible submodel records to the 17 sort
// groups, culled against the frustum of the model's snapshot) and ray picking,
// plus the measuring of a set of models by their world spheres.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>

#include "base/rtl/assert.h"
#include "base/rtl/log.h"
#include "engine/gr/grbound_frustum.h"
#include "engine/gr/grdevice.h"
#include "engine/gr/grdyn.h"
#include "engine/gr/grgeo.h"
#include "engine/gr/grmaterial.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grperf.h"
#include "engine/gr/grtransform_internal.h"

namespace {

constexpr uint32_t RENDER_LIST_CHUNK = 64;
constexpr uint32_t SORT_ORDER_LAST = 16;
// Shader flag of submodels that ray tests may leave out.
constexpr uint32_t SHADER_NO_PICK = 0x4000000;
constexpr uint32_t PICK_SKIP_FLAGGED = 0x1;

enum : uint32_t {
  COUNTER_TRANSFORMS = 1,
  COUNTER_SUBMODELS = 10,
  COUNTER_ITEMS = 11,
  COUNTER_TRIANGLES = 12,
  COUNTER_VERTICES = 13,
};

// The counters of an open batch (GrModelCounterBatch), in the order of kBatched.
constexpr uint32_t kBatched[5] = {COUNTER_TRIANGLES, COUNTER_VERTICES, COUNTER_SUBMODELS,
                                  COUNTER_ITEMS, COUNTER_TRANSFORMS};
// What a gather may keep from one submodel, or within a pass from one model, to
// the next, with the same results: the device's shader level does not change
// during a render call; a material found ready stays ready (resolution and its
// collage's ready mark are never undone); marking a material's textures again
// on the same device and level sets no new bit (the depth is only checked).
// It also keeps the frustum last prepared for the lanes test: the planes of a
// snapshot that a queued model holds are never rebuilt (only a released,
// recycled one is), and every model gathered in the pass stays queued.
struct GatherMemo {
  uint32_t deviceId = DDI_INVALID_ID;
  bool haveLevel = false;
  uint32_t level = 0;
  const CGrMaterial* ready = nullptr;
  const CGrMaterial* marked = nullptr;
  GrFrustumLanes frustum{};
};

// One gathering pass over a run of models: the memo and the counter sums, added
// once at the pass's end (or to the open batch).
struct GatherPass {
  GatherMemo memo;
  uint32_t sum[5] = {};
};

struct CounterBatch {
  bool open = false;
  GatherPass pass;
};
constinit CounterBatch s_batch;  // interactive thread only

// Adds a pass's counter sums: to the open batch, or one atomic add per counter.
void AddCounters(const uint32_t (&sum)[5]) {
  if (s_batch.open) {
    for (int i = 0; i < 5; ++i) s_batch.pass.sum[i] += sum[i];
    return;
  }
  for (int i = 0; i < 5; ++i)
    if (sum[i]) GrPerfAddEngineCounter(kBatched[i], sum[i]);
}

// Per device id, the models queued since its last release. Made on first use and
// kept to the end of the process, so a device released from a static destructor
// still finds it. Interactive thread only.
TArrayArray<CGrModelBase*>& RenderLists() {
  static auto* lists = new TArrayArray<CGrModelBase*>;
  return *lists;
}

TArray<CGrModelBase*>& RenderList(uint32_t deviceId) {
  TArrayArray<CGrModelBase*>& lists = RenderLists();
  // New lists grow by 64 entries.
  static_assert(TArrayArray<CGrModelBase*>::ELEMENT_CHUNK == RENDER_LIST_CHUNK);
  if (lists.Count() <= deviceId) lists.Reallocate(deviceId + 1, deviceId + 1);
  return lists[deviceId];
}

}  // namespace

uint32_t GrModelsQueuedCount(uint32_t deviceId) {
  TArrayArray<CGrModelBase*>& lists = RenderLists();
  return deviceId < lists.Count() ? lists[deviceId].Count() : 0;
}

void GrModelsReleaseRenderList(uint32_t deviceId) {
  TArrayArray<CGrModelBase*>& lists = RenderLists();
  if (deviceId >= lists.Count()) return;
  TArray<CGrModelBase*>& list = lists[deviceId];
  for (CGrModelBase* model : list) {
    ASSERTMSG(model->m_renderRefCount, "m_renderRefCount");
    // The queued draws are done with the retired constant blocks once no device
    // holds the model any more.
    if (!--model->m_renderRefCount && model->m_releasePending) model->OnRenderReleased();
  }
  list.Clear();
}

namespace {

// Where a pass's render items go, and how.
struct GatherTarget {
  uint32_t deviceId;
  float* layerTotals;
  uint32_t layerMask;
  uint32_t flags;
  GrSortGroups& groups;
};

// The blocks whose lanes a pass's cull kept that are not yet walked, in
// gathering order. A run collects them over several models and walks them
// together, so that the walk's loop ends once per batch, not once per model.
// Before any call that the gathering makes (a ready test) and before another
// type of model gathers, the batch is walked: calls and appends keep their
// order.
struct KeptBatch {
  static constexpr uint32_t CAPACITY = 128;
  // One cull block's kept lanes: the walk reads everything else of them (the
  // material, sort order and counts) from the block, and writes the submodel
  // records.
  struct Entry {
    CGrModel* model;
    uint32_t block;
    uint32_t lanes;  // bit i: lane i (the submodel 4 * block + i) was kept
    float depth[4];  // lane i's depth, where kept
  };
  Entry entries[CAPACITY];
  uint32_t count = 0;

  // Appends the block's kept lanes (not none) with their depths at entries[at],
  // and moves at past it. Room is the caller's to see.
  void Append(uint32_t& at, CGrModel* model, uint32_t block, unsigned lanes,
              const float (&depth)[4]) {
    Entry& entry = entries[at++];
#ifdef GR_FRUSTUM_LANES
    static_assert(sizeof(Entry) == 32 && offsetof(Entry, block) == 8 &&
                  offsetof(Entry, lanes) == 12 && offsetof(Entry, depth) == 16);
    // Two 16-byte stores: the model, block and lanes, then the depths.
    const __m128i head = _mm_set_epi64x(int64_t(uint64_t(block) | uint64_t(lanes) << 32),
                                        int64_t(reinterpret_cast<uintptr_t>(model)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&entry), head);
    _mm_storeu_ps(entry.depth, _mm_loadu_ps(depth));
#else
    entry.model = model;
    entry.block = block;
    entry.lanes = lanes;
    for (unsigned lane = 0; lane < 4; ++lane) entry.depth[lane] = depth[lane];
#endif
  }
};

// Reads the counts of the block's geoset lanes from their geosets, for the
// given geoset generation.
[[gnu::noinline]] void RefreshCounts(CGrModel* model, GrCullBlock& block, uint32_t first,
                                     uint64_t generation) {
  const GrSubmodel* subs = model->m_submodel.Data();
  unsigned counted = 0;
  for (unsigned rest = block.geosetLanes; rest; rest &= rest - 1) {
    const unsigned lane = unsigned(__builtin_ctz(rest));
    const GrGeosetData* data = subs[first + lane].geoset->m_data;
    block.counts[lane] = {data->indexCount / 3, data->activeVertexCount};
    if (block.counts[lane].triangles && block.counts[lane].vertices) counted |= 1u << lane;
  }
  block.countedLanes = counted;
  block.countsGeneration = generation;
}

// What a walk carries from one kept submodel to the next.
struct WalkState {
  // The total of one layer held while the items go to it, stored back when
  // another layer's item comes and at the end: the same additions in the same
  // order as one by one in place.
  static constexpr uint32_t NO_LAYER = ~0u;
  uint32_t layer = NO_LAYER;
  float total = 0;
  const CGrMaterial* marked;
  uint32_t gathered = 0, triangleSum = 0, vertexSum = 0;
};

// For each set of kept lanes (bit i: lane i): slot[0] the number kept,
// slot[i] (i > 0) the number kept below lane i, where lane i's item goes
// among the block's items.
struct LaneSlots {
  uint8_t slot[4];
};
constexpr auto kLaneSlots = [] {
  std::array<LaneSlots, 16> slots{};
  for (unsigned s = 0; s < 16; ++s) {
    unsigned kept = 0;
    for (unsigned lane = 0; lane < 4; ++lane) {
      if (lane) slots[s].slot[lane] = uint8_t(kept);
      kept += (s >> lane) & 1u;
    }
    slots[s].slot[0] = uint8_t(kept);
  }
  return slots;
}();

// The walk's sums of triangles, vertices and items, held in one register
// where there are lanes (the walk's loop has more values than registers).
//
// AddLanes adds the counts of a block's kept lanes (bit i: lane i, at least
// one, each with its triangles above 0) to the sums, and their triangles to a
// layer total one by one in lane order, as floats. A lane not kept adds +0
// there, which leaves the total as it is: every total but -0 as such, and -0
// because a kept lane's count is added too (-0 + t and +0 + t are both t, and
// no sum with a t above 0 gives -0).
#ifdef GR_FRUSTUM_LANES
struct WalkSums {
  __m128i sums;
  explicit WalkSums(const WalkState& state)
      : sums(_mm_setr_epi32(int(state.triangleSum), int(state.vertexSum), int(state.gathered), 0)) {}
  // Per set of kept lanes, all ones in each kept lane.
  static constexpr auto kMasks = [] {
    std::array<std::array<uint32_t, 4>, 16> masks{};
    for (unsigned s = 0; s < 16; ++s)
      for (unsigned lane = 0; lane < 4; ++lane) masks[s][lane] = (s >> lane) & 1u ? ~0u : 0u;
    return masks;
  }();
  float AddLanes(const GrCullBlock::Counts (&counts)[4], unsigned lanes, unsigned kept,
                 float total) {
    static_assert(sizeof(counts) == 32);
    const __m128i mask = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kMasks[lanes].data()));
    // {t0, v0, t1, v1} and {t2, v2, t3, v3}.
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&counts[0]));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&counts[2]));
    const __m128i pairs = _mm_add_epi32(_mm_and_si128(low, _mm_unpacklo_epi32(mask, mask)),
                                        _mm_and_si128(high, _mm_unpackhi_epi32(mask, mask)));
    const __m128i both = _mm_add_epi32(pairs, _mm_srli_si128(pairs, 8));
    sums = _mm_add_epi32(sums, _mm_add_epi32(_mm_move_epi64(both),
                                             _mm_slli_si128(_mm_cvtsi32_si128(int(kept)), 8)));
    // The triangles as floats (below 2^31, so the signed conversion rounds as
    // the unsigned one), 0 where not kept.
    const __m128i triangles = _mm_castps_si128(_mm_shuffle_ps(
        _mm_castsi128_ps(low), _mm_castsi128_ps(high), _MM_SHUFFLE(2, 0, 2, 0)));
    const __m128 add = _mm_cvtepi32_ps(_mm_and_si128(triangles, mask));
    __m128 sum = _mm_add_ss(_mm_set_ss(total), add);
    sum = _mm_add_ss(sum, _mm_shuffle_ps(add, add, 1));
    sum = _mm_add_ss(sum, _mm_shuffle_ps(add, add, 2));
    sum = _mm_add_ss(sum, _mm_shuffle_ps(add, add, 3));
    return _mm_cvtss_f32(sum);
  }
  void Store(WalkState& state) const {
    alignas(16) uint32_t out[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(out), sums);
    state.triangleSum = out[0];
    state.vertexSum = out[1];
    state.gathered = out[2];
  }
};
#else
struct WalkSums {
  uint32_t triangles, vertices, gathered;
  explicit WalkSums(const WalkState& state)
      : triangles(state.triangleSum), vertices(state.vertexSum), gathered(state.gathered) {}
  float AddLanes(const GrCullBlock::Counts (&counts)[4], unsigned lanes, unsigned kept,
                 float total) {
    for (unsigned lane = 0; lane < 4; ++lane) {
      const bool in = (lanes >> lane) & 1u;
      triangles += in ? counts[lane].triangles : 0;
      vertices += in ? counts[lane].vertices : 0;
      total += in ? float(counts[lane].triangles) : 0.0f;
    }
    gathered += kept;
    return total;
  }
  void Store(WalkState& state) const {
    state.triangleSum = triangles;
    state.vertexSum = vertices;
    state.gathered = gathered;
  }
};
#endif

// The walk of one kept submodel, every case.
void WalkOne(CGrModel* model, uint32_t index, float depth, const GatherTarget& to,
             GatherMemo& memo, uint64_t generation, bool lastOrder, WalkState& state) {
  const uint32_t lane = index & 3;
  GrCullBlock& block = model->m_combiner.CullBlock(index >> 2);
  GrSubmodel& sub = model->m_submodel.Data()[index];
  if (!(depth >= 0)) depth = 0;  // negative or not a number
  sub.depth = depth;
  const uint32_t sortOrder = block.sortOrder[lane];
  if (lastOrder != (sortOrder == SORT_ORDER_LAST)) return;
  uint32_t triangles, vertices;
  if (block.geosetLanes & (1u << lane)) {
    // IGrGeosetGetIndexCount and IGrGeosetGetVertexCount, read in place when
    // a geoset's indices changed since the last gather.
    if (block.countsGeneration != generation) [[unlikely]]
      RefreshCounts(model, block, index & ~3u, generation);
    triangles = block.counts[lane].triangles;
    vertices = block.counts[lane].vertices;
#ifndef NDEBUG
    ASSERTMSG(triangles == sub.geoset->m_data->indexCount / 3 &&
                  vertices == sub.geoset->m_data->activeVertexCount,
              "cached counts match the geoset");
#endif
  } else {
    vertices = sub.dynamicGeometry->GetVertexCount();
    const uint32_t indices = sub.dynamicGeometry->GetIndexCount();
    triangles = indices ? indices / 3 : vertices / 3;
  }
  if (!triangles) return;
  ASSERTMSG(vertices, "vertexCount");
  sub.snapshotId = model->m_frustum->GetId();
  sub.lightZone[0] = model->m_lightZone;
  sub.lightZone[1] = nullptr;
  ASSERTMSG(sortOrder < GR_SORTS, "submodel->sortOrder < GR_SORTS");
  to.groups[sortOrder].Add(&sub);
  CGrMaterial* const material = block.material[lane];
  if (material != state.marked) {
    if (!memo.haveLevel) {
      memo.level = GrDeviceGetShaderLevelById(to.deviceId);
      memo.haveLevel = true;
    }
    GrMaterialMarkTexturesUsed(material, to.deviceId, memo.level, int32_t(depth));
    state.marked = material;
  }
  // The layer's total rises by each item in order, as one by one.
  if (model->m_layer != state.layer) [[unlikely]] {
    if (state.layer != WalkState::NO_LAYER) to.layerTotals[state.layer] = state.total;
    state.layer = model->m_layer;
    state.total = to.layerTotals[state.layer];
  }
  state.total += float(triangles);
  state.triangleSum += triangles;
  state.vertexSum += vertices;
  ++state.gathered;
}

// The rest of the gathering of each kept submodel, in order: its depth, the
// order pass, its counts, the render item's fields and group, the texture marks
// and the sums. What it reads of a submodel comes from its cull record: the
// submodel record is only written.
//
// Most blocks need no call and no test per lane: every kept lane a geoset
// lane with its counts cached and above 0, the visible lanes' one material
// the one last marked and their one sort order, room for four in its group.
// Those go through a loop that calls nothing, so that its state stays in
// registers (a call in the loop would have it kept on the stack); any other
// block leaves the loop for WalkOne, lane by lane, before the loop has done
// anything for it, and the loop goes on after it.
void WalkKept(KeptBatch& kept, const GatherTarget& to, GatherPass& pass) {
  GatherMemo& memo = pass.memo;
  const uint64_t generation = GrGeosetGeneration();
  const bool lastOrder = (to.flags & GR_RENDER_LAST_ORDER) != 0;
  WalkState state;
  state.marked = memo.marked;
  const KeptBatch::Entry* entry = kept.entries;
  const KeptBatch::Entry* const end = entry + kept.count;
  while (entry != end) {
    {
      uint32_t layer = state.layer;
      float total = state.total;
      const CGrMaterial* const marked = state.marked;
      WalkSums sums(state);
      TArray<GrRenderItem*>* const groups = to.groups;
      float* const layerTotals = to.layerTotals;
      // Bit o: the pass takes sort order o (below 17 here): one bit test
      // in place of comparing the order with 16 and that with the flag.
      const uint32_t orders = lastOrder ? 1u << SORT_ORDER_LAST : (1u << SORT_ORDER_LAST) - 1;
      // Where the fields of a lane not kept go.
      GrRenderItem scratch;
      for (; entry != end; ++entry) {
        CGrModel* const model = entry->model;
        const uint32_t b = entry->block;
        const unsigned lanes = entry->lanes;
        const GrCullBlock& block = model->m_combiner.CullBlock(b);
        // Mixed sort orders (255), or one past the groups (WalkOne's to
        // assert on), or no material last marked (whose null would match a
        // block of mixed materials).
        const uint32_t sortOrder = block.sharedOrder;
        if (sortOrder >= GR_SORTS || !marked) break;
        TArray<GrRenderItem*>& group = groups[sortOrder];
        const bool taken = (orders >> sortOrder) & 1u;
        // The generation read again for each: one register less in the loop.
        // Each test its own branch: all but never taken, so fewer instructions
        // than folding them into one.
        if (block.countsGeneration != GrGeosetGeneration() || block.sharedMaterial != marked ||
            (lanes & ~block.countedLanes) || (taken && group.m_count + 4 > group.m_alloc))
            [[unlikely]]
          break;
        GrSubmodel* const subs = model->m_submodel.Data() + 4 * b;
        if (!taken) {
          // Negative or not a number: 0.
          for (unsigned rest = lanes; rest; rest &= rest - 1) {
            const unsigned lane = unsigned(__builtin_ctz(rest));
            float depth = entry->depth[lane];
            if (!(depth >= 0)) depth = 0;
            subs[lane].depth = depth;
          }
          continue;
        }
        if (model->m_layer != layer) [[unlikely]] {
          if (layer != WalkState::NO_LAYER) layerTotals[layer] = total;
          layer = model->m_layer;
          total = layerTotals[layer];
        }
        const uint32_t snapshotId = model->m_frustum->GetId();
        CGrLightZone* const lightZone = model->m_lightZone;
#ifndef NDEBUG
        for (unsigned rest = lanes; rest; rest &= rest - 1) {
          const unsigned lane = unsigned(__builtin_ctz(rest));
          ASSERTMSG(block.counts[lane].triangles == subs[lane].geoset->m_data->indexCount / 3 &&
                        block.counts[lane].vertices == subs[lane].geoset->m_data->activeVertexCount,
                    "cached counts match the geoset");
        }
#endif
        // All four lanes with no branch on them: a kept lane's fields go to
        // its submodel record, another's to scratch; lane i's item goes
        // after the kept lanes below it, past the group's items (a lane not
        // kept writes where the next kept one, or nothing, goes).
        const LaneSlots& place = kLaneSlots[lanes];
        GrRenderItem** const items = group.m_data + group.m_count;
#pragma GCC unroll 4
        for (unsigned lane = 0; lane < 4; ++lane) {
          GrRenderItem* const item = (lanes >> lane) & 1u ? subs + lane : &scratch;
          // Negative or not a number: 0. The cull's depths are never -0 (a sum
          // with a nonzero constant), so the largest of it and +0 is the same.
#ifdef GR_FRUSTUM_LANES
          _mm_store_ss(&item->depth, _mm_max_ss(_mm_load_ss(&entry->depth[lane]), _mm_setzero_ps()));
#else
          float depth = entry->depth[lane];
          if (!(depth >= 0)) depth = 0;
          item->depth = depth;
#endif
          item->snapshotId = snapshotId;
          item->lightZone[0] = lightZone;
          item->lightZone[1] = nullptr;
          items[lane ? place.slot[lane] : 0] = item;
        }
        group.m_count += place.slot[0];
        total = sums.AddLanes(block.counts, lanes, place.slot[0], total);
      }
      state.layer = layer;
      state.total = total;
      sums.Store(state);
    }
    if (entry == end) break;
    for (unsigned rest = entry->lanes; rest; rest &= rest - 1) {
      const unsigned lane = unsigned(__builtin_ctz(rest));
      WalkOne(entry->model, 4 * entry->block + lane, entry->depth[lane], to, memo, generation,
              lastOrder, state);
    }
    ++entry;
  }
  if (state.layer != WalkState::NO_LAYER) to.layerTotals[state.layer] = state.total;
  memo.marked = state.marked;
  pass.sum[0] += state.triangleSum;
  pass.sum[1] += state.vertexSum;
  pass.sum[3] += state.gathered;
  kept.count = 0;
}

// GrModelGatherRenderItems within a pass, inlined into the run's loop and the
// model's own entries: the model's submodels are culled four at a time from
// their cull records, and those kept join the batch.
[[gnu::always_inline]] inline void Gather(CGrModel* model, const GatherTarget& to,
                                          GatherPass& pass, KeptBatch& kept) {
  if (!(to.layerMask & (1u << (model->m_layer & 31)))) return;
  GrCombiner& combiner = model->m_combiner;
  if (combiner.UpdateDue()) [[unlikely]]
    GrModelUpdateCombiner(model);
  ASSERTMSG(model->m_frustum, "m_frustum");
  // GrSnapshotGetCullInfo, read in place (a call per model costs more than the
  // loads).
  const CGrTransformSnapshot* snapshot = model->m_frustum;
  const MathPlane* planes = snapshot->m_planes;
  const float far = snapshot->m_depthSpan;
  const uint32_t occluderCount = snapshot->m_occluderCount;
  const MathPlane* occluders = snapshot->m_occluders.Data();
  // The device's shader level (looked up under the id lock) is asked for once a
  // submodel is gathered: models wholly outside the frustum never need it.
  GatherMemo& memo = pass.memo;
  if (memo.deviceId != to.deviceId) memo = {to.deviceId};
  GrFrustumLanes& frustum = memo.frustum;
  if (frustum.planes != planes) GrFrustumLanesPrepare(&frustum, planes);
  const GrFrustumCull cull(frustum, far, occluderCount, occluders);
#ifndef NDEBUG
  ASSERTMSG(GrCombinerCullMatches(combiner, model->m_submodel.Count(), model->m_submodel.Data()),
            "cull records match the submodels");
#endif
  for (uint32_t b = 0, blockCount = combiner.m_cullCount; b < blockCount; ++b) {
    const GrCullBlock& block = combiner.CullBlock(b);
    const unsigned live = block.visible;
    if (!live) continue;
    const GrFrustumQuad quad = cull.TestFour(block.bounds, live);
    const unsigned survivors = live & ~quad.culled;
    // Where every live lane's material is the one last found ready (a
    // submodel's material is never null), the ready tests call nothing; where
    // no lane needs its box corners, the occluders or the assertion, the masks
    // decide: the kept lanes join the batch without a branch on each.
    if (block.sharedMaterial == memo.ready && memo.ready &&
        !((quad.refine | quad.invalid) & survivors) && !occluderCount) [[likely]] {
      // A block wholly culled (a model behind the eye or beyond the far plane)
      // keeps nothing.
      if (!survivors) continue;
      if (kept.count == KeptBatch::CAPACITY) WalkKept(kept, to, pass);
      kept.Append(kept.count, model, b, survivors, quad.depth);
      continue;
    }
    // Lane by lane, each ready test after the walk of what was kept before it.
    for (unsigned rest = live; rest; rest &= rest - 1) {
      const unsigned lane = unsigned(__builtin_ctz(rest));
      CGrMaterial* const material = block.material[lane];
      if (material != memo.ready) {
        WalkKept(kept, to, pass);
        if (!GrMaterialIsReady(material)) continue;
        memo.ready = material;
      }
      if (quad.culled & (1u << lane)) continue;
      float depth = 0;
      const int visible =
          cull.Finish(quad, lane, model->m_submodel.Data()[4 * b + lane].bounds, &depth);
      ASSERTMSG(visible >= 0, "minBoxDist <= m_sphereRadius");
      if (!visible) continue;
      if (kept.count == KeptBatch::CAPACITY) WalkKept(kept, to, pass);
      KeptBatch::Entry& entry = kept.entries[kept.count++];
      entry.model = model;
      entry.block = b;
      entry.lanes = 1u << lane;
      for (float& d : entry.depth) d = 0;
      entry.depth[lane] = depth;
    }
  }
  pass.sum[2] += model->m_submodel.Count();
#ifndef NDEBUG
  ASSERTMSG(model->m_transformCount ==
                model->m_texture.Count() + combiner.m_worldToCombined.Count(),
            "m_transformCount");
#endif
  pass.sum[4] += model->m_transformCount;
}

// One model's gather: within the open batch's pass, or a pass of its own whose
// counters are added at once (an atomic add per counter, none of 0).
void GatherOne(CGrModel* model, uint32_t deviceId, float* layerTotals, uint32_t layerMask,
               uint32_t flags, GrSortGroups& groups) {
  const GatherTarget to = {deviceId, layerTotals, layerMask, flags, groups};
  KeptBatch kept;
  if (s_batch.open) {
    Gather(model, to, s_batch.pass, kept);
    WalkKept(kept, to, s_batch.pass);
    return;
  }
  GatherPass pass;
  Gather(model, to, pass, kept);
  WalkKept(kept, to, pass);
  AddCounters(pass.sum);
}

}  // namespace

void CGrModel::GatherRenderItems(uint32_t deviceId, float* layerTotals, uint32_t layerMask,
                                 uint32_t flags, GrSortGroups& groups) {
  GatherOne(this, deviceId, layerTotals, layerMask, flags, groups);
}

void GrModelGatherRenderItems(CGrModel* model, uint32_t deviceId, float* layerTotals,
                              uint32_t layerMask, uint32_t flags, GrSortGroups& groups) {
  GatherOne(model, deviceId, layerTotals, layerMask, flags, groups);
}

void GrModelQueueRender(uint32_t deviceId, CGrModelBase* model, float* layerTotals,
                        uint32_t layerMask, uint32_t flags, GrSortGroups& groups) {
  ASSERT(model);
  ++model->m_renderRefCount;
  RenderList(deviceId).Add(model);
  model->GatherRenderItems(deviceId, layerTotals, layerMask, flags, groups);
}

namespace {

// Where QueueCommon stopped: the model it left to the caller, and whether it
// had already counted and listed that model as queued.
struct QueueStop {
  uint32_t index;
  bool queued;
};

// The common models of a run from models[i] on, queued and gathered as
// GrModelQueueRender and Gather would, by a loop that calls nothing, so that
// its state stays in registers: models of the model type, of the snapshot
// whose frustum the memo holds (without occluders), whose combiner is up to
// date, of at most four submodels, whose visible lanes all have the material
// last found ready, and that need no box corners; what they keep joins the
// batch while it has room. It stops before the first model that is not one
// of these, before anything of its gather is done (Gather does it all).
[[gnu::always_inline]] inline QueueStop QueueCommon(uint32_t i, uint32_t count,
                                                    CGrModelBase* const* models,
                                                    TArray<CGrModelBase*>& list,
                                                    const GatherTarget& to, GatherPass& pass,
                                                    KeptBatch& kept) {
  GatherMemo& memo = pass.memo;
  const CGrMaterial* const ready = memo.ready;
  const CGrModelBase* const first = models[i];
  if (!first || !first->m_plainModel || !ready || memo.deviceId != to.deviceId) return {i, false};
  const CGrTransformSnapshot* const snapshot = static_cast<const CGrModel*>(first)->m_frustum;
  if (!snapshot || memo.frustum.planes != snapshot->m_planes || snapshot->m_occluderCount)
    return {i, false};
  const GrFrustumCull cull(memo.frustum, snapshot->m_depthSpan, 0, snapshot->m_occluders.Data());
  const uint32_t layerMask = to.layerMask;
  // The list's room was reserved for the run (a model's own gather may have
  // listed others since).
  CGrModelBase** const listed = list.Data();
  uint32_t listCount = list.Count();
  const uint32_t listRoom = list.Alloc();
  uint32_t keptCount = kept.count, submodels = 0, transforms = 0;
  QueueStop stop = {count, false};
  for (; i < count; ++i) {
    CGrModelBase* const base = models[i];
    if (!base || !base->m_plainModel || listCount == listRoom) {
      stop = {i, false};
      break;
    }
    ++base->m_renderRefCount;
    listed[listCount++] = base;
    CGrModel* const model = static_cast<CGrModel*>(base);
    if (!(layerMask & (1u << (model->m_layer & 31)))) continue;
    const GrCombiner& combiner = model->m_combiner;
    if (combiner.UpdateDue() || model->m_frustum != snapshot || combiner.m_cullCount > 1) [[unlikely]] {
      stop = {i, true};
      break;
    }
#ifndef NDEBUG
    ASSERTMSG(GrCombinerCullMatches(combiner, model->m_submodel.Count(), model->m_submodel.Data()),
              "cull records match the submodels");
    ASSERTMSG(model->m_transformCount ==
                  model->m_texture.Count() + combiner.m_worldToCombined.Count(),
              "m_transformCount");
#endif
    const GrCullBlock& block = combiner.m_cullFirst;
    const unsigned live = combiner.m_cullCount ? block.visible : 0u;
    if (live) {
      const GrFrustumQuad quad = cull.TestFour(block.bounds, live);
      const unsigned survivors = live & ~quad.culled;
      if (block.sharedMaterial != ready || ((quad.refine | quad.invalid) & survivors) != 0 ||
          (survivors && keptCount == KeptBatch::CAPACITY)) [[unlikely]] {
        stop = {i, true};
        break;
      }
      if (survivors) kept.Append(keptCount, model, 0, survivors, quad.depth);
    }
    submodels += model->m_submodel.Count();
    transforms += model->m_transformCount;
  }
  list.m_count = listCount;
  kept.count = keptCount;
  pass.sum[2] += submodels;
  pass.sum[4] += transforms;
  return stop;
}

}  // namespace

void GrModelsQueueRender(uint32_t deviceId, uint32_t count, CGrModelBase* const* models,
                         float* layerTotals, uint32_t layerMask, uint32_t flags,
                         GrSortGroups& groups) {
  ASSERT(!count || models);
  TArray<CGrModelBase*>& list = RenderList(deviceId);
  // Room for the run at once; each model is listed and counted as queued before
  // its gather, as one queued by itself is.
  list.ReserveExtra(count);
  GatherPass pass;
  KeptBatch kept;
  const GatherTarget to = {deviceId, layerTotals, layerMask, flags, groups};
  for (uint32_t i = 0; i < count; ++i) {
    const QueueStop stop = QueueCommon(i, count, models, list, to, pass, kept);
    i = stop.index;
    if (i == count) break;
    CGrModelBase* model = models[i];
    if (!stop.queued) {
      ASSERT(model);
      ++model->m_renderRefCount;
      list.Add(model);
    }
    // A model of the model type is gathered here without its virtual entry;
    // another gathers after the walk of what was kept before it.
    if (model->m_plainModel) {
      Gather(static_cast<CGrModel*>(model), to, pass, kept);
    } else {
      WalkKept(kept, to, pass);
      model->GatherRenderItems(deviceId, layerTotals, layerMask, flags, groups);
    }
  }
  WalkKept(kept, to, pass);
  AddCounters(pass.sum);
}

GrModelCounterBatch::GrModelCounterBatch() {
  ASSERTMSG(!s_batch.open, "one counter batch at a time");
  s_batch = {};
  s_batch.open = true;
}

GrModelCounterBatch::~GrModelCounterBatch() {
  s_batch.open = false;
  AddCounters(s_batch.pass.sum);
}

// ---------------------------------------------------------------------------
// Picking

bool GrModelIntersectRay(HGrModel handle, const Vec3& origin, const Vec3& direction,
                         float spread, float* dist, uint32_t flags) {
  const float m = direction.x * direction.x + direction.y * direction.y + direction.z * direction.z;
  if (std::fabs(m - 1.0f) > 0.02f) {
    LogMsgA(2, "(%g, %g, %g) magnitude %g", double(direction.x), double(direction.y),
            double(direction.z), double(std::sqrt(m)));
    ASSERTMSG(false, "Invalid unit vector");
  }
  CGrModel* model = GrModelFromHandle(handle);
  GrCombiner& combiner = model->m_combiner;
  if (combiner.m_combinedDirty)
    GrModelUpdateCombiner(model);
  bool hit = false;
  for (uint32_t i = model->m_submodel.Count(); i-- > 0;) {
    GrSubmodel& sub = model->m_submodel[i];
    if (!sub.visible || !sub.rayGeoset) continue;
    if ((flags & PICK_SKIP_FLAGGED) && (sub.shaderFlags & SHADER_NO_PICK)) continue;
    const CGrSphere sphere = {sub.bounds.m_centre.x, sub.bounds.m_centre.y, sub.bounds.m_centre.z,
                              sub.bounds.m_sphereRadius};
    if (spread == 0) {
      if (sphere.RayDistance(origin, direction) >= *dist) continue;
    } else if (!sphere.IntersectsCone(origin, direction, spread)) {
      continue;
    }
    ASSERTMSG(i < model->m_submodel.Count(), "submodel < m_submodel.Count()");
    if (combiner.m_combinedDirty)
      GrModelUpdateCombiner(model);
    uint32_t count;
    const GrMatrix* transforms = GrCombinerGetSubmodelRange(&combiner, i, &count);
    hit = GrGeosetIntersect(sub.rayGeoset, origin, direction, spread, transforms, dist) || hit;
  }
  return hit;
}

// ---------------------------------------------------------------------------
// Measuring

void GrBoundMeasureModels(uint32_t count, const HGrModel* models, const Vec2& centre,
                          float* radius, float* lowest, float* highest) {
  *radius = 0;
  *lowest = std::numeric_limits<float>::infinity();
  *highest = -std::numeric_limits<float>::infinity();
  ASSERT(!count || models);
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t n = 0;
    const CGrSphere* spheres = IGrModelGetSpheres(GrModelFromHandle(models[i]), &n);
    for (uint32_t s = 0; s < n; ++s) {
      const CGrSphere& sphere = spheres[s];
      if (sphere.radius == 0) continue;
      const float dx = sphere.x - centre.x, dy = sphere.y - centre.y;
      const float h = GrBoundSqrt(dx * dx + dy * dy);
      *radius = std::max(*radius, h + sphere.radius);
      *lowest = std::min(*lowest, sphere.z - sphere.radius);
      *highest = std::max(*highest, sphere.z + sphere.radius);
    }
  }
}
