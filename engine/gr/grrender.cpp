// GrDeviceRenderModels: render items gathered into 17 sort groups, each group
// sorted by its rule, and the whole sequence written into the draw queue as draw
// batches. The groups, the nearest-depth tables and the sequence are
// process-wide, used on the interactive thread only, and keep their storage from
// call to call, so a steady frame allocates nothing here.
#include <algorithm>
#include <cmath>
#include <limits>

#include "base/rtl/assert.h"
#include "engine/gr/grdebug.h"
#include "engine/gr/grdevice_internal.h"
#include "engine/gr/grdyn.h"
#include "engine/gr/grfvf.h"
#include "engine/gr/grlight.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grperf.h"
#include "engine/gr/grrender.h"

namespace {

// Performance counters of the drawing call.
constexpr uint32_t COUNTER_RENDER_CALLS = 0;
constexpr uint32_t COUNTER_MODELS_RENDERED = 8;

// The shader flag of a lit material.
constexpr uint32_t SHADER_LIT = 0x80000;

// The rule of each sort group: 1 by shader, collage and snapshot with the
// shaders and collages nearest to the viewer first; 2 back to front; 3 by
// shader, collage and snapshot only. Group 0 stays empty.
enum : uint8_t { SORT_NONE = 0, SORT_NEAREST = 1, SORT_BACK_TO_FRONT = 2, SORT_STATE = 3 };
constexpr uint8_t s_sortType[GR_SORTS] = {
    SORT_NONE,          SORT_NEAREST,       SORT_NEAREST,       SORT_NEAREST,
    SORT_BACK_TO_FRONT, SORT_BACK_TO_FRONT, SORT_BACK_TO_FRONT, SORT_BACK_TO_FRONT,
    SORT_BACK_TO_FRONT, SORT_BACK_TO_FRONT, SORT_BACK_TO_FRONT, SORT_BACK_TO_FRONT,
    SORT_STATE,         SORT_STATE,         SORT_STATE,         SORT_BACK_TO_FRONT,
    SORT_BACK_TO_FRONT};

constexpr unsigned GROUP_GROWTH = 64;

// A gathered item and its rank in the gathering order: the callers' order of
// models, then each model's submodels. Items equal on the sort keys keep that
// order, so the order does not depend on the sort algorithm, nor on the ids the
// models happened to get (freed ids are handed out again, so a model made
// later may hold the smaller id). Two translucent items at one depth, such as
// the shore's two waves over one strip, blend in the order the caller gave.
struct Ranked {
  GrRenderItem* item;
  uint32_t rank;
};

struct RenderState {
  GrSortGroups groups;
  // For each shader id and collage id, the smallest depth of the items that use
  // it (+infinity: none this call).
  TArray<float> nearestShader{GROUP_GROWTH};
  TArray<float> nearestCollage{GROUP_GROWTH};
  TArray<GrRenderItem*> sequence{GROUP_GROWTH};
  // The group being sorted, each item with its gathering rank.
  TArray<Ranked> ranked{GROUP_GROWTH};
  // The call's models, resolved, for the gathering's run.
  TArray<CGrModelBase*> models{GROUP_GROWTH};

