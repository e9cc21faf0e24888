// PSD files (big-endian; the flattened image only, raw or PackBits rows).
#include <cstring>

#include "base/rtl/assert.h"
#include "engine/gr/img/imgfile.h"
#include "engine/gr/img/imgfileio.h"

namespace {

constexpr uint32_t kModeGrey = 1;
constexpr uint32_t kModeIndexed = 2;
constexpr uint32_t kModeRgb = 3;
constexpr uint32_t kCompRaw = 0;  // PSD_COMP_RAW
constexpr uint32_t kCompRle = 1;  // PSD_COMP_RLE
// 256 entries of three bytes, stored as 256 reds, then 256 greens, then 256 blues.
constexpr uint32_t kPaletteBytes = 0x300;

// What Parse learns about a file; it is filled in only when the whole check succeeds.
struct PsdInfo {
  uint32_t format;
  ImgDims dims;
  // May exceed used: an RGB file with five channels decodes to four bytes per pixel, but its row
  // table still covers all five.
  uint32_t channels;      // in the file
  unsigned used;          // read: the format's bytes per pixel
  uint32_t compression;
  uint64_t colorModeLength;
  uint64_t data;          // image data (after the compression word)
};

// The pixel byte of channel c: red 2, green 1, blue 0, alpha 3; byte 0 for
// one-byte formats.
unsigned ChannelByte(unsigned bpp, unsigned c) {
  static constexpr unsigned kMap[4] = {2, 1, 0, 3};
  return bpp == 1 ? 0 : kMap[c];
}

// Walks the header, the colour mode data, two skipped sections and the compression word, and
// checks that the image data lies within the file. ImgPsdDecode indexes the bytes directly and
// relies on these checks.
bool Parse(const void* bytes, size_t byteCount, PsdInfo* info) {
  CImgFileIn in(bytes, byteCount);
  uint32_t version, channels, height, width, depth, mode, cml;
  if (in.Size() < 26 || !in.Equals(0, "8BPS", 4)) return false;
  if (!in.U16Be(4, &version) || !in.U16Be(12, &channels) || !in.U32Be(14, &height) ||
      !in.U32Be(18, &width) || !in.U16Be(22, &depth) || !in.U16Be(24, &mode) ||
      !in.U32Be(26, &cml))
    return false;
  if (version != 1 || depth != 8 || !channels) return false;
  uint32_t format;
  // Grey takes any number of channels and uses the first. RGB with four or more reads the fourth
  // as alpha.
  if (mode == kModeGrey)
    format = GR_FORMAT_L8;
  else if (mode == kModeIndexed && channels == 1)
    format = GR_FORMAT_P8;
  else if (mode == kModeRgb && channels == 3)
    format = GR_FORMAT_RGB888;
  else if (mode == kModeRgb && channels >= 4)
    format = GR_FORMAT_ARGB8888;
  else
    return false;
  // ImgPsdDecode reads all 768 palette bytes at offset 30, so any other length is refused.
  if (format == GR_FORMAT_P8 && cml != kPaletteBytes) return false;
  ImgDims dims{width, height};
  if (!ImgFileCheckSize(format, dims, 1, false)) return false;
  // 26 header bytes and the 4-byte length come before the colour mode data. The sum is kept in 64
  // bits because the 32-bit lengths from the file could wrap a narrower offset.
  uint64_t offset = 30 + uint64_t(cml);
  for (unsigned section = 0; section < 2; ++section) {  // image resources, layers and masks
    uint32_t length;
    if (!in.U32Be(offset, &length)) return false;
    offset += 4 + uint64_t(length);
  }
  uint32_t compression;
  if (!in.U16Be(offset, &compression)) return false;
  if (compression != kCompRaw && compression != kCompRle) return false;
  offset += 2;
  unsigned used = ImgFmtGetBitCount(format) / 8;
  uint64_t plane = uint64_t(width) * height;
  if (compression == kCompRaw) {
    // Only the planes that get decoded must be present.
    if (!in.Has(offset, plane * used)) return false;
  } else {
    // Run-length data starts with a 2-byte length for each row of every channel: 4 channels of 10
    // rows make an 80-byte table.
    uint64_t rows = uint64_t(channels) * height;
    if (!in.Has(offset, 2 * rows)) return false;
    uint64_t sum = 0;
    for (uint64_t i = 0; i < rows; ++i) {
      uint32_t length = 0;
      // The result can be ignored, as the whole table was found to be in range just above.
      in.U16Be(offset + 2 * i, &length);
      sum += length;
    }
    // With the sum of all row lengths inside the file, each row start that ImgPsdDecode adds up
    // stays inside it too.
    if (!in.Has(offset + 2 * rows, sum)) return false;
  }
  info->format = format;
  info->dims = dims;
  info->channels = channels;
  info->used = used;
  info->compression = compression;
  info->colorModeLength = cml;
  info->data = offset;
  return true;
}

}  // namespace

// Does the same full parse as decoding; the outputs are left untouched when it fails.
bool ImgPsdSniff(const void* bytes, size_t byteCount, uint32_t* format, ImgDims* dims,
                 unsigned* levels) {
  PsdInfo info;
  if (!Parse(bytes, byteCount, &info)) return false;
  *format = info.format;
  *dims = info.dims;
  *levels = 1;
  return true;
}

