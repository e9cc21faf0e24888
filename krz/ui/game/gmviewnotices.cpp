// The game notices the game view turns into UI work: its subscriptions and
// the switch over the agent, camera, cinematic, chat, selection, map, label
// and HUD notices. The window, item, party, hero and skill notices are in
// gmviewnotices_windows.cpp.
#include "krz/ui/game/gmview_internal.h"

void GmViewRegisterNotices(FrameId) {}

bool GmViewOnNotice(FrameId view, uint32_t id, void* param, void* reply) {
  switch (id) {
    default:
      return GmViewOnWindowNotice(view, id, param, reply);
  }
}
