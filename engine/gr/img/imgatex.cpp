// ATEX and ATTX texture files: DXT levels whose common blocks (fully
// transparent, one alpha value, one colour) are described by run-length coded
// bit streams and whose other blocks are stored raw, part by part.
#include <algorithm>
#include <cstring>
#include <vector>

#include "base/compress/bitio.h"
#include "base/os/exe/mem.h"
#include "base/rtl/assert.h"
#include "engine/gr/img/imgblt.h"
#include "engine/gr/img/imgdxt.h"
#include "engine/gr/img/imgfile.h"
#include "engine/gr/img/imgfileio.h"
#include "engine/gr/img/imgmem.h"
#include "engine/gr/img/imgxform.h"

namespace {

constexpr uint32_t kFlagTransparent = 1;  // DXT1: fully transparent blocks
constexpr uint32_t kFlagExplicit = 2;     // DXT2, DXT3: one explicit alpha value
constexpr uint32_t kFlagInterp = 4;       // DXT4, DXT5, DXTA, DXTL: one interpolated alpha
constexpr uint32_t kFlagColor = 8;        // every format with a colour part: one colour
constexpr uint32_t kFlagBorders = 16;     // DXT2, DXT3 at 256 x 256: terrain borders
constexpr uint32_t kTerrainBorders = 0xC0000003;
constexpr unsigned kMaxRun = 18;
constexpr size_t kHeaderBytes = 12;
constexpr size_t kLevelHeaderBytes = 8;

constexpr uint8_t kAlphaSettled = 1;
constexpr uint8_t kColorSettled = 2;

const char kFourCcs[8][5] = {"DXT1", "DXT2", "DXT3", "DXT4", "DXT5", "DXTA", "DXTL", "DXTN"};

struct AtexFormat {
  unsigned words;       // 32-bit words per block
  bool alphaPart;       // words 0 and 1 are an alpha part
  bool colorPart;       // a colour part follows (or is the block)
  unsigned colorWord;   // index of the colour part's first word
  uint32_t streams;     // flags of the streams this format may hold
};

AtexFormat FormatInfo(uint32_t format) {
  switch (format) {
    case GR_FORMAT_DXT1: return {2, false, true, 0, kFlagTransparent | kFlagColor};
    case GR_FORMAT_DXT2:
    case GR_FORMAT_DXT3: return {4, true, true, 2, kFlagExplicit | kFlagColor};
    case GR_FORMAT_DXT4:
    case GR_FORMAT_DXT5:
    case GR_FORMAT_DXTL: return {4, true, true, 2, kFlagInterp | kFlagColor};
    case GR_FORMAT_DXTA: return {2, true, false, 0, kFlagInterp};
    case GR_FORMAT_DXTN: return {4, true, true, 2, kFlagColor};
    default: ASSERTMSG(false, "No valid case for switch variable 'format'"); return {};
  }
}

bool IsBorder(uint32_t v) { return (1u << (v & 31)) & kTerrainBorders; }

bool HasBorders(uint32_t format, ImgDims levelDims) {
  return (format == GR_FORMAT_DXT2 || format == GR_FORMAT_DXT3) && levelDims.x == 256 &&
         levelDims.y == 256;
}

void MarkBorders(uint8_t* settled, uint32_t blocksX, uint32_t blocksY) {
  for (uint32_t y = 0; y < blocksY; ++y)
    for (uint32_t x = 0; x < blocksX; ++x)
      if (IsBorder(x) || IsBorder(y)) settled[y * blocksX + x] = kAlphaSettled | kColorSettled;
}

uint32_t MirrorIndexRow(uint32_t byte) {
  return (byte & 3) << 6 | (byte >> 2 & 3) << 4 | (byte >> 4 & 3) << 2 | (byte >> 6 & 3);
}
uint32_t MirrorAlphaRow(uint32_t row) {
  return (row & 15) << 12 | (row >> 4 & 15) << 8 | (row >> 8 & 15) << 4 | (row >> 12 & 15);
}

// Rebuilds every border block of a 256 x 256 DXT2/DXT3 level from the block
// at column x ^ 3 / row y ^ 3, mirrored towards the border.
void RebuildBorders(uint32_t* blocks, uint32_t blocksX, uint32_t blocksY) {
  for (uint32_t y = 0; y < blocksY; ++y) {
    for (uint32_t x = 0; x < blocksX; ++x) {
      bool col = IsBorder(x), row = IsBorder(y);
      if (!col && !row) continue;
      uint32_t sx = col ? x ^ 3 : x, sy = row ? y ^ 3 : y;
      const uint32_t* s = blocks + (size_t(sy) * blocksX + sx) * 4;
      uint32_t a0 = s[0], a1 = s[1], ends = s[2], idx = s[3];
      if (col) {
        a0 = MirrorAlphaRow(a0 & 0xFFFF) | MirrorAlphaRow(a0 >> 16) << 16;
        a1 = MirrorAlphaRow(a1 & 0xFFFF) | MirrorAlphaRow(a1 >> 16) << 16;
        idx = MirrorIndexRow(idx & 0xFF) | MirrorIndexRow(idx >> 8 & 0xFF) << 8 |
              MirrorIndexRow(idx >> 16 & 0xFF) << 16 | MirrorIndexRow(idx >> 24) << 24;
      }
      if (row) {
        uint32_t t0 = (a1 >> 16) | (a1 << 16), t1 = (a0 >> 16) | (a0 << 16);
        a0 = t0;
        a1 = t1;
        idx = __builtin_bswap32(idx);
      }
      uint32_t* d = blocks + (size_t(y) * blocksX + x) * 4;
      d[0] = a0;
      d[1] = a1;
      d[2] = ends;
      d[3] = idx;
    }
  }
}

// The colour a colour part shows when all its pixels use one index, with its
// alpha (0 for the transparent entry of a three-colour block).
uint32_t SolidColorOf(const uint32_t* colorPart) {
  uint32_t palette[4];
  ImgDxtColorPalette(palette, uint16_t(colorPart[0]), uint16_t(colorPart[0] >> 16), true);
  return palette[colorPart[1] & 3];
}

bool IsSolidIndexWord(uint32_t idx) {
  return idx == 0 || idx == 0x55555555 || idx == 0xAAAAAAAA || idx == 0xFFFFFFFF;
}

// The colour stored in stream 8's header: the colour a solid block of it
// shows, repeated until it no longer changes.
uint32_t StableSolidColor(uint32_t rgb, bool dxt1) {
  for (unsigned i = 0; i < 16; ++i) {
    uint32_t words[2];
    ImgDxtEncodeSolidBlock(words, 0xFF000000 | rgb, dxt1);
    uint32_t shown = SolidColorOf(words) & 0xFFFFFF;
    if (shown == rgb) break;
    rgb = shown;
  }
  return rgb;
}

// Reads one run: its length code and its kind code (0 raw; 1 coded, or for
// streams 2 and 4: 1 value 0, 2 bestAlpha), from one look at the next bits.
void ReadRun(CmpBitReader& reader, bool twoValues, unsigned* length, unsigned* kind) {
  uint64_t bits = reader.Peek();
  unsigned used;
  if (bits >> 63) {
    *length = 1;
    used = 1;
  } else if (bits >> 62) {
    *length = kMaxRun;
    used = 2;
  } else {
    *length = 17 - unsigned(bits >> 58 & 15);
    used = 6;
  }
  bits <<= used;
  if (!(bits >> 63)) {
    *kind = 0;
    used += 1;
  } else if (twoValues) {
    *kind = 1 + unsigned(bits >> 62 & 1);
    used += 2;
  } else {
    *kind = 1;
    used += 1;
  }
  reader.Skip(used);
}

void WriteRunLength(CmpBitWriter& writer, unsigned length) {
  if (length == 1) {
    writer.Put(1, 1);
  } else if (length == kMaxRun) {
    writer.Put(1, 2);
  } else {
    writer.Put(0, 2);
    writer.Put(17 - length, 4);
  }
}

// A stream's classification: per block 0 raw, 1 coded (value 0 for streams 2
// and 4), 2 coded with bestAlpha; kSkip for blocks already settled.
constexpr uint8_t kSkip = 0xFF;

template <class F>
void ForEachRun(const uint8_t* kinds, uint32_t count, F f) {
  uint32_t i = 0;
  while (i < count) {
    if (kinds[i] == kSkip) {
      ++i;
      continue;
    }
    uint8_t kind = kinds[i];
    unsigned length = 0;
    uint32_t j = i;
    while (j < count && length < kMaxRun) {
      if (kinds[j] == kSkip) {
        ++j;
        continue;
      }
      if (kinds[j] != kind) break;
      ++length;
      ++j;
    }
    f(length, kind);
    i = j;
  }
}

struct Level {
  uint32_t* blocks;
  uint32_t blocksX, blocksY, count;
};

Level LevelOf(void* bits, ImgDims dims, unsigned level) {
  ImgDims d = ImgCalcLevelDims(dims, level);
  Level l;
  l.blocks = static_cast<uint32_t*>(bits);
  l.blocksX = (d.x + 3) / 4;
  l.blocksY = (d.y + 3) / 4;
  l.count = l.blocksX * l.blocksY;
  return l;
}

}  // namespace

