// Visibility data: the byte stream's runs, the chunk grid's size, the level
// arrays, and hand-made blocks that break each rule (dropped and logged).
#include "engine/map/visdata.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "engine/map/mapapi.h"
#include "engine/map/mapfile.h"
#include "engine/map/services/msprogress.h"
#include "engine/map/testlib/maptestlib.h"
#include "testing/logcapture.h"

namespace {

constexpr float kFlat = 1000.0f;  // tops before the fold (lower than any stored height)

MapParams Params(float width, float height) {
  MapParams params{};
  params.rect[0] = 0;
  params.rect[1] = 0;
  params.rect[2] = width;
  params.rect[3] = height;
  return params;
}

// The stream is held already encoded and nothing here checks it, so a test can write broken
// records.
struct Record {
  float base;
  float scale;
  std::vector<uint8_t> stream;
};

// A block of chunksX x chunksY offsets (records in order; -1 where `present`
// says none) followed by the records.
MapBytes Block(const std::vector<Record>& records, const std::vector<int>& which) {
  MapTestWriter table;
  MapTestWriter body;
  const uint32_t tableBytes = uint32_t(which.size() * 4);
  // Offsets count from the start of the block, table included. With two chunks the first record
  // lies at 8, and if its stream has 3 bytes the next lies at 19.
  uint32_t at = tableBytes;
  std::vector<uint32_t> offsets;
  for (const Record& r : records) {
    offsets.push_back(at);
    body.F32(r.base).F32(r.scale);
    for (uint8_t b : r.stream) body.U8(b);
    at += 8 + uint32_t(r.stream.size());
  }
  // Chunks may name the same record, which then gets written once and shared.
  for (int w : which) table.U32(w < 0 ? 0xFFFFFFFFu : offsets[size_t(w)]);
  return MapTestWriter().Bytes(table.Get()).Bytes(body.Get()).Get();
}

MapBytes Payload(const MapBytes& block, float margin = 240.0f) {
  return MapTestWriter()
      .U32(MAP_VISDATA_SIGNATURE)
      .U32(0)
      .F32(margin)
      .U32(unsigned(block.size()))
      .Bytes(block)
      .Get();
}

MapVisData* Load(const MapParams& params, const MapBytes& payload) {
  return MapVisDataLoad(params, unsigned(payload.size()), payload.data());
}

std::vector<float> Apply(const MapVisData* data, uint32_t x, uint32_t y) {
  // Tops start at kFlat, so a kFlat in the result means that the cell was left alone.
  std::vector<MapVisCell> cells(MAP_VIS_CHUNK_CELLS, MapVisCell{kFlat, kFlat});
  MapVisDataApply(data, x, y, cells.data());
  std::vector<float> tops;
  for (const MapVisCell& c : cells) tops.push_back(c.top);
  return tops;
}

// Streams that end with a run of zeros up to cell 256.
std::vector<uint8_t> Stream(std::vector<uint8_t> head, uint32_t cells) {
  // The closing pair codes two cells itself, so after 5 cells its repeat count is 256 - 5 - 2 =
  // 249. The head must not end in a lone zero, which would pair with the first zero added here.
  head.insert(head.end(), {0, 0, uint8_t(MAP_VIS_CHUNK_CELLS - cells - 2)});
  return head;
}

TEST(MapVisData, RunsOfTheByteStream) {
  // Byte 5 with scale -10 and base 100 gives 50, above the flat top of 1000 because a smaller z is
  // higher.
  const float h5 = 5 * -10.0f + 100.0f;
  struct Case {
    const char* name;
    std::vector<uint8_t> stream;
    std::vector<float> head;  // the first tops; the rest stay flat
    // The last case raises the base to 1020: byte 1 then gives 1010, which is lower ground than
    // 1000 and changes nothing, while byte 3 gives 990 and does.
    float base = 100;
  } cases[] = {
      {"pair and three repeats", Stream({5, 5, 3}, 5), {h5, h5, h5, h5, h5, kFlat}},
      {"zero run", Stream({0, 0, 10, 5}, 13), {kFlat, kFlat, kFlat, kFlat, kFlat, kFlat, kFlat,
                                               kFlat, kFlat, kFlat, kFlat, kFlat, h5, kFlat}},
      {"empty repeat, then a new value", Stream({5, 5, 0, 5, 6}, 4),
       {h5, h5, h5, 6 * -10.0f + 100.0f, kFlat}},
      {"lower stored heights leave the top",
       Stream({1, 1, 1, 3}, 4),
       {kFlat, kFlat, kFlat, 990, kFlat},
       1020},
  };
  for (const Case& c : cases) {
    // Chunk (1, 0) of a 2 x 1 grid; chunk (0, 0) has no record.
    MapVisData* data = Load(Params(6144, 3072), Payload(Block({{c.base, -10, c.stream}}, {-1, 0})));
    ASSERT_NE(data, nullptr) << c.name;
    std::vector<float> expected = c.head;
    expected.resize(MAP_VIS_CHUNK_CELLS, kFlat);
    EXPECT_EQ(Apply(data, 1, 0), expected) << c.name;
    EXPECT_EQ(Apply(data, 0, 0), std::vector<float>(MAP_VIS_CHUNK_CELLS, kFlat)) << c.name;
    // Chunks (2, 0) and (1, 1) lie just outside the grid, one on each axis. Without the range
    // checks their table indices, 2 and 3, would read record bytes as offsets.
    EXPECT_EQ(Apply(data, 2, 0), std::vector<float>(MAP_VIS_CHUNK_CELLS, kFlat)) << c.name;
    EXPECT_EQ(Apply(data, 1, 1), std::vector<float>(MAP_VIS_CHUNK_CELLS, kFlat)) << c.name;
    MapVisDataFree(data);
  }
  MapVisDataFree(nullptr);
}

TEST(MapVisData, TheGridCountsWholeAndPartChunks) {
  // One unit past two whole chunks needs a third column, since 6145 / 3072 is rounded up.
  for (auto [width, chunks] : {std::pair{6144.0f, 2u}, std::pair{6145.0f, 3u}}) {
    std::vector<int> none(chunks * 2, -1);
    MapVisData* data = Load(Params(width, 6144), Payload(Block({}, none)));
    ASSERT_NE(data, nullptr) << width;
    EXPECT_EQ(data->chunksX, chunks);
    EXPECT_EQ(data->chunksY, 2u);
    MapVisDataFree(data);
  }
  // A table that does not fit in the block gives no data.
  TestLogCapture log;
  // Three columns by two rows need 6 offsets, or 24 bytes, and the block holds 20.
  EXPECT_EQ(Load(Params(6145, 6144), Payload(Block({}, std::vector<int>(5, -1)))), nullptr);
  EXPECT_TRUE(log.Contains(u"Visibility data refused"));
}

TEST(MapVisData, RefusedHeadersAndMargins) {
  const MapBytes good = Payload(Block({}, {-1}));
  MapVisData* ok = Load(Params(3072, 3072), good);
  ASSERT_NE(ok, nullptr);
  MapVisDataFree(ok);
  // The payload is 20 bytes long. Cuts below 16 lose part of the header, and cuts from 16 to 19
  // keep it but leave fewer bytes than the 4 it announces.
  for (size_t cut = 0; cut < good.size(); ++cut)
    EXPECT_EQ(MapVisDataLoad(Params(3072, 3072), unsigned(cut), good.data()), nullptr) << cut;
  // Byte 0 belongs to the signature and byte 4 to the word that must be zero.
  for (size_t at : {0u, 4u}) {
    MapBytes bad = good;
    bad[at] ^= 1;
    EXPECT_EQ(Load(Params(3072, 3072), bad), nullptr) << at;
  }
  for (float margin : {std::numeric_limits<float>::quiet_NaN(),
                       std::numeric_limits<float>::infinity()}) {
    TestLogCapture log;
    // The one-entry table fits the one-chunk map, so the margin alone causes the refusal.
    EXPECT_EQ(Load(Params(3072, 3072), Payload(Block({}, {-1}), margin)), nullptr);
    EXPECT_TRUE(log.Contains(u"Visibility data refused"));
  }
}

TEST(MapVisData, RecordsThatBreakARuleAreDroppedAndCounted) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<uint8_t> valid = Stream({5, 5, 3}, 5);
  std::vector<uint8_t> repeatPast = valid;
  repeatPast[2] = 255;  // 2 + 255 cells
  // The last byte is the repeat count of the closing zero run, so lowering it by one leaves cell
  // 256 uncoded.
  std::vector<uint8_t> tooShort = valid;
  tooShort.back() -= 1;  // 255 cells, then the block ends
  std::vector<uint8_t> pairAtEnd;
  // Neighbouring bytes differ, so these 254 bytes code one cell apiece and no repeat byte is
  // expected before the final pair.
  for (size_t i = 0; i < 254; ++i) pairAtEnd.push_back(uint8_t(i % 2 ? 1 : 2));  // no pairs
  pairAtEnd.insert(pairAtEnd.end(), {7, 7});  // cells 255 and 256, then no repeat byte
  std::vector<uint8_t> longer = valid;
  longer.push_back(9);  // bytes after cell 256 are not read
  const std::vector<float> flat(MAP_VIS_CHUNK_CELLS, kFlat);
  // Each broken record is the last of its block, after a valid one.
  const struct {
    const char* name;
    Record record;
    bool kept;
  } cases[] = {
      {"valid", {100, -10, valid}, true},
      {"bytes after the stream", {100, -10, longer}, true},
      {"NaN base", {nan, -10, valid}, false},
      {"infinite scale", {100, INFINITY, valid}, false},
      {"repeat past cell 256", {100, -10, repeatPast}, false},
      {"pair without its repeat byte", {100, -10, pairAtEnd}, false},
      {"stream ends before cell 256", {100, -10, tooShort}, false},
      {"header cut by the block's end", {100, -10, {}}, false},
  };
  for (const auto& c : cases) {
    // Being last matters for the streams that end early: with another record behind them, the walk
    // would take its bytes as more of the stream.
    MapBytes block = Block({{100, -10, valid}, c.record}, {0, 1});
    // An empty stream marks the case of the cut header, which needs a hand-patched offset instead
    // of a record.
    if (c.record.stream.empty()) {
      // Chunk 1 points at the last 4 bytes of the block.
      block = Block({{100, -10, valid}}, {0, 0});
      // The block is 22 bytes here: 8 of table, 8 of record header and 6 of stream. Chunk 1 gets
      // offset 22, and the 4 bytes added below are half of the 8 that a header takes.
      const uint32_t at = uint32_t(block.size());
      for (int i = 0; i < 4; ++i) block[4 + size_t(i)] = uint8_t(at >> (8 * i));
      block.insert(block.end(), 4, uint8_t(0));
    }
    TestLogCapture log;
    MapVisData* data = Load(Params(2 * 3072, 3072), Payload(block));
    ASSERT_NE(data, nullptr) << c.name;
    // The exact count of 1 also shows that the valid record in chunk 0 was not refused, and the
    // kept cases must not log this line.
    EXPECT_EQ(log.Contains(u"Visibility data: 1 chunks with bad height records ignored."),
              !c.kept)
        << c.name;
    // A bad record costs its own chunk the heights, not its neighbour.
    EXPECT_NE(Apply(data, 0, 0), flat) << c.name;
    EXPECT_EQ(Apply(data, 1, 0) != flat, c.kept) << c.name;
    MapVisDataFree(data);
  }

