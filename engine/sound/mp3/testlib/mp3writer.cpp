/*
 * Writes valid Layer III streams for tests, from frames filled in by hand or drawn from a seeded
 * generator. Mp3Writer::Write first codes the scale factors and values of all granules into one
 * bit string, which also yields the derived side-information fields, then lays out header, side
 * information and data. Data may spill back into bytes that earlier frames left free, so frames
 * must be written in stream order. Mp3GenStream draws frames and thins out any that do not fit.
 * Contents that cannot be expressed abort the program, while a frame that is merely too large is
 * refused.
 */
#include "engine/sound/mp3/testlib/mp3writer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "engine/sound/mp3/mp3internal.h"

namespace {

// Appends bits with the most significant first: Put(5, 3) on an empty writer leaves the byte 0xA0.
// Bits of the value above `n` are ignored.
class BitWriter {
 public:
  void Put(uint32_t value, int n) {
    for (int i = n - 1; i >= 0; --i) {
      // Each byte starts as zero, so the unused end of the last one is already padded.
      if (m_bits % 8 == 0) m_bytes.push_back(0);
      if ((value >> i) & 1) m_bytes.back() |= uint8_t(0x80 >> (m_bits % 8));
      ++m_bits;
    }
  }
  int Bits() const { return m_bits; }
  const std::vector<uint8_t>& Bytes() const { return m_bytes; }

 private:
  std::vector<uint8_t> m_bytes;
  int m_bits = 0;
};

// For contents the format cannot express. A frame that is only too big makes Write return false
// instead.
void Fail(const char* what) {
  fprintf(stderr, "Mp3Writer: %s\n", what);
  abort();
}

// Row of the band tables. The 2.5 flag is tested first because `id` is 0 there as well: 12000 Hz
// has index 1 and lands in row 7.
int RateRow(const Mp3WriterFrame& f) {
  return (f.mpeg25 ? 2 : (f.id == 1 ? 0 : 1)) * 3 + f.sampleRateIndex;
}

// True for mixed blocks too; callers look at mixed_block_flag themselves.
bool IsShort(const Mp3GranuleInfo& g) { return g.window_switching_flag && g.block_type == 2; }

// The transmitted code of (x, y) in a slot: length and bits, first bit highest.
bool FindCode(int slot, int x, int y, int* length, uint32_t* bits) {
  // A linear search through the slot's records; a slot without a list has no codes.
  const uint8_t* r = kMp3HuffSlots[slot].codes;
  if (!r) return false;
  for (; r[0] != MP3_HUFF_END; r += 5) {
    if (r[0] != x || r[1] != y) continue;
    *length = r[2];
    // The record keeps the first transmitted bit lowest, so the loop reverses it: length 3 with
    // code 6 (binary 110) sends 0, 1, 1 and gives 3. Above 16 bits the leading zeros are put back
    // first.
    const uint32_t code = uint32_t(r[3]) | uint32_t(r[4]) << 8;
    const int drop = *length > 16 ? *length - 16 : 0;
    uint32_t value = 0;
    for (int t = 0; t < *length; ++t) value = value << 1 | (t < drop ? 0 : (code >> (t - drop)) & 1);
    *bits = value;
    return true;
  }
  return false;
}

// Number of values each coordinate of a pair can take, for slots 0..31: slot 7 has axis 6 and
// codes 0..5.
int SlotAxis(int slot) {
  static const int kAxis[32] = {1, 2, 3, 3, 4, 4, 4, 6, 6, 6, 8, 8, 8, 16, 16, 16,
                                16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16};
  return kAxis[slot];
}

// Computes the line where each of the three regions ends. All are clamped to the end of the big
// values, so regions beyond it come out empty.
void RegionBounds(const Mp3GranuleInfo& g, int row, int bigEnd, int bounds[3]) {
  const uint16_t* bands = kMp3SfbLong[row];
  auto start = [&](int band) { return band <= 22 ? int(bands[band]) : 576; };
  int r1, r2;
  if (g.window_switching_flag) {
    // Window-switched granules do not transmit region counts, so the first bound is fixed and the
    // second region takes the rest, leaving the third empty.
    r1 = g.block_type == 2 && !g.mixed_block_flag ? 3 * kMp3SfbShort[row][3] : start(8);
    r2 = bigEnd;
  } else {
    r1 = start(g.region0_count + 1);
    r2 = start(g.region0_count + g.region1_count + 2);
  }
  bounds[0] = std::min(r1, bigEnd);
  bounds[1] = std::min(r2, bigEnd);
  bounds[2] = bigEnd;
}

}  // namespace

