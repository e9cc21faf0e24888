// The character client (the parts other subsystems call).
#pragma once

#include <cstdint>

// Sends the character preference blob for the controlled character.
void CharCliSendPrefs(unsigned bytes, const uint8_t* data);
