// DDS files: "DDS ", a 124-byte header, then the levels back to back (six
// faces of all levels for a cube map).
#include <cstring>

#include "base/rtl/assert.h"
#include "engine/gr/img/imgfile.h"
#include "engine/gr/img/imgfileio.h"
#include "engine/gr/img/imgmem.h"

namespace {

// Reads and writes DDS images held in memory. Sniffing and both decoders go through the same
// header parse, which turns the bytes into a DdsInfo or rejects them; nothing is kept between
// calls, so each decode parses again and refuses a format, size or level count that disagrees with
// the file. Level data is then copied as it stands, largest level first, with no pixel conversion.
// The encoder writes a fixed-size header and a single chain of levels, never a cube.
constexpr uint32_t kFlagsRequired = 0x1006;  // height, width, pixel format
constexpr uint32_t kFlagMipCount = 0x20000;
constexpr uint32_t kPfAlphaPixels = 0x1;
constexpr uint32_t kPfAlphaOnly = 0x2;
constexpr uint32_t kPfFourCc = 0x4;
constexpr uint32_t kPfRgb = 0x40;
constexpr uint32_t kPfLuminance = 0x20000;
constexpr uint32_t kPfBumpDuDv = 0x80000;
constexpr uint32_t kCaps2Cube = 0x200;
constexpr uint32_t kCaps2CubeFaces = 0xFC00;
constexpr uint32_t kCaps2Volume = 0x200000;
// The 4 magic bytes plus the 124-byte header. Only the encoder uses this; the parser takes the
// data offset from the header's own size field.
constexpr size_t kWrittenHeader = 128;

// The order must follow the format constants from GR_FORMAT_DXT1 up: Parse adds the index to that
// constant and the encoder subtracts it.
const char kFourCcs[8][5] = {"DXT1", "DXT2", "DXT3", "DXT4", "DXT5", "DXTA", "DXTL", "DXTN"};

// Summed in 64 bits so that adding up 32-bit level sizes cannot wrap.
uint64_t ChainBytes(uint32_t format, ImgDims dims, unsigned levels) {
  uint64_t total = 0;
  for (unsigned i = 0; i < levels; ++i) total += ImgCalcFormatLevelSize(format, dims, i);
  return total;
}

// levels is the count that really fits in the data, which may be lower than the header's. kind is
// 2 for a cube, 1 for a volume, else 0.
struct DdsInfo {
  uint32_t format;
  ImgDims dims;
  unsigned levels;
  unsigned kind;
  uint64_t dataOffset;
};

// Fills *info only on success, since every check comes before the first assignment.
bool Parse(const void* bytes, size_t byteCount, DdsInfo* info) {
  CImgFileIn in(bytes, byteCount);
  if (in.Size() < 128 || !in.Equals(0, "DDS ", 4)) return false;
  uint32_t size, flags, height, width, mipCount, pfSize, pfFlags, fourCc, bitCount, r, g, b, a,
      caps2;
  if (!in.U32(4, &size) || !in.U32(8, &flags) || !in.U32(12, &height) || !in.U32(16, &width) ||
      !in.U32(28, &mipCount) || !in.U32(76, &pfSize) || !in.U32(80, &pfFlags) ||
      !in.U32(84, &fourCc) || !in.U32(88, &bitCount) || !in.U32(92, &r) || !in.U32(96, &g) ||
      !in.U32(100, &b) || !in.U32(104, &a) || !in.U32(112, &caps2))
    return false;
  // A size of 120 is accepted too: the last field read ends at byte 116, still inside such a
  // header.
  if (size != 120 && size < 124) return false;
  if ((flags & kFlagsRequired) != kFlagsRequired) return false;
  if ((flags & kFlagMipCount) && !mipCount) return false;
  if (pfSize != 32) return false;
  // The flag and a nonzero code must come together; either one alone is rejected.
  if (bool(pfFlags & kPfFourCc) != (fourCc != 0)) return false;
  unsigned kind = 0;
  if (caps2 & kCaps2Cube) {
    if ((caps2 & kCaps2CubeFaces) != kCaps2CubeFaces) return false;
    kind = 2;
  } else if (caps2 & kCaps2Volume) {
    kind = 1;
  }
  // GR_FORMATS stands for "no format found" until a branch below sets one.
  uint32_t format = GR_FORMATS;
  if (pfFlags & kPfFourCc) {
    for (uint32_t i = 0; i < 8; ++i)
      if (in.Equals(84, kFourCcs[i], 4)) format = GR_FORMAT_DXT1 + i;
    if (format == GR_FORMATS) return false;
  } else if (pfFlags & kPfBumpDuDv) {
    if (bitCount != 16 || r != 0xFF || g != 0xFF00) return false;
    format = GR_FORMAT_VU88;
  } else {
    // Alpha starts at 0, so the file's alpha mask counts only when a flag announces it. Luminance
    // keeps just the red mask.
    ImgMasks masks{b, g, r, 0};
    if (pfFlags & kPfAlphaOnly) masks.blue = masks.green = masks.red = 0;
    if (pfFlags & kPfLuminance) masks.blue = masks.green = 0;
    if (pfFlags & (kPfAlphaPixels | kPfAlphaOnly)) masks.alpha = a;
    format = ImgFmtFromMasks(masks, (pfFlags & kPfLuminance) != 0);
    if (format == GR_FORMATS) return false;
    // The masks alone do not tell XRGB 8888 from RGB 888: the bit count does,
    // and must match the format's.
    if (format == GR_FORMAT_XRGB8888 && bitCount == 24) format = GR_FORMAT_RGB888;
    if (ImgFmtGetBitCount(format) != bitCount) return false;
  }
  if (!width || !height || width > IMG_FILE_MAX_SIDE || height > IMG_FILE_MAX_SIDE) return false;
  ImgDims dims{width, height};
  // The count is capped at the full chain first, so the fitting loop is short.
  uint64_t levels = (flags & kFlagMipCount) ? mipCount : 1;
  unsigned full = ImgCalcLevelCount(dims);
  if (levels > full) levels = full;
  // Added in 64 bits, so a huge header size cannot wrap to a small offset; it ends up past the
  // data, leaving 0 bytes available and no levels.
  uint64_t dataOffset = 4 + uint64_t(size);
  uint64_t available = dataOffset < in.Size() ? in.Size() - dataOffset : 0;
  while (levels && ChainBytes(format, dims, unsigned(levels)) > available) --levels;
  // The loop dropped the smallest levels until the rest fit: a 4x4 image at 4 bytes a pixel needs
  // 64 + 16 + 4 = 84 bytes, so with 80 available two levels remain. Zero means that even level 0
  // is cut short.
  if (!levels) return false;
  // A cube must hold every face.
  if (kind == 2 && ChainBytes(format, dims, unsigned(levels)) * IMG_CUBE_FACES > available)
    return false;
  if (!ImgFileCheckSize(format, dims, unsigned(levels), kind == 2)) return false;
  info->format = format;
  info->dims = dims;
  info->levels = unsigned(levels);
  info->kind = kind;
  info->dataOffset = dataOffset;
  return true;
}

// Copies `levels` levels from the running offset; false when the data ends first.
bool CopyLevels(const CImgFileIn& in, uint64_t* offset, uint32_t format, ImgDims dims,
                unsigned levels, void* const* levelBits) {
  for (unsigned i = 0; i < levels; ++i) {
    uint32_t size = ImgCalcFormatLevelSize(format, dims, i);
    // Tested before each copy, so a failure leaves the earlier levels already written.
    if (!in.Has(*offset, size)) return false;
    memcpy(levelBits[i], in.Data() + *offset, size);
    *offset += size;
  }
  return true;
}

}  // namespace