bool ImgAtexSniff(const void* bytes, size_t byteCount, uint32_t* format, ImgDims* dims,
                  unsigned* levels) {
  CImgFileIn in(bytes, byteCount);
  if (in.Size() < 20) return false;
  if (!in.Equals(0, "ATEX", 4) && !in.Equals(0, "ATTX", 4)) return false;
  uint32_t fmt = GR_FORMATS;
  for (uint32_t i = 0; i < 8; ++i)
    if (in.Equals(4, kFourCcs[i], 4)) fmt = GR_FORMAT_DXT1 + i;
  if (fmt == GR_FORMATS) return false;
  uint32_t w, h;
  if (!in.U16(8, &w) || !in.U16(10, &h)) return false;
  if (!w || !h) return false;
  ImgDims d{w, h};
  unsigned maxLevels = ImgCalcLevelCount(d);
  uint64_t offset = kHeaderBytes;
  unsigned n = 0;
  while (offset < in.Size() && n < maxLevels) {
    if (!(w >> n) && !(h >> n)) break;
    uint32_t levelBytes, flags;
    if (!in.U32(offset, &levelBytes) || !in.U32(offset + 4, &flags)) return false;
    if (levelBytes <= kLevelHeaderBytes || flags >= 32) return false;
    if (!in.Has(offset, levelBytes)) return false;
    offset += levelBytes;
    ++n;
  }
  if (!n || !ImgFileCheckSize(fmt, d, n, false)) return false;
  *format = fmt;
  *dims = d;
  *levels = n;
  return true;
}

