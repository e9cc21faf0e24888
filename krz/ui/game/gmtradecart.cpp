// The trade cart and its slots (see gmtradecart.h).
#include "krz/ui/game/gmtradecart.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/rtl/assert.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "engine/controls/ctlframelist.h"
#include "engine/controls/ctlinstance.h"
#include "engine/controls/ctltextml.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frcursor.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frrect.h"
#include "engine/frame/frtext.h"
#include "engine/gr/grbuild.h"
#include "engine/text/text.h"
#include "krz/item/itemcli.h"
#include "krz/item/itemnotice.h"
#include "krz/ui/controls/uictldlg.h"
#include "krz/ui/game/controls/gmctlitemimage.h"
#include "krz/ui/game/gmitemsplit.h"
#include "krz/ui/game/gmtrade.h"
#include "krz/ui/uiicon.h"

namespace {

// The cart's flags.
constexpr uint32_t kFlagPlayerAdded = 0x1, kFlagLocked = 0x2;
// The description's text layer.
constexpr int32_t kTextLayer = 21;
// The quantity dialog's frame styles.
constexpr uint32_t kSplitStyles = 0x30;
// The cover's material flags.
constexpr uint32_t kCoverMaterialFlags = 992;
// The bag slot of an item or bag that is in none.
constexpr uint32_t kNoBagSlot = 21;

// The slots' notifications to the cart (through the frame list, which passes
// them on as its notification 6 with a copy of the record).
constexpr uint32_t kSlotNotifyRemove = 6;  // the slot's item leaves (with compaction)
constexpr uint32_t kSlotNotifyDrop = 7;    // value 1: the item dropped on the slot
// The slots' question to the cart: reply uint32_t, non-zero when read-only.
constexpr uint32_t kMsgIsReadOnly = 0x7000;

// The drag bits of a slot.
constexpr uint32_t kDragPressed = 0x1, kDragging = 0x2;

// What one slot shows. Item 0 means an empty slot; a held item may still have quantity 0. The slot
// frames are the only store of the contents, so the cart reads them back instead of keeping a
// list.
struct SlotContent {
  uint32_t item, quantity;
};

SlotContent SlotGet(FrameId slot) {
  SlotContent content{0, 0};
  FrameSendMessage(slot, GM_CTL_ITEM_IMAGE_MSG_GET_ITEM, nullptr, &content.item);
  // An empty slot is not asked for a count, so its quantity stays 0 and the "no count" value does
  // not get out as a quantity.
  if (content.item) FrameSendMessage(slot, GM_CTL_ITEM_IMAGE_MSG_GET_COUNT, nullptr, &content.quantity);
  return content;
}

void SlotSet(FrameId slot, const SlotContent& content) {
  // An empty slot gets the "no count" value, while an item of unknown quantity is stored with a
  // real 0.
  uint32_t count = content.item ? content.quantity : GM_CTL_ITEM_IMAGE_NO_COUNT;
  FrameSendMessage(slot, GM_CTL_ITEM_IMAGE_MSG_SET_COUNT, &count, nullptr);
  GmCtlItemImageSetItem record{0, content.item, GM_CTL_ITEM_TYPE_ITEM};
  FrameSendMessage(slot, GM_CTL_ITEM_IMAGE_MSG_SET_ITEM, &record, nullptr);
}

// The drop test without the cart's own state (read-only, already held).
bool DropAllowed(uint32_t kind, uint32_t item) {
  if (kind != GM_TRADE_CART_DROP_ITEM && kind != GM_TRADE_CART_DROP_BAG) return false;
  // The item must be validated before the calls below, which look up its bag slot and dereference
  // its data.
  if (!item || !ItemCliValidate(item)) return false;
  if (!ItemCliIsBagSlotBasic(int32_t(ItemCliGetItemBagSlot(item)))) return false;
  if (ItemCliGetData(item)->flags & GM_TRADE_CART_ITEM_FLAG_NO_TRADE) return false;
  if (kind == GM_TRADE_CART_DROP_BAG) {
    // Starting from kNoBagSlot makes a lookup that finds nothing count as "in no bag". A dropped
    // bag is refused as soon as the lookup names a bag slot.
    uint32_t bagSlot = kNoBagSlot, count = 0;
    ItemCliGetBagItemSlot(item, &bagSlot, &count);
    if (bagSlot != kNoBagSlot) return false;
  }
  return true;
}

// Reads the item id from the untyped drag data, by copy so that alignment does not matter. Missing
// data gives 0, which DropAllowed refuses.
uint32_t DragItem(const FrameMsgDrag& drag) {
  uint32_t item = 0;
  if (drag.data) std::memcpy(&item, drag.data, sizeof item);
  return item;
}

// The cart. Slots 0 to m_filled - 1 hold items without a gap and the rest are empty: Add appends
// at m_filled, Remove closes the hole. Both finish with Describe, so the text follows the
// contents. Changes by the player are reported to the parent; changes the parent orders through
// the add and remove-last messages are not.
class GmTradeCart : public CtlInstance {
 public:
  void OnCreate(const FrameMsgHeader* hdr, uintptr_t createParam) {
    (void)hdr;
    (void)createParam;
    m_readOnly = FrameTestStyles(m_frameId, GM_TRADE_CART_STYLE_READ_ONLY) != 0;
    // The description's size follows its text, which arrives late: a change
    // measures and lays out the cart again.
    const FrameId text = FrameCreate(m_frameId, FRAME_STYLE_PARENT_REMEASURE | FRAME_STYLE_PARENT_SIZE,
                                     GM_TRADE_CART_CHILD_TEXT, CtlTextMlProc, 0, nullptr);
    FrameSetLayer(text, kTextLayer);
    const FrameId list = FrameCreate(m_frameId, 0, GM_TRADE_CART_CHILD_SLOTS, CtlFrameListProc, 0, nullptr);
    CtlFrameListSetLayoutFunc(list, GmTradeSortSlots);
    CtlFrameListSetMeasureFunc(list, GmTradeMeasureSlot);
    // This record lives only until the function returns, so a slot can read it only while it is
    // being created.
    const GmCtlItemImageCreate slot{GM_TRADE_CART_SLOT_IMAGE_FLAGS, 0, 0, GM_CTL_ITEM_TYPE_ITEM};
    for (uint32_t i = 0; i < GM_TRADE_CART_SLOTS; ++i)
      CtlFrameListAddItem(list, 0, int32_t(i), GmTradeCartSlotProc, reinterpret_cast<uintptr_t>(&slot));
    FrameRegisterMessage(m_frameId, ITEM_NOTICE_TAKEN_OUT);
    FrameRegisterMessage(m_frameId, ITEM_NOTICE_ITEM_CHANGED);
    FrameRegisterMessage(m_frameId, UI_ICON_NOTICE_ITEM_CHANGED);
    for (uint32_t i = 0; i < GM_TRADE_CART_SLOTS; ++i) SlotSet(Slot(i), {0, 0});
    m_filled = 0;
    Describe();
  }

