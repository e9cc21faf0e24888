// BMP files: the plain bottom-up (or top-down) format with bit fields and an
// optional palette, and its 8-bit run-length variant.
#include <cstring>
#include <vector>

#include "base/rtl/assert.h"
#include "engine/gr/img/imgfile.h"
#include "engine/gr/img/imgfileio.h"

namespace {

// Headers of 40 bytes or more must carry one of these three codes or Parse fails; shorter headers
// have no such field and count as kCompNone.
constexpr uint32_t kCompNone = 0;
constexpr uint32_t kCompRle8 = 1;
constexpr uint32_t kCompBitFields = 3;
// 14 bytes of file header, 40 of info header and 256 palette entries of 4 bytes make 1078.
// ImgBmpEncode asserts that its own headers end exactly here.
constexpr uint32_t kRleOffset = 14 + 40 + 1024;  // run-length data of our own files

// Filled by Parse after its last check, so sniffing and decoding can use the offsets without
// checking them again. Offsets and row sizes are 64-bit, so sums and products with 32-bit file
// fields do not wrap.
struct BmpInfo {
  uint32_t format;
  uint32_t width, height;
  bool topDown;
  uint32_t bitCount;
  uint32_t compression;
  uint64_t offBits;
  uint64_t paletteStart;
  uint64_t rowBytes;
};

// Validates the headers in an order where each check protects later arithmetic, then fills info in
// one go. On failure info is left untouched.
bool Parse(const void* bytes, size_t byteCount, BmpInfo* info) {
  CImgFileIn in(bytes, byteCount);
  if (in.Size() < 30 || !in.Equals(0, "BM", 2)) return false;
  uint32_t fileSize, reserved, offBits, biSize, widthU, heightU, planes, bitCount;
  if (!in.U32(2, &fileSize) || !in.U32(6, &reserved) || !in.U32(10, &offBits) ||
      !in.U32(14, &biSize) || !in.U32(18, &widthU) || !in.U32(22, &heightU) ||
      !in.U16(26, &planes) || !in.U16(28, &bitCount))
    return false;
  // The stored file size must equal the buffer length exactly, so a file with extra bytes at its
  // end fails too.
  if (biSize < 16 || biSize > in.Size() || fileSize != in.Size() || reserved) return false;
  if (uint64_t(offBits) < uint64_t(biSize) + 14 || planes != 1) return false;
  if (bitCount != 8 && bitCount != 16 && bitCount != 24 && bitCount != 32) return false;
  // The fields after biPlanes/biBitCount exist only in headers of 40 bytes or more.
  uint32_t compression = kCompNone, sizeImage = 0, clrUsed = 0;
  if (biSize >= 40) {
    if (!in.U32(30, &compression) || !in.U32(34, &sizeImage) || !in.U32(46, &clrUsed))
      return false;
    if (compression != kCompNone && compression != kCompBitFields &&
        !(compression == kCompRle8 && bitCount == 8))
      return false;
  }
  int32_t width = int32_t(widthU), height = int32_t(heightU);
  if (width <= 0 || uint32_t(width) > IMG_FILE_MAX_SIDE) return false;
  // A negative height marks a top-down file: -200 means 200 rows, top row first. INT32_MIN has no
  // positive counterpart, so it must go before the negation below.
  if (height == 0 || height == INT32_MIN) return false;
  bool topDown = height < 0;
  if (topDown && compression == kCompRle8) return false;
  uint32_t h = uint32_t(topDown ? -height : height);
  if (h > IMG_FILE_MAX_SIDE) return false;

  uint32_t format;
  // The three colour masks take bytes 54 to 65, directly after a 40-byte header or inside a longer
  // one, hence the size test. Headers of 56 bytes or more hold a fourth mask at 66.
  if (biSize >= 40 && compression == kCompBitFields && in.Size() > 65) {
    uint32_t r, g, b, a = 0;
    if (!in.U32(54, &r) || !in.U32(58, &g) || !in.U32(62, &b)) return false;
    if (biSize >= 56 && !in.U32(66, &a)) return false;
    // An 8-bit file that declares bit fields but leaves its masks zero and counts palette colours
    // is still a palette image.
    if (bitCount == 8 && clrUsed && !r && !g && !b && !a) {
      format = GR_FORMAT_P8;
    } else {
      format = ImgFmtFromMasks(ImgMasks{b, g, r, a}, false);
      // ImgBmpDecode copies a destination pixel out of the first bytes of a file pixel, so the
      // format may not be wider than the file's pixels.
      if (format == GR_FORMATS || ImgFmtGetBitCount(format) > bitCount) return false;
    }
  } else {
    format = bitCount == 8 ? GR_FORMAT_P8 : bitCount == 16 ? GR_FORMAT_RGB555 : GR_FORMAT_RGB888;
  }
  if (compression == kCompRle8 && format != GR_FORMAT_P8) return false;
  if (format == GR_FORMAT_P8 && biSize < 40) return false;
  // The palette (or the image data) starts after the headers and the masks;
  // the gap up to the data is signed: data inside the masks fails.
  uint64_t paletteStart = 14 + uint64_t(biSize) + (biSize == 40 && compression == kCompBitFields ? 12 : 0);
  // Comes before the next check because that one subtracts unsigned values: with offBits 60 and
  // paletteStart 66 the difference would wrap to a huge gap.
  if (uint64_t(offBits) < paletteStart) return false;
  if (uint64_t(offBits) - paletteStart < 4 * uint64_t(clrUsed)) return false;
  // Even with sizeImage zero this proves that offBits lies inside the file, which the subtraction
  // from in.Size() below relies on.
  if (uint64_t(fileSize) < uint64_t(offBits) + sizeImage) return false;
  // Rows are padded to 4 bytes: 5 pixels of 24 bits take 15 bytes and are stored in 16.
  uint64_t rowBytes = ((uint64_t(bitCount) * uint32_t(width) / 8) + 3) & ~uint64_t(3);
  if (compression != kCompRle8) {
    // Every row must be there, whatever biSizeImage says.
    if (sizeImage && sizeImage < h * rowBytes) return false;
    if (in.Size() - offBits < h * rowBytes) return false;
  }
  ImgDims dims{uint32_t(width), h};
  if (!ImgFileCheckSize(format, dims, 1, false)) return false;
  info->format = format;
  info->width = uint32_t(width);
  info->height = h;
  info->topDown = topDown;
  info->bitCount = bitCount;
  info->compression = compression;
  info->offBits = offBits;
  info->paletteStart = paletteStart;
  info->rowBytes = rowBytes;
  return true;
}

// The 8-bit run-length decoder. Positions count rows from the bottom (r) and
// pixels within them (x); pixels of runs and literals advance the position
// only on the row of the last end of line. Writes outside the image are
// dropped; what is never written stays 255.
void DecodeRle8(const CImgFileIn& in, uint64_t offset, uint8_t* image, uint32_t w, uint32_t h) {
  const uint64_t total = uint64_t(w) * h;
  memset(image, 255, total);
  // When a run fills a row, r moves on but eolRow stays, so the end of line that follows just sets
  // eolRow = r. Without this, a full row plus its end of line would skip a row.
  uint64_t r = 0, x = 0, eolRow = 0;
  bool writtenHere = false;  // the pixel at the position holds a write
  auto at = [&](uint64_t row, uint64_t col) -> uint8_t* {
    return image + (h - 1 - row) * uint64_t(w) + col;
  };
  auto put = [&](uint8_t v) {
    if (r >= h) return;
    *at(r, x) = v;
    if (r == eolRow) {
      if (++x == w) {
        x = 0;
        ++r;
      }
      writtenHere = false;
    } else {
      writtenHere = true;
    }
  };
  auto done = [&] {
    // The last pixel may be written without the position moving past it, when r differs from
    // eolRow. writtenHere lets the loop end in that case too.
    uint64_t p = r * w + x;
    return p >= total || (writtenHere && p == total - 1);
  };
  auto read = [&]() -> uint8_t { return in.ByteOr0(offset++); };
  // Zero pairs cannot keep this loop going for ever: an end of line either moves r up or sets
  // eolRow to r, and then the next one moves r.
  while (!done()) {
    uint8_t n = read(), v = read();
    if (n) {
      for (unsigned i = 0; i < n && !done(); ++i) put(v);
      continue;
    }
    if (v == 0) {  // end of line
      if (x) {
        // Starts at x itself, because a write that did not advance may have left a value there.
        for (uint64_t i = x; i < w; ++i) *at(r, i) = 255;
        x = 0;
        ++r;
        // An end of line at the start of the current row means an empty row: it is filled with 255
        // and passed over.
        writtenHere = false;
      } else if (r == eolRow) {
        if (r < h) memset(at(r, 0), 255, w);
        ++r;
        writtenHere = false;
      }
      eolRow = r;
    } else if (v == 1) {  // end of bitmap: the rest stays 255
      break;
    } else if (v == 2) {  // delta: the skipped pixels become 0
      // The jump counts pixels in reading order and may wrap into the next row. With w = 10 at r =
      // 0, x = 8, a delta of (5, 1) skips 15 pixels from 8 to 23, which is r = 2, x = 3.
      uint64_t dx = read(), dy = read();
      uint64_t count = dx + dy * w;
      uint64_t p = r * w + x;
      if (count > total - p) count = total - p;
      for (uint64_t i = 0; i < count; ++i) {
        uint64_t q = p + i;
        *at(q / w, q % w) = 0;
      }
      if (count) {
        p += count;
        r = p / w;
        x = p % w;
        writtenHere = false;
      }
    } else if (r == eolRow) {  // absolute run
      for (unsigned i = 0; i < v && !done(); ++i) put(read());
      // Literal pixels are padded to an even count: 3 pixels are followed by one filler byte.
      if (v & 1) read();
    }
  }
}

}  // namespace

