// The markup text control on the controls fixture: decoding and the filter,
// link buttons and linked images with their clicks, the collected links, the
// link queries, the equal-value rule, image files, and hostile chat lines.
#include "engine/controls/ctltextml.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "base/rtl/handle.h"
#include "engine/controls/ctlimage.h"
#include "engine/controls/ctltextbtn.h"
#include "engine/controls/ctlview_testutil.h"
#include "engine/frame/frameint.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frmodel_testutil.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frrect.h"

namespace {

using Lines = std::vector<std::string>;

// One link of a reported list. The text is an owned string, so entries compare by content and do
// not depend on the list that came with the notification.
struct LinkEntry {
  uint32_t id;
  std::u16string text;
  bool operator==(const LinkEntry&) const = default;
};
// CaptureProc writes the links and the two counters below, the tests read them, and SetUp resets
// them before each test.
std::vector<LinkEntry> g_links;
int g_linkReports = 0;
int g_filterOffers = 0;
// Called with the decoded text on each filter notification. While it is empty the offer is only
// counted and the text stays as it came.
std::function<void(TArray<wchar>*)> g_filter;

// Above the fixture's parent: keeps notification 6's list and answers 8.
uintptr_t CaptureProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->msgId == FRAME_MSG_NOTIFY) {
    const auto& rec = *static_cast<const FrameNotifyRecord*>(param);
    if (rec.code == CTL_TEXTML_NOTIFY_LINKS) {
      ++g_linkReports;
      // Each report replaces the one before, so g_links holds the last list only; g_linkReports
      // tells how many there were.
      g_links.clear();
      const auto* list = reinterpret_cast<const CtlTextMlLinkList*>(rec.value1);
      for (uint32_t i = 0; i < list->count; ++i)
        g_links.push_back({list->links[i].linkId, list->links[i].text});
    } else if (rec.code == CTL_TEXTML_NOTIFY_FILTER) {
      ++g_filterOffers;
      if (g_filter) g_filter(reinterpret_cast<TArray<wchar>*>(rec.value2));
    }
  }
  // Captured notifications are passed on too, so the default handling still runs for them.
  return FrameDefProc(hdr, param, reply);
}

class CtlTextMlTest : public CtlViewFixture {
 protected:
  void SetUp() override {
    CtlViewFixture::SetUp();
    g_links.clear();
    g_linkReports = 0;
    g_filterOffers = 0;
    g_filter = nullptr;
    FrameAddClass(m_parent, CaptureProc, CLASS_FLAG_DISPATCHABLE);
  }
  void TearDown() override {
    // Dropped before the frames are torn down, so that a late offer cannot call a lambda whose
    // test has ended.
    g_filter = nullptr;
    CtlViewFixture::TearDown();
  }

  // A control at {10, 10} of w x h showing string 0 = markup, decoded.
  FrameId Show(const std::u16string& markup, float w = 200, float h = 200, uint32_t styles = 0,
               bool wait = true) {
    // The strings are written before the control is made. The late file's string 0 is the one that
    // Id(4) names.
    WriteLateStrings({markup});
    std::u16string coded = Id(4);
    FrameId id = Ctl("ml", CtlTextMlProc, styles, uintptr_t(coded.c_str()), 10, 10, w, h);
    // With wait false the caller gets the control after a single Step, whether or not the text has
    // been decoded.
    if (wait) {
      EXPECT_TRUE(WaitDecoded(id));
    }
    Step();
    return id;
  }
  // Pumps until notification 9 is among the recorded lines. A line left by an earlier decoding
  // satisfies it at once, so a test that decodes a second time has to clear g_notifications first.
  bool WaitDecoded(FrameId id) {
    bool ok = PumpUntil([&] {
      for (const std::string& line : g_notifications)
        if (line.rfind("9 ", 0) == 0) return true;
      return false;
    });
    (void)id;
    return ok;
  }
  // Walks the direct children in sibling order and keeps those with the given child code. The
  // tests use 0 for plain images, 1 for linked images and 2 for the buttons of text links.
  static std::vector<FrameId> Children(FrameId id, int32_t code) {
    std::vector<FrameId> out;
    for (FrameId c = FrameGetRelative(id, FRAME_REL_FIRST_CHILD, 0); c;
         c = FrameGetRelative(c, FRAME_REL_NEXT_SIBLING, c))
      if (FrameGetChildCode(c) == code) out.push_back(c);
    return out;
  }
  static std::u16string Decoded(FrameId id) {
    TArray<wchar> out;
    CtlTextMlGetDecodedText(id, &out);
    return out.Count() ? std::u16string(out.Data()) : u"<none>";
  }
  static Vec2 MeasureOf(FrameId id, float w, float h) {
    // Starts at -1, so a control that leaves the result alone cannot pass for one that measured
    // zero.
    Vec2 size{-1, -1};
    FrameMsgMeasure msg{w, h, &size};
    FrameLookup(id)->msg.Send(FRAME_MSG_MEASURE, &msg, nullptr);
    return size;
  }
  // A click in the middle of a child, through the input records.
  void Click(FrameId child) {
    FrameRect r = FrameLookup(child)->rect.frame;
    float x = (r.x0 + r.x1) / 2, y = (r.y0 + r.y1) / 2;
    // The move comes first, so that the pointer is already over the child when the button goes
    // down.
    Feed({MoveRec(x, y), DownRec(0, x, y, 1), UpRec(0, x, y, 0)});
  }
};

