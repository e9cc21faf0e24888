// The account creation wizard drawn for real over the Direct3D 9 back end at
// 1024 x 768, with patterned art and texts written by the test: its first
// state (the introduction page), and the e-mail page with two rules failed
// (a password too short, so its repeat fails too).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctledit.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frrect.h"
#include "engine/text/text_testutil.h"
#include "krz/pref/prapi.h"
#include "krz/ui/account/actbanner.h"
#include "krz/ui/account/actcreate.h"
#include "krz/ui/account/actcremail.h"
#include "krz/ui/controls/uictlbtn.h"
#include "krz/ui/controls/uictleditbox.h"
#include "krz/ui/controls/uictlpanel.h"
#include "krz/ui/ui_pixel_testutil.h"
#include "krz/ui/uiart.h"
#include "platform/d3d9/testlib/golden.h"

namespace {

// Draws the wizard with generated art and a small installed string table, then compares the
// settled picture with a golden image. WriteArt supplies the images, SetUp replaces the preference
// callbacks and installs the texts, and Wizard builds a parent frame with the wizard inside it. A
// test calls Wizard first, drives the frames into the state it wants and ends with Check. The
// parent frame is kept in m_frame so that TearDown can destroy it while the preferences are still
// up.
class ActCreatePixel : public UiPixelFixture {
 protected:
  void WriteArt() override {
    Write(UI_ART_FILE_BANNER, UiPixelFrameArt({256, 64}, 2, 0xFF807050u, 0xFF302820u));
    Write(UI_ART_FILE_PANEL, UiPixelFrameArt({128, 128}, 6, 0xFF8090A0u, 0xC0202830u));
    Write(UI_CTL_PANEL_ART_PLAIN, UiPixelFrameArt({32, 32}, 2, 0xFF606878u, 0x60101418u));
    Write(UI_CTL_PANEL_ART_10, UiPixelFrameArt({32, 32}, 2, 0xFFA09060u, 0x40101418u));
    Write(UI_CTL_ART_BTN_HOVER, UiPixelFrameArt({32, 32}, 2, 0x80FFFFE0u, 0x30FFFFFFu));
    Write(UI_CTL_ART_BTN_UP, UiPixelFrameArt({32, 32}, 3, 0xFFB09060u, 0xFF604830u));
    Write(UI_CTL_ART_BTN_DEFAULT_UP, UiPixelFrameArt({32, 32}, 3, 0xFFE0C060u, 0xFF605030u));
    Write(UI_CTL_ART_BTN_DEFAULT_DOWN, UiPixelFrameArt({32, 32}, 3, 0xFFA08040u, 0xFF403018u));
    Write(UI_CTL_ART_BTN_DOWN, UiPixelFrameArt({32, 32}, 3, 0xFF806040u, 0xFF402818u));
    Write(UI_CTL_ART_BTN_DISABLED, UiPixelFrameArt({32, 32}, 3, 0xFF707070u, 0xFF404040u));
    // Light lines two pixels wide at every 21st column and row: x = 0, 1, 21, 22 and so on are
    // light, which marks off cells of 21 x 21.
    Write(UI_CTL_ART_BTN_CHECK_IMAGES, UiPixelDds({128, 32}, [](uint32_t x, uint32_t y) {
            return x % 21 < 2 || y % 21 < 2 ? 0xFFE0E0E0u : 0xFF405060u;
          }));
    Write(UI_CTL_EDIT_ART_BACKGROUND, UiPixelFrameArt({32, 16}, 2, 0xFF909090u, 0xFF101418u));
    Write(UI_CTL_EDIT_ART_BACKGROUND_FOCUSED,
          UiPixelFrameArt({32, 16}, 2, 0xFFE0D090u, 0xFF182028u));
    Write(UI_CTL_EDIT_ART_INDICATOR, UiPixelFrameArt({128, 128}, 2, 0xFF80C080u, 0xFF205020u));
    // The rule marks: four 32 x 32 images, the tick (1) green, the cross (3) red.
    Write(ACT_CR_EMAIL_RULE_ART, UiPixelDds({64, 64}, [](uint32_t x, uint32_t y) {
            // The images are numbered row by row, two to a row: pixel (40, 10) gives 0 * 2 + 1 =
            // 1, the green one, and (40, 40) gives 1 * 2 + 1 = 3, the red one.
            const uint32_t image = (y / 32) * 2 + x / 32;
            const uint32_t colours[4] = {0xFF808080u, 0xFF30C040u, 0xFF808080u, 0xFFD03030u};
            // The casts come before the subtraction because the unsigned values would wrap below
            // 16. The result is a disc of radius 11 around the middle of each image, with zero
            // pixels outside it.
            const int dx = int(x % 32) - 16, dy = int(y % 32) - 16;
            return dx * dx + dy * dy < 11 * 11 ? colours[image] : 0u;
          }));
    // The banner arts: diagonal bands in warm colours, so the recolouring shows.
    const auto bands = [](uint32_t x, uint32_t y) {
      // Each band is 16 wide along x + y: (4, 4) falls in band 0 and is dark, (10, 10) in band 1
      // and is light.
      return (x + y) / 16 % 2 ? 0xFFD08030u : 0xFF603018u;
    };
    Write(ACT_BANNER_ART_FILE, UiPixelDds({128, 128}, bands));
    Write(ACT_BANNER_ART_FILE_ALT, UiPixelDds({128, 128}, bands));
    Write(ACT_CREATE_INTRO_BANNER_ART, UiPixelDds({256, 32}, [](uint32_t x, uint32_t y) {
            // A checkerboard of 32 x 16 cells: (0, 0) has equal parities and is light, (32, 0) has
            // 1 against 0 and is dark.
            return x / 32 % 2 == y / 16 % 2 ? 0xFF4070C0u : 0xFF203860u;
          }));
  }

