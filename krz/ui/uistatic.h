// The UI's static data: the card glow mesh, the quest text tokens and the
// store's colour table. Everything here is made before first use and never
// written afterwards.
#pragma once

#include <cstdint>

class CTokenTable;

// A glow mesh vertex: nine 4-byte words, read by the grouped geoset by the
// vertex format's byte layout (position, group, normal, texture coordinates).
struct UiGlowVertex {
  float x, y, z;
  uint32_t group;  // 0 (-x, +y), 1 (+x, +y), 2 (-x, -y), 3 (+x, -y): the corner it moves with
  float nx, ny, nz;
  float u, v;
};
static_assert(sizeof(UiGlowVertex) == 36);

constexpr uint32_t UI_GLOW_VERTICES = 184;
constexpr uint32_t UI_GLOW_INDICES = 1014;
constexpr uint32_t UI_GLOW_GROUPS = 4;

// The card glow: a closed rounded rectangle of seven nested loops around the
// four corners (x and y within +-0.195), each corner's vertices in its own
// group so that the corners follow a card's size.
const UiGlowVertex* UiGlowMeshVertices();
const uint16_t* UiGlowMeshIndices();

// The quest texts' tokens, "{s}" -> 0 and "{sc}" -> 1, ignoring case (built on
// first use).
const CTokenTable& UiGetQuestTextTokens();

// The store's state-theme colours: a word and red, green, blue on 0..255.
struct UiStoreColor {
  uint32_t word;
  float red, green, blue;
};
constexpr uint32_t UI_STORE_COLORS = 11;
// Asserts index < UI_STORE_COLORS.
const UiStoreColor& UiStoreGetColor(uint32_t index);
