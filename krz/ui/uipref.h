// The UI's provider of preference value mappings.
#pragma once

#include "krz/pref/prapi.h"

// The {value, code} pairs of a mapped value preference; clears both outputs
// first, then asks the game UI API.
void UiGetPrefValues(unsigned pref, const PrefValueMapping** table, unsigned* count);
