// The dialogs drawn for real over the Direct3D 9 back end (the stand-in behind
// an offscreen SDL window), read back and compared with their golden per
// route: the network-cancel dialog once its three seconds have passed, the
// time-out dialog showing its first count and the Options window as it opens
// on its General page, and its Graphics and Audio pages alone. The art is the product controls' patterned test art of
// the real sizes (krz/ui/controls/uictl_pixel_testutil.h); the message
// dialog body gives the dialogs the product's buttons.
#include <gtest/gtest.h>

#include <algorithm>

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
#include "krz/pref/prapi.h"
#include "engine/controls/ctldroplist.h"
#include "engine/controls/ctlframelist.h"
#include "engine/controls/ctlpage.h"
#include "engine/controls/ctltext.h"
#include "engine/frame/frnonclient.h"
#include "engine/controls/ctledit.h"
#include "krz/const/constdata.h"
#include "krz/ui/controls/uictl_pixel_testutil.h"
#include "krz/ui/dialog/dlgkey.h"
#include "krz/ui/controls/uictldlg.h"
#include "krz/ui/controls/uictllist.h"
#include "krz/ui/controls/uictleditbox.h"
#include "krz/ui/controls/uictlpanel.h"
#include "krz/ui/controls/uictltabs.h"
#include "krz/ui/dialog/dlgnetcancel.h"
#include "krz/ui/dialog/dlgoptaudio.h"
#include "krz/ui/dialog/dlgoptgeneral.h"
#include "krz/ui/dialog/dlgoptgr.h"
#include "engine/gr/grdevice.h"
#include "engine/map/mapupdate.h"
#include "krz/ui/dialog/dlgoptions.h"
#include "krz/ui/dialog/dlgoptions_testutil.h"
#include "krz/ui/dialog/dlgtimeout.h"
#include "krz/ui/uilanguage.h"
#include "platform/d3d9/testlib/golden.h"
#include "testing/testdir.h"

namespace {

enum : uint32_t { STR_UNDO = 1, STR_KEEP = 2, STR_PROMPT = 3 };

// One string file of language 0 holding ids 0..1416: the dialogs' texts, a
// dash elsewhere.
void UseStrings() {
  std::vector<std::u16string> texts(DLG_TIMEOUT_TEXT_BODY + 1, u"-");
  texts[STR_UNDO] = u"Undo";
  texts[STR_KEEP] = u"Keep";
  texts[STR_PROMPT] = u"Keep this display mode?";
  texts[DLG_NET_CANCEL_TEXT_BUTTON] = u"Cancel";
  texts[DLG_NET_CANCEL_TEXT_BODY] = u"Waiting for the server...";
  texts[DLG_TIMEOUT_TEXT_BODY] = kSlotTag[7] + u" Undone in " + kSlotTag[1] + u" s.";
  UiCtlPixelUseStrings("ui_dialog_pixel_strings", texts);
}

uintptr_t OwnerProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return FrameDefProc(hdr, param, reply);
}

class UiDialogPixel : public UiCtlPixelFixture {
 protected:
  void SetUp() override {
    UiCtlPixelFixture::SetUp();
    UseStrings();
    m_owner = FrameCreate(0, 0, 0, OwnerProc, 0, nullptr);
    FrameSetRect(m_owner, {0, 0}, {float(kWidth), float(kHeight)});
  }
  void TearDown() override {
    FrameDestroy(m_owner);
    UiCtlPixelFixture::TearDown();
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
    // The decoration round the rect included.
    const float w = r.x1 - r.x0 + 16, h = r.y1 - r.y0 + 24;
    const std::vector<uint8_t> rgba = Draw(r.x0 - 8, r.y0 - 8, w, h);
    return GoldenCheck(KRZ_UI_DIALOG_GOLDEN_DIR, d3d9::testing::RouteKey(), name, rgba,
                       uint32_t(w), uint32_t(h));
  }
  FrameId m_owner = 0;
};

}  // namespace

TEST_F(UiDialogPixel, TheNetworkCancelDialogAfterThreeSeconds) {
  const FrameId dlg = FrameCreate(m_owner, 0, 1, DlgNetCancelProc, 0, nullptr);
  FrTimerAdvance(2.9f);
  EXPECT_FALSE(FrameIsVisible(dlg));
  FrTimerAdvance(0.1f);
  ASSERT_TRUE(FrameIsVisible(dlg));
  EXPECT_EQ(Check(dlg, "netcancel"), "");
  FrameDestroy(dlg);
}