TEST_F(CtlTextMlTest, BeforeDecodingNothingIsDrawnAndTheMeasureIsZero) {
  // String 4 arrives only once the late file is written.
  std::u16string coded = Id(4);
  FrameId id = Ctl("ml", CtlTextMlProc, 0, uintptr_t(coded.c_str()), 10, 10, 200, 100);
  // No notification is expected here, so there is nothing to wait for; a fixed number of pumps
  // gives a wrong early decoding time to show up.
  for (int i = 0; i < 20; ++i) Pump();
  FrRectLayoutPass();
  FrContentUpdate(0);
  EXPECT_EQ(LayerCount(id, 6), 0u);
  Vec2 size = MeasureOf(id, 200, 100);
  EXPECT_EQ(size.x, 0);
  EXPECT_EQ(size.y, 0);
  // Before decoding the getter already gives a terminated empty string, not an array without
  // elements.
  EXPECT_EQ(Decoded(id), u"");
  TArray<wchar> codedOut;
  CtlTextMlGetCodedText(id, &codedOut);
  EXPECT_EQ(std::u16string(codedOut.Data()), std::u16string(coded.c_str()));
  // An empty control has no coded text at all.
  FrameId empty = Ctl("empty", CtlTextMlProc, 0, 0, 10, 10, 10, 10);
  CtlTextMlGetCodedText(empty, &codedOut);
  EXPECT_EQ(codedOut.Count(), 0u);
  // Once decoded, the text is drawn and measured.
  WriteLateStrings({u"text"});
  ASSERT_TRUE(WaitDecoded(id));
  Step();
  EXPECT_GT(LayerCount(id, 6), 0u);
  size = MeasureOf(id, 200, 100);
  EXPECT_EQ(size.x, 16);  // four characters of 4
  EXPECT_GE(size.y, 16);
}

TEST_F(CtlTextMlTest, TheFilterRewritesAndCommitAsksAgain) {
  std::u16string coded = Id(1);  // "one"
  // Made without a text, so that the filter is switched on before the first text is decoded.
  FrameId id = Ctl("ml", CtlTextMlProc, 0, 0, 10, 10, 200, 100);
  CtlTextMlSetFilter(id, 1);
  // Neither this filter nor the next one writes a terminator. Decoded reads up to one, so the
  // checks also need the control to end the filtered text itself.
  g_filter = [](TArray<wchar>* text) { text->SetCount(0); };
  CtlTextMlSetCodedText(id, coded.c_str());
  ASSERT_TRUE(WaitDecoded(id));
  EXPECT_EQ(g_filterOffers, 1);
  EXPECT_EQ(Decoded(id), u"");
  // Commit: decoded again and offered again, this time rewritten.
  g_notifications.clear();
  g_filter = [](TArray<wchar>* text) {
    text->SetCount(0);
    for (wchar c : std::u16string(u"open")) text->Add(c);
  };
  CtlTextMlCommitText(id);
  ASSERT_TRUE(WaitDecoded(id));
  EXPECT_EQ(g_filterOffers, 2);
  EXPECT_EQ(Decoded(id), u"open");
  // Without the filter, commit does nothing.
  CtlTextMlSetFilter(id, 0);
  g_notifications.clear();
  CtlTextMlCommitText(id);
  // Again nothing should arrive, so the test pumps a fixed number of times and then expects no
  // notes and an unchanged offer count.
  for (int i = 0; i < 20; ++i) Pump();
  EXPECT_EQ(Notes(), Lines{});
  EXPECT_EQ(Decoded(id), u"open");
  EXPECT_EQ(g_filterOffers, 2);
}

