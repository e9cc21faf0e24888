// The Game frame's own dialogs drawn for real over the Direct3D 9 back end and
// compared with their goldens per route: the server's message box and the
// party travel question, as the notices 0x100000A8 and 0x1000013C open them.
// The dialog frame and button art is patterned test art of the real sizes;
// while the message dialog body is its least form, the dialogs wear the
// engine's plain buttons.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/controls/ctltextml.h"
#include "engine/controls/ctlview.h"
#include "engine/dialog/dlgmsg.h"
#include "engine/frame/frameint.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frrect.h"
#include "engine/text/text.h"
#include "engine/text/text_testutil.h"
#include "krz/mission/missionclinotice.h"
#include "krz/pref/prapi.h"
#include "krz/ui/controls/uictlart.h"
#include "krz/ui/controls/uictlbtn.h"
#include "krz/ui/controls/uictldlg.h"
#include "krz/ui/controls/uictllist.h"
#include "krz/ui/controls/uictltip.h"
#include "krz/ui/uiart.h"
#include "krz/ui/ui_pixel_testutil.h"
#include "krz/ui/uigame.h"
#include "krz/ui/uigame_testfakes.h"
#include "platform/d3d9/testlib/golden.h"
#include "testing/testdir.h"

// The creation frame is a recording screen here.
uintptr_t CharCreateFrameProc(const FrameMsgHeader* h, void* p, void* r) {
  return GameFakesRecordingProc(h, p, r);
}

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

enum : uint32_t { STR_MESSAGE = 3, STR_QUESTION = 4, STR_FOLLOW = 25, STR_STAY = 26, STR_OK = 23 };

// One string file of language 0: the dialogs' texts, a dash elsewhere.
void UseStrings() {
  std::vector<std::u16string> texts(30, u"-");
  texts[STR_MESSAGE] = u"The district will close in five minutes.";
  texts[STR_QUESTION] = u"Your party leader travels to the outpost. Follow?";
  texts[STR_OK] = u"OK";
  texts[STR_FOLLOW] = u"Follow";
  texts[STR_STAY] = u"Stay";
  std::string records;
  for (const std::u16string& text : texts) records += RecordUtf16(text);
  const std::string dir = TestMakeDir("ui_gameframe_pixel_strings");
  TestWriteFile(dir + "/0.dat", records);
  TextSetDownloadFunc([](uint32_t) {}, uint32_t(texts.size()));
  const std::u16string path = TestWidePath(dir + "/0.dat");
  const wchar* paths[] = {path.c_str()};
  TextSetLanguageFiles(0, 1, paths);
}

