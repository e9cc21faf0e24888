// TGA files: an 18-byte header, an optional colour map, raw or run-length
// pixels, and an optional footer.
#include <cctype>
#include <cstddef>
#include <cstring>

#include "base/rtl/assert.h"
#include "engine/gr/img/imgfile.h"
#include "engine/gr/img/imgfileio.h"
#include "engine/gr/img/imgpal.h"
#include "engine/gr/img/imgprec.h"

namespace {

// Reads and writes TGA images of one level. Sniffing and decoding share one parse, which validates
// the header and works out where the pixel data begins and ends; decoding then copies raw rows or
// expands packets within those bounds. Images in memory have their top row first, so the
// descriptor's direction bits decide how file rows and pixels are flipped. The encoder writes
// bottom row first, tries run-length packets in a buffer sized for raw pixels, falls back to raw
// rows when packets do not save space, and finally appends the footer and trims the buffer.
constexpr size_t kHeader = 18;
constexpr size_t kFooter = 26;
constexpr char kSignature[] = "TRUEVISION-XFILE.";  // 17 characters and a zero byte
constexpr uint32_t kTypeMapped = 1;
constexpr uint32_t kTypeTrue = 2;
constexpr uint32_t kTypeGrey = 3;
// A flag on top of the three kinds, so types 9, 10 and 11 are the run-length forms of 1, 2 and 3.
constexpr uint32_t kTypeRle = 8;
constexpr uint32_t kDescRightToLeft = 0x10;
constexpr uint32_t kDescTopDown = 0x20;

struct TgaInfo {
  uint32_t format;
  ImgDims dims;
  bool rle;
  uint32_t descriptor;
  // The file stores only entries mapFirst to mapFirst + mapLength - 1 of the palette.
  uint32_t mapFirst, mapLength, mapEntryBits;
  bool hasMap;
  uint64_t mapOffset;
  uint64_t data;
  uint64_t term;  // termOffset: the end of the pixel data
  unsigned bpp;   // bytes per file pixel
};

// The signature is compared without regard to case, including its closing zero byte. A file no
// longer than the footer itself cannot also hold a header, so it is turned down first.
bool HasFooter(const CImgFileIn& in) {
  if (in.Size() <= kFooter) return false;
  const uint8_t* p = in.Data() + in.Size() - 18;
  for (unsigned i = 0; i < 18; ++i)
    if (std::tolower(p[i]) != std::tolower(static_cast<unsigned char>(kSignature[i]))) return false;
  return true;
}

// Fills info only when every check passes; on false it is left untouched.
bool Parse(const void* bytes, size_t byteCount, TgaInfo* info) {
  CImgFileIn in(bytes, byteCount);
  if (in.Size() < kHeader) return false;
  uint32_t idLength, mapType, type, mapFirst, mapLength, mapEntry, width, height, depth, desc;
  in.U8(0, &idLength);
  in.U8(1, &mapType);
  in.U8(2, &type);
  in.U16(3, &mapFirst);
  in.U16(5, &mapLength);
  in.U8(7, &mapEntry);
  in.U16(12, &width);
  in.U16(14, &height);
  in.U8(16, &depth);
  in.U8(17, &desc);
  bool hasMap = mapType & 1;
  uint32_t kind = type & 7;
  // Leaves 1 to 3 and 9 to 11 as usable types; 0 and 8 pass here but fall to the last branch
  // below.
  if (type & ~uint32_t(0xF) || (type & 4)) return false;
  if (kind == kTypeMapped) {
    if (!hasMap || depth != 8) return false;
  } else if (kind == kTypeTrue) {
    if (depth != 8 && depth != 15 && depth != 16 && depth != 24 && depth != 32) return false;
  } else if (kind == kTypeGrey) {
    if (depth != 8) return false;
  } else {
    return false;
  }
  uint32_t alphaBits = desc & 15;
  if (alphaBits > depth || alphaBits > 8) return false;
  if ((depth == 15 || depth == 16 || depth == 24) && alphaBits > 1) return false;
  uint64_t mapBytes = 0;
  // A map may also accompany true-colour or grey pixels. It is then not used for them, but its
  // bytes still count, since the pixel data starts after it.
  if (hasMap) {
    if (!mapLength || mapFirst + mapLength > 256) return false;
    if (mapEntry != 15 && mapEntry != 16 && mapEntry != 24 && mapEntry != 32) return false;
    mapBytes = uint64_t(mapLength) * ((mapEntry + 7) / 8);
  }
  uint32_t format;
  // An 8-bit image becomes alpha or luminance by its alpha bit count alone, whether its type says
  // grey or true colour. 32-bit pixels become ARGB 8888 whatever that count is.
  if (kind == kTypeMapped)
    format = GR_FORMAT_P8;
  else if (depth == 8)
    format = alphaBits == 8 ? GR_FORMAT_A8 : GR_FORMAT_L8;
  else if (depth == 15)
    format = GR_FORMAT_RGB555;
  else if (depth == 16)
    format = alphaBits ? GR_FORMAT_ARGB1555 : GR_FORMAT_RGB555;
  else if (depth == 24)
    format = GR_FORMAT_RGB888;
  else
    format = GR_FORMAT_ARGB8888;
  ImgDims dims{width, height};
  if (!ImgFileCheckSize(format, dims, 1, false)) return false;
  bool rle = type & kTypeRle;
  unsigned bpp = (depth + 7) / 8;
  uint64_t data = kHeader + idLength + mapBytes;
  // The smallest offset at which the pixel data can end. A raw 4 x 2 image of 24 bits with no id
  // or map needs 18 + 24 = 42 bytes; for packets only the start is known.
  uint64_t least = data + (rle ? 0 : uint64_t(width) * height * bpp);
  if (in.Size() < least) return false;
  uint64_t term = in.Size();
  if (HasFooter(in)) {
    if (in.Size() < least + kFooter) return false;
    uint32_t ext, dev;
    in.U32(in.Size() - kFooter, &ext);
    in.U32(in.Size() - kFooter + 4, &dev);
    // An offset of zero means the area is absent. Any other must lie after the least pixel data
    // and inside the file, or it would cut the pixels short.
    for (uint32_t area : {ext, dev})
      if (area && (area >= in.Size() || area < least)) return false;
    uint64_t footer = in.Size() - kFooter;
    // The pixel data ends at whichever comes first of the two areas and the footer. With the
    // footer at 974, ext 0 and dev 700, term goes from 974 to 700.
    term = ext && ext <= footer ? ext : footer;
    if (dev && dev <= term) term = dev;
  }
  if (!rle && least > term) return false;
  info->format = format;
  info->dims = dims;
  info->rle = rle;
  info->descriptor = desc;
  info->hasMap = hasMap;
  info->mapFirst = mapFirst;
  info->mapLength = mapLength;
  info->mapEntryBits = mapEntry;
  info->mapOffset = kHeader + idLength;
  info->data = data;
  info->term = term;
  info->bpp = bpp;
  return true;
}

// Returns the entry as ARGB 8888. Only 16-bit entries take alpha from their top bit: 0x7C00 is
// full red with alpha 0 at 16 bits, but opaque at 15. 24-bit entries are opaque too.
uint32_t MapEntry(const uint8_t* p, uint32_t bits) {
  switch (bits) {
    case 15:
    case 16: {
      uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8;
      uint32_t alpha = bits == 15 || (v & 0x8000) ? 0xFF000000 : 0;
      return alpha | uint32_t(EQ_UP(8, 5, (v >> 10) & 31)) << 16 |
             uint32_t(EQ_UP(8, 5, (v >> 5) & 31)) << 8 | EQ_UP(8, 5, v & 31);
    }
    case 24: return 0xFF000000 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
    case 32: return ImgGet32(p);
    default: ASSERTMSG(false, "No valid case for switch variable 'depth'"); return 0;
  }
}

}  // namespace