  RenderState() {
    for (TArray<GrRenderItem*>& group : groups) group = TArray<GrRenderItem*>(GROUP_GROWTH);
  }
};

// Made on first use and kept to the end of the process.
RenderState& State() {
  static RenderState* state = new RenderState;
  return *state;
}

// Grows the table to cover the id, new entries `fill`.
inline void Cover(TArray<float>* table, uint32_t id, float fill) {
  unsigned count = table->Count();
  if (id < count) return;
  table->GrowSetCount(id + 1, id + 1);
  std::fill(table->Data() + count, table->Data() + id + 1, fill);
}

void ComputeNearestDepths(RenderState& state, uint32_t flags) {
  if (flags & GR_RENDER_KEEP_DEPTHS) {
    for (uint32_t group = GR_SORTS - 1; group >= 1; --group)
      for (const GrRenderItem* item : state.groups[group]) {
        Cover(&state.nearestShader, item->shaderId, 0.0f);
        Cover(&state.nearestCollage, item->collageId, 0.0f);
      }
    return;
  }
  constexpr float inf = std::numeric_limits<float>::infinity();
  std::fill(state.nearestShader.begin(), state.nearestShader.end(), inf);
  std::fill(state.nearestCollage.begin(), state.nearestCollage.end(), inf);
  for (uint32_t group = GR_SORTS - 1; group >= 1; --group)
    for (const GrRenderItem* item : state.groups[group]) {
      Cover(&state.nearestShader, item->shaderId, inf);
      Cover(&state.nearestCollage, item->collageId, inf);
      float& shader = state.nearestShader[item->shaderId];
      if (item->depth < shader) shader = item->depth;
      float& collage = state.nearestCollage[item->collageId];
      if (item->depth < collage) collage = item->depth;
    }
}

inline bool StateLess(const Ranked& rx, const Ranked& ry) {
  const GrRenderItem *x = rx.item, *y = ry.item;
  if (x->shaderId != y->shaderId) return x->shaderId < y->shaderId;
  if (x->collageId != y->collageId) return x->collageId < y->collageId;
  if (x->snapshotId != y->snapshotId) return x->snapshotId < y->snapshotId;
  return rx.rank < ry.rank;
}

struct NearestLess {
  const float* shader;
  const float* collage;
  bool operator()(const Ranked& rx, const Ranked& ry) const {
    const GrRenderItem *x = rx.item, *y = ry.item;
    if (x->shaderId != y->shaderId) {
      float nx = shader[x->shaderId], ny = shader[y->shaderId];
      if (nx != ny) return nx < ny;
      return x->shaderId < y->shaderId;
    }
    if (x->collageId != y->collageId) {
      float nx = collage[x->collageId], ny = collage[y->collageId];
      if (nx != ny) return nx < ny;
      return x->collageId < y->collageId;
    }
    if (x->snapshotId != y->snapshotId) return x->snapshotId < y->snapshotId;
    return rx.rank < ry.rank;
  }
};

inline bool BackToFrontLess(const Ranked& x, const Ranked& y) {
  if (x.item->depth != y.item->depth) return x.item->depth > y.item->depth;
  return StateLess(x, y);
}

void SortGroup(RenderState& state, uint32_t group) {
  TArray<GrRenderItem*>& items = state.groups[group];
  if (items.Count() < 2) return;
  TArray<Ranked>& ranked = state.ranked;
  ranked.SetCount(items.Count());
  for (unsigned i = 0; i < items.Count(); ++i) ranked[i] = Ranked{items[i], i};
  switch (s_sortType[group]) {
    case SORT_NEAREST:
      std::sort(ranked.begin(), ranked.end(),
                NearestLess{state.nearestShader.Data(), state.nearestCollage.Data()});
      break;
    case SORT_BACK_TO_FRONT:
      std::sort(ranked.begin(), ranked.end(), BackToFrontLess);
      break;
    case SORT_STATE:
      std::sort(ranked.begin(), ranked.end(), StateLess);
      break;
    default:
      ErrAssert("No valid case for switch variable 's_sortType[sortGroup]'", __FILE__, __LINE__);
  }
  for (unsigned i = 0; i < items.Count(); ++i) items[i] = ranked[i].item;
}

bool IsLit(const CGrDevice* device, const GrRenderItem* item) {
  if (!device->m_debugDrawer && !(item->shaderFlags & SHADER_LIT)) return false;
  return item->dynasetId == DDI_INVALID_ID ||
         (IGrDynasetGetVertexFormat(item->dynasetId) & GR_FVF_NORMAL);
}

// The light pass from `start`: fills the light masks and returns the end of the
// batch. Runs before the batch's header is queued, so the light records it
// queues come before the batch.
unsigned LightPass(CGrDevice* device, const TArray<GrRenderItem*>& sequence, unsigned start) {
  uint32_t used = 0;
  unsigned end = start;
  for (; end < sequence.Count(); ++end) {
    GrRenderItem* item = sequence[end];
    if (!IsLit(device, item)) {
      item->lightMask = 0;
      continue;
    }
    uint32_t mask = 0;
    uint32_t fitted = GrLightGather(device->m_id, item->lightZone[0], item->lightZone[1],
                                    item->bounds, 1, &mask, &used);
    // The first item of a batch always stays in it.
    if (!fitted && end != start) break;
    item->lightMask = mask;
  }
  return end;
}

inline void PutRecord16(uint8_t* at, uint32_t type, uint32_t word2, uint32_t word3) {
  DdiPut32(at, DDI_OFS_SIZE, 16);
  DdiPut32(at, DDI_OFS_TYPE, type);
  DdiPut32(at, 8, word2);
  DdiPut32(at, 12, word3);
}

// Writes the batch of sequence[start, end) after its header.
void WriteBatch(CGrDevice* device, RenderState& state, unsigned start, unsigned end,
                uint32_t batchWord) {
  const CGrDebugDrawer* drawer = device->m_debugDrawer;
  const uint32_t queue = device->QueueTarget(GR_QUEUE_DRAW);
  TArray<uint8_t>& buffer = device->m_queue[queue];
  // Room for the longest batch at once: later appends then never move it.
  buffer.ReserveExtra(DdiBatch::SIZE + (end - start) * (DdiBatchShader::SIZE +
                                                         DdiBatchCollage::SIZE + DdiDraw::SIZE));
  // The header is found again by its offset: the queue's buffer may move.
  const unsigned headerOffset = buffer.Count();
  PutRecord16(device->QueueCommand(GR_QUEUE_DRAW, DdiBatch::SIZE), DDI_CMD_BATCH, batchWord, 0);
  uint32_t bytes = DdiBatch::SIZE;
  uint32_t lastShader = DDI_INVALID_ID, lastCollage = DDI_INVALID_ID, lastSortOrder = 0;
  uint32_t drawGroup = 0;
  for (unsigned i = start; i < end; ++i) {
    const GrRenderItem* item = state.sequence[i];
    uint32_t shaderId = item->shaderId, shaderFlags = item->shaderFlags;
    uint32_t collageId = item->collageId, drawFlags = item->drawFlags;
    if (drawer) drawer->Substitute(&shaderId, &shaderFlags, &collageId, &drawFlags);
    if (shaderId != lastShader) {
      PutRecord16(device->QueueCommand(GR_QUEUE_DRAW, DdiBatchShader::SIZE), DDI_CMD_BATCH_SHADER,
                  shaderId, shaderFlags);
      bytes += DdiBatchShader::SIZE;
      lastShader = shaderId;
    }
    if (collageId != lastCollage) {
      // The depth is that of the item's own collage: only those were measured.
      uint8_t* record = device->QueueCommand(GR_QUEUE_DRAW, DdiBatchCollage::SIZE);
      DdiPut32(record, DDI_OFS_TYPE, DDI_CMD_BATCH_COLLAGE);
      DdiPut32(record, DdiBatchCollage::COLLAGE, collageId);
      DdiPutF32(record, DdiBatchCollage::NEAREST, state.nearestCollage[item->collageId]);
      bytes += DdiBatchCollage::SIZE;
      lastCollage = collageId;
    }
    if (item->sortOrder != lastSortOrder || s_sortType[item->sortOrder] == SORT_BACK_TO_FRONT)
      ++drawGroup;
    lastSortOrder = item->sortOrder;
    const bool dynaset = item->dynasetId != DDI_INVALID_ID;
    uint8_t* draw = device->QueueCommand(GR_QUEUE_DRAW, DdiDraw::SIZE);
    DdiPut32(draw, DDI_OFS_TYPE, dynaset ? DDI_CMD_DRAW_DYNASET : DDI_CMD_DRAW_GEOSET);
    DdiPut32(draw, DdiDraw::MODEL, item->modelId);
    DdiPut32(draw, DdiDraw::SUBMODEL, item->submodel);
    DdiPut32(draw, DdiDraw::GEOMETRY, dynaset ? item->dynasetId : item->geosetId);
    DdiPut32(draw, DdiDraw::SNAPSHOT, item->snapshotId);
    DdiPut32(draw, DdiDraw::DRAW_FLAGS, drawFlags);
    DdiPut32(draw, DdiDraw::COLOR,
             (drawFlags & GR_DRAW_HALF_COLOR) ? (item->color >> 1) & 0x7F7F7F7F : item->color);
    DdiPut32(draw, DdiDraw::DRAW_GROUP, drawGroup);
    DdiPut32(draw, DdiDraw::LIGHT_MASK, item->lightMask);
    DdiPutPtr(draw, DdiDraw::CONSTANTS, item->constants);
    DdiPut32(draw, DdiDraw::CONSTANT_COUNT, item->constantCount);
    bytes += DdiDraw::SIZE;
  }
  // Every record of the batch went to the same queue, right behind its header.
  ASSERTMSG(device->QueueTarget(GR_QUEUE_DRAW) == queue &&
                buffer.Count() == headerOffset + bytes,
            "batchBytesOffset");
  DdiPut32(buffer.Data() + headerOffset, DdiBatch::BYTES, bytes);
}

}  // namespace

