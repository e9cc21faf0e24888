// Fuzzes pixel program decoding and validation over raw token streams, and the
// test assembler over the same bytes read as text.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/d3d9/d3d9pshader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint32_t> tokens(size / 4);
  if (!tokens.empty()) memcpy(tokens.data(), data, tokens.size() * 4);
  std::string error;
  d3d9ps::Program program;
  if (d3d9ps::Decode(tokens.data(), tokens.size(), &program, &error)) {
    d3d9ps::Variant variant;
    for (uint32_t i = 0; i < 16; ++i) variant.textures[i] = uint8_t(i % 3);
    variant.projected = 0x5;
    d3d9ps::Emit(program, variant);
  }
  d3d9ps::Print(tokens.data(), tokens.size());
  std::vector<uint32_t> assembled;
  d3d9ps::Assemble(std::string(reinterpret_cast<const char*>(data), size), &assembled, &error);
  return 0;
}
