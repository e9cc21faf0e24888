// A voice at an agent's character view. One function per object file, so the
// character client's tests can link a fake of it.
#include "krz/agentview/avchar.h"
#include "krz/agentview/avcharview.h"
#include "krz/agentview/avsound.h"

void AvCharPlaySound(uint32_t agent, const wchar* path, uint32_t flags) {
  if (IAgentView::CCharView* view = IAgentView::AvCharFind(agent)) AvCharVoice(view, path, flags);
}
