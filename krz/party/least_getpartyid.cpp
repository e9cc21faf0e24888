// Least form, replaced when the party client is built: no party.
#include "krz/party/partycli.h"

uint32_t PartyCliGetPartyId() { return 0; }
