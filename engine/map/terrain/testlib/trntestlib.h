// Test support of the terrain: builders of the Stripped height stream with a
// forward reference of the decoder's transform, and of tile texture files.
// Tests, fuzz targets and benchmarks only; never in Krz.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

namespace TrnTest {

// An MSB-first bit packer of its own.
class BitPacker {
 public:
  void Put(uint32_t value, unsigned bits);
  void Align();
  std::vector<uint8_t> bytes;

 private:
  unsigned m_bitsInLast = 8;
};

// One block's coefficients: the DC field (dcBits wide, added to dcBase) and 15
// symbols; where a symbol is the escape (1023), escape[i] is its escBits-bit field.
struct HeightBlock {
  uint32_t dc = 0;
  uint16_t symbols[15] = {512, 512, 512, 512, 512, 512, 512, 512,
                          512, 512, 512, 512, 512, 512, 512};
  uint32_t escape[15] = {};
};

struct HeightChunk {
  int32_t dcBase = 0;
  unsigned dcBits = 1;  // 1..16
  int32_t escBase = 0;
  unsigned escBits = 1;  // 1..16
  unsigned widthField = 7;  // W: every count is W + 1 bits
  // Code lengths per symbol in code order: counts[l] codes of length l, the
  // symbols listed in that order.
  uint32_t counts[19] = {};
  std::vector<uint16_t> codeOrder;
  HeightBlock blocks[64];
};

// A code with symbol 512 (the zero coefficient) of length 1 and the given
// other symbols (at most 17) of lengths 2, 3, ...
void HeightChunkSetChainCode(HeightChunk* chunk, const std::vector<uint16_t>& others);
// A random complete code over distinct random symbols (always with 512 and
// the escape), some of its codes 9 to 18 bits long.
void HeightChunkSetRandomCode(HeightChunk* chunk, std::mt19937* random, unsigned symbols);
// Random coefficients drawn from the chunk's code.
void HeightChunkRandomBlocks(HeightChunk* chunk, std::mt19937* random);

// The stream of the chunks in chunk order, ending on a byte boundary.
std::vector<uint8_t> HeightStreamBuild(const std::vector<HeightChunk>& chunks);
// The expected samples of a chunk (1024, row by row), from the coefficients by
// the matrix form of the two passes.
std::vector<int32_t> HeightChunkReference(const HeightChunk& chunk);
// A deterministic rolling terrain of chunksX x chunksY chunks whose blocks
// code it exactly (DC and coefficients chosen from smooth heights).
std::vector<HeightChunk> HeightRollingTerrain(unsigned chunksX, unsigned chunksY, uint32_t seed);

// An ATTX file (a 256 x 256 DXT3 tile unless told otherwise) of the given
// levels whose bytes are drawn from the seed, written by the image encoder.
std::vector<uint8_t> TileAttxFile(uint32_t seed, unsigned levels = 1, uint32_t format = 17,
                                  unsigned side = 256);

}  // namespace TrnTest
