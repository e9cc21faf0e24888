// The UI helpers drawn for real over the Direct3D 9 back end, against goldens:
// the loading screen's first state, a map picture in its panel with its
// caption, and a guild cape from a test design. The art is test-written images
// in the default archive; the texts come from a test string file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "engine/frame/frameint.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frform.h"
#include "engine/frame/frmodel.h"
#include "engine/frame/frrect.h"
#include "engine/gr/grtex2d.h"
#include "engine/gr/grtexref.h"
#include "engine/text/text.h"
#include "engine/text/text_testutil.h"
#include "krz/const/constdata.h"
#include "krz/ui/controls/uictlpanel.h"
#include "krz/ui/controls/uictlprogress.h"
#include "krz/ui/loading/ldframe.h"
#include "krz/ui/ui_pixel_testutil.h"
#include "krz/ui/uiart.h"
#include "krz/ui/uihelp_testfakes.h"
#include "krz/ui/uimapimage.h"
#include "krz/ui/uitabard.h"
#include "platform/d3d9/testlib/golden.h"
#include "testing/testdir.h"

namespace {

constexpr uint32_t kMap = 12, kRegion = 9, kRegionFile = 164516, kNameText = 690;
constexpr uint32_t kMapPicture = 5555;

class UiHelpPixel : public UiPixelFixture {
 protected:
  void SetUp() override {
    HelpFakesReset();
    m_maps.assign(size_t(CONST_MISSION_MAPS) * CONST_MISSION_CLIENT_BYTES, 0);
    uint8_t* map = &m_maps[size_t(kMap) * CONST_MISSION_CLIENT_BYTES];
    map[4 * 2] = kRegion;
    map[4 * 5] = kMapPicture & 0xFF;
    map[4 * 5 + 1] = kMapPicture >> 8;
    map[4 * 29] = kNameText & 0xFF;
    map[4 * 29 + 1] = kNameText >> 8;
    ConstDataOverrideForTest(CONST_TABLE_MISSION_CLIENT, m_maps.data());
    UiPixelFixture::SetUp();
    UseStrings();
  }
  void TearDown() override {
    UiArtRelease();
    UiPixelFixture::TearDown();
    ConstDataOverrideForTest(CONST_TABLE_MISSION_CLIENT, nullptr);
  }
  void WriteArt() override {
    // The region picture: sky over hills, with a light diagonal so that its
    // orientation shows.
    Write(kRegionFile, UiPixelDds({64, 32}, [](uint32_t x, uint32_t y) {
            if (x / 2 == y) return 0xFFF0F0C0u;
            return y < 12 ? 0xFF4070B0u + (y << 1) : y < 24 - x / 8 ? 0xFF507040u : 0xFF304020u;
          }));
    // The foot banner (child 8) and the loading banner strip (child 0).
    Write(UI_ART_FILE_LOADING_BANNER, UiPixelDds({64, 32}, [](uint32_t x, uint32_t y) {
            const uint32_t r = x * 4, b = y < 16 ? 0x80u : 0x20u;
            return 0xFF000000u | r << 16 | 0x40u << 8 | b;
          }));
    Write(205453, UiPixelDds({8, 32}, [](uint32_t, uint32_t y) {
            return y < 2 ? 0xFFE0C080u : 0xC0201810u;
          }));
    // The action bar's fill sources and frame.
    for (uint32_t i = 0; i < UI_CTL_PROGRESS_ACTION_SKINS; ++i)
      Write(UI_CTL_PROGRESS_ART_ACTION[i], UiPixelDds({256, 16}, [](uint32_t x, uint32_t) {
              return x < 180 ? 0xFFD0A030u : 0xFF302010u;
            }));
    Write(UI_CTL_PROGRESS_ART_ACTION_FRAME, UiPixelFrameArt({32, 32}, 3, 0xFFC0A060u, 0));
    // The map picture and the panel overlay.
    // The map picture: a checker with a see-through band across the middle,
    // where the caption (under the picture) shows.
    Write(kMapPicture, UiPixelDds({64, 64}, [](uint32_t x, uint32_t y) {
            if (y >= 28 && y < 36) return 0x00000000u;
            return (x / 16 + y / 16) % 2 ? 0xFF3C6E3Cu : 0xFF8C7850u;
          }));
    Write(UI_CTL_PANEL_ART_OVERLAY, UiPixelFrameArt({32, 32}, 4, 0xFFB09060u, 0));
    // The cape's overlay.
    // The cape's overlay: white with darker folds, modulating the cape.
    Write(107270, UiPixelDds({16, 16}, [](uint32_t x, uint32_t) {
            return x % 8 < 2 ? 0xFFA0A0A0u : 0xFFFFFFFFu;
          }));
  }
  // Texts 680 (status), 686, 690 (the map name) and 691 (the caption).
  void UseStrings() {
    std::string strings;
    for (uint32_t id = 0; id < 700; ++id) {
      const std::u16string text = id == 680   ? u"Connecting"
                                  : id == 690 ? u"Harbour Outpost"
                                  : id == 691 ? u"Destination"
                                              : u"";
      strings += RecordUtf16(text);
    }
    TestWriteFile(m_dir + "/strings.dat", strings);
    m_stringPath = TestWidePath(m_dir + "/strings.dat");
    const wchar* paths[1] = {m_stringPath.c_str()};
    TextSetDownloadFunc([](uint32_t) {}, 700);
    TextSetLanguageFiles(0, 1, paths);
  }
  // Draws a first frame (which makes the foot banner's texture), prepares that
  // texture, then draws until the file textures have loaded.
  std::vector<uint8_t> DrawLoaded(float x, float y, float w, float h) {
    std::vector<uint32_t> argb;
    for (int i = 0; i < 10; ++i) {
      TextUpdate(16);
      DrawOnce(&argb);
    }
    wchar path[FILE_ID_MAX_PATH];
    FileIdToPath(UI_ART_FILE_LOADING_BANNER, path);
    HGrTexture texture = GrTextureCreateFromFile(path, FRAME_ART_TEXTURE_FLAGS);
    GrTextureRefPrepare(GrTextureRefFromHandle(texture));
    HandleClose(texture);
    return Draw(x, y, w, h);
  }

