// The party client (the parts other subsystems call). Until it is built its
// least form (krz_party_least) stands in: no parties, so nothing is found and
// changes do nothing.
#pragma once

#include <cstdint>

// A member of a party's derived member list (defined by the party client).
struct PartyMemberEntry;

// party 0 is the player's own party.
const PartyMemberEntry* PartyCliFindMemberByAgent(uint32_t party, uint32_t agent);
bool PartyCliFindPlayer(uint32_t party, uint32_t playerId, unsigned* outPosition);
void PartyCliAddAgent(uint32_t agent, uint32_t party);
void PartyCliRemoveAgent(uint32_t agent, uint32_t party);
void PartyCliSetCalledTarget(uint32_t playerId, uint32_t targetAgent);

// Empties the party client's records after a lost connection.
void PartyCliReset();
// The player's own party id; 0 when none.
uint32_t PartyCliGetPartyId();
