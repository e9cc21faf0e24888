// The floating number over an agent: its characters and number material.
#pragma once

#include <cstdint>

constexpr uint32_t FLOATER_CHARACTERS = 12;
// Cells of the number textures' 4 x 4 grid past the digits 0..9.
enum : uint8_t { AT_CELL_MINUS = 10, AT_CELL_PLUS = 11 };
constexpr uint32_t AT_NUMBER_MAX_CHARACTERS = 6;

// The cells of a value: the sign (none for 0), then its lowest digits, most
// significant first, at most six characters in all. The magnitude is taken in
// 64 bits, so the least 32-bit value shows its sign and lowest five digits.
uint32_t AtNumberCharacters(int32_t value, uint8_t cells[AT_NUMBER_MAX_CHARACTERS]);

// The number material (0..4) for a kind and value; friendly: the source agent
// is valid and not hostile.
uint32_t AtNumberMaterialIndex(uint32_t kind, int32_t value, bool friendly);
