// The Customize page of the Options window and its window list.
#include "krz/ui/dialog/dlgcustomize.h"

#include <algorithm>
#include <vector>

#include "base/rtl/assert.h"
#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctlinstance.h"
#include "engine/controls/ctlview.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frnonclient.h"
#include "engine/frame/frrect.h"
#include "engine/frame/frtext.h"
#include "engine/text/text.h"
#include "krz/pref/prapi.h"
#include "krz/ui/controls/uictlbtn.h"
#include "krz/ui/controls/uictlpanel.h"
#include "krz/ui/controls/uictlplace.h"
#include "krz/ui/controls/uictltextshy.h"

namespace {

// Builds an options page that lets the player rearrange and hide the interface windows of a game
// view. At creation the page broadcasts a query, copies the answered window list with each
// window's current placement, and puts hidden handles into the answering view. Changes travel
// through the preferences: a button or check stores a value, and the resulting PREF_MSG_WINDOW
// notice updates the page's buttons and the list's ticks. The list is a separate frame procedure
// inside a scroll view, and it receives the query record by pointer while the page is being
// created. Both keep their own copies, because the record is a local of the page's creation.
constexpr uint32_t BUTTON_STYLES = 0x20100;
constexpr uint32_t TEXT_STYLES = 0x100;
constexpr uint32_t VIEW_STYLES = 0x20000;
constexpr uint32_t CHECK_STYLES = 0x8300;
constexpr uint32_t HANDLE_STYLES = 0x1;  // created hidden
constexpr int32_t HEADER_TEXT_STYLE = 8;

constexpr uint32_t TEXT_RESTORE = 41930;
constexpr uint32_t TEXT_UNDO = 41982;
constexpr uint32_t TEXT_1 = 758;
constexpr uint32_t TEXT_2 = 760;
constexpr uint32_t TEXT_HEADER = 38704;
constexpr uint32_t TEXT_LITERAL = 8;  // shows its literal slot 7

// Layout.
constexpr float BUTTON_WIDTH = 140;
constexpr float TEXT_MIN_WIDTH = 210;

// The flags take part in the comparison, so hiding or showing a window counts as a change just as
// moving it does. Positions must match exactly, with no tolerance.
bool SamePlacement(const PrefWindowPlacement& a, const PrefWindowPlacement& b) {
  if (a.flags != b.flags) return false;
  for (int i = 0; i < 4; ++i)
    if (a.pos[i] != b.pos[i]) return false;
  return true;
}

// Places a child with its top edge `top` below the parent's top edge.
void PlaceTop(FrameId child, float parentHeight, float x, float top, float width, float height) {
  // Frame y coordinates grow upwards from the parent's bottom edge, so the offset from the top is
  // turned round: in a parent 420 high, a child 20 high at top 30 gets y = 420 - 30 - 20 = 370.
  if (child) FrameSetRect(child, {x, parentHeight - top - height}, {width, height});
}

// A missing child counts as height 0, so it takes no room in the layout sums.
float HeightAt(FrameId child, float width) {
  return child ? FrameCalcSize(child, {width, FRAME_SIZE_UNLIMITED}).y : 0;
}

class CustomizePage : public CtlInstance {
 public:
  void OnCreate(const FrameMsgHeader* hdr, uintptr_t createParam) {
    (void)createParam;
    m_frameId = hdr->frameId;
    // 1. The game view fills the window list record.
    GmViewCustomizeInfo info{};
    FrameBroadcast(DLG_CUSTOMIZE_MSG_QUERY, nullptr, &info);
    // A count without all three arrays is treated as an empty answer, so the loops below and the
    // list can index the arrays without further checks.
    if (info.codeCount && (!info.codes || !info.forcedVisible || !info.prefs)) info.codeCount = 0;
    // 2. The controls.
    CreateControls(info);
    // 3. The entries, with the placements of this moment.
    m_host = info.view;
    // Window i's handle gets child code m_firstHandle + i in the host, so the codes from there up
    // to the entry count must be free among the host's children. With a first code of 135, three
    // windows use 135, 136 and 137.
    m_firstHandle = int32_t(info.codeTerm);
    m_entries.reserve(info.codeCount);
    for (uint32_t i = 0; i < info.codeCount; ++i) {
      Entry e{info.codes[i], info.prefs[i], {}};
      // This snapshot is what Undo writes back. It is taken for each reported window, including
      // those that get no check button because they are always visible or absent from the host.
      PrefGetWindow(e.pref, &e.saved);
      m_entries.push_back(e);
    }
    // 4. A placement handle over each window, hidden until the page shows.
    if (m_host) {
      for (size_t i = 0; i < m_entries.size(); ++i) {
        UiCtlPlaceCreate rec{m_entries[i].code, m_entries[i].pref};
        // The handles are children of the host, not of the page, so they do not go away with the
        // page's own children; the broadcast in OnDestroy announces that they are no longer
        // needed.
        FrameCreate(m_host, HANDLE_STYLES, m_firstHandle + int32_t(i), UiCtlPlaceProc,
                    uintptr_t(&rec), nullptr);
      }
    }
    // 5.
    FrameEnable(Child(DLG_CUSTOMIZE_RESTORE), AllDefault() ? 0 : 1);
    // 6.
    FrameRegisterMessage(m_frameId, PREF_MSG_WINDOW);
  }

