/*
 * Converts, scales, reads and writes images held as arrays of mip level pointers. Pixel conversion
 * goes through ImgBlt and scaling through ImgScaleBicubic, which is given ARGB8888 data, so other
 * formats pass through temporary copies. Decoding asks the codec table to recognise the bytes,
 * allocates one block for the levels and has the codec fill it; the caller frees that block with
 * GrImageFree. Encoding picks its writer from the file name's extension. The hook for slow
 * conversions is the only state kept here and may be changed from any thread.
 */
#include "engine/gr/grimage.h"

#include <atomic>
#include <cstring>

#include "base/os/exe/mem.h"
#include "base/rtl/assert.h"
#include "base/rtl/file.h"
#include "base/rtl/math.h"
#include "engine/gr/grimagecodec.h"
#include "engine/gr/img/imgmem.h"
#include "engine/gr/img/imgxform.h"

namespace {

// Null means slow conversions go unreported.
std::atomic<GrImageSlowBlitHook> s_slowBlitHook{nullptr};

bool IsPaletted(uint32_t format) { return ImgFmtClassify(format) & IMG_FMT_PALETTED; }

// These checks let a palette be null only when the format has no palette; a palette passed with
// another format is accepted.
#define CHECK_DEST_PALETTE(p, f) \
  ASSERTMSG((p) || !IsPaletted(f), "destPalette || !(ImgFmtClassify(destFormat) & IMG_FMT_PALETTED)")
#define CHECK_SOURCE_PALETTE(p, f)      \
  ASSERTMSG((p) || !IsPaletted(f), \
            "sourcePalette || !(ImgFmtClassify(sourceFormat) & IMG_FMT_PALETTED)")
#define CHECK_PALETTE(p, f) \
  ASSERTMSG((p) || !IsPaletted(f), "palette || !(ImgFmtClassify(format) & IMG_FMT_PALETTED)")

// A limit of 0 means the full chain, and a limit above it is cut down. For dims with 5 levels,
// limits 0, 5 and 9 give 5, and limit 3 gives 3.
unsigned LimitLevels(ImgDims dims, unsigned levelLimit) {
  unsigned levels = ImgCalcLevelCount(dims);
  return (levelLimit && levelLimit < levels) ? levelLimit : levels;
}

// Folds A to Z only, independent of locale; all other characters pass unchanged.
char16_t LowerAscii(char16_t c) { return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c; }

// Only a is folded, so b must be lower case. Both strings must end together: "TGA" equals "tga",
// but "tg" does not.
bool EqualsIgnoringAsciiCase(const wchar* a, const char* b) {
  for (; *a && *b; ++a, ++b)
    if (LowerAscii(*a) != char16_t(*b)) return false;
  return *a == 0 && *b == 0;
}

bool EncodeInto(TArray<uint8_t>* output, unsigned growth, const wchar* name,
                const void* const* levels, const uint32_t* palette, uint32_t format, ImgDims dims,
                unsigned levelLimit) {
  const int kind = GrImageFindWriter(name);
  // An unknown extension, or a known one without a writer, returns before output is touched. After
  // that its old contents are gone, even if the writer fails.
  if (kind < 0) return false;
  GrImageWriteFn writer = GrImageGetCodecs().writer(kind);
  if (!writer) return false;
  *output = TArray<uint8_t>(growth);
  return writer(levels, palette, format, dims, LimitLevels(dims, levelLimit), output) != 0;
}

}  // namespace

// Passing null for palette asks ImgMemAlloc for none. The palette is not freed on its own: callers
// release only the returned pointer.
void** GrImageAlloc(uint32_t format, ImgDims dims, unsigned levels, uint32_t** palette) {
  void* pal = nullptr;
  void** block = ImgMemAlloc(format, dims, levels, palette ? &pal : nullptr);
  if (palette) *palette = static_cast<uint32_t*>(pal);
  return block;
}

void GrImageFree(void** levels) {
  // Null is accepted, so callers can free a temporary copy they may not have made.
  if (levels) MemFree(levels);
}

unsigned GrImageGetLevelCount(ImgDims dims) { return ImgCalcLevelCount(dims); }

