// The creation wizard's equipment colour panes.
#include "krz/ui/game/charcreate/critemcolor.h"

#include "base/rtl/assert.h"
#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctltext.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frform.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frrect.h"
#include "engine/text/text.h"
#include "krz/const/constdata.h"
#include "krz/item/itemcli.h"
#include "krz/ui/controls/uictlbtn.h"
#include "krz/ui/controls/uictlinstance.h"
#include "krz/ui/controls/uictltip.h"
#include "krz/ui/game/charcreate/crappearancepick.h"
#include "krz/ui/game/charcreate/crcontext.h"
#include "krz/ui/game/controls/gmctlcolorpick.h"
#include "krz/ui/game/controls/gmctlitemimage.h"
#include "krz/ui/uiapi.h"
#include "krz/ui/uicharcreateprep.h"

namespace {

// Runs the five equipment colour picks and the group that ties them to the shared CrContext. A
// user's choice travels up: the colour row or check box notifies its pick, the pick notifies the
// group, and the group writes to the context. Changes travel down: the group hears context notices
// and sends its picks the new item, colour or a refresh. Picks speak in colour indexes and the
// context in item colours, so the translation happens at both crossings. The group also dims the
// picks that are not under the mouse.
constexpr uint32_t kLabelStyle = 0x24000, kLabelColor = 0xFFFFEAB8, kLabelFont = 16;
constexpr int32_t kLabelTextStyle = 8;
constexpr uint32_t kShowHeadStyle = 0x8000, kShowHeadText = 409, kColorsStyle = 256;
constexpr uint32_t kStateBody = 4;
constexpr uint32_t kProfessionTorso = 6, kProfessionNoHelm2 = 9;
constexpr uint32_t kHeadSlot = 0;
struct SlotRow {
  const wchar* name;
  const wchar* label;
  uint32_t text;
};
// The row number is the creation slot and also the pick's child code in the group, so the order
// must match the slots the context uses.
constexpr SlotRow kSlots[CR_ITEM_COLOR_SLOTS] = {
    {u"Head", u"HeadLabel", 385}, {u"Torso", u"TorsoLabel", 386}, {u"Legs", u"LegsLabel", 387},
    {u"Hands", u"HandsLabel", 388}, {u"Feet", u"FeetLabel", 389},
};

void Play() { UiPlaySound(UI_SOUND_CLICK); }

// The show-head box is smaller than the button skin's check boxes: 16 x 16,
// 2 units before its caption.
constexpr CtlBtnCheckSize kShowHeadCheck{16, 16, 2};

// Added on top of the button's own proc. It answers only the size query, and only if there is a
// reply to fill; the rest goes on to FrameDefProc.
uintptr_t ShowHeadCheckProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->msgId == CTL_BTN_MSG_CHECK_SIZE && reply) {
    *static_cast<CtlBtnCheckSize*>(reply) = kShowHeadCheck;
    return 0;
  }
  return FrameDefProc(hdr, param, reply);
}

// ---------------------------------------------------------------------------
// The slot pick

class CrItemColorPick : public UiCtlInstance {
 public:
  void OnCreate(const uintptr_t* createParam) override {
    // The creation value is the slot number itself. It is sent back with each colour notice, so
    // the group knows whose colour was picked.
    m_slot = uint32_t(*createParam);
    ASSERTMSG(m_slot < CR_ITEM_COLOR_SLOTS, "slot < 5");
    // Only the head pick owns this child. In the other four, lookups of the show-head box find
    // nothing and the code that depends on it is skipped.
    if (m_slot == kHeadSlot) {
      const FrameId check = FrameCreate(m_frameId, kShowHeadStyle, CR_ITEM_COLOR_PICK_CHILD_SHOW_HEAD, UiCtlBtnProc,
                                        uintptr_t(TextEncode(kShowHeadText)), u"ShowHead");
      if (check) FrameAddClass(check, ShowHeadCheckProc, 0);
    }
    // Starts as an empty plate: GM_CTL_ITEM_TYPES stands in for a type when there is no item, as
    // in ShowItem for item 0.
    const GmCtlItemImageCreate icon{0, 0, 0, GM_CTL_ITEM_TYPES};
    const FrameId image = FrameCreate(m_frameId, 0, CR_ITEM_COLOR_PICK_CHILD_ICON, GmCtlItemImageProc,
                                      uintptr_t(&icon), u"ItemIcon");
    if (image) FrameSetMouseFlags(image, 0, ~0u);
    // The palette is kept in a member because SetColor sends the same array again. Its positions
    // are the indexes that the colour row reports back.
    for (unsigned i = 0; i < CONST_CREATION_COLORS; ++i) m_colors[i] = ConstCreationColorGet(i);
    const GmCtlColorPickCreate colors{m_colors, GM_CTL_COLOR_PALETTE_ITEM, 0, CONST_CREATION_COLORS, 1, -1};
    FrameCreate(m_frameId, kColorsStyle, CR_ITEM_COLOR_PICK_CHILD_COLORS, GmCtlColorPickProc, uintptr_t(&colors),
                u"Colors");
  }

