// The character client resets what the agent view keeps of an agent (its own
// object file, so the character client's tests can link a fake of it).
#include "krz/agentview/avchar.h"
#include "krz/agentview/avcharview.h"

void AvCharDataReset(uint32_t agent) {
  if (IAgentView::CCharData* data = IAgentView::AvCharDataGet(agent))
    *data = IAgentView::CCharData();
}
