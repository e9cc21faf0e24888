// LEAST FORM, replaced by the skill controls' issue: nothing is loaded.
#include "krz/ui/game/controls/skillimage.h"

void SkillImagePreloadIcons(uint32_t, const uint32_t*) {}
