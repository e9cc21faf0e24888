// The input-method windows a product edit box opens: the candidate window's
// product children (page buttons with ">" and "<", candidate items, page
// text) and panel look, the page buttons' art, check image and insets, and the
// reading window without the engine's background.
#include "krz/ui/controls/uictlimecand.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctledit.h"
#include "engine/controls/ctlime.h"
#include "engine/frame/frameint.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frkey.h"
#include "engine/frame/frrect.h"
#include "krz/ui/controls/uictlbtn.h"
#include "krz/ui/controls/uictleditbox.h"
#include "krz/ui/controls/uictlpanel.h"
#include "krz/ui/controls/uictlskin_testutil.h"
#include "krz/ui/controls/uictltextsel.h"

namespace {

using Arts = std::vector<uint32_t>;
using Floats = std::vector<float>;

// A candidate record with its strings (each followed by a 0).
struct CandRecord {
  // This points into the strings member below, so a copied record would still point at the buffer
  // of the one it was copied from. Build it in place and leave the strings alone afterwards.
  FrameMsgImeCandidates msg{};
  std::u16string strings;
  // The candidates are named by letter: a count of 3 gives "ca", "cb" and "cc", each closed by a
  // 0, which makes nine characters in one run.
  explicit CandRecord(uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
      strings += u"c" + std::u16string(1, char16_t(u'a' + i));
      strings.push_back(0);
    }
    // The last word is the size of the strings in bytes, zeros included. For three candidates that
    // is 9 characters of 2 bytes, so the words are {0, 3, 1, 0, 0, 3, 3, 18}.
    const uint32_t words[8] = {0, count, 1, 0, 0, count, count, uint32_t(strings.size() * 2)};
    std::copy(words, words + 8, msg.words);
    // Taken only after the loop, because appending can move the string's buffer.
    msg.data = strings.data();
  }
};

class UiCtlImeCand : public UiCtlSkinFixture {
 protected:
  // A focused product edit box with a candidate page of three open.
  FrameId Open() {
    // The box is created with the input-method style and focused before it is sent the mode and
    // then the candidates. The id returned is 0 when no candidate window came up, so callers
    // assert on it first.
    m_edit = Ctl("e", UiCtlEditProc, CTL_EDIT_STYLE_ENABLE_IME, 0, 200, 200, 200, 24);
    FrameSetFocus(m_edit);
    FrameMsgImeMode mode{1, 3};
    FrameLookup(m_edit)->msg.Send(FRAME_MSG_IME_MODE, &mode, nullptr);
    FrameLookup(m_edit)->msg.Send(FRAME_MSG_IME_CANDIDATES_OPENED, &m_record.msg, nullptr);
    Step();
    return FrameGetChild(m_edit, CTL_EDIT_CHILD_IME_CAND);
  }
  // The edit box goes first, while the base fixture is still up, and its child windows go with it.
  // The id is still 0 when a test never got as far as creating the box.
  void TearDown() override {
    if (m_edit) FrameDestroy(m_edit);
    UiCtlSkinFixture::TearDown();
  }
  FrameId m_edit = 0;
  // Kept in the fixture rather than in Open, so the strings the message points at stay alive for
  // the whole test.
  CandRecord m_record{3};
};

