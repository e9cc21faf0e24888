// The Options window.
#include "krz/ui/dialog/dlgoptions.h"

#include "base/rtl/assert.h"
#include "base/rtl/prop.h"
#include "engine/controls/ctlframelist.h"
#include "engine/controls/ctlpage.h"
#include "engine/controls/ctltext.h"
#include "engine/controls/ctlview.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frmargins.h"
#include "engine/frame/frrect.h"
#include "engine/text/text.h"
#include "krz/pref/prapi.h"
#include "krz/ui/controls/uictlbtn.h"
#include "krz/ui/controls/uictltabs.h"
#include "krz/ui/dialog/dlgcustomize.h"
#include "krz/ui/dialog/dlgkey.h"
#include "krz/ui/dialog/dlgoptaudio.h"
#include "krz/ui/dialog/dlgoptgeneral.h"
#include "krz/ui/dialog/dlgoptgr.h"

namespace {

constexpr uint32_t TEXT_HEADER = 1346;  // the build number and the product's name
constexpr uint32_t HEADER_EFFECTS = 16;
constexpr uint32_t PAGES_STYLES = CTL_PAGE_STYLE_WRAP_TABS;
constexpr uint32_t VIEW_PAGE_STYLES = CTL_VIEW_STYLE_SCROLL_ON_RIGHT;
// The saved placement's flags: anchored to the parent's left and top edges.
constexpr uint32_t SAVED_FLAGS = 12;

// A page's form: inside a scroll view as the only item of a frame list, or the
// page procedure itself (outside a game such a page has no content and its
// tab is disabled).
enum class PageKind { View, Direct };

struct PageRow {
  uint32_t caption;  // text id
  FrameProc proc;
  PageKind kind;
};

const PageRow kPages[UI_OPTIONS_PAGES] = {
    {38697, DlgOptGeneralProc, PageKind::View},
    {38700, DlgOptGrProc, PageKind::View},
    {38701, DlgOptAudioProc, PageKind::View},
    {38699, DlgKeyProc, PageKind::Direct},
    {38698, DlgCustomizeProc, PageKind::Direct},
};

// The page the player last chose; survives the window.
int32_t s_rememberedPage = UI_OPTIONS_PAGE_GENERAL;

unsigned WindowPref(uint32_t styles) {
  return (styles & UI_OPTIONS_STYLE_PREGAME) ? UI_OPTIONS_PREF_WINDOW_PREGAME
                                             : UI_OPTIONS_PREF_WINDOW_GAME;
}

void BroadcastPage(int32_t page) {
  const uintptr_t customize = page == UI_OPTIONS_PAGE_CUSTOMIZE ? 1 : 0;
  FrameBroadcast(UI_OPTIONS_MSG_CUSTOMIZE_SHOWN, reinterpret_cast<void*>(customize), nullptr);
}

void AddPages(FrameId pages, uint32_t styles) {
  const bool pregame = (styles & UI_OPTIONS_STYLE_PREGAME) != 0;
  for (int32_t code = 0; code < UI_OPTIONS_PAGES; ++code) {
    const PageRow& row = kPages[code];
    const uintptr_t caption = uintptr_t(TextEncode(row.caption));
    if (row.kind == PageKind::View) {
      const FrameId view = CtlPageAddPage(pages, caption, VIEW_PAGE_STYLES, code, UiCtlViewProc, 0);
      CtlViewSetContent(view, 0, CtlFrameListProc, 0);
      CtlFrameListAddItem(view, 0, 0, row.proc, 0);
    } else if (pregame) {
      CtlPageAddPage(pages, caption, 0, code, nullptr, 0);
      CtlPageDisablePage(pages, code);
    } else {
      CtlPageAddPage(pages, caption, 0, code, row.proc, 0);
    }
  }
}

void ChooseFirstPage(FrameId pages, uint32_t styles) {
  if (styles & UI_OPTIONS_STYLE_CUSTOMIZE) {
    CtlPageSelectPage(pages, UI_OPTIONS_PAGE_CUSTOMIZE);
    BroadcastPage(UI_OPTIONS_PAGE_CUSTOMIZE);
  } else if (CtlPageIsPageEnabled(pages, s_rememberedPage)) {
    CtlPageSelectPage(pages, s_rememberedPage);
    BroadcastPage(s_rememberedPage);
  }
  // A disabled remembered page leaves the control on its own first page.
}

void Place(FrameId id, uint32_t styles) {
  PrefWindowPlacement saved{};
  PrefGetWindow(WindowPref(styles), &saved);
  if ((saved.flags & ~PREF_WINDOW_VISIBLE) != SAVED_FLAGS) return;
  // The stored record and the frame placement order their words differently.
  PrefWindowLayout layout{};
  PrefWindowToLayout(saved, &layout);
  FrameSetPlacement(id, {layout.flags, layout.pos[0], layout.pos[1], layout.pos[2], layout.pos[3]});
}

void SavePlacement(FrameId id, uint32_t styles) {
  // The gesture's last step may still wait for the next layout pass: the
  // rect read below must be the one the player sees, or the window would
  // reopen short of where it was dropped.
  FrRectLayoutPass();
  if (!FrameIsValid(id)) return;
  Vec2 position, size, parent;
  FrameGetGeometry(id, &position, &size, &parent, nullptr);
  const unsigned pref = WindowPref(styles);
  PrefWindowPlacement stored{};
  PrefGetWindow(pref, &stored);
  // Frame y grows upward: both vertical values are distances down from the
  // parent's top edge.
  PrefWindowPlacement placement{
      SAVED_FLAGS,
      {position.x, parent.y - (position.y + size.y), position.x + size.x, parent.y - position.y}};
  if (stored.flags & PREF_WINDOW_VISIBLE) placement.flags |= PREF_WINDOW_VISIBLE;
  PrefSetWindow(pref, placement);
}

void Create(FrameId id, uint32_t styles) {
  // 1. The header: the build number and the product's name.
  const wchar* header = TextEncodeParams(TEXT_HEADER, TEXT_PARAM_NUMBER_1, BuildGetNumber(),
                                         TEXT_PARAM_LITERAL_1, ProductGetShortName(), 0);
  const FrameId text =
      FrameCreate(id, 0, UI_OPTIONS_CHILD_HEADER, CtlTextProc, uintptr_t(header), nullptr);
  CtlTextSetEffectFlags(text, HEADER_EFFECTS);
  // 2. The pages, in page order.
  const FrameId pages =
      FrameCreate(id, PAGES_STYLES, UI_OPTIONS_CHILD_PAGES, UiCtlTabsProc, 0, nullptr);
  AddPages(pages, styles);
  // 3. The first page; 4. the saved placement.
  ChooseFirstPage(pages, styles);
  Place(id, styles);
}

void Layout(FrameId id, const FrameMsgRemeasured& msg) {
  FrameRect rect{0, 0, msg.clientWidth, msg.clientHeight};
  if (const FrameId header = FrameGetChild(id, UI_OPTIONS_CHILD_HEADER)) {
    FrameMarginsParams params{};
    FrameSetMargins(header, FRAME_MARGINS_TOP | FRAME_MARGINS_FILL_WIDTH | FRAME_MARGINS_ADVANCE_Y,
                    &rect, &params);
  }
  if (const FrameId pages = FrameGetChild(id, UI_OPTIONS_CHILD_PAGES)) {
    FrameMarginsParams params{};
    FrameSetMargins(pages, FRAME_MARGINS_FILL_WIDTH | FRAME_MARGINS_FILL_HEIGHT, &rect, &params);
  }
}

}  // namespace

