// Least form, replaced when its module is built (marked for replacement).
// Shadows: nothing is drawn; the quality is kept (3 at start).
#include "krz/agentview/avmodules.h"

namespace {
uint32_t s_quality = 3;
}  // namespace

void ShadowsInit() {}
void ShadowsShutdown() {}
void ShadowsSetFocus(uint32_t) {}
void ShadowsUpdateTransitions() {}
uint32_t ShadowsGetQuality() { return s_quality; }
void ShadowsSetQuality(uint32_t quality) { s_quality = quality; }
