// Terrain tile texture files: expansion, loading and the solid white tile.
#include "engine/map/terrain/trntiletex.h"

#include <algorithm>
#include <cstring>

#include "base/os/exe/mem.h"
#include "base/rtl/endian.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "engine/gr/grimage.h"

// Turns a 256 x 256 DXT3 tile image into a high tile with regenerated mip levels, 16
// low-resolution variants and an average colour, and fills tile records from them. TileTextureLoad
// locks the file and passes its bytes to TileTextureLoadBytes, which tries LoadBloated and,
// failing that, runs TileTextureBloat and sends the result through LoadBloated too.
// TileTextureBloat encodes the image, has BuildLowTile and TileAverageColour write one chunk each,
// then appends chunk file and trailer. If nothing can be loaded, TileTextureMakeSolid fills the
// record instead.
const int32_t s_lowTileRecipe[TILE_VARIANTS][2] = {
    {0x8000, 0x0000}, {0x8003, -1},     {0x0001, -1},     {0x8000, -1},
    {0x8001, -1},     {0x0002, -1},     {0x8001, 0x0001}, {0x0002, 0x0001},
    {0x0003, -1},     {0x8003, 0x0003}, {0x8002, -1},     {0x8000, 0x0003},
    {0x0000, -1},     {0x0000, 0x8003}, {0x0000, 0x0001}, {0x8002, 0x0002},
};