  void OnChildNotify(const FrameNotifyRecord* rec) override {
    if (rec->childCode == CR_ITEM_COLOR_PICK_CHILD_SHOW_HEAD &&
        (rec->code == CTL_BTN_NOTIFY_CHECKED || rec->code == CTL_BTN_NOTIFY_UNCHECKED)) {
      Play();
      // Ticked and cleared are folded into one notice whose value is 1 or 0.
      FrameNotifyParent(m_frameId, CR_ITEM_COLOR_NOTIFY_SHOW_HEAD, rec->code == CTL_BTN_NOTIFY_CHECKED ? 1 : 0, 0);
      return;
    }
    if (rec->childCode == CR_ITEM_COLOR_PICK_CHILD_COLORS && rec->code == GM_CTL_COLOR_PICK_NOTIFY_PICKED) {
      const uintptr_t index = rec->value1;
      // The index is checked here and again in the group, since it ends up as a palette lookup.
      if (index >= CONST_CREATION_COLORS) return;
      FrameNotifyParent(m_frameId, CR_ITEM_COLOR_NOTIFY_COLOR, m_slot, index);
      // A colour picked for the head also shows it.
      if (const FrameId check = FrameGetChild(m_frameId, CR_ITEM_COLOR_PICK_CHILD_SHOW_HEAD))
        if (!CtlBtnGetChecked(check)) FrameSendMessage(check, CTL_BTN_MSG_CLICK, nullptr, nullptr);
    }
  }

  static bool OnFrameMsg(const FrameMsgHeader* hdr, void* param, void* reply, uintptr_t* result) {
    (void)reply;
    *result = 0;
    // Relies on the three pick messages having consecutive codes, 70 to 72. A code added outside
    // that span would never reach the switch, and one added inside it without a case would act as
    // a refresh.
    if (hdr->msgId < CR_ITEM_COLOR_MSG_SET_COLOR || hdr->msgId > CR_ITEM_COLOR_MSG_REFRESH) return false;
    if (!hdr->param || !*hdr->param) return true;
    auto* self = UiCtlInstanceGet<CrItemColorPick>(hdr);
    const auto value = uint32_t(reinterpret_cast<uintptr_t>(param));
    switch (hdr->msgId) {
      case CR_ITEM_COLOR_MSG_SET_COLOR: self->SetColor(value); break;
      case CR_ITEM_COLOR_MSG_SET_ITEM: self->ShowItem(value); break;
      default: self->Refresh(); break;
    }
    return true;
  }

  bool ColorsHidden() const { return m_colorsHidden; }

