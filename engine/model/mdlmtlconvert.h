// The conversion of a model file's material flag byte into the engine's words.
// Texture ops and layer flags go through the effects table's maps (amet.h).
#pragma once

#include <cstdint>

// A material's flag byte into its material flags and its second flag word.
void MdlConvertMaterialFlags(uint8_t f, uint32_t* flags, uint32_t* flags2);
