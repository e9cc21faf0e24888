// The game UI API (the parts other subsystems call).
#pragma once

#include "krz/pref/prapi.h"

// The value mapping table of a mapped value preference (by preference id):
// pairs {preference value, code}. No table (null, 0) for any other id.
void GmApiGetPrefValues(unsigned pref, const PrefValueMapping** table, unsigned* count);

// The game UI context: the game view's per-account state, created, reset and
// destroyed with the UI context.
void GmContextCreate();
void GmContextDestroy();
void GmContextReset();

// The game camera's settings from the preferences: field of view in degrees,
// rotation speed as a fraction (preference / 100).
void GmApiSetCameraFov(float degrees);
void GmApiSetCameraRotationSpeed(float speed);