// Derives from scalefac_compress how many bits each band's scale factor takes. A width of 0 means
// nothing is sent, and such a band's value must be 0. The generator uses the same widths to draw
// values that fit.
void Mp3WriterSfWidths(const Mp3WriterFrame& f, int ch, const Mp3GranuleInfo& g, int longWidth[22],
                       int shortWidth[13]) {
  for (int i = 0; i < 22; ++i) longWidth[i] = 0;
  for (int i = 0; i < 13; ++i) shortWidth[i] = 0;
  if (f.id == 1) {
    // MPEG-1 has two widths: the first for long bands 0..10 or short bands 0..5, the second for
    // those above. The last long and the last short band keep width 0.
    const int slen1 = kMp3Slen[g.scalefac_compress & 15][0], slen2 = kMp3Slen[g.scalefac_compress & 15][1];
    if (IsShort(g)) {
      if (g.mixed_block_flag)
        for (int band = 0; band < 8; ++band) longWidth[band] = slen1;
      for (int band = g.mixed_block_flag ? 3 : 0; band < 12; ++band) shortWidth[band] = band < 6 ? slen1 : slen2;
    } else {
      for (int band = 0; band < 21; ++band) longWidth[band] = band < 11 ? slen1 : slen2;
    }
    return;
  }
  const int sfc = g.scalefac_compress;
  int widths[4], row;
  // Only the right channel of a joint stereo frame with the intensity bit uses the other coding of
  // the field.
  const bool intensity = ch == 1 && f.mode == 1 && (f.modeExtension & 1);
  if (intensity) {
    const int isc = sfc >> 1;
    // For isc = 100 the widths are 2, 4 and 4 bits, and the fourth partition is empty.
    if (isc < 180) widths[0] = isc / 36, widths[1] = isc % 36 / 6, widths[2] = isc % 6, widths[3] = 0, row = 3;
    else if (isc < 244) {
      const int v = isc - 180;
      widths[0] = v % 64 / 16, widths[1] = v % 16 / 4, widths[2] = v % 4, widths[3] = 0, row = 4;
    } else {
      const int v = isc - 244;
      widths[0] = v / 3, widths[1] = v % 3, widths[2] = widths[3] = 0, row = 5;
    }
  } else if (sfc < 400) {
    // For sfc = 250 the widths are 3, 0, 2 and 2: 250 >> 4 is 15, which splits into 3 and 0, and
    // the low four bits, 10, into 2 and 2.
    widths[0] = (sfc >> 4) / 5, widths[1] = (sfc >> 4) % 5, widths[2] = (sfc & 15) >> 2, widths[3] = sfc & 3, row = 0;
  } else if (sfc < 500) {
    const int v = sfc - 400;
    widths[0] = (v >> 2) / 5, widths[1] = (v >> 2) % 5, widths[2] = v & 3, widths[3] = 0, row = 1;
  } else {
    const int v = sfc - 500;
    widths[0] = v / 3, widths[1] = v % 3, widths[2] = widths[3] = 0, row = 2;
  }
  // The column of the partition table: 0 long, 1 short, 2 mixed.
  const int kind = IsShort(g) ? (g.mixed_block_flag ? 2 : 1) : 0;
  const int longCount = kind == 0 ? 21 : (kind == 2 ? 6 : 0);
  // shortIndex counts single windows, three to a band, so a mixed block starts at 9, which is
  // short band 3.
  int longBand = 0, shortIndex = kind == 2 ? 9 : 0;
  // Hands each partition's width to its number of entries, long bands first and then the short
  // windows.
  for (int part = 0; part < 4; ++part)
    for (int i = 0; i < kMp3NrOfSfb[row][kind][part]; ++i) {
      if (longBand < longCount) longWidth[longBand++] = widths[part];
      else if (shortIndex < 39) shortWidth[shortIndex++ / 3] = widths[part];
    }
}