  void OnDestroy(const FrameMsgHeader* hdr) {
    (void)hdr;
    FrameBroadcast(DLG_CUSTOMIZE_MSG_ENDED, nullptr, nullptr);
  }

  bool OnMessage(const FrameMsgHeader* hdr, void* param, void* reply, uintptr_t* result) {
    (void)reply;
    switch (hdr->msgId) {
      case FRAME_MSG_NOTIFY:
        Notified(*static_cast<const FrameNotifyRecord*>(param));
        // Returns false even after acting on a click, so the notification is still reported as
        // unhandled; the other cases set a result and return true.
        return false;
      case PREF_MSG_WINDOW:
        if (param) WindowStored(static_cast<const PrefNotice*>(param)->pref);
        *result = 0;
        return true;
      case FRAME_MSG_REMEASURED: {
        const auto* msg = static_cast<const FrameMsgRemeasured*>(param);
        Layout(msg->clientWidth, msg->clientHeight);
        *result = 0;
        return true;
      }
      case FRAME_MSG_MEASURE: {
        const auto* msg = static_cast<const FrameMsgMeasure*>(param);
        if (msg->result) *msg->result = Measure(msg->width);
        *result = 0;
        return true;
      }
      default:
        return false;
    }
  }

 private:
  struct Entry {
    int32_t code;
    uint32_t pref;
    PrefWindowPlacement saved;  // as it was when the page opened
  };

  FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }

  void CreateControls(const GmViewCustomizeInfo& info) {
    FrameCreate(m_frameId, BUTTON_STYLES, DLG_CUSTOMIZE_RESTORE, UiCtlBtnProc,
                uintptr_t(TextEncode(TEXT_RESTORE)), u"BtnRestore");
    const FrameId undo = FrameCreate(m_frameId, BUTTON_STYLES, DLG_CUSTOMIZE_UNDO, UiCtlBtnProc,
                                     uintptr_t(TextEncode(TEXT_UNDO)), u"BtnUndo");
    // Nothing can differ from the saved placements yet, so Undo starts disabled until WindowStored
    // finds a difference.
    FrameEnable(undo, 0);
    FrameCreate(m_frameId, TEXT_STYLES, DLG_CUSTOMIZE_TEXT_1, UiCtlTextProc,
                uintptr_t(TextEncode(TEXT_1)), u"Txt1");
    FrameCreate(m_frameId, TEXT_STYLES, DLG_CUSTOMIZE_TEXT_2, UiCtlTextProc,
                uintptr_t(TextEncode(TEXT_2)), u"Txt2");
    const FrameId header = FrameCreate(m_frameId, TEXT_STYLES, DLG_CUSTOMIZE_HEADER, UiCtlTextProc,
                                       uintptr_t(TextEncode(TEXT_HEADER)), u"TxtHeader");
    FrameSetTextStyle(header, HEADER_TEXT_STYLE);
    // Both this record and info are locals whose addresses go down through the view to
    // DlgCustomizeListProc. The list must therefore read them during this creation and keep no
    // pointer to them.
    CtlViewFrameParams page{0, DlgCustomizeListProc, uintptr_t(&info)};
    const FrameId view = FrameCreate(m_frameId, VIEW_STYLES, DLG_CUSTOMIZE_WINDOWS, UiCtlViewProc,
                                     uintptr_t(&page), u"Windows");
    FrameAddClass(view, UiCtlPanelProc, 0);
  }

