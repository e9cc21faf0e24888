// The current map's services the mission client calls (MapPathIsValid,
// MapEnvFade, MapFireworksStart, MapFireworksStop): the map's queries. Each
// requires a current map (MapIsCreated): the client checks first.
#pragma once

#include "engine/map/mapquery.h"