void GrDeviceRenderModels(HGrDevice handle, uint32_t count, const HGrModel* models,
                          uint32_t flags) {
  CGrDevice* device = GrDeviceResolve(handle);
  device->BeginSubFrame();
  GrPerfAddEngineCounter(COUNTER_RENDER_CALLS, 1);
  GrPerfAddEngineCounter(COUNTER_MODELS_RENDERED, count);

  RenderState& state = State();
  for (TArray<GrRenderItem*>& group : state.groups) group.Clear();
  ASSERT(!count || models);
  state.models.SetCount(count);
  for (uint32_t i = 0; i < count; ++i)
    state.models[i] =
        static_cast<CGrModelBase*>(GrIdResolveHandle(models[i], GR_MODEL_TAG, DDI_ID_MODEL));
  GrModelsQueueRender(device->m_id, count, state.models.Data(), device->m_layerTriangles,
                      0xFFFFFFFFu, flags, state.groups);

  ComputeNearestDepths(state, flags);
  ASSERTMSG(!state.groups[GR_SORT_DEFAULT].Count(), "!array[GR_SORT_DEFAULT].Count()");
  for (uint32_t group = 1; group < GR_SORTS; ++group) SortGroup(state, group);

  // One sequence of the groups in ascending order.
  TArray<GrRenderItem*>& sequence = state.sequence;
  sequence.Clear();
  for (uint32_t group = 1; group < GR_SORTS; ++group) {
    const TArray<GrRenderItem*>& items = state.groups[group];
    if (!items.Count()) continue;
    unsigned at = sequence.Count();
    sequence.GrowSetCount(at + items.Count(), at + items.Count());
    for (unsigned i = 0; i < items.Count(); ++i) {
      GrRenderItem* item = items[i];
      ASSERTMSG(item, "curr");
      ASSERTMSG(item->sortOrder == group, "item->sortOrder == sortGroup");
      sequence[at + i] = item;
    }
  }
  if (!sequence.Count()) return;

  const uint32_t batchWord = GrLightGetBatchWord();
  for (unsigned start = 0; start < sequence.Count();) {
    unsigned end = LightPass(device, sequence, start);
    WriteBatch(device, state, start, end, batchWord);
    start = end;
  }
}
