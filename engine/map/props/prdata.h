// The props chunk's record layouts, shared by its import, bloat and collision
// build.
#pragma once

#include <cstdint>

#include "engine/map/collision/collision.h"

// Stripped placement record: u16 name, 3 floats position, angles a b c, scale
// byte, flags, outline count K; then K x (i16 dx, i16 dy).
constexpr unsigned PROPS_STRIPPED_RECORD = 20;
// Bloated placement record: u16 name, position, up, forward, scale, radius,
// flags, K; then K x (float x, float y).
constexpr unsigned PROPS_BLOATED_RECORD = 48;
constexpr unsigned PROPS_BLOATED_RADIUS = 42;
constexpr unsigned PROPS_COLLISION_POINT_BYTES = 24;

// Logs "Props: corrupt props chunk (why)"; false.
bool PropsChunkFail(const char* why);
void PropsDecodeCollisionPoint(const uint8_t* p, MapCollisionPoint* point);
