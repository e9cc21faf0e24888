// The server notice blurb and the item split dialog drawn for real over the
// Direct3D 9 back end and compared with their goldens per route: the blurb
// with a heading and two bulleted notices in the tip skin, faded in; the item
// split dialog over a stack of 12 with its prompt, count, spinner and buttons
// laid out by its form.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/frame/frameint.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frform.h"
#include "engine/frame/frrect.h"
#include "engine/text/text.h"
#include "engine/text/text_testutil.h"
#include "krz/char/cli/charclichallenge.h"
#include "krz/item/cli/itclipriv.h"
#include "krz/item/itemcli.h"
#include "krz/ui/controls/uictl_pixel_testutil.h"
#include "krz/ui/controls/uictlbullet.h"
#include "krz/ui/controls/uictldlg.h"
#include "krz/ui/controls/uictleditbox.h"
#include "krz/ui/controls/uictltip.h"
#include "krz/ui/game/gmbundle.h"
#include "krz/ui/game/gmitemsplit.h"
#include "krz/ui/uiframequeue.h"
#include "krz/ui/uiplacementcontainer.h"
#include "platform/d3d9/testlib/golden.h"
#include "testing/testdir.h"

namespace {

// Text ids that exist only through the string table installed in SetUp(); the ids there and in the
// tests must agree.
constexpr uint32_t kTextLiteral = 1100, kTextPrompt = 807, kTextConfirm = 806;

// Sets up what both drawings need beyond the shared pixel fixture: extra art and a small string
// table. Each test keeps its top frame in m_frame, so TearDown() can destroy it even when an
// ASSERT ends the test early.
class NoticePixel : public UiCtlPixelFixture {
 protected:
  // The base art is written first and the pieces for the bullet, tip and edit box are added to it.
  void WriteArt() override {
    UiCtlPixelFixture::WriteArt();
    // The bullets (on, off), the tinted tip border, the edit's backgrounds and
    // its language indicator.
    Write(UI_CTL_ART_BULLET, UiCtlPixelStripArt({32, 16}, 13, {0xFFE0C060u, 0xFF8090A0u}));
    Write(UI_CTL_TIP_ART_BORDER_TINTED, UiPixelFrameArt({32, 32}, 3, 0xFFFFFFFFu, 0));
    Write(UI_CTL_EDIT_ART_BACKGROUND, UiPixelFrameArt({32, 16}, 2, 0xFF808890u, 0xE0182028u));
    Write(UI_CTL_EDIT_ART_BACKGROUND_FOCUSED,
          UiPixelFrameArt({32, 16}, 2, 0xFFC0C8D0u, 0xE0202838u));
    Write(UI_CTL_EDIT_ART_INDICATOR, UiCtlPixelStripArt({128, 128}, 17, {0xFF405060u}));
  }
  void SetUp() override {
    UiCtlPixelFixture::SetUp();
    // Installed after the base SetUp() and before a test encodes any text. The strings are fixed
    // here, so the goldens do not depend on game data.
    UiPixelInstallStrings(TestMakeDir("gmbundle_pixel_strings"),
                          {{1, u""},
                           {GM_SPLIT_TEXT_CANCEL, u"Cancel"},
                           {kTextConfirm, u"Drop"},
                           {kTextPrompt, u"How many do you drop?"},
                           {GM_ITEM_SPLIT_TEXT_MAX, u"Max (" + kSlotTag[1] + u")"},
                           {kTextLiteral, kSlotTag[7]}});
  }
  void TearDown() override {
    // The frame goes before the client data is reset: a live blurb is registered for the text
    // list's messages, and the split dialog is built on the item.
    if (m_frame && FrameIsValid(m_frame)) FrameDestroy(m_frame);
    CharCliTextListReset();
    ItemCliReset();
    UiCtlPixelFixture::TearDown();
  }
  // Wraps plain words as coded text. String kTextLiteral consists of nothing but a parameter slot,
  // so it decodes to the words passed in.
  std::u16string Literal(const char16_t* text) {
    return TextEncodeParams(kTextLiteral, TEXT_PARAM_LITERAL_1, text, 0);
  }
  FrameId m_frame = 0;
};

TEST_F(NoticePixel, BlurbWithAHeadingAndTwoNotices) {
  constexpr float kLeft = 200, kBottom = 200, kWidth = 420, kHeight = 160;
  const std::u16string heading = Literal(u"Festival of Lanterns");
  const std::u16string first = Literal(u"Lanterns light the harbour every night this week.");
  const std::u16string second = Literal(u"Speak to the lamplighter for a festival reward.");
  // The notices are stored before the blurb is made, so they reach it through the enumeration in
  // its OnCreate. With an empty list it would report itself done at once and never be shown.
  CharCliTextListAdd(heading.c_str(), GM_NOTICE_FLAG_HEADING);
  CharCliTextListAdd(first.c_str(), 0);
  CharCliTextListAdd(second.c_str(), 0);
  // Passed to the queue by address as its create parameter; being static, it outlives the frame.
  static const uint32_t kPriority = 0;
  m_frame = FrameCreate(0, 0, 94, UiFrameQueueProc, uintptr_t(&kPriority), u"Blurb");
  FrameSetRect(m_frame, {kLeft, kBottom}, {kWidth, kHeight});
  UiPlacementItemCreate entry{0, 0, GmServerNoticeBlurbProc, 0};
  FrameId blurb = 0;
  FrameSendMessage(m_frame, UI_FRAME_QUEUE_MSG_ENQUEUE, &entry, &blurb);
  ASSERT_TRUE(blurb);
  // Decoded text changes the size of the items and of the list around them, so layout passes run
  // while the text is pumped until both have settled.
  ASSERT_TRUE(TextPumpUntilSettled([&] { FrRectLayoutPass(); }));
  // The fade in starts on the queue's activate message, so the opacity check below makes sense
  // only once the blurb is the active item.
  ASSERT_EQ(UiFrameQueueGetActive(), blurb);
  // The fade in ends after 1 s; the 21 s timer is not reached.
  FrContentUpdate(1.5f);
  FrRectLayoutPass();
  ASSERT_FLOAT_EQ(FrameGetOpacity(blurb), 1);
  // Draws 8 pixels more on each side so that the border and its surroundings are compared too:
  // from 192, 192 with a size of 436 by 176.
  const float x = kLeft - 8, y = kBottom - 8, w = kWidth + 16, h = kHeight + 16;
  const std::vector<uint8_t> rgba = Draw(x, y, w, h);
  // GoldenCheck() is expected to return an empty string; anything else is printed as the reason of
  // the failure.
  EXPECT_EQ(GoldenCheck(KRZ_UI_GAME_GOLDEN_DIR, d3d9::testing::RouteKey(), "notice_blurb", rgba,
                        uint32_t(w), uint32_t(h)),
            "");
}

TEST_F(NoticePixel, ItemSplitDialog) {
  constexpr float kLeft = 200, kBottom = 200, kWidth = 300, kHeight = 130;
  // The dialog's form as the downloaded forms give it.
  constexpr uint32_t kTopLeft = FRAME_FORM_LEFT | FRAME_FORM_TOP;
  // Laid out for the 300 by 130 form. The prompt starts at 12 and is 276 wide, which leaves 12 at
  // the right as well, and it is tied to both sides; the other controls keep to the top left.
  const FrameFormControl controls[] = {
      {GM_ITEM_SPLIT_CHILD_PROMPT, 12, 12, 276, 20, kTopLeft | FRAME_FORM_RIGHT, 0, 0},
      {GM_ITEM_SPLIT_CHILD_EDIT, 12, 42, 110, 24, kTopLeft, 0, 0},
      {GM_ITEM_SPLIT_CHILD_SPINNER, 124, 42, 16, 24, kTopLeft, 0, 0},
      {GM_ITEM_SPLIT_CHILD_MAX, 150, 42, 138, 24, kTopLeft, 0, 0},
      {GM_ITEM_SPLIT_CHILD_OK, 40, 90, 110, 28, kTopLeft, 0, 0},
      {GM_ITEM_SPLIT_CHILD_CANCEL, 160, 90, 110, 28, kTopLeft, 0, 0},
  };
  // A hidden frame that only holds the form. The form has to be registered before the dialog is
  // created below, and the holder is destroyed only after the drawing. The count of 6 must match
  // the rows of controls.
  const FrameId holder = FrameCreate(0, FRAME_STYLE_HIDDEN, 0x7FFF, nullptr, 0, u"SplitForms");
  FrameRegisterForm(holder, u"GmItemSplit", int32_t(kWidth), int32_t(kHeight), 6, controls);
  // A stack of 12 in the player's backpack.
  ItemClient::CInventory* player = ItemCliCreateInventory(50, 0);
  ItemClient::CBag* bag = ItemCliCreateBag(ITEM_BAG_BASIC, 0, 101, 10, nullptr);
  ItemCliInstallBag(player, bag);
  ItemCliGeneral({20, 300, 2, 0, 0, 0, 0, 0, 0});
  const std::u16string name = TextEncode(1);
  ItemCliDetail(ItemCliFindItem(20), 0, 12, name.c_str(), 0, nullptr);
  ItemCliPlaceItem(ItemCliFindItem(20), bag, 0);
  const std::u16string prompt = TextEncode(kTextPrompt), confirm = TextEncode(kTextConfirm);
  // create holds pointers into prompt and confirm, so both strings are kept as locals and not
  // passed as temporaries.
  GmItemSplitCreate create{20, prompt.c_str(), confirm.c_str()};
  m_frame =
      FrameCreate(0, 0, 106, GmItemSplitProc, reinterpret_cast<uintptr_t>(&create), u"ItemSplit");
  FrameAddClass(m_frame, UiCtlDlgProc, 0);
  FrameSetRect(m_frame, {kLeft, kBottom}, {kWidth, kHeight});
  ASSERT_TRUE(TextPumpUntilSettled([&] { FrRectLayoutPass(); }));
  FrContentUpdate(0.1f);
  FrRectLayoutPass();
  // Where the dialog class placed it.
  Vec2 position{}, size{};
  // The size and position are read back and not taken from the constants, because the dialog class
  // may place the frame differently from the rectangle that was set.
  FrameGetGeometry(m_frame, &position, &size, nullptr, nullptr);
  // An empty frame would still give a 16 by 16 picture because of the added border, so the size is
  // checked before drawing.
  ASSERT_GT(size.x, 0);
  ASSERT_GT(size.y, 0);
  const float x = position.x - 8, y = position.y - 8, w = size.x + 16, h = size.y + 16;
  const std::vector<uint8_t> rgba = Draw(x, y, w, h);
  FrameDestroy(holder);
  EXPECT_EQ(GoldenCheck(KRZ_UI_GAME_GOLDEN_DIR, d3d9::testing::RouteKey(), "item_split", rgba,
                        uint32_t(w), uint32_t(h)),
            "");
}

}  // namespace