namespace {

// Walks one stream's runs over the blocks not yet settled for it; apply(i,
// kind) handles each coded block (kind 1, or 2 for bestAlpha). Returns the
// number of coded blocks.
template <class Apply>
uint32_t ReadRuns(CmpBitReader& reader, const uint8_t* settled, uint8_t skipMask, uint32_t count,
                  bool twoValues, bool noneSettled, Apply apply) {
  uint32_t cursor = 0, coded = 0;
  if (noneSettled) {
    // No block is settled for this stream yet: runs cover consecutive blocks.
    while (cursor < count) {
      unsigned length, kind;
      ReadRun(reader, twoValues, &length, &kind);
      // A run longer than the blocks left stops at the last one.
      uint32_t end = count - cursor > length ? cursor + length : count;
      if (kind) {
        for (uint32_t i = cursor; i < end; ++i) apply(i, kind);
        coded += end - cursor;
      }
      cursor = end;
    }
    return coded;
  }
  while (cursor < count && (settled[cursor] & skipMask)) ++cursor;
  while (cursor < count) {
    unsigned length, kind;
    ReadRun(reader, twoValues, &length, &kind);
    // A run longer than the unsettled blocks left stops at the last one.
    for (unsigned i = 0; i < length && cursor < count; ++i) {
      if (kind) {
        apply(cursor, kind);
        ++coded;
      }
      ++cursor;
      while (cursor < count && (settled[cursor] & skipMask)) ++cursor;
    }
  }
  return coded;
}

// Copies raw words to the rawCount blocks whose mask bit is clear in
// settled: `words` words per block at block word `first`. Words past the
// level's last whole word read as zero.
void ReadRaw(const uint8_t* data, uint64_t dataWords, uint64_t* word, uint32_t* blocks,
             unsigned blockWords, unsigned first, unsigned words, const uint8_t* settled,
             uint8_t mask, uint32_t count, uint32_t rawCount) {
  uint64_t w = *word;
  if (w + uint64_t(rawCount) * words <= dataWords) {
    // Every word present: no per-word bounds check.
    const uint8_t* p = data + w * 4;
    size_t bytes = size_t(words) * 4;
    for (uint32_t i = 0; i < count; ++i) {
      if (settled[i] & mask) continue;
      memcpy(blocks + size_t(i) * blockWords + first, p, bytes);
      p += bytes;
    }
    *word = w + uint64_t(rawCount) * words;
    return;
  }
  for (uint32_t i = 0; i < count; ++i) {
    if (settled[i] & mask) continue;
    uint32_t* b = blocks + size_t(i) * blockWords + first;
    for (unsigned k = 0; k < words; ++k, ++w) b[k] = w < dataWords ? ImgGet32(data + w * 4) : 0;
  }
  *word = w;
}

// Every block raw: the sections gathered in one pass. False when the level
// data ends before the raw words do (the caller then takes the checked path).
bool ReadAllRaw(const uint8_t* data, uint64_t dataWords, uint64_t word, uint32_t* blocks,
                const AtexFormat& info, uint32_t count) {
  uint64_t n = count;
  if (word + n * info.words > dataWords) return false;
  const uint8_t* base = data + word * 4;
  uint32_t* b = blocks;
  if (info.words == 2 && info.alphaPart) {  // DXTA: two alpha words
    memcpy(b, base, n * 8);
  } else if (info.words == 2) {  // DXT1: endpoints, then indices
    const uint8_t* idx = base + n * 4;
    for (uint64_t i = 0; i < n; ++i, b += 2) {
      memcpy(b, base + i * 4, 4);
      memcpy(b + 1, idx + i * 4, 4);
    }
  } else {
    const uint8_t* ends = base + n * 8;
    const uint8_t* idx = ends + n * 4;
    for (uint64_t i = 0; i < n; ++i, b += 4) {
      memcpy(b, base + i * 8, 8);
      memcpy(b + 2, ends + i * 4, 4);
      memcpy(b + 3, idx + i * 4, 4);
    }
  }
  return true;
}

}  // namespace

