// Least form of the tournament queries, replaced when the tournaments are
// built: no tournament is known, no registration entry exists and there is
// no reminder to recompute.
#include "krz/mission/missioncli.h"

const MissionTournament* MissionCliGetTournament(uint32_t) { return nullptr; }
uint32_t MissionCliGetTournamentEntryType(uint32_t) { return 0; }
void MissionCliUpdateTournamentReminder() {}
