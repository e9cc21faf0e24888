// The fixture of the model object and loader tests: a validated device on the
// recording driver, an interactive context on a settable millisecond clock, a
// temporary default archive, and helpers that write model files into it.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "base/rtl/file.h"
#include "base/rtl/prop.h"
#include "base/rtl/time.h"
#include "engine/gr/grdevice_testutil.h"
#include "engine/model/mdlbuild.h"
#include "engine/model/mdlfvf.h"
#include "engine/model/mdlimpostor.h"
#include "engine/model/mdlload.h"
#include "engine/model/mdlmodel.h"
#include "engine/model/mdlpreload.h"
#include "engine/model/mdltex.h"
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

// The bits of a float, for records that hold floats in u32 words.
inline uint32_t MdlTestBits(float f) {
  uint32_t w;
  memcpy(&w, &f, 4);
  return w;
}
// A skeleton action point record whose first word is `key`.
inline std::array<uint8_t, 24> MdlTestActionPoint(uint32_t key) {
  std::array<uint8_t, 24> a = {};
  memcpy(a.data(), &key, 4);
  return a;
}

// Gives the loaded geometry `count` one-layer materials (file-id texture
// names that never arrive) when it has none.
inline void MdlTestSetMaterials(CModelGeometry* g, unsigned count) {
  if (g->m_materials.layered.Count()) return;
  wchar name[FILE_ID_MAX_PATH];
  FileIdToPath(0x900, name);
  g->m_textureNames.m_starts.Push(g->m_textureNames.m_chars.Count());
  for (unsigned c = 0; c <= StrLen(name); ++c) g->m_textureNames.m_chars.Push(name[c]);
  MdlMaterials& m = g->m_materials;
  for (unsigned i = 0; i < count; ++i) {
    MdlLayeredMtl d{};
    d.shaderCount = 1;
    d.sortOrder = 2 + i;
    m.layered.Push(d);
    m.layerBlit.Push(MDL_BLIT_NONE);
    m.layerFlags.Push(0);
    m.layerTexArray.Push(0);
    m.layerKey.Push(0);
    m.layerValue.Push(0);
    m.layerOp.Push(0);
    m.layerPath.Push(0);
  }
}

// A cloud record that builds: scale 1 (word 4), lifetimes from 1 to 2 s
// (words 13 and 14), every other word 0.
inline std::array<uint32_t, 22> MdlTestCloud() {
  std::array<uint32_t, 22> cloud = {};
  cloud[4] = MdlTestBits(1.0f);
  cloud[13] = MdlTestBits(1.0f);
  cloud[14] = MdlTestBits(2.0f);
  return cloud;
}

// Adds a lightning of one segment from action point `point` to itself (one
// source and one target).
inline void MdlTestAddLightning(CModelGeometry* g, uint32_t point) {
  MdlLightning l = {};
  l.words[5] = 1;  // segments
  l.words[10] = l.words[11] = 1;
  l.firstSource = uint32_t(g->m_lightningSources.size());
  l.firstTarget = uint32_t(g->m_lightningTargets.size());
  g->m_lightnings.push_back(l);
  g->m_lightningSources.push_back({0, 0, 0, 0, 0, point});
  g->m_lightningTargets.push_back({0, 0, 0, point});
}

// The fixture of the tests that build models: file-id models made from
// expanded descriptions, closed by CloseModels, and the helpers that change a
// loaded model's data and build it again.
class MdlBuiltModelFixture : public MdlModelFixture {
 protected:
  // Closes the models Create made and drops any forced-ready texture state;
  // the test's TearDown calls it before MdlModelFixture::TearDown.
  void CloseModels() {
    for (HandleRec* h : m_handles) HandleClose(h);
    m_handles.clear();
    while (ModelGetTexturesForcedReady() > 0) ModelSetTexturesForcedReady(0);
  }
  // A file-id model of the skeleton and geometry (written once per id).
  HModel Create(uint32_t id, const MdlTestExpandedSkeleton& s, const MdlTestExpandedGeometry& g,
                uint32_t flags = 0, std::vector<std::pair<uint32_t, MdlBytes>> more = {}) {
    static const float origin[3] = {0, 0, 0};
    if (!FileArchiveHasFile(nullptr, id, MDL_STREAM_EXPANDED))
      WriteStream(id, MDL_STREAM_EXPANDED, Image(Build(g), Build(s), std::move(more)));
    HModel model = ModelCreate(IdPath(id).c_str(), origin, flags, nullptr);
    m_handles.push_back(model);
    return model;
  }
  // Gives the loaded geometry `count` one-layer materials when it has none.
  static void SetMaterials(CModelGeometry* g, unsigned count) { MdlTestSetMaterials(g, count); }
  // Builds the model again after the test changed its data.
  static void Rebuild(HModel model) {
    CModel* m = Object(model);
    ModelFreeBuild(m);
    m->m_flags &= ~uint32_t(MODEL_FLAG_BUILT);
    ModelBuild(m);
  }

  std::vector<HandleRec*> m_handles;
};
