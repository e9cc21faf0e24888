// The login screen drawn for real over the Direct3D 9 back end at 1024 x 768,
// with patterned art and texts written by the test and the dialogs laid out
// by a test form file: its first state (logo, login dialog with empty fields,
// options button, hide toggle, bottom bar and the message of the day with one
// section and the weekly entries at a fixed time), then the same screen after
// the account name "a!b@c.d" was refused, with the error dialog in front;
// and the follow-up dialogs' first states: the agreement, the e-mail
// validation error and the change of e-mail address.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "base/os/install/install.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "engine/controls/ctlbtn.h"
#include "engine/dialog/dlgmsg.h"
#include "engine/frame/frimglist.h"
#include "engine/controls/ctledit.h"
#include "engine/controls/ctlframelist.h"
#include "engine/controls/ctltext.h"
#include "engine/controls/ctltextml.h"
#include "engine/controls/ctlview.h"
#include "engine/frame/frameint.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frform.h"
#include "engine/frame/frrect.h"
#include "engine/text/text.h"
#include "base/rtl/time.h"
#include "engine/text/text_testutil.h"
#include "krz/const/construles.h"
#include "krz/net/cli/gcapi.h"
#include "krz/pref/prapi.h"
#include "krz/ui/account/actctllogin.h"
#include "krz/const/constprogram.h"
#include "krz/ui/account/actctlchangeemail.h"
#include "krz/ui/account/actdlgeula.h"
#include "krz/ui/account/actdlgvalidation.h"
#include "krz/ui/account/actdlglogin.h"
#include "krz/ui/account/actfrlogin.h"
#include "krz/ui/account/actmotd.h"
#include "krz/ui/controls/uictlart.h"
#include "krz/ui/controls/uictlbtn.h"
#include "krz/ui/controls/uictlbtnexpand.h"
#include "krz/ui/controls/uictldlg.h"
#include "krz/ui/controls/uictleditbox.h"
#include "krz/ui/controls/uictllist.h"
#include "krz/ui/controls/uictlpanel.h"
#include "krz/ui/ui_pixel_testutil.h"
#include "krz/ui/uiart.h"
#include "platform/d3d9/testlib/golden.h"
#include "testing/testdir.h"

// The login dialog's neighbours in the connection API and the module clients:
// nothing is sent. The server territory is known (America).
uint32_t GcApiGetGreeting(uint32_t* out) {
  *out = 0;
  return 0;
}
void GcApiLoginPortal(const wchar*, const wchar*, const wchar*, const wchar*) {}
void GcApiLogout() {}
void GcApiCancelRequests(uint32_t) {}
void FriendListReset() {}
void MissionCliResetChapterMasks() {}
void SndStopAll(uint32_t) {}

namespace {

constexpr uint32_t kDialogIcons = 144535;

// 2021-03-01 13:07 UTC: no dated announcement runs.
uint64_t FixedClock() { return UI_PIXEL_CLOCK_FILE_TIME; }

class ActFrLoginPixel : public UiPixelFixture {
 protected:
  void WriteArt() override {
    // The logo: a blue band with a light frame; the bottom bar: a dark strip.
    Write(134737, UiPixelFrameArt({512, 128}, 4, 0xFFE0E8F0u, 0xFF3050A0u));
    Write(UI_ART_FILE_BANNER, UiPixelFrameArt({256, 64}, 2, 0xFF807050u, 0xFF302820u));
    Write(ACT_MOTD_ART_BORDER, UiPixelFrameArt({128, 128}, 5, 0xFFB0A070u, 0xC0182028u));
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
    Write(UI_CTL_PANEL_ART_4, UiPixelFrameArt({32, 32}, 3, 0xFF6C7C8Cu, 0xA0101820u));
    const std::string motd =
        "[Welcome]\npartial = LangEnglish\nheader = Welcome back\n"
        "text = The servers are up.\n";
    Write(ACT_MOTD_FILE, motd);
  }