// Runs the whole parse rather than a quick look at the header, so sizes and footer offsets are
// checked as well. The outputs are written only on success.
bool ImgTgaSniff(const void* bytes, size_t byteCount, uint32_t* format, ImgDims* dims,
                 unsigned* levels) {
  TgaInfo info;
  if (!Parse(bytes, byteCount, &info)) return false;
  *format = info.format;
  *dims = info.dims;
  *levels = 1;
  return true;
}

// The format and size must equal what the parse finds, because the writes into levelBits[0] are
// laid out by them, with rows tightly packed. A mismatch returns false before anything is written.
bool ImgTgaDecode(const void* bytes, size_t byteCount, uint32_t format, ImgDims dims,
                  unsigned levels, void* const* levelBits, uint32_t* palette) {
  ASSERTMSG(levels == 1, "levels == 1");
  TgaInfo info;
  if (!Parse(bytes, byteCount, &info) || info.format != format || !(info.dims == dims))
    return false;
  const uint8_t* data = static_cast<const uint8_t*>(bytes);
  if (palette && format == GR_FORMAT_P8) {
    unsigned entryBytes = (info.mapEntryBits + 7) / 8;
    // All 256 entries are set, so indices the file does not cover come out opaque black. With
    // mapFirst 16, index 20 reads the fifth stored entry.
    for (unsigned i = 0; i < 256; ++i) {
      palette[i] = 0xFF000000;
      if (i >= info.mapFirst && i < info.mapFirst + info.mapLength)
        palette[i] =
            MapEntry(data + info.mapOffset + (i - info.mapFirst) * entryBytes, info.mapEntryBits);
    }
  }
  unsigned bpp = ImgFmtGetBitCount(format) / 8;
  ASSERT(bpp == info.bpp);
  uint8_t* image = static_cast<uint8_t*>(levelBits[0]);
  size_t pitch = size_t(dims.x) * bpp;
  bool topDown = info.descriptor & kDescTopDown;
  bool rightToLeft = info.descriptor & kDescRightToLeft;
  // For a bottom-up file of 4 rows, file row 0 lands in image row 3.
  auto rowOf = [&](uint32_t fileRow) { return image + size_t(topDown ? fileRow : dims.y - 1 - fileRow) * pitch; };
  if (!info.rle) {
    ASSERTMSG(info.data + dims.y * uint64_t(pitch) <= info.term,
              "offset + dims.y * bytesPerScanLine <= termOffset");
    const uint8_t* s = data + info.data;
    for (uint32_t y = 0; y < dims.y; ++y, s += pitch) {
      uint8_t* d = rowOf(y);
      if (!rightToLeft) {
        memcpy(d, s, pitch);
      } else {
        // Mirrors whole pixels, keeping the byte order inside each one.
        for (uint32_t x = 0; x < dims.x; ++x) memcpy(d + size_t(dims.x - 1 - x) * bpp, s + size_t(x) * bpp, bpp);
      }
    }
    return true;
  }
  // Run-length packets run on across rows; a packet header at or past
  // termOffset ends the data (the rest of the image is zero) and pixel bytes
  // past it read as 0; a packet past the last pixel stops there.
  CImgFileIn in(bytes, info.term);
  uint64_t offset = info.data;
  uint64_t total = uint64_t(dims.x) * dims.y, i = 0;
  uint32_t x = 0, y = 0;
  uint8_t* row = rowOf(0);
  ptrdiff_t step = rightToLeft ? -ptrdiff_t(bpp) : ptrdiff_t(bpp);
  uint8_t* d = rightToLeft ? row + pitch - bpp : row;
  // Stores one pixel and moves on in file order. After the last pixel d is not moved to a valid
  // place, so callers must test i < total before each call.
  auto put = [&](const uint8_t* pixel) {
    memcpy(d, pixel, bpp);
    d += step;
    ++i;
    if (++x == dims.x && ++y < dims.y) {
      x = 0;
      row = rowOf(y);
      d = rightToLeft ? row + pitch - bpp : row;
    }
  };
  const uint8_t* base = in.Data();
  // A pixel cut off by the end of the data keeps the bytes it has: with 2 of 3 left, the third is
  // 0. The offset still moves past term, so the next header check ends the loop.
  auto readPixel = [&](uint8_t* pixel) {
    if (offset + bpp <= info.term) {
      memcpy(pixel, base + offset, bpp);
      offset += bpp;
    } else {
      for (unsigned k = 0; k < bpp; ++k) pixel[k] = in.ByteOr0(offset++);
    }
  };
  while (i < total) {
    if (offset >= info.term) {
      // Four bytes are enough for the widest pixel the parse accepts.
      static const uint8_t kZero[4] = {};
      while (i < total) put(kZero);
      break;
    }
    uint8_t header = in.ByteOr0(offset++);
    // The low seven bits hold the count less one: 0x82 repeats one pixel 3 times, while 0x02 is
    // followed by 3 separate pixels.
    uint32_t count = (header & 127) + 1;
    uint8_t pixel[4];
    if (header & 128) {
      readPixel(pixel);
      for (uint32_t k = 0; k < count && i < total; ++k) put(pixel);
    } else {
      for (uint32_t k = 0; k < count && i < total; ++k) {
        readPixel(pixel);
        put(pixel);
      }
    }
  }
  return true;
}