  // A case that breaks out is handled with result 0. Returning false leaves the message to the
  // procedures beneath, and the layout and painting cases set their own result from the default
  // procedure.
  bool OnMessage(const FrameMsgHeader* hdr, void* param, void* reply, uintptr_t* result) {
    switch (hdr->msgId) {
      case GM_TRADE_CART_MSG_ADD: {
        if (!param) break;
        const auto* words = static_cast<const uint32_t*>(param);
        // Passing byPlayer as false lets the add work on a read-only cart, skips the quantity
        // question and sends no notification back to the sender. Such an add is not checked for
        // duplicates either.
        Add(words[0], words[1], false);
        break;
      }
      case GM_TRADE_CART_MSG_CONFIRM:
        // An empty cart keeps the flag as it is.
        if (m_filled) m_flags &= ~kFlagPlayerAdded;
        break;
      case GM_TRADE_CART_MSG_REMOVE_ALL:
        RemoveAll();
        break;
      case GM_TRADE_CART_MSG_REMOVE_LAST:
        // Taking the last item moves no other slot, and the parent that asked is not notified.
        if (m_filled) Remove(m_filled - 1, false);
        break;
      case GM_TRADE_CART_MSG_READ_ONLY:
        m_readOnly = reinterpret_cast<uintptr_t>(param) != 0;
        FrameInvalidate(m_frameId);
        break;
      case GM_TRADE_CART_MSG_LOCK:
        // The value travels in the parameter pointer itself, so it is tested against zero and must
        // not be dereferenced.
        if (reinterpret_cast<uintptr_t>(param))
          m_flags |= kFlagLocked;
        else
          m_flags &= ~kFlagLocked;
        break;
      case kMsgIsReadOnly:
        if (reply) *static_cast<uint32_t*>(reply) = m_readOnly ? 1 : 0;
        break;
      case ITEM_NOTICE_TAKEN_OUT: {
        const auto* notice = static_cast<const ItemNoticeSlot*>(param);
        if (!notice) break;
        const int32_t index = Find(notice->item);
        // The parent is notified here because the item left for a reason outside the cart.
        if (index >= 0) Remove(uint32_t(index), true);
        break;
      }
      case ITEM_NOTICE_ITEM_CHANGED:
      case UI_ICON_NOTICE_ITEM_CHANGED: {
        const auto* notice = static_cast<const ItemNoticeWords*>(param);
        if (!notice) break;
        OnItemChanged(notice->words[0]);
        break;
      }
      case FRAME_MSG_NOTIFY:
        // The notification is acted on first and then passed on by returning false.
        OnNotify(*static_cast<const FrameNotifyRecord*>(param));
        return false;
      case FRAME_MSG_PAINT:
        *result = FrameDefProc(hdr, param, reply);
        Paint(*static_cast<const FrameMsgPaint*>(param));
        return true;
      case FRAME_MSG_REMEASURED: {
        const auto* msg = static_cast<const FrameMsgRemeasured*>(param);
        Layout(msg->clientWidth, msg->clientHeight);
        *result = FrameDefProc(hdr, param, reply);
        return true;
      }
      case FRAME_MSG_MEASURE: {
        *result = FrameDefProc(hdr, param, reply);
        const auto* msg = static_cast<const FrameMsgMeasure*>(param);
        const float h = HalfFont();
        // The slots are measured without a limit and their width decides the cart's. The text is
        // then wrapped to that width, so a long description makes the cart taller, not wider.
        const Vec2 slots = FrameCalcSize(List(), {FRAME_SIZE_UNLIMITED, FRAME_SIZE_UNLIMITED});
        const Vec2 text = TextSize(slots.x);
        // Half a font height separates the edges, the text and the slots: two gaps across, three
        // down. With h = 8, slots of 200 x 100 and a text 30 high, the cart asks for 216 x 154.
        if (msg->result) *msg->result = {slots.x + 2 * h, text.y + slots.y + 3 * h};
        return true;
      }
      default:
        return false;
    }
    *result = 0;
    return true;
  }

