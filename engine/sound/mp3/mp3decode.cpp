// Layer III spectral decoding of one granule: scale factors, Huffman
// decoding, requantisation, stereo processing with the reorder of short
// blocks, and alias reduction.
#include <cstring>

#include "engine/sound/mp3/mp3internal.h"

namespace {

// Turns the reservoir bits of a granule into spectral lines ready for synthesis. Mp3DecodeHuffman
// reads a channel's scale factors and quantised values and records how many lines it decoded;
// Mp3Requantize scales those lines into floats. Once both channels are done, Mp3StereoProcess
// mixes them and puts short blocks into their final order, and Mp3AliasReduce then works in place
// on the result. The steps share the reservoir bit position, the scale factors and the line counts
// in the decoder, and granule 0 must precede granule 1, which can reuse its scale factors.
bool IsShort(const Mp3GranuleInfo* g) { return g->window_switching_flag && g->block_type == 2; }

int ReservoirBits(Mp3Decoder* mp, int n) {
  return int(Mp3GetBits(mp->reservoir, mp->reservoirFill, &mp->reservoirBitPos, n));
}

// MPEG-1 layout: scalefac_compress selects two bit widths, one for the lower and one for the upper
// bands. A width of zero reads no bits and yields 0.
void ReadScaleFactors(Mp3Decoder* mp, int gr, int ch) {
  const Mp3GranuleInfo* g = &mp->gr[gr][ch];
  Mp3ScaleFactors* sf = &mp->sf[gr][ch];
  const int slen1 = kMp3Slen[g->scalefac_compress & 15][0];
  const int slen2 = kMp3Slen[g->scalefac_compress & 15][1];
  if (IsShort(g)) {
    int band = 0;
    // A mixed block sends eight long factors for its low lines and then continues with short band
    // 3.
    if (g->mixed_block_flag) {
      for (; band < 8; ++band) sf->longSf[band] = ReservoirBits(mp, slen1);
      band = 3;
    }
    for (; band < 12; ++band)
      for (int w = 0; w < 3; ++w) sf->shortSf[band][w] = ReservoirBits(mp, band < 6 ? slen1 : slen2);
    // Short band 12 has no transmitted factor, so it must be cleared of what an earlier frame left
    // there.
    for (int w = 0; w < 3; ++w) sf->shortSf[12][w] = 0;
    return;
  }
  static const int kGroups[5] = {0, 6, 11, 16, 21};
  for (int group = 0; group < 4; ++group) {
    // In the second granule a set scfsi bit means that the group was not sent again and the first
    // granule's values apply; reading bits for it would shift everything behind it.
    const bool reuse = gr == 1 && mp->scfsi[ch][group];
    for (int band = kGroups[group]; band < kGroups[group + 1]; ++band)
      sf->longSf[band] = reuse ? mp->sf[0][ch].longSf[band]
                               : ReservoirBits(mp, group < 2 ? slen1 : slen2);
  }
  sf->longSf[21] = sf->longSf[22] = 0;
}

// MPEG-2 layout: scalefac_compress packs up to four bit widths as mixed-radix digits, and its
// range also selects the row of kMp3NrOfSfb that says how many values use each width. The largest
// value of each width is kept for the intensity test in Mp3StereoProcess.
void ReadScaleFactorsLsf(Mp3Decoder* mp, int gr, int ch) {
  Mp3GranuleInfo* g = &mp->gr[gr][ch];
  Mp3ScaleFactors* sf = &mp->sf[gr][ch];
  const int sfc = g->scalefac_compress;
  int widths[4];
  int row;
  const bool intensity = ch == 1 && (mp->modeExtension & 1) && mp->mode == 1;
  if (intensity) {
    // For the right channel of an intensity frame the lowest bit selects the intensity scale and
    // only the other eight hold the widths.
    const int isc = sfc >> 1;
    sf->intensityScale = sfc & 1;
    if (isc < 180) {
      // For example 100 gives 100 / 36 = 2, then 28 / 6 = 4 and 28 % 6 = 4.
      widths[0] = isc / 36, widths[1] = isc % 36 / 6, widths[2] = isc % 36 % 6, widths[3] = 0;
      row = 3;
    } else if (isc < 244) {
      const int v = isc - 180;
      widths[0] = v % 64 / 16, widths[1] = v % 16 / 4, widths[2] = v % 4, widths[3] = 0;
      row = 4;
    } else {
      const int v = isc - 244;
      widths[0] = v / 3, widths[1] = v % 3, widths[2] = widths[3] = 0;
      row = 5;
    }
    g->preflag = 0;
  } else {
    if (sfc < 400) {
      // For example 200 splits into 12 and 8: the 12 gives the widths 2 and 2, the 8 gives 2 and
      // 0.
      widths[0] = (sfc >> 4) / 5, widths[1] = (sfc >> 4) % 5, widths[2] = (sfc & 15) >> 2,
      widths[3] = sfc & 3;
      row = 0;
      g->preflag = 0;
    } else if (sfc < 500) {
      const int v = sfc - 400;
      widths[0] = (v >> 2) / 5, widths[1] = (v >> 2) % 5, widths[2] = v & 3, widths[3] = 0;
      row = 1;
      g->preflag = 0;
    } else {
      const int v = sfc - 500;
      widths[0] = v / 3, widths[1] = v % 3, widths[2] = widths[3] = 0;
      row = 2;
      // This range implies the pre-emphasis that MPEG-1 signals with a bit of its own, so
      // Mp3Requantize will add kMp3Pretab.
      g->preflag = 1;
    }
  }
  const int kind = IsShort(g) ? (g->mixed_block_flag ? 2 : 1) : 0;
  // The values in reading order go to long bands, or to short bands (window
  // inner), a mixed block taking 6 long bands first.
  int longBand = 0, shortIndex = 0;
  const int longCount = kind == 0 ? 21 : (kind == 2 ? 6 : 0);
  // Nine entries are three bands of three windows: the short part of a mixed block starts at band
  // 3.
  if (kind == 2) shortIndex = 3 * 3;
  // Bands that receive no value below must count as 0, not keep an earlier frame's factor.
  memset(sf->longSf, 0, sizeof(sf->longSf));
  memset(sf->shortSf, 0, sizeof(sf->shortSf));
  for (int part = 0; part < 4; ++part) {
    const int width = widths[part];
    // Width 3 gives 7. Width 0 gives 0, which equals the value read, so such a band counts as
    // having no intensity position.
    const int largest = (1 << width) - 1;
    for (int i = 0; i < kMp3NrOfSfb[row][kind][part]; ++i) {
      const int value = ReservoirBits(mp, width);
      if (longBand < longCount) {
        sf->longMax[longBand] = largest;
        sf->longSf[longBand++] = value;
      } else if (shortIndex < 39) {
        sf->shortMax[shortIndex / 3] = largest;
        sf->shortSf[shortIndex / 3][shortIndex % 3] = value;
        ++shortIndex;
      }
    }
  }
  // Long band 21 and short band 12 take the positions of the bands below.
  sf->longMax[21] = sf->longMax[22] = sf->longMax[20];
  // Only the limits are copied; Mp3StereoProcess fetches the positions themselves from long band
  // 20 and short band 11.
  sf->shortMax[12] = sf->shortMax[11];
}

// One big-values pair or quadruple code of `slot` at the reservoir position.
void DecodeCode(Mp3Decoder* mp, int slot, int* x, int* y) {
  // Codes of up to eight bits are resolved with one table look-up on the next eight bits. Longer
  // ones fall through to the tree, which starts again from the first bit because peeking has not
  // moved the position.
  const uint32_t peek = Mp3PeekBits8(mp->reservoir, mp->reservoirFill, mp->reservoirBitPos);
  const int length = g_mp3.lookupLength[slot][peek];
  if (length > 0 && length <= 8) {
    const int value = g_mp3.lookupValue[slot][peek];
    *x = value & 15;
    *y = value >> 4;
    // Only the code's own length is consumed; the rest of the peeked bits belong to what follows.
    mp->reservoirBitPos += length;
    return;
  }
  const Mp3TreeNode* tree = g_mp3.tree[slot];
  int node = 0;
  for (int depth = 0; depth < g_mp3.treeMaxLength[slot]; ++depth) {
    node = tree[node].child[ReservoirBits(mp, 1)];
    // Node 0 is the root and never a child, so 0 can mark a missing branch. The pair then becomes
    // 0, 0 and the bits read so far stay consumed.
    if (node == 0) break;  // no code continues this way
    if (tree[node].x != MP3_TREE_INNER) {
      *x = tree[node].x;
      *y = tree[node].y;
      return;
    }
  }
  *x = *y = 0;
}

uint16_t BigValue(Mp3Decoder* mp, int value, int linbits) {
  // 15 is the escape value: with four linbits reading 9 the magnitude becomes 24. In a table
  // without linbits it is simply 15.
  if (value == 15 && linbits > 0) value += ReservoirBits(mp, linbits);
  // Zero has no sign bit in the stream, so reading one would misalign all later codes.
  if (value == 0) return 0;
  return uint16_t(value | (ReservoirBits(mp, 1) ? MP3_NEG : 0));
}

uint16_t QuadValue(Mp3Decoder* mp, int bit) {
  if (!bit) return 0;
  return uint16_t(1 | (ReservoirBits(mp, 1) ? MP3_NEG : 0));
}

}  // namespace