namespace {

// Codes the pixels in file order (bottom row first); false when the space
// runs out.
bool EncodeRle(const uint8_t* image, ImgDims dims, unsigned bpp, uint8_t* out, size_t capacity,
               size_t* written) {
  size_t pitch = size_t(dims.x) * bpp;
  uint64_t total = uint64_t(dims.x) * dims.y;
  // Turns a file position into a memory address, bottom row first. In a 4 x 3 image, i = 5 is file
  // row 1, column 1, which is also image row 1.
  auto pixel = [&](uint64_t i) {
    uint32_t y = uint32_t(i / dims.x), x = uint32_t(i % dims.x);
    return image + size_t(dims.y - 1 - y) * pitch + size_t(x) * bpp;
  };
  size_t n = 0;
  size_t literalHeader = SIZE_MAX;  // the open literal packet's header byte
  uint64_t i = 0;
  while (i < total) {
    const uint8_t* p = pixel(i);
    // Counts the repeats after the first pixel, at most 127, so a run covers up to 128. 300 equal
    // pixels become runs of 128, 128 and 44, and runs may cross row ends.
    uint32_t same = 0;
    while (same < 127 && i + 1 + same < total && memcmp(pixel(i + 1 + same), p, bpp) == 0) ++same;
    if (same) {
      if (n + 1 + bpp > capacity) return false;
      out[n++] = uint8_t(0x80 | same);
      memcpy(out + n, p, bpp);
      n += bpp;
      // Closes the literal packet; otherwise a later single pixel would be counted in a header
      // that lies before this run.
      literalHeader = SIZE_MAX;
      i += same + 1;
      continue;
    }
    // A header of 127 already stands for 128 pixels, the most a packet can hold.
    if (literalHeader == SIZE_MAX || out[literalHeader] == 127) {
      if (n + 1 > capacity) return false;
      literalHeader = n;
      out[n++] = 0xFF;  // becomes 0 with the first pixel
    }
    if (n + bpp > capacity) return false;
    out[literalHeader] = uint8_t(out[literalHeader] + 1);
    memcpy(out + n, p, bpp);
    n += bpp;
    ++i;
  }
  *written = n;
  return true;
}

}  // namespace