  void SetUp() override {
    UiPixelFixture::SetUp();
    PrefServices* services = PrefGetServices();
    services->sendAccount = [](unsigned, const uint8_t*) {};
    services->sendCharacter = [](unsigned, const uint8_t*) {};
    services->timerAdd = [](float, uintptr_t) {};
    services->timerCancel = [](uintptr_t) {};
    PrefInitialize();
    // The installation's registry folder (no territory recorded).
    for (const char* name : {"HOME", "XDG_CONFIG_HOME"}) setenv(name, m_dir.c_str(), 1);
    InstallResetForTest();
    const char* installTexts[INSTALL_TEXT_COUNT] = {};
    const uint8_t gameId[16] = {};
    InstallInit(installTexts, gameId);
    ActMotdSetClockForTest(FixedClock);
    wchar iconPath[FILE_ID_MAX_PATH];
    FileIdToPath(kDialogIcons, iconPath);
    HFrameImageList icons =
        FrameImageListCreateFromArt(0, 7, 0, {64, 64}, {256, 64}, iconPath, 3);
    DlgMsgSetImageList(icons);
    HandleCloseSafe(icons);
    // The weekly entries of the fixed time.
    const int64_t minutes = ConstMinutesOfFileTime(UI_PIXEL_CLOCK_FILE_TIME);
    uint32_t a[2] = {}, b[2] = {};
    ActMotdGetRotationEntryA(ConstGetWeeklyRotationAAt(minutes), a);
    ActMotdGetRotationEntryB(ConstGetWeeklyRotationBAt(minutes), b);
    std::vector<std::pair<uint32_t, std::u16string>> texts = {
        {7, u" "},
        {8, kSlotTag[7]},
        {23, u"OK"},
        {24, u"Cancel"},
        {82, u"Please read the user agreement."},
        {83, u"Accept"},
        {84, u"Decline"},
        {292, u"User Agreement"},
        {33, u"Submit"},
        {310, u"Change the e-mail address of " + kSlotTag[7]},
        {311, u"Change E-mail"},
        {312, u"New e-mail address"},
        {313, u"New e-mail address again"},
        {333, u"E-mail Not Confirmed"},
        {334, u"The confirmation mail sent to " + kSlotTag[7] + u" came back."},
        {335, u"<a=1>Change the e-mail address</a>"},
        {336, u"<a=1>Send the confirmation mail again</a>"},
        {337, u"<a=1>Continue without confirming</a>"},
        {171, u"Account"},
        {172, u"Password"},
        {173, u"Log In"},
        {174, u"Create a new account"},
        {175, u"Remember account"},
        {177, u"Forgot your password?"},
        {1276, u"The account name " + kSlotTag[7] + u" holds a character it cannot hold."},
        {1345, u"Options"},
        {33250, u"News"},
        {50513, u"Hide interface"},
        {82770, u"Network diagnostics"},
        {a[0], u"Weekly event A"},
        {a[1], u"A week of bonuses."},
        {b[0], u"Weekly event B"},
        {b[1], u"Another week."},
    };
    UiPixelInstallStrings(m_dir, texts);
    const std::string forms =
        "[ActDlgLogin]\nDefSize = 400, 300\n"
        "Login = 20, 12, 360, 140, LT\n"
        "BtnLogin = 140, 160, 120, 28, LT\n"
        "BtnCreate = 20, 204, 360, 20, LT\n"
        "BtnForgot = 20, 228, 360, 20, LT\n"
        "BtnNetDiag = 20, 252, 360, 20, LT\n"
        "[ActCtlLogin]\nDefSize = 360, 140\n"
        "TxtAccount = 0, 0, 360, 20, LT\n"
        "EditAccount = 0, 22, 360, 24, LT\n"
        "TxtPassword = 0, 54, 360, 20, LT\n"
        "EditPassword = 0, 76, 360, 24, LT\n"
        "BtnRemember = 0, 110, 240, 24, LT\n";
    TestWriteFile(m_dir + "/login.ini", forms);
    FrameLoadForms(TestWidePath(m_dir + "/login.ini").c_str());
  }
  void TearDown() override {
    if (m_frame && FrameIsValid(m_frame)) FrameDestroy(m_frame);
    ActMotdSetClockForTest(nullptr);
    PrefShutdown();
    UiPixelFixture::TearDown();
  }

