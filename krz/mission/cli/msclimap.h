// The current map's services the mission client calls. Each requires a
// current map (MapIsCreated): the client checks first.
//
// Until the map's own forms of these calls land in engine/map, the least forms
// of krz_mission_mapleast stand in (marked for replacement there).
#pragma once

#include <cstdint>

#include "base/rtl/types.h"

// Whether the current map's path data matches the server's.
bool MapPathIsValid();
// The environment tagged fromTag takes the settings of the one tagged toTag.
void MapEnvFade(uint32_t fromTag, uint32_t toTag, float seconds);
// Starts a fireworks show (when none runs): four particle textures, the sky
// texture, a sound (may be null) and the launch kind.
void MapFireworksStart(const wchar* const textures[4], const wchar* skyTexture,
                       const wchar* sound, uint32_t launchKind);
void MapFireworksStop();
