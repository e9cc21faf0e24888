// The decoder's interface and stream handling: the header search with its
// stream lock, the side information, the bit reservoir and the delivery of
// each frame's PCM.
#include "engine/sound/mp3/mp3api.h"

#include <cstring>

#include "base/rtl/assert.h"
#include "engine/sound/mp3/mp3internal.h"

namespace {

// Finds frames in a byte buffer and turns each into PCM. Mp3Open clears the state, locks it to the
// first acceptable header and describes its format. Each Mp3Decode call then searches for the next
// header agreeing with that lock, reads its side information, appends its main data to the
// reservoir and runs the granules through Huffman decoding, requantisation, stereo, alias
// reduction and synthesis. The input cursor, reservoir, lock and filterbank history live in the
// Mp3Decoder, so frames must be decoded in order and Mp3Open must come first.
Mp3GranuleHook s_granuleHook = nullptr;

// Counts bytes read since the search began, the header's own included: after 4093 bytes of garbage
// the fourth header byte is still read at a distance of 4096, after 4094 it is not.
constexpr int kSearchLimit = 4096;
constexpr int kCompactAt = 8188;
constexpr int kCompactBytes = 4096;

// Rows are MPEG-1, MPEG-2 and MPEG 2.5; columns follow the header's two-bit sampling index, whose
// value 3 FindFrame rejects before it gets here.
constexpr int kSampleRates[3][3] = {
    {44100, 48000, 32000}, {22050, 24000, 16000}, {11025, 12000, 8000}};

int HeaderBits(Mp3Decoder* mp, int n) {
  return int(Mp3GetBits(mp->headerBytes, int(sizeof(mp->headerBytes)), &mp->headerBitPos, n));
}

// Reads the side information of the accepted header from the stream; false
// when the data ends first.
bool ReadSideInfo(Mp3Decoder* mp) {
  const bool mpeg1 = mp->id == 1;
  mp->channels = mp->mode == 3 ? 1 : 2;
  mp->granules = mpeg1 ? 2 : 1;
  // The sizes match the fields read below: MPEG-1 stereo takes 9 + 3 + 8 bits and four times 59,
  // which is 256 bits or 32 bytes.
  mp->sideBytes = mpeg1 ? (mp->channels == 1 ? 17 : 32) : (mp->channels == 1 ? 9 : 17);
  if (mp->dataBytes - mp->readPos < mp->sideBytes) return false;
  memcpy(mp->headerBytes + mp->headerByteCount, mp->data + mp->readPos, size_t(mp->sideBytes));
  mp->readPos += mp->sideBytes;
  // The side information sits behind the header and the optional CRC word, so its bits start at 32
  // or 48.
  mp->headerBitPos = mp->headerByteCount * 8;

  mp->main_data_begin = HeaderBits(mp, mpeg1 ? 9 : 8);
  // Private bits, read only to move the position on; MPEG-2 has one for mono and two for stereo,
  // hence the channel count as width.
  HeaderBits(mp, mpeg1 ? (mp->channels == 1 ? 5 : 3) : mp->channels);
  if (mpeg1)
    for (int ch = 0; ch < mp->channels; ++ch)
      for (int band = 0; band < 4; ++band) mp->scfsi[ch][band] = HeaderBits(mp, 1);
  for (int gr = 0; gr < mp->granules; ++gr)
    for (int ch = 0; ch < mp->channels; ++ch) {
      Mp3GranuleInfo* g = &mp->gr[gr][ch];
      g->part2_3_length = HeaderBits(mp, 12);
      g->big_values = HeaderBits(mp, 9);
      g->global_gain = HeaderBits(mp, 8);
      g->scalefac_compress = HeaderBits(mp, mpeg1 ? 4 : 9);
      g->window_switching_flag = HeaderBits(mp, 1);
      // Both branches consume 22 bits, so the fields after them stay aligned whichever is taken.
      if (g->window_switching_flag) {
        g->block_type = HeaderBits(mp, 2);
        g->mixed_block_flag = HeaderBits(mp, 1);
        g->table_select[0] = HeaderBits(mp, 5);
        g->table_select[1] = HeaderBits(mp, 5);
        g->table_select[2] = 0;
        for (int w = 0; w < 3; ++w) g->subblock_gain[w] = HeaderBits(mp, 3);
        g->region0_count = g->region1_count = 0;
      } else {
        g->block_type = 0;
        g->mixed_block_flag = 0;
        for (int r = 0; r < 3; ++r) g->table_select[r] = HeaderBits(mp, 5);
        for (int w = 0; w < 3; ++w) g->subblock_gain[w] = 0;
        g->region0_count = HeaderBits(mp, 4);
        g->region1_count = HeaderBits(mp, 3);
      }
      // MPEG-2 does not transmit this flag; ReadScaleFactorsLsf derives it later from
      // scalefac_compress.
      g->preflag = mpeg1 ? HeaderBits(mp, 1) : 0;
      g->scalefac_scale = HeaderBits(mp, 1);
      g->count1table_select = HeaderBits(mp, 1);
    }

  const int row = mpeg1 ? 0 : 1;
  mp->bitRate = kMp3BitRateKbps[row][mp->bitRateIndex] * 1000;
  const int version = mp->mpeg25 ? 2 : (mpeg1 ? 0 : 1);
  mp->sampleRate = kSampleRates[version][mp->sampleRateIndex];
  // Integer division drops the fraction: 144 * 128000 / 44100 gives 417. A stereo frame without
  // padding or CRC word then has 417 - 32 - 4 = 381 bytes of main data.
  mp->frameBytes = (mpeg1 ? 144 : 72) * mp->bitRate / mp->sampleRate;
  const int main = mp->frameBytes + mp->padding - mp->sideBytes - mp->headerByteCount;
  mp->mainDataBytes = main > 0 ? main : 0;
  return true;
}

// Finds the next acceptable header from `start` (-1: the current position)
// and reads its side information. False when none lies within the limit or
// the data ends.
bool FindFrame(Mp3Decoder* mp, int start) {
  mp->pcmWrite = 0;
  if (start >= 0) mp->readPos = start;
  const int from = mp->readPos;
  uint32_t window = 0;
  for (;;) {
    if (mp->readPos - from > kSearchLimit) return false;
    if (mp->readPos >= mp->dataBytes) return false;
    // New bytes enter at the top, so the oldest of the four ends in the low byte. Until four bytes
    // have been read that byte is zero, and no sync can match too early.
    window = window >> 8 | uint32_t(mp->data[mp->readPos++]) << 24;
    if ((window & 0xFF) != 0xFF || (window & 0xE000) != 0xE000) continue;
    for (int i = 0; i < 4; ++i) mp->headerBytes[i] = uint8_t(window >> (8 * i));
    // Skips the eleven sync bits that were just tested.
    mp->headerBitPos = 11;
    const int versionBit = HeaderBits(mp, 1);
    const int id = HeaderBits(mp, 1);
    const int layer = HeaderBits(mp, 2);
    const int protection = HeaderBits(mp, 1);
    const int bitRateIndex = HeaderBits(mp, 4);
    const int sampleRateIndex = HeaderBits(mp, 2);
    // Layer code 1 means Layer III. A rejected candidate costs one byte only, because the window
    // keeps sliding and a real header may start inside the rejected four bytes.
    if (bitRateIndex == 15 || sampleRateIndex == 3 || layer != 1) continue;
    const int mpeg25 = versionBit == 0 ? 1 : 0;
    // Compares the raw version bits, before the reserved code is remapped below, with the equally
    // raw values in the lock. The channel mode is not compared, so mono frames may appear among
    // stereo ones.
    if (mp->locked && (id != mp->lockId || mpeg25 != mp->lockMpeg25 ||
                       sampleRateIndex != mp->lockSampleRateIndex))
      continue;
    mp->mpeg25 = mpeg25;
    // The reserved version code (version bit 0 with ID 1) decodes as MPEG-1.
    if (mpeg25 && id == 1) mp->mpeg25 = 0;
    mp->id = id;
    mp->layer = layer;
    mp->protection = protection;
    mp->bitRateIndex = bitRateIndex;
    mp->sampleRateIndex = sampleRateIndex;
    mp->padding = HeaderBits(mp, 1);
    mp->privateBit = HeaderBits(mp, 1);
    mp->mode = HeaderBits(mp, 2);
    mp->modeExtension = HeaderBits(mp, 2);
    mp->copyright = HeaderBits(mp, 1);
    mp->original = HeaderBits(mp, 1);
    mp->emphasis = HeaderBits(mp, 2);
    if (!mp->locked) {
      mp->locked = 1;
      mp->lockId = id;
      mp->lockMpeg25 = mpeg25;
      mp->lockProtection = protection;
      mp->lockLayer = layer;
      mp->lockSampleRateIndex = sampleRateIndex;
      mp->lockMode = mp->mode;
      mp->lockCopyright = mp->copyright;
      mp->lockOriginal = mp->original;
    }
    mp->headerByteCount = 4;
    // A zero protection bit means that a 16-bit CRC word precedes the side information; without
    // stepping over it, the fields after it would be read from the wrong place.
    if (protection == 0) {
      // The CRC word is kept but never checked.
      if (mp->dataBytes - mp->readPos < 2) return false;
      mp->headerBytes[4] = mp->data[mp->readPos];
      mp->headerBytes[5] = mp->data[mp->readPos + 1];
      mp->readPos += 2;
      mp->headerByteCount = 6;
    }
    return ReadSideInfo(mp);
  }
}

// Puts the frame's main data into the reservoir and decodes its granules.
// False when its main data begins before the kept data.
bool DecodeFrame(Mp3Decoder* mp) {
  int main = mp->mainDataBytes;
  // Makes room by moving the upper half down. With 7000 bytes kept and 1300 to come, 2904 stay,
  // well above the 511 bytes that a nine-bit main_data_begin can reach back.
  if (mp->reservoirFill + main >= kCompactAt) {
    memmove(mp->reservoir, mp->reservoir + kCompactBytes, kCompactBytes);
    mp->reservoirFill -= kCompactBytes;
    mp->reservoirBitPos -= kCompactBytes * 8;
    if (mp->reservoirFill < 0) mp->reservoirFill = 0;
  }
  if (main > MP3_RESERVOIR_BYTES - mp->reservoirFill) main = MP3_RESERVOIR_BYTES - mp->reservoirFill;
  const int available = mp->dataBytes - mp->readPos;
  const int copied = main < available ? main : available;
  memcpy(mp->reservoir + mp->reservoirFill, mp->data + mp->readPos, size_t(copied > 0 ? copied : 0));
  // A frame cut off by the end of the data is filled up with zeros, so it still yields its full
  // length of PCM.
  if (copied < main) memset(mp->reservoir + mp->reservoirFill + copied, 0, size_t(main - (copied > 0 ? copied : 0)));
  // The search goes on after the frame even when the data ends inside it.
  mp->readPos += mp->mainDataBytes;
  if (mp->readPos > mp->dataBytes) mp->readPos = mp->dataBytes;
  // main_data_begin counts back from the end of the earlier frames' data, so the fill level before
  // this frame was appended is needed.
  const int before = mp->reservoirFill;
  mp->reservoirFill += main;
  // The frame's own bytes are already in the reservoir here, which lets later frames borrow from
  // them although this one is skipped.
  if (mp->main_data_begin > before) return false;
  // With 381 bytes kept and a main_data_begin of 100, decoding starts at byte 281, bit 2248. Later
  // channels and granules go on where Mp3DecodeHuffman leaves the position.
  mp->reservoirBitPos = (before - mp->main_data_begin) * 8;

  for (int gr = 0; gr < mp->granules; ++gr) {
    alignas(16) uint16_t huff[2][MP3_HUFF_OUT];
    alignas(16) float spectrum[2][576];
    alignas(16) float out[2][576];
    // Both channels must be requantised before Mp3StereoProcess, which mixes them line by line.
    for (int ch = 0; ch < mp->channels; ++ch) {
      Mp3DecodeHuffman(mp, gr, ch, huff[ch]);
      Mp3Requantize(mp, gr, ch, huff[ch], spectrum[ch]);
    }
    Mp3StereoProcess(mp, gr, spectrum, out);
    // The hook sees the spectrum after stereo processing and reordering, but before alias
    // reduction changes it in place.
    if (s_granuleHook) s_granuleHook(mp, gr, huff, out);
    int limit = 0;
    for (int ch = 0; ch < mp->channels; ++ch) {
      // The larger need of the two channels counts, since stereo processing can fill one from the
      // other. 20 decoded lines give 19 / 18 + 2 = 3 subbands. Short blocks take all 32 because
      // lineCount refers to the order before the reorder.
      const Mp3GranuleInfo* g = &mp->gr[gr][ch];
      const int count = mp->lineCount[ch];
      // The alias butterflies above the last decoded line's subband carry
      // into the next one, so that one is transformed too.
      const int sb = g->window_switching_flag && g->block_type == 2 ? 32 : count > 0 ? (count - 1) / 18 + 2 : 1;
      if (sb > limit) limit = sb;
    }
    if (limit > 32) limit = 32;
    int16_t* pcm = mp->pcm + mp->pcmWrite / 2;
    for (int ch = 0; ch < mp->channels; ++ch) {
      Mp3AliasReduce(mp, gr, ch, out[ch], limit);
      Mp3Synthesize(mp, gr, ch, out[ch], limit, pcm + ch);
    }
    // 576 samples of two bytes per channel; two stereo granules add up to 4608.
    mp->pcmWrite += mp->channels * 1152;
  }
  return true;
}

}  // namespace

