// The root frame's first state drawn for real over the Direct3D 9 back end:
// in a borderless window the three title buttons show at the top right (the
// test registers the form "UiRoot" that places them), each in its released
// image; "Game" below them is the pixel tests' stand-in and draws nothing.
// Then the shell's dialogs in their first state, with texts from a test string
// file: the web-page confirmation with its check caption over the root, an
// error dialog for a lost map connection with its address and code, and the
// reconnect dialog 1.5 s after it opened (00:02, Yes disabled). While the
// message dialog body is its least form, the message dialogs wear the engine's
// plain look.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "base/os/addr.h"
#include "engine/controls/ctltext.h"
#include "engine/controls/ctltextml.h"
#include "engine/controls/ctlview.h"
#include "engine/dialog/dlgmsg.h"
#include "engine/frame/frameint.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frform.h"
#include "engine/frame/frrect.h"
#include "engine/gr/grdevice.h"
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
#include "krz/ui/uiapi.h"
#include "krz/ui/uierror.h"
#include "krz/ui/uireconnect.h"
#include "krz/ui/ui_pixel_testutil.h"
#include "krz/ui/uiroot.h"
#include "krz/ui/uiroot_testfakes.h"
#include "krz/ui/uishell.h"
#include "krz/ui/uishell_testfakes.h"
#include "platform/d3d9/testlib/golden.h"
#include "testing/testdir.h"

