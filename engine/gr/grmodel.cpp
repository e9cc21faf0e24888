// The least form of the models' calls until the models land: the per-device
// render lists, the dynamic geometry's answers through its base, and callback
// slots that fail.
#include "engine/gr/grmodel.h"

#include <vector>

#include "base/rtl/assert.h"

namespace {

[[noreturn]] void NotImplemented() { ErrAssert("Not implemented", __FILE__, __LINE__); }

// Per device id, the models queued since its last release. Made on first use and
// kept to the end of the process, so a device released from a static destructor
// still finds it. Interactive thread only.
std::vector<std::vector<CGrModelBase*>>& RenderLists() {
  static auto* lists = new std::vector<std::vector<CGrModelBase*>>;
  return *lists;
}

}  // namespace

void GrModelQueueRender(uint32_t deviceId, CGrModelBase* model, float* layerTotals,
                        uint32_t layerMask, uint32_t flags, GrSortGroups& groups) {
  ASSERT(model);
  ++model->m_renderRefCount;
  model->AddRef();
  std::vector<std::vector<CGrModelBase*>>& lists = RenderLists();
  if (lists.size() <= deviceId) lists.resize(deviceId + 1);
  lists[deviceId].push_back(model);
  model->GatherRenderItems(deviceId, layerTotals, layerMask, flags, groups);
}

uint32_t GrModelsQueuedCount(uint32_t deviceId) {
  std::vector<std::vector<CGrModelBase*>>& lists = RenderLists();
  return deviceId < lists.size() ? uint32_t(lists[deviceId].size()) : 0;
}

void GrModelsReleaseRenderList(uint32_t deviceId) {
  std::vector<std::vector<CGrModelBase*>>& lists = RenderLists();
  if (deviceId >= lists.size()) return;
  std::vector<CGrModelBase*>& list = lists[deviceId];
  // Taken off the list first: a model's last reference may go here, and its
  // destruction must not find itself still queued.
  size_t count = list.size();
  for (size_t i = 0; i < count; ++i) {
    CGrModelBase* model = list[i];
    ASSERTMSG(model->m_renderRefCount, "m_renderRefCount");
    --model->m_renderRefCount;
  }
  for (size_t i = 0; i < count; ++i) list[i]->Release();
  list.erase(list.begin(), list.begin() + ptrdiff_t(count));
}

uint32_t IGrModelGetDebugTag(uint32_t) { NotImplemented(); }