// One hook serves all decoders; null switches it off.
void Mp3SetGranuleHook(Mp3GranuleHook hook) { s_granuleHook = hook; }

// Reads n bits, highest first, in pieces that end at byte boundaries. Positions outside the buffer
// read as zeros, yet the position still advances by n, so damaged lengths cannot read beyond
// `limit`. From bit 4 of A5 FF, eight bits give 5, then F: 0x5F. A width of zero returns 0 and
// moves nothing.
uint32_t Mp3GetBits(const uint8_t* buffer, int limit, int* bitPos, int n) {
  int pos = *bitPos;
  if (n == 1) {
    // Sign bits and tree steps: the common case.
    const int byte = pos >> 3;
    *bitPos = pos + 1;
    return byte >= 0 && byte < limit ? (buffer[byte] >> (7 - (pos & 7))) & 1u : 0u;
  }
  uint32_t value = 0;
  while (n > 0) {
    const int byte = pos >> 3;
    const int inByte = 8 - (pos & 7);
    const int take = n < inByte ? n : inByte;
    const uint32_t b = byte >= 0 && byte < limit ? buffer[byte] : 0;
    value = value << take | ((b >> (inByte - take)) & ((1u << take) - 1));
    pos += take;
    n -= take;
  }
  *bitPos = pos;
  return value;
}

