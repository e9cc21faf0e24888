// Least form, replaced when its module is built (marked for replacement).
// The item view: the base view with type 1024 that draws nothing.
#include "krz/agentview/avmodules.h"

namespace {
class CItemViewLeast : public IAgentView::CView {
 public:
  CItemViewLeast(uint32_t agent) : CView(agent, IAgentView::VIEW_TYPE_ITEM) {}
  bool Render(bool, float, TArray<HandleRec*>*) override { return false; }
};
}  // namespace

IAgentView::CView* AvItemViewCreate(uint32_t agent, uint32_t) { return new CItemViewLeast(agent); }
void AvItemShutdown() {}
void AvItemUpdateSuppressed(IAgentView::CView*) {}

// Least form of the item view's entries the gadget view reveals its drops
// through: no item view is a CItemView yet.
#include "krz/agentview/avitemview.h"
IAgentView::CItemView* AvItemViewFind(uint32_t) { return nullptr; }
void IAgentView::CItemView::Reveal(bool) {}