namespace {

// Writes the factors in the order a decoder reads them, with the widths from Mp3WriterSfWidths.
void WriteScaleFactors(const Mp3WriterFrame& f, int gr, int ch, const Mp3GranuleInfo& g,
                       const Mp3WriterChannel& c, BitWriter* out) {
  int longWidth[22], shortWidth[13];
  Mp3WriterSfWidths(f, ch, g, longWidth, shortWidth);
  auto put = [&](int v, int width) {
    // With width 0 the limit is 1, so only the value 0 passes.
    if (v < 0 || v >= (1 << width)) Fail("scale factor too wide");
    out->Put(uint32_t(v), width);
  };
  if (IsShort(g)) {
    // MPEG-2 mixed blocks read 6 long bands, MPEG-1 ones 8.
    if (g.mixed_block_flag)
      for (int band = 0; band < (f.id == 1 ? 8 : 6); ++band) put(c.longSf[band], longWidth[band]);
    for (int band = g.mixed_block_flag ? 3 : 0; band < 12; ++band)
      for (int w = 0; w < 3; ++w) put(c.shortSf[band][w], shortWidth[band]);
    return;
  }
  // Band groups governed by the four scfsi flags; a set flag makes granule 1 reuse granule 0's
  // factors, so they are not sent again.
  static const int kGroups[5] = {0, 6, 11, 16, 21};
  for (int group = 0; group < 4; ++group) {
    if (f.id == 1 && gr == 1 && f.scfsi[ch][group]) continue;
    for (int band = kGroups[group]; band < kGroups[group + 1]; ++band) put(c.longSf[band], longWidth[band]);
  }
}

// Tables that hold values up to `largest` (slot 0 only for an all-zero
// region). Slots 4 and 14, which the standard leaves unused and encoders never
// write, are only written when asked for by table_select.
std::vector<int> FittingSlots(int largest) {
  std::vector<int> slots;
  for (int slot = 0; slot < 32; ++slot)
    if (slot != 4 && slot != 14 && Mp3WriterSlotMax(slot) >= largest) slots.push_back(slot);
  // Smallest first: by axis, then by linbits.
  std::stable_sort(slots.begin(), slots.end(), [](int a, int b) {
    // Slots with equal maximum keep their numeric order, so a given choice index always picks the
    // same table.
    return Mp3WriterSlotMax(a) < Mp3WriterSlotMax(b);
  });
  return slots;
}

// Writes what follows a pair's code for one value: the escape excess, then the sign. With 4
// linbits, -20 becomes 5 in four bits and a 1; a magnitude of exactly 15 still sends an excess of
// 0, and a zero sends nothing.
void PutValue(BitWriter* out, int value, int linbits) {
  const int magnitude = std::abs(value);
  if (linbits > 0 && magnitude >= 15) out->Put(uint32_t(magnitude - 15), linbits);
  if (magnitude) out->Put(value < 0 ? 1 : 0, 1);
}

// Writes part 2 and 3 of one granule and channel; fills the derived fields.
void WriteChannel(const Mp3WriterFrame& f, int gr, int ch, Mp3GranuleInfo* g, BitWriter* out) {
  const Mp3WriterChannel& c = f.gr[gr][ch];
  // part2_3_length counts from here, so it includes the scale factors.
  const int start = out->Bits();
  WriteScaleFactors(f, gr, ch, *g, c, out);
  const int* v = c.values;
  // Drops trailing zero lines in pairs, so `lim` stays even.
  int lim = 576;
  while (lim > 0 && v[lim - 1] == 0 && v[lim - 2] == 0) lim -= 2;
  int count1 = lim;
  // Moves the boundary back while whole groups of four hold only -1, 0 and 1. Six such lines end
  // at 2: one big-value pair and one quadruple.
  while (count1 >= 4 && std::abs(v[count1 - 1]) <= 1 && std::abs(v[count1 - 2]) <= 1 &&
         std::abs(v[count1 - 3]) <= 1 && std::abs(v[count1 - 4]) <= 1)
    count1 -= 4;
  int bigValues = count1 / 2;
  // A caller may force a larger big_values. The quadruples then start at a new line and their end
  // is rounded up again: with 5 pairs and lim = 16 it becomes 10 + 8 = 18.
  if (c.bigValues >= 0) {
    if (c.bigValues * 2 < count1) Fail("big_values smaller than the values need");
    bigValues = c.bigValues;
    count1 = 2 * bigValues;
    if (lim < count1) lim = count1;
    lim = count1 + (lim - count1 + 3) / 4 * 4;
    if (lim > 576) Fail("quadruples past line 576");
  }
  g->big_values = bigValues;
  int bounds[3];
  RegionBounds(*g, RateRow(f), 2 * bigValues, bounds);
  int line = 0;
  for (int region = 0; region < 3; ++region) {
    int largest = 0;
    for (int i = line; i < bounds[region]; ++i) largest = std::max(largest, std::abs(v[i]));
    // -2 keeps the table already in table_select, another negative choice takes the smallest
    // fitting one, and a number from 0 up picks among the fitting ones, wrapping around.
    if (c.tableChoice[region] != -2) {
      const std::vector<int> slots = FittingSlots(largest);
      if (slots.empty()) Fail("value beyond every table");
      g->table_select[region] = c.tableChoice[region] < 0
                                    ? slots[0]
                                    : slots[size_t(c.tableChoice[region]) % slots.size()];
      // Window-switched side information has room for two tables only, and their third region is
      // empty.
      if (g->window_switching_flag && region == 2) g->table_select[2] = 0;
    }
    const int slot = g->table_select[region];
    // Matters for tables set by the caller, which did not go through FittingSlots.
    if (Mp3WriterSlotMax(slot) < largest) Fail("region's table cannot hold its values");
    const int linbits = kMp3HuffSlots[slot].linbits;
    for (; line < bounds[region]; line += 2) {
      // Table 0 stands for all zeros and sends no bits, but the line counter still has to advance.
      if (slot == 0) continue;
      // The code itself covers values up to 15; PutValue adds what is above that.
      const int x = std::min(std::abs(v[line]), 15), y = std::min(std::abs(v[line + 1]), 15);
      int length;
      uint32_t bits;
      if (!FindCode(slot, x, y, &length, &bits)) Fail("no code for a pair");
      out->Put(bits, length);
      PutValue(out, v[line], linbits);
      PutValue(out, v[line + 1], linbits);
    }
  }
  // The first line of a quadruple is the highest bit of its index. Only nonzero lines get a sign,
  // in line order, after the code.
  for (; line < lim; line += 4) {
    const int q = (v[line] != 0) << 3 | (v[line + 1] != 0) << 2 | (v[line + 2] != 0) << 1 |
                  (v[line + 3] != 0);
    int length;
    uint32_t bits;
    if (!FindCode(32 + g->count1table_select, q, q, &length, &bits)) Fail("no quadruple code");
    out->Put(bits, length);
    for (int k = 0; k < 4; ++k)
      if (v[line + k]) out->Put(v[line + k] < 0 ? 1 : 0, 1);
  }
  // Zero stuffing that still counts into part2_3_length.
  for (int i = 0; i < c.extraBits; ++i) out->Put(0, 1);
  g->part2_3_length = out->Bits() - start;
  if (g->part2_3_length > 4095) Fail("part2_3_length beyond 12 bits");
}

// Takes and returns the running remainder, so a checksum over separate buffers is made by chaining
// calls.
uint16_t Crc16(const uint8_t* bytes, int bits, uint16_t crc) {
  for (int i = 0; i < bits; ++i) {
    const int bit = (bytes[i / 8] >> (7 - i % 8)) & 1;
    const int top = (crc >> 15) & 1;
    crc = uint16_t(crc << 1);
    if (top ^ bit) crc ^= 0x8005;
  }
  return crc;
}

}  // namespace