  // True for an empty list, which leaves Restore disabled on an empty page.
  bool AllDefault() const {
    return std::all_of(m_entries.begin(), m_entries.end(),
                       [](const Entry& e) { return PrefIsWindowDefault(e.pref); });
  }

  bool AnyChanged() const {
    return std::any_of(m_entries.begin(), m_entries.end(), [](const Entry& e) {
      PrefWindowPlacement now{};
      PrefGetWindow(e.pref, &now);
      return !SamePlacement(now, e.saved);
    });
  }

  // Runs for stored placements from any source, including this page's own buttons, the handles and
  // the check list. Restore is recomputed both ways, but Undo is only switched on here: dragging a
  // window back to its saved place leaves it enabled, and clicking Undo is what disables it.
  void WindowStored(uint32_t pref) {
    const bool ours = std::any_of(m_entries.begin(), m_entries.end(),
                                  [pref](const Entry& e) { return e.pref == pref; });
    if (!ours) return;
    FrameEnable(Child(DLG_CUSTOMIZE_RESTORE), AllDefault() ? 0 : 1);
    if (AnyChanged()) FrameEnable(Child(DLG_CUSTOMIZE_UNDO), 1);
  }

  void Notified(const FrameNotifyRecord& n) {
    if (n.code != CTL_BTN_NOTIFY_CLICKED) return;
    if (n.childCode == DLG_CUSTOMIZE_RESTORE) {
      // Undo needs no handling here: a reset that changes a placement comes back as a notice
      // through WindowStored, which enables Undo if an entry now differs from its saved placement.
      for (auto it = m_entries.rbegin(); it != m_entries.rend(); ++it) PrefResetWindow(it->pref);
      FrameEnable(Child(DLG_CUSTOMIZE_RESTORE), 0);
    } else if (n.childCode == DLG_CUSTOMIZE_UNDO) {
      for (const Entry& e : m_entries) PrefSetWindow(e.pref, e.saved);
      // Must follow the loop. While the entries are written back one by one, the notice for the
      // first can find a later one still changed and enable Undo again.
      FrameEnable(Child(DLG_CUSTOMIZE_UNDO), 0);
    }
  }

  // The header on top; texts 2 and 3 with the two buttons beside them when
  // the texts keep at least their minimum width, else beneath them; the
  // window list fills the rest.
  struct Band {
    bool beside;
    float textWidth, text1, text2, button0, button1, height;
  };
  // Shared by Layout and Measure so that both make the same choice. With a font height of 16 the
  // gap is 8: width 560 leaves 560 - 140 - 8 = 412 for the texts, so the buttons go beside them;
  // width 300 leaves 152, under 210, so they go beneath and the texts get the full 300.
  Band CalcBand(float width) const {
    const float gap = FrameGetFontHeight(m_frameId) / 2;
    Band b{};
    b.beside = width - BUTTON_WIDTH - gap >= TEXT_MIN_WIDTH;
    b.textWidth = b.beside ? width - BUTTON_WIDTH - gap : width;
    b.text1 = HeightAt(Child(DLG_CUSTOMIZE_TEXT_1), b.textWidth);
    b.text2 = HeightAt(Child(DLG_CUSTOMIZE_TEXT_2), b.textWidth);
    b.button0 = HeightAt(Child(DLG_CUSTOMIZE_RESTORE), BUTTON_WIDTH);
    b.button1 = HeightAt(Child(DLG_CUSTOMIZE_UNDO), BUTTON_WIDTH);
    const float texts = b.text1 + b.text2;
    const float buttons = b.button0 + gap + b.button1;
    // Side by side the taller column decides; stacked, the heights add up. Texts of 60 and buttons
    // of 24 + 8 + 24 = 56 give 60 beside, or 60 + 8 + 56 = 124 beneath.
    b.height = b.beside ? std::max(texts, buttons) : texts + gap + buttons;
    return b;
  }

