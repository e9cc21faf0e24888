// The agent's lip-sync sound is stopped and dropped. One function per object
// file, like the other character services.
#include "krz/agentview/avcharview.h"
#include "krz/agentview/avcinematic.h"
#include "krz/agentview/avsound.h"

void AvCharDetachSounds(uint32_t agent) {
  if (IAgentView::CCharView* view = IAgentView::AvCharFind(agent)) AvCharLipSyncStop(view);
}
