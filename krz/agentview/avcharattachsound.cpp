// A cinematic's sound becomes the lip-sync sound of the agent's character
// view. One function per object file, like the other character services.
#include "krz/agentview/avcharview.h"
#include "krz/agentview/avcinematic.h"
#include "krz/agentview/avsound.h"

void AvCharAttachSound(uint32_t agent, HSound sound) {
  if (IAgentView::CCharView* view = IAgentView::AvCharFind(agent))
    AvCharLipSyncStart(view, sound);
}