namespace {

constexpr ImgDims kHighDims = {HTILE_TEXEL_CX, HTILE_TEXEL_CY};
constexpr ImgDims kLowDims = {LTILE_TEXEL_CX, LTILE_TEXEL_CY};
constexpr ImgDims kSourceDims = {64, 64};  // level 2 of the high tile
constexpr unsigned kSourceLevel = 2;
constexpr unsigned kSourceBlocks = 16;  // blocks per row of the source
constexpr unsigned kBlockBytes = 16;
constexpr uint32_t QUADRANT_RIGHT = 1, QUADRANT_BOTTOM = 2, QUADRANT_TURNED = 0x8000;

// Alpha all 0xF, colour0 white, colour1 black, every index 0.
constexpr uint8_t kWhiteBlock[kBlockBytes] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                              0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

size_t LevelBytes(ImgDims dims, unsigned level) {
  return ImgCalcFormatLevelSize(GR_FORMAT_DXT3, dims, level);
}

// A DXT3 level is made of whole 16-byte blocks even at 1 x 1 texel, so the copy ends exactly at
// each level's size. The caller frees the image.
void** AllocWhite(ImgDims dims, unsigned levels) {
  void** image = GrImageAlloc(GR_FORMAT_DXT3, dims, levels, nullptr);
  for (unsigned l = 0; l < levels; ++l) {
    auto* p = static_cast<uint8_t*>(image[l]);
    const size_t bytes = LevelBytes(dims, l);
    for (size_t i = 0; i < bytes; i += kBlockBytes) memcpy(p + i, kWhiteBlock, kBlockBytes);
  }
  return image;
}

// The chunk file at the trailer's offset of a bloated file.
enum class BloatedResult { Loaded, Damaged, NoColour };

// The length test comes first so that both reads stay inside the buffer; with a count of 0 the
// pointer may be null. The trailer's offset is left to LoadBloated.
bool IsBloated(const uint8_t* bytes, unsigned count) {
  return count >= TILE_TRAILER_BYTES &&
         LoadU32(bytes + count - 4) == TILE_TRAILER_SIGNATURE && LoadU32(bytes + count - 8) == 0;
}

// Decodes a DXT3 image of exactly these dims and levels; null otherwise.
void** DecodeDxt3(const void* bytes, size_t count, ImgDims dims, unsigned levels) {
  void** image = nullptr;
  uint32_t format = GR_FORMATS;
  ImgDims got{0, 0};
  unsigned gotLevels = 0;
  if (!GrImageDecode(count, bytes, &image, nullptr, &format, &got, &gotLevels)) return nullptr;
  // The record stores no dims or level count, so readers of its images go by the constants. An
  // image of another shape must be turned away here.
  if (format != GR_FORMAT_DXT3 || got != dims || gotLevels != levels) {
    GrImageFree(image);
    return nullptr;
  }
  return image;
}

// The record changes only when both images and the colour are at hand; with any other result it
// keeps what it held. Damaged makes the caller expand the file again, NoColour sends it straight
// to solid white.
BloatedResult LoadBloated(ITerrain::CTileTexture* record, const uint8_t* bytes, unsigned count) {
  if (count < TILE_TRAILER_BYTES) return BloatedResult::Damaged;
  const uint32_t offset = LoadU32(bytes + count - TILE_TRAILER_BYTES);
  // Keeps the size passed to RiffOpen from wrapping below zero. In a 1000-byte file the offset may
  // be at most 988, which leaves a chunk file of 0 bytes.
  if (offset > count - TILE_TRAILER_BYTES) return BloatedResult::Damaged;
  HRiff riff = RiffOpen(RIFF_OPEN_INPLACE, count - offset - TILE_TRAILER_BYTES, bytes + offset);
  if (!riff) return BloatedResult::Damaged;
  BloatedResult result = BloatedResult::Damaged;
  void** low = nullptr;
  void** high = nullptr;
  unsigned lowBytes = 0;
  if (const void* data = RiffChunkLock(riff, TILE_CHUNK_LOW, &lowBytes)) {
    low = DecodeDxt3(data, lowBytes, kLowDims, TILE_LEVELS);
    RiffChunkUnlock(riff, TILE_CHUNK_LOW);
  }
  if (low) {
    // A missing chunk 2 leaves this at 0 and so gives NoColour, like a chunk of the wrong length.
    unsigned colourBytes = 0;
    const void* colour = RiffChunkLock(riff, TILE_CHUNK_COLOUR, &colourBytes);
    if (colourBytes != 2) {
      result = BloatedResult::NoColour;
    } else {
      const uint16_t value = LoadU16(static_cast<const uint8_t*>(colour));
      // The decoder reads the ATTX image at the file's start, up to its last level.
      high = DecodeDxt3(bytes, count, kHighDims, HTILE_LEVELS);
      if (high) {
        GrImageFree(record->lowTile);
        GrImageFree(record->highTile);
        record->lowTile = low;
        record->highTile = high;
        record->colour = value;
        // The record owns the image now; without this the GrImageFree below would release it.
        low = nullptr;
        result = BloatedResult::Loaded;
      }
    }
    if (colour) RiffChunkUnlock(riff, TILE_CHUNK_COLOUR);
  }
  GrImageFree(low);
  HandleClose(riff);
  return result;
}

void AppendU32(TArray<uint8_t>* out, uint32_t value) {
  uint8_t bytes[4];
  StoreU32(bytes, value);
  for (uint8_t b : bytes) out->Add(b);
}

}  // namespace

namespace ITerrain {

CTileTexture::~CTileTexture() {
  GrImageFree(lowTile);
  GrImageFree(highTile);
  if (name) FREE(name);
}

}  // namespace ITerrain

// A half turn reverses the order of the 16 texels. Alpha takes 4 bits per texel, so its 8 bytes
// are reversed and the nibbles of each swapped: 0xAB in byte 7 becomes 0xBA in byte 0. The two
// colours in bytes 8 to 11 serve the whole block and stay.
void TileTurnBlock(uint8_t block[16]) {
  uint8_t turned[8];
  for (unsigned i = 0; i < 8; ++i) {
    const uint8_t a = block[7 - i];
    turned[i] = uint8_t(a << 4 | a >> 4);
  }
  memcpy(block, turned, 8);
  uint8_t indices[4];
  for (unsigned i = 0; i < 4; ++i) {
    const uint8_t x = block[15 - i];
    // Reverses the four 2-bit indices of one row: 0xE4, holding 0, 1, 2, 3 from the low bits up,
    // becomes 0x1B.
    indices[i] = uint8_t((x & 3) << 6 | ((x >> 2) & 3) << 4 | ((x >> 4) & 3) << 2 | x >> 6);
  }
  memcpy(block + 12, indices, 4);
}