 private:
  void SetColor(uint32_t itemColor) {
    const FrameId colors = FrameGetChild(m_frameId, CR_ITEM_COLOR_PICK_CHILD_COLORS);
    if (!colors) return;
    // A colour outside the creation palette becomes index -1, which stands for none.
    const GmCtlColorPickColors set{m_colors, CrItemColorIndexOf(itemColor)};
    FrameSendMessage(colors, GM_CTL_COLOR_PICK_MSG_SET_COLORS, const_cast<GmCtlColorPickColors*>(&set), nullptr);
  }
  void ShowItem(uint32_t item) {
    // Remembered so that Refresh can send the same item again without asking the group.
    m_item = item;
    if (const FrameId icon = FrameGetChild(m_frameId, CR_ITEM_COLOR_PICK_CHILD_ICON)) {
      const GmCtlItemImageSetItem set{0, item, item ? GM_CTL_ITEM_TYPE_ITEM : GM_CTL_ITEM_TYPES};
      FrameSendMessage(icon, GM_CTL_ITEM_IMAGE_MSG_SET_ITEM, const_cast<GmCtlItemImageSetItem*>(&set), nullptr);
    }
    if (m_slot == kHeadSlot) {
      // Item ids come from the server: an unknown one, or one whose detail
      // has not arrived yet, has no profession.
      const uint32_t profession =
          item && ItemCliValidate(item) && ItemCliHasDetail(item) ? ItemCliGetProfession(item) : CR_PROFESSION_NONE;
      m_colorsHidden = CrItemColorNoHelmColor(profession);
      // The colour row's visibility and the form name follow the same flag, so they must change
      // together or the layout would reserve room for a hidden row.
      if (const FrameId colors = FrameGetChild(m_frameId, CR_ITEM_COLOR_PICK_CHILD_COLORS))
        FrameShow(colors, m_colorsHidden ? 0 : 1);
      FrameSetForm(m_frameId, m_colorsHidden ? u"CharCreate-ItemColorNoHelmColor" : u"CharCreate-ItemColorPickHead");
    } else {
      FrameSetForm(m_frameId, u"CharCreate-ItemColorPick");
    }
    // The new form can change the space the pick needs, so its size is worked out again after the
    // form is set.
    FrameUpdateSize(m_frameId);
  }
  // Sends the remembered item again to redraw the icon. The form and the colour row stay as the
  // last ShowItem left them.
  void Refresh() {
    if (const FrameId icon = FrameGetChild(m_frameId, CR_ITEM_COLOR_PICK_CHILD_ICON)) {
      const GmCtlItemImageSetItem set{0, m_item, m_item ? GM_CTL_ITEM_TYPE_ITEM : GM_CTL_ITEM_TYPES};
      FrameSendMessage(icon, GM_CTL_ITEM_IMAGE_MSG_SET_ITEM, const_cast<GmCtlItemImageSetItem*>(&set), nullptr);
    }
    FrameUpdateSize(m_frameId);
  }

  uint32_t m_slot = 0;
  uint32_t m_item = 0;
  bool m_colorsHidden = false;
  uint32_t m_colors[CONST_CREATION_COLORS] = {};
};

// ---------------------------------------------------------------------------
// The group

class CrItemColorGroup : public UiCtlInstance {
 public:
  void OnCreate(const uintptr_t* createParam) override {
    // The creation value is a pointer to the context. The group borrows it and uses it in later
    // callbacks, so the context must outlive this frame.
    m_context = reinterpret_cast<CrContext*>(*createParam);
    ASSERTMSG(m_context, "m_context");
    for (uint32_t slot = 0; slot < CR_ITEM_COLOR_SLOTS; ++slot) {
      const FrameId pick = FrameCreate(m_frameId, 0, int32_t(slot), CrItemColorSlotProc, slot, kSlots[slot].name);
      if (pick) FrameAddClass(pick, UiCtlTipProc, 0);
      const FrameId label = FrameCreate(m_frameId, kLabelStyle, CR_ITEM_COLOR_CHILD_LABEL + int32_t(slot), CtlTextProc,
                                        uintptr_t(TextEncode(kSlots[slot].text)), kSlots[slot].label);
      if (label) {
        FrameAddClass(label, CrLabelArtProc, 0);
        FrameSetTextStyle(label, kLabelTextStyle);
        const uint32_t colour = kLabelColor;
        CtlTextSetColor(label, &colour);
        CtlTextSetEffectFlags(label, kLabelFont);
        // Labels are separate children beside the picks, with codes 5 to 9 for slots 0 to 4.
        FrameSetMouseFlags(label, 0, ~0u);
      }
      // The pick must exist by now, because Send silently drops a message for a missing child.
      Send(slot, CR_ITEM_COLOR_MSG_SET_COLOR, m_context->GetSlotColour(slot));
      Send(slot, CR_ITEM_COLOR_MSG_SET_ITEM, m_context->GetEquippedItem(slot));
    }
    Emphasise();
    SetForm();
    // Registered last, when the picks and the context are ready for the handlers. OnDestroy walks
    // the same list, so a notice added to kNotices is covered at both ends.
    for (uint32_t notice : kNotices) FrameRegisterMessage(m_frameId, notice);
  }
  void OnDestroy() override {
    for (uint32_t notice : kNotices) FrameUnregisterMessage(m_frameId, notice);
  }
  void OnChildNotify(const FrameNotifyRecord* rec) override {
    // Lets through only the picks, codes 0 to 4, which keeps out the labels that start at 5.
    if (rec->childCode < 0 || rec->childCode >= int32_t(CR_ITEM_COLOR_SLOTS)) return;
    if (rec->code != CR_ITEM_COLOR_NOTIFY_SHOW_HEAD && rec->code != CR_ITEM_COLOR_NOTIFY_COLOR) return;
    if (m_context->GetState() == kStateBody) Play();
    if (rec->code == CR_ITEM_COLOR_NOTIFY_SHOW_HEAD) {
      if (rec->value1)
        m_context->SetFlags(CR_FLAG_SHOW_HEAD);
      else
        m_context->ClearFlags(CR_FLAG_SHOW_HEAD);
      return;
    }
    const uintptr_t slot = rec->value1, index = rec->value2;
    // Turns the index back into an item colour, the form the context stores. Setting it may come
    // round again as CR_MSG_SLOT_CHANGED, which carries the slot.
    if (slot < CR_ITEM_COLOR_SLOTS && index < CONST_CREATION_COLORS)
      m_context->SetSlotColour(uint32_t(slot), ConstCreationColorGet(unsigned(index)));
  }

