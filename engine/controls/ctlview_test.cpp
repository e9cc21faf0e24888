// The scrolling view: bars by the page's measure, alignment, the header, the
// wheel and the bars' smooth scrolling, forwarding to and from the page, the
// resize notification and scrolling a rect into view.
#include "engine/controls/ctlview.h"

#include <gtest/gtest.h>

#include "engine/controls/ctlframelist.h"
#include "engine/controls/ctlscroll.h"
#include "engine/controls/ctlview_testutil.h"
#include "engine/frame/frameint.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frrect.h"
#include "testing/testdir.h"

namespace {

using Lines = std::vector<std::string>;

// A page of a chosen size: measures as `size` and notes the limits it was
// given; message 75 is answered with 42 and notes its parameter.
struct TestPage {
  Vec2 size{0, 0};
  Vec2 limits{-1, -1};
  uintptr_t got = 0;
};
uintptr_t PageProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  auto* page = hdr->param ? reinterpret_cast<TestPage*>(*hdr->param) : nullptr;
  switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
      *hdr->param = *static_cast<uintptr_t*>(param);
      return 0;
    case FRAME_MSG_MEASURE: {
      auto* m = static_cast<FrameMsgMeasure*>(param);
      if (page) {
        page->limits = {m->width, m->height};
        *m->result = page->size;
      }
      break;
    }
    case 75:
      if (page) page->got = reinterpret_cast<uintptr_t>(param);
      return 42;
    default:
      break;
  }
  return FrameDefProc(hdr, param, reply);
}

// A frame-list item: a row 20 high.
uintptr_t RowProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->msgId == FRAME_MSG_MEASURE) *static_cast<FrameMsgMeasure*>(param)->result = {50, 20};
  return FrameDefProc(hdr, param, reply);
}

// The resize notifications the parent got.
std::vector<CtlViewResizeInfo> g_resizes;
uintptr_t ResizeLogProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->msgId == FRAME_MSG_NOTIFY) {
    const auto* n = static_cast<const FrameNotifyRecord*>(param);
    if (n->code == CTL_VIEW_NOTIFY_RESIZE)
      g_resizes.push_back(*reinterpret_cast<const CtlViewResizeInfo*>(n->value1));
  }
  return FrameDefProc(hdr, param, reply);
}

// A class the skin query names: marks the bars it is added to.
uintptr_t BarSkinProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return FrameDefProc(hdr, param, reply);
}

bool SameData(const CtlScrollData& a, const CtlScrollData& b) {
  return a.page == b.page && a.min == b.min && a.max == b.max && a.pos == b.pos;
}

class CtlViewTest : public CtlViewFixture {
 protected:
  void SetUp() override {
    CtlViewFixture::SetUp();
    g_resizes.clear();
    FrameAddClass(m_parent, ResizeLogProc, CLASS_FLAG_DISPATCHABLE);
  }

