// ATEX and ATTX texture files: DXT levels whose common blocks (fully
// transparent, one alpha value, one colour) are described by run-length coded
// bit streams and whose other blocks are stored raw, part by part.
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

void MarkBorders(uint8_t* marks, uint32_t blocksX, uint32_t blocksY, uint8_t mark) {
  for (uint32_t y = 0; y < blocksY; ++y)
    for (uint32_t x = 0; x < blocksX; ++x)
      if (IsBorder(x) || IsBorder(y)) marks[y * blocksX + x] = mark;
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

// The decoder's view of the run codes: one entry per value of the stream's
// next 8 bits (the longest code is a 6-bit length and a 2-bit kind).
struct RunCode {
  uint8_t length;  // 1 .. kMaxRun
  uint8_t kind;    // 0 raw; 1 coded, or for streams 2 and 4: 1 value 0, 2 bestAlpha
  uint8_t bits;    // the code's bit count
};
using RunTable = std::array<RunCode, 256>;

constexpr RunTable MakeRunTable(bool twoValues) {
  RunTable table{};
  for (unsigned v = 0; v < 256; ++v) {
    unsigned length, used;
    if (v >> 7) {
      length = 1;
      used = 1;
    } else if (v >> 6) {
      length = kMaxRun;
      used = 2;
    } else {
      length = 17 - (v >> 2 & 15);
      used = 6;
    }
    unsigned rest = (v << used) & 0xFF;  // the bits after the length code
    unsigned kind;
    if (!(rest >> 7)) {
      kind = 0;
      used += 1;
    } else if (twoValues) {
      kind = 1 + (rest >> 6 & 1);
      used += 2;
    } else {
      kind = 1;
      used += 1;
    }
    table[v] = {uint8_t(length), uint8_t(kind), uint8_t(used)};
  }
  return table;
}
constexpr RunTable kOneValueRuns = MakeRunTable(false);
constexpr RunTable kTwoValueRuns = MakeRunTable(true);

// Each block's mark holds how its two parts are settled: alpha in bits 0-1,
// colour in bits 2-3, each 0 for raw, 1 or 2 for a stream's value (the value
// of streams 2 and 4, stream 8's colour or stream 1's transparent block), 3
// for a terrain border, which is rebuilt after the level.
constexpr unsigned kAlphaShift = 0;
constexpr unsigned kColorShift = 2;
constexpr uint8_t kPartMask = 3;
constexpr uint8_t kBorderMark = 3 << kAlphaShift | 3 << kColorShift;
constexpr uint8_t kColorSolid = 1;
constexpr uint8_t kColorTransparent = 2;

// Marks blocks [begin, end): `value` is or-ed into their marks, or when
// `fresh` (marks not yet set for this level) stored.
void MarkSpan(uint8_t* marks, uint32_t begin, uint32_t end, uint8_t value, bool fresh) {
  if (fresh)
    memset(marks + begin, value, end - begin);
  else if (value)
    for (uint32_t i = begin; i < end; ++i) marks[i] |= value;
}

// How many times the kSize-bit code repeats at the top of the next 64 bits.
template <unsigned kSize>
unsigned RepeatedCodes(uint64_t code, uint64_t next) {
  constexpr unsigned kCodes = 64 / kSize;
  constexpr uint64_t kOnes = [] {  // a 1 at the bottom of each code's place
    uint64_t ones = 0;
    for (unsigned i = 0; i < kCodes; ++i) ones = ones << kSize | 1;
    return ones;
  }();
  uint64_t repeated = (code * kOnes) << (64 - kSize * kCodes);
  unsigned same = unsigned(std::countl_zero(next ^ repeated)) / kSize;
  return std::min(same, kCodes);
}

// Reads one stream's runs over the blocks whose part (at `shift`) is not yet
// settled and marks each coded block's part with markOf[kind]. `fresh` says
// that no block is marked yet: the marks are then stored, raw ones as 0.
// Returns the number of coded blocks; the reader ends after the stream's last
// run.
uint32_t ReadStream(CmpBitReader& reader, uint8_t* marks, uint32_t count, unsigned shift,
                    const uint8_t markOf[3], bool twoValues, bool noneSettled, bool fresh) {
  const RunCode* table = twoValues ? kTwoValueRuns.data() : kOneValueRuns.data();
  const uint8_t* data = reader.Data();
  const uint64_t words = reader.Words();
  uint64_t pos = reader.Position();
  uint32_t cursor = 0, coded = 0;
  if (noneSettled) {
    // Runs cover consecutive blocks; runs of one kind are marked as one span.
    uint32_t spanBegin = 0;
    unsigned spanKind = 0;
    uint64_t bits = 0;   // the stream from pos on, left-justified
    unsigned valid = 0;  // how many of those bits are at hand
    while (cursor < count) {
      if (valid < 8) {  // the longest code is 8 bits
        bits = CmpPeek(data, words, pos);
        valid = 64;
      }
      RunCode run = table[bits >> 56];
      uint64_t code = bits >> (64 - run.bits);
      pos += run.bits;
      bits <<= run.bits;
      valid -= run.bits;
      uint64_t length = run.length;
      if (run.length == kMaxRun && count - cursor > kMaxRun) {
        // Long stretches of one kind are chains of the same longest-run code
        // (3 or 4 bits): count the repeats that follow, up to the blocks left.
        uint64_t next = CmpPeek(data, words, pos);
        uint64_t same = run.bits == 3 ? RepeatedCodes<3>(code, next) : RepeatedCodes<4>(code, next);
        uint64_t left = count - cursor - kMaxRun;
        if (same * kMaxRun >= left) same = (left + kMaxRun - 1) / kMaxRun;
        pos += same * run.bits;
        length += same * kMaxRun;
        // The bits after the repeats are at hand in `next` (none when all 64
        // bits were repeats).
        unsigned used = unsigned(same * run.bits);
        bits = used < 64 ? next << used : 0;
        valid = 64 - used;
      }
      // A run longer than the blocks left stops at the last one.
      uint32_t end = count - cursor > length ? cursor + uint32_t(length) : count;
      if (run.kind != spanKind) {
        MarkSpan(marks, spanBegin, cursor, uint8_t(markOf[spanKind] << shift), fresh);
        spanBegin = cursor;
        spanKind = run.kind;
      }
      if (run.kind) coded += end - cursor;
      cursor = end;
    }
    MarkSpan(marks, spanBegin, cursor, uint8_t(markOf[spanKind] << shift), fresh);
    reader.SetPosition(pos);
    return coded;
  }
  const uint8_t settledMask = uint8_t(kPartMask << shift);
  auto nextOpen = [&](uint32_t i) {
    while (i < count && (marks[i] & settledMask)) ++i;
    return i;
  };
  cursor = nextOpen(0);
  while (cursor < count) {
    RunCode run = table[CmpPeek(data, words, pos) >> 56];
    pos += run.bits;
    // A run longer than the unsettled blocks left stops at the last one.
    for (unsigned i = 0; i < run.length && cursor < count; ++i) {
      if (run.kind) {
        marks[cursor] |= uint8_t(markOf[run.kind] << shift);
        ++coded;
      }
      cursor = nextOpen(cursor + 1);
    }
  }
  reader.SetPosition(pos);
  return coded;
}

// The words a settled part is written with, by its mark (index 0, raw, unused;
// borders get zeros until they are rebuilt).
struct PartWords {
  uint32_t alpha[4][2];
  uint32_t color[4][2];
};

// The raw sections of a level: alpha parts (two words each), then colour
// endpoint words, then colour index words.
struct RawSections {
  const uint8_t* alpha;
  const uint8_t* ends;
  const uint8_t* idx;
};

// Writes n consecutive blocks whose parts are all raw or all settled the same
// way. kAlpha and kColor give the format's parts (an alpha part comes first).
template <bool kAlpha, bool kColor, bool kAlphaRaw, bool kColorRaw>
void WriteSpan(uint32_t* blocks, uint32_t n, const uint32_t* alphaWords,
               const uint32_t* colorWords, RawSections* raw) {
  constexpr unsigned kWords = (kAlpha ? 2 : 0) + (kColor ? 2 : 0);
  constexpr unsigned kColorWord = kAlpha ? 2 : 0;
  const uint8_t* alpha = raw->alpha;
  const uint8_t* ends = raw->ends;
  const uint8_t* idx = raw->idx;
  const uint32_t a0 = alphaWords[0], a1 = alphaWords[1];
  const uint32_t c0 = colorWords[0], c1 = colorWords[1];
  uint32_t i = 0;
  if constexpr (!kAlphaRaw && !kColorRaw) {
    if (n > 256) {
      // Long spans: 64 blocks written, then the written blocks copied after
      // themselves (the copies use the widest stores at hand).
      WriteSpan<kAlpha, kColor, false, false>(blocks, 64, alphaWords, colorWords, raw);
      for (uint32_t done = 64; done < n;) {
        uint32_t copy = std::min(done, n - done);
        memcpy(blocks + size_t(done) * kWords, blocks, size_t(copy) * kWords * 4);
        done += copy;
      }
      return;
    }
  }
#if defined(__SSE2__)
  if constexpr (kColor && kColorRaw) {
    // Four blocks at a time: each colour part pairs an endpoint word with an
    // index word, and goes after its alpha part, if any, in one store.
    auto load = [](const uint8_t* p) {
      return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    };
    auto store = [](uint32_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); };
    const __m128i alphaPair = _mm_set_epi32(int(a1), int(a0), int(a1), int(a0));
    for (; n - i >= 4; i += 4) {
      __m128i e = load(ends + size_t(i) * 4), x = load(idx + size_t(i) * 4);
      __m128i color01 = _mm_unpacklo_epi32(e, x), color23 = _mm_unpackhi_epi32(e, x);
      uint32_t* b = blocks + size_t(i) * kWords;
      if constexpr (!kAlpha) {
        store(b, color01);
        store(b + 4, color23);
      } else {
        __m128i alpha01 = alphaPair, alpha23 = alphaPair;
        if constexpr (kAlphaRaw) {
          alpha01 = load(alpha + size_t(i) * 8);
          alpha23 = load(alpha + size_t(i) * 8 + 16);
        }
        store(b, _mm_unpacklo_epi64(alpha01, color01));
        store(b + 4, _mm_unpackhi_epi64(alpha01, color01));
        store(b + 8, _mm_unpacklo_epi64(alpha23, color23));
        store(b + 12, _mm_unpackhi_epi64(alpha23, color23));
      }
    }
  }
#endif
  for (; i < n; ++i) {
    uint32_t* b = blocks + size_t(i) * kWords;
    if constexpr (kAlpha && kAlphaRaw) {
      memcpy(b, alpha + size_t(i) * 8, 8);
    } else if constexpr (kAlpha) {
      b[0] = a0;
      b[1] = a1;
    }
    if constexpr (kColor && kColorRaw) {
      memcpy(b + kColorWord, ends + size_t(i) * 4, 4);
      memcpy(b + kColorWord + 1, idx + size_t(i) * 4, 4);
    } else if constexpr (kColor) {
      b[kColorWord] = c0;
      b[kColorWord + 1] = c1;
    }
  }
  if constexpr (kAlpha && kAlphaRaw) raw->alpha = alpha + size_t(n) * 8;
  if constexpr (kColor && kColorRaw) {
    raw->ends = ends + size_t(n) * 4;
    raw->idx = idx + size_t(n) * 4;
  }
}