// Puts the blocks of each variant side by side, so variant v starts at byte v * 1024 of level 0
// and v * 256 of level 1. Reads only the first 4 canvas levels; the caller frees the result.
void** LowTileSplitVariants(void* const* canvasLevels) {
  void** low = GrImageAlloc(GR_FORMAT_DXT3, kLowDims, TILE_LEVELS, nullptr);
  for (unsigned l = 0; l < TILE_LEVELS; ++l) {
    // Gives 8, 4, 2, 1. At level 3 a cell is 4 x 4 texels, exactly one block; one level further
    // down, cells would share blocks and could not be copied apart.
    const unsigned b = std::max(1u, 8u >> l);      // blocks per cell side
    const unsigned rowBlocks = (LTILE_TEXEL_CX >> l) / 4;  // blocks per canvas row
    const auto* canvas = static_cast<const uint8_t*>(canvasLevels[l]);
    auto* out = static_cast<uint8_t*>(low[l]);
    for (unsigned v = 0; v < TILE_VARIANTS; ++v) {
      const unsigned cx = v % 4, cy = v / 4;
      for (unsigned row = 0; row < b; ++row) {
        // Variant 6 at level 0 has cx 2 and cy 1, so its first row starts at block (8 + 0) * 32 +
        // 16 = 272.
        const size_t block = size_t(cy * b + row) * rowBlocks + cx * b;
        memcpy(out, canvas + block * kBlockBytes, b * kBlockBytes);
        out += b * kBlockBytes;
      }
    }
  }
  return low;
}

// Needs all 9 high levels: levels 2 to 8 become the 7 levels of the 64 x 64 source. False means
// the encoding failed; the scratch images are freed and the chunk closed either way, and the riff
// stays the caller's.
bool BuildLowTile(HRiff riff, void* const* highLevels) {
  const unsigned sourceLevels = GrImageGetLevelCount(kSourceDims);
  void** source = GrImageAlloc(GR_FORMAT_DXT3, kSourceDims, sourceLevels, nullptr);
  for (unsigned l = 0; l < sourceLevels; ++l)
    memcpy(source[l], highLevels[kSourceLevel + l], LevelBytes(kSourceDims, l));
  // The turned copy: every 32 x 32 quadrant turned by 180 degrees in place.
  void** turned = GrImageAlloc(GR_FORMAT_DXT3, kSourceDims, sourceLevels, nullptr);
  const auto* from = static_cast<const uint8_t*>(source[0]);
  auto* to = static_cast<uint8_t*>(turned[0]);
  for (unsigned r = 0; r < kSourceBlocks; ++r) {
    for (unsigned c = 0; c < kSourceBlocks; ++c) {
      // Mirrors the block's place inside its own 8 x 8 quadrant: row 0, column 9 goes to row 7,
      // column 14. TileTurnBlock then turns the texels within the block; a half turn needs both.
      const unsigned tr = 7 - r % 8 + 8 * (r / 8), tc = 7 - c % 8 + 8 * (c / 8);
      uint8_t* block = to + (tr * kSourceBlocks + tc) * kBlockBytes;
      memcpy(block, from + (r * kSourceBlocks + c) * kBlockBytes, kBlockBytes);
      TileTurnBlock(block);
    }
  }
  // Only level 0 is filled so far. The smaller levels must exist before the blits below use the
  // image.
  GrImageGenerateMips(turned, nullptr, GR_FORMAT_DXT3, kSourceDims, 1, 0, 0.0f);

  const unsigned canvasLevels = GrImageGetLevelCount(kLowDims);
  void** canvas = AllocWhite(kLowDims, canvasLevels);
  auto blit = [&](int32_t code, ImgPoint at, uint32_t flags) {
    // Code 0x8003 picks the turned copy and the rectangle from (32, 32) to (64, 64). As quadrants
    // are turned in place, the low two bits name the same quadrant in both images.
    const uint32_t q = uint32_t(code);
    const uint32_t x = (q & QUADRANT_RIGHT) ? 32 : 0, y = (q & QUADRANT_BOTTOM) ? 32 : 0;
    GrImageBltRect(canvas, nullptr, GR_FORMAT_DXT3, at, kLowDims,
                   (q & QUADRANT_TURNED) ? turned : source, nullptr, GR_FORMAT_DXT3,
                   ImgRect{x, y, x + 32, y + 32}, kSourceDims, 0, flags);
  };
  for (unsigned v = 0; v < TILE_VARIANTS; ++v) {
    const ImgPoint at = {32 * (v % 4), 32 * (v / 4)};
    blit(s_lowTileRecipe[v][0], at, 0);
    // The sign is tested before the cast in blit, where -1 would have every bit set and draw the
    // turned bottom-right quadrant. Variant 0 draws the turned top-left quadrant, then blends the
    // unturned one over it.
    if (s_lowTileRecipe[v][1] >= 0) blit(s_lowTileRecipe[v][1], at, GR_BLT_BLEND);
  }
  void** low = LowTileSplitVariants(canvas);
  TArray<uint8_t>* chunk = RiffChunkWriteBegin(riff, TILE_CHUNK_LOW);
  const bool ok = GrImageEncode(chunk, u"dds", low, nullptr, GR_FORMAT_DXT3, kLowDims, TILE_LEVELS);
  RiffChunkWriteEnd(riff, TILE_CHUNK_LOW);
  GrImageFree(low);
  GrImageFree(canvas);
  GrImageFree(turned);
  GrImageFree(source);
  return ok;
}

