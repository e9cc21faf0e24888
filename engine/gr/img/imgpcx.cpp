// PCX files (run-length coded planes, an optional 256-colour footer) and DCX
// containers of PCX pages, read and written as mip chains.
#include <cstring>

#include "base/rtl/assert.h"
#include "engine/gr/img/imgfile.h"
#include "engine/gr/img/imgfileio.h"

namespace {

constexpr size_t kHeader = 128;
// One mark byte and 256 three-byte colours: 1 + 768.
constexpr size_t kFooter = 769;
constexpr uint8_t kFooterMark = 12;  // SIGNATURE2
constexpr uint32_t kDcxMagic = 0x3ADE68B1;
constexpr uint32_t kDcxMaxPages = 1024;

struct PcxInfo {
  uint32_t format;
  ImgDims dims;
  unsigned planes;
  uint32_t bytesPerLine;
};

// Accepts only the variants the decoder handles: version above 4, run-length coded, 8 bits per
// plane, one or three planes. info is filled in only on success.
bool Parse(const void* bytes, size_t byteCount, PcxInfo* info) {
  CImgFileIn in(bytes, byteCount);
  uint32_t maker, version, encoding, bits, xMin, yMin, xMax, yMax, reserved, planes, bpl, palInfo;
  if (!in.U8(0, &maker) || !in.U8(1, &version) || !in.U8(2, &encoding) || !in.U8(3, &bits) ||
      !in.U16(4, &xMin) || !in.U16(6, &yMin) || !in.U16(8, &xMax) || !in.U16(10, &yMax) ||
      !in.U8(64, &reserved) || !in.U8(65, &planes) || !in.U16(66, &bpl) || !in.U16(68, &palInfo))
    return false;
  // The fields read above end at byte 69, so the full header length needs its own check.
  if (in.Size() < kHeader) return false;
  if (maker != 10 || version <= 4 || encoding != 1 || bits != 8 || reserved) return false;
  if (xMax < xMin || yMax < yMin) return false;
  if (planes != 1 && planes != 3) return false;
  // The bounds are inclusive: 0 to 255 is 256 pixels.
  uint32_t width = xMax - xMin + 1, height = yMax - yMin + 1;
  // Lines with padding bytes are refused, which lets the decoder treat dims.x as the whole length
  // of a plane line.
  if (bpl != width || (palInfo != 1 && palInfo != 2)) return false;
  uint32_t format = planes == 3 ? GR_FORMAT_RGB888 : palInfo == 1 ? GR_FORMAT_P8 : GR_FORMAT_L8;
  // A lower bound only: every plane line takes at least one byte, so 3 planes of 10 rows need 128
  // + 30 = 158 bytes.
  uint64_t least = uint64_t(planes) * height + kHeader;
  if (format == GR_FORMAT_P8) {
    // 897 is header plus footer. Testing it first keeps the footer position from wrapping below
    // zero.
    if (in.Size() < 897 || in.Data()[in.Size() - kFooter] != kFooterMark) return false;
    least += kFooter;
  }
  if (in.Size() < least) return false;
  ImgDims dims{width, height};
  if (!ImgFileCheckSize(format, dims, 1, false)) return false;
  info->format = format;
  info->dims = dims;
  info->planes = planes;
  info->bytesPerLine = bpl;
  return true;
}

// Codes one plane line: runs of at most 63; a run longer than one, or a lone
// byte of 192 or more, as (192 + length, value).
uint8_t* EncodeLine(uint8_t* out, const uint8_t* pixels, size_t stride, uint32_t count) {
  uint32_t i = 0;
  while (i < count) {
    uint8_t v = pixels[i * stride];
    // The length goes into the low six bits, so a run stops at 63. A lone 192 or above needs a
    // length of 1 in front, or it would be read as a length itself: 5, 5, 5, 200 becomes 195, 5,
    // 193, 200. The output is at most two bytes per pixel, which ImgPcxEncode's capacity relies
    // on.
    uint32_t run = 1;
    while (i + run < count && run < 63 && pixels[(i + run) * stride] == v) ++run;
    if (run > 1 || v >= 192) *out++ = uint8_t(192 + run);
    *out++ = v;
    i += run;
  }
  return out;
}

}  // namespace

// The outputs are written only when the header is accepted.
bool ImgPcxSniff(const void* bytes, size_t byteCount, uint32_t* format, ImgDims* dims,
                 unsigned* levels) {
  PcxInfo info;
  if (!Parse(bytes, byteCount, &info)) return false;
  *format = info.format;
  *dims = info.dims;
  *levels = 1;
  return true;
}

