// The automated tournament windows' context (made, reset and destroyed with the game UI context).
#pragma once

void AtnContextCreate();
void AtnContextDestroy();
void AtnContextReset();

#include "krz/pref/prapi.h"

// The value mapping table of the "AutoTournPartySort" preference (value
// preference 0): two pairs; nothing for any other preference.
void AtnGetPartySortPrefValues(unsigned pref, const PrefValueMapping** table, unsigned* count);
