// The definition tables (module-internal).
#pragma once

#include "krz/pref/prapi.h"

struct PrefValueRange {
  uint32_t min;
  uint32_t max;
};

extern const PrefEnumInfo s_enumInfo[PREF_ENUMS];
extern const PrefFlagInfo s_flagInfo[PREF_FLAGS];
// Flag defaults: 0 or 1; -1 never touched by the defaults; -2 by hardware.
extern const int8_t s_flagDefault[PREF_FLAGS];
extern const PrefStringInfo s_stringInfo[PREF_STRINGS];
extern const PrefValueInfo s_valueInfo[PREF_VALUES];
extern const PrefValueRange s_valueRange[PREF_VALUES];
extern const PrefWindowInfo s_windowInfo[PREF_WINDOWS];
