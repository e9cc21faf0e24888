// The game-account choice and the matrix card drawn for real over the
// Direct3D 9 back end at 1024 x 768, with patterned art and texts written by
// the test: each dialog's first state as the login frame shows it (its child
// code, the dialog frame class and title), centred in a stand-in of the
// login frame.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/rtl/file.h"
#include "base/rtl/random.h"
#include "base/rtl/array.h"
#include "engine/controls/ctltext.h"
#include "engine/controls/ctltextml.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frnonclient.h"
#include "engine/frame/frrect.h"
#include "engine/text/text.h"
#include "engine/text/text_testutil.h"
#include "krz/ui/account/actdlgchooseacct.h"
#include "krz/ui/account/actdlgchooseacct_testfakes.h"
#include "krz/ui/account/actmatrixcard.h"
#include "krz/ui/controls/uictlart.h"
#include "krz/ui/controls/uictlbtn.h"
#include "krz/ui/controls/uictlbtnexpand.h"
#include "krz/ui/controls/uictllist.h"
#include "krz/ui/controls/uictldlg.h"
#include "krz/ui/controls/uictleditbox.h"
#include "krz/ui/controls/uictlpanel.h"
#include "krz/ui/ui_pixel_testutil.h"
#include "krz/ui/uiart.h"
#include "platform/d3d9/testlib/golden.h"

namespace {

class ActLogin2Pixel : public UiPixelFixture {
 protected:
  void WriteArt() override {
    Write(UI_CTL_DLG_ART_FRAME, UiPixelFrameArt({128, 128}, 6, 0xFF8090A0u, 0xC0202830u));
    Write(UI_CTL_DLG_ART_TITLE, UiPixelFrameArt({128, 32}, 3, 0xFFC0A060u, 0xFF403020u));
    Write(UI_CTL_DLG_ART_BODY, UiPixelFrameArt({128, 128}, 6, 0xFF8090A0u, 0xC0202830u));
    Write(UI_CTL_DLG_ART_BODY_TINTED, UiPixelFrameArt({128, 128}, 6, 0xFFA0A0A0u, 0));
    Write(UI_CTL_DLG_ART_BODY_RESIZE, UiPixelFrameArt({128, 128}, 6, 0xFF8080A0u, 0xC0202830u));
    Write(UI_CTL_DLG_ART_BODY_RESIZE_H, UiPixelFrameArt({128, 128}, 6, 0xFF80A080u, 0xC0202830u));
    Write(UI_CTL_DLG_ART_BODY_RESIZE_V, UiPixelFrameArt({128, 128}, 6, 0xFFA08080u, 0xC0202830u));
    Write(UI_CTL_ART_CLOSE_BOX, UiPixelFrameArt(UI_CTL_CLOSE_BOX_ART, 2, 0xFF903030u, 0xFF601010u));
    Write(UI_CTL_ART_BTN_HOVER, UiPixelFrameArt({32, 32}, 2, 0x80FFFFE0u, 0x30FFFFFFu));
    Write(UI_CTL_ART_BTN_UP, UiPixelFrameArt({32, 32}, 3, 0xFFB09060u, 0xFF604830u));
    Write(UI_CTL_ART_BTN_DEFAULT_UP, UiPixelFrameArt({32, 32}, 3, 0xFFE0C060u, 0xFF605030u));
    Write(UI_CTL_ART_BTN_DEFAULT_DOWN, UiPixelFrameArt({32, 32}, 3, 0xFFA08040u, 0xFF403018u));
    Write(UI_CTL_ART_BTN_DOWN, UiPixelFrameArt({32, 32}, 3, 0xFF806040u, 0xFF402818u));
    Write(UI_CTL_ART_BTN_DISABLED, UiPixelFrameArt({32, 32}, 3, 0xFF707070u, 0xFF404040u));
    Write(UI_CTL_EDIT_ART_BACKGROUND, UiPixelFrameArt({32, 16}, 2, 0xFF909090u, 0xFF101418u));
    Write(UI_CTL_EDIT_ART_BACKGROUND_FOCUSED,
          UiPixelFrameArt({32, 16}, 2, 0xFFE0D090u, 0xFF182028u));
    Write(UI_CTL_EDIT_ART_INDICATOR, UiPixelFrameArt({128, 128}, 2, 0xFF80C080u, 0xFF205020u));
    Write(UI_CTL_ART_SCROLL_ARROWS, UiPixelFrameArt({64, 16}, 2, 0xFF90B0D0u, 0xFF6080A0u));
    Write(UI_CTL_ART_SCROLL_THUMB, UiPixelFrameArt({16, 16}, 2, 0xFFC0C8D0u, 0xFF708090u));
    Write(UI_CTL_ART_SCROLL_TRACK, UiPixelFrameArt({16, 16}, 2, 0xFF505860u, 0xFF202428u));
    Write(UI_CTL_PANEL_ART_PLAIN, UiPixelFrameArt({32, 32}, 2, 0xFF707880u, 0xFF181C20u));
    Write(UI_ART_FILE_HIGHLIGHT, UiPixelFrameArt({16, 16}, 2, 0xFF60A0E0u, 0));
    Write(UI_ART_FILE_SELECTED, UiPixelFrameArt({16, 16}, 2, 0xFFE0C060u, 0x40E0C060u));
    Write(UI_ART_FILE_SELECTED_HIGHLIGHT, UiPixelFrameArt({16, 16}, 2, 0xFFFFFFFFu, 0x40E0C060u));
    Write(UI_ART_FILE_BULLET, UiPixelFrameArt({16, 16}, 4, 0xFFE0C060u, 0xFFE0C060u));
    Write(UI_ART_FILE_BANNER, UiPixelFrameArt({256, 64}, 2, 0xFF807050u, 0xFF302820u));
    Write(UI_CTL_ART_BTN_EXPAND, UiPixelFrameArt({32, 32}, 2, 0xFFE0C060u, 0xFF806030u));
    Write(UI_CTL_ART_BTN_CHECK_IMAGES, UiPixelFrameArt({128, 32}, 2, 0xFFE0E0E0u, 0xFF405060u));
    Write(UI_CTL_ART_DROPLIST, UiPixelFrameArt({128, 32}, 3, 0xFF9090A0u, 0xFF303038u));
    Write(UI_CTL_ART_DROPLIST_OPEN, UiPixelFrameArt({128, 32}, 3, 0xFFC0B080u, 0xFF383020u));
    Write(UI_CTL_ART_DROPLIST_DISABLED, UiPixelFrameArt({128, 32}, 3, 0xFF707070u, 0xFF303030u));
    Write(UI_CTL_ART_DROP_POPUP, UiPixelFrameArt({32, 32}, 3, 0xFFC0B080u, 0xFF18181Cu));
    // The card's cell: a thin light frame over a clear middle.
    Write(ACT_MATRIX_CELL_ART, UiPixelFrameArt({ACT_MATRIX_CELL_ART_SIZE, ACT_MATRIX_CELL_ART_SIZE},
                                               1, 0xFFC0C0C0u, 0x00000000u));
  }

