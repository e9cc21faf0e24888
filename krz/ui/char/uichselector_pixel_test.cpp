// The slot selector drawn for real: the strip along its bottom and three
// cards (two characters' portraits in front of their regions' pictures, one
// empty slot with the plain card art) at a fixed carousel time. The
// characters are the composite test player (a column of parts striped orange
// and cream, composed by the frame's composite update) in the character
// light.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frameint.h"
#include "engine/gr/dx9/dx9_testutil.h"
#include "engine/gr/grdevice.h"
#include "engine/gr/grtex2d.h"
#include "engine/gr/grtexture.h"
#include "engine/model/mdlobject.h"
#include "engine/model/mdltex.h"
#include "engine/model/model.h"
#include "krz/char/charcli.h"
#include "krz/composite/composite.h"
#include "krz/composite/data/cpsdata.h"
#include "krz/composite/testlib/cpstestlib.h"
#include "krz/composite/testlib/cpstestmodels.h"
#include "krz/const/constdata.h"
#include "krz/ui/char/uichmodel.h"
#include "krz/ui/uicharmodel.h"
#include "krz/ui/char/uichselector.h"
#include "krz/ui/char/uichsummary.h"
#include "krz/ui/ui_pixel_testutil.h"
#include "krz/ui/uiart.h"
#include "platform/d3d9/testlib/golden.h"