void Mp3DecodeHuffman(Mp3Decoder* mp, int gr, int ch, uint16_t* huff) {
  const Mp3GranuleInfo* g = &mp->gr[gr][ch];
  const int start = mp->reservoirBitPos;
  // part2_3_length covers the scale factors as well as the Huffman bits, so the end must be fixed
  // before the scale factors are read.
  const int end = start + g->part2_3_length;
  if (mp->id == 1) ReadScaleFactors(mp, gr, ch);
  else ReadScaleFactorsLsf(mp, gr, ch);

  const uint16_t* bands = kMp3SfbLong[Mp3RateRow(mp)];
  auto bandStart = [&](int band) { return band <= 22 ? int(bands[band]) : 576; };
  int bigEnd = 2 * g->big_values;
  // The nine-bit field allows 511 pairs, or 1022 lines, far more than a granule has.
  if (bigEnd > 576) bigEnd = 576;
  int region1, region2;
  if (g->window_switching_flag) {
    // Pure short blocks: 3 x the start of short band 3 (36, or 72 with the
    // 8000 Hz bands).
    region1 = g->block_type == 2 && !g->mixed_block_flag ? 3 * kMp3SfbShort[Mp3RateRow(mp)][3] : bandStart(8);
    // Window switching leaves just two regions: the third starts and ends at bigEnd, so its table
    // is not used.
    region2 = bigEnd;
  } else {
    // The counts are stored one too low: 7 and 5 end the regions at the starts of bands 8 and 14.
    region1 = bandStart(g->region0_count + 1);
    region2 = bandStart(g->region0_count + g->region1_count + 2);
  }
  if (region1 > bigEnd) region1 = bigEnd;
  if (region2 > bigEnd) region2 = bigEnd;
  const int regionEnd[3] = {region1, region2, bigEnd};

  int line = 0;
  for (int region = 0; region < 3; ++region) {
    const int slot = g->table_select[region];
    const int linbits = kMp3HuffSlots[slot].linbits;
    for (; line < regionEnd[region]; line += 2) {
      // Table 0 stands for all zeros and takes no bits from the stream.
      if (slot == 0) {
        huff[line] = huff[line + 1] = 0;
        continue;
      }
      int x, y;
      DecodeCode(mp, slot, &x, &y);
      // The stream holds the pair's code, then linbits and sign of x, then those of y, so these
      // two calls must keep their order.
      huff[line] = BigValue(mp, x, linbits);
      huff[line + 1] = BigValue(mp, y, linbits);
    }
  }
  // The quadruple tables occupy slots 32 and 33, behind the 32 that a five-bit table_select can
  // name.
  const int quadSlot = 32 + g->count1table_select;
  // The quadruples have no count of their own; they run until the granule's bits are used up or
  // the spectrum is full.
  while (mp->reservoirBitPos < end && line < 576) {
    int x, y;
    DecodeCode(mp, quadSlot, &x, &y);
    huff[line] = QuadValue(mp, x & 8);
    huff[line + 1] = QuadValue(mp, x & 4);
    huff[line + 2] = QuadValue(mp, x & 2);
    huff[line + 3] = QuadValue(mp, x & 1);
    line += 4;
  }
  if (line > 576) line = 576;
  mp->lineCount[ch] = line;
  mp->zeroCount[ch] = 576 - line;
  // The next channel starts at the declared end however many bits were really used, which skips
  // stuffing and keeps a damaged granule from shifting the following ones.
  mp->reservoirBitPos = end;
}

