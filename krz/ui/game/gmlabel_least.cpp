// LEAST FORM, replaced by the screen labels' issue: no label is shown.
#include "krz/ui/game/gmlabel.h"

void GmLabelShowMapName(FrameId) {}
void GmLabelShow(FrameId, int32_t, const void*) {}
void GmLabelHideAll() {}