bool ImgBmpSniff(const void* bytes, size_t byteCount, uint32_t* format, ImgDims* dims,
                 unsigned* levels) {
  BmpInfo info;
  // The outputs are written only after a successful parse, so a caller's values survive a failure.
  if (!Parse(bytes, byteCount, &info)) return false;
  *format = info.format;
  *dims = {info.width, info.height};
  *levels = 1;
  return true;
}

// Parses again instead of trusting the caller: format and dims must be what the file itself
// yields, since they determine how much is written to levelBits[0]. palette may be null; otherwise
// it receives 256 entries.
bool ImgBmpDecode(const void* bytes, size_t byteCount, uint32_t format, ImgDims dims,
                  unsigned levels, void* const* levelBits, uint32_t* palette) {
  ASSERTMSG(levels == 1, "levels == 1");
  BmpInfo info;
  if (!Parse(bytes, byteCount, &info) || info.format != format ||
      !(ImgDims{info.width, info.height} == dims))
    return false;
  CImgFileIn in(bytes, byteCount);
  if (palette) {
    uint64_t gap = info.offBits - info.paletteStart;
    // The entry count comes from the gap before the image data, not from the header's colour
    // count. A gap of 64 bytes gives 16 entries; the rest become opaque black. The file's fourth
    // byte is overridden with alpha 255.
    uint64_t entries = gap >= 1028 ? 256 : gap / 4;
    if (entries > 256) entries = 256;
    for (uint64_t i = 0; i < 256; ++i)
      palette[i] = i < entries ? 0xFF000000 | ImgGet32(in.Data() + info.paletteStart + 4 * i)
                               : 0xFF000000;
  }
  uint8_t* image = static_cast<uint8_t*>(levelBits[0]);
  if (info.compression == kCompRle8) {
    ASSERTMSG(ImgFmtGetBitCount(format) == 8, "destBpp == 1");
    DecodeRle8(in, info.offBits, image, dims.x, dims.y);
    return true;
  }
  unsigned srcBpp = info.bitCount / 8, dstBpp = ImgFmtGetBitCount(format) / 8;
  size_t dstPitch = size_t(dims.x) * dstBpp;
  for (uint32_t row = 0; row < dims.y; ++row) {
    const uint8_t* s = in.Data() + info.offBits + row * info.rowBytes;
    // The image in memory has its top row first, so row 0 of a bottom-up file lands in row dims.y
    // - 1.
    uint8_t* d = image + size_t(info.topDown ? row : dims.y - 1 - row) * dstPitch;
    if (srcBpp == dstBpp) {
      memcpy(d, s, dstPitch);
    } else {
      // A wider file pixel gives its first bytes.
      for (uint32_t i = 0; i < dims.x; ++i, s += srcBpp, d += dstBpp) memcpy(d, s, dstBpp);
    }
  }
  return true;
}

