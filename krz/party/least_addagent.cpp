// Least form, replaced when the party client is built (one function per
// object file, so a test can link a fake of some and this of the rest).
#include "krz/party/partycli.h"

void PartyCliAddAgent(uint32_t, uint32_t) {}
