// Content layers (first hand-over form: the interface links; bodies follow).
#include "engine/frame/frameint.h"

void FrContentCreate(IFrame* frame) { frame->content.owner = frame; }
void FrContentOnCreate(IFrame*) {}
void FrContentOnState(IFrame*, uint32_t, uint32_t) {}
void FrContentDestroy(IFrame*) {}
void FrContentAddModels(IFrame*, uint32_t, const HGrModel*, uint32_t, bool) {}
void FrContentInvalidate(IFrame*, uint32_t, uint32_t) {}
void FrContentUpdate(float) {}
float FrContentGetEffectiveOpacity(IFrame*) { return 1.0f; }
HGrModel FrContentGetShadeModel(IFrame*) { return nullptr; }
void FrameSetOpacity(FrameId, float) {}
float FrameGetOpacity(FrameId) { return 1.0f; }
void FrameFadeOpacity(FrameId, float, float, float, uint32_t) {}
