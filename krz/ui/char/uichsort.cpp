// The sort chooser of the character selection screen.
#include "krz/ui/char/uichsort.h"

#include <algorithm>

#include "engine/controls/ctldroplist.h"
#include "engine/controls/ctltext.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frmargins.h"
#include "engine/frame/frtext.h"
#include "engine/text/text.h"
#include "krz/pref/prapi.h"
#include "krz/ui/char/uichselect.h"
#include "krz/ui/controls/uictlinstance.h"
#include "krz/ui/controls/uictllist.h"

namespace {

constexpr uint32_t kStyleList = 0x300, kStyleLabel = 0x8300;
constexpr uint32_t kTextLabel = 36213;
constexpr int32_t kTextStyleLabel = 8;
constexpr uint32_t kOrderTexts[] = {33901, 33903, 34767};  // orders 0, 1, 2

class UiChSort : public UiCtlInstance {
 public:
  void OnCreate(const uintptr_t* createParam) override {
    (void)createParam;
    // Filling the list selects its first item: that is no choice of the player.
    m_creating = true;
    const FrameId list =
        FrameCreate(m_frameId, kStyleList, UI_CH_SORT_CHILD_LIST, UiCtlDropListProc, 0, nullptr);
    for (uint32_t order = 0; order < 3; ++order)
      CtlDropListAddItem(list, TextEncode(kOrderTexts[order]), order);
    const int32_t saved = PrefGetEnum(UI_CH_SELECT_PREF_SORT);
    CtlDropListSelect(list, saved >= 0 && saved < 3 ? saved : 0);
    const FrameId label = FrameCreate(m_frameId, kStyleLabel, UI_CH_SORT_CHILD_LABEL, CtlTextProc,
                                      uintptr_t(TextEncode(kTextLabel)), nullptr);
    FrameSetTextStyle(label, kTextStyleLabel);
    m_creating = false;
  }

  // Only the list's notices go on: the label tells when its text has
  // decoded with code 6 too, which the screen would take for a choice of
  // order (the decode key stored as the order).
  void OnChildNotify(const FrameNotifyRecord* rec) override {
    if (rec->code > 5 && !m_creating && rec->childCode == UI_CH_SORT_CHILD_LIST)
      FrameNotifyParent(m_frameId, rec->code, rec->value1, rec->value2);
  }

  // The label, then the list beside it, half a font height apart.
  void OnResized(const FrameMsgRemeasured* msg) override {
    FrameRect r{0, 0, msg->clientWidth, msg->clientHeight};
    const uint32_t flags = FRAME_MARGINS_LEFT | FRAME_MARGINS_CENTER | FRAME_MARGINS_ADVANCE_X;
    if (const FrameId label = FrameGetChild(m_frameId, UI_CH_SORT_CHILD_LABEL))
      FrameSetMargins(label, flags, &r, nullptr);
    FrameMarginsShrink(FrameGetFontHeight(m_frameId) / 2, FRAME_MARGINS_LEFT, &r);
    if (const FrameId list = FrameGetChild(m_frameId, UI_CH_SORT_CHILD_LIST))
      FrameSetMargins(list, flags, &r, nullptr);
  }

  void OnMeasure(const FrameMsgMeasure* msg) override {
    if (!msg->result) return;
    FrameRect r{0, 0, FRAME_SIZE_UNLIMITED, FRAME_SIZE_UNLIMITED};
    Vec2 used{};
    const uint32_t flags = FRAME_MARGINS_LEFT | FRAME_MARGINS_TOP | FRAME_MARGINS_ADVANCE_X;
    if (const FrameId label = FrameGetChild(m_frameId, UI_CH_SORT_CHILD_LABEL))
      FrameMarginsMeasure(label, flags, &r, &used, nullptr);
    FrameMarginsAdvance(FrameGetFontHeight(m_frameId) / 2, FRAME_MARGINS_LEFT, &r, &used);
    if (const FrameId list = FrameGetChild(m_frameId, UI_CH_SORT_CHILD_LIST))
      FrameMarginsMeasure(list, flags, &r, &used, nullptr);
    *msg->result = used;
  }

 private:
  bool m_creating = false;
};

}  // namespace

uintptr_t UiChSortFrameProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return UiCtlInstanceFrameProc<UiChSort>(hdr, param, reply);
}