bool ImgDdsSniff(const void* bytes, size_t byteCount, uint32_t* format, ImgDims* dims,
                 unsigned* levels, unsigned* kind) {
  DdsInfo info;
  if (!Parse(bytes, byteCount, &info)) return false;
  *format = info.format;
  *dims = info.dims;
  *levels = info.levels;
  *kind = info.kind;
  return true;
}

// Fewer levels than the file holds may be asked for. The kind is not checked, so a cube yields its
// first face.
bool ImgDdsDecode(const void* bytes, size_t byteCount, uint32_t format, ImgDims dims,
                  unsigned levels, void* const* levelBits, uint32_t* palette) {
  ASSERT(!palette);
  (void)palette;
  DdsInfo info;
  if (!Parse(bytes, byteCount, &info) || info.format != format || !(info.dims == dims) ||
      levels > info.levels)
    return false;
  CImgFileIn in(bytes, byteCount);
  uint64_t offset = info.dataOffset;
  return CopyLevels(in, &offset, format, dims, levels, levelBits);
}

bool ImgDdsDecodeCube(const void* bytes, size_t byteCount, uint32_t format, ImgDims dims,
                      unsigned levels, void* const* const* faces) {
  DdsInfo info;
  if (!Parse(bytes, byteCount, &info) || info.kind != 2 || info.format != format ||
      !(info.dims == dims) || levels > info.levels)
    return false;
  CImgFileIn in(bytes, byteCount);
  uint64_t offset = info.dataOffset;
  // The step between faces uses the file's level count, not the requested one: asking for 2 of 5
  // levels must still skip all 5 to reach the next face.
  uint64_t faceBytes = ChainBytes(format, dims, info.levels);
  for (unsigned f = 0; f < IMG_CUBE_FACES; ++f) {
    // A copy, because CopyLevels advances it only past the levels it copied.
    uint64_t faceOffset = offset;
    if (!CopyLevels(in, &faceOffset, format, dims, levels, faces[f])) return false;
    offset += faceBytes;
  }
  return true;
}