 private:
  FrameId List() const { return FrameGetChild(m_frameId, GM_TRADE_CART_CHILD_SLOTS); }
  FrameId Text() const { return FrameGetChild(m_frameId, GM_TRADE_CART_CHILD_TEXT); }
  FrameId Slot(uint32_t index) const {
    const FrameId slot = FrameGetChild(List(), int32_t(index));
    ASSERTMSG(slot, "slot");
    return slot;
  }
  float HalfFont() const { return FrameGetFontHeight(m_frameId) * 0.5f; }
  Vec2 TextSize(float width) const { return FrameCalcSize(Text(), {width, FRAME_SIZE_UNLIMITED}); }

  int32_t Find(uint32_t item) const {
    // Id 0 marks an empty slot, so it must not match one.
    if (!item) return -1;
    for (uint32_t i = 0; i < m_filled; ++i)
      if (SlotGet(Slot(i)).item == item) return int32_t(i);
    return -1;
  }

  // Adds an item; quantity 0 takes the item's own (a stack the player drops
  // asks for a quantity first).
  void Add(uint32_t item, uint32_t quantity, bool byPlayer) {
    // Read-only stops the player alone; the partner's cart is still filled through messages.
    if (byPlayer && m_readOnly) return;
    if (!item) {
      LOG_MSG_ONCE_A(2, "Trade cart: an item without an id refused");
      return;
    }
    // A full cart drops the item silently, without notifying the parent.
    if (m_filled >= GM_TRADE_CART_SLOTS) return;
    // A quantity answered after the item went in by another way adds nothing.
    if (byPlayer && Find(item) >= 0) return;
    if (!quantity) {
      // The item client's quantity; an item it does not know (the partner's
      // offer names items the server described) has none.
      const uint32_t own = ItemCliValidate(item) ? ItemCliGetQuantity(item) : 0;
      // Only a stack stops here. For a stack of 250 the dialog opens and nothing is added yet; an
      // answer of 40 comes back through OnNotify as a new Add with quantity 40, which skips this
      // block.
      if (byPlayer && own > 1) {
        AskQuantity(item);
        return;
      }
      quantity = own;
    }
    if (byPlayer) m_flags |= kFlagPlayerAdded;
    // m_filled is the first free slot. It is raised before the notification, so a parent that
    // queries or changes the cart in its handler finds the item already counted.
    SlotSet(Slot(m_filled), {item, quantity});
    ++m_filled;
    if (byPlayer) {
      // The parent's handler may destroy this cart. The id is copied beforehand because reading
      // m_frameId would touch a dead object, and the check keeps Describe from running on one.
      const FrameId self = m_frameId;
      FrameNotifyParent(self, GM_TRADE_CART_NOTIFY_ADDED, item, quantity);
      if (!FrameIsValid(self)) return;
    }
    Describe();
  }