  void CreateScreen() {
    m_frame = FrameCreate(m_root, 128, 0, ActFrLoginProc, 0, u"Login");
    ASSERT_TRUE(m_frame);
    FrameSetRect(m_frame, {0, 0}, {float(kWidth), float(kHeight)});
    FrRectLayoutPass();
  }
  // Lets half a second of rendered time pass (the panel fades in, the caret
  // blinks to a fixed phase), then draws without time passing until the
  // texts have decoded and ten frames in a row are alike, then checks.
  std::string Check(const std::string& name) {
    // Every entry's texts decoded first.
    const FrameId motd = FrameGetChild(m_frame, ACT_FR_LOGIN_CHILD_MOTD);
    const FrameId page = CtlViewGetPageFrame(FrameGetChild(motd, ACT_MOTD_CHILD_LIST));
    const bool decoded = TextPumpUntil([&] {
      FrRectLayoutPass();
      TArray<FrameId> items;
      CtlFrameListCollectItems(page, &items);
      for (unsigned i = 0; i < items.Count(); ++i)
        for (int32_t child : {ACT_MOTD_ENTRY_CHILD_HEADER, ACT_MOTD_ENTRY_CHILD_BODY}) {
          TArray<wchar> text;
          CtlTextMlGetDecodedText(FrameGetChild(items[i], child), &text);
          if (text.Count() <= 1) return false;
        }
      return items.Count() > 0;
    });
    if (!decoded) return "the announcements were never decoded";
    return SettleAndCheck(KRZ_UI_GOLDEN_DIR, name);
  }

  FrameId m_frame = 0;
};

}  // namespace

TEST_F(ActFrLoginPixel, TheFirstStateOfTheLoginScreen) {
  CreateScreen();
  EXPECT_EQ(Check("login_screen"), "");
}

TEST_F(ActFrLoginPixel, ARefusedAccountNameShowsTheErrorDialogInFront) {
  CreateScreen();
  const FrameId dialog = FrameGetChild(m_frame, ACT_FR_LOGIN_CHILD_LOGIN);
  const FrameId control = FrameGetChild(dialog, ACT_DLG_LOGIN_CHILD_LOGIN);
  CtlEditSetText(FrameGetChild(control, ACT_CTL_LOGIN_CHILD_EDIT_ACCOUNT), u"a!b@c.d");
  CtlEditSetText(FrameGetChild(control, ACT_CTL_LOGIN_CHILD_EDIT_PASSWORD), u"secret");
  FrameNotifyParent(FrameGetChild(dialog, ACT_DLG_LOGIN_CHILD_BTN_LOGIN), CTL_BTN_NOTIFY_CLICKED, 0, 0);
  ASSERT_TRUE(FrameGetChild(dialog, ACT_DLG_LOGIN_CHILD_ERROR));
  EXPECT_EQ(Check("login_screen_refused"), "");
}

namespace {
constexpr uint32_t kEulaFile = 0x7E11;
const ConstEula* PixelEulaRows(unsigned) {
  static const ConstEula row{0, 17, {kEulaFile}};
  return &row;
}
}  // namespace