  void Layout(float width, float height) const {
    const float gap = FrameGetFontHeight(m_frameId) / 2;
    const float header = HeightAt(Child(DLG_CUSTOMIZE_HEADER), width);
    PlaceTop(Child(DLG_CUSTOMIZE_HEADER), height, 0, 0, width, header);
    const Band b = CalcBand(width);
    float top = header + gap;
    PlaceTop(Child(DLG_CUSTOMIZE_TEXT_1), height, 0, top, b.textWidth, b.text1);
    PlaceTop(Child(DLG_CUSTOMIZE_TEXT_2), height, 0, top + b.text1, b.textWidth, b.text2);
    const float buttonX = b.beside ? width - BUTTON_WIDTH : 0;
    const float buttonTop = b.beside ? top : top + b.text1 + b.text2 + gap;
    PlaceTop(Child(DLG_CUSTOMIZE_RESTORE), height, buttonX, buttonTop, BUTTON_WIDTH, b.button0);
    PlaceTop(Child(DLG_CUSTOMIZE_UNDO), height, buttonX, buttonTop + b.button0 + gap, BUTTON_WIDTH,
             b.button1);
    top += b.height + gap;
    // The list takes what is left, clamped at 0 so that a page too short for the upper part does
    // not give it a negative height.
    PlaceTop(Child(DLG_CUSTOMIZE_WINDOWS), height, 0, top, width, std::max(0.f, height - top));
  }

  Vec2 Measure(float width) const {
    const float gap = FrameGetFontHeight(m_frameId) / 2;
    // Widening to at least 210 + gap + 140 means the reported size is one at which CalcBand puts
    // the buttons beside the texts, even when a narrower width was offered.
    const float w = std::max(width, TEXT_MIN_WIDTH + gap + BUTTON_WIDTH);
    const float header = HeightAt(Child(DLG_CUSTOMIZE_HEADER), w);
    // The list scrolls, so its content is not measured; four font heights are reserved for it
    // instead.
    return {w, header + gap + CalcBand(w).height + gap + 4 * FrameGetFontHeight(m_frameId)};
  }

  FrameId m_host = 0;
  int32_t m_firstHandle = 0;
  std::vector<Entry> m_entries;
};

// --- the window list

struct WindowList {
  std::vector<int32_t> codes;  // the check buttons' child codes, top to bottom
};

// The frame's parameter slot holds the list from creation until destruction and is 0 otherwise, so
// handlers check the result for null.
WindowList* List(const FrameMsgHeader* hdr) { return reinterpret_cast<WindowList*>(*hdr->param); }

void CreateList(FrameId id, WindowList& list, const GmViewCustomizeInfo* info) {
  if (!info || !info->view || !info->codes || !info->forcedVisible || !info->prefs) return;
  for (uint32_t i = 0; i < info->codeCount; ++i) {
    const FrameId window = FrameGetChild(info->view, info->codes[i]);
    // Bit 0 of the forced flag marks a window that cannot be hidden, so a check button for it
    // would have no use.
    if (!window || (info->forcedVisible[i] & 1)) continue;
    const int32_t childCode = int32_t(info->prefs[i]);
    // The preference id doubles as the child code, so two listed windows must not share one: ids
    // 12, 12, 14 stop here at the second 12.
    ASSERTMSG(!FrameGetChild(id, childCode), "!FrameGetChild(frameId, childCode)");
    const wchar* title = FrameGetTitle(window);
    // The title goes in as a literal parameter of a coded string, since the button takes coded
    // text; a window without a title gets a button without text.
    const wchar* text =
        title && *title ? TextEncodeParams(TEXT_LITERAL, TEXT_PARAM_LITERAL_1, title, 0) : nullptr;
    const FrameId button = FrameCreate(id, CHECK_STYLES, childCode, UiCtlBtnProc, uintptr_t(text),
                                       nullptr);
    CtlBtnSetChecked(button, PrefGetWindowVisible(info->prefs[i]));
    list.codes.push_back(childCode);
  }
}

