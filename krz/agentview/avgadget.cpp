// Least form, replaced when its module is built (marked for replacement).
// The gadget view: the base view with type 512 that draws nothing.
#include "krz/agentview/avmodules.h"

namespace {
class CGadgetViewLeast : public IAgentView::CView {
 public:
  CGadgetViewLeast(uint32_t agent) : CView(agent, IAgentView::VIEW_TYPE_GADGET) {}
  bool Render(bool, float, TArray<HandleRec*>*) override { return false; }
};
}  // namespace

IAgentView::CView* AvGadgetViewCreate(uint32_t agent, uint32_t) {
  return new CGadgetViewLeast(agent);
}
void AvGadgetShutdown() {}
