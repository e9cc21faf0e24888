// Terrain tile texture files: expansion, loading, the damaged cases and the
// solid white tile, over synthetic ATTX files of the test library.
#include "engine/map/terrain/trntiletex.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "base/os/exe/exe.h"
#include "base/rtl/endian.h"
#include "base/rtl/handle.h"
#include "engine/gr/grimage.h"
#include "engine/gr/img/imgxform.h"
#include "engine/map/terrain/testlib/trntestlib.h"
#include "testing/logcapture.h"
#include "testing/testdir.h"

namespace {

using Bytes = std::vector<uint8_t>;
using ITerrain::CTileTexture;

// Written as numbers and not through HTILE_TEXEL_CX and the like, so a change of the header's
// sizes makes the checks fail instead of moving along with them.
constexpr ImgDims kHigh = {256, 256};
constexpr ImgDims kLow = {128, 128};
constexpr char16_t kLogLine[] = u"Bloating terrain texture: 'tiles/grass.attx'";

// Expands into an empty array, so the result is one whole file; a refused expansion gives an empty
// vector and false in *ok.
Bytes Bloat(const Bytes& file, bool* ok = nullptr) {
  TArray<uint8_t> out;
  const bool result = TileTextureBloat(file.data(), unsigned(file.size()), &out);
  if (ok) *ok = result;
  return Bytes(out.begin(), out.end());
}

// One bloated file shared by the tests (the expansion takes a moment).
const Bytes& Source() {
  // A local static is built once even when several threads reach it together, as they may in
  // FourThreadsBloatAtOnce.
  static const Bytes file = TrnTest::TileAttxFile(1);
  return file;
}
const Bytes& Bloated() {
  static const Bytes bloated = Bloat(Source());
  return bloated;
}

// Word 0 is the chunk file's offset, word 1 the zero and word 2 the signature. The file must have
// at least 12 bytes.
uint32_t TrailerWord(const Bytes& file, unsigned word) {
  return LoadU32(file.data() + file.size() - TILE_TRAILER_BYTES + 4 * word);
}

// The name is a heap copy because the base destructor releases it with FREE. It is the name that
// kLogLine expects in the log.
struct Record : CTileTexture {
  Record() {
    static const char16_t kName[] = u"tiles/grass.attx";
    name = static_cast<wchar*>(MemAllocCopy(kName, sizeof(kName), 0, __FILE__, __LINE__));
  }
};

struct Loaded {
  bool ok;
  Bytes expanded;
};
// Starts with a byte in the array, so an empty result proves that the loader cleared it. The
// record may already hold images from an earlier load.
Loaded Load(Record* record, const Bytes& file) {
  TArray<uint8_t> expanded;
  expanded.Add(0x99);  // emptied first
  const bool ok = TileTextureLoadBytes(record, file.data(), unsigned(file.size()), &expanded);
  return {ok, Bytes(expanded.begin(), expanded.end())};
}

// Compares the stored blocks of every level and does not decode them, so a block that merely looks
// white but is encoded otherwise counts as a difference.
bool IsSolidWhite(const CTileTexture& record) {
  static const uint8_t white[16] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                    0xFF, 0xFF, 0, 0, 0, 0, 0, 0};
  if (record.colour != 0xFFFF || !record.lowTile || !record.highTile) return false;
  for (unsigned l = 0; l < TILE_LEVELS; ++l) {
    const uint32_t bytes = ImgCalcFormatLevelSize(GR_FORMAT_DXT3, kLow, l);
    for (uint32_t i = 0; i < bytes; i += 16)
      if (memcmp(static_cast<uint8_t*>(record.lowTile[l]) + i, white, 16)) return false;
  }
  for (unsigned l = 0; l < HTILE_LEVELS; ++l) {
    const uint32_t bytes = ImgCalcFormatLevelSize(GR_FORMAT_DXT3, kHigh, l);
    for (uint32_t i = 0; i < bytes; i += 16)
      if (memcmp(static_cast<uint8_t*>(record.highTile[l]) + i, white, 16)) return false;
  }
  return true;
}

