// LEAST FORM, replaced by the skill controls' issue: the context holds no user.
#include "krz/ui/game/controls/skilllistcontext.h"

#include "krz/ui/game/gmwindows_least.h"

void SkillListContextAddUsers() {}
void SkillListContextClear() { GmWindowsLeastRecord("SkillListContextClear"); }
void SkillListOnAttributeChanged(uint32_t, uint32_t) { GmWindowsLeastRecord("SkillListOnAttributeChanged"); }
void SkillListOnUserChanged(const void*) { GmWindowsLeastRecord("SkillListOnUserChanged"); }