  void SetUp() override {
    UiPixelFixture::SetUp();
    PrefServices* services = PrefGetServices();
    // The callbacks are emptied before PrefInitialize, so whatever it or the wizard calls through
    // them sends nothing and starts no timer.
    services->sendAccount = [](unsigned, const uint8_t*) {};
    services->sendCharacter = [](unsigned, const uint8_t*) {};
    services->timerAdd = [](float, uintptr_t) {};
    services->timerCancel = [](uintptr_t) {};
    PrefInitialize();
    std::vector<std::pair<uint32_t, std::u16string>> texts = {
        {24, u"Cancel"},
        {27, u"Back"},
        {28, u"Next"},
        {52, u"Enter a valid e-mail address."},
        {53, u"Type the same password again."},
        {54, u"Your address is used to sign in and to recover your account."},
        {55, u"E-mail"},
        {56, u"E-mail again"},
        {57, u"Password again"},
        {76, u"E-mail and Password"},
        {78, u"Create an Account"},
        {129, u"Type the same address again."},
        {160, u"Welcome! Create a new account to start playing."},
        {162, u"Create a new account"},
        {172, u"Password"},
        {297, u"Use at least " + kSlotTag[1] + u" characters."},
        {348, u"Account"},
        {447, u"Create"},
        {31429, u"Enter the e-mail address and the password of your new account."},
        {79267, u"You must be old enough to accept the user agreement."},
    };
    UiPixelInstallStrings(m_dir, texts);
  }
  void TearDown() override {
    // m_frame is still 0 when a test never reached Wizard, and the validity check covers a frame
    // that is already gone.
    if (m_frame && FrameIsValid(m_frame)) FrameDestroy(m_frame);
    PrefShutdown();
    UiPixelFixture::TearDown();
  }

  // Draws until the texts have decoded and ten frames in a row are alike,
  // then checks.
  std::string Check(const std::string& name) {
    return SettleAndCheck(KRZ_UI_GOLDEN_DIR, name);
  }

  // The wizard as the "Game" frame makes it: child 1 over the whole screen.
  FrameId Wizard() {
    m_frame = FrameCreate(m_root, 0, 1, FrameDefProc, 0, u"GameStandIn");
    FrameSetRect(m_frame, {0, 0}, {float(kWidth), float(kHeight)});
    // The wizard receives the address of this local, which is good only until Wizard returns.
    const int32_t territory = 0;
    const FrameId wizard = FrameCreate(m_frame, 0, 1, ActCreateProc, uintptr_t(&territory), nullptr);
    FrRectLayoutPass();
    return wizard;
  }

  FrameId m_frame = 0;
};

}  // namespace

TEST_F(ActCreatePixel, TheIntroductionPage) {
  const FrameId wizard = Wizard();
  ASSERT_TRUE(FrameGetChild(wizard, ACT_CREATE_CHILD_INTRO));
  EXPECT_EQ(Check("account_create_intro"), "");
}

TEST_F(ActCreatePixel, TheEmailPageWithTwoFailedRules) {
  const FrameId wizard = Wizard();
  // The order matters: Next stays disabled until the introduction's create button has been chosen,
  // and the e-mail page does not exist before Next is clicked.
  CtlBtnClick(FrameGetChild(FrameGetChild(wizard, ACT_CREATE_CHILD_INTRO),
                            ACT_CREATE_INTRO_CHILD_BTN_CREATE));
  CtlBtnClick(FrameGetChild(wizard, ACT_CREATE_CHILD_BTN_NEXT));
  const FrameId page = FrameGetChild(wizard, ACT_CREATE_CHILD_EMAIL);
  ASSERT_TRUE(page);
  // Both addresses pass their rules. The password has 5 characters where the page asks for 7, and
  // the repeat fails with it although the two strings are equal.
  const std::pair<int32_t, const char16_t*> typed[] = {
      {ACT_CR_EMAIL_CHILD_EMAIL, u"player@example.org"},
      {ACT_CR_EMAIL_CHILD_EMAIL_VERIFY, u"player@example.org"},
      {ACT_CR_EMAIL_CHILD_PASSWORD, u"short"},
      {ACT_CR_EMAIL_CHILD_PASSWORD_VERIFY, u"short"},
  };
  for (const auto& [code, text] : typed) {
    const FrameId edit = FrameGetChild(page, code);
    CtlEditSetText(edit, text);
    // The page evaluates its rules only on this notification, so it is sent by hand after the text
    // is set.
    FrameNotifyParent(edit, CTL_EDIT_NOTIFY_CHANGED, 0, 0);
  }
  EXPECT_FALSE(FrameIsEnabled(FrameGetChild(wizard, ACT_CREATE_CHILD_BTN_CREATE)));
  EXPECT_EQ(Check("account_create_email"), "");
}