TEST_F(UiDialogPixel, TheTimeOutDialogShowingFifteen) {
  const std::u16string prompt(TextEncode(STR_PROMPT));
  const FrameId dlg =
      FrameCreate(m_owner, 0x20, 1, DlgTimeoutProc, uintptr_t(prompt.c_str()), nullptr);
  FrameAddClass(dlg, UiCtlDlgProc, 0);
  DlgMsgSetButtonText(dlg, DLG_MSG_MSG_SET_BTN4_TEXT, TextEncode(STR_UNDO));
  DlgMsgSetButtonText(dlg, DLG_MSG_MSG_SET_BTN6_TEXT, TextEncode(STR_KEEP));
  FrameSetTimer(dlg, 15, 0);
  FrTimerAdvance(0.0625f);
  EXPECT_EQ(Check(dlg, "timeout"), "");
  FrameDestroy(dlg);
}

namespace {

// The Options window with the texts of its tests (languages 0..10), the tab
// art besides the skins' art.
class UiOptionsPixel : public UiCtlPixelFixture {
 protected:
  void SetUp() override {
    UiCtlPixelFixture::SetUp();
    DlgOptTestUseStrings();
    DlgOptTestReset();
    UiOptionsSetRememberedPageForTest(0);
    m_root = FrameCreate(0, 0, 0, OwnerProc, 0, nullptr);
    FrameSetRect(m_root, {0, 0}, {float(kWidth), float(kHeight)});
  }
  void TearDown() override {
    FrameDestroy(m_root);
    UiLanguageResetForTest();
    UiCtlPixelFixture::TearDown();
  }
  void WriteArt() override {
    UiCtlPixelFixture::WriteArt();
    Write(UI_CTL_ART_TAB_PAGE, UiPixelFrameArt({32, 32}, 3, 0xFFA09070u, 0xFF302820u));
    Write(UI_CTL_ART_TAB_BTN_CHECKED, UiPixelFrameArt({32, 32}, 3, 0xFFC0B080u, 0xFF403828u));
    Write(UI_CTL_ART_TAB_BTN_UNCHECKED, UiPixelFrameArt({32, 32}, 3, 0xFF707070u, 0xFF282828u));
    // The Keys page's command list and bound keys wear the plain panel, its
    // capture box the edit box's background.
    Write(UI_CTL_PANEL_ART_PLAIN, UiPixelFrameArt({32, 32}, 2, 0xFF8088A0u, 0xFF202430u));
    Write(UI_CTL_EDIT_ART_BACKGROUND, UiPixelFrameArt({32, 16}, 2, 0xFF606060u, 0xFF101010u));
    Write(UI_CTL_EDIT_ART_BACKGROUND_FOCUSED,
          UiPixelFrameArt({32, 16}, 2, 0xFF9090A0u, 0xFF101018u));
    Write(UI_CTL_EDIT_ART_INDICATOR, UiPixelFrameArt({128, 128}, 2, 0xFFA0A0A0u, 0xFF202020u));
  }
  FrameId m_root = 0;
};

// Whether every item of a drop list has its text.
bool ItemsDecoded(FrameId list) {
  for (uint32_t i = 0; i < CtlDropListGetCount(list); ++i) {
    wchar buffer[64] = {};
    CtlDropListGetItemText(list, i, buffer, 64);
    if (!buffer[0]) return false;
  }
  return true;
}

}  // namespace

TEST_F(UiOptionsPixel, TheOptionsWindowOnItsGeneralPage) {
  constexpr float x = 232, y = 124, w = 560, h = 520;
  // Opened as the root frame opens it in a game.
  const FrameId window = FrameCreate(m_root, 0x20, 0, UiOptionsFrameProc, 0, u"Options");
  FrameAddClass(window, UiCtlDlgProc, 89);
  FrameSetTitle(window, TextEncode(1345));
  FrameSetRect(window, {x, y}, {w, h});
  const FrameId pages = FrameGetChild(window, UI_OPTIONS_CHILD_PAGES);
  const FrameId list = CtlViewGetPageFrame(CtlPageGetPageFrame(pages, UI_OPTIONS_PAGE_GENERAL));
  FrameId page = 0;
  CtlFrameListGetRelatedItem(list, CTL_FRAMELIST_REL_FIRST, 0, &page, nullptr);
  ASSERT_TRUE(page);
  const FrameId header = FrameGetChild(window, UI_OPTIONS_CHILD_HEADER);
  // Every text in: the title, the header, the native names (the language
  // lists enabled) and the lists' items.
  const bool ready = TextPumpUntil([&] {
    TArray<wchar> text;
    CtlTextGetDecodedText(header, &text);
    if (!*FrameGetTitle(window) || text.Count() < 2) return false;
    if (!FrameIsEnabled(FrameGetChild(page, DLG_OPT_GENERAL_LANGUAGES_LIST))) return false;
    for (int32_t code : {4, 30, 31, 32})
      if (!ItemsDecoded(FrameGetChild(page, code))) return false;
    return true;
  });
  ASSERT_TRUE(ready);
  // The captions and labels arrive in the same steps; a few more settle the
  // re-layout they ask for.
  for (int i = 0; i < 20; ++i) {
    TextUpdate(10);
    FrTimerAdvance(0.016f);
    FrRectLayoutPass();
  }
  const std::vector<uint8_t> rgba = Draw(x - 8, y - 8, w + 16, h + 24);
  EXPECT_EQ(GoldenCheck(KRZ_UI_DIALOG_GOLDEN_DIR, d3d9::testing::RouteKey(), "options_general",
                        rgba, uint32_t(w + 16), uint32_t(h + 24)),
            "");
  FrameDestroy(window);
}

