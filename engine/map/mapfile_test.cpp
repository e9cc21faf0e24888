/*
 * Tests the reading and expanding of map images that are built in memory. The fixture installs a
 * kind table whose create, destroy and load handlers note each call and then go on to the real
 * ones, so the tests see the order of the calls and also get real parts. Expansion handlers are
 * passed through unrecorded. The notes are in one variable shared by all handlers, which SetUp and
 * some of the case loops reset; the checks then compare calls, names, output chunks and log
 * messages.
 */
#include "engine/map/mapfile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <utility>
#include <vector>

#include "base/rtl/file.h"
#include "base/services/riff.h"
#include "engine/map/mapapi.h"
#include "engine/map/sight/sight.h"
#include "engine/map/terrain/terrain.h"
#include "engine/map/testlib/maptestlib.h"
#include "testing/logcapture.h"

namespace {

constexpr const wchar* kName = u"maps/test.map";

// A kind table that records every call; one kind's load may be set to fail.
struct Recorded {
  // Entries such as "load 6" or "destroy 2", in the order the calls came.
  std::vector<std::string> calls;
  std::vector<std::u16string> names;  // the names each load got ("<null>" for none)
  // Whether a load got neither payload nor bytes. Like names, it gains one entry per load, so the
  // index of a load among the loads fits both.
  std::vector<bool> nullData;
  // The initial value matches no kind, so no load is made to fail.
  uint32_t failingKind = ~0u;
};
// File-wide because the handlers are plain functions and get no pointer of the test's own.
Recorded s_record;

// Joins a block into one string: the names a and b become "a;b;". A block without names gives an
// empty string and null gives "<null>", so the two can be told apart.
std::u16string Block(const wchar* names) {
  if (!names) return u"<null>";
  std::u16string out;
  for (const wchar* n = names; *n; n += std::char_traits<char16_t>::length(n) + 1)
    out += std::u16string(n) + u";";
  return out;
}

// The kind is a template parameter because a handler is not told which kind it is called for;
// every kind gets a function of its own.
template <unsigned K>
void RecCreate(const MapDims& dims, int mapType, int stage, MsProgress* progress, WorldMap* map) {
  s_record.calls.push_back("create " + std::to_string(K));
  if (s_chunkInfo[K].create) s_chunkInfo[K].create(dims, mapType, stage, progress, map);
}
template <unsigned K>
void RecDestroy(int stage, WorldMap* map) {
  s_record.calls.push_back("destroy " + std::to_string(K));
  if (s_chunkInfo[K].destroy) s_chunkInfo[K].destroy(stage, map);
}
template <unsigned K>
bool RecLoad(int stage, const wchar* filename, int mapType, uint32_t flags, unsigned bytes,
             const void* data, const wchar* names, MsProgress* progress, WorldMap* map) {
  s_record.calls.push_back("load " + std::to_string(K));
  s_record.names.push_back(Block(names));
  s_record.nullData.push_back(data == nullptr && bytes == 0);
  // Fails after the call is noted but before the real load runs, so nothing is built, as MapRead
  // expects of a failing load.
  if (K == s_record.failingKind) return false;
  // A chunk of dependency names alone (no payload): taken as loaded without
  // the kind's own load, which may refuse an empty payload; the terrain's
  // own load still runs.
  if (!data && K != 2) return true;
  return s_chunkInfo[K].load(stage, filename, mapType, flags, bytes, data, names, progress, map);
}

// Builds one entry per kind, placed at the kind's own index. A handler missing in s_chunkInfo
// stays null here, so MapRead still sees which kinds can be created and which can only be reported
// missing.
template <unsigned... K>
std::array<MapChunkInfo, MAP_KINDS> MakeTable(std::integer_sequence<unsigned, K...>) {
  return {MapChunkInfo{s_chunkInfo[K].create ? RecCreate<K> : nullptr,
                       s_chunkInfo[K].destroy ? RecDestroy<K> : nullptr,
                       s_chunkInfo[K].load ? RecLoad<K> : nullptr, s_chunkInfo[K].bloat,
                       s_chunkInfo[K].name}...};
}

class MapFile : public testing::Test {
 protected:
  // The installed pointer refers to m_table, so the table is a member and lasts as long as the
  // test does.
  void SetUp() override {
    s_record = Recorded();
    m_table = MakeTable(std::make_integer_sequence<unsigned, MAP_KINDS>());
    MapFileSetChunkTableForTest(m_table.data());
    MsProgressInit(&m_progress, nullptr, nullptr);
    MapTestFakesReset();
  }
  // Puts the real table back before m_table goes away with the fixture.
  void TearDown() override { MapFileSetChunkTableForTest(nullptr); }

