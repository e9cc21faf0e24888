// The character-creation frame drawn for real over the Direct3D 9 back end and
// compared with its golden per route: the naming state (5) with its title,
// the "StatePrev" and "StateCreate" buttons (the create button disabled, as
// the context is not ready) and the camera help pane with its text and
// picture. The panes of the creation context are least forms that draw
// nothing; the art is patterned test art of the real sizes and the layout
// comes from test forms.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frform.h"
#include "engine/frame/frrect.h"
#include "engine/gr/grtex2d.h"
#include "engine/gr/grtexref.h"
#include "engine/text/text.h"
#include "engine/text/text_testutil.h"
#include "krz/pref/prapi.h"
#include "krz/ui/controls/uictlbtn.h"
#include "krz/ui/game/charcreate/charcreate.h"
#include "krz/ui/game/charcreate/crcontext.h"
#include "krz/ui/ui_pixel_testutil.h"
#include "krz/ui/uiart.h"
#include "krz/ui/uigame_testfakes.h"
#include "platform/d3d9/testlib/golden.h"
#include "testing/testdir.h"

namespace {

enum : uint32_t {
  STR_BACK = 27,
  STR_NEXT = 28,
  STR_TITLE = 348,
  STR_STATE_NAME = 365,
  STR_CAMERA_HELP = 438,
  STR_CREATE = 447,
};
constexpr uint32_t kArtCameraHelp = 175120;

// Pane codes of the naming state.
enum : int32_t {
  PANE_CAMERA_HELP = 2,
  PANE_DOLL = 4,
  PANE_NAME = 6,
  PANE_STATE = 9,
  PANE_STATE_CREATE = 11,
  PANE_STATE_NEXT = 12,
  PANE_STATE_PREV = 13,
  PANE_STATE_TITLE = 14,
};

// One string file of language 0: the frame's texts, a dash elsewhere.
void UseStrings() {
  std::vector<std::u16string> texts(450, u"-");
  texts[STR_BACK] = u"Back";
  texts[STR_NEXT] = u"Next";
  texts[STR_TITLE] = u"Character Creation";
  texts[STR_STATE_NAME] = u"Name Your Character";
  texts[STR_CAMERA_HELP] = u"Drag with the right mouse button to turn the camera.";
  texts[STR_CREATE] = u"Create";
  std::string records;
  for (const std::u16string& text : texts) records += RecordUtf16(text);
  const std::string dir = TestMakeDir("ui_charcreate_pixel_strings");
  TestWriteFile(dir + "/0.dat", records);
  TextSetDownloadFunc([](uint32_t) {}, uint32_t(texts.size()));
  const std::u16string path = TestWidePath(dir + "/0.dat");
  const wchar* paths[] = {path.c_str()};
  TextSetLanguageFiles(0, 1, paths);
}

// The designed layouts of the naming state and of the camera help pane, as
// the downloaded form files give them (test positions).
void RegisterForms(FrameId root) {
  const FrameId holder = FrameCreate(root, FRAME_STYLE_HIDDEN, 90, FrameDefProc, 0, nullptr);
  const FrameFormControl state[] = {
      {PANE_STATE, 0, 0, 1024, 64, FRAME_FORM_LEFT | FRAME_FORM_RIGHT | FRAME_FORM_TOP, 0, 0},
      {PANE_STATE_TITLE, 312, 16, 400, 32, FRAME_FORM_TOP, 0, 0},
      {PANE_DOLL, 0, 64, 1024, 600, FRAME_FORM_LEFT | FRAME_FORM_RIGHT | FRAME_FORM_TOP, 0, 0},
      {PANE_CAMERA_HELP, 744, 96, 240, 232, FRAME_FORM_RIGHT | FRAME_FORM_TOP, 0, 0},
      {PANE_NAME, 362, 600, 300, 40, FRAME_FORM_BOTTOM, 0, 0},
      {PANE_STATE_PREV, 40, 700, 160, 36, FRAME_FORM_LEFT | FRAME_FORM_BOTTOM, 0, 0},
      {PANE_STATE_CREATE, 824, 700, 160, 36, FRAME_FORM_RIGHT | FRAME_FORM_BOTTOM, 0, 0},
  };
  FrameRegisterForm(holder, u"CharCreate-StateName", 1024, 768, int32_t(std::size(state)), state);
  const FrameFormControl help[] = {
      {0, 16, 16, 208, 48, FRAME_FORM_LEFT | FRAME_FORM_TOP, 0, 0},
      {1, 88, 64, 64, 128, FRAME_FORM_TOP, 0, 0},
  };
  FrameRegisterForm(holder, u"CharCreate-CameraHelp", 240, 232, int32_t(std::size(help)), help);
  FrameDestroy(holder);
}

class CharCreatePixel : public UiPixelFixture {
 protected:
  void SetUp() override {
    UiPixelFixture::SetUp();
    PrefInitialize();
    UseStrings();
    GameFakesReset();
    RegisterForms(m_root);
  }
  void WriteArt() override {
    Write(UI_ART_FILE_PANEL, UiPixelFrameArt({128, 128}, 6, 0xFF8090A0u, 0xC0202830u));
    Write(UI_CTL_ART_BTN_UP, UiPixelFrameArt({32, 32}, 3, 0xFFB09060u, 0xFF604830u));
    Write(UI_CTL_ART_BTN_DOWN, UiPixelFrameArt({32, 32}, 3, 0xFF806040u, 0xFF402818u));
    Write(UI_CTL_ART_BTN_DISABLED, UiPixelFrameArt({32, 32}, 3, 0xFF707070u, 0xFF404040u));
    Write(UI_CTL_ART_BTN_DEFAULT_UP, UiPixelFrameArt({32, 32}, 3, 0xFFD0B040u, 0xFF705818u));
    Write(UI_CTL_ART_BTN_DEFAULT_DOWN, UiPixelFrameArt({32, 32}, 3, 0xFFA08830u, 0xFF504010u));
    Write(UI_CTL_ART_BTN_HOVER, UiPixelFrameArt({32, 32}, 2, 0x80FFFFE0u, 0x30FFFFFFu));
    Write(UI_CTL_ART_BTN_CHECK_IMAGES, UiPixelFrameArt({128, 32}, 2, 0xFF506070u, 0xFF404850u));
    Write(UI_CTL_ART_BTN_SMALL_UP, UiPixelFrameArt({32, 32}, 2, 0xFFB09060u, 0xFF604830u));
    Write(UI_CTL_ART_BTN_SMALL_DOWN, UiPixelFrameArt({32, 32}, 2, 0xFF806040u, 0xFF402818u));
    Write(UI_CTL_ART_BTN_SMALL_DISABLED, UiPixelFrameArt({32, 32}, 2, 0xFF707070u, 0xFF404040u));
    // The title's banner.
    Write(UI_CTL_ART_BANNER_TEXT, UiPixelFrameArt({512, 32}, 4, 0xFFC0A060u, 0xFF403020u));
    // The camera help picture: a mouse outline on blue, a light diagonal so
    // its orientation shows.
    Write(kArtCameraHelp, UiPixelDds({64, 128}, [](uint32_t x, uint32_t y) {
            if (x == y / 2) return 0xFFF0F0F0u;
            const bool body = x >= 12 && x < 52 && y >= 24 && y < 112;
            const bool rightButton = body && x >= 32 && y < 56;
            return rightButton ? 0xFFE04040u : body ? 0xFFC0C0C0u : 0xFF304880u;
          }));
  }
};

}  // namespace

