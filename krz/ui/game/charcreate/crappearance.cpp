// The creation wizard's appearance group.
#include "krz/ui/game/charcreate/crappearance.h"

#include "base/rtl/assert.h"
#include "engine/frame/frform.h"
#include "engine/frame/frrect.h"
#include "krz/ui/controls/uictlinstance.h"
#include "krz/ui/game/charcreate/crappearancepick.h"
#include "krz/ui/game/charcreate/crcontext.h"

namespace {

constexpr uint32_t kPickerStyle = 256;
constexpr const wchar* kForm = u"CharCreate-AppearanceGroup";
// Four cells of 73 make 292, and a margin of 8 on either side gives the width of 308.
constexpr float kColumns = 4, kCell = 73, kCellLeft = 8, kCellBottom = 23, kPickerWidth = 308,
                kPickerChrome = 32 - 5;

struct PickerRow {
  int32_t code;
  const wchar* name;
  uint32_t property;
  uint32_t viewKind;
};
// In creation order.
constexpr PickerRow kPickers[CR_APPEARANCE_PICKERS] = {
    {CR_APPEARANCE_CHILD_SKIN_COLOR, u"SkinColor", CR_PROP_SKIN_COLOR, 3},
    {CR_APPEARANCE_CHILD_HAIR_STYLE, u"HairStyle", CR_PROP_HAIR_STYLE, 5},
    {CR_APPEARANCE_CHILD_HAIR_COLOR, u"HairColor", CR_PROP_HAIR_COLOR, 5},
    {CR_APPEARANCE_CHILD_FACE, u"FaceType", CR_PROP_FACE, 4},
};

// Owns the four pickers as child frames, keeps one of them active as the mouse moves, and stacks
// them in two columns. Picker sizes are asked for again on each layout, so nothing here caches
// them.
class CrAppearanceGroup : public UiCtlInstance {
 public:
  void OnCreate(const uintptr_t* createParam) override {
    m_context = reinterpret_cast<CrContext*>(*createParam);
    ASSERTMSG(m_context, "m_context");
    for (const PickerRow& row : kPickers) {
      // Lives for one loop pass only, so the picker has to copy what it needs while FrameCreate
      // runs.
      const CrAppearancePickParam param{m_context, row.property, row.viewKind};
      FrameCreate(m_frameId, kPickerStyle, row.code, CrAppearancePickFrameProc, uintptr_t(&param), row.name);
    }
    FrameSetForm(m_frameId, kForm);
    FrameRegisterMessage(m_frameId, FRAME_MSG_MOUSE_OVER_FRAME);
    FrameRegisterMessage(m_frameId, CR_MSG_SEX_CHANGED);
    FrameRegisterMessage(m_frameId, CR_MSG_PROFESSION_CHANGED);
    // Must come after the loop above, because Activate skips pickers that do not exist yet.
    Activate(CR_APPEARANCE_CHILD_HAIR_STYLE);
  }
  void OnDestroy() override {
    FrameUnregisterMessage(m_frameId, FRAME_MSG_MOUSE_OVER_FRAME);
    FrameUnregisterMessage(m_frameId, CR_MSG_SEX_CHANGED);
    FrameUnregisterMessage(m_frameId, CR_MSG_PROFESSION_CHANGED);
  }
  void OnResized(const FrameMsgRemeasured* msg) override { Layout(msg->clientWidth); }

  static bool OnFrameMsg(const FrameMsgHeader* hdr, void* param, void* reply, uintptr_t* result) {
    (void)reply;
    *result = 0;
    // Without an instance pointer there is no group to act on, so the message is left unhandled.
    if (!hdr->param || !*hdr->param) return false;
    auto* self = UiCtlInstanceGet<CrAppearanceGroup>(hdr);
    switch (hdr->msgId) {
      case FRAME_MSG_MOUSE_OVER_FRAME:
        if (const auto* over = static_cast<const FrameMsgMouseOverFrame*>(param)) self->OnHover(over->current);
        return false;
      case CR_MSG_SEX_CHANGED:
      case CR_MSG_PROFESSION_CHANGED: {
        Vec2 pos, size, parent;
        // The width is unchanged here, but the pickers may now need other sizes, so the group is
        // laid out again.
        FrameGetGeometry(hdr->frameId, &pos, &size, &parent, nullptr);
        self->Layout(size.x);
        return true;
      }
      default:
        return false;
    }
  }

