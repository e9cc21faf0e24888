// The ally refresh the party and team clients ask for (its own object file,
// so the character client's tests can link fakes of these).
#include "krz/agentview/avapi.h"
#include "krz/agentview/avchar.h"
#include "krz/agentview/avcharview.h"
#include "krz/agentview/avmanager.h"

using namespace IAgentView;

void AvCharRefreshAlly(uint32_t agent) {
  if (AvMapGetKind() == AV_MAP_OUTPOST || !agent) return;
  if (CCharView* view = AvCharFind(agent)) view->RefreshAlly();
}

void AvRefreshAllAllies() {
  if (AvMapGetKind() == AV_MAP_OUTPOST) return;
  AvManager& m = AvManagerGet();
  for (CView* view = m.charViews.Head(); view; view = m.charViews.Next(view))
    if (CCharView* c = AvCharViewOf(view)) c->RefreshAlly();
}
