// Least form of the character client: with no character client there is never
// a controlled character, so nothing is sent.
#include "krz/char/charcli.h"

void CharCliSendPrefs(unsigned, const uint8_t*) {}
