// The two code paths of the SHA-1 and SHA-256 block functions, exposed so tests
// can check each one on its own. A block function runs the compression over
// blocks consecutive 64-byte blocks, updating the five (SHA-1) or eight
// (SHA-256) state words.
#pragma once

#include <cstddef>
#include <cstdint>

using CryptShaBlocksProc = void (*)(uint32_t* state, const uint8_t* data, size_t blocks);

// The portable forms, on any processor.
void CryptSha1BlocksPortable(uint32_t* state, const uint8_t* data, size_t blocks);
void CryptSha256BlocksPortable(uint32_t* state, const uint8_t* data, size_t blocks);

// The forms on the processor's SHA instructions, or null when cpuid does not
// report them (with SSSE3 and SSE4.1, which they use too).
CryptShaBlocksProc CryptSha1HardwareProc();
CryptShaBlocksProc CryptSha256HardwareProc();
