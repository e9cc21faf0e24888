// The game notices that open, close or feed the floating windows, and the
// item, party, hero and skill notices of the game view.
#include "krz/ui/game/gmview_internal.h"

bool GmViewOnWindowNotice(FrameId, uint32_t id, void*, void*) {
  switch (id) {
    default:
      return false;
  }
}