// Returns the next eight bits without moving the position, joining two bytes so that an unaligned
// code is covered; bytes outside the buffer count as zero.
uint32_t Mp3PeekBits8(const uint8_t* buffer, int limit, int bitPos) {
  const int byte = bitPos >> 3, shift = bitPos & 7;
  const uint32_t b0 = byte >= 0 && byte < limit ? buffer[byte] : 0;
  const uint32_t b1 = byte + 1 >= 0 && byte + 1 < limit ? buffer[byte + 1] : 0;
  return ((b0 << 8 | b1) >> (8 - shift)) & 0xFF;
}

// Index into the band and reorder tables, three rows per version: 24000 Hz is version 1 with
// sampling index 1, so row 4.
int Mp3RateRow(const Mp3Decoder* mp) {
  const int version = mp->mpeg25 ? 2 : (mp->id == 1 ? 0 : 1);
  return version * 3 + mp->sampleRateIndex;
}

int Mp3Open(Mp3Decoder* mp, const void* bytes, int byteCount, WAVEFORMATEX* format) {
  ASSERTMSG(s_mp3Started, "s_mp3Started");
  // Also drops the lock, the reservoir and the filterbank history of an earlier stream, so a
  // reopened state decodes exactly like a new one.
  memset(static_cast<void*>(mp), 0, sizeof(*mp));
  mp->data = static_cast<const uint8_t*>(bytes);
  // A null pointer or a count that is not positive becomes an empty stream, on which FindFrame
  // fails at once.
  mp->dataBytes = bytes && byteCount > 0 ? byteCount : 0;
  if (!FindFrame(mp, 0)) return 0;
  // Makes the first Mp3Decode search from byte 0 again; the search above has already moved readPos
  // past the first frame's side information.
  mp->startPos = 0;
  if (format) {
    format->wFormatTag = 1;
    format->nChannels = uint16_t(mp->channels);
    format->nSamplesPerSec = uint32_t(mp->sampleRate);
    format->nAvgBytesPerSec = uint32_t(mp->channels * mp->sampleRate * 2);
    format->nBlockAlign = uint16_t(mp->channels * 2);
    format->wBitsPerSample = 16;
    format->cbSize = 0;
  }
  return 1;
}