  // A view of w x h at (x, y) whose page is a TestPage of the given size.
  FrameId View(uint32_t styles, TestPage* page, float w = 200, float h = 100, float x = 20,
               float y = 20) {
    CtlViewFrameParams content{0, PageProc, reinterpret_cast<uintptr_t>(page)};
    FrameId view =
        Ctl("view", CtlViewProc, styles, reinterpret_cast<uintptr_t>(&content), x, y, w, h, 0, 5);
    Step();
    return view;
  }
  // The page takes a new size, and the pass that follows.
  void Resize(FrameId view, TestPage* page, Vec2 size) {
    page->size = size;
    FrameUpdateSize(CtlViewGetPageFrame(view));
    Step();
  }
  // Ticks of the frame time, 1/60 s each, until seconds have passed.
  void Ticks(float seconds) {
    for (float t = 0; t < seconds; t += 1.0f / 60) {
      FrameMsgTick tick{1.0f / 60, 1.0f / 60};
      CMsg::Broadcast(FRAME_MSG_TICK, &tick, nullptr);
      Step();
    }
  }
  static Vec2 Pos(FrameId id) {
    Vec2 pos{}, size{};
    FrameGetGeometry(id, &pos, &size, nullptr, nullptr);
    return pos;
  }
  static Vec2 Size(FrameId id) {
    Vec2 pos{}, size{};
    FrameGetGeometry(id, &pos, &size, nullptr, nullptr);
    return size;
  }
  static FrameRect Rect(FrameId id) {
    Vec2 p = Pos(id), s = Size(id);
    return {p.x, p.y, p.x + s.x, p.y + s.y};
  }
  static CtlScrollData VData(FrameId view) {
    CtlScrollData d{};
    CtlViewGetVScrollData(view, &d);
    return d;
  }
  static CtlScrollData HData(FrameId view) {
    CtlScrollData d{};
    CtlViewGetHScrollData(view, &d);
    return d;
  }
  static FrameId VBar(FrameId view) { return FrameGetChild(view, CTL_VIEW_CHILD_VSCROLL); }
  static FrameId HBar(FrameId view) { return FrameGetChild(view, CTL_VIEW_CHILD_HSCROLL); }
  // The control notifications without the resize notices.
  Lines Notes() {
    Lines out;
    for (const std::string& line : CtlViewFixture::Notes())
      if (line.rfind(std::to_string(CTL_VIEW_NOTIFY_RESIZE), 0) != 0) out.push_back(line);
    return out;
  }
};

TEST_F(CtlViewTest, AVerticalBarComesOnlyForAPageTallerThanTheSpace) {
  TestPage page{{50, 100.05f}};
  FrameId view = View(CTL_VIEW_STYLE_SCROLL_ON_RIGHT, &page);
  EXPECT_EQ(VBar(view), 0u);  // within the tolerance
  EXPECT_EQ(HBar(view), 0u);
  EXPECT_TRUE(SameData(VData(view), {}));
  EXPECT_EQ(page.limits.x, 200);  // no vertical limit while vertical scrolling is allowed
  EXPECT_EQ(page.limits.y, FRAME_SIZE_UNLIMITED);
  EXPECT_EQ(FrameSetMouseFlags(view, 0, 0) & FRAME_MOUSE_FLAG_WHEEL, 0u);

  Resize(view, &page, {50, 101});
  ASSERT_NE(VBar(view), 0u);
  EXPECT_TRUE(FrameIsShown(VBar(view)));
  EXPECT_TRUE(SameData(VData(view), {100, 0, 101, 0}));
  EXPECT_EQ(page.limits.x, 200 - CTL_SCROLL_DEFAULT_THICKNESS - 4);  // less the bar and the gap
  EXPECT_EQ(Rect(VBar(view)).x0, 188);
  EXPECT_EQ(Size(VBar(view)).y, 100);
  FrameId clip = FrameGetChild(view, CTL_VIEW_CHILD_CLIP);
  EXPECT_EQ(Size(clip).x, 184);
  EXPECT_NE(FrameSetMouseFlags(view, 0, 0) & FRAME_MOUSE_FLAG_WHEEL, 0u);

  // Fitting again takes the bar away.
  Resize(view, &page, {50, 60});
  EXPECT_EQ(VBar(view), 0u);
  EXPECT_EQ(FrameSetMouseFlags(view, 0, 0) & FRAME_MOUSE_FLAG_WHEEL, 0u);
}

