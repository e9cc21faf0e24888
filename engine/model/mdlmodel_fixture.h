// The fixture of the model object and loader tests: a validated device on the
// recording driver, an interactive context on a settable millisecond clock, a
// temporary default archive, and helpers that write model files into it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/rtl/file.h"
#include "base/rtl/prop.h"
#include "base/rtl/time.h"
#include "engine/gr/grdevice_testutil.h"
#include "engine/model/mdlfvf.h"
#include "engine/model/mdlimpostor.h"
#include "engine/model/mdlload.h"
#include "engine/model/mdlmodel.h"
#include "engine/model/mdlpreload.h"
#include "engine/model/testlib/mdltestlib.h"
#include "testing/logcapture.h"
#include "testing/testdir.h"

class MdlModelFixture : public GrDeviceFixture {
 public:
  void SetUp() override {
    GrDeviceFixture::SetUp();
    unsigned error = 0;
    m_dir = TestMakeDir(testing::UnitTest::GetInstance()->current_test_info()->name());
    m_archive = FileArchiveOpen(TestWidePath(m_dir + "/content.dat").c_str(), FILE_OPEN_WRITE, &error);
    ASSERT_NE(m_archive, nullptr);
    FileArchiveSetDefault(m_archive);
    m_context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    PropContextSet(m_context);
    TimeUseContextClock();
    TimeSetRealTime(TIME_EPOCH_FILETIME, 5000);
    m_device = CreateValidated();
    ModelSetKeepUnusedData(1);
  }
  void TearDown() override {
    ModelShutdown();
    ModelSetKeepUnusedData(0);
    ModelImpostorSetNextIdForTest(0);
    ModelPreloadSetReadyForTest(nullptr);
    GrDeviceFixture::TearDown();
    TimeUseOsClock();
    PropContextSet(nullptr);
    PropContextDestroy(m_context);
    FileArchiveSetDefault(nullptr);
    HandleCloseSafe(m_archive);
  }

  static void WriteStream(uint32_t id, uint8_t stream, const MdlBytes& bytes) {
    HFile file = FileOpenArchiveId(nullptr, id, stream, FILE_OPEN_WRITE, nullptr);
    ASSERT_NE(file, nullptr);
    FileWrite(file, bytes.data(), unsigned(bytes.size()));
    HandleClose(file);
  }
  // A plain model file in the test's folder; returns its system path.
  std::u16string WriteFile(const std::string& name, const MdlBytes& bytes) {
    std::string path = m_dir + "/" + name;
    TestWriteFile(path, std::string(bytes.begin(), bytes.end()));
    return TestWidePath(path);
  }
  static std::u16string IdPath(uint32_t id) {
    wchar path[FILE_ID_MAX_PATH];
    FileIdToPath(id, path);
    return path;
  }

  // A skeleton that loads: one bone, one sequence.
  static MdlTestExpandedSkeleton Skeleton() {
    MdlTestExpandedSkeleton s;
    s.bones.resize(1);
    s.finalPops = 1;  // the one bone's level
    s.sequences.resize(1);
    return s;
  }
  // A geometry with one triangle geoset at the origin (the loader refuses the
  // builder's fill pattern as positions beyond any world).
  static MdlTestExpandedGeometry Geometry() {
    MdlTestExpandedGeometry g;
    MdlTestGeoset geoset;
    geoset.indices[0] = {0, 1, 2};
    geoset.indices[1] = {0, 1, 2};
    geoset.indices[2] = {0, 1, 2};
    geoset.vertices.assign(3 * MdlFvfGetVertexSize(geoset.fvf), 0);
    g.geosets.push_back(geoset);
    return g;
  }
  // The expanded stream image of the chunks (empty chunks left out).
  static MdlBytes Image(const MdlBytes& geometry, const MdlBytes& skeleton,
                        std::vector<std::pair<uint32_t, MdlBytes>> more = {}) {
    std::vector<std::pair<uint32_t, MdlBytes>> chunks;
    if (!geometry.empty()) chunks.push_back({MDL_CHUNK_GEOMETRY, geometry});
    if (!skeleton.empty()) chunks.push_back({MDL_CHUNK_SKELETON, skeleton});
    for (auto& c : more) chunks.push_back(std::move(c));
    return MdlTestBuildRiff(MDL_RIFF_TYPE, chunks);
  }
  static MdlBytes Build(const MdlTestExpandedGeometry& g) {
    MdlChunkLayout layout;
    return MdlTestBuildGeometry(g, &layout);
  }
  static MdlBytes Build(const MdlTestExpandedSkeleton& s) {
    MdlChunkLayout layout;
    return MdlTestBuildSkeleton(s, &layout);
  }
  static CModel* Object(HModel model) { return ModelFromHandle(model); }

  PropContext* m_context = nullptr;
  HGrDevice m_device = nullptr;
  HArchive m_archive = nullptr;
  std::string m_dir;
};
