// The two code paths of Crc32, exposed so tests can check each one on its own.
#pragma once

#include <cstddef>
#include <cstdint>

// Table-driven path (slicing-by-16) that runs on any processor.
uint32_t Crc32Portable(uint32_t crc, const void* data, size_t bytes);

// Carry-less multiplication path, or null when the processor lacks it. Handles
// any length (short buffers and tails go through the tables).
using Crc32Proc = uint32_t (*)(uint32_t crc, const void* data, size_t bytes);
Crc32Proc Crc32ClmulProc();