int Mp3WriterChannels(const Mp3WriterFrame& f) { return f.mode == 3 ? 1 : 2; }
int Mp3WriterGranules(const Mp3WriterFrame& f) { return f.id == 1 ? 2 : 1; }

// Largest magnitude of a pair table, for slots 0..31. With 4 linbits it is 15 + 15 = 30.
int Mp3WriterSlotMax(int slot) {
  if (slot == 0) return 0;
  const int linbits = kMp3HuffSlots[slot].linbits;
  return linbits > 0 ? 15 + (1 << linbits) - 1 : SlotAxis(slot) - 1;
}

// Length without linbits and signs; 0 when the slot has no code for the pair.
int Mp3WriterCodeLength(int slot, int x, int y) {
  int length;
  uint32_t bits;
  return FindCode(slot, x, y, &length, &bits) ? length : 0;
}

// Entries 0..2 are MPEG-1, 3..5 MPEG-2 and 6..8 MPEG 2.5, so i % 3 is the header's rate index.
void Mp3WriterSetRate(Mp3WriterFrame* f, int rate) {
  static const int kRates[9] = {44100, 48000, 32000, 22050, 24000, 16000, 11025, 12000, 8000};
  for (int i = 0; i < 9; ++i)
    if (kRates[i] == rate) {
      f->id = i < 3 ? 1 : 0;
      f->mpeg25 = i >= 6 ? 1 : 0;
      f->sampleRateIndex = i % 3;
      return;
    }
  Fail("no such rate");
}