// A bloated file assembled from its parts.
Bytes Assemble(const Bytes& image, const std::map<uint32_t, Bytes>& chunks, uint32_t second = 0,
               int64_t offset = -1) {
  // With the default arguments the trailer is a correct one: a negative offset stands for the
  // image's own size. Another offset or second word damages just that field. Chunks are written in
  // ascending id order, as the map holds them.
  Bytes file = image;
  HRiff riff = RiffCreate(TILE_RIFF_TYPE);
  for (const auto& [id, data] : chunks) {
    TArray<uint8_t>* chunk = RiffChunkWriteBegin(riff, id);
    for (uint8_t b : data) chunk->Add(b);
    RiffChunkWriteEnd(riff, id);
  }
  TArray<uint8_t> saved;
  RiffSave(riff, &saved);
  HandleClose(riff);
  file.insert(file.end(), saved.begin(), saved.end());
  uint8_t trailer[12];
  StoreU32(trailer, offset < 0 ? uint32_t(image.size()) : uint32_t(offset));
  StoreU32(trailer + 4, second);
  StoreU32(trailer + 8, TILE_TRAILER_SIGNATURE);
  file.insert(file.end(), trailer, trailer + 12);
  return file;
}

// The parts of the shared bloated file.
Bytes ImagePart() {
  // The chunk file starts right behind the image, so its offset is also the image's length.
  return Bytes(Bloated().begin(), Bloated().begin() + TrailerWord(Bloated(), 0));
}
// Returns a copy, which stays valid after the chunk is unlocked and the handle closed. The size
// passed to RiffOpen leaves out the 12 trailer bytes.
Bytes ChunkOf(uint32_t id) {
  const Bytes& b = Bloated();
  const uint32_t offset = TrailerWord(b, 0);
  HRiff riff = RiffOpen(0, unsigned(b.size() - offset - 12), b.data() + offset);
  EXPECT_NE(riff, nullptr);
  unsigned bytes = 0;
  const auto* data = static_cast<const uint8_t*>(RiffChunkLock(riff, id, &bytes));
  Bytes chunk(data, data + bytes);
  if (data) RiffChunkUnlock(riff, id);
  HandleClose(riff);
  return chunk;
}

// A DDS image of the given format and dims for chunk 1.
Bytes Dds(uint32_t format, ImgDims dims, unsigned levels) {
  // The fill byte has no meaning of its own; the cases that use this image are about its format,
  // dims or level count.
  void** image = GrImageAlloc(format, dims, levels, nullptr);
  for (unsigned l = 0; l < levels; ++l)
    memset(image[l], 0x3C, ImgCalcFormatLevelSize(format, dims, l));
  TArray<uint8_t> out;
  EXPECT_TRUE(GrImageEncode(&out, u"dds", image, nullptr, format, dims, levels));
  GrImageFree(image);
  return Bytes(out.begin(), out.end());
}

// Expands into an array that already holds three bytes. They must survive, and the offset must
// count from the file's own start: were it taken from the array's start, it would be 3 too large.
TEST(TrnTileTexture, BloatAppendsImageChunkFileAndTrailer) {
  TArray<uint8_t> out;
  for (uint8_t b : {1, 2, 3}) out.Add(b);
  ASSERT_TRUE(TileTextureBloat(Source().data(), unsigned(Source().size()), &out));
  const Bytes all(out.begin(), out.end());
  EXPECT_EQ(Bytes(all.begin(), all.begin() + 3), (Bytes{1, 2, 3}));
  const Bytes file(all.begin() + 3, all.end());
  // Two expansions of the same source must agree byte for byte.
  EXPECT_EQ(file, Bloated());
  // The trailer's offset is the ATTX image's size, counted from the file's start.
  const uint32_t offset = TrailerWord(file, 0);
  EXPECT_EQ(TrailerWord(file, 1), 0u);
  EXPECT_EQ(TrailerWord(file, 2), TILE_TRAILER_SIGNATURE);
  EXPECT_EQ(memcmp(file.data() + file.size() - 4, "XTTA", 4), 0);
  uint32_t format = 0;
  ImgDims dims{};
  unsigned levels = 0;
  // Decoding only the first offset bytes shows that the image is complete without the chunk file
  // behind it. The null image pointer asks for the format, dims and levels alone.
  ASSERT_TRUE(GrImageDecode(offset, file.data(), nullptr, nullptr, &format, &dims, &levels));
  EXPECT_EQ(format, uint32_t(GR_FORMAT_DXT3));
  EXPECT_EQ(dims, kHigh);
  EXPECT_EQ(levels, HTILE_LEVELS);
  EXPECT_EQ(RiffGetType(unsigned(file.size() - offset), file.data() + offset), TILE_RIFF_TYPE);
  const Bytes low = ChunkOf(TILE_CHUNK_LOW);
  ASSERT_TRUE(GrImageDecode(low.size(), low.data(), nullptr, nullptr, &format, &dims, &levels));
  EXPECT_EQ(format, uint32_t(GR_FORMAT_DXT3));
  EXPECT_EQ(dims, kLow);
  EXPECT_EQ(levels, TILE_LEVELS);
  EXPECT_EQ(ChunkOf(TILE_CHUNK_COLOUR).size(), 2u);
}