bool ImgPsdDecode(const void* bytes, size_t byteCount, uint32_t format, ImgDims dims,
                  unsigned levels, void* const* levelBits, uint32_t* palette) {
  ASSERTMSG(levels == 1, "levels == 1");
  PsdInfo info;
  // The file is parsed again and must agree with the format and size the caller passed, because
  // these set how much gets written to levelBits[0].
  if (!Parse(bytes, byteCount, &info) || info.format != format || !(info.dims == dims))
    return false;
  const uint8_t* data = static_cast<const uint8_t*>(bytes);
  if (palette && format == GR_FORMAT_P8) {
    const uint8_t* p = data + 30;
    // Gathers each entry from the three colour runs and makes it opaque.
    for (unsigned i = 0; i < 256; ++i)
      palette[i] = 0xFF000000 | uint32_t(p[i]) << 16 | uint32_t(p[256 + i]) << 8 | p[512 + i];
  }
  uint8_t* image = static_cast<uint8_t*>(levelBits[0]);
  unsigned bpp = info.used;
  size_t plane = size_t(dims.x) * dims.y;
  if (info.compression == kCompRaw) {
    // The file holds whole planes one after another, while the image interleaves them. With 4
    // bytes per pixel, byte 5 of the red plane goes to image[5 * 4 + 2].
    for (unsigned c = 0; c < bpp; ++c) {
      const uint8_t* s = data + info.data + c * plane;
      uint8_t* d = image + ChannelByte(bpp, c);
      for (size_t i = 0; i < plane; ++i) d[i * bpp] = s[i];
    }
    return true;
  }
  // Run-length rows: the output runs on through the channel's plane; each row
  // is cut at its table length and at the plane's end.
  memset(image, 0, plane * bpp);
  const uint8_t* table = data + info.data;
  size_t rows = size_t(info.channels) * dims.y;
  const uint8_t* rowStart = table + 2 * rows;
  for (unsigned c = 0; c < info.channels; ++c) {
    // Counts pixels over the whole plane and does not restart at each row, so a row that decodes
    // short pulls the next one forward.
    size_t out = 0;
    uint8_t* d = image + (c < bpp ? ChannelByte(bpp, c) : 0);
    for (uint32_t y = 0; y < dims.y; ++y) {
      size_t entry = size_t(c) * dims.y + y;
      size_t length = size_t(table[2 * entry]) << 8 | table[2 * entry + 1];
      const uint8_t* s = rowStart;
      const uint8_t* rowEnd = rowStart + length;
      rowStart = rowEnd;
      if (c >= bpp) continue;  // further channels are ignored
      while (s < rowEnd) {
        uint8_t n = *s++;
        // A control byte below 128 announces n + 1 literal bytes: 2 copies the next three.
        if (n < 128) {
          for (unsigned k = 0; k <= n && s < rowEnd; ++k, ++s)
            if (out < plane) d[out++ * bpp] = *s;
        } else {
          // A run whose value byte would lie beyond the row's end is dropped.
          if (s >= rowEnd) break;
          uint8_t v = *s++;
          for (unsigned k = 0; k < 257u - n; ++k)
            if (out < plane) d[out++ * bpp] = v;
        }
      }
    }
    // Once the last channel the format needs is done, the rest of the file is not read.
    if (c + 1 >= bpp) break;
  }
  return true;
}

// Writes one uncompressed image and returns 1, or 0 for an unsupported format, more than one
// level, an empty size, a missing palette or an output that cannot be sized.
int ImgPsdEncode(const void* const* levelBits, const uint32_t* palette, uint32_t format,
                 ImgDims dims, unsigned levels, TArray<uint8_t>* output) {
  if (levels != 1 || !dims.x || !dims.y) return 0;
  uint32_t mode;
  switch (format) {
    case GR_FORMAT_ARGB8888:
    case GR_FORMAT_RGB888: mode = kModeRgb; break;
    case GR_FORMAT_L8: mode = kModeGrey; break;
    case GR_FORMAT_P8: mode = kModeIndexed; break;
    default: return 0;
  }
  if (format == GR_FORMAT_P8 && !palette) return 0;
  unsigned bpp = ImgFmtGetBitCount(format) / 8;
  uint64_t plane = uint64_t(dims.x) * dims.y;
  uint32_t cml = format == GR_FORMAT_P8 ? kPaletteBytes : 0;
  // The fixed 40 bytes are the 26-byte header, the colour mode length (4), two section lengths (8)
  // and the compression word (2).
  if (!ImgFileSizeOutput(output, 40 + bpp * plane + cml)) return 0;
  uint8_t* out = output->Data();
  // Clearing also sets the fields not written below: the two section lengths stay 0 and the
  // compression word reads as raw.
  memset(out, 0, 40 + cml);
  memcpy(out, "8BPS", 4);
  ImgPut16Be(out + 4, 1);
  ImgPut16Be(out + 12, bpp);
  // Height comes before width in the header.
  ImgPut32Be(out + 14, dims.y);
  ImgPut32Be(out + 18, dims.x);
  ImgPut16Be(out + 22, 8);
  ImgPut16Be(out + 24, mode);
  ImgPut32Be(out + 26, cml);
  uint8_t* p = out + 30;
  if (cml) {
    // The alpha of a palette entry has no place in the file and is lost; decoding returns 0xFF for
    // it.
    for (unsigned i = 0; i < 256; ++i) {
      p[i] = uint8_t(palette[i] >> 16);
      p[256 + i] = uint8_t(palette[i] >> 8);
      p[512 + i] = uint8_t(palette[i]);
    }
    p += cml;
  }
  p += 4 + 4 + 2;  // no resources, no layers, raw data
  const uint8_t* image = static_cast<const uint8_t*>(levelBits[0]);
  // The reverse of the raw branch in ImgPsdDecode, using the same ChannelByte map, so the two must
  // change together.
  for (unsigned c = 0; c < bpp; ++c) {
    const uint8_t* s = image + ChannelByte(bpp, c);
    for (uint64_t i = 0; i < plane; ++i) *p++ = s[i * bpp];
  }
  return 1;
}
