// The tabbed page control: the first page, the hidden single tab, the tab
// width cap, wrapped rows and the pages' height, selection notifications and
// the pages' notifications passed up.
#include "engine/controls/ctlpage.h"

#include <gtest/gtest.h>

#include <map>

#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctlview_testutil.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frrect.h"
#include "testing/testdir.h"

namespace {

using Lines = std::vector<std::string>;

// Natural tab widths by tab child code; pages measure 50 x 30.
std::map<int32_t, float> g_tabWidths;

uintptr_t TabSkinProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->msgId == FRAME_MSG_MEASURE) {
    auto it = g_tabWidths.find(FrameGetChildCode(hdr->frameId));
    if (it != g_tabWidths.end()) {
      const auto& m = *static_cast<const FrameMsgMeasure*>(param);
      if (m.result) *m.result = {it->second, 10};
      return 0;
    }
  }
  return FrameDefProc(hdr, param, reply);
}

uintptr_t PageProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->msgId == FRAME_MSG_MEASURE) {
    const auto& m = *static_cast<const FrameMsgMeasure*>(param);
    if (m.result) *m.result = {50, 30};
    return 0;
  }
  return FrameDefProc(hdr, param, reply);
}

class CtlPage : public CtlViewFixture {
 protected:
  void TearDown() override {
    g_tabWidths.clear();
    CtlViewFixture::TearDown();
  }
  // A control with the metrics' tab class measuring tabs by g_tabWidths.
  FrameId Pages(uint32_t styles, float w, float h, float leftMargin = 0) {
    FrameId ctl = Ctl("pages", CtlPageProc, styles, 0, 10, 10, w, h, 0, 2);
    g_skin[CTL_PAGE_MSG_METRICS] = [leftMargin](const FrameMsgHeader*, void*, void* reply) {
      *static_cast<CtlPageMetrics*>(reply) =
          CtlPageMetrics{nullptr, TabSkinProc, leftMargin, 1, 0, 20, 5};
      return uintptr_t(0);
    };
    FrameAddClass(ctl, CtlSkinProc, CLASS_FLAG_DISPATCHABLE);
    return ctl;
  }
  // A tab whose natural width is tabWidth (the button adds its insets, 8).
  FrameId Add(FrameId ctl, int32_t code, float tabWidth = 40) {
    g_tabWidths[~code] = tabWidth - 8;
    return CtlPageAddPage(ctl, 0, 0, code, PageProc, 0);
  }
  static FrameRect RectOf(FrameId id) {
    Vec2 position, size;
    FrameGetGeometry(id, &position, &size, nullptr, nullptr);
    return {position.x, position.y, position.x + size.x, position.y + size.y};
  }
  // The selection notifications (6) since the last call; the pages' own
  // frame notifications, passed up as 7, are left out.
  Lines Selections() {
    Lines out;
    for (const std::string& line : Notes())
      if (line.rfind("6 ", 0) == 0) out.push_back(line);
    return out;
  }
  static Vec2 Measure(FrameId id) {
    Vec2 size{-1, -1};
    FrameMsgMeasure msg{0, 0, &size};
    FrameLookup(id)->msg.Send(FRAME_MSG_MEASURE, &msg, nullptr);
    return size;
  }
};

TEST_F(CtlPage, TheFirstPageIsSelectedQuietlyAndASingleTabMayHide) {
  FrameId ctl = Pages(CTL_PAGE_STYLE_HIDE_SINGLE_TAB, 200, 100);
  EXPECT_EQ(CtlPageGetSelection(ctl), -1);
  FrameId p0 = Add(ctl, 0);
  Step();
  EXPECT_EQ(CtlPageGetSelection(ctl), 0);
  EXPECT_EQ(CtlPageGetPageFrame(ctl, 0), p0);
  EXPECT_TRUE(FrameIsShown(p0));
  EXPECT_FALSE(FrameIsShown(FrameGetChild(ctl, ~0)));
  EXPECT_EQ(Selections(), Lines{});
  // Without the strip the page fills the control, and no tab height is measured.
  EXPECT_EQ(RectOf(p0).y1, 100);
  EXPECT_EQ(Measure(ctl).y, 30);
  FrameId p1 = Add(ctl, 1);
  Step();
  EXPECT_TRUE(FrameIsShown(FrameGetChild(ctl, ~0)));
  EXPECT_TRUE(FrameIsShown(FrameGetChild(ctl, ~1)));
  EXPECT_FALSE(FrameIsShown(p1));
  EXPECT_EQ(RectOf(p0).y1, 80);
  EXPECT_EQ(Measure(ctl).y, 50);
  EXPECT_EQ(Selections(), Lines{});
}