// Compares each part of the filled record with the bloated file it came from: the colour with
// chunk 2, the low tile with chunk 1 and the high tile with the source image.
TEST(TrnTileTexture, LoadFillsTheRecordFromTheBloatedFile) {
  Record record;
  const Loaded loaded = Load(&record, Bloated());
  ASSERT_TRUE(loaded.ok);
  EXPECT_TRUE(loaded.expanded.empty());  // nothing to write back
  const Bytes colour = ChunkOf(TILE_CHUNK_COLOUR);
  EXPECT_EQ(record.colour, LoadU16(colour.data()));
  // The average colour is the one of the high tile's 1 x 1 level.
  HRiff riff = RiffCreate(TILE_RIFF_TYPE);
  // The encoded image carries its 1 x 1 level, so working out the colour again from the loaded
  // high tile must give the value stored in chunk 2.
  TileAverageColour(riff, record.highTile);
  unsigned bytes = 0;
  const void* again = RiffChunkLock(riff, TILE_CHUNK_COLOUR, &bytes);
  ASSERT_EQ(bytes, 2u);
  EXPECT_EQ(LoadU16(static_cast<const uint8_t*>(again)), record.colour);
  RiffChunkUnlock(riff, TILE_CHUNK_COLOUR);
  HandleClose(riff);
  // The high tile equals its source inside the 8-texel borders of each
  // 128 x 128 quadrant, which ATTX leaves out and rebuilds by mirroring.
  void** source = nullptr;
  ASSERT_TRUE(GrImageDecode(Source().size(), Source().data(), &source, nullptr, nullptr, nullptr,
                            nullptr));
  unsigned differing = 0;
  for (unsigned by = 0; by < 64; ++by) {
    for (unsigned bx = 0; bx < 64; ++bx) {
      // A quadrant is 32 blocks wide and its border 2 blocks, so blocks 0, 1, 30 and 31 are
      // skipped in both directions. That leaves 56 x 56 blocks to compare.
      if (by % 32 < 2 || by % 32 >= 30 || bx % 32 < 2 || bx % 32 >= 30) continue;
      const size_t at = (size_t(by) * 64 + bx) * 16;
      differing += memcmp(static_cast<uint8_t*>(source[0]) + at,
                          static_cast<uint8_t*>(record.highTile[0]) + at, 16) != 0;
    }
  }
  EXPECT_EQ(differing, 0u);
  GrImageFree(source);
  // The low tile is chunk 1.
  const Bytes low = ChunkOf(TILE_CHUNK_LOW);
  void** decoded = nullptr;
  ASSERT_TRUE(GrImageDecode(low.size(), low.data(), &decoded, nullptr, nullptr, nullptr, nullptr));
  for (unsigned l = 0; l < TILE_LEVELS; ++l)
    EXPECT_EQ(memcmp(decoded[l], record.lowTile[l], ImgCalcFormatLevelSize(GR_FORMAT_DXT3, kLow, l)), 0);
  GrImageFree(decoded);
}

// Sets only the last level, the one TileAverageColour reads. Red and blue endpoints give each
// channel a different mix, so swapped endpoints or weights would show.
TEST(TrnTileTexture, AverageColourOfTheOneTexelLevel) {
  void** high = GrImageAlloc(GR_FORMAT_DXT3, kHigh, HTILE_LEVELS, nullptr);
  uint8_t* block = static_cast<uint8_t*>(high[HTILE_LEVELS - 1]);
  memset(block, 0, 16);
  StoreU16(block + 8, 0xF800);   // red
  StoreU16(block + 10, 0x001F);  // blue
  block[12] = 2;                 // the first texel takes (2 c0 + c1 + 1) / 3
  HRiff riff = RiffCreate(TILE_RIFF_TYPE);
  TileAverageColour(riff, high);
  unsigned bytes = 0;
  const auto* colour = static_cast<const uint8_t*>(RiffChunkLock(riff, TILE_CHUNK_COLOUR, &bytes));
  ASSERT_EQ(bytes, 2u);
  // Red is (2 * 255 + 0 + 1) / 3 = 170, then (170 - 5 + 4) / 8 = 21. Blue is (0 + 255 + 1) / 3 =
  // 85, then (85 - 2 + 4) / 8 = 10.
  EXPECT_EQ(LoadU16(colour), 21 << 11 | 0 << 5 | 10);
  RiffChunkUnlock(riff, TILE_CHUNK_COLOUR);
  HandleClose(riff);
  GrImageFree(high);
}