  static bool OnFrameMsg(const FrameMsgHeader* hdr, void* param, void* reply, uintptr_t* result) {
    (void)reply;
    *result = 0;
    // Without an instance the message is passed on as not handled, unlike in the pick, which
    // claims its own codes.
    if (!hdr->param || !*hdr->param) return false;
    auto* self = UiCtlInstanceGet<CrItemColorGroup>(hdr);
    const auto value = reinterpret_cast<uintptr_t>(param);
    switch (hdr->msgId) {
      case FRAME_MSG_MOUSE_OVER_FRAME:
        if (const auto* over = static_cast<const FrameMsgMouseOverFrame*>(param)) self->OnHover(over->current);
        // Not claimed, so the mouse notice continues to its normal handling.
        return false;
      case CR_MSG_SEX_CHANGED:
        // Only a refresh is sent here: the picks redraw the items they already hold, and items and
        // colours are not read from the context again.
        for (uint32_t slot = 0; slot < CR_ITEM_COLOR_SLOTS; ++slot) self->Send(slot, CR_ITEM_COLOR_MSG_REFRESH, 0);
        return true;
      case CR_MSG_SLOT_CHANGED:
        // The value is the changed slot; slots beyond the five shown here have no pick and are
        // ignored.
        if (value < CR_ITEM_COLOR_SLOTS) {
          const auto slot = uint32_t(value);
          self->Send(slot, CR_ITEM_COLOR_MSG_SET_ITEM, self->m_context->GetEquippedItem(slot));
          self->Send(slot, CR_ITEM_COLOR_MSG_SET_COLOR, self->m_context->GetSlotColour(slot));
          self->Send(slot, CR_ITEM_COLOR_MSG_REFRESH, 0);
        }
        return true;
      case CR_MSG_PROFESSION_CHANGED:
        for (uint32_t slot = 0; slot < CR_ITEM_COLOR_SLOTS; ++slot) {
          const uint32_t item = self->m_context->GetEquippedItem(slot);
          // A slot with no item is passed over and gets only the refresh below.
          if (item) {
            self->Send(slot, CR_ITEM_COLOR_MSG_SET_ITEM, item);
            self->Send(slot, CR_ITEM_COLOR_MSG_SET_COLOR, self->m_context->GetSlotColour(slot));
          }
        }
        // The lit slot and the group's form both depend on the profession, so both are worked out
        // again.
        self->Emphasise();
        for (uint32_t slot = 0; slot < CR_ITEM_COLOR_SLOTS; ++slot) self->Send(slot, CR_ITEM_COLOR_MSG_REFRESH, 0);
        self->SetForm();
        return true;
      default:
        return false;
    }
  }