// The end of the span of equal marks that starts at begin.
uint32_t SpanEnd(const uint8_t* marks, uint32_t begin, uint32_t count) {
  const uint64_t pattern = marks[begin] * 0x0101010101010101ull;
  uint32_t i = begin + 1;
  for (; count - i >= 8; i += 8) {
    uint64_t eight;
    memcpy(&eight, marks + i, 8);
    if (uint64_t differ = eight ^ pattern) return i + unsigned(std::countr_zero(differ)) / 8;
  }
  while (i < count && marks[i] == marks[begin]) ++i;
  return i;
}

// Writes every block of a level from its marks, settled parts from `words`
// and raw ones from `raw`, whose sections the caller has checked to lie
// inside the level data. marks is null when every block is raw. Returns the
// sections' ends.
template <bool kAlpha, bool kColor>
RawSections WriteBlocks(uint32_t* blocks, const uint8_t* marks, uint32_t count,
                        const PartWords& words, RawSections raw) {
  constexpr unsigned kWords = (kAlpha ? 2 : 0) + (kColor ? 2 : 0);
  if (!marks) {
    WriteSpan<kAlpha, kColor, true, true>(blocks, count, words.alpha[0], words.color[0], &raw);
    return raw;
  }
  for (uint32_t i = 0; i < count;) {
    uint8_t mark = marks[i];
    uint32_t end = SpanEnd(marks, i, count);
    unsigned alphaKind = mark >> kAlphaShift & kPartMask;
    unsigned colorKind = mark >> kColorShift & kPartMask;
    const uint32_t* a = words.alpha[alphaKind];
    const uint32_t* c = words.color[colorKind];
    uint32_t* b = blocks + size_t(i) * kWords;
    uint32_t n = end - i;
    switch ((kAlpha && !alphaKind ? 1 : 0) | (kColor && !colorKind ? 2 : 0)) {
      case 0: WriteSpan<kAlpha, kColor, false, false>(b, n, a, c, &raw); break;
      case 1: WriteSpan<kAlpha, kColor, true, false>(b, n, a, c, &raw); break;
      case 2: WriteSpan<kAlpha, kColor, false, true>(b, n, a, c, &raw); break;
      default: WriteSpan<kAlpha, kColor, true, true>(b, n, a, c, &raw); break;
    }
    i = end;
  }
  return raw;
}