// Returns 1 on success and 0 for input it cannot store: other formats, several levels, empty
// images, sides beyond the 16-bit header fields, or P8 without a palette.
int ImgTgaEncode(const void* const* levelBits, const uint32_t* palette, uint32_t format,
                 ImgDims dims, unsigned levels, TArray<uint8_t>* output) {
  if (levels != 1 || !dims.x || !dims.y || dims.x > 65535 || dims.y > 65535) return 0;
  switch (format) {
    case GR_FORMAT_ARGB8888:
    case GR_FORMAT_ARGB1555:
    case GR_FORMAT_RGB888:
    case GR_FORMAT_RGB555:
    case GR_FORMAT_L8:
    case GR_FORMAT_A8:
    case GR_FORMAT_P8: break;
    default: return 0;
  }
  if (format == GR_FORMAT_P8 && !palette) return 0;
  bool mapped = format == GR_FORMAT_P8;
  bool mapAlpha = mapped && ImgPalHasAlpha(palette);
  // The map takes a fourth byte per entry only when the palette's alpha has to be kept.
  unsigned entryBytes = mapAlpha ? 4 : 3;
  uint64_t mapBytes = mapped ? 256 * entryBytes : 0;
  unsigned bpp = ImgFmtGetBitCount(format) / 8;
  uint64_t raw = uint64_t(dims.x) * dims.y * bpp;
  uint64_t data = kHeader + mapBytes;
  // Reserves room for the raw form, the largest outcome, so neither path below can outgrow the
  // buffer.
  if (!ImgFileSizeOutput(output, data + raw + kFooter)) return 0;
  uint8_t* out = output->Data();
  memset(out, 0, kHeader);
  out[1] = mapped ? 1 : 0;
  uint8_t type = mapped ? kTypeMapped
                 : (format == GR_FORMAT_L8 || format == GR_FORMAT_A8) ? kTypeGrey
                                                                       : kTypeTrue;
  if (mapped) {
    ImgPut16(out + 5, 256);
    out[7] = uint8_t(entryBytes * 8);
    for (unsigned i = 0; i < 256; ++i) {
      uint8_t* e = out + kHeader + i * entryBytes;
      if (mapAlpha) {
        ImgPut32(e, palette[i]);
      } else {
        e[0] = uint8_t(palette[i]);
        e[1] = uint8_t(palette[i] >> 8);
        e[2] = uint8_t(palette[i] >> 16);
      }
    }
  }
  ImgPut16(out + 12, dims.x);
  ImgPut16(out + 14, dims.y);
  out[16] = uint8_t(ImgFmtGetBitCount(format));
  // The count stays below 16, so both direction bits are clear and the file reads as bottom-up,
  // left to right. It is also what lets the parse tell A8 from L8.
  out[17] = uint8_t(mapped ? 8 : ImgFmtGetAlphaBits(format));
  const uint8_t* image = static_cast<const uint8_t*>(levelBits[0]);
  size_t written;
  // The coded form is kept only when it is smaller than the raw pixels.
  bool coded = raw > 1 && EncodeRle(image, dims, bpp, out + data, size_t(raw - 1), &written);
  if (coded) {
    type |= kTypeRle;
  } else {
    size_t pitch = size_t(dims.x) * bpp;
    ASSERTMSG(data + dims.y * uint64_t(pitch) <= data + raw + kFooter,
              "offset + dims.y * bytesPerScanLine <= fileSize");
    for (uint32_t y = 0; y < dims.y; ++y)
      memcpy(out + data + size_t(y) * pitch, image + size_t(dims.y - 1 - y) * pitch, pitch);
    written = size_t(raw);
  }
  out[2] = type;
  uint8_t* footer = out + data + written;
  // Zero offsets declare no extra areas, so the parse takes the footer's start as the end of the
  // pixel data.
  memset(footer, 0, 8);
  memcpy(footer + 8, kSignature, 18);
  // Drops the space that packets saved; the raw form already has this exact size.
  output->Cut(unsigned(data + written + kFooter));
  return 1;
}
