// The game UI API (the parts other subsystems call).
#pragma once

#include "krz/pref/prapi.h"

// The value mapping table of a mapped value preference (by preference id):
// pairs {preference value, code}. No table (null, 0) for any other id.
void GmApiGetPrefValues(unsigned pref, const PrefValueMapping** table, unsigned* count);