void GrImageBlt(void* const* destLevels, const uint32_t* destPalette, uint32_t destFormat,
                const void* const* sourceLevels, const uint32_t* sourcePalette,
                uint32_t sourceFormat, ImgDims dims, unsigned levelLimit, uint32_t bltFlags) {
  CHECK_DEST_PALETTE(destPalette, destFormat);
  CHECK_SOURCE_PALETTE(sourcePalette, sourceFormat);
  // ImgBlt reports through this how many passes it took; more than one counts as a slow
  // conversion.
  unsigned passes = 1;
  ImgBlt(destLevels, destPalette, destFormat, nullptr, sourceLevels, sourcePalette, sourceFormat,
         nullptr, dims, LimitLevels(dims, levelLimit), bltFlags, &passes);
  if (passes > 1)
    GrImageReportSlowBlit(__FILE__, __LINE__, u"GrImageBlt()", destFormat, sourceFormat, bltFlags);
}

void GrImageBltRect(void* const* destLevels, const uint32_t* destPalette, uint32_t destFormat,
                    ImgPoint destPos, ImgDims destDims, const void* const* sourceLevels,
                    const uint32_t* sourcePalette, uint32_t sourceFormat, const ImgRect& sourceRect,
                    ImgDims sourceDims, unsigned levelLimit, uint32_t bltFlags) {
  CHECK_DEST_PALETTE(destPalette, destFormat);
  CHECK_SOURCE_PALETTE(sourcePalette, sourceFormat);
  // Compressed destinations work in 4 by 4 blocks. The checks OR several values together and test
  // the low bits at once: 8 passes, while 6 & 3 leaves 2 and asserts. For other formats the mask
  // is 0 and everything passes.
  const uint32_t block = (ImgFmtClassify(destFormat) & IMG_FMT_COMPRESSED) ? 4 : 1;
  ASSERTMSG(!((destPos.x | destDims.x) & (block - 1)), "!((destPos.x | destDims.x) & (destBlock.x - 1))");
  ASSERTMSG(!((destPos.y | destDims.y) & (block - 1)), "!((destPos.y | destDims.y) & (destBlock.y - 1))");
  ASSERTMSG(!((sourceRect.x0 | sourceRect.x1 | sourceDims.x) & (block - 1)),
            "!((sourceRect.x0 | sourceRect.x1 | sourceDims.x) & (destBlock.x - 1))");
  ASSERTMSG(!((sourceRect.y0 | sourceRect.y1 | sourceDims.y) & (block - 1)),
            "!((sourceRect.y0 | sourceRect.y1 | sourceDims.y) & (destBlock.y - 1))");
  ASSERTMSG(MathIsPow2(destDims.x), "MathIsPow2(destDims.x)");
  ASSERTMSG(MathIsPow2(destDims.y), "MathIsPow2(destDims.y)");
  ASSERTMSG(MathIsPow2(sourceDims.x), "MathIsPow2(sourceDims.x)");
  ASSERTMSG(MathIsPow2(sourceDims.y), "MathIsPow2(sourceDims.y)");
  // The level count is the smallest of the destination chain, the source chain and a nonzero
  // limit, so neither image is indexed past its last level.
  unsigned levels = ImgCalcLevelCount(destDims);
  const unsigned sourceLevelCount = ImgCalcLevelCount(sourceDims);
  if (sourceLevelCount < levels) levels = sourceLevelCount;
  if (levelLimit && levelLimit < levels) levels = levelLimit;
  unsigned passes = 1;
  ImgBltRect(destLevels, destPalette, destFormat, destPos, destDims, nullptr, sourceLevels,
             sourcePalette, sourceFormat, sourceRect, sourceDims, nullptr, levels, bltFlags,
             &passes);
  if (passes > 1)
    GrImageReportSlowBlit(__FILE__, __LINE__, u"GrImageBlt()", destFormat, sourceFormat, bltFlags);
}