namespace {

// The default picture (card, strip, region 0) and the pictures of regions 5 and 9.
constexpr uint32_t kDefaultArt = 134761, kRegion5Art = 134763, kRegion9Art = 164516;
// The test player's files and its two part textures.
constexpr uint32_t kSkeleton = 0x7200, kParts = 0x7210, kOrange = 0x7230, kCream = 0x7231;

GcCharacter Record(const char16_t* name, uint32_t map) {
  GcCharacter r = {};
  for (unsigned i = 0; i < 20 && name[i]; ++i) r.name[i] = name[i];
  UiChSummary summary;
  summary.mapId = map;
  TArray<uint8_t> bytes;
  summary.Pack(&bytes);
  r.summaryBytes = bytes.Count();
  memcpy(r.summary, bytes.Data(), bytes.Count());
  return r;
}

void PrepareFile(uint32_t file, uint32_t flags) {
  wchar path[FILE_ID_MAX_PATH];
  FileIdToPath(file, path);
  HGrTexture texture = GrTextureCreateFromFile(path, flags);
  GrTextureRefPrepare(GrTextureRefFromHandle(texture));
  HandleClose(texture);
}

class UiChSelectorPixel : public UiPixelFixture {
 protected:
  void SetUp() override {
    // Maps 100 and 101 lie in regions 5 and 9.
    m_maps.assign(size_t(CONST_MISSION_MAPS) * CONST_MISSION_CLIENT_BYTES, 0);
    const uint32_t regions[2][2] = {{100, 5}, {101, 9}};
    for (const auto& r : regions) memcpy(&m_maps[r[0] * CONST_MISSION_CLIENT_BYTES + 8], &r[1], 4);
    ConstDataOverrideForTest(CONST_TABLE_MISSION_CLIENT, m_maps.data());
    UiPixelFixture::SetUp();
  }
  void TearDown() override {
    if (m_root) FrameDestroy(m_root);
    m_root = 0;
    for (UiChModel* model : m_models) model->Release();
    m_models.clear();
    if (m_light) UiCharLightRelease();
    while (ModelGetTexturesForcedReady() > 0) ModelSetTexturesForcedReady(0);
    CompositeDataFree();
    UiArtRelease();
    // The model module's caches go with the test (closed models wait in the
    // unused list with their textures), before the device closes.
    ModelShutdown();
    EXPECT_EQ(ModelGetLiveCount(), 0u);
    EXPECT_EQ(GrTextureFilePendingCount(), 0u);
    UiPixelFixture::TearDown();
    ConstDataOverrideForTest(CONST_TABLE_MISSION_CLIENT, nullptr);
  }
  void WriteArt() override {
    // The strip: a gradient over its 512 columns with a light last band, so
    // the ends, the mirror and the stretched column show.
    Write(kDefaultArt, UiPixelDds({512, 256}, [](uint32_t x, uint32_t y) {
            if (x >= 500) return 0xFFF0E0A0u;
            return 0xFF000000u | (x / 2) << 16 | (y / 2) << 8 | 0x40u;
          }));
    Write(kRegion5Art, UiPixelDds({64, 64}, [](uint32_t x, uint32_t y) {
            return (x / 8 + y / 8) % 2 ? 0xFF2060A0u : 0xFF3070B0u;
          }));
    Write(kRegion9Art, UiPixelDds({64, 64}, [](uint32_t x, uint32_t y) {
            return (x / 8 + y / 8) % 2 ? 0xFF20A060u : 0xFF30B070u;
          }));
    // The carousel's border and glow.
    Write(164397, UiPixelDds({64, 16}, [](uint32_t x, uint32_t) {
            return x < 32 ? 0xFFFFD060u : 0xFF806020u;
          }));
    Write(164307, UiPixelDds({32, 32}, [](uint32_t, uint32_t) { return 0xFF60A0FFu; }));
    Write(kOrange, UiPixelDds({16, 16}, [](uint32_t, uint32_t) { return 0xFFE07020u; }));
    Write(kCream, UiPixelDds({16, 16}, [](uint32_t, uint32_t) { return 0xFFF0E0C0u; }));
    const uint32_t partTextures[2] = {kOrange, kCream};
    MdlTestLitCylinderOptions body;
    body.height = 40;
    body.texture = kOrange;
    for (const CpsTestModelFile& f : CpsTestPlayerModelFiles(kSkeleton, kParts, body, partTextures)) {
      HFile file = FileOpenArchiveId(nullptr, f.file, uint8_t(f.stream), FILE_OPEN_WRITE, nullptr);
      ASSERT_NE(file, nullptr);
      FileWrite(file, f.bytes.data(), unsigned(f.bytes.size()));
      HandleClose(file);
    }
  }
  // A character of the test player, placed 20 units up so that the top of
  // its column stands at the portrait's look point (the test skeleton has no
  // head point).
  UiChModel* Character() {
    auto* model = new UiChModel;
    model->AddRef();
    const float position[3] = {0, 0, -20}, forward[3] = {0, 1, 0};
    model->SetPlacement(position, forward);
    model->SetAppearance(CharCliAppearanceEncodeSlot(3, 1));
    m_models.push_back(model);
    return model;
  }
  std::vector<uint8_t> m_maps;
  std::vector<UiChModel*> m_models;
  bool m_light = false;
};

TEST_F(UiChSelectorPixel, ThreeCardsWithTwoPortraits) {
  if (!(GrDeviceGetMetric(nullptr, GR_METRIC_CAPS) & 0x80000)) GTEST_SKIP() << "no render targets";
  const FrameId selector = FrameCreate(0, 0, 21, UiChSelectorFrameProc, 0, u"Selector");
  FrameSetRect(selector, {0, 0}, {float(kWidth), 256});
  FrRectLayoutPass();
  const std::vector<uint8_t> data = CpsTestBuild(CpsTestPlayerData(kSkeleton, kParts));
  ASSERT_TRUE(CompositeDataParse(data.data(), unsigned(data.size())));
  UiCharLightAcquire();
  m_light = true;
  ModelSetTexturesForcedReady(1);
  UiChModel* models[2] = {Character(), Character()};
  const GcCharacter anna = Record(u"Anna", 100), bert = Record(u"Bert", 101);
  UiChSelectorAddMsg adds[3] = {{&anna, models[0]}, {nullptr, nullptr}, {&bert, models[1]}};
  for (UiChSelectorAddMsg& add : adds)
    FrameSendMessage(selector, UI_CH_SELECTOR_MSG_ADD, &add, nullptr);
  // The region pictures are read only by the portraits' own draws, the
  // border and glow of the card not selected by nobody: have them ready.
  PrepareFile(kRegion5Art, 64);
  PrepareFile(kRegion9Art, 64);
  PrepareFile(164397, 32);
  PrepareFile(164307, 0);
  // The fixed carousel time: 40 frames of 0.1 s, each rendering the portraits.
  // The pregame's frame composes, animates and lights the models before the
  // portraits render them.
  for (int f = 0; f < 40; ++f) {
    CompositeUpdate();
    for (UiChModel* model : models) {
      TArray<HGrModel> list;
      model->Update(0.1f, &list);
      UiCharLightApply(list.Count(), list.Data());
    }
    FrameMsgLayoutDone done{0.1f};
    CMsg::Broadcast(FRAME_MSG_LAYOUT_DONE, &done, nullptr);
    // The textures the first frames ask for load before the next frame.
    dx9test::WaitForTextureFiles(GrTextureFileFrameStep);
  }
  ASSERT_EQ(GrTextureFilePendingCount(), 0u);
  const std::vector<uint8_t> rgba = Draw(0, 0, float(kWidth), 256);
  EXPECT_EQ(GoldenCheck(KRZ_UI_CHAR_GOLDEN_DIR, d3d9::testing::RouteKey(), "selector_strip", rgba,
                        kWidth, 256),
            "");
  FrameDestroy(selector);
}

}  // namespace