// Appends one frame. When the data does not fit it returns false before any member is touched, so
// the caller can shrink the frame and call again.
bool Mp3Writer::Write(const Mp3WriterFrame& f) {
  const bool mpeg1 = f.id == 1;
  const int channels = Mp3WriterChannels(f), granules = Mp3WriterGranules(f);
  Mp3GranuleInfo info[2][2];
  BitWriter main;
  for (int gr = 0; gr < granules; ++gr)
    for (int ch = 0; ch < channels; ++ch) {
      // Works on a copy because WriteChannel fills in lengths, big_values and tables.
      info[gr][ch] = f.gr[gr][ch].info;
      WriteChannel(f, gr, ch, &info[gr][ch], &main);
    }
  const int dataBytes = int(main.Bytes().size());

  static const int kRates[3][3] = {{44100, 48000, 32000}, {22050, 24000, 16000}, {11025, 12000, 8000}};
  const int rate = kRates[f.mpeg25 ? 2 : (mpeg1 ? 0 : 1)][f.sampleRateIndex];
  const int bitRate = kMp3BitRateKbps[mpeg1 ? 0 : 1][f.bitRateIndex] * 1000;
  const int sideBytes = mpeg1 ? (channels == 1 ? 17 : 32) : (channels == 1 ? 9 : 17);
  const int headerBytes = f.crc ? 6 : 4;
  // The division rounds down: MPEG-1 at 128 kbit/s and 44100 Hz gives 417 bytes, plus the padding
  // byte.
  const int frameBytes = (mpeg1 ? 144 : 72) * bitRate / rate + f.padding;
  const int slots = frameBytes - sideBytes - headerBytes;
  // The back pointer has 9 bits in MPEG-1 and 8 otherwise, which limits how far data may reach
  // back.
  const int maxBegin = std::min(f.maxBorrow, mpeg1 ? 511 : 255);
  // Borrows no more than is free, than the pointer can express, or than there is data.
  const int begin = std::min({int(m_freeOffsets.size()), maxBegin, dataBytes});
  if (slots < 0 || dataBytes - begin > slots) return false;

  BitWriter head;
  head.Put(0x7FF, 11);
  head.Put(f.mpeg25 ? 0 : 1, 1);
  head.Put(uint32_t(f.id), 1);
  head.Put(1, 2);
  // The header bit is inverted: 0 announces a checksum.
  head.Put(f.crc ? 0 : 1, 1);
  head.Put(uint32_t(f.bitRateIndex), 4);
  head.Put(uint32_t(f.sampleRateIndex), 2);
  head.Put(uint32_t(f.padding), 1);
  head.Put(0, 1);
  head.Put(uint32_t(f.mode), 2);
  head.Put(uint32_t(f.modeExtension), 2);
  head.Put(0, 4);
  BitWriter side;
  side.Put(uint32_t(begin), mpeg1 ? 9 : 8);
  // Private bits, whose number depends on version and channel count.
  side.Put(0, mpeg1 ? (channels == 1 ? 5 : 3) : channels);
  if (mpeg1)
    for (int ch = 0; ch < channels; ++ch)
      for (int b = 0; b < 4; ++b) side.Put(uint32_t(f.scfsi[ch][b]), 1);
  for (int gr = 0; gr < granules; ++gr)
    for (int ch = 0; ch < channels; ++ch) {
      const Mp3GranuleInfo& g = info[gr][ch];
      side.Put(uint32_t(g.part2_3_length), 12);
      side.Put(uint32_t(g.big_values), 9);
      side.Put(uint32_t(g.global_gain), 8);
      side.Put(uint32_t(g.scalefac_compress), mpeg1 ? 4 : 9);
      side.Put(uint32_t(g.window_switching_flag), 1);
      // Both branches write 22 bits, so the side information has the same size for every block
      // type; the check against sideBytes relies on that.
      if (g.window_switching_flag) {
        side.Put(uint32_t(g.block_type), 2);
        side.Put(uint32_t(g.mixed_block_flag), 1);
        side.Put(uint32_t(g.table_select[0]), 5);
        side.Put(uint32_t(g.table_select[1]), 5);
        for (int w = 0; w < 3; ++w) side.Put(uint32_t(g.subblock_gain[w]), 3);
      } else {
        for (int r = 0; r < 3; ++r) side.Put(uint32_t(g.table_select[r]), 5);
        side.Put(uint32_t(g.region0_count), 4);
        side.Put(uint32_t(g.region1_count), 3);
      }
      // MPEG-2 and 2.5 have no preflag bit; there it follows from scalefac_compress.
      if (mpeg1) side.Put(uint32_t(g.preflag), 1);
      side.Put(uint32_t(g.scalefac_scale), 1);
      side.Put(uint32_t(g.count1table_select), 1);
    }
  if (int(side.Bytes().size()) != sideBytes) Fail("side information size");

  m_lastStart = m_out.size();
  m_lastBegin = begin;
  m_out.insert(m_out.end(), head.Bytes().begin(), head.Bytes().end());
  if (f.crc) {
    // The checksum covers the last two header bytes and the side information, and is stored
    // between the two.
    uint16_t crc = Crc16(head.Bytes().data() + 2, 16, 0xFFFF);
    crc = Crc16(side.Bytes().data(), sideBytes * 8, crc);
    m_out.push_back(uint8_t(crc >> 8));
    m_out.push_back(uint8_t(crc));
  }
  m_out.insert(m_out.end(), side.Bytes().begin(), side.Bytes().end());
  // The first `begin` bytes go into the unused tail of earlier frames.
  const size_t firstFree = m_freeOffsets.size() - size_t(begin);
  for (int i = 0; i < begin; ++i) m_out[m_freeOffsets[firstFree + size_t(i)]] = main.Bytes()[size_t(i)];
  // Free bytes before this frame's data can no longer be used, since the next frame's data has to
  // come after it.
  m_freeOffsets.clear();
  const size_t area = m_out.size();
  m_out.resize(area + size_t(slots), 0);
  for (int i = begin; i < dataBytes; ++i) m_out[area + size_t(i - begin)] = main.Bytes()[size_t(i)];
  // What this frame leaves unused is all that the next one can borrow.
  for (int i = dataBytes - begin; i < slots; ++i) m_freeOffsets.push_back(area + size_t(i));
  return true;
}