// Blocks of a 32 x 32 quadrant of a 64 x 64 DXT3 level (8 x 8 blocks, rows
// top to bottom) and the same for its level below.
Bytes Quadrant(const void* level, unsigned blocksPerRow, unsigned side) {
  // Takes the top-left quadrant: the first side blocks of each of the first side rows. With 16
  // blocks per row and side 8 that is 1024 bytes, with 8 and 4 it is 256.
  Bytes q;
  const auto* p = static_cast<const uint8_t*>(level);
  for (unsigned r = 0; r < side; ++r)
    q.insert(q.end(), p + size_t(r) * blocksPerRow * 16, p + (size_t(r) * blocksPerRow + side) * 16);
  return q;
}

// Uses two variants whose recipe has no second code, since blending would leave no plain quadrant
// to compare with.
TEST(TrnTileTexture, VariantsAreQuadrantsOfTheSixtyFourTexelMip) {
  Record record;
  ASSERT_TRUE(Load(&record, Bloated()).ok);
  const auto* low0 = static_cast<const uint8_t*>(record.lowTile[0]);
  const auto* low1 = static_cast<const uint8_t*>(record.lowTile[1]);
  // Variant 12: the top-left quadrant of level 2 (and of level 3 one level down).
  const Bytes topLeft = Quadrant(record.highTile[2], 16, 8);
  // Recipe 12 is {0x0000, -1}, an unturned quadrant, so its blocks must arrive unchanged. Variant
  // 12 begins at byte 12 * 1024 because each variant takes 64 blocks of 16 bytes at level 0.
  EXPECT_EQ(Bytes(low0 + 12 * 1024, low0 + 13 * 1024), topLeft);
  EXPECT_EQ(Bytes(low1 + 12 * 256, low1 + 13 * 256), Quadrant(record.highTile[3], 8, 4));
  // Variant 3: the same quadrant turned by 180 degrees, as the image
  // library's flip in both directions turns it.
  void** quadrant = GrImageAlloc(GR_FORMAT_DXT3, {32, 32}, 1, nullptr);
  memcpy(quadrant[0], topLeft.data(), topLeft.size());
  // Recipe 3 is {0x8000, -1}. The library's flip reaches the half turn by its own route, which
  // checks both the block places worked out in BuildLowTile and the texel order from
  // TileTurnBlock.
  ImgFlip(quadrant, GR_FORMAT_DXT3, {32, 32}, 1, 1, 1);
  const auto* flipped = static_cast<const uint8_t*>(quadrant[0]);
  EXPECT_EQ(Bytes(low0 + 3 * 1024, low0 + 4 * 1024), Bytes(flipped, flipped + 1024));
  GrImageFree(quadrant);
}

TEST(TrnTileTexture, TurningABlockTwiceGivesItBack) {
  uint8_t block[16];
  // As 37 is odd, the 16 bytes all differ, so one that lands in the wrong place cannot go
  // unnoticed.
  for (unsigned i = 0; i < 16; ++i) block[i] = uint8_t(i * 37 + 5);
  uint8_t turned[16];
  memcpy(turned, block, 16);
  TileTurnBlock(turned);
  EXPECT_EQ(turned[0], uint8_t(block[7] << 4 | block[7] >> 4));
  EXPECT_EQ(LoadU32(turned + 8), LoadU32(block + 8));  // endpoints stay
  TileTurnBlock(turned);
  EXPECT_EQ(memcmp(turned, block, 16), 0);
}

