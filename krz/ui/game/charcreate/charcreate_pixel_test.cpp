// The character-creation frame drawn for real over the Direct3D 9 back end and
// compared with its goldens per route: the wizard's first state (the chapter
// carousel with its three cards, the state bar, the title, "StateCancel" and
// "StateNext"), and the naming state (5) with its title, the name pane, the
// "StatePrev" and "StateCreate" buttons (the create button disabled, as the
// context is not ready) and the camera help pane with its text and picture.
// The doll, appearance and colour panes are plain frames that draw nothing
// (cr_testfakes_panes.cpp);
// the art is patterned test art of the real sizes and the layout comes from
// test forms.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/time.h"
#include "engine/frame/frameint.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frcontent.h"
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
#include "krz/ui/game/charcreate/crdownload.h"
#include "krz/ui/game/charcreate/crstate.h"
#include "krz/const/constappearance.h"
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
  STR_STATE_CHAPTER = 362,
  STR_NAME_LABEL = 359,
  STR_CAMERA_HELP = 438,
  STR_CREATE = 447,
};
constexpr uint32_t kArtCameraHelp = 175120;
// The carousel's selected-card border and glow.
constexpr uint32_t kArtCardBorder = 164397, kArtCardGlow = 164307;

// Pane codes of the naming state.
enum : int32_t {
  PANE_CAMERA_HELP = 2,
  PANE_CHAPTER = 3,
  PANE_DOLL = 4,
  PANE_NAME = 6,
  PANE_STATE = 9,
  PANE_STATE_CANCEL = 10,
  PANE_STATE_CREATE = 11,
  PANE_STATE_NEXT = 12,
  PANE_STATE_PREV = 13,
  PANE_STATE_TITLE = 14,
};

// One string file of language 0: the frame's texts, a dash elsewhere.
void UseStrings() {
  std::vector<std::u16string> texts(41850, u"-");
  texts[STR_STATE_CHAPTER] = u"Choose a Chapter";
  texts[STR_NAME_LABEL] = u"Name";
  const char16_t* labels[6] = {u"Chapter", u"Profession", u"Sex", u"Appearance", u"Body", u"Name"};
  for (uint32_t state = 0; state < 6; ++state) texts[CrStateLabelText(state)] = labels[state];
  texts[ConstChapterGetCardNameId(1)] = u"Chapter One";
  texts[ConstChapterGetCardNameId(2)] = u"Chapter Two";
  texts[ConstChapterGetCardNameId(3)] = u"Chapter Three";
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
      {PANE_STATE, 0, 632, 1024, 64, FRAME_FORM_LEFT | FRAME_FORM_RIGHT | FRAME_FORM_BOTTOM, 0, 0},
      {PANE_STATE_TITLE, 312, 16, 400, 32, FRAME_FORM_TOP, 0, 0},
      {PANE_DOLL, 0, 64, 1024, 560, FRAME_FORM_LEFT | FRAME_FORM_RIGHT | FRAME_FORM_TOP, 0, 0},
      {PANE_CAMERA_HELP, 744, 96, 240, 232, FRAME_FORM_RIGHT | FRAME_FORM_TOP, 0, 0},
      {PANE_NAME, 312, 340, 400, 280, FRAME_FORM_BOTTOM, 0, 0},
      {PANE_STATE_PREV, 40, 700, 160, 36, FRAME_FORM_LEFT | FRAME_FORM_BOTTOM, 0, 0},
      {PANE_STATE_CREATE, 824, 700, 160, 36, FRAME_FORM_RIGHT | FRAME_FORM_BOTTOM, 0, 0},
  };
  FrameRegisterForm(holder, u"CharCreate-StateName", 1024, 768, int32_t(std::size(state)), state);
  const FrameFormControl chapter[] = {
      {PANE_STATE, 0, 632, 1024, 64, FRAME_FORM_LEFT | FRAME_FORM_RIGHT | FRAME_FORM_BOTTOM, 0, 0},
      {PANE_STATE_TITLE, 312, 16, 400, 32, FRAME_FORM_TOP, 0, 0},
      {PANE_CHAPTER, 0, 64, 1024, 560, FRAME_FORM_LEFT | FRAME_FORM_RIGHT | FRAME_FORM_TOP, 0, 0},
      {PANE_STATE_CANCEL, 40, 700, 160, 36, FRAME_FORM_LEFT | FRAME_FORM_BOTTOM, 0, 0},
      {PANE_STATE_NEXT, 824, 700, 160, 36, FRAME_FORM_RIGHT | FRAME_FORM_BOTTOM, 0, 0},
  };
  FrameRegisterForm(holder, u"CharCreate-StateChapterSelection", 1024, 768, int32_t(std::size(chapter)),
                    chapter);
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
    // The state bar's banner, state images (a done mark, a state disc) and
    // the current state's label background.
    Write(UI_ART_FILE_BANNER, UiPixelFrameArt({256, 64}, 4, 0xFF506878u, 0xFF203040u));
    Write(CR_STATE_ART_IMAGES, UiPixelDds({64, 64}, [](uint32_t x, uint32_t y) {
            const uint32_t cx = x % 32, cy = y % 32, image = (y / 32) * 2 + x / 32;
            const bool inside = (cx - 16) * (cx - 16) + (cy - 16) * (cy - 16) < 144;
            if (image == 1 && inside && cx + 3 > cy && cx < cy + 3) return 0xFF40E040u;
            return inside ? 0xFFC0B080u : 0xFF203040u;
          }));
    Write(CR_STATE_ART_LABEL, UiPixelFrameArt({64, 64}, 4, 0xFFE0C070u, 0xFF604820u));
    // The doll's download icons (nothing downloads: the list is made, never drawn).
    Write(CR_DOWNLOAD_ART_ICONS, UiPixelFrameArt({144, 18}, 2, 0xFF8090A0u, 0xFF303840u));
    Write(kArtCardBorder, UiPixelDds({64, 16}, [](uint32_t x, uint32_t) {
            return x < 32 ? 0xFFFFD060u : 0xFF806020u;
          }));
    Write(kArtCardGlow, UiPixelDds({32, 32}, [](uint32_t, uint32_t) { return 0xFF60A0FFu; }));
    // The name creator's drop list, edit box and rule line images.
    for (uint32_t file : {134715u, 134713u, 300838u})
      Write(file, UiPixelFrameArt({128, 32}, 3, 0xFF8090A0u, 0xFF303840u));
    for (uint32_t file : {134714u, 144524u, 156340u, 134696u, 134697u, 191395u, 134698u, 151817u, 344369u,
                          151819u, 193142u, 134720u, 134721u, 134722u, 142998u})
      Write(file, UiPixelFrameArt({32, 32}, 3, 0xFF8090A0u, 0xFF303840u));
    Write(134733, UiPixelFrameArt({64, 16}, 2, 0xFF8090A0u, 0xFF303840u));  // a close box
    Write(8959, UiPixelFrameArt({128, 128}, 4, 0xFF8090A0u, 0xFF303840u));
    Write(134732, UiPixelFrameArt({128, 32}, 3, 0xFF8090A0u, 0xFF303840u));
    for (uint32_t file : {134716u, 134717u, 151818u, 151820u, 108147u}) Write(file, UiPixelFrameArt({32, 16}, 2, 0xFF8090A0u, 0xFF101418u));
    Write(157942, UiPixelDds({64, 64}, [](uint32_t x, uint32_t y) {
            return (y / 32) * 2 + x / 32 == 1 ? 0xFF40C040u : 0xFFC04040u;
          }));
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