bool ImgAtexDecode(const void* bytes, size_t byteCount, uint32_t format, ImgDims dims,
                   unsigned levels, void* const* levelBits, uint32_t* palette) {
  ASSERT(!palette);
  (void)palette;
  if (format < GR_FORMAT_DXT1 || format > GR_FORMAT_DXTN) return false;
  CImgFileIn in(bytes, byteCount);
  AtexFormat info = FormatInfo(format);
  // One mark byte per block (alpha and colour settled), sized for level 0.
  std::vector<uint8_t> settled(LevelOf(nullptr, dims, 0).count);
  uint64_t offset = kHeaderBytes;
  for (unsigned level = 0; level < levels; ++level) {
    uint32_t levelBytes, flags;
    if (!in.U32(offset, &levelBytes) || !in.U32(offset + 4, &flags)) return false;
    if (levelBytes <= kLevelHeaderBytes || !in.Has(offset, levelBytes)) return false;
    const uint8_t* data = in.Data() + offset + kLevelHeaderBytes;
    uint32_t dataBytes = levelBytes - uint32_t(kLevelHeaderBytes);
    Level l = LevelOf(levelBits[level], dims, level);
    uint32_t* blocks = l.blocks;
    bool borders = (flags & kFlagBorders) && HasBorders(format, ImgCalcLevelDims(dims, level));
    uint32_t streams = flags & info.streams;
    uint8_t* set = settled.data();
    std::fill(set, set + l.count, uint8_t(0));
    uint32_t alphaSettled = 0, colorSettled = 0;  // blocks settled in each set
    if (borders) {
      MarkBorders(set, l.blocksX, l.blocksY);
      for (uint32_t i = 0; i < l.count; ++i) alphaSettled += set[i] != 0;
      colorSettled = alphaSettled;
    }
    CmpBitReader reader(data, dataBytes);
    const unsigned bw = info.words, cw = info.colorWord;
    if (streams & kFlagTransparent) {
      uint32_t n = ReadRuns(reader, set, kColorSettled, l.count, false, !colorSettled,
                            [&](uint32_t i, unsigned) {
                              blocks[size_t(i) * bw] = 0xFFFFFFFE;  // endpoints 0xFFFE, 0xFFFF
                              blocks[size_t(i) * bw + 1] = 0xFFFFFFFF;
                              set[i] = kAlphaSettled | kColorSettled;
                            });
      alphaSettled += n;
      colorSettled += n;
    }
    if (streams & kFlagExplicit) {
      uint32_t best = reader.Read(4) * 0x11111111u;
      alphaSettled += ReadRuns(reader, set, kAlphaSettled, l.count, true, !alphaSettled,
                               [&](uint32_t i, unsigned kind) {
                                 uint32_t v = kind == 2 ? best : 0;
                                 blocks[size_t(i) * bw] = v;
                                 blocks[size_t(i) * bw + 1] = v;
                                 set[i] |= kAlphaSettled;
                               });
    }
    if (streams & kFlagInterp) {
      uint32_t best = reader.Read(8);
      best |= best << 8;
      alphaSettled += ReadRuns(reader, set, kAlphaSettled, l.count, true, !alphaSettled,
                               [&](uint32_t i, unsigned kind) {
                                 blocks[size_t(i) * bw] = kind == 2 ? best : 0;
                                 blocks[size_t(i) * bw + 1] = 0;
                                 set[i] |= kAlphaSettled;
                               });
    }
    if (streams & kFlagColor) {
      uint32_t solid[2];
      ImgDxtEncodeSolidBlock(solid, 0xFF000000 | reader.Read(24), format == GR_FORMAT_DXT1);
      colorSettled += ReadRuns(reader, set, kColorSettled, l.count, false, !colorSettled,
                               [&](uint32_t i, unsigned) {
                                 blocks[size_t(i) * bw + cw] = solid[0];
                                 blocks[size_t(i) * bw + cw + 1] = solid[1];
                                 set[i] |= kColorSettled;
                               });
    }
    // The raw sections: from the word after the last stream bits to the last
    // whole word; reads beyond give 0.
    uint64_t word = (reader.Position() + 31) / 32;
    uint64_t words = dataBytes / 4;
    uint64_t rawAlpha = info.alphaPart ? l.count - alphaSettled : 0;
    uint64_t rawColor = info.colorPart ? l.count - colorSettled : 0;
    if (!alphaSettled && !colorSettled && ReadAllRaw(data, words, word, blocks, info, l.count)) {
      // every block raw, gathered in one pass
    } else if (!rawAlpha && !rawColor) {
      // every block settled by the streams
    } else if (word + 2 * rawAlpha + 2 * rawColor <= words) {
      // Every raw word present: the three sections gathered in one pass.
      const uint8_t* alpha = data + word * 4;
      const uint8_t* ends = alpha + rawAlpha * 8;
      const uint8_t* idx = ends + rawColor * 4;
      for (uint32_t i = 0; i < l.count; ++i) {
        uint8_t mark = set[i];
        uint32_t* b = blocks + size_t(i) * bw;
        if (info.alphaPart && !(mark & kAlphaSettled)) {
          memcpy(b, alpha, 8);
          alpha += 8;
        }
        if (info.colorPart && !(mark & kColorSettled)) {
          memcpy(b + cw, ends, 4);
          memcpy(b + cw + 1, idx, 4);
          ends += 4;
          idx += 4;
        }
      }
    } else {
      if (info.alphaPart && alphaSettled < l.count)
        ReadRaw(data, words, &word, blocks, bw, 0, 2, set, kAlphaSettled, l.count,
                l.count - alphaSettled);
      if (info.colorPart && colorSettled < l.count) {
        ReadRaw(data, words, &word, blocks, bw, cw, 1, set, kColorSettled, l.count,
                l.count - colorSettled);
        ReadRaw(data, words, &word, blocks, bw, cw + 1, 1, set, kColorSettled, l.count,
                l.count - colorSettled);
      }
    }
    if (borders) RebuildBorders(blocks, l.blocksX, l.blocksY);
    offset += levelBytes;
  }
  return true;
}

