// The login's follow-up dialogs drawn for real over the Direct3D 9 back end at
// 1024 x 768, with patterned art and texts written by the test: the
// portal-code dialog's first state, centred in a stand-in of the login frame,
// and the re-authentication dialog's (no account known, the login button
// disabled until a password is typed).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "engine/dialog/dlgmsg.h"
#include "engine/frame/frameint.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frform.h"
#include "engine/frame/frimglist.h"
#include "engine/frame/frnonclient.h"
#include "engine/frame/frrect.h"
#include "engine/text/text.h"
#include "engine/text/text_testutil.h"
#include "krz/pref/prapi.h"
#include "krz/ui/account/actdlgauth.h"
#include "krz/ui/account/actdlgportalcode.h"
#include "krz/ui/controls/uictlart.h"
#include "krz/ui/controls/uictlbtn.h"
#include "krz/ui/controls/uictlbtnexpand.h"
#include "krz/ui/controls/uictldlg.h"
#include "krz/ui/controls/uictleditbox.h"
#include "krz/ui/controls/uictllist.h"
#include "krz/ui/controls/uictlpanel.h"
#include "krz/ui/ui_pixel_testutil.h"
#include "krz/ui/uierror.h"
#include "krz/ui/uiart.h"
#include "platform/d3d9/testlib/golden.h"
#include "testing/testdir.h"