// Takes the first texel of the 1 x 1 level as the tile's average. DXT3 colours use the four-colour
// palette whatever the order of the two endpoints, so c0 and c1 are not compared.
void TileAverageColour(HRiff riff, void* const* highLevels) {
  const auto* block = static_cast<const uint8_t*>(highLevels[HTILE_LEVELS - 1]);
  struct Rgb {
    uint32_t r, g, b;
  };
  auto expand = [](uint16_t c) {
    const uint32_t r5 = c >> 11, g6 = (c >> 5) & 63, b5 = c & 31;
    // Repeats the top bits in the low ones, so that 31 becomes 255 and 0 stays 0.
    return Rgb{r5 << 3 | r5 >> 2, g6 << 2 | g6 >> 4, b5 << 3 | b5 >> 2};
  };
  const Rgb c0 = expand(LoadU16(block + 8)), c1 = expand(LoadU16(block + 10));
  Rgb colour;
  switch (block[12] & 3) {
    case 0:
      colour = c0;
      break;
    case 1:
      colour = c1;
      break;
    case 2:
      colour = {(2 * c0.r + c1.r + 1) / 3, (2 * c0.g + c1.g + 1) / 3, (2 * c0.b + c1.b + 1) / 3};
      break;
    default:
      colour = {(c0.r + 2 * c1.r + 1) / 3, (c0.g + 2 * c1.g + 1) / 3, (c0.b + 2 * c1.b + 1) / 3};
      break;
  }
  // Rounds back to 5, 6 and 5 bits. The subtraction keeps the top value in range: (255 - 7 + 4) /
  // 8 is 31, whereas (255 + 4) / 8 would be 32 and not fit.
  const uint32_t r5 = (colour.r - colour.r / 32 + 4) / 8;
  const uint32_t g6 = (colour.g - colour.g / 64 + 2) / 4;
  const uint32_t b5 = (colour.b - colour.b / 32 + 4) / 8;
  TArray<uint8_t>* chunk = RiffChunkWriteBegin(riff, TILE_CHUNK_COLOUR);
  const uint16_t value = uint16_t(r5 << 11 | g6 << 5 | b5);
  // Low byte first, the order in which LoadBloated reads it with LoadU16.
  chunk->Add(uint8_t(value));
  chunk->Add(uint8_t(value >> 8));
  RiffChunkWriteEnd(riff, TILE_CHUNK_COLOUR);
}