  void AskQuantity(uint32_t item) {
    // At most one quantity dialog is open: a second stack dropped meanwhile replaces the first
    // question, whose item is then not added.
    if (const FrameId old = FrameGetChild(m_frameId, GM_TRADE_CART_CHILD_SPLIT)) FrameDestroy(old);
    // The dialog copies what it keeps of the record while it is made.
    GmItemSplitCreate create{item, TextEncode(GM_TRADE_CART_TEXT_SPLIT_PROMPT), nullptr};
    create.caption = TextEncode(GM_TRADE_CART_TEXT_SPLIT_CONFIRM);
    const FrameId dialog = FrameCreate(m_frameId, kSplitStyles, GM_TRADE_CART_CHILD_SPLIT, GmItemSplitProc,
                                       reinterpret_cast<uintptr_t>(&create), nullptr);
    FrameAddClass(dialog, UiCtlDlgProc, 0);
  }

  // Empties a slot and, with compaction, moves every later slot that holds
  // an item one down, whatever its quantity (a partner's item may come with
  // none). Then tells the parent (unless told not to) and describes again.
  void Remove(uint32_t index, bool notify) {
    if (m_flags & kFlagLocked) return;
    const FrameId slot = Slot(index);
    // Read before the slot is cleared, because the notification below still has to name the item
    // and its quantity.
    const SlotContent content = SlotGet(slot);
    SlotSet(slot, {0, 0});
    if (m_filled) --m_filled;
    // With A, B, C in slots 0 to 2, removing 0 moves B to 0 and C to 1 and leaves slot 2 empty.
    // Items have no gaps between them, so the first empty slot ends the move.
    for (uint32_t j = index + 1; j < GM_TRADE_CART_SLOTS; ++j) {
      const FrameId from = Slot(j);
      const SlotContent moved = SlotGet(from);
      if (!moved.item) break;
      SlotSet(Slot(j - 1), moved);
      SlotSet(from, {0, 0});
    }
    if (notify) {
      const FrameId self = m_frameId;
      FrameNotifyParent(self, GM_TRADE_CART_NOTIFY_REMOVED, content.item, content.quantity);
      if (!FrameIsValid(self)) return;
    }
    Describe();
  }