bool ImgPcxDecode(const void* bytes, size_t byteCount, uint32_t format, ImgDims dims,
                  unsigned levels, void* const* levelBits, uint32_t* palette) {
  ASSERTMSG(levels == 1, "levels == 1");
  PcxInfo info;
  // The file is parsed again and must match the format and dims the caller prepared levelBits for;
  // otherwise nothing is written.
  if (!Parse(bytes, byteCount, &info) || info.format != format || !(info.dims == dims))
    return false;
  const uint8_t* data = static_cast<const uint8_t*>(bytes);
  // For P 8 the reader ends before the footer, so pixel runs cannot take in palette bytes. The
  // subtraction cannot wrap, as Parse required 897 bytes.
  uint64_t end = format == GR_FORMAT_P8 ? byteCount - kFooter : byteCount;
  CImgFileIn in(bytes, end);
  uint64_t offset = kHeader;
  unsigned planes = info.planes;
  uint8_t* image = static_cast<uint8_t*>(levelBits[0]);
  for (uint32_t y = 0; y < dims.y; ++y) {
    uint8_t* row = image + size_t(y) * dims.x * planes;
    for (unsigned j = 0; j < planes; ++j) {
      // Planes come red first while the image keeps blue first, so plane 0 goes to byte 2 of each
      // pixel and plane 2 to byte 0. With a single plane the offset is 0.
      uint8_t* d = row + (planes - 1 - j);
      uint32_t x = 0;
      while (x < dims.x) {
        uint8_t c = in.ByteOr0(offset++);
        uint32_t count = 1;
        if (c >= 192) {
          // The low six bits are the repeat count: 195, 5 writes three fives. A count of 0 uses up
          // two bytes and writes no pixel.
          count = c & 63;
          c = in.ByteOr0(offset++);
          // A repeat past the plane line stops at the line end.
          if (count > dims.x - x) count = dims.x - x;
        }
        for (uint32_t k = 0; k < count; ++k, ++x) d[size_t(x) * planes] = c;
      }
    }
  }
  // palette is optional and stays untouched for other formats. The file has no alpha, so each
  // entry is made opaque.
  if (palette && format == GR_FORMAT_P8) {
    const uint8_t* footer = data + byteCount - kFooter;
    ASSERTMSG(footer[0] == kFooterMark, "footer.signature2 == SIGNATURE2");
    for (unsigned i = 0; i < 256; ++i) {
      const uint8_t* e = footer + 1 + 3 * i;
      palette[i] = 0xFF000000 | uint32_t(e[0]) << 16 | uint32_t(e[1]) << 8 | e[2];
    }
  }
  return true;
}

int ImgPcxEncode(const void* const* levelBits, const uint32_t* palette, uint32_t format,
                 ImgDims dims, unsigned levels, TArray<uint8_t>* output) {
  if (levels != 1 || !dims.x || !dims.y || dims.x > 65536 || dims.y > 65536) return 0;
  if (format != GR_FORMAT_RGB888 && format != GR_FORMAT_L8 && format != GR_FORMAT_P8) return 0;
  if (format == GR_FORMAT_P8 && !palette) return 0;
  unsigned planes = format == GR_FORMAT_RGB888 ? 3 : 1;
  bool eightBit = planes == 1;
  // The worst case is two coded bytes per pixel; the array is cut to the real length at the end.
  uint64_t capacity = kHeader + 2 * uint64_t(dims.x) * dims.y * planes + (eightBit ? kFooter : 0);
  if (!ImgFileSizeOutput(output, capacity)) return 0;
  uint8_t* out = output->Data();
  // Fields not set below, such as xMin and yMin, stay 0.
  memset(out, 0, kHeader);
  out[0] = 10;
  out[1] = 5;
  out[2] = 1;
  out[3] = 8;
  ImgPut16(out + 8, dims.x - 1);
  ImgPut16(out + 10, dims.y - 1);
  ImgPut16(out + 12, 72);
  ImgPut16(out + 14, 72);
  out[65] = uint8_t(planes);
  ImgPut16(out + 66, dims.x);
  // This value is how Parse tells the one-plane formats apart: 2 reads back as L 8, 1 as P 8.
  ImgPut16(out + 68, format == GR_FORMAT_L8 ? 2 : 1);
  const uint8_t* image = static_cast<const uint8_t*>(levelBits[0]);
  uint8_t* p = out + kHeader;
  for (uint32_t y = 0; y < dims.y; ++y) {
    const uint8_t* row = image + size_t(y) * dims.x * planes;
    for (unsigned j = 0; j < planes; ++j) p = EncodeLine(p, row + (planes - 1 - j), planes, dims.x);
  }
  if (eightBit) {
    *p++ = kFooterMark;
    uint8_t* entries = p;
    for (unsigned i = 0; i < 256; ++i) {
      // L 8 also gets a footer, filled with a grey ramp: 128 becomes 0x808080.
      uint32_t c = format == GR_FORMAT_L8 ? i * 0x010101u : palette[i];
      *p++ = uint8_t(c >> 16);
      *p++ = uint8_t(c >> 8);
      *p++ = uint8_t(c);
    }
    // The header has room for 16 colours at bytes 16 to 63, and takes entries 240 to 255. The
    // footer must be written first, as this copies from it.
    memcpy(out + 16, entries + 3 * 240, 48);
  }
  output->Cut(unsigned(p - out));
  return 1;
}

