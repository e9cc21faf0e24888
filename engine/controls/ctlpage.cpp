/*
 * Shows one of several page frames at a time and pairs each page with a tab button through the
 * child codes p and ~p, so either frame leads to the other. CtlPageProc keeps a PageData in the
 * frame's class slot from create to destroy and passes messages to the helpers. The first page
 * added and later tab clicks go through Select, which swaps the shown page and asks for a new
 * layout. Layout places tabs and pages, and Measure with wrapped tabs counts rows from where the
 * tabs were last placed. Sizes and skin classes come from a metrics message sent to the control
 * itself, so a class above can answer it.
 */
#include "engine/controls/ctlpage.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctldef.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frrect.h"

namespace {

struct PageData {
  FrameId frame = 0;
  // -1 means no selection; it cannot clash with a page, whose code is >= 0.
  int32_t current = -1;
  // The page codes in the order added: the tabs' order in the strip. (The
  // child order follows the layers, and the current tab is a layer up.)
  TArray<int32_t> codes;
};

PageData* State(const FrameMsgHeader* hdr) {
  // The slot holds 0 before create and after destroy, so callers must be ready for a null state.
  return hdr->param ? reinterpret_cast<PageData*>(*hdr->param) : nullptr;
}

// Keeps the low 32 bits of the message value. Senders widen the code through intptr_t, so a
// negative tab code such as -4 comes back as -4.
int32_t CodeOf(void* param) { return int32_t(intptr_t(reinterpret_cast<uintptr_t>(param))); }

// The next sibling is looked up after f returns, so f must not destroy the child or change its
// layer, which would move it in the child order and upset the walk.
template <class F>
void ForEachChild(FrameId ctl, F&& f) {
  for (FrameId child = FrameGetRelative(ctl, FRAME_REL_FIRST_CHILD, 0); child;
       child = FrameGetRelative(ctl, FRAME_REL_NEXT_SIBLING, child))
    f(child, FrameGetChildCode(child));
}

// Counts hidden tabs too. The single tab that is hidden still counts as one, which is what lets
// the second page bring the strip back.
unsigned TabCount(FrameId ctl) {
  unsigned n = 0;
  ForEachChild(ctl, [&](FrameId, int32_t code) { n += IsBtnCode(code); });
  return n;
}

uint32_t HiddenStrip(FrameId ctl, uint32_t styles) {
  return (styles & CTL_PAGE_STYLE_HIDE_SINGLE_TAB) && TabCount(ctl) < 2 ? 1 : 0;
}

CtlPageMetrics Metrics(FrameId ctl, uint32_t hiddenStrip) {
  return CtlQuery<CtlPageMetrics>(ctl, CTL_PAGE_MSG_METRICS, hiddenStrip);
}

// Makes code the current page. It does nothing when code is already current, so clicking the
// current tab sends no notification. The page is looked up before the old one is hidden, so an
// unknown code leaves everything as it was.
void Select(FrameId ctl, PageData* s, uint32_t styles, int32_t code, bool notify) {
  if (code == s->current) return;
  FrameId page = FrameGetChild(ctl, code);
  if (!page) return;  // no such page: the selection stays
  if (s->current >= 0) {
    if (FrameId old = FrameGetChild(ctl, s->current)) FrameShow(old, 0);
    if (FrameId oldTab = FrameGetChild(ctl, ~s->current)) {
      CtlBtnSetChecked(oldTab, false);
      FrameSetLayer(oldTab, -1);
    }
  }
  FrameShow(page, 1);
  // The tab code is ~code: page 1 has tab -2.
  if (FrameId tab = FrameGetChild(ctl, ~code)) {
    CtlBtnSetChecked(tab, true);
    FrameSetLayer(tab, 1);  // above the other tabs
  }
  FrameInvalidate(ctl);
  FrameUpdateLayout(ctl);
  if (styles & (CTL_PAGE_STYLE_FIT_PAGE_HEIGHT | CTL_PAGE_STYLE_FIT_PAGE_WIDTH))
    FrameUpdateSize(ctl);
  // Recorded before the activation and the notification, so a handler that asks for the selection
  // during either gets the new code.
  s->current = code;
  FrameActivate(page);
  if (notify) FrameNotifyParent(ctl, CTL_PAGE_NOTIFY_SELECTED, uintptr_t(intptr_t(code)), 0);
}

// Creates the page hidden and its tab beneath the others; only Select shows a page and raises a
// tab. Later pages therefore stay hidden until chosen.
FrameId AddPage(FrameId ctl, PageData* s, uint32_t styles, const CtlPageAddRecord& item) {
  ASSERTMSG(!IsBtnCode(item.pageCode), "!IsBtnCode(item.code)");
  FrameId page = FrameCreate(ctl, item.pageStyles | FRAME_STYLE_PARENT_SIZE | FRAME_STYLE_HIDDEN,
                             item.pageCode, item.pageProc, item.pageParam, nullptr);
  FrameId tab = FrameCreate(ctl, CTL_PAGE_TAB_STYLES, ~item.pageCode, CtlBtnProc, item.tabParam,
                            nullptr);
  FrameSetLayer(tab, -1);
  // Layout finds tabs only through this list, so the code must be in it before a layout can place
  // the new tab.
  s->codes.Add(item.pageCode);
  // Asked for after both frames exist, so the new tab is counted: with the hiding style the first
  // page gets the metrics of the hidden strip and the second those of the visible one.
  CtlPageMetrics m = Metrics(ctl, HiddenStrip(ctl, styles));
  // The user value keeps the class slot's index, which the loop below needs to replace the skin in
  // that slot later.
  FrameSetUserData(tab, FrameAddClass(tab, m.tabClass, CLASS_FLAG_DISPATCHABLE));
  FrameSetUserData(page, FrameAddClass(page, m.pageClass, CLASS_FLAG_DISPATCHABLE));
  if (s->current < 0) {
    Select(ctl, s, styles, item.pageCode, false);
    if (styles & CTL_PAGE_STYLE_HIDE_SINGLE_TAB) FrameShow(tab, 0);
  } else if (styles & CTL_PAGE_STYLE_HIDE_SINGLE_TAB) {
    // The strip shows from the second page on, and its look may differ.
    ForEachChild(ctl, [&](FrameId child, int32_t code) {
      // The new pair already has its classes from these metrics.
      if (child == page || child == tab) return;
      bool isTab = IsBtnCode(code);
      FrameSetClass(child, uint32_t(FrameGetUserData(child)), isTab ? m.tabClass : m.pageClass,
                    CLASS_FLAG_DISPATCHABLE);
      if (isTab) FrameShow(child, 1);
    });
  }
  FrameInvalidate(ctl);
  FrameUpdateLayout(ctl);
  return page;
}

// Places the tabs from the top edge down and gives the pages what is left beneath. y grows upward:
// with a height of 100 and rows of 20, the first row sits at y 80 and the pages get 80 less the
// page gap.
void Layout(FrameId ctl, const PageData* s, uint32_t styles, const FrameMsgRemeasured& msg) {
  float w = msg.clientWidth, h = msg.clientHeight;
  uint32_t hidden = HiddenStrip(ctl, styles);
  CtlPageMetrics m = Metrics(ctl, hidden);
  float pagesHeight = h;
  if (!hidden) {
    TArray<FrameId> tabs;
    TArray<float> widths;
    for (int32_t code : s->codes) {
      FrameId tab = FrameGetChild(ctl, ~code);
      // Skips a code whose tab is gone or hidden, so it takes no room in the row.
      if (!tab || !FrameIsShown(tab)) continue;
      tabs.Add(tab);
      widths.Add(FrameCalcSize(tab, {0, 0}).x);
    }
    bool wrap = (styles & CTL_PAGE_STYLE_WRAP_TABS) != 0;
    // Wrapped tabs keep their natural widths, as they can move to another row; a single row has to
    // share the width right of the margin, taken as 0 when the margin is wider than the control.
    float cap = wrap ? FRAME_SIZE_UNLIMITED
                     : CtlPageTabCap(widths.Data(), widths.Count(), m.tabSpacing,
                                     std::max(0.0f, w - m.leftMargin));
    float x = m.leftMargin, y = h - m.tabHeight;
    for (unsigned i = 0; i < tabs.Count(); ++i) {
      // The minimum is applied last, so it wins over the cap even when the row then runs past the
      // edge.
      float width = std::max(std::min(widths[i], cap), m.minTabWidth);
      // A tab too wide for any row stays on its row rather than leaving an
      // empty row above it.
      if (wrap && x > m.leftMargin && w < width + x + m.tabSpacing) {
        x = m.leftMargin;
        y -= m.tabHeight;
      }
      FrameSetRect(tabs[i], {x, y}, {width, m.tabHeight});
      x += width + m.tabSpacing;
    }
    // y is now the bottom of the lowest row. When the rows use up all the height, the pages get 0
    // rather than a negative height.
    pagesHeight = std::max(0.0f, y - m.pageGap);
  }
  ForEachChild(ctl, [&](FrameId child, int32_t code) {
    if (IsBtnCode(code)) return;
    // Hidden pages are sized as well, so each has its place before it is shown.
    FrameSetRect(child, {0, 0}, {w, pagesHeight});
    if (styles & CTL_PAGE_STYLE_WRAP_TABS) FrameUpdateSize(ctl);
  });
}

// A tab position as a whole number: signed, truncated toward zero (a tab left
// below the bottom by an earlier, smaller layout has a negative y).
int32_t Whole(float v) {
  // Written as negated comparisons so that NaN fails the first one and gives the minimum.
  // Converting a float outside the int32 range would be undefined behavior, hence both limits.
  if (!(v > -2147483648.0f)) return std::numeric_limits<int32_t>::min();
  if (!(v < 2147483648.0f)) return std::numeric_limits<int32_t>::max();
  return int32_t(v);
}

// Takes the largest page in each direction, or only the current page where a fit style is set, and
// adds the tab rows. It also runs without a state; then no page counts as current.
void Measure(FrameId ctl, const PageData* s, uint32_t styles, const FrameMsgMeasure& msg) {
  uint32_t hidden = HiddenStrip(ctl, styles);
  CtlPageMetrics m = Metrics(ctl, hidden);
  Vec2 size{0, 0};
  ForEachChild(ctl, [&](FrameId child, int32_t code) {
    if (IsBtnCode(code)) return;
    Vec2 page = FrameCalcSize(child, {msg.width, msg.height});
    bool current = s && code == s->current;
    if (styles & CTL_PAGE_STYLE_FIT_PAGE_WIDTH) {
      if (current) size.x = page.x;
    } else {
      size.x = std::max(size.x, page.x);
    }
    if (styles & CTL_PAGE_STYLE_FIT_PAGE_HEIGHT) {
      if (current) size.y = page.y;
    } else {
      size.y = std::max(size.y, page.y);
    }
  });
  if (styles & CTL_PAGE_STYLE_WRAP_TABS) {
    // Only the tabs count: a highest y starting at 0 would count rows that
    // do not exist when every tab lies below the bottom.
    int64_t lowest = std::numeric_limits<int32_t>::max();
    // The limits start reversed, so with no shown tab highest stays below lowest and no rows are
    // added. 64 bits hold the difference of any two int32 positions.
    int64_t highest = std::numeric_limits<int32_t>::min();
    int64_t height = 0;
    ForEachChild(ctl, [&](FrameId child, int32_t code) {
      if (!IsBtnCode(code) || !FrameIsShown(child)) return;
      Vec2 position, tabSize, parentSize;
      FrameGetGeometry(child, &position, &tabSize, &parentSize, nullptr);
      lowest = std::min<int64_t>(lowest, Whole(position.y));
      highest = std::max<int64_t>(highest, Whole(position.y));
      height = std::max<int64_t>(height, Whole(tabSize.y));
    });
    // Counts the rows beyond the first, which is added below. Tabs at y 80, 60 and 40 with height
    // 20 give (80 - 40) / 20 = 2 further rows. The test for a zero height avoids a division by
    // zero.
    if (height != 0 && highest >= lowest) size.y += float((highest - lowest) / height) * m.tabHeight;
  }
  if (!hidden) size.y += m.tabHeight;
  if (msg.result) *msg.result = size;
}

// Passes a page's notification up wrapped with its page code, and turns a tab's click into a
// selection. Other tab notifications stop here.
void Notified(FrameId ctl, PageData* s, uint32_t styles, const FrameNotifyRecord& rec) {
  if (!IsBtnCode(rec.childCode)) {
    // The record lives on the stack, so the parent may use it only during the call.
    CtlPageNotifyRecord page{rec.childCode, rec.code, rec.value1};
    FrameNotifyParent(ctl, CTL_PAGE_NOTIFY_PAGE, reinterpret_cast<uintptr_t>(&page), 0);
  } else if (rec.code == CTL_BTN_NOTIFY_CLICKED) {
    Select(ctl, s, styles, ~rec.childCode, true);
  }
}

// Messages 70-78; true when it was one.
bool OwnMessage(const FrameMsgHeader* hdr, PageData* s, void* param, void* reply) {
  FrameId id = hdr->frameId;
  switch (hdr->msgId) {
    case CTL_PAGE_MSG_ADD_PAGE: {
      FrameId page = AddPage(id, s, hdr->styles, *static_cast<const CtlPageAddRecord*>(param));
      if (reply) *static_cast<FrameId*>(reply) = page;
      return true;
    }
    case CTL_PAGE_MSG_DISABLE_PAGE:
    case CTL_PAGE_MSG_ENABLE_PAGE: {
      int32_t code = CodeOf(param);
      ASSERTMSG(!IsBtnCode(code), "!IsBtnCode(pageCode)");
      // Enabling acts on the tab, not the page frame, and a code without a tab is ignored. The
      // query below reads the same tab but asserts that it exists.
      if (FrameId tab = FrameGetChild(id, ~code))
        FrameEnable(tab, hdr->msgId == CTL_PAGE_MSG_ENABLE_PAGE ? 1 : 0);
      return true;
    }
    case CTL_PAGE_MSG_GET_SELECTION:
      ASSERTMSG(reply, "code");
      *static_cast<int32_t*>(reply) = s->current;
      return true;
    case CTL_PAGE_MSG_GET_PAGE_FRAME: {
      ASSERTMSG(reply, "itemFrame");
      int32_t code = CodeOf(param);
      ASSERTMSG(!IsBtnCode(code), "!IsBtnCode(code)");
      *static_cast<FrameId*>(reply) = FrameGetChild(id, code);
      return true;
    }
    case CTL_PAGE_MSG_GET_TAB_PAGE: {
      ASSERTMSG(reply, "pageCode");
      int32_t code = CodeOf(param);
      ASSERTMSG(IsBtnCode(code), "IsBtnCode(btnCode)");
      *static_cast<int32_t*>(reply) = ~code;
      return true;
    }
    case CTL_PAGE_MSG_IS_PAGE_ENABLED: {
      ASSERTMSG(reply, "isEnabled");
      int32_t code = CodeOf(param);
      ASSERTMSG(!IsBtnCode(code), "!IsBtnCode(pageCode)");
      FrameId tab = FrameGetChild(id, ~code);
      ASSERTMSG(tab, "btnFrame");
      *static_cast<uint32_t*>(reply) = FrameIsEnabled(tab) ? 1 : 0;
      return true;
    }
    case CTL_PAGE_MSG_SELECT_PAGE: {
      int32_t code = CodeOf(param);
      ASSERTMSG(!IsBtnCode(code), "!IsBtnCode(code)");
      // Selection by message does not notify the parent; a tab click does.
      Select(id, s, hdr->styles, code, false);
      return true;
    }
    default:
      return false;
  }
}

}  // namespace