namespace {

// Both ends are included.
int Draw(std::mt19937* rng, int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(*rng); }

// Mostly small values: 45 percent at most 1, 35 percent at most 4 and 17 percent up to maxValue.
int DrawMagnitude(std::mt19937* rng, int maxValue) {
  const int kind = Draw(rng, 0, 99);
  if (kind < 45) return Draw(rng, 0, 1);
  if (kind < 80) return Draw(rng, 0, 4);
  if (kind < 97) return Draw(rng, 0, maxValue);
  return Draw(rng, 15, 400);  // an escape
}

// Half the granules are plain long blocks, a tenth each are start and stop blocks, and three
// tenths are short. Types are drawn without regard to the granule before.
void DrawBlock(std::mt19937* rng, const Mp3GenOptions& o, Mp3GranuleInfo* g) {
  const int kind = Draw(rng, 0, 9);
  if (kind < 5) {
    g->window_switching_flag = 0;
    g->block_type = 0;
    g->mixed_block_flag = 0;
    g->region0_count = Draw(rng, 0, 15);
    g->region1_count = Draw(rng, 0, 7);
    return;
  }
  g->window_switching_flag = 1;
  g->block_type = kind == 5 ? 1 : (kind == 6 ? 3 : 2);
  g->mixed_block_flag = g->block_type == 2 && o.allowMixed && Draw(rng, 0, 2) == 0;
  // Mixed blocks below 32000 Hz need their own option.
  if (o.sampleRate < 32000 && !o.allowMixedLsf) g->mixed_block_flag = 0;
  for (int w = 0; w < 3; ++w) g->subblock_gain[w] = Draw(rng, 0, 3) == 0 ? Draw(rng, 0, 7) : 0;
}

}  // namespace