// The naming state as the player reaches it: five steps forward from the
// chapter selection.
TEST_F(CharCreatePixel, TheNamingStateWithItsButtonsAndTheCameraHelp) {
  const CharCreateParam param{0, 0};
  const FrameId frame = FrameCreate(m_root, 0x80, 3, CharCreateFrameProc, uintptr_t(&param), nullptr);
  ASSERT_TRUE(frame);
  FrameSetRect(frame, {0, 0}, {float(kWidth), float(kHeight)});
  for (int step = 0; step < 5; ++step) {
    ASSERT_TRUE(FrameGetChild(frame, PANE_STATE_NEXT)) << step;
    FrameNotifyParent(FrameGetChild(frame, PANE_STATE_NEXT), 6, 0, 0);
  }
  ASSERT_TRUE(FrameIsVisible(FrameGetChild(frame, PANE_CAMERA_HELP)));
  ASSERT_TRUE(FrameIsVisible(FrameGetChild(frame, PANE_STATE_CREATE)));
  ASSERT_FALSE(FrameIsEnabled(FrameGetChild(frame, PANE_STATE_CREATE)));
  ASSERT_FALSE(FrameIsVisible(FrameGetChild(frame, PANE_STATE_NEXT)));
  // The texts decode from the string file on the text workers.
  for (int i = 0; i < 50; ++i) {
    TextUpdate(16);
    std::vector<uint32_t> argb;
    DrawOnce(&argb);
  }
  // The camera help picture's texture (made by the pane, flags 48) loads
  // once prepared, as a drawn frame prepares it.
  wchar path[FILE_ID_MAX_PATH];
  FileIdToPath(kArtCameraHelp, path);
  HGrTexture texture = GrTextureCreateFromFile(path, 48);
  GrTextureRefPrepare(GrTextureRefFromHandle(texture));
  HandleClose(texture);
  for (int i = 0; i < 100 && GrTextureFilePendingCount(); ++i) {
    std::vector<uint32_t> argb;
    DrawOnce(&argb);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  FrRectLayoutPass();
  const std::vector<uint8_t> rgba = Draw(0, 0, float(kWidth), float(kHeight));
  EXPECT_EQ(GoldenCheck(KRZ_UI_GOLDEN_DIR, d3d9::testing::RouteKey(), "charcreate_state_name", rgba,
                        kWidth, kHeight),
            "");
  FrameDestroy(frame);
}