TEST_F(CtlPage, TheTabWidthCap) {
  struct Case {
    std::vector<float> widths;
    float avail;
    float cap;
  };
  const Case cases[] = {
      {{100, 80, 60}, 200, 200.0f / 3},
      {{150, 140}, 100, 50},
      {{50, 40}, 200, FRAME_SIZE_UNLIMITED},  // they fit
      {{50}, 0, 0},                           // no width to share: the search ends
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.avail);
    EXPECT_FLOAT_EQ(CtlPageTabCap(c.widths.data(), unsigned(c.widths.size()), 1, c.avail), c.cap);
  }
  // Laid out: three tabs in 200, each after the left one.
  FrameId ctl = Pages(0, 200, 100);
  Add(ctl, 0, 100);
  Add(ctl, 1, 80);
  Add(ctl, 2, 60);
  Step();
  const float widths[] = {200.0f / 3, 200.0f / 3, 60};
  float x = 0;
  for (int32_t i = 0; i < 3; ++i) {
    FrameRect r = RectOf(FrameGetChild(ctl, ~i));
    EXPECT_NEAR(r.x0, x, 1e-3);
    EXPECT_NEAR(r.x1 - r.x0, widths[i], 1e-3);
    EXPECT_EQ(r.y0, 80);
    x = r.x1 + 1;
  }
}

TEST_F(CtlPage, AControlNoWiderThanItsLeftMarginGivesTabsTheMinimumWidth) {
  FrameId ctl = Pages(0, 10, 100, 10);
  Add(ctl, 0, 100);
  Add(ctl, 1, 80);
  Step();
  EXPECT_EQ(RectOf(FrameGetChild(ctl, ~0)).x1 - RectOf(FrameGetChild(ctl, ~0)).x0, 5);
  EXPECT_EQ(RectOf(FrameGetChild(ctl, ~1)).x1 - RectOf(FrameGetChild(ctl, ~1)).x0, 5);
}

TEST_F(CtlPage, WrappedTabsStartRowsBelowAndThePagesShrink) {
  // Three tabs 100 wide in 200: one per row.
  FrameId ctl = Pages(CTL_PAGE_STYLE_WRAP_TABS, 200, 100);
  FrameId p0 = Add(ctl, 0, 100);
  Add(ctl, 1, 100);
  Add(ctl, 2, 100);
  Step();
  EXPECT_EQ(RectOf(FrameGetChild(ctl, ~0)).y0, 80);
  EXPECT_EQ(RectOf(FrameGetChild(ctl, ~1)).y0, 60);
  EXPECT_EQ(RectOf(FrameGetChild(ctl, ~2)).y0, 40);
  EXPECT_EQ(RectOf(FrameGetChild(ctl, ~2)).x0, 0);
  EXPECT_EQ(RectOf(p0).y1, 40);
  // Pages 30 high, two further rows and the first: 90.
  EXPECT_EQ(Measure(ctl).y, 90);
}

TEST_F(CtlPage, AMeasureAfterALayoutOfHeightZeroCountsTheRowsRight) {
  FrameId ctl = Pages(CTL_PAGE_STYLE_WRAP_TABS, 200, 0);
  Add(ctl, 0, 100);
  Add(ctl, 1, 100);
  Step();
  // Where a layout at height 0 puts them: below the bottom (y -20 and -40).
  FrameSetRect(FrameGetChild(ctl, ~0), {0, -20}, {100, 20});
  FrameSetRect(FrameGetChild(ctl, ~1), {0, -40}, {100, 20});
  Update();
  ASSERT_LT(RectOf(FrameGetChild(ctl, ~0)).y0, 0);
  ASSERT_LT(RectOf(FrameGetChild(ctl, ~1)).y0, 0);
  EXPECT_EQ(Measure(ctl).y, 30 + 20 + 20);
}