TEST_F(UiCtlImeCand, TheCandidateWindowWearsTheProductChildrenAndPanel) {
  const FrameId cand = Open();
  ASSERT_NE(cand, 0u);
  EXPECT_TRUE(FrameHasClass(cand, UiCtlImeCandProc));
  EXPECT_TRUE(FrameHasClass(cand, UiCtlPanelProc));
  // The panel's art alone on layer 0: the engine's background is left out.
  EXPECT_EQ(LayerArts(cand, 0), (Arts{UI_CTL_PANEL_ART_4}));
  // The count also catches a second model that the list of arts might not show.
  EXPECT_EQ(LayerCount(cand, 0), 1u);

  const FrameId next = FrameGetChild(cand, CTL_IME_CAND_CHILD_NEXT);
  const FrameId prev = FrameGetChild(cand, CTL_IME_CAND_CHILD_PREV);
  ASSERT_TRUE(next && prev);
  EXPECT_TRUE(FrameHasClass(next, UiCtlImeNextPageProc));
  EXPECT_TRUE(FrameHasClass(prev, UiCtlImePrevPageProc));
  // The next button is checked down its whole chain of classes: the arrow, the page button and the
  // product button.
  EXPECT_TRUE(FrameHasClass(next, UiCtlImePageBtnProc));
  EXPECT_TRUE(FrameHasClass(next, UiCtlBtnProc));
  // This walks the full range of candidate codes, whatever the record's count is, so a slot
  // without a candidate must exist too.
  for (int32_t code = CTL_IME_CAND_CHILD_CANDIDATE_FIRST; code < CTL_IME_CAND_CHILD_CANDIDATE_TERM;
       ++code) {
    const FrameId item = FrameGetChild(cand, code);
    ASSERT_NE(item, 0u) << code;
    EXPECT_TRUE(FrameHasClass(item, UiCtlImeCandItemProc));
    EXPECT_TRUE(FrameHasClass(item, UiCtlSelectableTextProc));
  }
  EXPECT_TRUE(FrameHasClass(FrameGetChild(cand, CTL_IME_CAND_CHILD_SCROLL), UiCtlScrollProc));
  EXPECT_TRUE(FrameHasClass(FrameGetChild(cand, CTL_IME_CAND_CHILD_PAGE_TEXT), UiCtlImeCandTextProc));

  // The reply starts zeroed, so a metric the window leaves unanswered shows as 0 in the
  // comparison.
  CtlImeCandMetrics m{};
  FrameSendMessage(cand, CTL_IME_CAND_MSG_METRICS, nullptr, &m);
  EXPECT_EQ(Floats({m.prevGap, m.scrollGap, m.pageTextGap, m.horzNumberWidth, m.vertMinWidth,
                    m.vertNumberWidth}),
            Floats({2, 3, 6, 16, 60, 24}));
}

// The captions a button draws, read as it hands them to its text message.
std::vector<std::u16string> g_captions;
// Added on top of a finished button, it notes the caption and passes the message down, so the
// button still draws as usual.
uintptr_t CaptionSpyProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->msgId == CTL_BTN_MSG_DRAW_TEXT && param) {
    const auto* r = static_cast<const FrameTextRecord*>(param);
    // A negative length means the text ends at its 0; otherwise the length counts the characters.
    // The text is copied, so the list does not depend on the record afterwards.
    g_captions.push_back(r->length < 0 ? std::u16string(r->text)
                                       : std::u16string(r->text, size_t(r->length)));
  }
  return FrameDefProc(hdr, param, reply);
}

// The page buttons the candidate window made show their arrows.
TEST_F(UiCtlImeCand, ThePageButtonsShowTheirArrows) {
  const FrameId cand = Open();
  ASSERT_NE(cand, 0u);
  struct Case {
    int32_t code;
    std::u16string caption;
  };
  for (const Case& c : {Case{CTL_IME_CAND_CHILD_NEXT, u">"}, Case{CTL_IME_CAND_CHILD_PREV, u"<"}}) {
    const FrameId btn = FrameGetChild(cand, c.code);
    ASSERT_NE(btn, 0u);
    FrameAddClass(btn, CaptionSpyProc, 0);
    // Emptied just before a forced repaint. The comparison below then expects exactly one caption,
    // and a caption drawn twice fails as well.
    g_captions.clear();
    FrameInvalidate(btn);
    Step();
    EXPECT_EQ(g_captions, std::vector<std::u16string>{c.caption}) << c.code;
  }
}