TEST_F(CtlViewTest, ScrollAlwaysKeepsTheBarsAndTheShowFlagHidesThem) {
  TestPage page{{0, 0}};
  FrameId view = View(CTL_VIEW_STYLE_SCROLL_ON_LEFT | CTL_VIEW_STYLE_SCROLL_ON_BOTTOM |
                          CTL_VIEW_STYLE_SCROLL_ALWAYS,
                      &page);
  ASSERT_NE(VBar(view), 0u);
  ASSERT_NE(HBar(view), 0u);
  EXPECT_TRUE(FrameTestStyles(HBar(view), CTL_SCROLL_STYLE_HORZ));
  EXPECT_FALSE(FrameTestStyles(VBar(view), CTL_SCROLL_STYLE_HORZ));
  // The left bar down the edge, the bottom bar across what is left of it.
  EXPECT_EQ(Rect(VBar(view)).x0, 0);
  EXPECT_EQ(Rect(HBar(view)).x0, 16);
  EXPECT_EQ(Rect(HBar(view)).y0, 0);
  FrameId clip = FrameGetChild(view, CTL_VIEW_CHILD_CLIP);
  FrameRect c = Rect(clip);
  EXPECT_EQ(c.x0, 16);
  EXPECT_EQ(c.y0, 16);
  EXPECT_EQ(c.x1, 200);
  EXPECT_EQ(c.y1, 100);
  EXPECT_NE(FrameSetMouseFlags(view, 0, 0) & FRAME_MOUSE_FLAG_WHEEL, 0u);

  CtlViewShowScrollBars(view, false);
  Step();
  ASSERT_NE(VBar(view), 0u);
  ASSERT_NE(HBar(view), 0u);
  EXPECT_FALSE(FrameIsShown(VBar(view)));
  EXPECT_FALSE(FrameIsShown(HBar(view)));
  EXPECT_EQ(FrameSetMouseFlags(view, 0, 0) & FRAME_MOUSE_FLAG_WHEEL, 0u);
  CtlViewShowScrollBars(view, true);
  Step();
  EXPECT_TRUE(FrameIsShown(VBar(view)));
}

TEST_F(CtlViewTest, APageLowerThanTheSpaceHangsFromTheTopOrRestsOnTheBottom) {
  struct Case {
    uint32_t styles;
    Vec2 pos;
  } cases[] = {
      {0, {0, 60}},
      {CTL_VIEW_STYLE_ALIGN_BOTTOM, {0, 0}},
      {CTL_VIEW_STYLE_ALIGN_RIGHT, {150, 60}},
      {CTL_VIEW_STYLE_ALIGN_BOTTOM | CTL_VIEW_STYLE_ALIGN_RIGHT, {150, 0}},
  };
  for (const Case& c : cases) {
    TestPage page{{50, 40}};
    FrameId view = View(c.styles, &page);
    FrameId p = CtlViewGetPageFrame(view);
    EXPECT_EQ(Pos(p).x, c.pos.x) << c.styles;
    EXPECT_EQ(Pos(p).y, c.pos.y) << c.styles;
    EXPECT_EQ(Size(p).x, 50);
    EXPECT_EQ(Size(p).y, 40);
    // Without scroll styles the page is measured within the space.
    EXPECT_EQ(page.limits.x, 200);
    EXPECT_EQ(page.limits.y, 100);
    FrameDestroy(view);
  }
}

TEST_F(CtlViewTest, TheWheelAndTheTrackGlideByTheLineStepAndThePageLessOneStep) {
  TestPage page{{100, 1000}};
  FrameId view = View(CTL_VIEW_STYLE_SCROLL_ON_RIGHT, &page, 200, 200);
  FrameId p = CtlViewGetPageFrame(view);
  ASSERT_NE(VBar(view), 0u);
  EXPECT_EQ(Pos(p).y, -800);  // the top edge at the top

  struct Case {
    int32_t delta;
    int32_t from, to;
  } cases[] = {{-1, 0, 32}, {0, 32, 64}, {3, 64, 32}};
  for (const Case& c : cases) {
    ASSERT_EQ(VData(view).pos, c.from);
    Feed({WheelRec(c.delta, 60, 100)});
    Ticks(0.1f);
    int32_t midway = VData(view).pos;
    EXPECT_NE(midway, c.from) << c.delta;
    EXPECT_NE(midway, c.to) << c.delta;
    Ticks(0.2f);
    EXPECT_EQ(VData(view).pos, c.to) << c.delta;
    EXPECT_EQ(Pos(p).y, -800 + c.to);  // the page moved up by the position
  }

  // A click in the track below the thumb: a page less one line step.
  Feed({DownRec(FRAME_MOUSE_BUTTON_LEFT, 20 + 194, 20 + 30, 1), UpRec(0, 20 + 194, 20 + 30, 0)});
  Ticks(0.3f);
  EXPECT_EQ(VData(view).pos, 32 + 168);

  // Another line step.
  CtlViewSetLineStep(view, 10);
  Feed({WheelRec(-1, 60, 100)});
  Ticks(0.3f);
  EXPECT_EQ(VData(view).pos, 210);
}

