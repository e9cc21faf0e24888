// The account edit wizard's topic page (account kind 7) and the postal
// address page filled in, drawn for real over the Direct3D 9 back end at
// 1024 x 768 with patterned art and texts written by the test.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/frame/frapi.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frrect.h"
#include "engine/text/text.h"
#include "engine/text/text_testutil.h"
#include "krz/const/constdata.h"
#include "krz/net/cli/gcapi.h"
#include "krz/ui/account/actbanner.h"
#include "krz/ui/account/actcraddress.h"
#include "krz/ui/account/actedit.h"
#include "krz/ui/controls/uictlart.h"
#include "krz/ui/controls/uictlbtn.h"
#include "krz/ui/controls/uictleditbox.h"
#include "krz/ui/controls/uictllist.h"
#include "krz/ui/controls/uictlpanel.h"
#include "krz/ui/ui_pixel_testutil.h"
#include "krz/ui/uiart.h"
#include "platform/d3d9/testlib/golden.h"

namespace {

class ActEditPixel : public UiPixelFixture {
 protected:
  void WriteArt() override {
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
    Write(UI_CTL_ART_DROPLIST, UiPixelFrameArt({128, 32}, 3, 0xFF9090A0u, 0xFF303038u));
    Write(UI_CTL_ART_DROPLIST_OPEN, UiPixelFrameArt({128, 32}, 3, 0xFFC0B080u, 0xFF383020u));
    Write(UI_CTL_ART_DROPLIST_DISABLED, UiPixelFrameArt({128, 32}, 3, 0xFF707070u, 0xFF303030u));
    Write(UI_CTL_ART_DROP_POPUP, UiPixelFrameArt({32, 32}, 3, 0xFFC0B080u, 0xFF18181Cu));
    Write(UI_CTL_ART_SCROLL_ARROWS, UiPixelFrameArt({64, 16}, 2, 0xFF90B0D0u, 0xFF6080A0u));
    Write(UI_CTL_ART_SCROLL_THUMB, UiPixelFrameArt({16, 16}, 2, 0xFFC0C8D0u, 0xFF708090u));
    Write(UI_CTL_ART_SCROLL_TRACK, UiPixelFrameArt({16, 16}, 2, 0xFF505860u, 0xFF202428u));
    Write(UI_CTL_ART_BTN_CHECK_IMAGES, UiPixelFrameArt({128, 32}, 2, 0xFFE0E0E0u, 0xFF405060u));
    Write(UI_CTL_PANEL_ART_PLAIN, UiPixelFrameArt({32, 32}, 2, 0xFF707880u, 0xFF181C20u));
    Write(UI_ART_FILE_BULLET, UiPixelFrameArt({16, 16}, 4, 0xFFE0C060u, 0xFFE0C060u));
    Write(UI_ART_FILE_HIGHLIGHT, UiPixelFrameArt({16, 16}, 2, 0xFF60A0E0u, 0));
    Write(UI_CTL_PANEL_ART_10, UiPixelFrameArt({32, 32}, 2, 0xFF70A0C0u, 0x60102030u));
    Write(UI_ART_FILE_PANEL, UiPixelFrameArt({128, 128}, 6, 0xFFA09070u, 0xC0181410u));
    Write(UI_ART_FILE_BANNER, UiPixelFrameArt({256, 64}, 2, 0xFF807050u, 0xFF302820u));
    // The two banner arts: warm diagonal stripes, recoloured by each page.
    for (uint32_t art : {ACT_BANNER_ART_FILE, ACT_BANNER_ART_FILE_ALT})
      Write(art, UiPixelDds({128, 128}, [art](uint32_t x, uint32_t y) {
              // The low bit of the art id shifts the stripes by one band of 16, so two ids of
              // different parity get opposite colours. At x = y = 0 an even id gives 0 / 16 % 2 =
              // 0, the dark colour, and an odd one 16 / 16 % 2 = 1, the stripe.
              const bool stripe = (x + y + (art & 1) * 16) / 16 % 2 != 0;
              return stripe ? 0xFFC06030u : 0xFF402010u;
            }));
    // The marks: image 1 (top right) a green disc, image 3 (bottom right) a
    // red cross.
    Write(ACT_CR_ADDRESS_ART_MARKS, UiPixelDds({64, 64}, [](uint32_t x, uint32_t y) {
            // Coordinates from the centre of the 32 x 32 cell, -16 to 15. The pixel (40, 5) lies
            // in the top right cell and gives cx = -8, cy = -11; 64 + 121 = 185 is not below 144,
            // so it stays outside the disc.
            const int cx = int(x % 32) - 16, cy = int(y % 32) - 16;
            // The left column, images 0 and 2, stays fully transparent.
            if (x < 32) return 0u;
            if (y < 32) return cx * cx + cy * cy < 12 * 12 ? 0xFF30C040u : 0u;
            // Two diagonals, each thickened by a pixel through the + 1 terms; cx * cx < 144 ends
            // the arms at 11 pixels from the centre.
            return (cx == cy || cx == -cy || cx == cy + 1 || cx == -cy + 1) && cx * cx < 144
                       ? 0xFFE03030u
                       : 0u;
          }));
  }

