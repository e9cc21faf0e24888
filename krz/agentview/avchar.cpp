// Least form, replaced when its module is built (marked for replacement).
// The character view: the base view with type 219 that draws nothing; the
// shared resources, the bob phase, the stat bars and the shared action queue
// are empty, and the global queue is never congested.
#include "krz/agentview/avmodules.h"

namespace {
class CCharViewLeast : public IAgentView::CView {
 public:
  CCharViewLeast(uint32_t agent) : CView(agent, IAgentView::VIEW_TYPE_CHAR) {}
  bool Render(bool, float, TArray<HandleRec*>*) override { return false; }
};
}  // namespace

IAgentView::CView* AvCharViewCreate(uint32_t agent, uint32_t, uint32_t, uint32_t) {
  return new CCharViewLeast(agent);
}
void AvCharInit() {}
void AvCharShutdown() {}
void AvCharAdvanceBob(float) {}
void AvCharUpdateBars(float) {}
bool AvCharQueueCongested() { return false; }
void AvCharReleaseShared() {}
void AvCharSetFocus(IAgentView::CView*, bool) {}
void AvCharStopAnimation(IAgentView::CView*) {}
void AvCharSetWeapon(IAgentView::CView*, unsigned, uint32_t) {}