namespace {

// The Graphics and Audio pages alone at 520 x 560, on the UI's current device
// (windowed, 1024 x 768) and the sound system's null device, with the music
// plug-in loaded (its status icon, cut from patterned art).
class UiOptionsPagePixel : public UiOptionsPixel {
 protected:
  void SetUp() override {
    UiOptionsPixel::SetUp();
    GrDeviceSetCurrent(m_device);
    GrDeviceSetMode(m_device, GR_MODE_WINDOWED);
    GrDeviceSetModeMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_BACKBUFFER_CX, kWidth);
    GrDeviceSetModeMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_BACKBUFFER_CY, kHeight);
    g_optWorld.musicPluginStatus = 2;
    // The map's terrain quality as a game start applies it from the defaults.
    m_terrain = MapGetPref(2);
    MapSetPref(2, 2);
  }
  void TearDown() override {
    MapSetPref(2, m_terrain);
    GrDeviceSetCurrent(nullptr);
    UiOptionsPixel::TearDown();
  }
  void WriteArt() override {
    UiOptionsPixel::WriteArt();
    // The refresh list is disabled for a windowed entry.
    Write(UI_CTL_ART_DROPLIST_DISABLED, UiPixelFrameArt({128, 32}, 3, 0xFF606068u, 0xFF28282Cu));
    // The renderer line's value box wears the plain panel and its overlay.
    Write(UI_CTL_PANEL_ART_PLAIN, UiPixelFrameArt({32, 32}, 2, 0xFF8088A0u, 0xFF202430u));
    Write(UI_CTL_PANEL_ART_OVERLAY, UiPixelFrameArt({32, 32}, 1, 0x40FFFFFFu, 0u));
    Write(DLG_OPT_AUDIO_ART_PLUGIN,
          UiCtlPixelStripArt({128, 128}, 64, {0xFFC04040u, 0xFF40C040u, 0xFF4040C0u, 0xFFC0C040u}));
  }
  // Creates the page, waits for its texts and checks it against its golden.
  std::string Check(FrameProc proc, const std::vector<int32_t>& lists, const std::string& name) {
    constexpr float x = 100, y = 100, w = 520, h = 560;
    const FrameId page = FrameCreate(m_root, 0, 0, proc, 0, nullptr);
    FrameSetRect(page, {x, y}, {w, h});
    const bool ready = TextPumpUntil([&] {
      for (int32_t code : lists)
        if (!ItemsDecoded(FrameGetChild(page, code))) return false;
      return true;
    });
    if (!ready) {
      FrameDestroy(page);
      return "the lists' texts never arrived";
    }
    for (int i = 0; i < 20; ++i) {
      TextUpdate(10);
      FrTimerAdvance(0.016f);
      FrRectLayoutPass();
    }
    const std::vector<uint8_t> rgba = Draw(x, y, w, h);
    FrameDestroy(page);
    return GoldenCheck(KRZ_UI_DIALOG_GOLDEN_DIR, d3d9::testing::RouteKey(), name, rgba,
                       uint32_t(w), uint32_t(h));
  }
  int32_t m_terrain = 0;
};

}  // namespace

TEST_F(UiOptionsPagePixel, TheGraphicsPageWithItsAdvancedPanel) {
  EXPECT_EQ(Check(DlgOptGrProc, {DLG_OPT_GR_RESOLUTION_LIST, DLG_OPT_GR_SCALE_LIST},
                  "options_graphics"),
            "");
}

TEST_F(UiOptionsPagePixel, TheAudioPageWithThePluginStatus) {
  EXPECT_EQ(Check(DlgOptAudioProc, {}, "options_audio"), "");
}
