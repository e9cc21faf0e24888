// Fuzzes vs_1_1 decoding, validation and GLSL emission over raw token streams.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/d3d9/d3d9vshader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint32_t> tokens(size / 4);
  if (!tokens.empty()) memcpy(tokens.data(), data, tokens.size() * 4);
  std::string glsl, error;
  d3d9vs::Program program;
  d3d9vs::Translate(tokens.data(), tokens.size(), &glsl, &program, &error);
  d3d9vs::Print(tokens.data(), tokens.size());
  return 0;
}
