// The composite base and monster tests' fixture: the model fixture (device,
// archive, interactive context) with the outside clients' tables reset, and
// writers of main and link model files by file id.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/model/mdlmodel_fixture.h"
#include "krz/composite/composite.h"
#include "krz/composite/cpsbase.h"
#include "krz/composite/cpscache.h"
#include "krz/composite/cpstest_fakes.h"

// The action points the four links hang on.
inline constexpr uint32_t kCpsLinkPoints[4] = {0x0932B878, 0x5F19EA9B, 0x9A20, 0x2AE38F};

class CpsModelTest : public MdlModelFixture {
 protected:
  void SetUp() override {
    MdlModelFixture::SetUp();
    CpsFakesReset();
  }
  void TearDown() override {
    for (HandleRec* h : m_handles) HandleClose(h);
    m_handles.clear();
    CompositeShutdown();
    CpsFakesReset();
    MdlModelFixture::TearDown();
  }
  // A model file as the download leaves it: the expanded stream and a stream 0.
  static void WriteModel(uint32_t id, const MdlTestExpandedSkeleton& s,
                         const MdlTestExpandedGeometry& g) {
    wchar texture[FILE_ID_MAX_PATH];
    FileIdToPath(0x900, texture);
    WriteStream(id, MDL_STREAM_EXPANDED,
                Image(MdlTestBuildOneMaterialGeometry(g), Build(s),
                      {{MDL_CHUNK_TEXTURES, MdlTestBuildStringList({std::u16string(texture)})}}));
    WriteStream(id, 0, MdlBytes(16, 0));
  }
  // A main model's skeleton: bounds `height` units high, scale `scale`, the
  // four link action points.
  static MdlTestExpandedSkeleton MainSkeleton(float height, float scale = 1) {
    MdlTestExpandedSkeleton s = Skeleton();
    std::array<uint8_t, 16> cylinder{};
    const float bounds[3] = {height / 7, height, 0};
    memcpy(cylinder.data() + 4, bounds, sizeof(bounds));
    s.cylinders = {cylinder, cylinder, cylinder};
    s.scale = scale;
    s.flags |= 0x1;  // meant for composing
    for (uint32_t key : kCpsLinkPoints) s.actionPoints.push_back(MdlTestActionPoint(key));
    return s;
  }
  // A link model's geometry with the class flags.
  static MdlTestExpandedGeometry LinkGeometry(uint32_t classFlags) {
    MdlTestExpandedGeometry g = Geometry();
    g.classFlags = classFlags;
    return g;
  }
  static void AddItem(uint32_t item, uint32_t fileId, uint8_t type, uint16_t color = 0,
                      uint8_t material = 0, uint32_t flags = 0) {
    CpsFakes().items[item] = ItemData{fileId, type, material, color, 0, flags, 0};
  }
  // Keeps the handle for the tear-down.
  HandleRec* Keep(HandleRec* handle) {
    m_handles.push_back(handle);
    return handle;
  }
  std::vector<HandleRec*> m_handles;
};