uintptr_t UiOptionsFrameProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  const FrameId id = hdr->frameId;
  switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
      Create(id, hdr->styles);
      break;
    case FRAME_MSG_NOTIFY: {
      const auto* n = static_cast<const FrameNotifyRecord*>(param);
      if (n->childCode != UI_OPTIONS_CHILD_PAGES || n->code != CTL_PAGE_NOTIFY_SELECTED) break;
      if (!(hdr->styles & UI_OPTIONS_STYLE_CUSTOMIZE))
        s_rememberedPage = CtlPageGetSelection(n->childId);
      BroadcastPage(int32_t(intptr_t(n->value1)));
      break;
    }
    case FRAME_MSG_REMEASURED: {
      const auto* msg = static_cast<const FrameMsgRemeasured*>(param);
      if (msg->clientWidth != 0 && msg->clientHeight != 0) Layout(id, *msg);
      break;
    }
    case FRAME_MSG_MOVE_END:
    case FRAME_MSG_RESIZE_END:
      SavePlacement(id, hdr->styles);
      break;
    default:
      break;
  }
  return FrameDefProc(hdr, param, reply);
}

int32_t UiOptionsGetRememberedPage() { return s_rememberedPage; }

void UiOptionsSetRememberedPageForTest(int32_t page) {
  ASSERT(page >= 0 && page < UI_OPTIONS_PAGES);
  s_rememberedPage = page;
}