TEST_F(ActFrLoginPixel, TheAgreementWithASixLineText) {
  std::string bytes = "\xFF\xFE";
  for (char16_t c : std::u16string(u"1. The game is a service.\n2. Be kind to others.\n"
                                   u"3. Do not cheat.\n4. Keep your password secret.\n"
                                   u"5. Accounts are personal.\n6. Have fun."))
    bytes += {char(c & 0xFF), char(c >> 8)};
  wchar path[FILE_ID_MAX_PATH];
  FileIdToPath(kEulaFile, path);
  unsigned error = 0;
  HFile file = FileOpen(path, FILE_OPEN_WRITE, &error);
  ASSERT_TRUE(file);
  FileWrite(file, bytes.data(), unsigned(bytes.size()));
  HandleClose(file);
  ActDlgEulaSetRowsForTest(PixelEulaRows);
  CreateScreen();
  // As the agreement step shows it: the login dialog and the panel hidden.
  FrameShow(FrameGetChild(m_frame, ACT_FR_LOGIN_CHILD_LOGIN), 0);
  FrameShow(FrameGetChild(m_frame, ACT_FR_LOGIN_CHILD_MOTD), 0);
  ASSERT_TRUE(ActFrLoginShowDialog(m_frame, ACT_FR_LOGIN_DIALOG_EULA, 0, 0));
  EXPECT_EQ(Check("login_eula"), "");
  ActDlgEulaSetRowsForTest(nullptr);
}

namespace {
constexpr char16_t kAccountName[] = u"ann@example.org";
}  // namespace

TEST_F(ActFrLoginPixel, TheEMailValidationError) {
  CreateScreen();
  GcResultPortal result{};
  std::copy(std::begin(kAccountName), std::end(kAccountName), result.accountName);
  const ActDlgLoginDone done{&result, ACT_DLG_VALIDATION_RETURNED};
  // As the login's first step shows it: the login dialog hidden.
  FrameShow(FrameGetChild(m_frame, ACT_FR_LOGIN_CHILD_LOGIN), 0);
  const FrameId dialog =
      ActFrLoginShowDialog(m_frame, ACT_FR_LOGIN_DIALOG_VALIDATION, 0, uintptr_t(&done));
  ASSERT_TRUE(dialog);
  // Every text of the dialog decoded before the drawing.
  ASSERT_TRUE(TextPumpUntil([&] {
    for (int32_t code : {ACT_DLG_VALIDATION_CHILD_ACCOUNT, ACT_DLG_VALIDATION_CHILD_CHANGE,
                         ACT_DLG_VALIDATION_CHILD_RESEND, ACT_DLG_VALIDATION_CHILD_CONTINUE}) {
      TArray<wchar> text;
      CtlTextMlGetDecodedText(FrameGetChild(dialog, code), &text);
      if (text.Count() <= 1) return false;
    }
    return true;
  }));
  EXPECT_EQ(Check("login_validation"), "");
}

TEST_F(ActFrLoginPixel, TheChangeOfEMail) {
  GcApiSetAccountName(kAccountName);
  CreateScreen();
  FrameShow(FrameGetChild(m_frame, ACT_FR_LOGIN_CHILD_LOGIN), 0);
  const FrameId dialog = ActFrLoginShowDialog(m_frame, ACT_FR_LOGIN_DIALOG_CHANGE_EMAIL, 0, 0);
  ASSERT_TRUE(dialog);
  // The title and the labels decoded before the drawing.
  ASSERT_TRUE(TextPumpUntil([&] {
    for (int32_t code : {ACT_CTL_CHANGE_EMAIL_CHILD_TITLE, ACT_CTL_CHANGE_EMAIL_CHILD_TXT_EMAIL1,
                         ACT_CTL_CHANGE_EMAIL_CHILD_TXT_EMAIL2, ACT_CTL_CHANGE_EMAIL_CHILD_TXT_PASS}) {
      TArray<wchar> text;
      CtlTextGetDecodedText(FrameGetChild(dialog, code), &text);
      if (text.Count() <= 1) return false;
    }
    return true;
  }));
  EXPECT_EQ(Check("login_change_email"), "");
  GcApiSetAccountName(u"");
}