// Fills levels[levelsProvided] up to levelsWanted - 1 from the levels above them. The array must
// already hold memory for those levels, because nothing is allocated for the caller.
void GrImageGenerateMips(void* const* levels, const uint32_t* palette, uint32_t format,
                         ImgDims dims, unsigned levelsProvided, unsigned levelsWanted,
                         float sharpness) {
  ASSERTMSG(format < GR_FORMATS, "format < GR_FORMATS");
  // Each new level is scaled from the one before it, so at least level 0 must exist.
  ASSERTMSG(levelsProvided, "levelsProvided");
  CHECK_PALETTE(palette, format);
  const unsigned full = ImgCalcLevelCount(dims);
  // 0 asks for the full chain, and larger requests are cut to it.
  if (!levelsWanted || levelsWanted > full) levelsWanted = full;
  if (levelsProvided >= levelsWanted) return;
  void* const* work = levels;
  void** own = nullptr;
  unsigned passes = 1;
  if (format != GR_FORMAT_ARGB8888) {
    // The working copy has room for all wanted levels, but only the provided ones are converted
    // into it; the loop below makes the rest.
    own = GrImageAlloc(GR_FORMAT_ARGB8888, dims, levelsWanted, nullptr);
    ImgBlt(own, nullptr, GR_FORMAT_ARGB8888, nullptr, levels, palette, format, nullptr, dims,
           levelsProvided, 0, &passes);
    work = own;
  }
  // With 2 provided and 5 wanted, levels 2, 3 and 4 are made from 1, 2 and 3. The order matters,
  // since each one is the source of the next.
  for (unsigned n = levelsProvided; n < levelsWanted; ++n)
    ImgScaleBicubic(static_cast<uint32_t*>(work[n]), ImgCalcLevelDims(dims, n),
                    static_cast<const uint32_t*>(work[n - 1]), ImgCalcLevelDims(dims, n - 1),
                    sharpness);
  if (own) {
    // Only the new levels are converted back, so the provided ones keep their exact pixels. The
    // dims passed are those of the first new level, since the shifted pointers start there.
    ImgBlt(levels + levelsProvided, palette, format, nullptr, own + levelsProvided, nullptr,
           GR_FORMAT_ARGB8888, nullptr, ImgCalcLevelDims(dims, levelsProvided),
           levelsWanted - levelsProvided, 0, &passes);
    GrImageFree(own);
  }
}

// Scales level 0 only; further levels of the destination are left alone and can be made with
// GrImageGenerateMips.
void GrImageResample(void* const* destLevels, const uint32_t* destPalette, uint32_t destFormat,
                     ImgDims destDims, const void* const* sourceLevels,
                     const uint32_t* sourcePalette, uint32_t sourceFormat, ImgDims sourceDims,
                     float sharpness) {
  ASSERTMSG(destFormat < GR_FORMATS, "destFormat < GR_FORMATS");
  ASSERTMSG(destDims.x, "destDims.x");
  ASSERTMSG(destDims.y, "destDims.y");
  ASSERTMSG(sourceFormat < GR_FORMATS, "sourceFormat < GR_FORMATS");
  ASSERTMSG(sourceDims.x, "sourceDims.x");
  ASSERTMSG(sourceDims.y, "sourceDims.y");
  CHECK_DEST_PALETTE(destPalette, destFormat);
  CHECK_SOURCE_PALETTE(sourcePalette, sourceFormat);
  unsigned passes = 1;
  const void* const* source = sourceLevels;
  // Stays null when the source is already ARGB8888 and is read in place; the final free accepts
  // that.
  void** sourceCopy = nullptr;
  if (sourceFormat != GR_FORMAT_ARGB8888) {
    sourceCopy = GrImageAlloc(GR_FORMAT_ARGB8888, sourceDims, 1, nullptr);
    ImgBlt(sourceCopy, nullptr, GR_FORMAT_ARGB8888, nullptr, sourceLevels, sourcePalette,
           sourceFormat, nullptr, sourceDims, 1, 0, &passes);
    source = sourceCopy;
  }
  void* const* dest = destLevels;
  void** destWork = nullptr;
  // The scaler writes into a temporary image here, which is converted to the destination format
  // afterwards.
  if (destFormat != GR_FORMAT_ARGB8888) {
    destWork = GrImageAlloc(GR_FORMAT_ARGB8888, destDims, 1, nullptr);
    dest = destWork;
  }
  ImgScaleBicubic(static_cast<uint32_t*>(dest[0]), destDims,
                  static_cast<const uint32_t*>(source[0]), sourceDims, sharpness);
  if (destWork) {
    ImgBlt(destLevels, destPalette, destFormat, nullptr, destWork, nullptr, GR_FORMAT_ARGB8888,
           nullptr, destDims, 1, 0, &passes);
    GrImageFree(destWork);
  }
  GrImageFree(sourceCopy);
}