TEST_F(CtlViewTest, TheHorizontalBarScrollsThePageLeft) {
  TestPage page{{500, 50}};
  FrameId view = View(CTL_VIEW_STYLE_SCROLL_ON_TOP, &page);
  ASSERT_NE(HBar(view), 0u);
  EXPECT_EQ(VBar(view), 0u);
  EXPECT_TRUE(SameData(HData(view), {200, 0, 500, 0}));
  EXPECT_EQ(Rect(HBar(view)).y1, 100);  // at the top
  EXPECT_EQ(page.limits.y, 100 - 12 - 4);
  FrameId p = CtlViewGetPageFrame(view);
  CtlViewSetHScrollPos(view, 120);
  Step();
  EXPECT_EQ(HData(view).pos, 120);
  EXPECT_EQ(Pos(p).x, -120);
  // Without a vertical bar the wheel turns the horizontal one.
  Feed({WheelRec(-1, 60, 50)});
  Ticks(0.3f);
  EXPECT_EQ(HData(view).pos, 152);
  // A position for a missing bar does nothing.
  CtlViewSetVScrollPos(view, 5);
  EXPECT_TRUE(SameData(VData(view), {}));
}

TEST_F(CtlViewTest, MessagesFromSeventyUpReachThePageAndItsNotificationsTheParent) {
  TestPage page{{50, 50}};
  FrameId view = View(CTL_VIEW_STYLE_SCROLL_ON_RIGHT, &page);
  EXPECT_EQ(FrameSendMessage(view, 75, reinterpret_cast<void*>(uintptr_t(7)), nullptr), 42u);
  EXPECT_EQ(page.got, 7u);
  Notes();
  FrameId p = CtlViewGetPageFrame(view);
  FrameNotifyParent(p, 9, 5, 0);
  FrameNotifyParent(p, 6, 1, 0);
  EXPECT_EQ(Notes(), (Lines{"9 5 5", "6 5 1"}));
}

TEST_F(CtlViewTest, AFrameListPageTakesListMessagesAndItsSelectionReachesTheParent) {
  CtlViewFrameParams content{0, CtlFrameListSelectionProc, 0};
  FrameId view = Ctl("view", CtlViewProc, CTL_VIEW_STYLE_SCROLL_ON_RIGHT,
                     reinterpret_cast<uintptr_t>(&content), 20, 20, 200, 50, 0, 5);
  Step();
  FrameId list = CtlViewGetPageFrame(view);
  ASSERT_TRUE(FrameHasClass(list, CtlFrameListSelectionProc));
  for (int32_t code : {11, 12, 13}) {
    FrameId item = CtlFrameListAddItem(view, 0, code, RowProc, 0);
    EXPECT_EQ(item, CtlFrameListGetItemFrameId(list, code));
  }
  Step();
  EXPECT_FALSE(CtlFrameListIsEmpty(view));
  EXPECT_TRUE(SameData(VData(view), {50, 0, 60, 0}));
  Notes();
  CtlFrameListSelectItem(view, 12);
  EXPECT_EQ(Notes(), (Lines{"8 5 12"}));
}