// Appends to *out and leaves its length as it was on failure. The number of levels in the input is
// not checked because only level 0 is used. An already bloated file may be passed, since the image
// is decoded from its start.
bool TileTextureBloat(const void* bytes, unsigned byteCount, TArray<uint8_t>* out) {
  void** decoded = nullptr;
  uint32_t format = GR_FORMATS;
  ImgDims dims{0, 0};
  unsigned levels = 0;
  if (!GrImageDecode(byteCount, bytes, &decoded, nullptr, &format, &dims, &levels)) return false;
  if (format != GR_FORMAT_DXT3 || dims != kHighDims) {
    GrImageFree(decoded);
    return false;
  }
  // Every mip level regenerated from level 0.
  void** high = GrImageAlloc(GR_FORMAT_DXT3, kHighDims, HTILE_LEVELS, nullptr);
  memcpy(high[0], decoded[0], LevelBytes(kHighDims, 0));
  GrImageFree(decoded);
  GrImageGenerateMips(high, nullptr, GR_FORMAT_DXT3, kHighDims, 1, 0, 0.0f);

  const unsigned entry = out->Count();
  TArray<uint8_t> image;
  bool ok = GrImageEncode(&image, u"attx", high, nullptr, GR_FORMAT_DXT3, kHighDims, HTILE_LEVELS);
  if (ok) {
    HRiff riff = RiffCreate(TILE_RIFF_TYPE);
    ok = BuildLowTile(riff, high);
    if (ok) {
      TileAverageColour(riff, high);
      // The encoder empties its output: the image goes through a scratch array.
      out->ReserveExtra(image.Count() + RiffGetBytes(riff) + TILE_TRAILER_BYTES);
      for (uint8_t b : image) out->Add(b);
      RiffSave(riff, out);
      AppendU32(out, image.Count());  // the chunk file's offset from the file's start
      AppendU32(out, 0);
      AppendU32(out, TILE_TRAILER_SIGNATURE);
    }
    HandleClose(riff);
  }
  GrImageFree(high);
  if (!ok) out->SetCount(entry);
  return ok;
}

// The canvas is split like a real one, which gives the low tile the same 4-level layout as a
// loaded one.
void TileTextureMakeSolid(ITerrain::CTileTexture* record) {
  GrImageFree(record->lowTile);
  GrImageFree(record->highTile);
  void** canvas = AllocWhite(kLowDims, TILE_LEVELS);
  record->lowTile = LowTileSplitVariants(canvas);
  GrImageFree(canvas);
  record->highTile = AllocWhite(kHighDims, HTILE_LEVELS);
  record->colour = 0xFFFF;
}

// True with *expanded empty means the file was already bloated; true with bytes in it means they
// can be written back. Each false return leaves it empty, so the stored file is not replaced then.
bool TileTextureLoadBytes(ITerrain::CTileTexture* record, const void* bytes, unsigned byteCount,
                          TArray<uint8_t>* expanded) {
  expanded->Clear();
  const auto* p = static_cast<const uint8_t*>(bytes);
  if (!p) byteCount = 0;
  if (IsBloated(p, byteCount)) {
    const BloatedResult result = LoadBloated(record, p, byteCount);
    if (result == BloatedResult::Loaded) return true;
    if (result == BloatedResult::NoColour) {
      TileTextureMakeSolid(record);
      return false;
    }
    // Damaged: expanded once more from the image at its start.
  }
  const CFileDisplayName name(record->name);
  LogMsg(1, u"Bloating terrain texture: '%s'", name.Get());
  if (TileTextureBloat(p, byteCount, expanded)) {
    // Fresh bytes go through the same loader as a stored file, so there is one place that fills
    // the record from chunks.
    if (LoadBloated(record, expanded->Data(), expanded->Count()) == BloatedResult::Loaded)
      return true;
    expanded->Clear();
  }
  TileTextureMakeSolid(record);
  return false;
}

bool TileTextureLoad(ITerrain::CTileTexture* record, HFile file, bool writable) {
  if (!file) {
    TileTextureMakeSolid(record);
    return false;
  }
  unsigned bytes = 0;
  const void* data = FileLock(file, &bytes);
  TArray<uint8_t> expanded;
  const bool loaded = TileTextureLoadBytes(record, data, data ? bytes : 0, &expanded);
  // The lock ends before the write; the expanded bytes are in an array of their own.
  if (data) FileUnlock(file, data);
  // A file opened only for reading is never rewritten: it is expanded again
  // at its next load.
  if (writable && expanded.Count()) FileWrite(file, expanded.Data(), expanded.Count());
  return loaded;
}
