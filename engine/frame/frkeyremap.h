// The key remapping table of the frame system: one engine key code per UI
// action.
#pragma once

#include <cstdint>

constexpr unsigned FRAME_KEY_REMAP_COUNT = 117;

// Copies the table; asserts count == FRAME_KEY_REMAP_COUNT.
void FrameSetKeyRemapTable(unsigned count, const uint32_t* table);
// Copies the table out; asserts count == FRAME_KEY_REMAP_COUNT.
void FrameGetKeyRemapTable(unsigned count, uint32_t* table);
