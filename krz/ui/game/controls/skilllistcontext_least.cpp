// LEAST FORM, replaced by the skill controls' issue: the context holds no user.
#include "krz/ui/game/controls/skilllistcontext.h"

#include "krz/ui/game/gmwindows_least.h"

void SkillListContextAddUsers() {}
void SkillListContextClear() { GmWindowsLeastRecord("SkillListContextClear"); }