namespace {

// Classifies the unsettled blocks for one stream; returns the number of coded
// blocks and sets *header to the stream's header value.
uint32_t Classify(uint32_t flag, uint32_t format, const AtexFormat& info, const Level& l,
                  const uint8_t* settled, uint8_t* kinds, uint32_t* header) {
  *header = 0;
  uint32_t coded = 0;
  uint8_t skipMask =
      (flag == kFlagTransparent || flag == kFlagColor) ? kColorSettled : kAlphaSettled;
  auto block = [&](uint32_t i) { return l.blocks + size_t(i) * info.words; };
  if (flag == kFlagTransparent) {
    for (uint32_t i = 0; i < l.count; ++i) {
      if (settled[i] & skipMask) {
        kinds[i] = kSkip;
        continue;
      }
      const uint32_t* b = block(i);
      bool transparent = b[1] == 0xFFFFFFFF && (b[0] >> 16) >= (b[0] & 0xFFFF);
      kinds[i] = transparent;
      coded += transparent;
    }
    return coded;
  }
  if (flag == kFlagExplicit || flag == kFlagInterp) {
    // Uniform values (256 = not uniform), then bestAlpha: the most frequent
    // non-zero uniform value, the first to reach the top count on a tie.
    std::vector<uint16_t> values(l.count);
    uint32_t counts[256] = {};
    uint32_t best = 0, bestCount = 0;
    for (uint32_t i = 0; i < l.count; ++i) {
      values[i] = 256;
      if (settled[i] & skipMask) continue;
      const uint32_t* b = block(i);
      if (flag == kFlagExplicit) {
        uint32_t v = b[0] & 15;
        if (b[0] == v * 0x11111111u && b[1] == b[0]) values[i] = uint16_t(v);
      } else {
        uint64_t codes = uint64_t(b[0] >> 16) | uint64_t(b[1]) << 16;
        uint64_t c = codes & 7, rep = 0;
        for (unsigned k = 0; k < 16; ++k) rep |= c << (3 * k);
        if (codes == rep) {
          uint32_t palette[8];
          ImgDxtAlphaPalette(palette, b[0] & 0xFF, b[0] >> 8 & 0xFF);
          values[i] = uint16_t(palette[c]);
        }
      }
      uint32_t v = values[i];
      if (v && v < 256 && ++counts[v] > bestCount) {
        bestCount = counts[v];
        best = v;
      }
    }
    ASSERTMSG(flag != kFlagExplicit || best <= 0x0f, "bestAlpha <= 0x0f");
    for (uint32_t i = 0; i < l.count; ++i) {
      if (settled[i] & skipMask) {
        kinds[i] = kSkip;
        continue;
      }
      uint32_t v = values[i];
      kinds[i] = v == 0 ? 1 : (best && v == best) ? 2 : 0;
      coded += kinds[i] != 0;
    }
    *header = best;
    return coded;
  }
  // Stream 8: candidates show one opaque colour with all pixels on one index.
  std::vector<uint32_t> colors(l.count, 0xFFFFFFFF);
  std::vector<uint32_t> sorted;
  for (uint32_t i = 0; i < l.count; ++i) {
    if (settled[i] & skipMask) continue;
    const uint32_t* c = block(i) + info.colorWord;
    if (!IsSolidIndexWord(c[1])) continue;
    uint32_t shown = SolidColorOf(c);
    if (shown >> 24 != 255) continue;
    colors[i] = shown & 0xFFFFFF;
    sorted.push_back(colors[i]);
  }
  if (sorted.empty()) {
    for (uint32_t i = 0; i < l.count; ++i) kinds[i] = (settled[i] & skipMask) ? kSkip : 0;
    return 0;
  }
  uint32_t chosen = 0;
  {
    std::sort(sorted.begin(), sorted.end());
    size_t bestCount = 0;
    for (size_t i = 0; i < sorted.size();) {
      size_t j = i;
      while (j < sorted.size() && sorted[j] == sorted[i]) ++j;
      if (j - i > bestCount) {  // ascending order: the smaller value wins a tie
        bestCount = j - i;
        chosen = sorted[i];
      }
      i = j;
    }
  }
  for (uint32_t i = 0; i < l.count; ++i) {
    if (settled[i] & skipMask) {
      kinds[i] = kSkip;
      continue;
    }
    kinds[i] = colors[i] == chosen;
    coded += kinds[i];
  }
  *header = StableSolidColor(chosen, format == GR_FORMAT_DXT1);
  return coded;
}

unsigned HeaderBits(uint32_t flag) {
  return flag == kFlagExplicit ? 4 : flag == kFlagInterp ? 8 : flag == kFlagColor ? 24 : 0;
}

}  // namespace