// Lowers the cap step by step to the next smaller width until the row fits or the remaining widths
// are below an equal share. For 100, 80 and 60 in 200 with spacing 1, the caps 100 and 80 need 243
// and 223; the next width, 60, is below the share of 66.67, so the share is returned and the 60
// tab keeps its width.
float CtlPageTabCap(const float* widths, unsigned count, float spacing, float avail) {
  float cap = FRAME_SIZE_UNLIMITED;
  if (count == 0) return cap;
  float share = avail / float(count);
  for (;;) {
    float sum = 0;
    for (unsigned i = 0; i < count; ++i) sum += std::min(widths[i], cap) + spacing;
    if (sum <= avail) return cap;
    // No width left to share: every tab takes the minimum width (the search
    // would otherwise never end, as nothing lies below a share of 0).
    if (share <= 0) return 0;
    float largest = 0;
    for (unsigned i = 0; i < count; ++i)
      if (widths[i] < cap) largest = std::max(largest, widths[i]);
    if (largest < share) return share;
    // The cap strictly falls each round, since largest is taken only from widths below it, so the
    // loop ends.
    cap = largest;
  }
}

uintptr_t CtlPageProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  FrameId id = hdr->frameId;
  PageData* s = State(hdr);
  switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INFO:
      *static_cast<FrameClassInfo*>(param)->baseProc = CtlDefProc;
      return 0;
    case FRAME_MSG_CREATE:
      ASSERTMSG(!s, "!obj");
      s = new PageData;
      s->frame = id;
      *hdr->param = reinterpret_cast<uintptr_t>(s);
      return 0;
    case FRAME_MSG_DESTROY:
      ASSERTMSG(s, "obj");
      delete s;
      *hdr->param = 0;
      return 0;
    case FRAME_MSG_NOTIFY:
      if (s) Notified(id, s, hdr->styles, *static_cast<const FrameNotifyRecord*>(param));
      break;
    case FRAME_MSG_REMEASURED:
      if (s) Layout(id, s, hdr->styles, *static_cast<const FrameMsgRemeasured*>(param));
      break;
    case FRAME_MSG_MEASURE:
      Measure(id, s, hdr->styles, *static_cast<const FrameMsgMeasure*>(param));
      break;
    case CTL_PAGE_MSG_METRICS: {
      // The defaults; a skin class above answers with its own.
      auto* m = static_cast<CtlPageMetrics*>(reply);
      if (m) *m = CtlPageMetrics{nullptr, nullptr, 0, 1, 0, 20, 0};
      return 0;
    }
    default:
      if (s && hdr->msgId >= FRAME_MSG_EX && OwnMessage(hdr, s, param, reply)) break;
      break;
  }
  // Notifications, layout and measuring go on to the default handling after the work above; the
  // cases that return do not.
  return FrameDefProc(hdr, param, reply);
}
