// LEAST FORM, replaced by the gold edit's issue: nothing can be withdrawn.
#include "krz/ui/game/gmgoldedit.h"

uint32_t GmGoldGetWithdrawable() { return 0; }