 private:
  // Accepts a picker or any frame inside it. Hovering over anything else, or over nothing, keeps
  // the last picker active.
  void OnHover(FrameId frame) {
    if (!frame) return;
    for (const PickerRow& row : kPickers) {
      const FrameId picker = FrameGetChild(m_frameId, row.code);
      if (picker && (picker == frame || FrameIsAncestor(picker, frame))) {
        if (row.code != m_active) Activate(row.code);
        return;
      }
    }
  }
  // Tells every picker, not just the old and new one: the chosen one gets 1, the others 0.
  void Activate(int32_t code) {
    m_active = code;
    for (const PickerRow& row : kPickers)
      if (const FrameId picker = FrameGetChild(m_frameId, row.code))
        FrameSendMessage(picker, CR_APPEARANCE_PICK_MSG_ACTIVATE,
                         reinterpret_cast<void*>(uintptr_t(row.code == code)), nullptr);
  }
  // Works from the bottom up: hair style with hair colour above it on the left, face with skin
  // colour above it on the right. The lower picker's height sets where the upper one starts; a
  // missing picker counts as height 0.
  void Layout(float width) {
    const auto place = [&](int32_t code, bool right, float bottom) {
      const FrameId picker = FrameGetChild(m_frameId, code);
      if (!picker) return 0.0f;
      const Vec2 size = FrameCalcSize(picker, {FRAME_SIZE_UNLIMITED, FRAME_SIZE_UNLIMITED});
      const float x = right ? width - CR_APPEARANCE_SIDE - size.x : CR_APPEARANCE_SIDE;
      FrameSetRect(picker, {x, bottom}, size);
      return size.y;
    };
    const float hairStyle = place(CR_APPEARANCE_CHILD_HAIR_STYLE, false, CR_APPEARANCE_BOTTOM);
    place(CR_APPEARANCE_CHILD_HAIR_COLOR, false, CR_APPEARANCE_BOTTOM + hairStyle + CR_APPEARANCE_GAP);
    const float face = place(CR_APPEARANCE_CHILD_FACE, true, CR_APPEARANCE_BOTTOM);
    place(CR_APPEARANCE_CHILD_SKIN_COLOR, true, CR_APPEARANCE_BOTTOM + face + CR_APPEARANCE_GAP);
  }

  CrContext* m_context = nullptr;
  int32_t m_active = -1;
};

}  // namespace

// Rounds up to full rows of four: 8 choices need 2 rows, so the height is 2 * 73 + 27 = 173. No
// choices leave just the 27.
Vec2 CrAppearancePickMeasure(uint32_t count) {
  const uint32_t rows = (count + 3) / 4;
  return {kPickerWidth, float(rows) * kCell + kPickerChrome};
}

// Positions are measured from the bottom while rows fill from the top. For index 5 in a picker 173
// high, x is 73 + 8 = 81 and y is 173 - 146 - 23 = 4; index 0 sits at 8 and 77.
Vec2 CrAppearanceCellPosition(uint32_t index, float pickerHeight) {
  return {float(index % 4) * kCell + kCellLeft, pickerHeight - float(index / 4 + 1) * kCell - kCellBottom};
}

// Moves through the grid with wrap-around: 28 a row on, 31 a row back, 29 and 30 one cell back or
// on. With 10 choices, 28 from index 7 would reach 11, so it wraps to 7 % 4 = 3.
uint32_t CrAppearanceKeyIndex(uint32_t count, uint32_t current, uint32_t action) {
  if (!count) return 0;
  // A stale index is pulled back to the last choice, which also keeps the unsigned subtraction
  // below from wrapping.
  if (current >= count) current = count - 1;
  const uint32_t columns = uint32_t(kColumns);
  switch (action) {
    case 28: return current + columns < count ? current + columns : current % columns;
    case 29: return current ? current - 1 : count - 1;
    case 30: return current + 1 < count ? current + 1 : 0;
    case 31: {
      if (current >= columns) return current - columns;
      // The same column in the last row that has it.
      if (current >= count) return current;
      // With 10 choices, index 1 goes to 1 + 4 * (8 / 4) = 9, but index 3 goes to 3 + 4 * (6 / 4)
      // = 7, because the last row holds only 8 and 9.
      return current + columns * ((count - 1 - current) / columns);
    }
    default: return current;
  }
}

uintptr_t CrAppearanceFrameProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return UiCtlInstanceFrameProc<CrAppearanceGroup>(hdr, param, reply);
}