// Each line becomes the 4/3 power of its magnitude, taken from a table, times the gain of its
// band, with the sign put back last. Short blocks leave in the order they were coded: band by
// band, window by window.
void Mp3Requantize(Mp3Decoder* mp, int gr, int ch, const uint16_t* huff, float* spectrum) {
  const Mp3GranuleInfo* g = &mp->gr[gr][ch];
  const Mp3ScaleFactors* sf = &mp->sf[gr][ch];
  const int row = Mp3RateRow(mp);
  const uint16_t* longBands = kMp3SfbLong[row];
  const uint16_t* shortBands = kMp3SfbShort[row];
  const int count = mp->lineCount[ch];
  const float base = g_mp3.globalGain[g->global_gain & 255];
  // scalefac_scale doubles the step of every factor: a factor of 3 with a pretab value of 2 gives
  // index 5 or 10.
  const int shift = g->scalefac_scale + 1;
  const float* pow43 = g_mp3.pow43;
  auto value = [&](int i, float gain) {
    const uint16_t h = huff[i];
    const int magnitude = h & 0x3FFF;
    const float v = pow43[magnitude < MP3_POW_COUNT ? magnitude : MP3_POW_COUNT - 1] * gain;
    return (h & MP3_NEG) ? -v : v;
  };
  auto gainIndex = [](int i) { return i < 256 ? i : 255; };
  int i = 0;
  if (!IsShort(g) || g->mixed_block_flag) {
    const int longEnd = IsShort(g) ? 36 : 576;
    for (int band = 0; band < 22 && i < longEnd; ++band) {
      const int pre = g->preflag ? kMp3Pretab[band] : 0;
      const float gain = base * g_mp3.gainHalf[gainIndex(shift * (sf->longSf[band] + pre))];
      int bandEnd = longBands[band + 1];
      if (bandEnd > longEnd) bandEnd = longEnd;
      // Mp3DecodeHuffman writes nothing from lineCount on, so those entries of `huff` are
      // uninitialised and must be replaced by zero without being read.
      for (; i < bandEnd; ++i) spectrum[i] = i < count ? value(i, gain) : 0.0f;
    }
  }
  if (IsShort(g)) {
    for (int band = g->mixed_block_flag ? 3 : 0; band < 13; ++band) {
      const int width = shortBands[band + 1] - shortBands[band];
      // Each window has its own subblock gain and scale factor, and its lines lie together within
      // the band.
      for (int w = 0; w < 3; ++w) {
        const float gain = base * g_mp3.gainDouble[g->subblock_gain[w]] *
                           g_mp3.gainHalf[gainIndex(shift * sf->shortSf[band][w])];
        for (int k = 0; k < width; ++k, ++i) spectrum[i] = i < count ? value(i, gain) : 0.0f;
      }
    }
  }
  for (; i < 576; ++i) spectrum[i] = 0;
}