 private:
  static constexpr uint32_t kNotices[] = {CR_MSG_SEX_CHANGED, CR_MSG_SLOT_CHANGED, CR_MSG_PROFESSION_CHANGED,
                                          FRAME_MSG_MOUSE_OVER_FRAME};
  FrameId Pick(uint32_t slot) const { return FrameGetChild(m_frameId, int32_t(slot)); }
  void Send(uint32_t slot, uint32_t msg, uintptr_t value) {
    if (const FrameId pick = Pick(slot)) FrameSendMessage(pick, msg, reinterpret_cast<void*>(value), nullptr);
  }
  // Sets the opacities at once, without a fade. Clearing m_hover lets the next mouse move light a
  // pick even if it was the last one hovered.
  void Emphasise() {
    const uint32_t emphasised = CrItemColorEmphasisedSlot(m_context->GetProfession());
    m_hover = -1;
    for (uint32_t slot = 0; slot < CR_ITEM_COLOR_SLOTS; ++slot)
      if (const FrameId pick = Pick(slot)) FrameSetOpacity(pick, slot == emphasised ? 1 : CR_ITEM_COLOR_DIM);
  }
  void SetForm() {
    FrameSetForm(m_frameId, CrItemColorNoHelmColor(m_context->GetProfession()) ? u"CharCreate-ItemColorGroupNoHelmColor"
                                                                               : u"CharCreate-ItemColorGroup");
  }
  void OnHover(FrameId frame) {
    if (!frame) return;
    int32_t hovered = -1;
    for (uint32_t slot = 0; slot < CR_ITEM_COLOR_SLOTS; ++slot) {
      // The mouse is often over a swatch or the icon rather than the pick itself, so the pick is
      // found through its descendants too.
      const FrameId pick = Pick(slot);
      if (pick && (pick == frame || FrameIsAncestor(pick, frame))) hovered = int32_t(slot);
    }
    // Leaving the picks keeps the last one lit, and moving about inside one does not restart its
    // fade.
    if (hovered < 0 || hovered == m_hover) return;
    m_hover = hovered;
    for (uint32_t slot = 0; slot < CR_ITEM_COLOR_SLOTS; ++slot) {
      const FrameId pick = Pick(slot);
      if (!pick) continue;
      const bool lit = int32_t(slot) == hovered;
      const float now = FrameGetOpacity(pick);
      // Opacity decides who needs a fade. Going from head to torso, the head at 1 fades down and
      // the torso at 0.1 fades up, while picks already dimmed are left alone.
      if (lit && now < 1) FrameFadeOpacity(pick, CR_ITEM_COLOR_DIM, 1, CR_ITEM_COLOR_FADE_SECONDS, 0);
      if (!lit && now > CR_ITEM_COLOR_DIM) FrameFadeOpacity(pick, 1, CR_ITEM_COLOR_DIM, CR_ITEM_COLOR_FADE_SECONDS, 0);
    }
  }

  CrContext* m_context = nullptr;
  int32_t m_hover = -1;
};

}  // namespace

// Profession 6 has no head colours, as CrItemColorNoHelmColor shows, so the torso, slot 1, is lit
// in place of the head.
uint32_t CrItemColorEmphasisedSlot(uint32_t profession) { return profession == kProfessionTorso ? 1 : 0; }

bool CrItemColorNoHelmColor(uint32_t profession) {
  return profession == kProfessionTorso || profession == kProfessionNoHelm2;
}

// A linear search in which the lowest index wins if a colour occurs twice. The fourth palette
// colour gives 3.
int32_t CrItemColorIndexOf(uint32_t itemColor) {
  for (unsigned i = 0; i < CONST_CREATION_COLORS; ++i)
    if (ConstCreationColorGet(i) == itemColor) return int32_t(i);
  return -1;
}

uintptr_t CrItemColorSlotProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return UiCtlInstanceFrameProc<CrItemColorPick>(hdr, param, reply);
}

uintptr_t CrItemColorFrameProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return UiCtlInstanceFrameProc<CrItemColorGroup>(hdr, param, reply);
}
