// The conversions of a model file's material bytes into the engine's words.
#pragma once

#include <cstdint>

// A material's flag byte into its material flags and its second flag word.
void MdlConvertMaterialFlags(uint8_t f, uint32_t* flags, uint32_t* flags2);
// A stored texture op into the engine's op (the op table).
uint32_t MdlConvertTexOp(uint32_t stored);
// Stored layer flags into engine layer flags (the layer flag map).
uint32_t MdlConvertLayerFlags(uint32_t stored);