namespace {

constexpr uint32_t kDialogIcons = 144535;

class ActDlgFollowUpPixel : public UiPixelFixture {
 protected:
  void WriteArt() override {
    // The logo: a blue band with a light frame; the bottom bar: a dark strip.
    Write(UI_ART_FILE_BANNER, UiPixelFrameArt({256, 64}, 2, 0xFF807050u, 0xFF302820u));
    Write(UI_CTL_ART_BTN_EXPAND, UiPixelDds({32, 32}, [](uint32_t x, uint32_t y) {
            return (x < 16) == (y < 16) ? 0xFFE0C060u : 0xFF806030u;
          }));
    Write(UI_CTL_DLG_ART_FRAME, UiPixelFrameArt({128, 128}, 6, 0xFF8090A0u, 0xC0202830u));
    Write(UI_CTL_DLG_ART_TITLE, UiPixelFrameArt({128, 32}, 3, 0xFFC0A060u, 0xFF403020u));
    Write(UI_CTL_DLG_ART_BODY, UiPixelFrameArt({128, 128}, 6, 0xFF8090A0u, 0xC0202830u));
    Write(UI_CTL_DLG_ART_BODY_TINTED, UiPixelFrameArt({128, 128}, 6, 0xFFA0A0A0u, 0));
    Write(UI_CTL_DLG_ART_BODY_RESIZE, UiPixelFrameArt({128, 128}, 6, 0xFF8080A0u, 0xC0202830u));
    Write(UI_CTL_ART_BTN_HOVER, UiPixelFrameArt({32, 32}, 2, 0x80FFFFE0u, 0x30FFFFFFu));
    Write(UI_CTL_ART_BTN_UP, UiPixelFrameArt({32, 32}, 3, 0xFFB09060u, 0xFF604830u));
    Write(UI_CTL_ART_BTN_DEFAULT_UP, UiPixelFrameArt({32, 32}, 3, 0xFFE0C060u, 0xFF605030u));
    Write(UI_CTL_ART_BTN_DEFAULT_DOWN, UiPixelFrameArt({32, 32}, 3, 0xFFA08040u, 0xFF403018u));
    Write(UI_CTL_ART_BTN_DOWN, UiPixelFrameArt({32, 32}, 3, 0xFF806040u, 0xFF402818u));
    Write(UI_CTL_ART_BTN_DISABLED, UiPixelFrameArt({32, 32}, 3, 0xFF707070u, 0xFF404040u));
    Write(UI_CTL_ART_BTN_CHECK_IMAGES, UiPixelDds({128, 32}, [](uint32_t x, uint32_t y) {
            return x % 21 < 2 || y % 21 < 2 ? 0xFFE0E0E0u : 0xFF405060u;
          }));
    Write(UI_CTL_EDIT_ART_BACKGROUND, UiPixelFrameArt({32, 16}, 2, 0xFF909090u, 0xFF101418u));
    Write(UI_CTL_EDIT_ART_BACKGROUND_FOCUSED,
          UiPixelFrameArt({32, 16}, 2, 0xFFE0D090u, 0xFF182028u));
    Write(UI_CTL_ART_SCROLL_ARROWS, UiPixelFrameArt({64, 16}, 2, 0xFF90B0D0u, 0xFF6080A0u));
    Write(UI_CTL_ART_SCROLL_THUMB, UiPixelFrameArt({16, 16}, 2, 0xFFC0C8D0u, 0xFF708090u));
    Write(UI_CTL_ART_SCROLL_TRACK, UiPixelFrameArt({16, 16}, 2, 0xFF505860u, 0xFF202428u));
    Write(UI_CTL_ART_DROPLIST, UiPixelFrameArt({128, 32}, 3, 0xFF9090A0u, 0xFF303038u));
    Write(UI_ART_FILE_BULLET, UiPixelFrameArt({16, 16}, 4, 0xFFE0C060u, 0xFFE0C060u));
    Write(UI_CTL_EDIT_ART_INDICATOR, UiPixelFrameArt({128, 128}, 2, 0xFF80C080u, 0xFF205020u));
    Write(UI_CTL_ART_DROPLIST_OPEN, UiPixelFrameArt({128, 32}, 3, 0xFFC0B080u, 0xFF383020u));
    Write(UI_CTL_ART_DROPLIST_DISABLED, UiPixelFrameArt({128, 32}, 3, 0xFF707070u, 0xFF303030u));
    Write(UI_CTL_ART_DROP_POPUP, UiPixelFrameArt({32, 32}, 3, 0xFFC0B080u, 0xFF18181Cu));
    Write(UI_CTL_ART_CLOSE_BOX, UiPixelFrameArt(UI_CTL_CLOSE_BOX_ART, 2, 0xFF903030u, 0xFF601010u));
    Write(UI_CTL_DLG_ART_BODY_RESIZE_H, UiPixelFrameArt({128, 128}, 6, 0xFF80A080u, 0xC0202830u));
    Write(UI_CTL_DLG_ART_BODY_RESIZE_V, UiPixelFrameArt({128, 128}, 6, 0xFFA08080u, 0xC0202830u));
    // The message dialogs' icons (64 x 64 cells of a 256 x 64 art, written at
    // half size): the discs of the root's tests, the same in every test of the
    // process (the texture cache keeps a file's first pixels). The root frame
    // loads them at its start; the test sets them itself.
    const uint32_t discs[4] = {0xFFE0C020u, 0xFFD03030u, 0xFF3060D0u, 0xFFFF00FFu};
    Write(kDialogIcons, UiPixelDds({128, 32}, [&](uint32_t x, uint32_t y) {
            const int dx = int(x % 32) - 16, dy = int(y) - 16;
            return dx * dx + dy * dy < 13 * 13 ? discs[x / 32] : 0u;
          }));
  }