// The wizard's first state: the chapter carousel with three cards (chapter 3
// selected), the state bar with the chapter state current, the title and the
// cancel and next buttons.
TEST_F(CharCreatePixel, TheChapterStateWithTheStateBar) {
  const CharCreateParam param{0, 0};
  const FrameId frame = FrameCreate(m_root, 0x80, 3, CharCreateFrameProc, uintptr_t(&param), nullptr);
  ASSERT_TRUE(frame);
  FrameSetRect(frame, {0, 0}, {float(kWidth), float(kHeight)});
  ASSERT_TRUE(FrameIsVisible(FrameGetChild(frame, PANE_CHAPTER)));
  ASSERT_TRUE(FrameIsVisible(FrameGetChild(frame, PANE_STATE)));
  // The texts decode from the string file on the text workers: every one in
  // (bounded) before the cards' fade, as a loaded machine reads it late.
  ASSERT_TRUE(TextPumpUntilSettled([this] {
    std::vector<uint32_t> argb;
    DrawOnce(&argb);
  }));
  // The cards fade in over their first second of render steps.
  for (int f = 0; f < 40; ++f) {
    FrameMsgLayoutDone done{0.1f};
    CMsg::Broadcast(FRAME_MSG_LAYOUT_DONE, &done, nullptr);
  }
  // The selected card's border and glow file textures, prepared as a drawn
  // frame prepares them.
  std::vector<uint32_t> argb;
  DrawOnce(&argb);
  for (auto [file, flags] : {std::pair{kArtCardBorder, 32u}, std::pair{kArtCardGlow, 0u}}) {
    wchar path[FILE_ID_MAX_PATH];
    FileIdToPath(file, path);
    HGrTexture texture = GrTextureCreateFromFile(path, flags);
    GrTextureRefPrepare(GrTextureRefFromHandle(texture));
    HandleClose(texture);
  }
  FrRectLayoutPass();
  const std::vector<uint8_t> rgba = Draw(0, 0, float(kWidth), float(kHeight));
  EXPECT_EQ(GoldenCheck(KRZ_UI_GOLDEN_DIR, d3d9::testing::RouteKey(), "charcreate_state_chapter", rgba,
                        kWidth, kHeight),
            "");
  FrameDestroy(frame);
}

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
  // The texts decode from the string file on the text workers (bounded).
  ASSERT_TRUE(TextPumpUntilSettled([this] {
    std::vector<uint32_t> argb;
    DrawOnce(&argb);
  }));
  // The camera help picture's texture (made by the pane, flags 48) loads
  // once prepared, as a drawn frame prepares it.
  wchar path[FILE_ID_MAX_PATH];
  FileIdToPath(kArtCameraHelp, path);
  HGrTexture texture = GrTextureCreateFromFile(path, 48);
  GrTextureRefPrepare(GrTextureRefFromHandle(texture));
  HandleClose(texture);
  // Draw waits (bounded) for it and every other file texture.
  FrRectLayoutPass();
  const std::vector<uint8_t> rgba = Draw(0, 0, float(kWidth), float(kHeight));
  EXPECT_EQ(GoldenCheck(KRZ_UI_GOLDEN_DIR, d3d9::testing::RouteKey(), "charcreate_state_name", rgba,
                        kWidth, kHeight),
            "");
  FrameDestroy(frame);
}