TEST_F(CtlViewTest, GrowingThePageNotifiesOncePerLayoutThatChangedItsSize) {
  TestPage page{{50, 50}};
  FrameId view = View(CTL_VIEW_STYLE_SCROLL_ON_RIGHT, &page);
  ASSERT_EQ(g_resizes.size(), 1u);  // the first layout sized the page
  EXPECT_EQ(g_resizes[0].newSize.y, 50);
  g_resizes.clear();

  Resize(view, &page, {50, 80});
  ASSERT_EQ(g_resizes.size(), 1u);
  EXPECT_EQ(g_resizes[0].oldSize.y, 50);
  EXPECT_EQ(g_resizes[0].newSize.y, 80);
  EXPECT_TRUE(SameData(g_resizes[0].newV, {}));

  // The bar comes: its data before and after.
  Resize(view, &page, {50, 150});
  ASSERT_EQ(g_resizes.size(), 2u);
  EXPECT_EQ(g_resizes[1].oldSize.y, 80);
  EXPECT_EQ(g_resizes[1].newSize.y, 150);
  EXPECT_TRUE(SameData(g_resizes[1].oldV, {}));
  EXPECT_TRUE(SameData(g_resizes[1].newV, {100, 0, 150, 0}));
  EXPECT_TRUE(SameData(g_resizes[1].newH, {}));

  // Growing with the bar there: old and new data.
  CtlViewSetVScrollPos(view, 30);
  Resize(view, &page, {50, 200});
  ASSERT_EQ(g_resizes.size(), 3u);
  EXPECT_TRUE(SameData(g_resizes[2].oldV, {100, 0, 150, 30}));
  EXPECT_TRUE(SameData(g_resizes[2].newV, {100, 0, 200, 30}));

  // A layout that keeps the size says nothing.
  FrameUpdateLayout(view);
  Resize(view, &page, {50, 200});
  EXPECT_EQ(g_resizes.size(), 3u);
}

TEST_F(CtlViewTest, ScrollToRectMovesOnlyWhatIsOutOfView) {
  TestPage page{{100, 300}};
  FrameId view = View(CTL_VIEW_STYLE_SCROLL_ON_RIGHT, &page);
  ASSERT_TRUE(SameData(VData(view), {100, 0, 300, 0}));
  // The page's top 100 (page y 200..300) is in view.
  CtlViewScrollToRect(view, {0, 220, 10, 260});
  Step();
  EXPECT_EQ(VData(view).pos, 0);
  // A rect below comes just into view: its bottom at the view's bottom.
  CtlViewScrollToRect(view, {0, 150, 10, 180});
  Step();
  EXPECT_EQ(VData(view).pos, 50);
  EXPECT_EQ(Pos(CtlViewGetPageFrame(view)).y, -200 + 50);
  // And one above, its top at the view's top.
  CtlViewScrollToRect(view, {0, 270, 10, 290});
  Step();
  EXPECT_EQ(VData(view).pos, 10);
  EXPECT_ASSERTS(CtlViewScrollToRect(view, {0, 20, 10, 10}), "MathRectIsValid(data)");
}

// A header 20 high.
uintptr_t HeaderProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->msgId == FRAME_MSG_MEASURE) *static_cast<FrameMsgMeasure*>(param)->result = {10, 20};
  return FrameDefProc(hdr, param, reply);
}