namespace {

// Codes the rows of an 8-bit image, bottom row first; false when the coded
// data does not fit the capacity.
bool EncodeRle8(const uint8_t* image, uint32_t w, uint32_t h, uint8_t* out, size_t capacity,
                size_t* written) {
  size_t n = 0;
  bool full = false;
  auto put = [&](uint8_t v) {
    if (n < capacity)
      out[n++] = v;
    else
      full = true;
  };
  // 254 is the largest even count that fits the length byte, so a full buffer needs no filler
  // byte.
  uint8_t literal[254];
  unsigned pending = 0;
  auto flush = [&] {
    // Literal counts 1 and 2 cannot be coded, as 0 1 ends the bitmap and 0 2 is a delta. Such
    // pixels go out as runs of length one.
    if (pending >= 3) {
      put(0);
      put(uint8_t(pending));
      for (unsigned i = 0; i < pending; ++i) put(literal[i]);
      if (pending & 1) put(0);
    } else {
      for (unsigned i = 0; i < pending; ++i) {
        put(1);
        put(literal[i]);
      }
    }
    pending = 0;
  };
  for (uint32_t r = 0; r < h && !full; ++r) {
    const uint8_t* row = image + size_t(h - 1 - r) * w;
    uint32_t i = 0;
    while (i < w) {
      uint32_t run = 1;
      while (i + run < w && run < 255 && row[i + run] == row[i]) ++run;
      // The row 5 5 5 5 9 becomes 4 5, 1 9 and the row end. Shorter repeats join the literals, and
      // those are flushed before a run to keep the pixel order.
      if (run >= 4) {
        flush();
        put(uint8_t(run));
        put(row[i]);
        i += run;
      } else {
        literal[pending++] = row[i];
        ++i;
        if (pending == 254) flush();
      }
    }
    flush();
    put(0);
    put(r + 1 == h ? 1 : 0);
  }
  *written = n;
  return !full;
}

}  // namespace