  void SetUp() override {
    UiPixelFixture::SetUp();
    PrefServices* services = PrefGetServices();
    services->sendAccount = [](unsigned, const uint8_t*) {};
    services->sendCharacter = [](unsigned, const uint8_t*) {};
    services->timerAdd = [](float, uintptr_t) {};
    services->timerCancel = [](uintptr_t) {};
    PrefInitialize();
    PrefSetString(2, u"Hero");
    wchar iconPath[FILE_ID_MAX_PATH];
    FileIdToPath(kDialogIcons, iconPath);
    HFrameImageList icons = FrameImageListCreateFromArt(0, 7, 0, {64, 64}, {256, 64}, iconPath, 3);
    DlgMsgSetImageList(icons);
    HandleCloseSafe(icons);
    std::vector<std::pair<uint32_t, std::u16string>> texts = {
        {1, u"Security code"},
        {7, u" "},
        {8, kSlotTag[7]},
        {24, u"Cancel"},
        {171, u"Account"},
        {172, u"Password"},
        {173, u"Log In"},
        {175, u"Remember account"},
        {343, u"Your session has expired. Please log in again."},
        {344, u"Log In"},
        {345, u"Cancel"},
        {88922, u"Enter the code the portal sent you."},
        {99707, u"Enter the code of your authenticator."},
        {100276, u"Code"},
        {100277, u"Remember this computer"},
        {100278, u"Help: " + kSlotTag[7]},
    };
    UiPixelInstallStrings(m_dir, texts);
    const std::string forms =
        "[ActDlgAuth]\nDefSize = 400, 260\n"
        "TxtTitle = 20, 12, 360, 24, LT\n"
        "CtlLogin = 20, 44, 360, 140, LT\n"
        "BtnLogin = 80, 200, 110, 28, LT\n"
        "BtnCancel = 210, 200, 110, 28, LT\n"
        "[ActCtlLogin]\nDefSize = 360, 140\n"
        "TxtAccount = 0, 0, 360, 20, LT\n"
        "EditAccount = 0, 22, 360, 24, LT\n"
        "TxtPassword = 0, 54, 360, 20, LT\n"
        "EditPassword = 0, 76, 360, 24, LT\n"
        "BtnRemember = 0, 110, 240, 24, LT\n";
    TestWriteFile(m_dir + "/followup.ini", forms);
    FrameLoadForms(TestWidePath(m_dir + "/followup.ini").c_str());
  }
  void TearDown() override {
    if (m_frame && FrameIsValid(m_frame)) FrameDestroy(m_frame);
    PrefShutdown();
    UiPixelFixture::TearDown();
  }

  // Draws until the texts have decoded and ten frames in a row are alike,
  // then checks.
  std::string Check(const std::string& name) {
    return SettleAndCheck(KRZ_UI_GOLDEN_DIR, name);
  }

  FrameId m_frame = 0;
};

}  // namespace

TEST_F(ActDlgFollowUpPixel, ThePortalCodeDialogsFirstState) {
  // As the login frame shows it: child 16 with the dialog frame class.
  m_frame = FrameCreate(m_root, 0, 1, FrameDefProc, 0, u"LoginFrameStandIn");
  FrameSetRect(m_frame, {0, 0}, {float(kWidth), float(kHeight)});
  const FrameId dialog = FrameCreate(m_frame, 0, 16, ActDlgPortalCodeProc, 4, nullptr);
  ASSERT_TRUE(dialog);
  FrameAddClass(dialog, UiCtlDlgProc, 0);
  FrameSetTitle(dialog, TextEncode(1));
  FrRectLayoutPass();
  EXPECT_EQ(Check("portal_code_dialog"), "");
}

TEST_F(ActDlgFollowUpPixel, TheReauthenticationDialogsFirstState) {
  // As the re-authentication frame makes it: child 0 with the dialog frame class.
  m_frame = FrameCreate(m_root, 0, 1, FrameDefProc, 0, u"ReauthFrameStandIn");
  FrameSetRect(m_frame, {0, 0}, {float(kWidth), float(kHeight)});
  const FrameId dialog = FrameCreate(m_frame, 0, 0, ActDlgAuthProc, 0, u"ActDlgAuth");
  FrameAddClass(dialog, UiCtlDlgProc, 0);
  FrameSetRect(dialog, {312, 234}, {400, 300});
  FrRectLayoutPass();
  EXPECT_EQ(Check("reauth_dialog"), "");
}

// As an error of code 14 opens it: the error frame sizes and centres the
// dialog itself.
TEST_F(ActDlgFollowUpPixel, TheReauthenticationDialogInItsErrorFrame) {
  m_frame = UiErrorAuthCreate(m_root, 1);
  ASSERT_TRUE(m_frame);
  FrRectLayoutPass();
  EXPECT_EQ(Check("reauth_frame"), "");
}