int ImgAtexEncode(const void* const* levelBits, uint32_t format, ImgDims dims, unsigned levels,
                  const char* signature, TArray<uint8_t>* output) {
  if (format >= GR_FORMATS || !(ImgFmtClassify(format) & IMG_FMT_COMPRESSED)) return 0;
  if (dims.x >= 65536 || dims.y >= 65536 || !dims.x || !dims.y || !levels) return 0;
  unsigned full = ImgCalcLevelCount(dims);
  if (levels > full) levels = full;
  AtexFormat info = FormatInfo(format);
  bool attx = memcmp(signature, "ATTX", 4) == 0;
  uint64_t total = kHeaderBytes;
  for (unsigned level = 0; level < levels; ++level)
    total += kLevelHeaderBytes + ImgCalcFormatLevelSize(format, dims, level);
  if (!ImgFileSizeOutput(output, total)) return 0;
  uint8_t* out = output->Data();
  memcpy(out, signature, 4);
  memcpy(out + 4, kFourCcs[format - GR_FORMAT_DXT1], 4);
  ImgPut16(out + 8, dims.x);
  ImgPut16(out + 10, dims.y);
  size_t offset = kHeaderBytes;
  Level top = LevelOf(nullptr, dims, 0);
  std::vector<uint8_t> settled(top.count), kinds(top.count);
  for (unsigned level = 0; level < levels; ++level) {
    Level l = LevelOf(const_cast<void*>(levelBits[level]), dims, level);
    uint32_t rawSize = ImgCalcFormatLevelSize(format, dims, level);
    uint8_t* data = out + offset + kLevelHeaderBytes;
    std::fill(settled.begin(), settled.begin() + l.count, uint8_t(0));
    uint32_t flags = 0;
    if (attx && level == 0 && HasBorders(format, ImgCalcLevelDims(dims, 0))) {
      ASSERTMSG(l.count, "blockCount");
      flags |= kFlagBorders;
      MarkBorders(settled.data(), l.blocksX, l.blocksY);
    }
    CmpBitWriter writer(data, rawSize);
    for (uint32_t flag : {kFlagTransparent, kFlagExplicit, kFlagInterp, kFlagColor}) {
      if (!(info.streams & flag)) continue;
      uint32_t header;
      uint32_t coded = Classify(flag, format, info, l, settled.data(), kinds.data(), &header);
      if (!coded) continue;
      bool twoValues = flag == kFlagExplicit || flag == kFlagInterp;
      uint64_t bits = HeaderBits(flag);
      ForEachRun(kinds.data(), l.count, [&](unsigned length, uint8_t kind) {
        bits += (length == 1 ? 1 : length == kMaxRun ? 2 : 6) + (kind && twoValues ? 2 : 1);
      });
      if (bits >= 64 * uint64_t(coded)) continue;  // the stream would not pay
      flags |= flag;
      if (HeaderBits(flag)) writer.Write(header, HeaderBits(flag));
      ForEachRun(kinds.data(), l.count, [&](unsigned length, uint8_t kind) {
        WriteRunLength(writer, length);
        if (!kind)
          writer.Put(0, 1);
        else if (twoValues)
          writer.Put(kind == 1 ? 2 : 3, 2);
        else
          writer.Put(1, 1);
      });
      uint8_t mark = flag == kFlagTransparent ? uint8_t(kAlphaSettled | kColorSettled)
                     : twoValues              ? kAlphaSettled
                                              : kColorSettled;
      for (uint32_t i = 0; i < l.count; ++i)
        if (kinds[i] != kSkip && kinds[i]) settled[i] |= mark;
    }
    writer.Flush();
    ASSERT(!writer.Overflowed());
    uint8_t* raw = data + writer.BytesWritten();
    auto put = [&](uint32_t v) {
      ImgPut32(raw, v);
      raw += 4;
    };
    if (info.alphaPart)
      for (uint32_t i = 0; i < l.count; ++i)
        if (!(settled[i] & kAlphaSettled)) {
          put(l.blocks[size_t(i) * info.words]);
          put(l.blocks[size_t(i) * info.words + 1]);
        }
    if (info.colorPart) {
      for (uint32_t i = 0; i < l.count; ++i)
        if (!(settled[i] & kColorSettled)) put(l.blocks[size_t(i) * info.words + info.colorWord]);
      for (uint32_t i = 0; i < l.count; ++i)
        if (!(settled[i] & kColorSettled))
          put(l.blocks[size_t(i) * info.words + info.colorWord + 1]);
    }
    size_t levelBytes = size_t(raw - (out + offset));
    ASSERTMSG(levelBytes <= kLevelHeaderBytes + rawSize,
              "levelInfo->bytes <= 2 * sizeof(dword) + ImgCalcLevelSize(bitCount, "
              "Coord2u(DXT_BLOCK_CX, DXT_BLOCK_CY), dims, level)");
    ImgPut32(out + offset, uint32_t(levelBytes));
    ImgPut32(out + offset + 4, flags);
    offset += levelBytes;
  }
  output->Cut(unsigned(offset));
  return 1;
}