// Runs files with one fault each through the loader. The file under 12 bytes and the one with a
// nonzero second word do not pass IsBloated; the others do and are turned down inside LoadBloated.
TEST(TrnTileTexture, DamagedBloatedFiles) {
  const Bytes image = ImagePart();
  const Bytes low = ChunkOf(TILE_CHUNK_LOW);
  const Bytes colour = ChunkOf(TILE_CHUNK_COLOUR);
  Bytes badRiff = Bloated();
  badRiff[TrailerWord(Bloated(), 0)] = 'X';  // the chunk file's signature
  // Its chunks are good, so the case gets as far as decoding the high tile. The dims are wrong
  // there and again in the expansion, which is why it ends in white.
  const Bytes small = TrnTest::TileAttxFile(2, 8, GR_FORMAT_DXT3, 128);
  // Reexpanded: the image at the start is still good, so a new expansion succeeds.
  // WhiteAfterExpansion: the image itself cannot be used. WhiteWithoutExpansion: the low tile is
  // good but the colour chunk is not, and the loader gives up at once.
  enum Path { Reexpanded, WhiteAfterExpansion, WhiteWithoutExpansion };
  const struct Case {
    const char* name;
    Bytes file;
    Path path;
  } cases[] = {
      {"shorter than 12 bytes", Bytes{'A', 'T', 'T', 'X', 0, 0, 0, 0, 0, 0, 0}, WhiteAfterExpansion},
      {"offset beyond the trailer", Assemble(image, {{1, low}, {2, colour}}, 0, int64_t(Bloated().size())), Reexpanded},
      {"chunk file does not open", badRiff, Reexpanded},
      {"chunk 1 missing", Assemble(image, {{2, colour}}), Reexpanded},
      {"chunk 1 does not decode", Assemble(image, {{1, Bytes(100, 7)}, {2, colour}}), Reexpanded},
      {"low tile DXT1", Assemble(image, {{1, Dds(GR_FORMAT_DXT1, kLow, 4)}, {2, colour}}), Reexpanded},
      {"low tile 64 x 64", Assemble(image, {{1, Dds(GR_FORMAT_DXT3, {64, 64}, 4)}, {2, colour}}), Reexpanded},
      {"low tile 3 levels", Assemble(image, {{1, Dds(GR_FORMAT_DXT3, kLow, 3)}, {2, colour}}), Reexpanded},
      {"high tile 128 x 128", Assemble(small, {{1, low}, {2, colour}}), WhiteAfterExpansion},
      {"chunk 2 of 3 bytes", Assemble(image, {{1, low}, {2, {1, 2, 3}}}), WhiteWithoutExpansion},
      {"chunk 2 missing", Assemble(image, {{1, low}}), WhiteWithoutExpansion},
      {"second word not 0", Assemble(image, {{1, low}, {2, colour}}, 1), Reexpanded},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestLogCapture log;
    Record record;
    const Loaded loaded = Load(&record, c.file);
    EXPECT_EQ(loaded.ok, c.path == Reexpanded);
    // The line is logged just before the expansion, so it tells the two white outcomes apart,
    // which look the same in the record.
    EXPECT_EQ(log.Contains(kLogLine), c.path != WhiteWithoutExpansion);
    if (c.path == Reexpanded) {
      ASSERT_FALSE(loaded.expanded.empty());
      EXPECT_EQ(TrailerWord(loaded.expanded, 1), 0u);
      EXPECT_EQ(TrailerWord(loaded.expanded, 2), TILE_TRAILER_SIGNATURE);
      // The expansion loads as it is.
      Record again;
      const Loaded second = Load(&again, loaded.expanded);
      EXPECT_TRUE(second.ok);
      EXPECT_TRUE(second.expanded.empty());
      // Both records hold the same colour, one filled during the expansion and one from its stored
      // bytes.
      EXPECT_EQ(again.colour, record.colour);
    } else {
      EXPECT_TRUE(loaded.expanded.empty());
      EXPECT_TRUE(IsSolidWhite(record));
    }
  }
}