void Mp3StereoProcess(Mp3Decoder* mp, int gr, float spectrum[2][576], float out[2][576]) {
  const int row = Mp3RateRow(mp);
  const int16_t* reorder = g_mp3.reorder[row];
  // The reorder comes last because the intensity positions below are laid out in coded order. A
  // mixed block keeps its first 36 lines where they are.
  auto store = [&](int ch, const float* values) {
    const Mp3GranuleInfo* g = &mp->gr[gr][ch];
    if (!IsShort(g)) {
      memcpy(out[ch], values, 576 * sizeof(float));
      return;
    }
    const int first = g->mixed_block_flag ? 36 : 0;
    for (int i = 0; i < first; ++i) out[ch][i] = values[i];
    for (int i = first; i < 576; ++i) out[ch][reorder[i]] = values[i];
  };
  if (mp->channels == 1) {
    store(0, spectrum[0]);
    return;
  }
  const bool joint = mp->mode == 1;
  // The mode extension bits count only in joint stereo, mode 1; bit 1 selects mid/side and bit 0
  // intensity, and both may be set.
  const bool ms = joint && (mp->modeExtension & 2);
  const bool intensity = joint && (mp->modeExtension & 1);
  if (!ms && !intensity) {
    store(0, spectrum[0]);
    store(1, spectrum[1]);
    return;
  }

  // Intensity positions per line (-1: none), decided by the right channel.
  int8_t position[576];
  memset(position, -1, sizeof(position));
  const bool mpeg1 = mp->id == 1;
  if (intensity) {
    // Where the right channel has no lines of its own, its scale factors serve as intensity
    // positions.
    const Mp3GranuleInfo* g = &mp->gr[gr][1];
    const Mp3ScaleFactors* sf = &mp->sf[gr][1];
    const float* right = spectrum[1];
    const uint16_t* longBands = kMp3SfbLong[row];
    const uint16_t* shortBands = kMp3SfbShort[row];
    auto setLong = [&](int band) {
      const int source = band < 21 ? band : 20;
      const int pos = sf->longSf[source];
      // The illegal position, 7 in MPEG-1, says that the band is not intensity coded. Its lines
      // stay at -1 and are treated as mid/side or plain stereo.
      const int illegal = mpeg1 ? 7 : sf->longMax[source];
      if (pos == illegal) return;
      for (int i = longBands[band]; i < longBands[band + 1]; ++i) position[i] = int8_t(pos);
    };
    // The long part: intensity above the band holding the last nonzero line
    // below `limit`.
    auto longPart = [&](int limit) {
      int last = -1;
      for (int i = 0; i < limit; ++i)
        if (right[i] != 0.0f) last = i;
      int band = 0;
      // The band holding the last nonzero line is still ordinary stereo, so intensity starts with
      // the band after it, or with band 0 when the right channel is empty.
      if (last >= 0) {
        while (longBands[band + 1] <= last) ++band;
        ++band;
      }
      for (; band < 22 && longBands[band + 1] <= limit; ++band) setLong(band);
    };
    if (!IsShort(g)) {
      longPart(576);
    } else {
      const int firstBand = g->mixed_block_flag ? 3 : 0;
      bool anyAbove = false;
      // Each window finds its own last nonzero band, so intensity can begin at a different band in
      // each of the three.
      for (int w = 0; w < 3; ++w) {
        int lastBand = -1;
        for (int band = firstBand; band < 13; ++band) {
          const int width = shortBands[band + 1] - shortBands[band];
          const int begin = 3 * shortBands[band] + w * width;
          for (int k = 0; k < width; ++k)
            if (right[begin + k] != 0.0f) lastBand = band;
        }
        if (lastBand >= 0) anyAbove = true;
        for (int band = lastBand >= 0 ? lastBand + 1 : firstBand; band < 13; ++band) {
          const int source = band < 12 ? band : 11;
          const int pos = sf->shortSf[source][w];
          const int illegal = mpeg1 ? 7 : sf->shortMax[source];
          if (pos == illegal) continue;
          const int width = shortBands[band + 1] - shortBands[band];
          const int begin = 3 * shortBands[band] + w * width;
          for (int k = 0; k < width; ++k) position[begin + k] = int8_t(pos);
        }
      }
      // The long part of a mixed block can be intensity coded only if all three windows above it
      // are empty in the right channel.
      if (g->mixed_block_flag && !anyAbove) longPart(36);
    }
  }

  alignas(16) float left[576], right[576];
  const float* l = spectrum[0];
  const float* r = spectrum[1];
  const Mp3ScaleFactors* rsf = &mp->sf[gr][1];
  for (int i = 0; i < 576; ++i) {
    const int pos = position[i];
    if (pos >= 0) {
      // In an intensity band the left spectrum carries the sum of both channels, and the position
      // only decides how it is shared out.
      const float x = l[i];
      if (mpeg1) {
        left[i] = x * g_mp3.isRatioLeft[pos & 15];
        right[i] = x * g_mp3.isRatioRight[pos & 15];
      } else {
        const float* io = g_mp3.isLsf[rsf->intensityScale & 1];
        // MPEG-2 attenuates one side only: position 3 scales the left by entry 2 and leaves the
        // right, position 4 scales the right by entry 2 and leaves the left.
        if (pos & 1) {
          left[i] = x * io[((pos + 1) / 2) & 31];
          right[i] = x;
        } else {
          left[i] = x;
          right[i] = x * io[(pos / 2) & 31];
        }
      }
    } else if (ms) {
      // The factor is 1 / sqrt(2), which keeps the energy: mid 1 and side 0 give 0.707 in both
      // channels.
      left[i] = (l[i] + r[i]) * 0.70710677f;
      right[i] = (l[i] - r[i]) * 0.70710677f;
    } else {
      left[i] = l[i];
      right[i] = r[i];
    }
  }
  store(0, left);
  store(1, right);
}

void Mp3AliasReduce(Mp3Decoder* mp, int gr, int ch, float* out, int subbandLimit) {
  const Mp3GranuleInfo* g = &mp->gr[gr][ch];
  int last = subbandLimit < 32 ? subbandLimit : 31;
  if (IsShort(g)) {
    if (!g->mixed_block_flag) return;
    // Only the first two subbands of a mixed block are long, so just the boundary between them is
    // treated.
    last = 1;
  }
  for (int sb = 1; sb <= last; ++sb) {
    float* lowerBand = out + 18 * sb;
    for (int i = 0; i < 8; ++i) {
      const float upper = lowerBand[-1 - i];
      const float lower = lowerBand[i];
      lowerBand[-1 - i] = upper * g_mp3.cs[i] - lower * g_mp3.ca[i];
      lowerBand[i] = lower * g_mp3.cs[i] + upper * g_mp3.ca[i];
    }
  }
}