  void RemoveAll() {
    const FrameId self = m_frameId;
    // Going from the back means each removal takes the last item, so nothing has to be moved and
    // the remaining indices stay valid.
    for (uint32_t i = m_filled; i-- > 0;) {
      // Checked on each round because the parent's handler may lock the cart between two removals.
      if (m_flags & kFlagLocked) return;
      Remove(i, true);
      if (!FrameIsValid(self)) return;
    }
  }

  // A change in an item the cart does not hold is ignored. A held item leaves if it now carries
  // the flag; otherwise its slot is only redrawn.
  void OnItemChanged(uint32_t item) {
    const int32_t index = Find(item);
    if (index < 0) return;
    if (ItemCliValidate(item) && (ItemCliGetData(item)->flags & GM_TRADE_CART_ITEM_FLAG_4))
      Remove(uint32_t(index), true);
    else
      FrameInvalidate(Slot(uint32_t(index)));
  }

  void OnNotify(const FrameNotifyRecord& notify) {
    if (notify.childCode == GM_TRADE_CART_CHILD_SPLIT && notify.code == 6) {
      const uint32_t item = uint32_t(notify.value1), quantity = uint32_t(notify.value2);
      // A quantity of 0 from the dialog adds nothing. Otherwise Add repeats its own checks, since
      // the cart may have become read-only, full or filled with this very item while the dialog
      // was open.
      if (quantity) Add(item, quantity, true);
      return;
    }
    if (notify.childCode != GM_TRADE_CART_CHILD_SLOTS || notify.code != CTL_FRAMELIST_NOTIFY_ITEM ||
        !notify.value1)
      return;
    // The frame list wraps the slot's notification: value1 holds the address of the slot's own
    // record, whose childCode is the slot index.
    const auto& slot = *reinterpret_cast<const FrameNotifyRecord*>(notify.value1);
    // A slot without an item can only receive a drop. The item goes to the first free slot, not
    // the one it was dropped on: with three items, a drop on slot 5 fills slot 3.
    if (slot.childCode < 0 || uint32_t(slot.childCode) >= m_filled) {
      if (slot.code == kSlotNotifyDrop) Add(uint32_t(slot.value1), 0, true);
      return;
    }
    if (slot.code == kSlotNotifyRemove)
      Remove(uint32_t(slot.childCode), true);
    else if (slot.code == kSlotNotifyDrop)
      Add(uint32_t(slot.value1), 0, true);
  }

  // The description: text 1, then each item's name (a single item through
  // text 75295), joined by text 8 with ". ".
  void Describe() {
    // The text is rebuilt from the slots each time, so it needs no update of its own when items
    // move.
    TextBuffer buffer;
    TextEncodeInto(&buffer, GM_TRADE_CART_TEXT_START);
    bool first = true;
    for (uint32_t i = 0; i < m_filled; ++i) {
      const SlotContent content = SlotGet(Slot(i));
      // An item whose detail has not arrived (or that is gone) has no name yet.
      if (!content.item || !ItemCliValidate(content.item) || !ItemCliHasDetail(content.item)) continue;
      const wchar* name = nullptr;
      ItemCliGetDescription(content.item, kNameWithQuantity, content.quantity, 0, &name, nullptr);
      // The separator goes only between two names.
      if (!name) continue;
      // The flag, not the index, decides on the separator: if slot 0 has no name yet, the name
      // from slot 1 comes first and must not follow a ". ".
      if (!first)
        TextAppendIntoParams(&buffer, GM_TRADE_CART_TEXT_SEPARATOR, TEXT_PARAM_LITERAL_1, u". ", 0);
      first = false;
      // Exactly 1 takes the wrapping text; an unknown quantity of 0 is appended as the name comes,
      // like a stack.
      if (content.quantity == 1)
        TextAppendIntoParams(&buffer, GM_TRADE_CART_TEXT_SINGLE, TEXT_PARAM_SEGMENT_1, name, 0);
      else
        TextAppendCodedInto(&buffer, name);
    }
    FrameSendMessage(Text(), CTL_TEXTML_MSG_SET_CODED_TEXT, const_cast<wchar*>(buffer.Ptr()), nullptr);
  }

