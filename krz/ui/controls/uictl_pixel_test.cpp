// The product controls drawn for real over the Direct3D 9 back end (the
// stand-in behind an offscreen SDL window), read back and compared with their
// golden per route. The art is patterned test art of the real art sizes,
// written by the test into the default archive under the art's content file
// ids: nine-slice frames with a light edge a few texels wide round a darker
// inside, image strips whose images differ, stretched art with a band. At
// 1024 x 768 one UI unit is one pixel.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "engine/frame/frapi.h"
#include "engine/frame/frnonclient.h"
#include "engine/frame/frrect.h"
#include "engine/text/text.h"
#include "engine/text/text_testutil.h"
#include "krz/pref/prapi.h"
#include "krz/ui/controls/uictlart.h"
#include "krz/ui/controls/uictldlg.h"
#include "krz/ui/ui_pixel_testutil.h"
#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/testlib/golden.h"
#include "testing/testdir.h"

namespace {

// An image strip: images of side `image` across the art, each its own
// colour with a light diagonal so the image is seen to be the right one.
std::string StripArt(ImgDims dims, uint32_t image, const std::vector<uint32_t>& colours) {
  return UiPixelDds(dims, [=](uint32_t x, uint32_t y) {
    const uint32_t index = (y / image) * (dims.x / image) + x / image;
    if (x % image == y % image) return 0xFFF0F0F0u;
    return index < colours.size() ? colours[index] : 0xFFFF00FFu;
  });
}

// The texts of the tests, string ids 0 up, in one string file of language 0
// registered once per process.
const std::vector<std::u16string> kStrings = {
    u"Options",  // 0: the dialog's title
    u"O",        // 1: its hot key
};
enum : uint32_t { STR_OPTIONS = 0, STR_OPTIONS_KEY = 1 };

void UseStrings() {
  static bool s_done = false;
  if (s_done) return;
  s_done = true;
  std::string records;
  for (const std::u16string& text : kStrings) records += RecordUtf16(text);
  const std::string dir = TestMakeDir("uictl_pixel_strings");
  TestWriteFile(dir + "/0.dat", records);
  TextSetDownloadFunc([](uint32_t) {}, uint32_t(kStrings.size()));
  static const std::u16string path = TestWidePath(dir + "/0.dat");
  const wchar* paths[] = {path.c_str()};
  TextSetLanguageFiles(0, 1, paths);
}

// The coded string of a string id.
std::u16string Id(uint32_t id) {
  Words words = ValueWords(id, false);
  words.push_back(0);
  return Coded(words);
}

class UiCtlPixel : public UiPixelFixture {
 protected:
  void SetUp() override {
    UiPixelFixture::SetUp();
    // The preferences on their defaults (the dialog's close key reads one).
    PrefInitialize();
    UseStrings();
  }
  void WriteArt() override {
    // The dialog frame: see-through body insides so the tint shows, a
    // brighter title strip, distinct edges per art.
    Write(UI_CTL_DLG_ART_FRAME, UiPixelFrameArt({128, 128}, 6, 0xFF8090A0u, 0xC0202830u));
    Write(UI_CTL_DLG_ART_TITLE, UiPixelFrameArt({128, 32}, 3, 0xFFC0A060u, 0xFF403020u));
    Write(UI_CTL_DLG_ART_BODY, UiPixelFrameArt({128, 128}, 6, 0xFF8090A0u, 0xC0202830u));
    Write(UI_CTL_DLG_ART_BODY_TINTED, UiPixelFrameArt({128, 128}, 6, 0xFFA0A0A0u, 0x00000000u));
    Write(UI_CTL_DLG_ART_BODY_RESIZE_H, UiPixelFrameArt({128, 128}, 6, 0xFF80A080u, 0xC0202830u));
    Write(UI_CTL_DLG_ART_BODY_RESIZE_V, UiPixelFrameArt({128, 128}, 6, 0xFFA08080u, 0xC0202830u));
    Write(UI_CTL_DLG_ART_BODY_RESIZE, UiPixelFrameArt({128, 128}, 6, 0xFF8080A0u, 0xC0202830u));
    // The close box: normal, hover, pressed and a spare image.
    Write(UI_CTL_ART_CLOSE_BOX,
          StripArt(UI_CTL_CLOSE_BOX_ART, 16, {0xFF903030u, 0xFFC04040u, 0xFF601010u, 0xFF303030u}));
  }
  // Steps the text service until the frame's title and hot key are decoded.
  static bool DecodeTitle(FrameId id) {
    for (int i = 0; i < 2000; ++i) {
      if (*FrameGetTitle(id) && *FrameGetHotkeyText(id)) return true;
      TextUpdate(1);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }
  static std::string Golden(const std::string& name, const std::vector<uint8_t>& rgba, float w,
                            float h) {
    return GoldenCheck(KRZ_UI_CONTROLS_GOLDEN_DIR, d3d9::testing::RouteKey(), name, rgba,
                       uint32_t(w), uint32_t(h));
  }
};

uintptr_t PlainProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return FrameDefProc(hdr, param, reply);
}

// A 320 x 200 resizable, closable dialog with a title bar, its title with a
// hot key, and a tint; the area taken includes the decoration round it.
TEST_F(UiCtlPixel, ATintedDialogWithTitleAndHotKey) {
  constexpr float x = 200, y = 200, w = 320, h = 200;
  FrameId dlg = FrameCreate(0, 0, 0, PlainProc, 0, nullptr);
  FrameSetRect(dlg, {x, y}, {w, h});
  FrameAddClass(dlg, UiCtlDlgProc, 0x59);
  FrameSetTitle(dlg, Id(STR_OPTIONS).c_str());
  FrameSetHotkeyText(dlg, Id(STR_OPTIONS_KEY).c_str());
  ASSERT_TRUE(DecodeTitle(dlg));
  UiCtlSetTint(dlg, 0x80305070u);
  const std::vector<uint8_t> rgba = Draw(x - 8, y - 8, w + 16, h + 24);
  EXPECT_EQ(Golden("dialog_tinted", rgba, w + 16, h + 24), "");
  FrameDestroy(dlg);
}

}  // namespace