// Each output is optional. Without levelsOut this is a query for format, dims and level count.
bool GrImageDecode(size_t byteCount, const void* bytes, void*** levelsOut, uint32_t** paletteOut,
                   uint32_t* formatOut, ImgDims* dimsOut, unsigned* levelCountOut) {
  // The palette is released together with the level block, so it cannot be handed out without the
  // block.
  ASSERTMSG(levelsOut || !paletteOut, "bits || !palette");
  // The outputs are reset first, so on any failure the caller sees null pointers, zero sizes and
  // GR_FORMATS, which is no valid format.
  if (levelsOut) *levelsOut = nullptr;
  if (paletteOut) *paletteOut = nullptr;
  if (formatOut) *formatOut = GR_FORMATS;
  if (dimsOut) *dimsOut = {0, 0};
  if (levelCountOut) *levelCountOut = 0;
  if (!bytes || !byteCount) return false;

  uint32_t format = GR_FORMATS;
  ImgDims dims{0, 0};
  unsigned levels = 0;
  GrImageDecodeFn decode = GrImageGetCodecs().sniff(bytes, byteCount, &format, &dims, &levels);
  if (!decode) return false;
  // A reader's refusal is the only guard against outside headers; check what
  // the allocation relies on once more.
  if (format >= GR_FORMATS || !dims.x || !dims.y || !levels) return false;

  const bool paletted = IsPaletted(format);
  void** image = nullptr;
  uint32_t* palette = nullptr;
  // A query can normally skip decoding, but a paletted image's reported format depends on the
  // alpha values in its palette, so that one has to be decoded as well.
  if (levelsOut || (paletted && formatOut)) {
    image = GrImageAlloc(format, dims, levels, paletted ? &palette : nullptr);
    if (!decode(bytes, byteCount, format, dims, levels, image, palette)) {
      GrImageFree(image);
      return false;
    }
    // A caller that takes no palette gets true colour pixels instead of indices it could not
    // interpret.
    if (paletted && !paletteOut) {
      bool translucent = false;
      for (unsigned i = 0; i < 256; ++i)
        if ((palette[i] >> 24) != 0xFF) translucent = true;
      const uint32_t to = translucent ? GR_FORMAT_ARGB8888 : GR_FORMAT_RGB888;
      void** converted = GrImageAlloc(to, dims, levels, nullptr);
      unsigned passes = 1;
      ImgBlt(converted, nullptr, to, nullptr, image, palette, format, nullptr, dims, levels, 0,
             &passes);
      if (passes > 1) GrImageReportSlowBlit(__FILE__, __LINE__, u"Depalettize()", to, format, 0);
      GrImageFree(image);
      image = converted;
      // The palette went away with the old image, so the pointer must not reach the caller.
      palette = nullptr;
      format = to;
    }
  }
  if (levelsOut)
    *levelsOut = image;
  else
    GrImageFree(image);
  if (paletteOut) *paletteOut = palette;
  if (formatOut) *formatOut = format;
  if (dimsOut) *dimsOut = dims;
  if (levelCountOut) *levelCountOut = levels;
  return true;
}

// Cube version of GrImageDecode. There is no palette output, so paletted formats are refused
// rather than converted.
bool GrImageDecodeCube(size_t byteCount, const void* bytes, void*** levelsOut, uint32_t* formatOut,
                       ImgDims* dimsOut, unsigned* levelCountOut) {
  if (levelsOut) *levelsOut = nullptr;
  if (formatOut) *formatOut = GR_FORMATS;
  if (dimsOut) *dimsOut = {0, 0};
  if (levelCountOut) *levelCountOut = 0;
  if (!bytes || !byteCount) return false;
  const GrImageCodecs& codecs = GrImageGetCodecs();
  uint32_t format = GR_FORMATS;
  ImgDims dims{0, 0};
  unsigned levels = 0;
  if (!codecs.sniffCube(bytes, byteCount, &format, &dims, &levels)) return false;
  if (format >= GR_FORMATS || IsPaletted(format) || !dims.x || !dims.y || !levels) return false;
  // Without levelsOut, only the header is read and no faces are decoded, so success then says
  // nothing about the pixel data.
  if (levelsOut) {
    void** block = ImgMemAllocCube(format, dims, levels);
    if (!codecs.decodeCube(bytes, byteCount, format, dims, levels,
                           reinterpret_cast<void* const* const*>(block))) {
      // The cube is one block like a flat image, so the same free releases it all.
      GrImageFree(block);
      return false;
    }
    *levelsOut = block;
  }
  if (formatOut) *formatOut = format;
  if (dimsOut) *dimsOut = dims;
  if (levelCountOut) *levelCountOut = levels;
  return true;
}