// A page button: no art at rest, the hover and pushed art, the check image
// when checked, and insets moved while pushed; the arrows have their own.
TEST_F(UiCtlImeCand, PageButtonArtCheckImageAndInsets) {
  const FrameId cand = Open();
  ASSERT_NE(cand, 0u);
  const FrameId next = FrameGetChild(cand, CTL_IME_CAND_CHILD_NEXT);
  ASSERT_NE(next, 0u);
  // At rest the arrow answers its own 4s, not the 10s of the page button under it.
  EXPECT_EQ(R(FrameGetInsets(next)), (Floats{4, 4, 4, 4}));
  CtlBtnCheckSize size{};
  FrameSendMessage(next, CTL_BTN_MSG_CHECK_SIZE, nullptr, &size);
  EXPECT_EQ(Floats({size.height, size.width, size.gap}), Floats({32, 32, 8}));

  // A bare page button (the base of the arrows).
  const FrameId page = Ctl("page", UiCtlImePageBtnProc, CTL_BTN_STYLE_CHECK, 0, 20, 20, 60, 40);
  Step();
  EXPECT_EQ(R(FrameGetInsets(page)), (Floats{10, 10, 10, 10}));
  EXPECT_TRUE(LayerArts(page, 0).empty());
  CtlBtnSetChecked(page, true);
  FrameInvalidate(page);
  Step();
  EXPECT_EQ(LayerArts(page, UI_CTL_IME_PAGE_CHECK_LAYER), (Arts{UI_CTL_IME_ART_PAGE_CHECK}));
  ASSERT_EQ(LayerCount(page, UI_CTL_IME_PAGE_CHECK_LAYER), 1u);
  // The corner is measured in a 64 x 64 image, so x = 32 and y = 0 means the cut starts halfway
  // across.
  const ImgPoint corner = ImageCorner(Layer(page, UI_CTL_IME_PAGE_CHECK_LAYER)[0], {64, 64});
  EXPECT_EQ(corner.x, 32u);
  EXPECT_EQ(corner.y, 0u);

  const FrameRect abs = FrameLookup(page)->rect.frame;
  const float cx = (abs.x0 + abs.x1) / 2, cy = (abs.y0 + abs.y1) / 2;
  Hover(cx, cy);
  FrameInvalidate(page);
  Step();
  EXPECT_EQ(LayerArts(page, 0), (Arts{UI_CTL_IME_ART_PAGE_HOVER}));
  // The pointer is still over the button when it goes down, so this also shows that the pushed art
  // wins over the hover art.
  Feed({DownRec(0, cx, cy, 1)});
  FrameInvalidate(page);
  Step();
  ASSERT_TRUE(CtlBtnIsPushed(page));
  EXPECT_EQ(LayerArts(page, 0), (Arts{UI_CTL_IME_ART_PAGE_PUSHED}));
  // The order is left, bottom, right, top: 10 + 2, 10 - 2, 10 - 2, 10 + 2. The content moves right
  // and down by 2 and keeps its size.
  EXPECT_EQ(R(FrameGetInsets(page)), (Floats{12, 8, 8, 12}));
  // The button is released and destroyed before the arrow takes the same place, so the next press
  // cannot land on it.
  Feed({UpRec(0, cx, cy, 0)});
  Step();
  FrameDestroy(page);

  // An arrow while pushed.
  const FrameId arrow = Ctl("arrow", UiCtlImeNextPageProc, CTL_BTN_STYLE_PUSHLIKE, 0, 20, 20, 60, 40);
  Step();
  const FrameRect na = FrameLookup(arrow)->rect.frame;
  Feed({DownRec(0, (na.x0 + na.x1) / 2, (na.y0 + na.y1) / 2, 1)});
  Step();
  ASSERT_TRUE(CtlBtnIsPushed(arrow));
  // The same move on the arrow's own insets: 4 + 2 = 6 and 4 - 2 = 2.
  EXPECT_EQ(R(FrameGetInsets(arrow)), (Floats{6, 2, 2, 6}));
  Feed({UpRec(0, (na.x0 + na.x1) / 2, (na.y0 + na.y1) / 2, 0)});
  Step();
  FrameDestroy(arrow);
}

TEST_F(UiCtlImeCand, TheReadingWindowDrawsThePanelNotTheEngineBackground) {
  // Called for the focused edit box it leaves in m_edit; the candidate window itself is not used
  // here.
  Open();
  std::u16string strings = u"ab";
  strings.push_back(0);
  FrameMsgImeReading reading{};
  // Two letters and the closing 0 are three characters, so the last word is 6 bytes.
  const uint32_t words[4] = {1, 1, 0, uint32_t(strings.size() * 2)};
  std::copy(words, words + 4, reading.words);
  reading.data = strings.data();
  FrameLookup(m_edit)->msg.Send(FRAME_MSG_IME_READING, &reading, nullptr);
  Step();
  const FrameId window = FrameGetChild(m_edit, CTL_EDIT_CHILD_IME_READING);
  ASSERT_NE(window, 0u);
  EXPECT_TRUE(FrameHasClass(window, UiCtlImeReadingProc));
  EXPECT_TRUE(FrameHasClass(window, UiCtlPanelProc));
  // A background could sit on another layer than the panel, so layers 0 to 3 are all searched for
  // its colour.
  for (uint32_t layer = 0; layer < 4; ++layer)
    for (HGrModel model : Layer(window, layer))
      EXPECT_NE(TexelColor(model), CTL_IME_READING_BACKGROUND) << layer;
  EXPECT_EQ(LayerArts(window, 0), (Arts{UI_CTL_PANEL_ART_4}));
}

}  // namespace