// The link has 15 characters and a line holds 10, so it breaks at its space into "abcdefg" and
// "hijklmn", each 7 characters or 28 units wide. Each piece gets a button of its own, and both
// carry id 7 and the same parameter.
TEST_F(CtlTextMlTest, AWrappedLinkGivesButtonsWithOneIdAndClicksReportIt) {
  // 40 wide: ten characters a line.
  FrameId id = Show(u"<a=7 text=\"quest 12\">abcdefg hijklmn</a> tail", 40, 200);
  std::vector<FrameId> buttons = Children(id, 2);
  ASSERT_EQ(buttons.size(), 2u);
  for (FrameId b : buttons) {
    const auto* record = reinterpret_cast<const CtlTextMl::AnchorParam*>(FrameGetUserData(b));
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->linkId, 7u);
    EXPECT_EQ(std::u16string(record->linkText), u"quest 12");
    EXPECT_EQ(CtlTextBtnGetColor(b), CTL_TEXTML_LINK_COLOR);
    EXPECT_EQ(CtlTextBtnGetHoverColor(b), CTL_TEXTML_LINK_HOVER_COLOR);
    EXPECT_FALSE(FrameTestStyles(b, CTL_TEXTBTN_STYLE_CLICK_ON_PRESS));
  }
  // One record lives for each button, and the count must be back at 0 once the control is
  // destroyed.
  EXPECT_EQ(CtlTextMl::AnchorParamLiveCount(), 2u);
  // Drops the notes of the set-up, so that each click below is compared with its own note alone.
  Notes();
  for (FrameId b : buttons) {
    Click(b);
    EXPECT_EQ(Notes(), Lines{"7 0 7"});
  }
  // The link text: both pieces in child order; the parameter: the first "text=".
  wchar buffer[64];
  CtlTextMlGetLinkText(id, 7, buffer, 64);
  // The space at which the line broke belongs to neither button, so it is absent from the joined
  // text.
  EXPECT_EQ(std::u16string(buffer), u"abcdefghijklmn");
  CtlTextMlGetLinkParam(id, 7, buffer, 64);
  EXPECT_EQ(std::u16string(buffer), u"quest 12");
  CtlTextMlGetLinkText(id, 8, buffer, 64);
  EXPECT_EQ(std::u16string(buffer), u"");
  // A short buffer is cut.
  CtlTextMlGetLinkText(id, 7, buffer, 4);
  // A size of 4 leaves room for three characters and the terminator.
  EXPECT_EQ(std::u16string(buffer), u"abc");
  FrameDestroy(id);
  EXPECT_EQ(CtlTextMl::AnchorParamLiveCount(), 0u);
}

// Three anchors share id 3. Their texts are joined without the plain "x" between them, while the
// parameter is looked up in the first button only.
TEST_F(CtlTextMlTest, TwoLinksWithOneIdConcatenateInChildOrder) {
  FrameId id = Show(u"<a=3>ab</a> x <a=3 text=first>cd</a> <a=3 text=second>ef</a>", 200, 100);
  wchar buffer[64];
  CtlTextMlGetLinkText(id, 3, buffer, 64);
  EXPECT_EQ(std::u16string(buffer), u"abcdef");
  CtlTextMlGetLinkParam(id, 3, buffer, 64);
  EXPECT_EQ(std::u16string(buffer), u"");  // the first button's link has no "text="
}

TEST_F(CtlTextMlTest, ReportedLinksAreListedAndMakeNoChildren) {
  FrameId id =
      Show(u"go <a=1>north</a> or <a=2>s<b>outh</b></a>.", 200, 100, CTL_TEXTML_STYLE_REPORT_LINKS);
  EXPECT_EQ(g_linkReports, 1);
  // The bold tag starts a new run inside the second link, so id 2 is listed twice, once for each
  // piece. Text outside the links is not listed.
  std::vector<LinkEntry> want{{1, u"north"}, {2, u"s"}, {2, u"outh"}};
  EXPECT_EQ(g_links, want);
  EXPECT_TRUE(Children(id, 2).empty());
  // No child of any kind may exist in this style, not just no button.
  EXPECT_EQ(FrameGetRelative(id, FRAME_REL_FIRST_CHILD, 0), 0u);
}

