// Fakes of the render tests and the benchmark: a model whose gathering appends
// scripted render items, and dynamic geometry of a given vertex format. The
// render tests run on real models; the fakes stay for what no real model can
// carry (an item in the default group, a shader id beyond the depth tables,
// draw flags a layered material drops, exact depths) and for the benchmark of
// the sort alone.
#pragma once

#include <vector>

#include "base/rtl/assert.h"
#include "base/rtl/handle.h"
#include "engine/gr/grdyn.h"
#include "engine/gr/grmodel.h"

class CFakeRenderModel : public CGrModelBase {
 public:
  // Room for `capacity` items: they never move, since the groups and the returned
  // references hold their addresses.
  explicit CFakeRenderModel(size_t capacity = 64) { items.reserve(capacity); }

  // A geoset item (modelId and submodel set here).
  GrRenderItem& Add(uint32_t sortOrder, uint32_t shaderId, uint32_t collageId,
                    uint32_t snapshotId, float depth) {
    GrRenderItem item = {};
    item.modelId = m_id;
    item.submodel = uint32_t(items.size());
    item.dynasetId = DDI_INVALID_ID;
    item.geosetId = 100 + item.submodel;
    item.sortOrder = sortOrder;
    item.depth = depth;
    item.shaderId = shaderId;
    item.collageId = collageId;
    item.snapshotId = snapshotId;
    item.color = 0xFF808080;
    if (items.size() == items.capacity()) ErrAssert("items.size() < capacity", __FILE__, __LINE__);
    items.push_back(item);
    return items.back();
  }

  const GrMatrix* GetSubmodelTransforms(uint32_t, uint32_t* count) override {
    *count = 0;
    return nullptr;
  }
  const GrMatrix* GetTextureTransforms(uint32_t* count) override {
    *count = 0;
    return nullptr;
  }
  const GrMatrix* GetSecondTextureTransforms(uint32_t* count) override {
    *count = 0;
    return nullptr;
  }
  void GatherRenderItems(uint32_t, float* layerTotals, uint32_t layerMask, uint32_t flags,
                         GrSortGroups& groups) override {
    if (recordCalls) {
      flagsSeen.push_back(flags);
      masksSeen.push_back(layerMask);
    }
    for (GrRenderItem& item : items) {
      if (((flags & GR_RENDER_LAST_ORDER) != 0) != (item.sortOrder == 16)) continue;
      groups[item.sortOrder].Add(&item);
      layerTotals[layer] += 1;
    }
  }

  std::vector<GrRenderItem> items;
  // The flags and layer masks of every gathering (off in the benchmark).
  bool recordCalls = true;
  std::vector<uint32_t> flagsSeen;
  std::vector<uint32_t> masksSeen;
  uint32_t layer = 0;
};

class CFakeDynaset : public CGrDynamicGeometry {
 public:
  explicit CFakeDynaset(uint32_t format) : CGrDynamicGeometry(0u), m_format(format) {}
  uint32_t GetVertexFormat() const override { return m_format; }
  // The render tests never draw through the driver.
  void OutputVertices(uint32_t, void*, uint32_t, uint32_t, uint16_t*, const GrMatrix*,
                      const GrMatrix&, uint32_t*, uint32_t) override {
    ErrAssert("not drawn", __FILE__, __LINE__);
  }
  uint32_t GetIndexCount() const override { return 6; }
  uint32_t GetVertexCount() const override { return 4; }

 private:
  uint32_t m_format;
};

// A model handle ("HGrModel", tag "grmd") on a fake; the handle holds it.
inline HGrModel FakeModelHandle(CFakeRenderModel* model) {
  return HandleCreate(model, "HGrModel", GR_MODEL_TAG, nullptr, nullptr);
}