bool GrImageLoadFile(const wchar* name, void*** levels, uint32_t** palette, uint32_t* format,
                     ImgDims* dims, unsigned* levelCount) {
  unsigned error = 0;
  HFile file = name ? FileOpen(name, FILE_OPEN_READ, &error) : nullptr;
  // With no name or no file, the empty decode call resets the caller's outputs and returns false,
  // just as for unreadable data.
  if (!file) return GrImageDecode(0, nullptr, levels, palette, format, dims, levelCount);
  unsigned bytes = 0;
  const void* data = FileLock(file, &bytes);
  const bool ok = GrImageDecode(bytes, data, levels, palette, format, dims, levelCount);
  // The decoder reads straight from the locked bytes, so the unlock has to come after it.
  FileUnlock(file, data);
  HandleClose(file);
  return ok;
}

int GrImageFindWriter(const wchar* name) {
  // The position in this table is the writer kind passed to the codec table, so the order must
  // match the writers there. "dds" is 4 and "tga" is 10.
  static const char* const s_extensions[GR_IMAGE_WRITERS] = {
      "atex", "attx", "bmp", "dcx", "dds", "jpg", "pcx", "psd", "raw", "rle", "tga"};
  if (!name) return -1;
  // The last part of the name; its extension, or the part whole.
  const wchar* part = name;
  // The directory is cut off first, so a dot in a folder name cannot count: "maps.dds/readme"
  // leaves "readme", which matches nothing.
  for (const wchar* p = name; *p; ++p)
    if (*p == u'/' || *p == u'\\') part = p + 1;
  const wchar* extension = part;
  // The last dot wins: "a.bmp.TGA" gives "TGA", kind 10. A name without a dot is compared whole,
  // so plain "dds" also finds a writer.
  for (const wchar* p = part; *p; ++p)
    if (*p == u'.') extension = p + 1;
  for (int kind = 0; kind < GR_IMAGE_WRITERS; ++kind)
    if (EqualsIgnoringAsciiCase(extension, s_extensions[kind])) return kind;
  return -1;
}

bool GrImageEncode(TArray<uint8_t>* output, const wchar* name, const void* const* levels,
                   const uint32_t* palette, uint32_t format, ImgDims dims, unsigned levelLimit) {
  ASSERTMSG(output, "fileData");
  CHECK_PALETTE(palette, format);
  return EncodeInto(output, 65536, name, levels, palette, format, dims, levelLimit);
}

bool GrImageSaveFile(const wchar* name, const void* const* levels, const uint32_t* palette,
                     uint32_t format, ImgDims dims, unsigned levelLimit) {
  CHECK_PALETTE(palette, format);
  TArray<uint8_t> bytes(256);
  // Encoding finishes before the file is opened for writing, so an unknown extension or a failed
  // writer leaves an existing file as it was.
  if (!EncodeInto(&bytes, 256, name, levels, palette, format, dims, levelLimit) || bytes.Empty())
    return false;
  unsigned error = 0;
  HFile file = FileOpen(name, FILE_OPEN_WRITE, &error);
  if (!file) return false;
  FileWrite(file, bytes.Data(), bytes.Count());
  // The write is asynchronous: its result is known once it is on disk.
  const bool ok = FileFlush(file, &error);
  HandleClose(file);
  return ok;
}

int GrImageExpandAtex(size_t byteCount, const void* bytes, TArray<uint8_t>* output,
                      void** stateSlot) {
  // The length is tested first because memcmp reads four bytes; data without the "ATEX" tag
  // returns 0 and leaves output and stateSlot alone.
  if (byteCount <= 3 || !bytes || memcmp(bytes, "ATEX", 4) != 0) return 0;
  return GrImageGetCodecs().atexBuildMips(bytes, byteCount, output, stateSlot);
}

void GrImageReportSlowBlit(const char* sourceFile, int line, const wchar* label,
                           uint32_t destFormat, uint32_t sourceFormat, uint32_t bltFlags) {
  (void)sourceFile;
  (void)line;
  // Loaded once, so the pointer tested is the one called, even if another thread changes the hook
  // meanwhile. The acquire pairs with the release in GrImageSetSlowBlitHook, making whatever was
  // set up before it visible.
  if (GrImageSlowBlitHook hook = s_slowBlitHook.load(std::memory_order_acquire))
    hook(label, destFormat, sourceFormat, bltFlags);
}

// Replaces the previous hook; null turns the reports off. A report already running on another
// thread may still call the old one after this returns.
void GrImageSetSlowBlitHook(GrImageSlowBlitHook hook) {
  s_slowBlitHook.store(hook, std::memory_order_release);
}