// The first three files are images with one wrong property, dims or format; the last two hold too
// little to decode. Neither the expansion nor the loader may hand out bytes for them.
TEST(TrnTileTexture, FilesThatAreNotTilesStayAsTheyAre) {
  const Bytes files[] = {TrnTest::TileAttxFile(3, 1, GR_FORMAT_DXT3, 128),
                         TrnTest::TileAttxFile(4, 1, GR_FORMAT_DXT1, 256),
                         TrnTest::TileAttxFile(5, 1, GR_FORMAT_DXT5, 256),
                         Bytes{'A', 'T', 'T', 'X'}, Bytes{}};
  for (const Bytes& file : files) {
    SCOPED_TRACE(file.size());
    TArray<uint8_t> out;
    // A refused expansion must leave the array at the length it came with, so this byte has to
    // remain alone.
    out.Add(42);
    EXPECT_FALSE(TileTextureBloat(file.data(), unsigned(file.size()), &out));
    EXPECT_EQ(out.Count(), 1u);
    EXPECT_EQ(out[0], 42);
    TestLogCapture log;
    Record record;
    const Loaded loaded = Load(&record, file);
    EXPECT_FALSE(loaded.ok);
    EXPECT_TRUE(loaded.expanded.empty());
    EXPECT_TRUE(IsSolidWhite(record));
    // The line appears, with the level given to LogMsg, even though the expansion then fails.
    EXPECT_EQ(log.Severity(kLogLine), 1);
  }
}

// Covers a record that holds loaded images and one that is already white: both calls must replace
// what is there. The null file returns false before any lock is taken.
TEST(TrnTileTexture, SolidWhite) {
  Record record;
  ASSERT_TRUE(Load(&record, Bloated()).ok);
  TileTextureMakeSolid(&record);  // frees the loaded images
  EXPECT_TRUE(IsSolidWhite(record));
  EXPECT_FALSE(TileTextureLoad(&record, nullptr, true));
  EXPECT_TRUE(IsSolidWhite(record));
}

// Through files: a writable handle gets the expanded form once; a read-only
// handle loads from memory and leaves the file alone.
TEST(TrnTileTexture, WriteBackOnlyThroughAWritableHandle) {
  const std::string dir = TestMakeDir("tiles");
  const std::string path = dir + "/tile.attx";
  TestWriteFile(path, std::string(Source().begin(), Source().end()));
  unsigned error = 0;
  {
    HFile file = FileOpen(TestWidePath(path).c_str(), FILE_OPEN_READ, &error);
    ASSERT_NE(file, nullptr);
    Record record;
    // True although the file on disk is not bloated: the record is filled from the expanded bytes
    // in memory.
    EXPECT_TRUE(TileTextureLoad(&record, file, false));
    HandleClose(file);
    // Waits for outstanding bytes to reach zero; otherwise a write still under way could slip past
    // the comparison that follows.
    EXPECT_TRUE(TestWaitUntil([] { return ExeOutstandingBytes() == 0; }));
    EXPECT_EQ(TestReadFile(path), std::string(Source().begin(), Source().end()));
  }
  // Needs both rights, because the load reads the file through a lock before it writes the
  // expanded form.
  HFile file = FileOpen(TestWidePath(path).c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error);
  ASSERT_NE(file, nullptr);
  Record record;
  EXPECT_TRUE(TileTextureLoad(&record, file, true));
  // Comes before the lock, so that the comparison is made against the finished write.
  EXPECT_TRUE(FileFlush(file, &error));
  unsigned bytes = 0;
  const void* data = FileLock(file, &bytes);
  // Copied because the comparison happens after the unlock.
  const Bytes written(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + bytes);
  FileUnlock(file, data);
  EXPECT_EQ(written, Bloated());
  // The second load finds it bloated and has nothing to write.
  TArray<uint8_t> expanded;
  Record second;
  data = FileLock(file, &bytes);
  EXPECT_TRUE(TileTextureLoadBytes(&second, data, bytes, &expanded));
  FileUnlock(file, data);
  EXPECT_EQ(expanded.Count(), 0u);
  // Starts capturing only now, so the line logged by the first load does not count against the
  // second.
  TestLogCapture log;
  EXPECT_TRUE(TileTextureLoad(&second, file, true));
  EXPECT_FALSE(log.Contains(u"Bloating terrain texture"));
  HandleClose(file);
}

// Expansions running side by side must give the same bytes as one on its own, so the code they
// share may keep no changeable state between calls.
TEST(TrnTileTexture, FourThreadsBloatAtOnce) {
  // Sized before the threads start: each writes to its own element and the vector never moves, so
  // no lock is needed. The index is captured by value because the loop goes on changing it.
  std::vector<Bytes> outputs(4);
  std::vector<std::thread> threads;
  for (unsigned i = 0; i < 4; ++i)
    threads.emplace_back([&outputs, i] { outputs[i] = Bloat(Source()); });
  // All threads must be done before the outputs are read.
  for (std::thread& t : threads) t.join();
  for (const Bytes& out : outputs) EXPECT_EQ(out, Bloated());
}

}  // namespace
