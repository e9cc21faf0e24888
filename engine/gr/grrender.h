// The render items and sort groups of the graphics device's one drawing call,
// GrDeviceRenderModels (grdevice.h): models append render items (one per visible
// submodel) to the 17 process-wide sort groups; the device sorts every group by
// its rule and writes the result as draw batches (commands 21 to 25).
#pragma once

#include <cstdint>

#include "base/rtl/array.h"
#include "engine/gr/grbound.h"
#include "engine/gr/grmaterial.h"

class CGrLightZone;

// One shader constant of a submodel: the key (the caller's identifier of the
// constant, ordered as unsigned) and four floats. The driver reads the table
// through the draw record, so the entry is a 20-byte format.
struct GrModelConstant {
  uint32_t key;
  float value[4];
};
static_assert(sizeof(GrModelConstant) == 20, "the driver reads 20-byte constant entries");

// A render item: what the sort and the batches read of a submodel. The models
// keep one per submodel (their submodel record is this record or embeds it) and
// fill it when gathering; the device writes only the light mask.
struct GrRenderItem {
  uint32_t modelId;
  uint32_t submodel;
  uint32_t dynasetId;  // DDI_INVALID_ID when the submodel draws a geoset
  uint32_t geosetId;
  uint32_t sortOrder;  // 1..16
  float depth;         // distance from the viewer, finite and never negative
  uint32_t shaderId;   // sort key A
  uint32_t shaderFlags;
  uint32_t collageId;  // sort key B
  uint32_t drawFlags;  // the material's own flags
  uint32_t snapshotId;  // sort key C
  uint32_t color;       // ARGB
  // The model's light zone, and a second zone gathered first (always none).
  CGrLightZone* lightZone[2];
  uint32_t lightMask;  // written while batching
  uint32_t constantCount;
  // The submodel's shader-constant table: the draw record keeps its address until
  // the flush, so the owner never moves it while the model is queued.
  GrModelConstant* constants;
  // Last, so that a model's submodel record can follow it with what the frustum
  // cull reads beside it.
  CGrBound bounds;  // world bound, kept by the model's combiner
};

// Draw flags the batches read.
constexpr uint32_t GR_DRAW_HALF_COLOR = 0x2000;

// The sort groups, indexed by sort order (group GR_SORT_DEFAULT stays empty).
using GrSortGroups = TArray<GrRenderItem*>[GR_SORTS];

// Render flags of GrDeviceRenderModels.
enum : uint32_t {
  GR_RENDER_KEEP_DEPTHS = 0x1,  // keep the nearest depths of the previous call
  GR_RENDER_LAST_ORDER = 0x2,   // gather only the submodels of sort order 16
};