void LayoutList(FrameId id, const WindowList& list, float width, float height) {
  float top = 0;
  for (const int32_t code : list.codes) {
    const FrameId button = FrameGetChild(id, code);
    const float h = HeightAt(button, width);
    PlaceTop(button, height, 0, top, width, h);
    top += h;
  }
}

// Measures the buttons at their natural size, unlike LayoutList, which uses the width given.
// Buttons of 120 by 20 and 90 by 20 give 120 by 40.
Vec2 MeasureList(FrameId id, const WindowList& list) {
  Vec2 size{0, 0};
  for (const int32_t code : list.codes) {
    const FrameId button = FrameGetChild(id, code);
    if (!button) continue;
    const Vec2 s = FrameCalcSize(button, {FRAME_SIZE_UNLIMITED, FRAME_SIZE_UNLIMITED});
    size.x = std::max(size.x, s.x);
    size.y += s.y;
  }
  return size;
}

}  // namespace

uintptr_t DlgCustomizeProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return CtlInstanceProc<CustomizePage>(hdr, param, reply);
}

uintptr_t DlgCustomizeListProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  const FrameId id = hdr->frameId;
  switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
      ASSERTMSG(!*hdr->param, "!*hdr.param");
      auto* list = new WindowList;
      *hdr->param = reinterpret_cast<uintptr_t>(list);
      const auto* info =
          reinterpret_cast<const GmViewCustomizeInfo*>(*static_cast<const uintptr_t*>(param));
      CreateList(id, *list, info);
      FrameRegisterMessage(id, PREF_MSG_WINDOW);
      break;
    }
    case FRAME_MSG_DESTROY:
      delete List(hdr);
      *hdr->param = 0;
      break;
    case FRAME_MSG_NOTIFY: {
      const auto* n = static_cast<const FrameNotifyRecord*>(param);
      if (n->code == CTL_BTN_NOTIFY_CHECKED || n->code == CTL_BTN_NOTIFY_UNCHECKED) {
        // The child code is already the preference id, so no lookup is needed. The notice that
        // this store sends also reaches the page, which then updates Restore and Undo.
        PrefSetWindowVisible(unsigned(n->childCode), n->code == CTL_BTN_NOTIFY_CHECKED);
        return 0;
      }
      break;
    }
    case PREF_MSG_WINDOW: {
      const auto* notice = static_cast<const PrefNotice*>(param);
      const auto* placement = notice ? reinterpret_cast<const PrefWindowPlacement*>(notice->value)
                                     : nullptr;
      const WindowList* list = List(hdr);
      // Notices arrive for other windows' preferences too; the search keeps those without a check
      // button from going further.
      if (placement && list &&
          std::find(list->codes.begin(), list->codes.end(), int32_t(notice->pref)) !=
              list->codes.end()) {
        const FrameId button = FrameGetChild(id, int32_t(notice->pref));
        const bool visible = (placement->flags & PREF_WINDOW_VISIBLE) != 0;
        // The button is touched only when its tick disagrees with the stored bit, so a plain move,
        // which keeps the bit, leaves it alone.
        if (button && CtlBtnGetChecked(button) != visible) CtlBtnSetChecked(button, visible);
      }
      return 0;
    }
    case FRAME_MSG_REMEASURED:
      if (const WindowList* list = List(hdr)) {
        const auto* msg = static_cast<const FrameMsgRemeasured*>(param);
        LayoutList(id, *list, msg->clientWidth, msg->clientHeight);
      }
      return 0;
    case FRAME_MSG_MEASURE: {
      const auto* msg = static_cast<const FrameMsgMeasure*>(param);
      if (const WindowList* list = List(hdr); list && msg->result)
        *msg->result = MeasureList(id, *list);
      return 0;
    }
    default:
      break;
  }
  return FrameDefProc(hdr, param, reply);
}
