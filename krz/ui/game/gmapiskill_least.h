// Least form of the game UI API's skill description until the game view's
// own API provides it (to be replaced: the declaration moves to that API's
// header and this file goes).
#pragma once

#include <cstdint>

#include "base/rtl/types.h"

// The coded description text of a skill: its concise text when flag is 1,
// else its full text (scratch, valid until the text buffers are recycled).
const wchar* GmApiSkillDescription(uint32_t skill, uint32_t flag);