// A new layout makes new buttons, so unchanged child ids show that none took place. The colour,
// the flags and the effects are all set to the values they already have.
TEST_F(CtlTextMlTest, TheSameColourTwiceDoesNotLayOutAgain) {
  FrameId id = Show(u"<a=1>link</a>", 200, 100);
  std::vector<FrameId> before = Children(id, 2);
  ASSERT_EQ(before.size(), 1u);
  uint32_t same = CTL_TEXTML_LINK_COLOR;
  CtlTextMlSetLinkColor(id, &same);
  CtlTextMlSetLinkFlags(id, CTL_TEXTML_LINK_FLAGS);
  CtlTextMlSetTextEffects(id, 0);
  Step();
  EXPECT_EQ(Children(id, 2), before);
  // A new colour lays out again: a new button in the new colour.
  uint32_t red = 0xFFFF0000;
  CtlTextMlSetLinkColor(id, &red);
  Step();
  std::vector<FrameId> after = Children(id, 2);
  ASSERT_EQ(after.size(), 1u);
  // Fails when the old button is still alive and still the link's child, which would mean that no
  // new layout was made.
  EXPECT_FALSE(FrameIsValid(before[0]) && after[0] == before[0]);
  EXPECT_EQ(CtlTextBtnGetColor(after[0]), red);
  uint32_t hover = 0xFF00FF00;
  CtlTextMlSetHoverColor(id, &hover);
  Step();
  EXPECT_EQ(CtlTextBtnGetHoverColor(Children(id, 2).at(0)), hover);
}

// Only the press is fed, without a release, so the note can come from nothing but the press. The
// notes are emptied after the move to keep its effects out of the comparison.
TEST_F(CtlTextMlTest, LinkPressClicksOnPress) {
  FrameId id = Show(u"<a=5>press</a>", 200, 100, CTL_TEXTML_STYLE_LINK_PRESS);
  std::vector<FrameId> buttons = Children(id, 2);
  ASSERT_EQ(buttons.size(), 1u);
  EXPECT_TRUE(FrameTestStyles(buttons[0], CTL_TEXTBTN_STYLE_CLICK_ON_PRESS));
  FrameRect r = FrameLookup(buttons[0])->rect.frame;
  float x = (r.x0 + r.x1) / 2, y = (r.y0 + r.y1) / 2;
  Feed({MoveRec(x, y)});
  Notes();
  Feed({DownRec(0, x, y, 1)});
  EXPECT_EQ(Notes(), Lines{"7 0 5"});
}

// Adds two 16 x 16 image files, which the markup names by index: img=0 is a.dds and img=1 is
// b.dds.
class CtlTextMlImages : public CtlTextMlTest {
 protected:
  void SetUp() override {
    CtlTextMlTest::SetUp();
    m_art[0] = FrWriteArt(m_dir, "a.dds", {16, 16}, 0xFF0000FF);
    m_art[1] = FrWriteArt(m_dir, "b.dds", {16, 16}, 0xFF00FF00);
  }
  FrameId ShowImages(const std::u16string& markup, float w, float h, uint32_t count = 2) {
    WriteLateStrings({markup});
    std::u16string coded = Id(4);
    FrameId id = Ctl("ml", CtlTextMlProc, 0, 0, 10, 10, w, h);
    const wchar* names[2] = {m_art[0].c_str(), m_art[1].c_str()};
    // The control starts empty and gets text and names in one call. With a count of 1 the second
    // name is passed in the array but not offered to the markup.
    CtlTextMlSetCodedTextImages(id, coded.c_str(), count, names);
    EXPECT_TRUE(WaitDecoded(id));
    Step();
    return id;
  }
  std::u16string m_art[2];
};

TEST_F(CtlTextMlImages, TwoFilesMakeTwoMaterialsAndLinkedImagesClick) {
  // A first round loads what is shared (the link cursor, the files' textures).
  const std::u16string markup = u"<img=0 size=(16,16)> <a=9>see<img=1 size=(16,16)></a>";
  FrameDestroy(ShowImages(markup, 200, 100));
  Step();
  // Taken after the first round, so that handles which stay loaded for sharing are in both counts
  // and do not look like leaks.
  const unsigned handlesBefore = HandleLiveCount();
  g_notifications.clear();
  FrameId id = ShowImages(markup, 200, 100);
  std::vector<FrameId> plain = Children(id, 0), linked = Children(id, 1);
  ASSERT_EQ(plain.size(), 1u);
  ASSERT_EQ(linked.size(), 1u);
  // A linked image keeps the link id itself as its user data, whereas a text button keeps a
  // pointer to a record.
  EXPECT_EQ(FrameGetUserData(linked[0]), 9u);
  Notes();
  Click(linked[0]);
  EXPECT_EQ(Notes(), Lines{"7 0 9"});
  // A plain image is not clickable.
  Click(plain[0]);
  EXPECT_EQ(Notes(), Lines{});
  // The images go with a new text and with the control.
  FrameDestroy(id);
  Step();
  // An equal count means that the handles made for the second control were given up along with it.
  EXPECT_EQ(HandleLiveCount(), handlesBefore);
}