int ImgAtexEncodeAtex(const void* const* levelBits, const uint32_t* /*palette*/, uint32_t format,
                      ImgDims dims, unsigned levels, TArray<uint8_t>* output) {
  return ImgAtexEncode(levelBits, format, dims, levels, "ATEX", output);
}
int ImgAtexEncodeAttx(const void* const* levelBits, const uint32_t* /*palette*/, uint32_t format,
                      ImgDims dims, unsigned levels, TArray<uint8_t>* output) {
  return ImgAtexEncode(levelBits, format, dims, levels, "ATTX", output);
}

// Mip completion.
namespace {

struct AtexMipState {
  void** levels;  // the file's image, all levels
  uint32_t format;
  ImgDims dims;
  unsigned levelsProvided;
  unsigned levelCount;
  unsigned nextResample;
  unsigned nextCompress;
  void** argb;  // the ARGB 8888 copy (the image itself for ARGB 8888)
};

void FreeState(AtexMipState* s) {
  if (!s) return;
  if (s->argb && s->argb != s->levels) MemFree(s->argb);
  if (s->levels) MemFree(s->levels);
  MemFree(s);
}

// The first step: decode and make the ARGB 8888 copy. False when the bytes do
// not decode.
bool MipSetUp(AtexMipState* s, const void* bytes, size_t byteCount) {
  uint32_t format;
  ImgDims dims;
  unsigned provided;
  if (!ImgAtexSniff(bytes, byteCount, &format, &dims, &provided)) return false;
  s->format = format;
  s->dims = dims;
  s->levelCount = ImgCalcLevelCount(dims);
  s->levelsProvided = provided < s->levelCount ? provided : s->levelCount;
  s->levels = ImgMemAlloc(format, dims, 0, nullptr);
  if (!ImgAtexDecode(bytes, byteCount, format, dims, s->levelsProvided, s->levels, nullptr))
    return false;
  s->nextResample = s->levelsProvided;
  s->nextCompress = s->levelsProvided;
  if (format == GR_FORMAT_ARGB8888) {
    s->argb = s->levels;
  } else {
    s->argb = ImgMemAlloc(GR_FORMAT_ARGB8888, dims, 0, nullptr);
    ImgBlt(s->argb, nullptr, GR_FORMAT_ARGB8888, nullptr, s->levels, nullptr, format, nullptr,
           dims, s->levelsProvided, 0, nullptr);
  }
  return true;
}

// One step after the set-up; true when it was the last (the file written).
bool MipStep(AtexMipState* s, TArray<uint8_t>* output, int* result) {
  if (s->nextResample < s->levelCount) {
    unsigned i = s->nextResample++;
    ImgScaleBicubic(static_cast<uint32_t*>(s->argb[i]), ImgCalcLevelDims(s->dims, i),
                    static_cast<const uint32_t*>(s->argb[i - 1]),
                    ImgCalcLevelDims(s->dims, i - 1), 1.0f);
    return false;
  }
  if (s->format != GR_FORMAT_ARGB8888 && s->nextCompress < s->levelCount) {
    unsigned i = s->nextCompress++;
    ImgBlt(s->levels + i, nullptr, s->format, nullptr, s->argb + i, nullptr, GR_FORMAT_ARGB8888,
           nullptr, ImgCalcLevelDims(s->dims, i), 1, 0, nullptr);
    return false;
  }
  *result = ImgAtexEncode(s->levels, s->format, s->dims, s->levelCount, "ATEX", output);
  return true;
}

}  // namespace

int ImgAtexBuildMips(const void* bytes, size_t byteCount, TArray<uint8_t>* output,
                     void** stateSlot) {
  AtexMipState* s = stateSlot ? static_cast<AtexMipState*>(*stateSlot) : nullptr;
  if (!s) {
    s = static_cast<AtexMipState*>(MemAlloc(sizeof(AtexMipState), MEM_FLAG_ZERO, __FILE__,
                                            __LINE__));
    if (!MipSetUp(s, bytes, byteCount)) {
      FreeState(s);
      if (stateSlot) *stateSlot = nullptr;
      return 0;
    }
    if (stateSlot) {
      *stateSlot = s;
      return 1;
    }
  }
  int result = 0;
  bool done;
  do {
    done = MipStep(s, output, &result);
  } while (!done && !stateSlot);
  if (!done) return 1;
  FreeState(s);
  if (stateSlot) *stateSlot = nullptr;
  return result;
}

void ImgAtexBuildMipsCancel(void** stateSlot) {
  if (!stateSlot) return;
  FreeState(static_cast<AtexMipState*>(*stateSlot));
  *stateSlot = nullptr;
}