// The same for a level whose raw sections run past its last whole word (a
// damaged file): every raw word is checked, and words beyond read as zero.
void WriteBlocksChecked(uint32_t* blocks, const uint8_t* marks, uint32_t count,
                        const AtexFormat& info, const PartWords& words, const uint8_t* data,
                        uint64_t dataWords, uint64_t alphaWord, uint64_t endsWord,
                        uint64_t idxWord) {
  auto next = [&](uint64_t& w) { return w < dataWords ? ImgGet32(data + w++ * 4) : (++w, 0u); };
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t mark = marks ? marks[i] : 0;
    unsigned alphaKind = mark >> kAlphaShift & kPartMask;
    unsigned colorKind = mark >> kColorShift & kPartMask;
    uint32_t* b = blocks + size_t(i) * info.words;
    if (info.alphaPart) {
      b[0] = alphaKind ? words.alpha[alphaKind][0] : next(alphaWord);
      b[1] = alphaKind ? words.alpha[alphaKind][1] : next(alphaWord);
    }
    if (info.colorPart) {
      b[info.colorWord] = colorKind ? words.color[colorKind][0] : next(endsWord);
      b[info.colorWord + 1] = colorKind ? words.color[colorKind][1] : next(idxWord);
    }
  }
}

}  // namespace