  // Places the text in the upper part and the slots beneath it, with y growing upwards. For a
  // height of 154, h = 8, a text 30 high and slots 100 high, the text starts at 116, the slots end
  // at 108 and start at 8, which matches the measured size.
  void Layout(float width, float height) {
    const float h = HalfFont();
    // A cart narrower than its two margins would otherwise give a negative width.
    const float innerW = std::max(width - 2 * h, 0.0f);
    const Vec2 text = TextSize(innerW);
    const float textBottom = height - h - text.y;
    FrameSetRect(Text(), {h, textBottom}, {innerW, text.y});
    const Vec2 slots = FrameCalcSize(List(), {innerW, FRAME_SIZE_UNLIMITED});
    const float slotsTop = textBottom - h;
    FrameSetRect(List(), {h, slotsTop - slots.y}, {innerW, slots.y});
    // Kept for Paint, which covers everything below this edge and leaves the description clear.
    m_coverTop = slotsTop;
  }

  void Paint(const FrameMsgPaint& paint) {
    // The cover is added only when its layer is being repainted, so switching read-only has to
    // invalidate the frame to show or remove it.
    if (!m_readOnly || !(paint.invalid & (1u << GM_TRADE_CART_COVER_LAYER))) return;
    const uint32_t color = GM_TRADE_CART_COVER_COLOR;
    HandleRec* material = GrBuildColorMaterial(&color, kCoverMaterialFlags, 0);
    const FrameRect rect{0, 0, paint.clientWidth, std::max(m_coverTop, 0.0f)};
    FrameContentAddMaterial(m_frameId, rect, material, {0, 0}, {1, 1}, GM_TRADE_CART_COVER_LAYER, nullptr);
    // Closes the handle built above. The early return comes before the build, so every path that
    // opens it also closes it.
    HandleClose(material);
  }

  static constexpr uint32_t kNameWithQuantity = 0x2;

  uint32_t m_flags = 0;
  bool m_readOnly = false;
  // Both the number of items and the index of the next free slot; it stays between 0 and
  // GM_TRADE_CART_SLOTS.
  uint32_t m_filled = 0;
  float m_coverTop = 0;
};

// One slot: an item image that can also be dragged from and dropped on. It does not change its own
// item for either; it notifies the frame list above it, and the cart then rewrites the slots.
// Read-only is the cart's state and is asked for when needed.
class GmTradeCartSlot : public CtlInstance {
 public:
  static FrameProc Base() { return GmCtlItemImageProc; }

  void OnCreate(const FrameMsgHeader* hdr, uintptr_t createParam) {
    (void)hdr;
    (void)createParam;
    FrameSetMouseFlags(m_frameId, FRAME_MOUSE_FLAG_DROP, 0);
  }
  void OnDestroy(const FrameMsgHeader* hdr) {
    (void)hdr;
    // A slot destroyed in the middle of a drag must take the floating image with it.
    if (m_dragFrame) FrameDestroyDragFrame();
    m_dragFrame = 0;
  }

