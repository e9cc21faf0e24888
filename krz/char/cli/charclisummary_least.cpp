// Least forms of the character client's summary words until a character-client
// issue specifies them: both answer 0. Replace this file with the real ones.
#include "krz/char/charcli.h"

uint32_t CharCliGetSummaryWord() { return 0; }
uint32_t CharCliAgentGetSummaryWord(uint32_t) { return 0; }
