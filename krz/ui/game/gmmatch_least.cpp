// LEAST FORM, replaced by the match window's issue: no window is made.
#include "krz/ui/game/gmmatch.h"

void GmMatchCreate(FrameId) {}
