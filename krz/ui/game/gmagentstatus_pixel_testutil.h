// The art the HUD's health and energy bars and the target window load when
// the game view makes them, as grey images for the game view's pixel
// fixtures (whose goldens do not draw them): {content file id, DDS bytes}.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

std::vector<std::pair<uint32_t, std::string>> GmAgentStatusHudTestArt();