TEST_F(CtlViewTest, TheHeaderSitsAboveThePageAndClearOfASideBar) {
  TestPage page{{100, 300}};
  FrameId view = View(CTL_VIEW_STYLE_SCROLL_ON_RIGHT, &page);
  EXPECT_EQ(CtlViewGetHeaderFrame(view), 0u);
  CtlViewSetHeader(view, 0, HeaderProc, 0);
  Step();
  FrameId header = CtlViewGetHeaderFrame(view);
  ASSERT_NE(header, 0u);
  EXPECT_TRUE(FrameTestStyles(header, FRAME_STYLE_PARENT_REMEASURE | FRAME_STYLE_PARENT_SIZE));
  FrameRect h = Rect(header), bar = Rect(VBar(view));
  FrameRect clip = Rect(FrameGetChild(view, CTL_VIEW_CHILD_CLIP));
  EXPECT_EQ(h.y1, 100);
  EXPECT_EQ(h.y0, 80);
  EXPECT_EQ(h.x0, 0);
  EXPECT_EQ(h.x1, 184);  // clear of the bar and its gap
  EXPECT_LE(h.x1, bar.x0);
  EXPECT_EQ(clip.y1, 80);  // the page below it
  EXPECT_EQ(bar.y1, 80);
  EXPECT_EQ(VData(view).page, 80u);

  CtlViewShowHeader(view, false);
  Step();
  EXPECT_EQ(Rect(FrameGetChild(view, CTL_VIEW_CHILD_CLIP)).y1, 100);
  EXPECT_EQ(VData(view).page, 100u);
  CtlViewSetHeader(view, 0, nullptr, 0);
  Step();
  EXPECT_EQ(CtlViewGetHeaderFrame(view), 0u);
  EXPECT_ASSERTS(CtlViewShowHeader(view, true), "headerId");
}

TEST_F(CtlViewTest, ANewPageReplacesTheOldAndTheSkinQueryDressesTheBars) {
  TestPage first{{50, 300}}, second{{50, 50}};
  FrameId view = View(CTL_VIEW_STYLE_SCROLL_ON_RIGHT, &first);
  FrameId old = CtlViewGetPageFrame(view);
  ASSERT_NE(VBar(view), 0u);
  EXPECT_FALSE(FrameHasClass(VBar(view), BarSkinProc));
  CtlViewSetContent(view, 0, PageProc, reinterpret_cast<uintptr_t>(&second));
  Step();
  EXPECT_FALSE(FrameIsValid(old));
  EXPECT_EQ(VBar(view), 0u);

  // A class above the view names a skin for the bars it creates.
  g_skin[CTL_VIEW_MSG_GET_SCROLL_SKIN] = [](const FrameMsgHeader*, void*, void* reply) {
    *static_cast<FrameProc*>(reply) = BarSkinProc;
    return uintptr_t(0);
  };
  FrameAddClass(view, CtlSkinProc, CLASS_FLAG_DISPATCHABLE);
  Resize(view, &second, {50, 300});
  ASSERT_NE(VBar(view), 0u);
  EXPECT_TRUE(FrameHasClass(VBar(view), BarSkinProc));
}

TEST_F(CtlViewTest, MisuseIsAsserted) {
  EXPECT_ASSERTS(
      FrameCreate(m_parent, CTL_VIEW_STYLE_SCROLL_ON_LEFT | CTL_VIEW_STYLE_SCROLL_ON_RIGHT, 1,
                  CtlViewProc, 0, nullptr),
      "CTL_VIEW_STYLE_SCROLL_ON_RIGHT");
  EXPECT_ASSERTS(
      FrameCreate(m_parent, CTL_VIEW_STYLE_SCROLL_ON_TOP | CTL_VIEW_STYLE_SCROLL_ON_BOTTOM, 2,
                  CtlViewProc, 0, nullptr),
      "CTL_VIEW_STYLE_SCROLL_ON_TOP");
  FrameId view = Ctl("view", CtlViewProc, 0, 0, 0, 0, 100, 100);
  EXPECT_EQ(CtlViewGetPageFrame(view), 0u);
  // Without a page nothing is forwarded and the layout does nothing.
  EXPECT_EQ(FrameSendMessage(view, 75, nullptr, nullptr), 0u);
  Step();
  EXPECT_ASSERTS(FrameSendMessage(view, CTL_VIEW_MSG_GET_PAGE_FRAME, nullptr, nullptr), "pageId");
  EXPECT_ASSERTS(FrameSendMessage(view, CTL_VIEW_MSG_GET_HEADER_FRAME, nullptr, nullptr),
                 "headerId");
  EXPECT_ASSERTS(FrameSendMessage(view, CTL_VIEW_MSG_GET_VSCROLL_DATA, nullptr, nullptr),
                 "scrollData");
}

}  // namespace