// Each statement runs in a child process that has to end with code 1, so the control in this
// process stays untouched and serves all the cases: a null text, a count without names, a null
// name in the array, and getters without a reply.
TEST_F(CtlTextMlImages, TheRecordsAssertionsHold) {
  // In this style googletest starts the test program anew for each death test instead of only
  // forking, which suits a process that may have several threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  FrameId id = Ctl("ml", CtlTextMlProc, 0, 0, 10, 10, 100, 100);
  CtlTextMlCodedTextImages noText{nullptr, 0, nullptr};
  EXPECT_EXIT(FrameSendMessage(id, CTL_TEXTML_MSG_SET_CODED_TEXT_IMAGES, &noText, nullptr),
              testing::ExitedWithCode(1), "");
  CtlTextMlCodedTextImages noNames{u"x", 2, nullptr};
  EXPECT_EXIT(FrameSendMessage(id, CTL_TEXTML_MSG_SET_CODED_TEXT_IMAGES, &noNames, nullptr),
              testing::ExitedWithCode(1), "");
  const wchar* names[1] = {nullptr};
  CtlTextMlCodedTextImages nullName{u"x", 1, names};
  EXPECT_EXIT(FrameSendMessage(id, CTL_TEXTML_MSG_SET_CODED_TEXT_IMAGES, &nullName, nullptr),
              testing::ExitedWithCode(1), "");
  TArray<wchar>* none = nullptr;
  EXPECT_EXIT(FrameSendMessage(id, CTL_TEXTML_MSG_GET_DECODED_TEXT, nullptr, none),
              testing::ExitedWithCode(1), "");
  EXPECT_EXIT(FrameSendMessage(id, CTL_TEXTML_MSG_GET_CODED_TEXT, nullptr, none),
              testing::ExitedWithCode(1), "");
  EXPECT_EXIT(FrameSendMessage(id, CTL_TEXTML_MSG_SET_CODED_TEXT, nullptr, nullptr),
              testing::ExitedWithCode(1), "");
}

// A hostile chat line: huge and many images, thousands of line breaks and
// deep indents. Painted, laid out and measured without a fault, and no child
// lies wholly outside the control.
TEST_F(CtlTextMlImages, AHostileChatLineIsHarmless) {
  // Comes to 148,700 characters: 3000 images of 22, 20,000 breaks of 4 and 300 indents of 9. The
  // image heights alone would add up to 196,605,000, beyond the 16,777,216 up to which a float
  // holds every whole number.
  std::u16string line;
  for (int i = 0; i < 3000; ++i) line += u"<img=0 size=(1,65535)>";
  for (int i = 0; i < 20000; ++i) line += u"<br>";
  for (int i = 0; i < 300; ++i) line += u"<indent>x";
  FrameId id = ShowImages(line, 240, 120, 1);
  Vec2 size = MeasureOf(id, 240, 120);
  // Also fails for a NaN, since any ordered comparison with one is false.
  EXPECT_GE(size.x, 0);
  FrameRect client{0, 0, 240, 120};
  for (FrameId c = FrameGetRelative(id, FRAME_REL_FIRST_CHILD, 0); c;
       c = FrameGetRelative(c, FRAME_REL_NEXT_SIBLING, c)) {
    FrameRect r = FrameLookup(c)->rect.frame;
    FrameRect p = FrameLookup(id)->rect.frame;
    // Both rects are in the same outer coordinates, so taking off the control's corner gives the
    // child's place within the 240 x 120 client area.
    float x0 = r.x0 - p.x0, y0 = r.y0 - p.y0, x1 = r.x1 - p.x0, y1 = r.y1 - p.y0;
    // A child may stick out over an edge. It fails only when no part of it is inside, and touching
    // an edge from outside counts as outside.
    EXPECT_FALSE(x0 >= client.x1 || y1 <= client.y0 || x1 <= client.x0 || y0 >= client.y1)
        << x0 << " " << y0 << " " << x1 << " " << y1;
  }
}

}  // namespace