bool ImgAtexDecode(const void* bytes, size_t byteCount, uint32_t format, ImgDims dims,
                   unsigned levels, void* const* levelBits, uint32_t* palette) {
  ASSERT(!palette);
  (void)palette;
  if (format < GR_FORMAT_DXT1 || format > GR_FORMAT_DXTN) return false;
  CImgFileIn in(bytes, byteCount);
  AtexFormat info = FormatInfo(format);
  // One mark per block, sized for level 0.
  std::vector<uint8_t> markBuffer(LevelOf(nullptr, dims, 0).count);
  uint32_t solidArgb = 0, solid[2] = {};  // stream 8's last colour (0: none yet) and block
  uint64_t offset = kHeaderBytes;
  for (unsigned level = 0; level < levels; ++level) {
    uint32_t levelBytes, flags;
    if (!in.U32(offset, &levelBytes) || !in.U32(offset + 4, &flags)) return false;
    if (levelBytes <= kLevelHeaderBytes || !in.Has(offset, levelBytes)) return false;
    const uint8_t* data = in.Data() + offset + kLevelHeaderBytes;
    uint32_t dataBytes = levelBytes - uint32_t(kLevelHeaderBytes);
    Level l = LevelOf(levelBits[level], dims, level);
    bool borders = (flags & kFlagBorders) && HasBorders(format, ImgCalcLevelDims(dims, level));
    uint32_t streams = flags & info.streams;
    // A level without streams or borders is all raw and needs no marks.
    uint8_t* marks = streams || borders ? markBuffer.data() : nullptr;
    PartWords words{};
    uint32_t alphaSettled = 0, colorSettled = 0;  // blocks settled in each part
    bool fresh = true;  // the first stream stores every mark
    if (borders) {
      std::fill(marks, marks + l.count, uint8_t(0));
      MarkBorders(marks, l.blocksX, l.blocksY, kBorderMark);
      for (uint32_t i = 0; i < l.count; ++i) alphaSettled += marks[i] != 0;
      colorSettled = alphaSettled;
      fresh = false;
    }
    CmpBitReader reader(data, dataBytes);
    if (streams & kFlagTransparent) {
      // Endpoints 0xFFFE and 0xFFFF, every index 3: the whole block transparent.
      words.color[kColorTransparent][0] = 0xFFFFFFFE;
      words.color[kColorTransparent][1] = 0xFFFFFFFF;
      const uint8_t markOf[3] = {0, kColorTransparent, 0};
      uint32_t n =
          ReadStream(reader, marks, l.count, kColorShift, markOf, false, !colorSettled, fresh);
      fresh = false;
      alphaSettled += n;
      colorSettled += n;
    }
    if (streams & (kFlagExplicit | kFlagInterp)) {
      if (streams & kFlagExplicit) {
        uint32_t best = reader.Read(4) * 0x11111111u;
        words.alpha[2][0] = best;
        words.alpha[2][1] = best;
      }
      if (streams & kFlagInterp) {
        uint32_t best = reader.Read(8);
        words.alpha[2][0] = best | best << 8;
      }
      const uint8_t markOf[3] = {0, 1, 2};
      alphaSettled +=
          ReadStream(reader, marks, l.count, kAlphaShift, markOf, true, !alphaSettled, fresh);
      fresh = false;
    }
    if (streams & kFlagColor) {
      // Levels usually share stream 8's colour: its block is encoded once.
      uint32_t argb = 0xFF000000 | reader.Read(24);
      if (argb != solidArgb) {
        ImgDxtEncodeSolidBlock(solid, argb, format == GR_FORMAT_DXT1);
        solidArgb = argb;
      }
      words.color[kColorSolid][0] = solid[0];
      words.color[kColorSolid][1] = solid[1];
      const uint8_t markOf[3] = {0, kColorSolid, 0};
      colorSettled +=
          ReadStream(reader, marks, l.count, kColorShift, markOf, false, !colorSettled, fresh);
    }
    // The raw sections: from the word after the last stream bits to the last
    // whole word; reads beyond give 0.
    uint64_t word = (reader.Position() + 31) / 32;
    uint64_t dataWords = dataBytes / 4;
    uint64_t rawAlpha = info.alphaPart ? l.count - alphaSettled : 0;
    uint64_t rawColor = info.colorPart ? l.count - colorSettled : 0;
    uint64_t endsWord = word + 2 * rawAlpha, idxWord = endsWord + rawColor;
    if (idxWord + rawColor <= dataWords) {
      RawSections raw{data + word * 4, data + endsWord * 4, data + idxWord * 4};
      if (!info.alphaPart)
        raw = WriteBlocks<false, true>(l.blocks, marks, l.count, words, raw);
      else if (!info.colorPart)
        raw = WriteBlocks<true, false>(l.blocks, marks, l.count, words, raw);
      else
        raw = WriteBlocks<true, true>(l.blocks, marks, l.count, words, raw);
      // Each section was read to its end, and no further: the marks agree with
      // the counts the bounds were checked with.
      ASSERT(raw.alpha == data + endsWord * 4 && raw.ends == data + idxWord * 4 &&
             raw.idx == data + (idxWord + rawColor) * 4);
    } else {
      WriteBlocksChecked(l.blocks, marks, l.count, info, words, data, dataWords, word, endsWord,
                         idxWord);
    }
    if (borders) RebuildBorders(l.blocks, l.blocksX, l.blocksY);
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
      MarkBorders(settled.data(), l.blocksX, l.blocksY, kAlphaSettled | kColorSettled);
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