  bool OnMessage(const FrameMsgHeader* hdr, void* param, void* reply, uintptr_t* result) {
    switch (hdr->msgId) {
      case FRAME_MSG_MEASURE: {
        *result = FrameDefProc(hdr, param, reply);
        const auto* msg = static_cast<const FrameMsgMeasure*>(param);
        // Overwrites the size the item image has just reported, so the slots are equally large
        // whatever they hold.
        if (msg->result) *msg->result = {GM_TRADE_CART_SLOT_W, GM_TRADE_CART_SLOT_H};
        return true;
      }
      case FRAME_MSG_MOUSE_DOWN: {
        const auto& mouse = *static_cast<const FrameMsgMouse*>(param);
        if (mouse.button != FRAME_MOUSE_BUTTON_LEFT || ReadOnly()) return false;
        // The press is not recorded here, so moving the mouse after a double click cannot start a
        // drag of an item that is leaving.
        if (mouse.doubleClick) {
          if (Item()) FrameNotifyParent(m_frameId, kSlotNotifyRemove, 0, 0);
          return true;
        }
        // A drag is measured from this point. The press is still passed on so the item image can
        // react to it.
        m_press = {mouse.x, mouse.y};
        m_drag |= kDragPressed;
        return false;
      }
      case FRAME_MSG_MOUSE_MOVE: {
        const auto& mouse = *static_cast<const FrameMsgMouse*>(param);
        // Requires a press and no running drag, so one press starts one drag. The distance is
        // straight-line: from (10, 10) to (13, 14) counts as 5, and smaller trembling remains a
        // click.
        if ((m_drag & (kDragPressed | kDragging)) == kDragPressed &&
            std::hypot(mouse.x - m_press.x, mouse.y - m_press.y) >= GM_TRADE_CART_DRAG_THRESHOLD)
          StartDrag();
        return false;
      }
      case FRAME_MSG_MOUSE_UP:
        m_drag &= ~(kDragPressed | kDragging);
        return false;
      case FRAME_MSG_DRAG_END: {
        const auto* drag = static_cast<const FrameMsgDrag*>(param);
        // All drag state is cleared before the notification, because the cart answers it by
        // emptying this slot or moving the next item into it.
        if (m_dragFrame) FrameDestroyDragFrame();
        m_dragFrame = 0;
        FrameClearCursor(m_frameId);
        SetImageFlag(GM_TRADE_CART_SLOT_IMAGE_DRAGGED, false);
        m_drag = 0;
        // Any other result leaves the item where it was.
        if (drag->result == GM_TRADE_CART_DRAG_RESULT_DISCARDED)
          FrameNotifyParent(m_frameId, kSlotNotifyRemove, 0, 0);
        *result = 0;
        return true;
      }
      case FRAME_MSG_DRAG_MOVE: {
        const auto* drag = static_cast<const FrameMsgDrag*>(param);
        wchar path[FILE_ID_MAX_PATH];
        // This message comes to the slot the drag started from. A result of 0 means that nothing
        // under the pointer accepts the item, and the cursor shows it.
        if (drag->result == 0) {
          FileIdToPath(GM_TRADE_CART_ART_REFUSE, path);
          FrameSetCursorArt(m_frameId, path, 0, 0);
          FileIdToPath(GM_TRADE_CART_ART_REFUSE_MARK, path);
          FrameSetCursorImage(m_frameId, path);
        } else {
          FileIdToPath(GM_TRADE_CART_ART_ACCEPT, path);
          FrameSetCursorArt(m_frameId, path, 0, 0);
        }
        *result = 0;
        return true;
      }
      case FRAME_MSG_DRAG_TARGET:
        // The parameter is non-zero while a drag is over the slot and zero when it leaves.
        // Read-only blocks only the lighting, so leaving still clears the highlight.
        SetImageFlag(GM_TRADE_CART_SLOT_IMAGE_HIGHLIGHT,
                     reinterpret_cast<uintptr_t>(param) != 0 && !ReadOnly());
        *result = 0;
        return true;
      case FRAME_MSG_DRAG_OVER: {
        const auto* drag = static_cast<const FrameMsgDrag*>(param);
        // Only acceptance is written; a refused item leaves the result as the sender set it.
        if (drag->resultPtr && DropTest(*drag)) *drag->resultPtr = GM_TRADE_CART_DROP_ACCEPT;
        *result = 0;
        return true;
      }
      case FRAME_MSG_DRAG_DROP: {
        const auto* drag = static_cast<const FrameMsgDrag*>(param);
        const uint32_t item = DragItem(*drag);
        // The test is repeated at the drop, since the item or the cart may have changed since the
        // last move.
        if (DropTest(*drag) && item != Item()) FrameNotifyParent(m_frameId, kSlotNotifyDrop, item, 0);
        *result = 0;
        return true;
      }
      default:
        return false;
    }
  }