  void SetUp() override {
    UiPixelFixture::SetUp();
    // Pairs of text id and string. An id that a page uses has to be listed here for its words to
    // appear in the picture.
    m_texts = {
        {24, u"Cancel"},
        {28, u"Next"},
        {43, u"Please fill in every field marked."},
        {44, u"The address your account's correspondence goes to."},
        {45, u"First name"},
        {46, u"Last name"},
        {47, u"Address"},
        {48, u"Address (2)"},
        {49, u"City"},
        {50, u"Postal code"},
        {51, u"Country"},
        {79, u"(Choose a country)"},
        {136, u"Choose what to change about your account. The account page opens in your browser."},
        {137, u"Account name"},
        {138, u"Postal address"},
        {140, u"Password"},
        {149, u"Edit Account"},
        {203, u"Afghanistan"},
        {204, u"Albania"},
        {205, u"Algeria"},
        {206, u"Andorra"},
        {348, u"Account"},
        {41047, u"Linked accounts are managed on their own page."},
    };
    UiPixelInstallStrings(m_dir, m_texts);
  }
  void TearDown() override {
    // m_frame is still 0 when a test stopped before creating it. The frames go before the base
    // fixture takes down what they draw with.
    if (m_frame && FrameIsValid(m_frame)) FrameDestroy(m_frame);
    // The kind outlives the fixture object, so without this a later test would start with kind 7.
    GcApiSetAccountKind(0);
    UiPixelFixture::TearDown();
  }

  // Lets every text arrive (bounded), then draws until ten frames in a row
  // are alike, and checks.
  std::string Check(const std::string& name) {
    // Layout runs before the content update in each round, so the content is built for the current
    // rectangles.
    if (!TextPumpUntilSettled([] {
          FrRectLayoutPass();
          FrContentUpdate(0);
        }))
      return "the texts never arrived";
    return SettleAndCheck(KRZ_UI_GOLDEN_DIR, name);
  }

  FrameId m_frame = 0;
  std::vector<std::pair<uint32_t, std::u16string>> m_texts;
};

TEST_F(ActEditPixel, TheTopicPageForAccountKind7) {
  // As the Game frame opens it: child 2 over the whole screen.
  GcApiSetAccountKind(7);
  // The kind is already set here because the wizard picks its page from it on creation.
  m_frame = FrameCreate(m_root, 0, 1, FrameDefProc, 0, u"GameStandIn");
  FrameSetRect(m_frame, {0, 0}, {float(kWidth), float(kHeight)});
  const FrameId wizard = FrameCreate(m_frame, 0, 2, ActEditProc, 0, nullptr);
  ASSERT_TRUE(wizard);
  FrameSetRect(wizard, {0, 0}, {float(kWidth), float(kHeight)});
  FrRectLayoutPass();
  EXPECT_EQ(Check("account_edit_topics"), "");
}

TEST_F(ActEditPixel, ThePostalAddressPageFilledIn) {
  m_frame = FrameCreate(m_root, 0, 1, FrameDefProc, 0, u"WizardStandIn");
  FrameSetRect(m_frame, {0, 0}, {float(kWidth), float(kHeight)});
  const FrameId page = FrameCreate(m_frame, 0, 2, ActCrAddressProc, 0, u"Address");
  ASSERT_TRUE(page);
  // Position and size, centred on the screen: 272 + 480 + 272 = 1024 and 184 + 400 + 184 = 768.
  FrameSetRect(page, {272, 184}, {480, 400});
  FrRectLayoutPass();
  // The country list's names first: the record's country is found by its text.
  ASSERT_TRUE(TextPumpUntilSettled([] { FrRectLayoutPass(); }));
  // Zeroed, because put copies neither a terminator nor checks the length: the zeros after the
  // text end the string, so a text has to be shorter than its field. Fields that are not put stay
  // empty.
  ActCrAddressRecord record{};
  const auto put = [](wchar* field, const std::u16string& text) {
    std::copy(text.begin(), text.end(), field);
  };
  put(record.first, u"Ada");
  put(record.last, u"Byron");
  put(record.line1, u"12 Analytical Row");
  put(record.postal, u"AD500");
  put(record.city, u"Andorra la Vella");
  // Text 206 in the list reads Andorra, so the lower-case spelling brings a case difference into
  // the lookup.
  put(record.country, u"andorra");
  FrameSendMessage(page, ACT_CR_ADDRESS_MSG_SET, &record, nullptr);
  EXPECT_EQ(Check("account_address_page"), "");
}

}  // namespace