namespace {

struct DcxInfo {
  uint32_t format;
  ImgDims dims;
  unsigned pages;   // pages read as levels
  // Page k spans offsets[k] to offsets[k + 1]; the extra slot gives the last page an end too.
  uint64_t offsets[kDcxMaxPages + 1];  // page starts, then the end of the last page
};

bool ParseDcx(const void* bytes, size_t byteCount, DcxInfo* info) {
  CImgFileIn in(bytes, byteCount);
  uint32_t magic;
  // Twelve bytes hold the magic, one offset and the zero that ends the table.
  if (in.Size() <= 11 || !in.U32(0, &magic) || magic != kDcxMagic) return false;
  unsigned n = 0;
  // The table ends at a zero offset or after kDcxMaxPages entries. Offsets must strictly increase,
  // since each page's length is the distance to the next one.
  while (n < kDcxMaxPages) {
    uint32_t offset;
    if (!in.U32(4 + 4 * uint64_t(n), &offset)) return false;
    if (!offset) break;
    if (n && offset <= info->offsets[n - 1]) return false;
    info->offsets[n++] = offset;
  }
  if (!n) return false;
  // The file size closes the last page, so the loop below also rejects a last offset at or past
  // the end. No page may start inside the offset table.
  info->offsets[n] = in.Size();
  for (unsigned k = 0; k < n; ++k)
    if (info->offsets[k] < 4 + 4 * uint64_t(n) || info->offsets[k] >= info->offsets[k + 1])
      return false;
  PcxInfo page0;
  if (!Parse(in.Data() + info->offsets[0], info->offsets[1] - info->offsets[0], &page0))
    return false;
  // Image memory holds the chain of page 0's dims: further pages are ignored.
  unsigned levels = n;
  unsigned full = ImgCalcLevelCount(page0.dims);
  // A 4 x 4 first page allows three levels, so of seven pages the last four are not parsed, though
  // their offsets were checked.
  if (levels > full) levels = full;
  for (unsigned k = 1; k < levels; ++k) {
    PcxInfo page;
    if (!Parse(in.Data() + info->offsets[k], info->offsets[k + 1] - info->offsets[k], &page))
      return false;
    // Page k must have the format of page 0 and exactly the size of level k, or the whole
    // container is refused.
    if (page.format != page0.format || !(page.dims == ImgCalcLevelDims(page0.dims, k)))
      return false;
  }
  if (!ImgFileCheckSize(page0.format, page0.dims, levels, false)) return false;
  info->format = page0.format;
  info->dims = page0.dims;
  info->pages = levels;
  return true;
}

}  // namespace

bool ImgDcxSniff(const void* bytes, size_t byteCount, uint32_t* format, ImgDims* dims,
                 unsigned* levels) {
  DcxInfo info;
  if (!ParseDcx(bytes, byteCount, &info)) return false;
  *format = info.format;
  *dims = info.dims;
  *levels = info.pages;
  return true;
}

bool ImgDcxDecode(const void* bytes, size_t byteCount, uint32_t format, ImgDims dims,
                  unsigned levels, void* const* levelBits, uint32_t* palette) {
  DcxInfo info;
  // Fewer levels than the file holds may be asked for, but not more.
  if (!ParseDcx(bytes, byteCount, &info) || info.format != format || !(info.dims == dims) ||
      levels > info.pages)
    return false;
  const uint8_t* data = static_cast<const uint8_t*>(bytes);
  for (unsigned k = 0; k < levels; ++k) {
    // Each page is decoded as a one-level image into its own level. P 8 pages each write palette,
    // so the last one decoded determines its contents.
    if (!ImgPcxDecode(data + info.offsets[k], info.offsets[k + 1] - info.offsets[k], format,
                      ImgCalcLevelDims(dims, k), 1, levelBits + k, palette))
      return false;
  }
  return true;
}

int ImgDcxEncode(const void* const* levelBits, const uint32_t* palette, uint32_t format,
                 ImgDims dims, unsigned levels, TArray<uint8_t>* output) {
  if (!levels || levels > kDcxMaxPages || !dims.x || !dims.y) return 0;
  unsigned full = ImgCalcLevelCount(dims);
  if (levels > full) levels = full;
  // A table shorter than the maximum is closed by a zero entry: three levels take 4 + 12 + 4 = 20
  // bytes, so the first page starts at 20.
  uint64_t table = 4 + 4 * uint64_t(levels) + (levels < kDcxMaxPages ? 4 : 0);
  output->SetCount(unsigned(table));
  memset(output->Data(), 0, table);
  ImgPut32(output->Data(), kDcxMagic);
  TArray<uint8_t> page;
  for (unsigned k = 0; k < levels; ++k) {
    if (!ImgPcxEncode(levelBits + k, palette, format, ImgCalcLevelDims(dims, k), 1, &page))
      return 0;
    uint64_t start = output->Count();
    // Checked in 64 bits before the casts, so sizes and offsets fit the 32-bit table. On a failure
    // here output already holds the table and earlier pages, so its contents count only when 1 is
    // returned.
    if (start + page.Count() > 0x7FFFFFFF) return 0;
    output->SetCount(unsigned(start + page.Count()));
    memcpy(output->Data() + start, page.Data(), page.Count());
    ImgPut32(output->Data() + 4 + 4 * k, uint32_t(start));
  }
  return 1;
}