  // Offsets: past the block, negative other than -1, and one per chunk counted.
  MapBytes block = Block({{100, -10, valid}}, {0, 0, 0, -1});
  // An offset equal to the block's size is not greater than it, so it is the check for room for a
  // record header that refuses it.
  const uint32_t past = uint32_t(block.size());
  for (int i = 0; i < 4; ++i) block[4 + i] = uint8_t(past >> (8 * i));
  // Setting the top bit of chunk 2's offset makes it negative without making it -1. Chunk 3 holds
  // a real -1, so the log counts two chunks, not three.
  block[8 + 3] = 0x80;
  TestLogCapture log;
  MapVisData* data = Load(Params(4 * 3072, 3072), Payload(block));
  ASSERT_NE(data, nullptr);
  EXPECT_TRUE(log.Contains(u"Visibility data: 2 chunks with bad height records ignored."));
  EXPECT_NE(Apply(data, 0, 0), flat);
  for (uint32_t x = 1; x < 4; ++x) EXPECT_EQ(Apply(data, x, 0), flat) << x;
  MapVisDataFree(data);
}

TEST(MapVisData, LevelDataIsFixedStaticStorage) {
  const uint32_t words[] = {5200, 1400, 400, 100, 25};
  for (uint32_t set = 0; set < 2; ++set)
    for (uint32_t level = 0; level < 5; ++level) {
      uint32_t* end = nullptr;
      uint32_t* first = MapVisGetLevelData(set, level, &end);
      ASSERT_NE(first, nullptr);
      // The difference counts 32-bit words, not bytes.
      EXPECT_EQ(end - first, ptrdiff_t(words[level])) << set << " " << level;
      // Asking again without an end pointer must give the same address, as callers may keep it.
      EXPECT_EQ(MapVisGetLevelData(set, level, nullptr), first);
    }
  // The two sets must not share storage, or writing one would change the other.
  EXPECT_NE(MapVisGetLevelData(0, 0, nullptr), MapVisGetLevelData(1, 0, nullptr));
}

}  // namespace

namespace {

TEST(MapVisData, TheMapLoadsWithoutTheDataItRefuses) {
  MsProgress progress;
  MsProgressInit(&progress, nullptr, nullptr);
  // The minimal map is 2 x 2 chunks.
  const MapBytes good = Payload(Block({}, {-1, -1, -1, -1}));
  // Four chunks need 16 bytes of offsets and this block has 4, so the visibility load returns
  // null.
  const MapBytes refused = Payload(Block({}, {-1}));
  for (const MapBytes* payload : {&good, &refused}) {
    const MapBytes image = MapTestMinimalImage(MAP_STAGE_BLOAT).Data(20, 2, *payload).Build();
    WorldMap* map =
        MapRead(MAP_TYPE_CLIENT, u"maps/vis.map", 0, unsigned(image.size()), image.data(), &progress);
    // Refused visibility data must not fail the map itself, which loads with a null visData.
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->visData != nullptr, payload == &good);
    if (map->visData) {
      EXPECT_EQ(map->visData->chunksX, 2u);
    }
    MapFree(map);
  }
}

}  // namespace
