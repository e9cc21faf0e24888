// The mission client (the parts other subsystems call). Until the mission client
// is built, its least form (krz_mission_least) answers as a client in an
// outpost-free game map with no player: the mission client's issue replaces the
// bodies and no caller changes.
#pragma once

#include <cstdint>

// The local player's id; 0 when there is none.
uint32_t MissionCliGetPlayerId();
// The kind of the current map: 0 outpost, 1 game map, 2 none.
uint32_t MissionCliGetMap();
uint32_t MissionCliGetMapId();
// The party ids of a team token by running index; 0 ends the walk.
uint32_t MissionCliGetTeamPartyId(uint32_t teamToken, unsigned index);
uint32_t MissionCliGetChapterMask();
uint32_t MissionCliGetPvpChapterMask();
