/*
 * Tests loading, repair, replacement and destruction of the current map against a temporary
 * archive and a set of fakes. The tests write small map images into stream 0 or 1, load them by
 * file id path, then check the current map, the captured log, the streams and the material mode.
 * The fixture resets the fakes before each test and destroys the current map afterwards, so no map
 * carries over into the next test.
 */
#include "engine/map/mapapi.h"

#include <gtest/gtest.h>

#include "base/rtl/file.h"
#include "engine/map/mapfile.h"
#include "engine/map/mappath.h"
#include "engine/map/testlib/maptestlib.h"
#include "engine/model/mdlmatbuild.h"
#include "testing/logcapture.h"
#include "testing/testdir.h"

namespace {

// Log messages show this id padded to six hex digits, as 0x001234.
constexpr uint32_t kFileId = 0x1234;

// Returns a string that owns its text, because the path array ends with the function.
std::u16string IdPath(uint32_t id) {
  wchar path[FILE_ID_MAX_PATH];
  FileIdToPath(id, path);
  return path;
}

class MapCurrent : public testing::Test {
 protected:
  void SetUp() override { MapTestFakesReset(); }
  // Also runs after a test that destroyed its map itself; MapDestroy accepts an empty slot.
  void TearDown() override { MapDestroy(); }
  TestLogCapture m_log;
};

TEST_F(MapCurrent, NullNameGivesTheDefaultMapWithoutAnyFile) {
  // No default archive exists: opening one would be a fatal assertion.
  EXPECT_TRUE(MapLoad(u"(null)", 0, nullptr, nullptr));
  ASSERT_TRUE(MapIsCreated());
  float rect[4];
  MapGetRect(rect);
  // The default map is 6144 units wide and centred on the origin, so each side lies 6144 / 2 =
  // 3072 away from it.
  EXPECT_EQ(std::vector<float>(rect, rect + 4), (std::vector<float>{-3072, -3072, 3072, 3072}));
  MapSetId(17);
  EXPECT_EQ(MapGetId(), 17);
  MapDestroy();
  EXPECT_FALSE(MapIsCreated());
  // Exactly one entry is expected, so loading the map must not have stopped the sounds as well.
  EXPECT_EQ(MapTestFakes().stopAllFades, std::vector<uint32_t>{500});
}

TEST_F(MapCurrent, StreamZeroAloneIsExpandedOnceAndRead) {
  MapTestArchive archive;
  archive.Write(kFileId, 0, MapTestMinimalImage(MAP_STAGE_STRIP).Build());
  // Stream 1 is missing, so the first read gives null. The repair expands stream 0 into stream 1,
  // and the second read succeeds.
  ASSERT_TRUE(MapLoad(IdPath(kFileId).c_str(), 0, nullptr, nullptr));
  EXPECT_TRUE(archive.Has(kFileId, 1));
  EXPECT_TRUE(m_log.Contains(u"Map file '0x001234' failed to load.  Attempting to re-bloat."));
  EXPECT_FALSE(m_log.Contains(u"Creating default map"));
  EXPECT_EQ(m_log.Severity(u"Attempting to re-bloat"), 1);
  // The expanded stream now reads without repair.
  const size_t before = m_log.Messages().size();
  // An unchanged message count shows that stream 1 was read directly, since a repair would log a
  // line first.
  ASSERT_TRUE(MapLoad(IdPath(kFileId).c_str(), 0, nullptr, nullptr));
  EXPECT_EQ(m_log.Messages().size(), before);
}

TEST_F(MapCurrent, FailingMapsEndInTheDefaultMap) {
  MapTestArchive archive;
  // Stream 0 without a Map Parameters chunk cannot expand.
  archive.Write(kFileId, 0, MapTestImage(3).Data(0, MAP_STAGE_STRIP, MapTestHeader()).Build());
  // MapLoad returns true here too, because the default map was installed. The log tells the two
  // outcomes apart.
  ASSERT_TRUE(MapLoad(IdPath(kFileId).c_str(), 0, nullptr, nullptr));
  const auto& messages = m_log.Messages();
  size_t repairs = 0;
  for (const auto& m : messages)
    repairs += m.find(u"Attempting to re-bloat") != std::u16string::npos;
  // A failed expansion is not followed by another read or another repair.
  EXPECT_EQ(repairs, 1u);
  EXPECT_TRUE(m_log.Contains(u"Map '0x001234' failed to load"));
  EXPECT_TRUE(m_log.Contains(u"Creating default map"));
  // The expansion fails before stream 1 is opened for writing, so none is created.
  EXPECT_FALSE(archive.Has(kFileId, 1));
  ASSERT_TRUE(MapIsCreated());

  // A plain path is never repaired.
  TestLogCapture plain;
  // A real path yields file id 0, which rules out the repair.
  const std::string path = TestMakeDir("plainmap") + "/broken.map";
  TestWriteFile(path, "ffzt\x03garbage");
  ASSERT_TRUE(MapLoad(TestWidePath(path).c_str(), 0, nullptr, nullptr));
  EXPECT_FALSE(plain.Contains(u"Attempting to re-bloat"));
  EXPECT_TRUE(plain.Contains(u"failed to load"));
}

struct Watch {
  WorldMap* old;
  bool oldStayed = true;
  unsigned calls = 0;
};
// Runs on every progress report during a load. Once oldStayed turns false it stays false, so a
// single early swap is enough to fail the test.
void WatchCurrent(uintptr_t, void* user, float) {
  auto* watch = static_cast<Watch*>(user);
  ++watch->calls;
  if (MapGetCurrent() != watch->old) watch->oldStayed = false;
}

TEST_F(MapCurrent, TheOldMapStaysUntilTheNewOneIsComplete) {
  ASSERT_TRUE(MapLoad(u"(null)", 0, nullptr, nullptr));
  Watch watch{MapGetCurrent()};
  const std::string path = TestMakeDir("missingmap") + "/none.map";
  // The file does not exist, so the reports come from the restart at 0 and from building the
  // default map.
  ASSERT_TRUE(MapLoad(TestWidePath(path).c_str(), 0, WatchCurrent, &watch));
  EXPECT_GT(watch.calls, 19u);
  EXPECT_TRUE(watch.oldStayed);
  // Both maps exist at the same time while the new one is built, so their addresses must differ.
  EXPECT_NE(MapGetCurrent(), watch.old);
}

// Path data with fixed answers. It calls every point invalid, the opposite of the open default
// map, so a query shows which object answered.
class FixedPath : public IMapPathData {
 public:
  float QueryObstacle(const MapPoint&, const Vec2&, float, const MapSearchRect&, MapPoint*,
                      float*) override {
    return 1;
  }
  bool IsPointValid(const MapPoint&) override { return false; }
  unsigned FindPoints(const MapPoint&, const MapPoint&, float, unsigned, MapPoint*) override {
    return 0;
  }
  unsigned WalkDir(const MapPoint&, const Vec2&, float, uint32_t, unsigned, MapPoint*) override {
    return 0;
  }
};

TEST_F(MapCurrent, PathQueriesKeepTheirOwnSlot) {
  ASSERT_TRUE(MapLoad(u"(null)", 0, nullptr, nullptr));
  EXPECT_TRUE(MapIsPathPointValid({0, 0, 0, 0}));  // open ground, not the map read as path data
  FixedPath path;
  MapPathSetCurrent(&path);
  EXPECT_FALSE(MapIsPathPointValid({0, 0, 0, 0}));
  EXPECT_TRUE(MapIsCreated());
  // The local path object ends before TearDown runs, so the slot must not keep pointing to it.
  MapPathSetCurrent(nullptr);
}

TEST_F(MapCurrent, DownloadedMapsGoToStreamOneOnly) {
  MapTestArchive archive;
  const MapBytes stripped = MapTestMinimalImage(MAP_STAGE_STRIP).Build();
  TArray<uint8_t> output;
  EXPECT_TRUE(MapBloatDownloaded(kFileId, unsigned(stripped.size()), stripped.data(), &output,
                                 nullptr, nullptr));
  // The output array stays empty: the expanded image goes to the archive and not back to the
  // caller.
  EXPECT_EQ(output.Count(), 0u);
  EXPECT_FALSE(archive.Read(kFileId, 1).empty());
  EXPECT_FALSE(archive.Has(kFileId, 0));
  // Id, size and data are all nonzero, so the argument check passes and the false comes from the
  // expansion itself.
  EXPECT_FALSE(MapBloatDownloaded(kFileId, 5, "ffzt\x01", nullptr, nullptr, nullptr));
}

TEST_F(MapCurrent, MaterialModeFollowsTheCurrentMap) {
  MapTestArchive archive;
  // Writes an already expanded image straight to stream 1, so these loads need no repair.
  auto store = [&](uint32_t id, uint32_t version) {
    archive.Write(id, 1, MapTestMinimalImage(MAP_STAGE_BLOAT, version).Build());
    return IdPath(id);
  };
  const std::u16string v3 = store(0x10, 3), v0 = store(0x11, 0), v3b = store(0x12, 3);
  struct Step {
    const std::u16string* name;
    // The last step goes from one version 3 map to another. Freeing the old map resets the mode,
    // so it ends at 1 only because MapLoad sets it again after the free.
    uint32_t mode;
  } steps[] = {{&v3, 1}, {&v0, 0}, {&v3b, 1}, {&v3, 1}};
  for (const Step& s : steps) {
    ASSERT_TRUE(MapLoad(s.name->c_str(), 0, nullptr, nullptr));
    EXPECT_EQ(ModelGetMaterialMode(), s.mode);
  }
  // Expanding a version-0 map while a version-3 one is current changes nothing.
  const MapBytes stripped0 = MapTestMinimalImage(MAP_STAGE_STRIP, 0).Build();
  EXPECT_TRUE(MapBloatDownloaded(0x20, unsigned(stripped0.size()), stripped0.data(), nullptr,
                                 nullptr, nullptr));
  EXPECT_EQ(ModelGetMaterialMode(), 1u);
  MapDestroy();
  // Freeing the current map brings the mode back to 0.
  EXPECT_EQ(ModelGetMaterialMode(), 0u);
}

TEST_F(MapCurrent, MissionQueriesReadTheCurrentMap) {
  MapTestArchive archive;
  MapTestWriter mission;
  mission.U32(MAP_MISSION_SIGNATURE).U8(MAP_MISSION_VERSION);
  for (float f : {1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f}) mission.F32(f);
  // The first start list has count 0 and the second count 2, with entries (10, 20) value 5 and
  // (30, 40) value 6.
  mission.U16(0).U16(2).I32(10).I32(20).U8(0).U32(5).I32(30).I32(40).U8(0).U32(6);
  archive.Write(
      kFileId, 1,
      MapTestMinimalImage(MAP_STAGE_BLOAT).Data(7, MAP_STAGE_BLOAT, mission.Get()).Build());
  ASSERT_TRUE(MapLoad(IdPath(kFileId).c_str(), 0, nullptr, nullptr));
  float pos[3], target[3];
  // The six floats fill position, then target: position is 1, 2, 3 and target 4, 5, 6.
  MapGetCamera(pos, target);
  EXPECT_EQ(pos[2], 3.0f);
  EXPECT_EQ(target[0], 4.0f);
  EXPECT_EQ(MapGetStartCount(0), 0u);
  ASSERT_EQ(MapGetStartCount(1), 2u);
  EXPECT_EQ(MapGetStart(1, 1)->y, 40.0f);
  EXPECT_EQ(MapGetStart(1, 1)->value, 6u);
  // Index 2 is one past the two entries, which gives null.
  EXPECT_EQ(MapGetStart(1, 2), nullptr);
  // The default map has one zero start per list and the overview camera.
  ASSERT_TRUE(MapLoad(u"(null)", 0, nullptr, nullptr));
  MapGetCamera(pos, target);
  EXPECT_EQ(pos[2], -7000.0f);
  EXPECT_EQ(target[1], 1.0f);
  EXPECT_EQ(MapGetStartCount(2), 1u);
}

}  // namespace