// Draws one frame whose fields agree with each other. The order of the draws matters: block layout
// and scalefac_compress decide the widths, and the widths decide which scale factors are possible.
Mp3WriterFrame Mp3GenFrame(std::mt19937* rng, const Mp3GenOptions& o, int previousType[2]) {
  Mp3WriterFrame f;
  Mp3WriterSetRate(&f, o.sampleRate);
  f.crc = o.crc;
  f.mode = o.mode >= 0 ? o.mode : Draw(rng, 0, 3);
  f.modeExtension = f.mode == 1 ? Draw(rng, 0, 3) : 0;
  // Clears the intensity bit and keeps the mid/side bit.
  if (!o.allowIntensity) f.modeExtension &= 2;
  // The highest rate leaves the most room for data; Mp3GenStream may lower it.
  f.bitRateIndex = 14;
  f.padding = Draw(rng, 0, 1);
  const int channels = Mp3WriterChannels(f), granules = Mp3WriterGranules(f);
  const bool intensity = f.mode == 1 && (f.modeExtension & 1);
  const int row = (f.mpeg25 ? 2 : (f.id == 1 ? 0 : 1)) * 3 + f.sampleRateIndex;
  for (int gr = 0; gr < granules; ++gr)
    for (int ch = 0; ch < channels; ++ch) {
      Mp3WriterChannel& c = f.gr[gr][ch];
      Mp3GranuleInfo& g = c.info;
      if (ch == 1 && f.mode == 1) {
        // Joint stereo keeps both channels in one block layout.
        const Mp3GranuleInfo& left = f.gr[gr][0].info;
        g.window_switching_flag = left.window_switching_flag;
        g.block_type = left.block_type;
        g.mixed_block_flag = left.mixed_block_flag;
        g.region0_count = Draw(rng, 0, 15);
        g.region1_count = Draw(rng, 0, 7);
        for (int w = 0; w < 3; ++w) g.subblock_gain[w] = Draw(rng, 0, 3) == 0 ? Draw(rng, 0, 7) : 0;
      } else {
        DrawBlock(rng, o, &g);
      }
      previousType[ch] = g.block_type;
      g.global_gain = Draw(rng, 130, 165);
      g.scalefac_scale = Draw(rng, 0, 1);
      g.count1table_select = Draw(rng, 0, 1);
      g.preflag = f.id == 1 ? Draw(rng, 0, 1) : 0;
      g.scalefac_compress = f.id == 1 ? Draw(rng, 0, 15) : Draw(rng, 0, 511);
      // Not transmitted in these versions but implied by a scalefac_compress of 500 or more,
      // except in the intensity channel, where it stays 0.
      if (f.id == 0 && !(intensity && ch == 1)) g.preflag = g.scalefac_compress >= 500;
      const bool lsfIntensity = f.id == 0 && intensity && ch == 1;
      if (lsfIntensity && !o.lsfIntensityAnyPosition) {
        // Widths of at least one bit in the three partitions read (isc below
        // 180), so no band has the single position 0.
        int isc;
        // Starting at 36 makes the first width at least 1; the loop redraws until the second and
        // third are nonzero too.
        do isc = Draw(rng, 36, 179);
        while (isc % 36 / 6 == 0 || isc % 6 == 0);
        // Mp3WriterSfWidths shifts the lowest bit out, so it can be drawn freely.
        g.scalefac_compress = 2 * isc + Draw(rng, 0, 1);
      }
      int longWidth[22], shortWidth[13];
      Mp3WriterSfWidths(f, ch, g, longWidth, shortWidth);
      // MPEG-1 intensity positions run 0..6, 7 meaning none.
      const int cap = intensity && ch == 1 && f.id == 1 ? 7 : 1 << 30;
      for (int b = 0; b < 22; ++b)
        c.longSf[b] = longWidth[b] ? std::min(cap, Draw(rng, 0, (1 << longWidth[b]) - 1)) : 0;
      for (int b = 0; b < 13; ++b)
        for (int w = 0; w < 3; ++w)
          c.shortSf[b][w] = shortWidth[b] ? std::min(cap, Draw(rng, 0, (1 << shortWidth[b]) - 1)) : 0;
      if (lsfIntensity && !o.lsfIntensityAnyPosition) {
        // A band's largest value means no intensity here, as in the
        // standard; other decoders take 7 for that in every band. Keep to
        // the positions every decoder reads alike.
        auto fix = [](int* v, int width) {
          const int largest = (1 << width) - 1;
          if (largest == 7) return;
          if (*v == largest || *v == 7) *v = 0;
        };
        for (int b = 0; b < 22; ++b) fix(&c.longSf[b], longWidth[b]);
        for (int b = 0; b < 13; ++b)
          for (int w = 0; w < 3; ++w) fix(&c.shortSf[b][w], shortWidth[b]);
      }
      // WriteChannel reduces this modulo the number of fitting tables, so every draw is usable.
      for (int r = 0; r < 3; ++r) c.tableChoice[r] = Draw(rng, 0, 40);
      const bool silent = o.silentEvery > 0 && Draw(rng, 0, o.silentEvery - 1) == 0;
      int lines = silent ? 0 : Draw(rng, 0, 2) == 0 ? Draw(rng, 0, 576) : Draw(rng, 0, 300);
      if (intensity && ch == 1) {
        // The right channel carries values only below the intensity bound.
        if (!(g.window_switching_flag && g.block_type == 2)) {
          // Ends the values on a band boundary, so the bands above are all zero.
          lines = std::min(lines, int(kMp3SfbLong[row][Draw(rng, 0, 21)]));
        } else {
          const int band = g.mixed_block_flag ? Draw(rng, 3, 12) : Draw(rng, 0, 12);
          // Three windows share each short band, hence the factor 3.
          lines = std::min(lines, 3 * int(kMp3SfbShort[row][band]));
        }
      }
      for (int i = 0; i < lines; ++i) {
        const int m = DrawMagnitude(rng, o.maxValue);
        c.values[i] = Draw(rng, 0, 1) ? -m : m;
      }
      // A tail of quadruples.
      if (!silent && lines < 570 && !(intensity && ch == 1)) {
        const int tail = std::min(576 - lines, Draw(rng, 0, 40));
        for (int i = lines; i < lines + tail; ++i) c.values[i] = Draw(rng, -1, 1);
      }
    }
  if (f.id == 1)
    for (int ch = 0; ch < channels; ++ch) {
      const bool longBoth = !(f.gr[0][ch].info.window_switching_flag && f.gr[0][ch].info.block_type == 2) &&
                            !(f.gr[1][ch].info.window_switching_flag && f.gr[1][ch].info.block_type == 2);
      // scfsi only between two long granules; intensity positions are not shared.
      for (int b = 0; b < 4; ++b) f.scfsi[ch][b] = longBoth && Draw(rng, 0, 1);
      // Flags are kept only when both granules use the same widths.
      if (longBoth && f.gr[1][ch].info.scalefac_compress != f.gr[0][ch].info.scalefac_compress)
        for (int b = 0; b < 4; ++b) f.scfsi[ch][b] = 0;
      static const int kGroups[5] = {0, 6, 11, 16, 21};
      for (int b = 0; b < 4; ++b)
        if (f.scfsi[ch][b])
          for (int band = kGroups[b]; band < kGroups[b + 1]; ++band)
            f.gr[1][ch].longSf[band] = f.gr[0][ch].longSf[band];
    }
  return f;
}