class UiGamePixel : public UiPixelFixture {
 protected:
  void SetUp() override {
    UiPixelFixture::SetUp();
    PrefInitialize();
    UseStrings();
    GameFakesReset();
    m_game = FrameCreate(m_root, 0, 2, UiGameFrameProc, 0, u"Game");
    FrameSetRect(m_game, {0, 0}, {float(kWidth), float(kHeight)});
  }
  void TearDown() override {
    FrameDestroy(m_game);
    UiPixelFixture::TearDown();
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
    // Buttons: six check marks; the hover light; normal, pressed and disabled
    // backgrounds.
    Write(UI_CTL_ART_BTN_CHECK_IMAGES,
          StripArt({128, 32}, 21,
                   {0xFF506070u, 0xFF607080u, 0xFF40A040u, 0xFF50C050u, 0xFF407040u, 0xFF404850u}));
    Write(UI_CTL_ART_BTN_HOVER, UiPixelFrameArt({32, 32}, 2, 0x80FFFFE0u, 0x30FFFFFFu));
    Write(UI_CTL_ART_BTN_UP, UiPixelFrameArt({32, 32}, 3, 0xFFB09060u, 0xFF604830u));
    Write(UI_CTL_ART_BTN_DEFAULT_UP, UiPixelFrameArt({32, 32}, 3, 0xFFB09060u, 0xFF705818u));
    Write(UI_CTL_ART_BTN_DEFAULT_DOWN, UiPixelFrameArt({32, 32}, 3, 0xFFB09060u, 0xFF504010u));
    Write(UI_CTL_ART_BTN_DOWN, UiPixelFrameArt({32, 32}, 3, 0xFF806040u, 0xFF402818u));
    Write(UI_CTL_ART_BTN_DISABLED, UiPixelFrameArt({32, 32}, 3, 0xFF707070u, 0xFF404040u));
    // Sliders: the track strip and the thumb.
    Write(UI_CTL_ART_SLIDER_TRACK, UiPixelFrameArt({32, 16}, 3, 0xFF90A0B0u, 0xFF303840u));
    Write(UI_CTL_ART_SLIDER_THUMB, UiPixelFrameArt({32, 32}, 5, 0xFFE0D0A0u, 0xFF907850u));
    // Scroll bars: four arrows in each set, the thumb and the track.
    Write(UI_CTL_ART_SCROLL_ARROWS,
          StripArt({64, 16}, 16, {0xFF6080A0u, 0xFF6080A0u, 0xFF90B0D0u, 0xFF90B0D0u}));
    Write(UI_CTL_ART_SCROLL_ARROWS_HORZ,
          StripArt({64, 16}, 16, {0xFFA08060u, 0xFFA08060u, 0xFFD0B090u, 0xFFD0B090u}));
    Write(UI_CTL_ART_SCROLL_THUMB, UiPixelFrameArt({16, 16}, 2, 0xFFC0C8D0u, 0xFF708090u));
    Write(UI_CTL_ART_SCROLL_TRACK, UiPixelFrameArt({16, 16}, 2, 0xFF505860u, 0xFF202428u));
    // The tip frame, the open drop list, its popup and the list's selection.
    Write(UI_CTL_TIP_ART_BORDER, UiPixelFrameArt({32, 32}, 3, 0xFFA0A8B0u, 0xE0283038u));
    Write(UI_CTL_ART_DROPLIST_OPEN, UiPixelFrameArt({128, 32}, 3, 0xFFC0B080u, 0xFF383020u));
    Write(UI_CTL_ART_DROPLIST, UiPixelFrameArt({128, 32}, 3, 0xFF9090A0u, 0xFF303038u));
    Write(UI_CTL_ART_DROP_POPUP, UiPixelFrameArt({32, 32}, 3, 0xFFC0B080u, 0xFF18181Cu));
    Write(UI_ART_FILE_SELECTED, UiPixelFrameArt({16, 16}, 2, 0xFFE0C040u, 0));
  }
  // Waits for the body text, sizes the popup as its layout measures it and
  // draws it; returns the golden check's verdict.
  std::string Check(FrameId dlg, const std::string& name) {
    const FrameId page = CtlViewGetPageFrame(FrameGetChild(dlg, DLG_MSG_CHILD_VIEW));
    const bool decoded = TextPumpUntil([&] {
      TArray<wchar> text;
      CtlTextMlGetDecodedText(page, &text);
      return text.Count() > 1;
    });
    if (!decoded) return "the body text was never decoded";
    FrRectLayoutPass();
    const Vec2 size = FrameCalcSize(dlg, {FRAME_SIZE_UNLIMITED, FRAME_SIZE_UNLIMITED});
    FrameSetRect(dlg, {100, 300}, size);
    FrRectLayoutPass();
    const FrameRect r = FrameLookup(dlg)->rect.frame;
    const float w = r.x1 - r.x0 + 16, h = r.y1 - r.y0 + 24;
    const std::vector<uint8_t> rgba = Draw(r.x0 - 8, r.y0 - 8, w, h);
    return GoldenCheck(KRZ_UI_GOLDEN_DIR, d3d9::testing::RouteKey(), name, rgba, uint32_t(w),
                       uint32_t(h));
  }
  FrameId m_game = 0;
};

}  // namespace

TEST_F(UiGamePixel, TheServerMessageBox) {
  const std::u16string text(TextEncode(STR_MESSAGE));
  MissionNoticeText notice{text.c_str()};
  FrameBroadcast(MISSION_NOTICE_DIALOG_TEXT, &notice, nullptr);
  const FrameId dlg = FrameGetChild(m_game, UI_GAME_CHILD_SERVER_MSG);
  ASSERT_TRUE(dlg);
  EXPECT_EQ(Check(dlg, "game_server_message"), "");
}

TEST_F(UiGamePixel, ThePartyTravelQuestion) {
  const std::u16string text(TextEncode(STR_QUESTION));
  UiGameTravelQuestionNotice notice{0, text.c_str()};
  FrameBroadcast(UI_GAME_MSG_TRAVEL_QUESTION, &notice, nullptr);
  const FrameId dlg = FrameGetChild(m_game, UI_GAME_CHILD_TRAVEL_QUESTION);
  ASSERT_TRUE(dlg);
  EXPECT_EQ(Check(dlg, "game_travel_question"), "");
}