 private:
  FrameId List() const { return FrameGetParent(m_frameId); }
  FrameId Cart() const { return FrameGetParent(List()); }
  // A slot without a cart above it gets no reply and counts as writable.
  bool ReadOnly() const {
    uint32_t readOnly = 0;
    if (const FrameId cart = Cart()) FrameSendMessage(cart, kMsgIsReadOnly, nullptr, &readOnly);
    return readOnly != 0;
  }
  uint32_t Item() const {
    uint32_t item = 0;
    FrameSendMessage(m_frameId, GM_CTL_ITEM_IMAGE_MSG_GET_ITEM, nullptr, &item);
    return item;
  }
  // Whether any slot of the cart holds the item.
  bool InCart(uint32_t item) const {
    // Looks at all slots, empty ones too, so item 0 would match an empty slot. DropTest rules out
    // 0 before it comes here.
    for (uint32_t i = 0; i < GM_TRADE_CART_SLOTS; ++i) {
      const FrameId slot = FrameGetChild(List(), int32_t(i));
      uint32_t held = 0;
      if (slot) FrameSendMessage(slot, GM_CTL_ITEM_IMAGE_MSG_GET_ITEM, nullptr, &held);
      if (held == item) return true;
    }
    return false;
  }
  bool DropTest(const FrameMsgDrag& drag) const {
    const uint32_t item = DragItem(drag);
    // The cheap refusals come first. An item already in the cart is refused, so dropping a slot's
    // item on another slot does not reorder them.
    return !ReadOnly() && DropAllowed(drag.kind, item) && !InCart(item);
  }

  void SetImageFlag(uint32_t flag, bool on) {
    const uint32_t flags = on ? (m_imageFlags | flag) : (m_imageFlags & ~flag);
    // Skips the message when nothing changes, since the drag messages may ask for the same state
    // repeatedly.
    if (flags == m_imageFlags) return;
    m_imageFlags = flags;
    FrameSendMessage(m_frameId, GM_CTL_ITEM_IMAGE_MSG_SET_STYLE, &m_imageFlags, nullptr);
  }

  void StartDrag() {
    const SlotContent content = SlotGet(m_frameId);
    // An empty slot returns before the dragging bit is set, so no drag begins.
    if (!content.item) return;
    m_drag |= kDragging;
    const GmCtlItemImageCreate create{GM_TRADE_CART_SLOT_IMAGE_FLAGS, 0, content.item, GM_CTL_ITEM_TYPE_ITEM};
    if (m_dragFrame) FrameDestroyDragFrame();
    m_dragFrame = FrameCreateDragFrame(0, GmCtlItemImageProc, reinterpret_cast<uintptr_t>(&create),
                                       {GM_TRADE_CART_DRAG_W, GM_TRADE_CART_DRAG_H},
                                       {GM_TRADE_CART_DRAG_HOT_X, GM_TRADE_CART_DRAG_HOT_Y});
    uint32_t count = content.quantity;
    // The create record has no quantity filled in, so the floating image gets it by message, as
    // the slots do.
    if (m_dragFrame) FrameSendMessage(m_dragFrame, GM_CTL_ITEM_IMAGE_MSG_SET_COUNT, &count, nullptr);
    SetImageFlag(GM_TRADE_CART_SLOT_IMAGE_DRAGGED, true);
    // The drag data is just the item id, which DragItem reads back on the receiving side. The
    // quantity is not sent; the receiver finds it out itself.
    FrameDragStart(m_frameId, FRAME_MOUSE_BUTTON_LEFT, 0, GM_TRADE_CART_DRAG_ITEM, &content.item,
                   sizeof content.item);
  }

  Vec2 m_press{0, 0};
  uint32_t m_drag = 0;
  // Mirrors the style of the item image. It starts with the flags the cart creates its slots with,
  // and the two must agree or the first change would switch other bits as well.
  uint32_t m_imageFlags = GM_TRADE_CART_SLOT_IMAGE_FLAGS;
  FrameId m_dragFrame = 0;
};

}  // namespace

uintptr_t GmTradeCartProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return CtlInstanceProc<GmTradeCart>(hdr, param, reply);
}

uintptr_t GmTradeCartSlotProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return CtlInstanceProc<GmTradeCartSlot>(hdr, param, reply);
}