namespace {

// The title buttons' art: six 21 x 21 cells in a 128 x 32 image, released
// and pushed images of exit (red), restore (green) and minimise (blue); the
// released ones darker, each cell with a light border.
constexpr uint32_t kTitleArt = 192404;

class UiPixelRoot : public UiPixelFixture {
 protected:
  void WriteArt() override {
    // The art the root loads besides (never drawn here): the six cursors and
    // the message dialogs' icons.
    for (uint32_t id = 192405; id <= 192410; ++id)
      Write(id, UiPixelDds({32, 32}, [](uint32_t, uint32_t) { return 0xFFFFFFFFu; }));
    WriteIcons();
    // The product button's check marks (its base class loads them).
    Write(UI_CTL_ART_BTN_CHECK_IMAGES, UiPixelDds({128, 32}, [](uint32_t, uint32_t) {
            return 0x00000000u;
          }));
    const uint32_t fills[6] = {0xFF802020u, 0xFFE04040u, 0xFF208020u,
                               0xFF40E040u, 0xFF202080u, 0xFF4040E0u};
    Write(kTitleArt, UiPixelDds({128, 32}, [&](uint32_t x, uint32_t y) {
            const uint32_t cell = x / 21;
            if (y >= 21 || cell >= 6) return 0x00000000u;
            const uint32_t cx = x % 21;
            const bool edge = cx < 2 || cx >= 19 || y < 2 || y >= 19;
            return edge ? 0xFFD0D0D0u : fills[cell];
          }));
  }
  // The message dialogs' icons (64 x 64 cells of a 256 x 64 art): a yellow,
  // a red and a blue disc, the same in every test of the process (the texture
  // cache keeps a file's first pixels). Written at half the art's size: the
  // image list's cells are fractions of the art.
  void WriteIcons() {
    const uint32_t discs[4] = {0xFFE0C020u, 0xFFD03030u, 0xFF3060D0u, 0xFFFF00FFu};
    Write(144535, UiPixelDds({128, 32}, [&](uint32_t x, uint32_t y) {
            const int dx = int(x % 32) - 16, dy = int(y) - 16;
            return dx * dx + dy * dy < 13 * 13 ? discs[x / 32] : 0u;
          }));
  }
  void SetUp() override {
    UiPixelFixture::SetUp();
    // The preferences on their defaults, nothing sent or scheduled.
    PrefServices* services = PrefGetServices();
    services->sendAccount = [](unsigned, const uint8_t*) {};
    services->sendCharacter = [](unsigned, const uint8_t*) {};
    services->timerAdd = [](float, uintptr_t) {};
    services->timerCancel = [](uintptr_t) {};
    PrefInitialize();
  }
  void TearDown() override {
    if (m_ui && FrameIsValid(m_ui)) FrameDestroy(m_ui);
    PrefShutdown();
    UiPixelFixture::TearDown();
  }
  FrameId m_ui = 0;
};

TEST_F(UiPixelRoot, TheTitleButtonsOfABorderlessWindow) {
  ShellFakesReset();
  RootFakesReset();
  m_ui = FrameCreate(0, FRAME_STYLE_PARENT_CLIENT, 9, UiRootFrameProc, 0, u"Root");
  ASSERT_TRUE(m_ui);
  // The form places the buttons side by side at the top right: minimise,
  // restore, exit.
  const FrameFormControl controls[3] = {
      {UI_ROOT_CHILD_BTN_MIN, 949, 4, 21, 21, FRAME_FORM_RIGHT | FRAME_FORM_TOP, 0, 0},
      {UI_ROOT_CHILD_BTN_RESTORE, 974, 4, 21, 21, FRAME_FORM_RIGHT | FRAME_FORM_TOP, 0, 0},
      {UI_ROOT_CHILD_BTN_EXIT, 999, 4, 21, 21, FRAME_FORM_RIGHT | FRAME_FORM_TOP, 0, 0},
  };
  FrameRegisterForm(m_ui, u"UiRoot", int32_t(kWidth), int32_t(kHeight), 3, controls);
  const uint32_t mode = GrDeviceGetMode(nullptr);
  ASSERT_LT(mode, GR_MODES);
  GrDeviceSetModeMetric(nullptr, mode, GR_METRIC_BORDERLESS, 1);
  FrameLookup(m_ui)->msg.Send(FRAME_MSG_REMEASURED, nullptr, nullptr);
  for (int32_t code : {3, 4, 5}) EXPECT_TRUE(FrameIsShown(FrameGetChild(m_ui, code)));
  constexpr float w = 128, h = 40;
  const std::vector<uint8_t> rgba = Draw(float(kWidth) - w, float(kHeight) - h, w, h);
  EXPECT_EQ(GoldenCheck(KRZ_UI_GOLDEN_DIR, d3d9::testing::RouteKey(), "root_title_buttons", rgba,
                        uint32_t(w), uint32_t(h)),
            "");
  GrDeviceSetModeMetric(nullptr, mode, GR_METRIC_BORDERLESS, 0);
}

// --- the shell's dialogs

// The dialogs' texts, in string files of 400 strings (only the files that hold
// one are written).
const std::vector<std::pair<uint32_t, std::u16string>> kDialogTexts = {
    {7, u" "},
    {8, kSlotTag[7]},  // a literal
    {23, u"OK"},
    {24, u"Cancel"},
    {25, u"Yes"},
    {26, u"No"},
    {1130, kSlotTag[7] + u":" + kSlotTag[8]},
    {1240, kSlotTag[7] + u" [" + kSlotTag[8] + u"]"},
    {1241, kSlotTag[7] + u" Address: " + kSlotTag[8]},
    {1258, u"The connection to the game server was lost."},
    {1301, u"The connection to the district was lost. Reconnect?"},
    {68604, u"This opens a web page in your browser. Continue?"},
    {68605, u"Do not ask again"},
};
constexpr uint32_t kTextReconnectAsk = 1301;

// Dialog frames, buttons and icons as patterned art of the real sizes.
class UiPixelShellDialog : public UiPixelRoot {
 protected:
  void WriteArt() override {
    UiPixelRoot::WriteArt();
    Write(UI_CTL_DLG_ART_FRAME, UiPixelFrameArt({128, 128}, 6, 0xFF8090A0u, 0xC0202830u));
    Write(UI_CTL_DLG_ART_TITLE, UiPixelFrameArt({128, 32}, 3, 0xFFC0A060u, 0xFF403020u));
    Write(UI_CTL_DLG_ART_BODY, UiPixelFrameArt({128, 128}, 6, 0xFF8090A0u, 0xC0202830u));
    Write(UI_CTL_DLG_ART_BODY_TINTED, UiPixelFrameArt({128, 128}, 6, 0xFFA0A0A0u, 0x00000000u));
    Write(UI_CTL_DLG_ART_BODY_RESIZE_H, UiPixelFrameArt({128, 128}, 6, 0xFF80A080u, 0xC0202830u));
    Write(UI_CTL_DLG_ART_BODY_RESIZE_V, UiPixelFrameArt({128, 128}, 6, 0xFFA08080u, 0xC0202830u));
    Write(UI_CTL_DLG_ART_BODY_RESIZE, UiPixelFrameArt({128, 128}, 6, 0xFF8080A0u, 0xC0202830u));
    Write(UI_CTL_ART_BTN_HOVER, UiPixelFrameArt({32, 32}, 2, 0x80FFFFE0u, 0x30FFFFFFu));
    Write(UI_CTL_ART_BTN_UP, UiPixelFrameArt({32, 32}, 3, 0xFFB09060u, 0xFF604830u));
    Write(UI_CTL_ART_BTN_DEFAULT_UP, UiPixelFrameArt({32, 32}, 3, 0xFFE0C060u, 0xFF605030u));
    Write(UI_CTL_ART_BTN_DEFAULT_DOWN, UiPixelFrameArt({32, 32}, 3, 0xFFA08040u, 0xFF403018u));
    Write(UI_CTL_ART_BTN_DOWN, UiPixelFrameArt({32, 32}, 3, 0xFF806040u, 0xFF402818u));
    Write(UI_CTL_ART_BTN_DISABLED, UiPixelFrameArt({32, 32}, 3, 0xFF707070u, 0xFF404040u));
    // The rest of the product controls' art the dialogs may load: the close
    // box, sliders, scroll bars, tips, drop lists and the list selection.
    Write(UI_CTL_ART_CLOSE_BOX, UiPixelFrameArt(UI_CTL_CLOSE_BOX_ART, 2, 0xFF903030u, 0xFF601010u));
    Write(UI_CTL_ART_SLIDER_TRACK, UiPixelFrameArt({32, 16}, 3, 0xFF90A0B0u, 0xFF303840u));
    Write(UI_CTL_ART_SLIDER_THUMB, UiPixelFrameArt({32, 32}, 5, 0xFFE0D0A0u, 0xFF907850u));
    Write(UI_CTL_ART_SCROLL_ARROWS, UiPixelFrameArt({64, 16}, 2, 0xFF90B0D0u, 0xFF6080A0u));
    Write(UI_CTL_ART_SCROLL_ARROWS_HORZ, UiPixelFrameArt({64, 16}, 2, 0xFFD0B090u, 0xFFA08060u));
    Write(UI_CTL_ART_SCROLL_THUMB, UiPixelFrameArt({16, 16}, 2, 0xFFC0C8D0u, 0xFF708090u));
    Write(UI_CTL_ART_SCROLL_TRACK, UiPixelFrameArt({16, 16}, 2, 0xFF505860u, 0xFF202428u));
    Write(UI_CTL_TIP_ART_BORDER, UiPixelFrameArt({32, 32}, 3, 0xFFA0A8B0u, 0xE0283038u));
    Write(UI_CTL_ART_DROPLIST_OPEN, UiPixelFrameArt({128, 32}, 3, 0xFFC0B080u, 0xFF383020u));
    Write(UI_CTL_ART_DROPLIST, UiPixelFrameArt({128, 32}, 3, 0xFF9090A0u, 0xFF303038u));
    Write(UI_CTL_ART_DROP_POPUP, UiPixelFrameArt({32, 32}, 3, 0xFFC0B080u, 0xFF18181Cu));
    Write(UI_ART_FILE_SELECTED, UiPixelFrameArt({16, 16}, 2, 0xFFE0C040u, 0));
  }
  void SetUp() override {
    UiPixelRoot::SetUp();
    UiPixelInstallStrings(m_dir, kDialogTexts);
  }
  // Waits until the text frame shows a decoded text.
  static bool Decoded(FrameId text) {
    return TextPumpUntil([&] {
      TArray<wchar> decoded;
      CtlTextMlGetDecodedText(text, &decoded);
      return decoded.Count() > 1;
    });
  }
  // Sizes a message dialog as its layout measures it, at (x, y), once its
  // body text is decoded; returns the golden check's verdict.
  std::string CheckMessageDialog(FrameId dlg, float x, float y, const std::string& name,
                                 const std::vector<int32_t>& buttons) {
    if (!Decoded(CtlViewGetPageFrame(FrameGetChild(dlg, DLG_MSG_CHILD_VIEW))))
      return "the body text was never decoded";
    FrRectLayoutPass();
    const Vec2 size = FrameCalcSize(dlg, {FRAME_SIZE_UNLIMITED, FRAME_SIZE_UNLIMITED});
    FrameSetRect(dlg, {x, y}, size);
    return CheckRect(dlg, name, buttons);
  }
  // Whether the last drawn frame shows light caption pixels inside the
  // button (its captions are decoded when they are first drawn).
  static bool ShowsCaption(const std::vector<uint32_t>& argb, FrameId button) {
    const FrameRect r = FrameLookup(button)->rect.frame;
    for (uint32_t y = uint32_t(r.y0) + 4; y + 4 < uint32_t(r.y1); ++y)
      for (uint32_t x = uint32_t(r.x0) + 4; x + 4 < uint32_t(r.x1); ++x) {
        const uint32_t p = argb[(kHeight - 1 - y) * kWidth + x];
        if ((p >> 16 & 0xFF) + (p >> 8 & 0xFF) + (p & 0xFF) > 3 * 0x70) return true;
      }
    return false;
  }
  // Draws the frame's rect with a margin, once the children's buttons show
  // their captions, and checks it.
  std::string CheckRect(FrameId frame, const std::string& name,
                        const std::vector<int32_t>& buttons) {
    FrRectLayoutPass();
    std::vector<uint32_t> argb;
    const bool captions = TextPumpUntil([&] {
      DrawOnce(&argb);
      for (int32_t code : buttons)
        if (!ShowsCaption(argb, FrameGetChild(frame, code))) return false;
      return true;
    });
    if (!captions) return "a button caption was never drawn";
    const FrameRect r = FrameLookup(frame)->rect.frame;
    const float w = r.x1 - r.x0 + 16, h = r.y1 - r.y0 + 16;
    const std::vector<uint8_t> rgba = Draw(r.x0 - 8, r.y0 - 8, w, h);
    return GoldenCheck(KRZ_UI_GOLDEN_DIR, d3d9::testing::RouteKey(), name, rgba, uint32_t(w),
                       uint32_t(h));
  }
};

TEST_F(UiPixelShellDialog, TheWebPageConfirmationWithItsCheck) {
  ShellFakesReset();
  RootFakesReset();
  m_ui = FrameCreate(0, FRAME_STYLE_PARENT_CLIENT, 9, UiRootFrameProc, 0, u"Root");
  ASSERT_TRUE(m_ui);
  PrefSetFlag(UI_ROOT_PREF_WARN_URL_GENERIC, 1);
  UiLaunchUrlString("https://example.test/news");
  const FrameId dlg = FrameGetChild(m_ui, UI_ROOT_CHILD_URL_DIALOG);
  ASSERT_TRUE(dlg);
  EXPECT_TRUE(g_root.opened.empty());
  EXPECT_EQ(CheckMessageDialog(dlg, 300, 300, "root_url_confirm",
                               {DLG_MSG_CHILD_BTN_5, DLG_MSG_CHILD_BTN_CANCEL,
                                DLG_MSG_CHILD_BTN_CHECK}),
            "");
}

TEST_F(UiPixelShellDialog, AnErrorDialogWithItsAddressAndCode) {
  // The root loads the message dialogs' icons, as in the program (alone in
  // its process the dialog would otherwise show none).
  ShellFakesReset();
  RootFakesReset();
  m_ui = FrameCreate(0, FRAME_STYLE_PARENT_CLIENT, 9, UiRootFrameProc, 0, u"Root");
  ASSERT_TRUE(m_ui);
  // The map connection ended with code 5 at 10.0.0.1:6112.
  MissionNoticeConnectEnded record{};
  record.result = 5;
  NetAddress address{};
  address.family = NET_FAMILY_IPV4;
  AddrSetPort(6112, &address);
  address.address = __builtin_bswap32(0x0A000001);
  memcpy(record.target, &address, sizeof(address));
  const FrameId box = UiErrorBoxCreate(m_root, 20, UI_ERROR_KIND_CONNECT_ENDED, &record);
  ASSERT_TRUE(box);
  const FrameId dlg = FrameGetChild(box, 0);
  ASSERT_TRUE(dlg);
  EXPECT_EQ(CheckMessageDialog(dlg, 300, 300, "error_dialog_address", {DLG_MSG_CHILD_BTN_5}),
            "");
  FrameDestroy(box);
}

TEST_F(UiPixelShellDialog, TheReconnectDialogCountingDown) {
  const std::string form =
      "[DlgReconnect]\nDefSize = 400, 150\n"
      "ImgIcon = 16, 16, 64, 64, LT\n"
      "TxtMessage = 96, 16, 288, 60, LT\n"
      "TxtTimer = 16, 100, 64, 20, LT\n"
      "BtnYes = 96, 108, 100, 28, LB\n"
      "BtnNo = 284, 108, 100, 28, RB\n";
  TestWriteFile(m_dir + "/reconnect.ini", form);
  FrameLoadForms(TestWidePath(m_dir + "/reconnect.ini").c_str());
  const UiReconnectCreateParam param{1, TextEncode(kTextReconnectAsk)};
  const FrameId dlg = FrameCreate(m_root, FRAME_STYLE_POPUP, 21, UiReconnectDialogProc,
                                  uintptr_t(&param), u"DlgReconnect");
  ASSERT_TRUE(dlg);
  FrameSetRect(dlg, {300, 300}, {400, 150});
  for (int i = 0; i < 3; ++i) {
    FrameMsgTick tick{0.5f, 0.5f};
    CMsg::Broadcast(FRAME_MSG_TICK, &tick, nullptr);
  }
  EXPECT_FALSE(FrameIsEnabled(FrameGetChild(dlg, UI_RECONNECT_CHILD_YES)));
  const FrameId timer = FrameGetChild(dlg, UI_RECONNECT_CHILD_TIMER);
  ASSERT_TRUE(timer);
  const FrameId page = CtlViewGetPageFrame(FrameGetChild(dlg, UI_RECONNECT_CHILD_MESSAGE));
  ASSERT_TRUE(Decoded(page));
  std::vector<uint32_t> argb;
  ASSERT_TRUE(TextPumpUntil([&] {
    DrawOnce(&argb);
    TArray<wchar> text;
    CtlTextGetDecodedText(timer, &text);
    return text.Count() > 1 && std::u16string(text.Data()) == u"00:02";
  }));
  EXPECT_EQ(CheckRect(dlg, "reconnect_countdown",
                      {UI_RECONNECT_CHILD_YES, UI_RECONNECT_CHILD_NO}),
            "");
  FrameDestroy(dlg);
}

}  // namespace