int Mp3Decode(Mp3Decoder* mp, uint8_t** dstPtr, int* dstBytes) {
  ASSERTMSG(s_mp3Started, "s_mp3Started");
  ASSERTMSG(mp, "mp");
  ASSERTMSG(dstPtr, "dstPtr");
  ASSERTMSG(dstBytes, "dstBytes");
  for (;;) {
    mp->pcmWrite = mp->pcmRead = 0;
    if (!FindFrame(mp, mp->startPos)) return 0;
    // From here on searches continue at readPos, also for the calls that follow.
    mp->startPos = -1;
    // A frame whose main data reaches before the kept data (a stream cut out
    // of a longer one) is skipped; its bytes stay for the frames after it.
    if (DecodeFrame(mp)) break;
  }
  // Checked only after decoding, so the reservoir and filterbank have advanced and the next frame
  // joins on correctly. Neither *dstPtr nor *dstBytes is changed.
  if (mp->pcmWrite > *dstBytes) return MP3_DECODE_TOO_SMALL;
  memcpy(*dstPtr, mp->pcm, size_t(mp->pcmWrite));
  *dstPtr += mp->pcmWrite;
  *dstBytes -= mp->pcmWrite;
  mp->pcmRead = mp->pcmWrite;
  return 1;
}

// Rates from 32000 Hz up are MPEG-1 with two granules of 576 samples, lower ones have a single
// granule: 22050 Hz stereo gives 576 * 2 * 2 = 2304.
int Mp3GetFrameBytes(int sampleRate, int channels, int bytesPerSample) {
  ASSERTMSG(channels == 1 || channels == 2, "channels==1 || channels==2");
  ASSERTMSG(bytesPerSample == 2, "bytesPerSample == 2");
  return (sampleRate < 32000 ? 576 : 1152) * channels * bytesPerSample;
}
