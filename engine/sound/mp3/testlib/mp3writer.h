// Test support: a Layer III frame writer. It writes headers (any version,
// rate and mode, with or without a CRC word), side information, scale factors
// (MPEG-1 with scfsi, MPEG-2 with the intensity variant), big values and
// quadruples coded with the decoder's code tables, part2_3_length, and
// main_data_begin against its own reservoir. A seeded generator draws valid
// frames across every block type, stereo mode and code table.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "engine/sound/mp3/mp3api.h"

// One granule of one channel as the writer takes it. The writer derives
// big_values, part2_3_length and (unless given) the regions' tables from the
// values; the other side-information fields are written as given.
struct Mp3WriterChannel {
  Mp3GranuleInfo info = {};
  int longSf[22] = {};
  int shortSf[13][3] = {};
  int values[576] = {};   // quantised lines in decoding order (short blocks: band, window, line)
  // Per region: -1 the smallest table that holds it, n >= 0 the n-th (modulo
  // their count) of the tables that hold it, -2 the table_select as given.
  int tableChoice[3] = {-1, -1, -1};
  int bigValues = -1;        // -1: as few as the values need
  int extraBits = 0;         // stuffing after the Huffman data, inside part2_3_length
};

struct Mp3WriterFrame {
  int mpeg25 = 0;      // 1: MPEG 2.5 (with id 0)
  int id = 1;          // 1: MPEG-1, 0: MPEG-2 or 2.5
  int bitRateIndex = 9;
  int sampleRateIndex = 0;
  int padding = 0;
  int mode = 0;        // 0 stereo, 1 joint stereo, 2 dual channel, 3 mono
  int modeExtension = 0;
  bool crc = false;
  int scfsi[2][4] = {};
  Mp3WriterChannel gr[2][2];
  int maxBorrow = 511;  // the most main_data_begin may take from earlier frames
};

class Mp3Writer {
 public:
  // Appends one frame; false when its main data does not fit the frame and
  // the reservoir (nothing is written then).
  bool Write(const Mp3WriterFrame& frame);
  // Appends raw bytes between frames.
  void Append(const std::vector<uint8_t>& bytes) { m_out.insert(m_out.end(), bytes.begin(), bytes.end()); }
  const std::vector<uint8_t>& Bytes() const { return m_out; }
  // The main_data_begin and the frame's start offset of the last frame written.
  int LastMainDataBegin() const { return m_lastBegin; }
  size_t LastFrameStart() const { return m_lastStart; }

 private:
  std::vector<uint8_t> m_out;
  std::vector<size_t> m_freeOffsets;  // output offsets of the unused main-data bytes, oldest first
  int m_lastBegin = 0;
  size_t m_lastStart = 0;
};

// Frame fields for the rate `sampleRate` (any of the nine).
void Mp3WriterSetRate(Mp3WriterFrame* frame, int sampleRate);
int Mp3WriterChannels(const Mp3WriterFrame& frame);
int Mp3WriterGranules(const Mp3WriterFrame& frame);
// The code length of (x, y) in a table slot (values without linbits), 0 when absent.
int Mp3WriterCodeLength(int slot, int x, int y);
// The largest value a slot codes (15 + 2^linbits - 1 with linbits).
int Mp3WriterSlotMax(int slot);
// The scale factor widths of one granule and channel (0 where nothing is read).
void Mp3WriterSfWidths(const Mp3WriterFrame& frame, int ch, const Mp3GranuleInfo& info,
                       int longWidth[22], int shortWidth[13]);

// What the seeded generator may draw.
struct Mp3GenOptions {
  int sampleRate = 44100;
  int mode = -1;            // -1: any
  bool allowIntensity = true;
  bool allowMixed = true;
  bool allowMixedLsf = false;  // mixed blocks at MPEG-2 and 2.5 rates too
  // MPEG-2 intensity positions of any value; otherwise no band has a width of
  // 0 bits and a wider band never holds position 7.
  bool lsfIntensityAnyPosition = false;
  bool crc = false;
  int maxValue = 40;        // typical magnitude bound of the big values
  int silentEvery = 0;      // every n-th granule silent (0: never)
  bool cycleBitRates = false;  // frames walk through bit-rate indices 1..14
};
// Draws one valid frame. `previousShort[ch]` carries the block-type sequence
// (a short block follows a start block and precedes a stop block) between calls.
Mp3WriterFrame Mp3GenFrame(std::mt19937* rng, const Mp3GenOptions& options, int previousType[2]);
// A whole stream of `frames` frames.
std::vector<uint8_t> Mp3GenStream(uint32_t seed, const Mp3GenOptions& options, int frames);
