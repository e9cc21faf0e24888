// Least form, replaced when the party client is built.
#include "krz/party/partycli.h"

void PartyCliReset() {}
