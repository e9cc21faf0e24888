// The skill image control's helpers.
#pragma once

#include <cstdint>

// Loads a list of icon file ids into the skill icon texture cache.
void SkillImagePreloadIcons(uint32_t count, const uint32_t* fileIds);
