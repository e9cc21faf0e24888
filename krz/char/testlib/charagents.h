// Agents and input for the character client's tests and fuzz targets (no test
// framework: compiled into krz_char_testlib and into the fuzz targets).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// Both twins of an agent of the agent class (its factory registered) at
// (x, y); the creation notice is delivered.
void CharTestCreateAgent(uint32_t agent, uint32_t agentDef, uint32_t classId, uint32_t teamToken,
                         float x, float y);
// As the module context's destruction: the character client's context first
// (deleting the objects of live agents), then every agent, telling nobody.
void CharTestFreeContextAndAgents();

// Opens a local archive in a new temporary folder as the default archive, once
// per process (the client always runs with one; fuzz targets call this).
void CharTestEnsureArchive();

// Little-endian values from a fuzz input; zeros past its end.
struct CharFuzzReader {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  bool More() const { return at < size; }
  uint32_t U8() { return at < size ? data[at++] : 0; }
  uint32_t U16() { return U8() | U8() << 8; }
  uint32_t U32() { return U16() | U16() << 16; }
  float F32() {
    uint32_t bits = U32();
    float value;
    memcpy(&value, &bits, 4);
    return value;
  }
};