// The seed fixes the whole stream for given options, as all draws come from one generator in a
// fixed order.
std::vector<uint8_t> Mp3GenStream(uint32_t seed, const Mp3GenOptions& o, int frames) {
  std::mt19937 rng(seed);
  Mp3Writer writer;
  int previous[2] = {0, 0};
  for (int i = 0; i < frames; ++i) {
    Mp3WriterFrame f = Mp3GenFrame(&rng, o, previous);
    // Runs through the indices 1..14, so small frames occur as well and lean on borrowed space.
    if (o.cycleBitRates) f.bitRateIndex = 1 + i % 14;
    // Too much data for the frame: drop the top half of the lines and retry,
    // at last without scale factors and values.
    for (int attempt = 0; !writer.Write(f); ++attempt) {
      if (attempt == 12) Fail("frame does not fit even empty");
      for (auto& granule : f.gr)
        for (auto& channel : granule)
          if (attempt >= 8) {
            // From the ninth retry on, scale factors and values go completely.
            channel.info.scalefac_compress = 0;
            memset(channel.longSf, 0, sizeof(channel.longSf));
            memset(channel.shortSf, 0, sizeof(channel.shortSf));
            memset(channel.values, 0, sizeof(channel.values));
            // Keeps the flag in step with the scalefac_compress just set to 0.
            if (f.id == 0) channel.info.preflag = 0;
          }
      for (auto& granule : f.gr)
        for (auto& channel : granule) {
          int last = 576;
          while (last > 0 && channel.values[last - 1] == 0) --last;
          // Keeps the lower half up to the last nonzero line, so repeated retries shrink the data
          // quickly: 576 lines become 288, then at most 144.
          for (int k = last / 2; k < 576; ++k) channel.values[k] = 0;
        }
    }
  }
  return writer.Bytes();
}
