// Internals of the MP3 decoder shared by its source files and its tests: the
// tables Mp3Startup builds, the bit readers, the spectral steps of a granule
// and the filterbank kernels.
#pragma once

#include <cstdint>

#include "engine/sound/mp3/mp3api.h"
#include "engine/sound/mp3/mp3tables.h"

constexpr int MP3_TREE_NODES = 512;
constexpr uint16_t MP3_TREE_INNER = 0xFFFF;
constexpr int MP3_POW_COUNT = 8208;
constexpr int MP3_HUFF_OUT = 578;  // 576 lines and 2 spare for a final quadruple
constexpr uint16_t MP3_NEG = 0x4000;  // sign bit of a Huffman output value

// A tree node: children for bits 0 and 1 (0 = none), and the leaf's x, y
// (MP3_TREE_INNER on inner nodes). Node 0 is the root.
struct Mp3TreeNode {
  uint16_t child[2];
  uint16_t x, y;
};

// Processor feature bits of Mp3CpuFeatures.
constexpr int MP3_CPU_MMX = 1;
constexpr int MP3_CPU_3DNOW = 2;
constexpr int MP3_CPU_SSE = 4;

struct Mp3Tables {
  Mp3TreeNode* tree[MP3_HUFF_SLOTS];  // MemAlloc, 512 nodes each; null for slot 0
  int treeMaxLength[MP3_HUFF_SLOTS];
  uint8_t lookupValue[MP3_HUFF_SLOTS][256];   // x + 16 y
  uint8_t lookupLength[MP3_HUFF_SLOTS][256];  // > 8: walk the tree
  float* pow43;                               // MemAlloc, i^(4/3) for i < MP3_POW_COUNT
  float gainHalf[256];                        // 2^(-i/2)
  float gainDouble[256];                      // 2^(-2i)
  float globalGain[256];                      // 2^((i - 210)/4)
  float isRatioLeft[16], isRatioRight[16];    // MPEG-1 intensity factors by position
  float isLsf[2][32];                         // MPEG-2 io^n by intensity scale
  int16_t reorder[MP3_RATE_ROWS][576];
  float cs[8], ca[8];
  float imdctWindow[4][36];
  float imdctLongCos[18][36];   // [line][output]
  float imdctShortCos[6][12];   // [line][output], the short window folded in
  float cosTable[32];           // 2 cos(i pi/64), entry 0 = 0
  float dctMatrix[32][33];      // [input][bank row]: V[0..15], then V[32..48]
  // The synthesis window rows doubled: rows 0..16 hold D[32c + k] x 32767/2,
  // rows 17..31 the rows 15..1 read backwards with alternating signs, so every
  // output sample is one forward dot product.
  alignas(16) float synthWindow[32][32];
  int cpuFeatures;
  int useSse;
};

extern Mp3Tables g_mp3;
extern bool s_mp3Started;

// Row of the band and reorder tables for the current frame's rate.
int Mp3RateRow(const Mp3Decoder* mp);

// Reads n (0..32) bits most significant first from `buffer`, whose bytes at
// and beyond `limit` read as zero.
uint32_t Mp3GetBits(const uint8_t* buffer, int limit, int* bitPos, int n);
uint32_t Mp3PeekBits8(const uint8_t* buffer, int limit, int bitPos);

// Spectral decoding of one granule and channel.
void Mp3DecodeHuffman(Mp3Decoder* mp, int gr, int ch, uint16_t* huff);
void Mp3Requantize(Mp3Decoder* mp, int gr, int ch, const uint16_t* huff, float* spectrum);
void Mp3StereoProcess(Mp3Decoder* mp, int gr, float spectrum[2][576], float out[2][576]);
void Mp3AliasReduce(Mp3Decoder* mp, int gr, int ch, float* out, int subbandLimit);

// Filterbank and synthesis.
int Mp3CpuFeatures();
void Mp3ImdctLong(float* lines, int subband, float* out, float* overlap, const float* window);
void Mp3ImdctShort(float* lines, int subband, float* out, float* overlap);
void Mp3Dct32(const float hybrid[32][18], int slot, float* bankE, float* bankOther, int column);
void Mp3SynthWindowPortable(const float* bank, int column, int16_t* out, int stride);
void Mp3SynthWindowSse(const float* bank, int column, int16_t* out, int stride);
// Transforms one granule of one channel into PCM at `pcm` (interleaved by `channels`).
void Mp3Synthesize(Mp3Decoder* mp, int gr, int ch, float* spectrum, int subbandLimit, int16_t* pcm);

// Test seam: called for every granule after the stereo processing and the
// reorder (before the alias reduction) with the Huffman output and the spectrum.
using Mp3GranuleHook = void (*)(const Mp3Decoder* mp, int gr, const uint16_t huff[2][MP3_HUFF_OUT],
                                const float spectrum[2][576]);
void Mp3SetGranuleHook(Mp3GranuleHook hook);

// Test seam: chooses the SSE window (1) or the portable one (0) for all
// streams; returns the previous choice.
int Mp3SetSseWindow(int useSse);
