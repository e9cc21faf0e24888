// The MP3 decoder: MPEG audio Layer III streams (MPEG-1, MPEG-2 and MPEG 2.5)
// turned into 16-bit PCM, one frame per call, with no allocation after
// Mp3Startup. The shared tables are built once by Mp3Startup, before any
// decoding thread exists, and only read afterwards; each stream has its own
// Mp3Decoder, owned by its caller and used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>

#ifndef KRZ_WAVEFORMATEX_DEFINED
#define KRZ_WAVEFORMATEX_DEFINED
// The PCM format record the sound devices take (tag 1 = PCM).
struct WAVEFORMATEX {
  uint16_t wFormatTag;
  uint16_t nChannels;
  uint32_t nSamplesPerSec;
  uint32_t nAvgBytesPerSec;
  uint16_t nBlockAlign;
  uint16_t wBitsPerSample;
  uint16_t cbSize;
};
#endif

constexpr int MP3_RESERVOIR_BYTES = 8192;
constexpr int MP3_MAX_FRAME_PCM_BYTES = 4608;
constexpr int MP3_DECODE_TOO_SMALL = -2;

// Side information of one granule and channel (names as in the standard).
struct Mp3GranuleInfo {
  int part2_3_length;
  int big_values;
  int global_gain;
  int scalefac_compress;
  int window_switching_flag;
  int block_type;
  int mixed_block_flag;
  int table_select[3];
  int subblock_gain[3];
  int region0_count;
  int region1_count;
  int preflag;
  int scalefac_scale;
  int count1table_select;
};

// Scale factors of one granule and channel: 23 long bands, 13 short bands of
// three windows, and for the right channel of MPEG-2 intensity stereo the
// intensity scale and each band's illegal (largest) position.
struct Mp3ScaleFactors {
  int longSf[23];
  int shortSf[13][3];
  int intensityScale;
  int longMax[23];
  int shortMax[13];
};

// One stream's state. Its banks and PCM buffer are aligned members, so the
// state may live anywhere; it must not be copied while in use.
struct Mp3Decoder {
  // Filterbank state per channel: two synthesis banks of 17 rows x 16
  // columns, the overlap of the previous granule's IMDCT, the ring column F
  // and the bank parity E.
  alignas(16) float banks[2][2][17][16];
  alignas(16) float overlap[2][32][18];
  int ringColumn[2];
  int bankParity[2];

  // Input.
  const uint8_t* data;
  int dataBytes;
  int readPos;    // next byte the header search examines
  int startPos;   // where the next search starts: 0 = the first byte, -1 = readPos

  // Main data (the bit reservoir).
  uint8_t reservoir[MP3_RESERVOIR_BYTES];
  int reservoirFill;
  int reservoirBitPos;

  // Header, CRC word and side information as read, with their bit position.
  uint8_t headerBytes[4 + 2 + 32];
  int headerBitPos;
  int headerByteCount;  // 4, or 6 with the CRC word
  int sideBytes;

  // One frame's PCM.
  alignas(16) int16_t pcm[MP3_MAX_FRAME_PCM_BYTES / 2];
  int pcmWrite;  // bytes
  int pcmRead;

  // The current header.
  int mpeg25;
  int id;
  int layer;
  int protection;
  int bitRateIndex;
  int sampleRateIndex;
  int padding;
  int privateBit;
  int mode;
  int modeExtension;
  int copyright;
  int original;
  int emphasis;

  // The stream lock: the first accepted header's values.
  int locked;
  int lockId;
  int lockMpeg25;
  int lockProtection;
  int lockLayer;
  int lockSampleRateIndex;
  int lockMode;
  int lockCopyright;
  int lockOriginal;

  // Side information of the current frame.
  int main_data_begin;
  int scfsi[2][4];
  Mp3GranuleInfo gr[2][2];

  Mp3ScaleFactors sf[2][2];

  // Per frame.
  int bitRate;
  int sampleRate;
  int frameBytes;  // without padding
  int mainDataBytes;
  int channels;
  int granules;
  int lineCount[2];
  int zeroCount[2];
};

// Builds the shared tables; does nothing when they exist.
void Mp3Startup();
// Frees the trees and the power table at the program's orderly exit, after
// every decoder has stopped. Returns 1.
int Mp3Shutdown();
// Opens a stream over `bytes` (which must stay valid while the state is used):
// 1 when a frame was found (and `format`, when given, describes its PCM), 0 when not.
int Mp3Open(Mp3Decoder* mp, const void* bytes, int byteCount, WAVEFORMATEX* format);
// Decodes the next frame into *dstPtr: 1 with *dstPtr advanced and *dstBytes
// lowered by the frame's PCM bytes, 0 at the end of the stream, -2 when the
// frame's PCM does not fit (it is dropped; the next call goes on after it).
int Mp3Decode(Mp3Decoder* mp, uint8_t** dstPtr, int* dstBytes);
// The PCM bytes one frame yields at that rate and channel count.
int Mp3GetFrameBytes(int sampleRate, int channels, int bytesPerSample);
