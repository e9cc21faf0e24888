// Test helper (tests and fuzz targets only): model files of the test player
// of CpsTestPlayerData that compose for real. Kept apart from cpstestlib so
// that tests which only need the data file do not link the model test
// library.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/model/testlib/mdltestlib.h"

struct CpsTestModelFile {
  uint32_t file;
  uint32_t stream;
  std::vector<uint8_t> bytes;
};

// The files of the test player: the skeleton as a lit cylinder file of the
// caller's options (height, texture, sequences, action points), made a
// two-bone skeleton meant for composing, and the seven part files of
// CpsTestPlayerPartFiles(partsBase) as skinned short wide cylinders (6 high,
// radius 36/7), the n-th lifted 6.5 n units, textured `partTextures[0]` and
// `[1]` in turn, so the composed model is a column striped in the two
// textures. Every file also gets the stream 0 the download leaves (16 zero
// bytes). The caller writes the textures.
std::vector<CpsTestModelFile> CpsTestPlayerModelFiles(uint32_t skeleton, uint32_t partsBase,
                                                      MdlTestLitCylinderOptions body,
                                                      const uint32_t partTextures[2]);