TEST_F(CtlPage, OnlyAnotherTabsClickNotifies) {
  FrameId ctl = Pages(0, 200, 100);
  FrameId p0 = Add(ctl, 0);
  FrameId p1 = Add(ctl, 1);
  Step();
  CtlBtnClick(FrameGetChild(ctl, ~0));
  EXPECT_EQ(Selections(), Lines{});
  CtlBtnClick(FrameGetChild(ctl, ~1));
  EXPECT_EQ(Selections(), Lines{"6 2 1"});
  EXPECT_EQ(CtlPageGetSelection(ctl), 1);
  EXPECT_TRUE(FrameIsShown(p1));
  EXPECT_FALSE(FrameIsShown(p0));
  // A selection by program is quiet.
  CtlPageSelectPage(ctl, 0);
  EXPECT_EQ(CtlPageGetSelection(ctl), 0);
  EXPECT_EQ(Selections(), Lines{});
}

// The parent of the control records notification 7's record.
std::vector<std::string> g_pageNotes;
uintptr_t RecordingParentProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->msgId == FRAME_MSG_NOTIFY) {
    const auto& rec = *static_cast<const FrameNotifyRecord*>(param);
    if (rec.code == CTL_PAGE_NOTIFY_PAGE) {
      const auto& page = *reinterpret_cast<const CtlPageNotifyRecord*>(rec.value1);
      g_pageNotes.push_back(std::to_string(page.pageCode) + " " + std::to_string(page.code) +
                            " " + std::to_string(page.value));
    }
  }
  return FrameDefProc(hdr, param, reply);
}

TEST_F(CtlPage, APagesNotificationReachesTheParentWithItsCode) {
  g_pageNotes.clear();
  FrameId parent = Placed("parent", 0, 0, 400, 400, 0, 0, RecordingParentProc);
  FrameId ctl = Ctl("pages", CtlPageProc, 0, 0, 10, 10, 200, 100, parent, 2);
  Add(ctl, 0);
  FrameId p3 = Add(ctl, 3);
  g_pageNotes.clear();
  FrameNotifyParent(p3, 9, 5, 0);
  EXPECT_EQ(g_pageNotes, Lines{"3 9 5"});
}

TEST_F(CtlPage, QueriesAndMisuse) {
  FrameId ctl = Pages(0, 200, 100);
  Add(ctl, 0);
  Add(ctl, 3);
  EXPECT_EQ(CtlPageGetTabPage(ctl, -4), 3);
  CtlPageDisablePage(ctl, 3);
  EXPECT_FALSE(CtlPageIsPageEnabled(ctl, 3));
  CtlPageEnablePage(ctl, 3);
  EXPECT_TRUE(CtlPageIsPageEnabled(ctl, 3));
  CtlPageDisablePage(ctl, 7);  // no such tab: ignored
  EXPECT_EQ(CtlPageGetPageFrame(ctl, 7), 0u);
  EXPECT_ASSERTS(CtlPageGetTabPage(ctl, 3), "IsBtnCode(btnCode)");
  EXPECT_ASSERTS(CtlPageGetPageFrame(ctl, -1), "!IsBtnCode(code)");
  EXPECT_ASSERTS(CtlPageAddPage(ctl, 0, 0, -2, PageProc, 0), "!IsBtnCode(item.code)");
  EXPECT_ASSERTS(CtlPageIsPageEnabled(ctl, 7), "btnFrame");
  EXPECT_ASSERTS(FrameSendMessage(ctl, CTL_PAGE_MSG_GET_SELECTION, nullptr, nullptr), "code");
}

}  // namespace