// Returns 1 on success and 0 on refusal. Paletted formats are refused, so the palette goes unused.
int ImgDdsEncode(const void* const* levelBits, const uint32_t* /*palette*/, uint32_t format,
                 ImgDims dims, unsigned levels, TArray<uint8_t>* output) {
  if (format >= GR_FORMATS || !dims.x || !dims.y || !levels) return 0;
  uint32_t cls = ImgFmtClassify(format);
  if (cls & IMG_FMT_PALETTED) return 0;
  unsigned full = ImgCalcLevelCount(dims);
  if (levels > full) levels = full;
  bool compressed = cls & IMG_FMT_COMPRESSED;
  uint64_t total = kWrittenHeader + ChainBytes(format, dims, levels);
  if (!ImgFileSizeOutput(output, total)) return 0;
  uint8_t* out = output->Data();
  memset(out, 0, kWrittenHeader);
  memcpy(out, "DDS ", 4);
  bool mips = levels > 1;
  unsigned bitCount = ImgFmtGetBitCount(format);
  ImgPut32(out + 4, 124);
  ImgPut32(out + 8, 0x1007 | (compressed ? 0x80000 : 0x8) | (mips ? kFlagMipCount : 0));
  ImgPut32(out + 12, dims.y);
  ImgPut32(out + 16, dims.x);
  // Bytes of the whole top level when compressed, else bytes per row, matching the flag chosen
  // above: 10 pixels of 24 bits give 30.
  ImgPut32(out + 20, compressed ? ImgCalcFormatLevelSize(format, dims, 0)
                                : uint32_t(uint64_t(dims.x) * bitCount / 8));
  // Zero goes with the cleared mip flag; Parse then assumes one level, while it would reject the
  // flag with a zero count.
  ImgPut32(out + 28, mips ? levels : 0);
  ImgPut32(out + 76, 32);
  uint32_t pfFlags = 0;
  if (compressed) {
    ASSERTMSG(format >= GR_FORMAT_DXT1 && format <= GR_FORMAT_DXTN,
              "No valid case for switch variable 'format'");
    pfFlags = kPfFourCc;
    memcpy(out + 84, kFourCcs[format - GR_FORMAT_DXT1], 4);
  } else {
    if (format == GR_FORMAT_VU88) {
      pfFlags = kPfBumpDuDv;
    } else {
      if (cls & IMG_FMT_COLOR) pfFlags |= kPfRgb;
      if (cls & IMG_FMT_LUMINANCE) pfFlags |= kPfLuminance;
      // Alpha beside colour or luminance is marked differently from alpha alone, for which Parse
      // clears the colour masks.
      if (cls & IMG_FMT_ALPHA)
        pfFlags |= (cls & (IMG_FMT_COLOR | IMG_FMT_LUMINANCE)) ? kPfAlphaPixels : kPfAlphaOnly;
    }
    ImgMasks masks = ImgFmtGetMasks(format);
    ImgPut32(out + 88, bitCount);
    ImgPut32(out + 92, masks.red);
    ImgPut32(out + 96, masks.green);
    ImgPut32(out + 100, masks.blue);
    ImgPut32(out + 104, masks.alpha);
  }
  ImgPut32(out + 80, pfFlags);
  ImgPut32(out + 108, 0x1000 | (mips ? 0x400008 : 0));
  uint64_t offset = kWrittenHeader;
  // Adds up the same sizes as ChainBytes did, so the offset ends exactly at total.
  for (unsigned i = 0; i < levels; ++i) {
    uint32_t size = ImgCalcFormatLevelSize(format, dims, i);
    ASSERTMSG(offset + size <= total, "offset + size <= bytes");
    memcpy(out + offset, levelBits[i], size);
    offset += size;
  }
  return 1;
}