  void SetUp() override {
    UiPixelFixture::SetUp();
    ChooseAcctFakesReset();
    m_texts = {
        {1, u"Choose a game account"},
        {24, u"Cancel"},
        {31, u"Send"},
        {173, u"Choose"},
        {88097, u"Your portal account holds several game accounts. Pick the one to play, "
                u"or manage them on the portal's web page."},
        {58760, u"Security card"},
        {58761, u"Enter the digits of the marked cells in order."},
        {61655, u"C"},
    };
    UiPixelInstallStrings(m_dir, m_texts);
  }
  void TearDown() override {
    if (m_frame && FrameIsValid(m_frame)) FrameDestroy(m_frame);
    UiPixelFixture::TearDown();
  }

  // As the login frame shows a dialog: its child code, the dialog frame class
  // and the title.
  FrameId Show(int32_t code, FrameProc proc, uintptr_t param, const wchar* name, uint32_t title) {
    m_frame = FrameCreate(m_root, 0, 1, FrameDefProc, 0, u"LoginFrameStandIn");
    FrameSetRect(m_frame, {0, 0}, {float(kWidth), float(kHeight)});
    const FrameId dialog = FrameCreate(m_frame, 0, code, proc, param, name);
    if (!dialog) return 0;
    FrameAddClass(dialog, UiCtlDlgProc, 0);
    FrameSetTitle(dialog, TextEncode(title));
    FrRectLayoutPass();
    return dialog;
  }

  // Waits (bounded) until the given text controls show their decoded texts,
  // and so the string file serves the others asked for with them; then draws
  // until ten frames in a row are alike, and checks.
  std::string Check(const std::string& name, const std::vector<FrameId>& texts,
                    const std::vector<FrameId>& multiLineTexts) {
    // Decodes of every installed text, asked for after the controls asked for
    // theirs: once these are back, so are the controls' (the buttons').
    static unsigned s_back;
    s_back = 0;
    for (const auto& text : m_texts)
      TextDecode(TextEncode(text.first), [](uintptr_t, const wchar*) { ++s_back; }, 0);
    const bool decoded = TextPumpUntil([&] {
      if (s_back < m_texts.size()) return false;
      for (const FrameId text : texts) {
        TArray<wchar> t;
        CtlTextGetDecodedText(text, &t);
        if (t.Count() < 2) return false;
      }
      for (const FrameId text : multiLineTexts) {
        TArray<wchar> t;
        CtlTextMlGetDecodedText(text, &t);
        if (t.Count() < 2) return false;
      }
      return true;
    });
    if (!decoded) return "the texts were never decoded";
    return SettleAndCheck(KRZ_UI_GOLDEN_DIR, name);
  }

  FrameId m_frame = 0;
  std::vector<std::pair<uint32_t, std::u16string>> m_texts;
};

TEST_F(ActLogin2Pixel, TheAccountChoicesFirstState) {
  // Two accounts, listed in name order with the first selected.
  g_chooseAcct.accounts = {u"Second Account", u"First Account"};
  const FrameId dialog = Show(15, ActDlgChooseAcctProc, 0, u"ChooseAccount", 1);
  ASSERT_TRUE(dialog);
  EXPECT_EQ(Check("login_choose_account", {},
                  {FrameGetChild(dialog, ACT_DLG_CHOOSE_ACCT_CHILD_TEXT)}),
            "");
}

TEST_F(ActLogin2Pixel, TheMatrixCardsFirstState) {
  // Cells A1, E5 and I9 asked for; the keypad shuffled from a fixed seed.
  const uint32_t cells[3] = {0, 40, 80};
  RandomSeed(20261216, 42);
  const FrameId dialog = Show(12, ActMatrixCardProc, uintptr_t(cells), u"MatrixCard", 58760);
  ASSERT_TRUE(dialog);
  EXPECT_EQ(Check("login_matrix_card",
                  {FrameGetChild(dialog, ACT_MATRIX_CHILD_TITLE),
                   FrameGetChild(dialog, ACT_MATRIX_CHILD_TEXT)},
                  {}),
            "");
}

}  // namespace