int ImgBmpEncode(const void* const* levelBits, const uint32_t* palette, uint32_t format,
                 ImgDims dims, unsigned levels, bool runLength, TArray<uint8_t>* output) {
  if (levels != 1 || !dims.x || !dims.y) return 0;
  // Width and height are signed fields in the file, and a height with the top bit set would read
  // back as top-down.
  if (dims.x > 0x7FFFFFFF || dims.y > 0x7FFFFFFF) return 0;
  // Without masks Parse reads 16 bits as RGB 555 and 32 bits as RGB 888, so these two formats must
  // carry their masks to come back unchanged.
  bool bitFields = format == GR_FORMAT_XRGB8888 || format == GR_FORMAT_RGB565;
  if (!bitFields && format != GR_FORMAT_RGB888 && format != GR_FORMAT_RGB555 &&
      format != GR_FORMAT_P8)
    return 0;
  if (format == GR_FORMAT_P8 && !palette) return 0;
  unsigned bitCount = ImgFmtGetBitCount(format);
  unsigned bpp = bitCount / 8;
  uint64_t rowBytes = (uint64_t(dims.x) * bpp + 3) & ~uint64_t(3);
  uint64_t headerEnd = 54 + (bitFields ? 12 : 0) + (format == GR_FORMAT_P8 ? 1024 : 0);
  // The data follows the headers directly: strict readers take a gap after
  // the headers of a file without palette for a damaged file.
  uint64_t plainOffset = headerEnd;
  uint64_t plainSize = plainOffset + rowBytes * dims.y;
  if (!ImgFileSizeOutput(output, plainSize)) return 0;
  uint8_t* out = output->Data();
  // Clears the header fields that are not set below, among them the reserved one that Parse
  // requires to be zero.
  memset(out, 0, plainOffset);
  out[0] = 'B';
  out[1] = 'M';
  ImgPut32(out + 14, 40);
  ImgPut32(out + 18, dims.x);
  ImgPut32(out + 22, dims.y);
  ImgPut16(out + 26, 1);
  ImgPut16(out + 28, bitCount);
  ImgPut32(out + 30, bitFields ? kCompBitFields : kCompNone);
  if (bitFields) {
    ImgMasks masks = ImgFmtGetMasks(format);
    ImgPut32(out + 54, masks.red);
    ImgPut32(out + 58, masks.green);
    ImgPut32(out + 62, masks.blue);
  }
  if (format == GR_FORMAT_P8) {
    ImgPut32(out + 46, 256);
    ImgPut32(out + 50, 256);
    for (unsigned i = 0; i < 256; ++i) ImgPut32(out + 54 + 4 * i, palette[i] & 0xFFFFFF);
  }
  const uint8_t* image = static_cast<const uint8_t*>(levelBits[0]);
  uint64_t end = 0, dataOffset = plainOffset;
  if (runLength && format == GR_FORMAT_P8) {
    ASSERTMSG(headerEnd == kRleOffset, "offset == imageOffsetCompressed");
    // The capacity is one byte less than the plain image data. A 5 x 2 image has 16 plain bytes,
    // so at most 15 coded bytes are accepted.
    size_t written;
    // The coded form is kept only when the file is then smaller.
    if (EncodeRle8(image, dims.x, dims.y, out + kRleOffset, size_t(plainSize - kRleOffset - 1),
                   &written)) {
      ImgPut32(out + 30, kCompRle8);
      dataOffset = kRleOffset;
      end = kRleOffset + written;
    }
  }
  // A zero end means that no coded form was kept. The trial may have written over this area, so
  // each row is copied and its padding cleared.
  if (!end) {
    memset(out + headerEnd, 0, plainOffset - headerEnd);
    size_t pitch = size_t(dims.x) * bpp;
    for (uint32_t r = 0; r < dims.y; ++r) {
      uint8_t* d = out + plainOffset + r * rowBytes;
      memcpy(d, image + size_t(dims.y - 1 - r) * pitch, pitch);
      memset(d + pitch, 0, rowBytes - pitch);
    }
    end = plainSize;
  }
  // Sizes and offset are stored last because they depend on which form was kept; the output is
  // then cut from the plain size to the real one.
  ImgPut32(out + 2, uint32_t(end));
  ImgPut32(out + 10, uint32_t(dataOffset));
  ImgPut32(out + 34, uint32_t(end - dataOffset));
  output->Cut(unsigned(end));
  return 1;
}

int ImgBmpEncodePlain(const void* const* levelBits, const uint32_t* palette, uint32_t format,
                      ImgDims dims, unsigned levels, TArray<uint8_t>* output) {
  return ImgBmpEncode(levelBits, palette, format, dims, levels, false, output);
}
int ImgBmpEncodeRle(const void* const* levelBits, const uint32_t* palette, uint32_t format,
                    ImgDims dims, unsigned levels, TArray<uint8_t>* output) {
  return ImgBmpEncode(levelBits, palette, format, dims, levels, true, output);
}