  std::vector<uint8_t> m_maps;
  std::u16string m_stringPath;
};

}  // namespace

// The loading screen as the Game frame creates it: the region picture, the
// map's name placed by the "Loading" form, the bar at 0, text 680 and the
// foot banner.
TEST_F(UiHelpPixel, TheLoadingScreenFirstState) {
  const FrameFormControl controls[2] = {
      {1, 16, 16, 240, 20, FRAME_FORM_LEFT | FRAME_FORM_TOP, 0, 0},
      {3, 0, 300, 1024, 40, FRAME_FORM_LEFT | FRAME_FORM_RIGHT | FRAME_FORM_TOP, 0, 0},
  };
  FrameRegisterForm(m_root, u"Loading", 1024, 768, 2, controls);
  const LdFrameCreateParam p{kMap, 0, 1};
  const FrameId loading = FrameCreate(m_root, 0, 0, LdFrameProc, uintptr_t(&p), nullptr);
  FrameSetRect(loading, {0, 0}, {float(kWidth), float(kHeight)});
  const std::vector<uint8_t> rgba = DrawLoaded(0, 0, float(kWidth), float(kHeight));
  EXPECT_EQ(GoldenCheck(KRZ_UI_GOLDEN_DIR, d3d9::testing::RouteKey(), "loading_screen", rgba,
                        kWidth, kHeight),
            "");
  FrameDestroy(loading);
}

// The picture and its caption fill the control; the caption lies under the
// picture and shows through its see-through band.
TEST_F(UiHelpPixel, AMapPictureInItsPanelWithItsCaption) {
  constexpr float x = 100, y = 100, w = 256, h = 256;
  const FrameId map = FrameCreate(m_root, 0, 3, UiCtlMapImageProc, kMap, nullptr);
  FrameSetRect(map, {x, y}, {w, h});
  const std::vector<uint8_t> rgba = DrawLoaded(x, y, w, h);
  EXPECT_EQ(GoldenCheck(KRZ_UI_GOLDEN_DIR, d3d9::testing::RouteKey(), "map_picture", rgba,
                        uint32_t(w), uint32_t(h)),
            "");
  FrameDestroy(map);
}

TEST_F(UiHelpPixel, AGuildCapeFromATestDesign) {
  g_help.realTextures = true;
  constexpr float x = 200, y = 200, w = 128, h = 192;
  const uint32_t design[7] = {3, 0x52, 0x13, 2, 5, 17, 0};
  const UiTabardSet set{2, design};
  const FrameId cape =
      FrameCreate(m_root, UI_TABARD_STYLE_OVERLAY, 4, UiTabardProc, uintptr_t(&set), nullptr);
  FrameSetRect(cape, {x, y}, {w, h});
  const std::vector<uint8_t> rgba = DrawLoaded(x, y, w, h);
  EXPECT_EQ(GoldenCheck(KRZ_UI_GOLDEN_DIR, d3d9::testing::RouteKey(), "guild_cape", rgba,
                        uint32_t(w), uint32_t(h)),
            "");
  FrameDestroy(cape);
}