  WorldMap* Read(const MapBytes& image) {
    return MapRead(MAP_TYPE_CLIENT, kName, 0, unsigned(image.size()), image.data(), &m_progress);
  }
  bool Bloat(const MapBytes& image, TArray<uint8_t>* out) {
    return MapBloat(kName, unsigned(image.size()), image.data(), MAP_TYPE_CLIENT, MAP_STAGE_BLOAT,
                    &m_progress, out, nullptr, nullptr);
  }
  // The calls that begin with prefix, in their original order.
  std::vector<std::string> CallsOf(const std::string& prefix) {
    std::vector<std::string> out;
    for (const auto& c : s_record.calls)
      if (c.rfind(prefix, 0) == 0) out.push_back(c);
    return out;
  }

  std::array<MapChunkInfo, MAP_KINDS> m_table;
  MsProgress m_progress;
  TestLogCapture m_log;
};

// The minimal image holds only the header and the parameters, so everything else comes from create
// handlers sized by the parameters' rectangle. The visibility data stays null, and the mission
// gets one start in its first list.
TEST_F(MapFile, MinimalMapReadsWithEveryPartCreated) {
  WorldMap* map = Read(MapTestMinimalImage(MAP_STAGE_BLOAT).Build());
  ASSERT_NE(map, nullptr);
  EXPECT_NE(map->terrain, nullptr);
  EXPECT_NE(map->zones, nullptr);
  EXPECT_NE(map->water, nullptr);
  EXPECT_NE(map->light, nullptr);
  EXPECT_EQ(map->visData, nullptr);
  EXPECT_EQ(map->mission.starts[0].Count(), 1u);
  EXPECT_EQ(map->params.rect[2], 3072.0f);
  MapFree(map);
}

// Covers a missing chunk, a corrupt chunk and a wrong file type. The header of version 2 is there
// twice because it gives two messages: one from the header's own load and one from MapRead.
TEST_F(MapFile, RefusedImages) {
  struct Case {
    MapBytes image;
    std::u16string message;
  } cases[] = {
      {MapTestImage(3).Data(12, 2, MapTestParams(-3072, -3072, 3072, 3072)).Build(),
       u"Map 'maps/test.map' missing chunk 'Header Bloated Data'"},
      {MapTestImage(3).Data(0, 2, MapTestHeader()).Build(),
       u"Map 'maps/test.map' missing chunk 'Map Parameters Bloated Data'"},
      {MapTestImage(3).Data(0, 2, MapTestHeader(2)).Build(),
       u"Map incorrect header version (found 2, expected 3)"},
      {MapTestImage(3).Data(0, 2, MapTestHeader(2)).Build(),
       u"Map 'maps/test.map' corrupt chunk 'Header Bloated Data'"},
      {MapTestMinimalImage(2).Data(15, 2, {'L', 'I', 'T', 'E', 2, 1, 0}).Build(),
       u"Map 'maps/test.map' corrupt chunk 'Light Bloated Data'"},
      {MapTestImage(2).Data(0, 2, MapTestHeader()).Build(),
       u"Map 'maps/test.map' is not a valid riff type"},
  };
  for (const Case& c : cases) {
    // Reset for each case, so the check after the loop speaks of the last case alone. The log is
    // not cleared in between.
    s_record = Recorded();
    EXPECT_EQ(Read(c.image), nullptr);
    EXPECT_TRUE(m_log.Contains(c.message)) << std::string(c.message.begin(), c.message.end());
  }
  // The wrong file type (the last case) built nothing.
  EXPECT_TRUE(s_record.calls.empty());
}

TEST_F(MapFile, AFailedReadDestroysTheEarlierKindsInReverse) {
  s_record.failingKind = 7;  // mission, after 0, 12, 4, 3, 14, 19, 2
  // Kind 7 needs a payload here: if it were absent it would be created, and its load, which is set
  // to fail, would not be called.
  EXPECT_EQ(Read(MapTestMinimalImage(2).Data(7, 2, {1}).Build()), nullptr);
  // The walk goes on to kinds 12 and 0, but these have no destroy handler and so leave no entry.
  EXPECT_EQ(CallsOf("destroy"), (std::vector<std::string>{"destroy 2", "destroy 19", "destroy 14",
                                                          "destroy 3", "destroy 4"}));
  EXPECT_TRUE(m_log.Contains(u"corrupt chunk 'Mission Bloated Data'"));
}

// Each case writes one set of names and checks whether the read accepts it and what block the load
// receives. No names at all is accepted, one empty name is not, and 259 characters is the longest
// name that passes.
TEST_F(MapFile, DependencySubChunks) {
  struct Case {
    std::vector<std::u16string> names;
    bool ok;
    std::u16string block;
  } cases[] = {
      {{u"textures/a.tex", u"b"}, true, u"textures/a.tex;b;"},
      {{}, true, u""},
      {{u""}, false, u""},
      {{u"..\\x"}, false, u""},
      {{u"a/../x"}, false, u""},
      {{u"/etc/x"}, false, u""},
      {{u"c:x"}, false, u""},
      {{u"a\tb"}, false, u""},
      {{std::u16string(260, u'a')}, false, u""},
      {{std::u16string(259, u'a')}, true, std::u16string(259, u'a') + u";"},
  };
  wchar idName[FILE_ID_MAX_PATH];
  // The text form of an archive file id, which must be accepted as a name just like a relative
  // path.
  FileIdToPath(0x1234, idName);
  for (const Case& c : cases) {
    s_record = Recorded();
    // Water (6) has only its dependency sub-chunk.
    WorldMap* map = Read(MapTestMinimalImage(2).Names(6, 2, c.names).Build());
    EXPECT_EQ(map != nullptr, c.ok);
    if (map) {
      const auto loads = CallsOf("load");
      // The position among the loads, which is also the index into names and nullData.
      const auto at = std::find(loads.begin(), loads.end(), "load 6") - loads.begin();
      ASSERT_LT(size_t(at), loads.size());
      EXPECT_EQ(s_record.names[at], c.block);
      // With names but no payload the load is still called, with null data and 0 bytes.
      EXPECT_TRUE(s_record.nullData[at]);
      MapFree(map);
    } else {
      EXPECT_TRUE(m_log.Contains(u"MapPath: Invalid filename"));
      EXPECT_TRUE(m_log.Contains(u"corrupt chunk 'Water Bloated Dependencies'"));
    }
  }
  // From the case with the empty name, so nothing stands between the quotes.
  EXPECT_TRUE(m_log.Contains(u"MapPath: Invalid filename ''"));
  WorldMap* map = Read(MapTestMinimalImage(2).Names(6, 2, {idName}).Build());
  ASSERT_NE(map, nullptr);
  MapFree(map);
  // The older signature is read; bytes after the last name are ignored.
  MapBytes deps = MapTestDependencies({u"x"}, MAP_PATH_SIGNATURE_OLD);
  // A single byte cannot hold a character, so the reader stops there without an error.
  deps.push_back('y');
  // The id is spelled out instead of coming from MapChunkId: kind 6, chunk type 1, stage 2.
  map = Read(MapTestMinimalImage(2).Chunk(6 | 1u << 24 | 2u << 28, deps).Build());
  ASSERT_NE(map, nullptr);
  MapFree(map);
  EXPECT_EQ(Read(MapTestMinimalImage(2).Names(6, 2, {u"x"}, 0x12345678).Build()), nullptr);
  EXPECT_TRUE(m_log.Contains(u"MapPath: Invalid signature (expected 29939830, found 12345678)"));
}

void RecordProgress(uintptr_t, void* user, float value) {
  static_cast<std::vector<float>*>(user)->push_back(value);
}

// Expects exactly one report per kind of the client list, whether the kind was loaded or created:
// 1/19 after the first, 2/19 after the second, 1 after the last. The count is checked after
// MapFree, which must add no report.
TEST_F(MapFile, ProgressMovesByOneNineteenthPerKind) {
  std::vector<float> values;
  MsProgressInit(&m_progress, RecordProgress, &values);
  WorldMap* map = Read(MapTestMinimalImage(2).Build());
  ASSERT_NE(map, nullptr);
  MapFree(map);
  ASSERT_EQ(values.size(), 19u);
  for (unsigned i = 0; i < 19; ++i) EXPECT_NEAR(values[i], float(i + 1) / 19, 1e-5) << i;
}

// The ids of the Bloated chunks that can be locked, ordered by kind and then by chunk type, not by
// their place in the file. An image that cannot be opened gives an empty list.
std::vector<uint32_t> ChunkIds(const TArray<uint8_t>& image) {
  std::vector<uint32_t> ids;
  HRiff riff = RiffOpen(RIFF_OPEN_INPLACE, image.Count(), image.Data());
  if (!riff) return ids;
  for (uint32_t kind = 0; kind < MAP_KINDS; ++kind) {
    for (uint32_t type = 0; type < 2; ++type) {
      unsigned bytes;
      const uint32_t id = MapChunkId(kind, type, MAP_STAGE_BLOAT);
      if (RiffChunkLock(riff, id, &bytes)) {
        ids.push_back(id);
        RiffChunkUnlock(riff, id);
      }
    }
  }
  HandleClose(riff);
  return ids;
}

// Kind 6 has a payload that must come out unchanged, kind 19 has a dependency sub-chunk without
// names and kind 21 has one name and no payload. Kinds absent from the source must stay absent.
TEST_F(MapFile, ExpansionCopiesAndSkips) {
  const MapBytes water = {1, 2, 3};
  const MapBytes image = MapTestMinimalImage(MAP_STAGE_STRIP)
                             .Data(2, 1, MapTestStrippedTerrain())
                             .Data(6, 1, water)
                             .Names(19, 1, {})
                             .Names(21, 1, {u"occ/a"})
                             .Build();
  TArray<uint8_t> out;
  ASSERT_TRUE(Bloat(image, &out));
  // Kinds 19 and 21 appear with chunk type 1 only, as their data chunks are empty and not found by
  // a lock. Kind 12 follows 6 because ChunkIds sorts by kind, although it is expanded second.
  EXPECT_EQ(ChunkIds(out), (std::vector<uint32_t>{MapChunkId(0, 0, 2), MapChunkId(2, 0, 2),
                                                  MapChunkId(6, 0, 2), MapChunkId(12, 0, 2),
                                                  MapChunkId(19, 1, 2), MapChunkId(21, 1, 2)}));
  HRiff riff = RiffOpen(RIFF_OPEN_INPLACE, out.Count(), out.Data());
  unsigned bytes;
  const auto* copied =
      static_cast<const uint8_t*>(RiffChunkLock(riff, MapChunkId(6, 0, 2), &bytes));
  ASSERT_NE(copied, nullptr);
  EXPECT_EQ(MapBytes(copied, copied + bytes), water);
  RiffChunkUnlock(riff, MapChunkId(6, 0, 2));
  const auto* deps = static_cast<const uint8_t*>(RiffChunkLock(riff, MapChunkId(19, 1, 2), &bytes));
  // A sub-chunk without names is still written, as the bare signature and version.
  EXPECT_EQ(MapBytes(deps, deps + bytes), MapTestDependencies({}));
  RiffChunkUnlock(riff, MapChunkId(19, 1, 2));
  HandleClose(riff);
  // A map without zones: the terrain expands (path and sight get no zones).
  EXPECT_EQ(MapTestFakes().pathBloat, 0u);  // no path chunk in the source
  // The expanded image reads back, with the terrain of the expanded payload.
  WorldMap* map = Read(MapBytes(out.begin(), out.end()));
  // Kinds 19 and 21 carry names alone, so the recorder counts them as loaded without running their
  // own load.
  ASSERT_NE(map, nullptr);
  ASSERT_NE(map->terrain, nullptr);
  EXPECT_EQ(map->terrain->dims[0], 64u);
  EXPECT_EQ(map->terrain->dims[1], 64u);
  MapFree(map);
}

// The source has no chunk of kind 3, so the expansion state never gets zones. The path expansion
// must then be called with null, and the sight expansion must still give a chunk that can be
// imported.
TEST_F(MapFile, PathAndSightExpandWithoutZones) {
  MapTestWriter stripped;
  stripped.U32(SIGHT_SIGNATURE).U32(SIGHT_VERSION).U8(255);
  const MapBytes image = MapTestMinimalImage(MAP_STAGE_STRIP)
                             .Data(2, 1, MapTestStrippedTerrain())
                             .Data(4, 1, MapTestStrippedProps().Build())
                             .Data(8, 1, {1})
                             .Data(17, 1, stripped.Get())
                             .Build();
  TArray<uint8_t> out;
  ASSERT_TRUE(Bloat(image, &out));
  ASSERT_EQ(MapTestFakes().pathBloatZones.size(), 1u);
  EXPECT_EQ(MapTestFakes().pathBloatZones[0], nullptr);
  const float rect[4] = {-3072, -3072, 3072, 3072};
  // The line of sight of no props: the bare root, which imports.
  HRiff riff = RiffOpen(RIFF_OPEN_INPLACE, out.Count(), out.Data());
  unsigned bytes = 0;
  const void* chunk = RiffChunkLock(riff, MapChunkId(17, 0, MAP_STAGE_BLOAT), &bytes);
  ASSERT_NE(chunk, nullptr);
  Sight* sight = SightImport(rect, rect, chunk, bytes);
  ASSERT_NE(sight, nullptr);
  EXPECT_EQ(SightGetTreeDepth(sight), 1u);
  SightDestroy(sight);
  RiffChunkUnlock(riff, MapChunkId(17, 0, MAP_STAGE_BLOAT));
  HandleClose(riff);
  // A Stripped sight chunk of another version fails the expansion.
  MapTestWriter version3;
  version3.U32(SIGHT_SIGNATURE).U32(3).U8(255);
  TArray<uint8_t> none;
  TestLogCapture log;
  EXPECT_FALSE(Bloat(MapTestMinimalImage(MAP_STAGE_STRIP)
                         .Data(4, 1, MapTestStrippedProps().Build())
                         .Data(17, 1, version3.Get())
                         .Build(),
                     &none));
  // The header, the parameters and the props come before the sight chunk and have been expanded
  // when it fails, yet none of them may show up in the caller's buffer.
  EXPECT_EQ(none.Count(), 0u);
}

MapBytes PropsKeyWithoutProp() {
  MapTestStrippedProps props;
  props.keys = {{1, 5}};
  return props.Build();
}

// The cases fail at different points: a missing chunk, a payload refused by its kind, a refused
// dependency name, and props that expand but cannot be imported afterwards.
TEST_F(MapFile, FailedExpansionsWriteNothing) {
  struct Case {
    MapBytes image;
    std::u16string message;
  } cases[] = {
      {MapTestImage(3).Data(0, 1, MapTestHeader()).Build(),
       u"missing chunk 'Map Parameters Stripped Data'"},
      {MapTestMinimalImage(1).Data(14, 1, {0x50, 0x85, 0x9A, 0xFA, 0, 1, 0, 1, 0, 5}).Build(),
       u"corrupt chunk 'Collision Stripped Data'"},
      {MapTestMinimalImage(1).Data(10, 1, {1, 2, 3}).Build(),
       u"corrupt chunk 'Locations Stripped Data'"},
      {MapTestMinimalImage(1).Names(3, 1, {u"/abs"}).Build(),
       u"corrupt chunk 'Zones Stripped Dependencies'"},
      // The props expand (the key pair is copied) but their import refuses a
      // key naming no prop.
      {MapTestMinimalImage(1).Data(4, 1, PropsKeyWithoutProp()).Build(),
       u"corrupt chunk 'Props Stripped Data'"},
  };
  // Every case asks for the Bloated stage, but the messages say Stripped because they name the
  // source chunk that failed.
  for (const Case& c : cases) {
    TArray<uint8_t> out;
    EXPECT_FALSE(Bloat(c.image, &out));
    EXPECT_EQ(out.Count(), 0u);
    EXPECT_TRUE(m_log.Contains(c.message)) << std::string(c.message.begin(), c.message.end());
  }
}

}  // namespace
