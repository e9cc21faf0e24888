// The item tool tips (see gmtipitem.h).
#include "krz/ui/game/gmtipitem.h"

#include <algorithm>

#include "base/rtl/assert.h"
#include "base/rtl/endian.h"
#include "base/rtl/log.h"
#include "engine/controls/ctltextml.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frmargins.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frrect.h"
#include "engine/frame/frtext.h"
#include "engine/text/text.h"
#include "krz/account/acctcli.h"
#include "krz/agentview/avchar.h"
#include "krz/const/constdata.h"
#include "krz/item/itemcli.h"
#include "krz/item/itemnotice.h"
#include "krz/ui/controls/uictltip.h"
#include "krz/ui/game/gmitemhelpers.h"

namespace {

// Children are placed from the top down, each below the last.
constexpr uint32_t kPlaceFlags = FRAME_MARGINS_TOP | FRAME_MARGINS_LEFT | FRAME_MARGINS_ADVANCE_Y;
// Gaps come off the top edge of the remaining margins, the edge that children are placed against,
// so a gap falls between the text just placed and the next one.
constexpr uint32_t kShrinkEdge = FRAME_MARGINS_TOP;
// The element table's second word, whose bit 0 picks the flagged text.
constexpr unsigned kElementFlagsByte = 4;
// An empty second text shows this one.
constexpr uint32_t kTextEmpty = 1;

// The kind decides which create record is read, which children exist and what the state's second
// word means: a context, a stack size or another item's id. Only ITEM is divided further, by the
// variant.
enum class Kind { ITEM, CONTEXT, STACK, COMPARE };

// The state of an element tip. Its texts are written once at creation, and the element procedure
// registers for no item notice, so nothing fills them again.
struct ElementTip {
  FrameId frame;
  uint32_t element;
};

// Answers the class query by writing the base procedure through param. Both frame procedures call
// it, which gives all the tips the skin's class beneath their own.
void NameTipSkin(void* param) {
  *static_cast<FrameClassInfo*>(param)->baseProc = UiCtlTipProc;
}

// The create record the frame system copied for the tip.
template <class T>
const T& CreateRecord(void* param) {
  // The message parameter points to a word that holds the record's address, hence the two steps. A
  // frame created with parameter 0 yields null here and asserts.
  const auto* record = reinterpret_cast<const T*>(*static_cast<const uintptr_t*>(param));
  ASSERTMSG(record, "msg.createParam");
  return *record;
}

// Creates a child without any text; the code is how the fill, measure and layout steps find it
// again through FrameGetChild.
void CreateText(FrameId tip, int32_t code, uint32_t styles) {
  const FrameId text = FrameCreate(tip, styles, code, CtlTextMlProc, 0, nullptr);
  // Sets no mouse flag and clears all of them on the text child.
  FrameSetMouseFlags(text, 0, ~0u);
}

// A tip that has no child with this code is left as it is.
void SetText(FrameId tip, int32_t code, const wchar* coded) {
  if (const FrameId text = FrameGetChild(tip, code)) CtlTextMlSetCodedText(text, coded);
}

// The description to the first child (text style 7), the second text (text 1
// when there is none) to the second.
void SetPair(FrameId tip, int32_t first, int32_t second, const wchar* description,
             const wchar* secondText) {
  // The two texts differ in their fallback: a description falls back to text 1 only when it is
  // null, the second text also when it is an empty string.
  if (const FrameId text = FrameGetChild(tip, first)) {
    FrameSetTextStyle(text, GM_TIP_ITEM_DESCRIPTION_TEXT_STYLE);
    CtlTextMlSetCodedText(text, description ? description : TextEncode(kTextEmpty));
  }
  SetText(tip, second, secondText && secondText[0] ? secondText : TextEncode(kTextEmpty));
}

// The per-character value of the agent whose inventory holds the item, or 0
// (an item outside every inventory, such as a merchant's, has no owner).
uint32_t OwnerValue(uint32_t item) {
  // Goes from item to inventory to agent, and a 0 at either step gives 0. Character data is
  // checked before the level is read. For example, an item in inventory 900 of agent 70 at level
  // 12 gives 12.
  const uint32_t inventory = ItemCliGetOwnerAgent(item);
  if (!inventory) return 0;
  const uint32_t agent = GmItemGetInventoryAgent(inventory);
  return agent && AvHasCharData(agent) ? AvGetCharLevel(agent) : 0;
}

// Whether the item client can describe the item. The ids come from the item
// client's sets and bags, so from the server, which may send an item's general
// data again without its detail (the client drops the names until the detail
// comes) or remove the item while a tip shows it: the tip then describes
// nothing and logs once. Item 0 is its maker's fault and goes on to the
// assertion.
bool Describable(uint32_t item) {
  // Item 0 counts as describable so that the caller goes on to the "itemId" assertion instead of
  // being treated as missing data from the server.
  if (!item || ItemCliHasDetail(item)) return true;
  LOG_MSG_ONCE(2, u"GmTipItem: item %u has no detail in the item client, not described", item);
  return false;
}

// An item's description pair with a context and owner value.
void SetItemPair(FrameId tip, int32_t first, int32_t second, uint32_t item, uint32_t flags,
                 uint32_t context, uint32_t value) {
  // Item 0, which Describable lets through, stops here for the context, stack and compare tips;
  // GmTipItemSetText has the same check for the plain one.
  ASSERTMSG(item, "itemId");
  // Both pointers start null, so a text that the item client leaves unset becomes text 1 in
  // SetPair.
  const wchar* description = nullptr;
  const wchar* secondText = nullptr;
  ItemCliGetDescription(item, flags, context, value, &description, &secondText);
  SetPair(tip, first, second, description, secondText);
}

// The order of creation does not fix the order on screen: Arrange looks the children up by code
// and puts the description above the second text.
void CreatePair(FrameId tip, int32_t first, int32_t second) {
  CreateText(tip, first, GM_TIP_ITEM_TEXT_STYLES);
  CreateText(tip, second, GM_TIP_ITEM_TEXT_STYLES);
}

// Fills the tip as at its creation (the compare tip: only the pairs of the
// item that matches, or both). An item the item client cannot describe keeps
// the pair's texts (at the creation: text 1).
void Fill(Kind kind, const GmTipItem& tip, uint32_t changed) {
  // A changed value of 0 stands for the creation. A refresh cannot pass 0, because ItemTipProc
  // drops notices whose id is 0.
  const bool created = !changed;
  // Tells whether the pair may be filled. On a refusal it writes text 1 to both children at
  // creation, but leaves them alone on a refresh, so an open tip keeps its last good texts.
  auto describe = [&](uint32_t item, int32_t first, int32_t second) {
    if (Describable(item)) return true;
    if (created) SetPair(tip.frame, first, second, nullptr, nullptr);
    return false;
  };
  switch (kind) {
    case Kind::ITEM:
      // The PvP and unlock tips describe table entries, not items.
      if (tip.variant != GM_TIP_ITEM_VARIANT_ITEM ||
          describe(tip.itemId, GM_TIP_ITEM_CHILD_DESCRIPTION, GM_TIP_ITEM_CHILD_SECOND))
        GmTipItemSetText(tip);
      break;
    case Kind::CONTEXT:
      // Here the second word is the description's context. The owner value is fixed at 0, whatever
      // the frame's styles are.
      if (describe(tip.itemId, GM_TIP_ITEM_CHILD_DESCRIPTION, GM_TIP_ITEM_CHILD_SECOND))
        SetItemPair(tip.frame, GM_TIP_ITEM_CHILD_DESCRIPTION, GM_TIP_ITEM_CHILD_SECOND, tip.itemId,
                    tip.flags, tip.second, 0);
      break;
    case Kind::STACK:
      // A refusal skips the stack line as well as the pair, because the line is built from the
      // item's name and quantity.
      if (!describe(tip.itemId, GM_TIP_ITEM_CHILD_DESCRIPTION, GM_TIP_ITEM_CHILD_SECOND)) break;
      SetItemPair(tip.frame, GM_TIP_ITEM_CHILD_DESCRIPTION, GM_TIP_ITEM_CHILD_SECOND, tip.itemId,
                  tip.flags, 0, 0);
      GmTipItemSetStackText(tip);
      break;
    case Kind::COMPARE:
      // Each half is tested and filled on its own, so one undescribable item does not hold back
      // the other. With items 44 and 45, a notice for 45 refills only children 3 and 2; if both
      // halves show the same item, both are refilled.
      if ((!changed || changed == tip.itemId) &&
          describe(tip.itemId, GM_TIP_ITEM_CHILD_DESCRIPTION, GM_TIP_ITEM_CHILD_SECOND))
        SetItemPair(tip.frame, GM_TIP_ITEM_CHILD_DESCRIPTION, GM_TIP_ITEM_CHILD_SECOND, tip.itemId,
                    tip.flags, 0, 0);
      if ((!changed || changed == tip.second) &&
          describe(tip.second, GM_TIP_ITEM_CHILD_DESCRIPTION_2, GM_TIP_ITEM_CHILD_SECOND_2))
        SetItemPair(tip.frame, GM_TIP_ITEM_CHILD_DESCRIPTION_2, GM_TIP_ITEM_CHILD_SECOND_2,
                    tip.second, tip.flags, 0, 0);
      break;
  }
}

// A child that does not exist counts as size 0 in GmTipItemMeasure.
Vec2 MeasurePair(FrameId tip, int32_t first, int32_t second, const Vec2& limits) {
  return GmTipItemMeasure(tip, FrameGetChild(tip, first), FrameGetChild(tip, second), limits);
}

// Message 52: the tip's size within the available size, at most 400 wide.
void Measure(Kind kind, const FrameMsgHeader* hdr, const FrameMsgMeasure* m) {
  if (!m->result) return;
  const FrameId tip = hdr->frameId;
  // The cap is applied before any child is measured, so the texts are offered at most 400 and fit
  // themselves to that width.
  const float w = std::min(m->width, GM_TIP_ITEM_WIDTH_MAX), h = m->height;
  const Vec2 pair = MeasurePair(tip, GM_TIP_ITEM_CHILD_DESCRIPTION, GM_TIP_ITEM_CHILD_SECOND, {w, h});
  if (kind == Kind::COMPARE) {
    // The second pair is offered the height the first one leaves, never less than 0. With 500
    // available and a first pair 45 high it gets 455. The sum then includes the half font height
    // that Arrange puts between the pairs.
    const Vec2 pair2 = MeasurePair(tip, GM_TIP_ITEM_CHILD_DESCRIPTION_2, GM_TIP_ITEM_CHILD_SECOND_2,
                                   {w, std::max(h - pair.y, 0.0f)});
    *m->result = {std::max(pair.x, pair2.x), pair.y + FrameGetFontHeight(tip) / 2 + pair2.y};
    return;
  }
  if (kind == Kind::STACK) {
    // The pair and one blank line of font height come first, capped at h so that the height left
    // for the stack line cannot be negative. A pair of 45 and a line of 12 give 45 + font height +
    // 12.
    float height = std::min(pair.y + FrameGetFontHeight(tip), h);
    Vec2 line{0, 0};
    if (const FrameId stack = FrameGetChild(tip, GM_TIP_ITEM_CHILD_STACK))
      line = FrameCalcSize(stack, {w, h - height});
    *m->result = {std::min(std::max(pair.x, line.x), w), std::min(height + line.y, h)};
    return;
  }
  *m->result = pair;
}

// Margins are passed by pointer with the advance flag, so placing a child also moves the top edge
// below it for the next call. A missing child leaves them unchanged.
void Place(FrameId tip, int32_t code, FrameRect* margins) {
  if (const FrameId child = FrameGetChild(tip, code))
    FrameSetMargins(child, kPlaceFlags, margins, nullptr);
}

// Message 51: the texts from the top down with their gaps.
void Arrange(Kind kind, FrameId tip, const FrameMsgRemeasured* m) {
  // The margins start as the whole client area and are used up from the top, so the order of the
  // calls below is the order on screen. In a client 200 high, a description of 30 spans 170 to
  // 200, and after the gap of 5 a second text of 10 spans 155 to 165.
  FrameRect margins{0, 0, m->clientWidth, m->clientHeight};
  const float fontHeight = FrameGetFontHeight(tip);
  Place(tip, GM_TIP_ITEM_CHILD_DESCRIPTION, &margins);
  FrameMarginsShrink(GM_TIP_ITEM_GAP, kShrinkEdge, &margins);
  Place(tip, GM_TIP_ITEM_CHILD_SECOND, &margins);
  // These gaps, half a font height between compared pairs and a full one above the stack line, are
  // the ones Measure adds. Change them in both places, or the measured size will not match the
  // layout.
  if (kind == Kind::COMPARE) {
    FrameMarginsShrink(fontHeight / 2, kShrinkEdge, &margins);
    Place(tip, GM_TIP_ITEM_CHILD_DESCRIPTION_2, &margins);
    FrameMarginsShrink(GM_TIP_ITEM_GAP, kShrinkEdge, &margins);
    Place(tip, GM_TIP_ITEM_CHILD_SECOND_2, &margins);
  } else if (kind == Kind::STACK) {
    FrameMarginsShrink(fontHeight, kShrinkEdge, &margins);
    Place(tip, GM_TIP_ITEM_CHILD_STACK, &margins);
  }
}

// Allocates the state and stores its address in the frame's own word, which must still be empty.
// The frame owns it from then on: ItemTipProc reads it back on later messages and deletes it on
// destroy.
GmTipItem* NewState(const FrameMsgHeader* hdr) {
  ASSERTMSG(!*hdr->param, "!obj");
  auto* tip = new GmTipItem;
  tip->frame = hdr->frameId;
  *hdr->param = reinterpret_cast<uintptr_t>(tip);
  return tip;
}

// The creation of each item tip from its record.
void Create(Kind kind, uint32_t variant, const FrameMsgHeader* hdr, void* param) {
  GmTipItem* tip = NewState(hdr);
  const FrameId frame = hdr->frameId;
  // The children must exist before Fill runs, since SetPair and SetText skip a child they cannot
  // find.
  CreatePair(frame, GM_TIP_ITEM_CHILD_DESCRIPTION, GM_TIP_ITEM_CHILD_SECOND);
  switch (kind) {
    case Kind::ITEM: {
      const auto& record = CreateRecord<GmTipItemCreate>(param);
      tip->itemId = record.id;
      tip->flags = record.flags;
      tip->variant = variant;
      break;
    }
    case Kind::CONTEXT: {
      const auto& record = CreateRecord<GmTipItemContextCreate>(param);
      tip->itemId = record.item;
      tip->second = record.context;
      tip->flags = record.flags;
      break;
    }
    case Kind::STACK: {
      const auto& record = CreateRecord<GmTipItemStackCreate>(param);
      // Rejects a stack size of 0 at once, also for an item that cannot be described, where Fill
      // would never reach the same check in GmTipItemSetStackText.
      ASSERTMSG(record.stackSize, "m_stackSize");
      tip->itemId = record.item;
      tip->second = record.stackSize;
      tip->flags = record.flags;
      CreateText(frame, GM_TIP_ITEM_CHILD_STACK, 0);
      break;
    }
    case Kind::COMPARE: {
      const auto& record = CreateRecord<GmTipItemCompareCreate>(param);
      tip->itemId = record.item;
      tip->second = record.secondItem;
      tip->flags = record.flags;
      CreatePair(frame, GM_TIP_ITEM_CHILD_DESCRIPTION_2, GM_TIP_ITEM_CHILD_SECOND_2);
      break;
    }
  }
  // Runs after the state and all children are ready; the 0 marks the creation, so an item without
  // detail gets text 1 instead of no text.
  Fill(kind, *tip, 0);
  // Registers the frame for the broadcast that leads to Fill again when an item changes.
  FrameRegisterMessage(frame, ITEM_NOTICE_ITEM_CHANGED);
}

// The frame procedure shared by the item tips.
uintptr_t ItemTipProc(Kind kind, uint32_t variant, const FrameMsgHeader* hdr, void* param,
                      void* reply) {
  // The word is 0 until Create stores the state and again after destroy, so the state can be null
  // here; the notice case checks for that.
  auto* tip = hdr->param ? reinterpret_cast<GmTipItem*>(*hdr->param) : nullptr;
  switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INFO:
      NameTipSkin(param);
      break;
    case FRAME_MSG_CREATE:
      Create(kind, variant, hdr, param);
      break;
    case FRAME_MSG_DESTROY:
      // Deleting null does nothing, so a frame without state passes through. Clearing the word
      // keeps later messages from reading freed memory.
      delete tip;
      if (hdr->param) *hdr->param = 0;
      break;
    case FRAME_MSG_REMEASURED:
      Arrange(kind, hdr->frameId, static_cast<const FrameMsgRemeasured*>(param));
      break;
    case FRAME_MSG_MEASURE:
      Measure(kind, hdr, static_cast<const FrameMsgMeasure*>(param));
      break;
    case ITEM_NOTICE_ITEM_CHANGED: {
      const auto* notice = static_cast<const ItemNoticeWords*>(param);
      if (!tip || !notice) break;
      const uint32_t changed = notice->words[0];
      // The second word is compared only for the compare tip, where it is an item id. In a context
      // or stack tip it is a context or a size, and a stack size of 43 must not match a notice for
      // item 43.
      if (changed && (changed == tip->itemId || (kind == Kind::COMPARE && changed == tip->second)))
        Fill(kind, *tip, changed);
      break;
    }
    default:
      break;
  }
  // Messages handled above also go on to the default procedure.
  return FrameDefProc(hdr, param, reply);
}

}  // namespace

void GmTipItemSetText(const GmTipItem& tip) {
  ASSERTMSG(tip.itemId, "itemId");
  const wchar* description = nullptr;
  const wchar* second = nullptr;
  switch (tip.variant) {
    case GM_TIP_ITEM_VARIANT_PVP:
      // Index 0 has already been refused above, so this leaves 1 to ITEM_PVP_ITEM_COUNT - 1.
      ASSERTMSG(tip.itemId < ITEM_PVP_ITEM_COUNT, "pvpItemIndex < ITEM_PVP_ITEM_COUNT");
      ItemCliGetPvpItemText(tip.itemId, tip.flags, &description, &second);
      break;
    case GM_TIP_ITEM_VARIANT_UNLOCK:
      AccountCliPvpUnlockDescribe(tip.itemId, tip.flags, &description, &second);
      break;
    default: {
      // The style and the owner's level are read at each fill, so a refresh shows the level of
      // that moment.
      const uint32_t value =
          FrameTestStyles(tip.frame, GM_TIP_ITEM_STYLE_OWNER_VALUE) ? OwnerValue(tip.itemId) : 0;
      ItemCliGetDescription(tip.itemId, tip.flags, 0, value, &description, &second);
      break;
    }
  }
  SetPair(tip.frame, GM_TIP_ITEM_CHILD_DESCRIPTION, GM_TIP_ITEM_CHILD_SECOND, description, second);
}

void GmTipItemSetStackText(const GmTipItem& tip) {
  ASSERTMSG(tip.second, "m_stackSize");
  const uint32_t quantity = ItemCliGetQuantity(tip.itemId);
  const wchar* name = ItemCliGetName(tip.itemId, tip.flags, 0);
  // Integer division counts whole stacks only. 25 items in stacks of 10 give 2 and text 1060 with
  // 2 and 10; 9 items give 0 and text 1061 with just the 10. The parameters are pairs of tag and
  // value, closed by a 0.
  const uint32_t stacks = quantity / tip.second;
  const wchar* line =
      stacks >= 1 ? TextEncodeParams(GM_TIP_ITEM_TEXT_STACKS, TEXT_PARAM_SEGMENT_1, name,
                                     TEXT_PARAM_NUMBER_1, stacks, TEXT_PARAM_NUMBER_1 + 1,
                                     tip.second, 0)
                  : TextEncodeParams(GM_TIP_ITEM_TEXT_STACK_PART, TEXT_PARAM_SEGMENT_1, name,
                                     TEXT_PARAM_NUMBER_1, tip.second, 0);
  SetText(tip.frame, GM_TIP_ITEM_CHILD_STACK, line);
}

Vec2 GmTipItemMeasure(FrameId tip, FrameId first, FrameId second, const Vec2& limits) {
  (void)tip;
  const float w = limits.x, h = limits.y;
  const Vec2 size1 = first ? FrameCalcSize(first, {w, h}) : Vec2{0, 0};
  float width = std::min(size1.x, w), height = std::min(size1.y, h);
  // The second text is offered all the height the first leaves, with no deduction for the gap; the
  // final minimum keeps the sum within h. With limits 400 x 50 and texts of 100 x 30 and 140 x 40,
  // it is offered 20, and 30 + 5 + 20 is cut to 50, giving 140 x 50.
  const Vec2 size2 = second ? FrameCalcSize(second, {w, h - height}) : Vec2{0, 0};
  // A second text without height adds no gap, so a lone description is measured at its own height.
  if (size2.y != 0) height = std::min(height + GM_TIP_ITEM_GAP, h);
  width = std::min(std::max(width, size2.x), w);
  height = std::min(height + size2.y, h);
  return {width, height};
}

uintptr_t GmTipItemElementProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INFO:
      NameTipSkin(param);
      break;
    case FRAME_MSG_CREATE: {
      ASSERTMSG(!*hdr->param, "!obj");
      const auto& record = CreateRecord<GmTipItemElementCreate>(param);
      *hdr->param = reinterpret_cast<uintptr_t>(new ElementTip{hdr->frameId, record.element});
      CreatePair(hdr->frameId, GM_TIP_ITEM_CHILD_DESCRIPTION, GM_TIP_ITEM_CHILD_SECOND);
      // Reads the element's second table word to choose between the plain and the flagged second
      // text.
      const bool flagged = LoadU32(ConstItemGetElement(record.element) + kElementFlagsByte) & 1;
      SetPair(hdr->frameId, GM_TIP_ITEM_CHILD_DESCRIPTION, GM_TIP_ITEM_CHILD_SECOND,
              ItemCliGetElementText(record.element),
              TextEncode(flagged ? GM_TIP_ITEM_TEXT_ELEMENT_FLAGGED : GM_TIP_ITEM_TEXT_ELEMENT));
      break;
    }
    case FRAME_MSG_DESTROY:
      delete reinterpret_cast<ElementTip*>(*hdr->param);
      *hdr->param = 0;
      break;
    case FRAME_MSG_REMEASURED:
      // An element tip has just the one pair of children, so it shares the measure and layout of
      // the plain item tip.
      Arrange(Kind::ITEM, hdr->frameId, static_cast<const FrameMsgRemeasured*>(param));
      break;
    case FRAME_MSG_MEASURE:
      Measure(Kind::ITEM, hdr, static_cast<const FrameMsgMeasure*>(param));
      break;
    default:
      break;
  }
  return FrameDefProc(hdr, param, reply);
}

// This procedure and those below only fix the kind and variant for ItemTipProc, since a frame
// procedure's signature has no place for them.
uintptr_t GmTipItemProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return ItemTipProc(Kind::ITEM, GM_TIP_ITEM_VARIANT_ITEM, hdr, param, reply);
}
uintptr_t GmTipItemPvpProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return ItemTipProc(Kind::ITEM, GM_TIP_ITEM_VARIANT_PVP, hdr, param, reply);
}
uintptr_t GmTipItemUnlockProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return ItemTipProc(Kind::ITEM, GM_TIP_ITEM_VARIANT_UNLOCK, hdr, param, reply);
}
// For this and the two kinds below, the variant is only a filler: Create stores it for Kind::ITEM
// alone.
uintptr_t GmTipItemContextProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return ItemTipProc(Kind::CONTEXT, GM_TIP_ITEM_VARIANT_ITEM, hdr, param, reply);
}
uintptr_t GmTipItemStackProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return ItemTipProc(Kind::STACK, GM_TIP_ITEM_VARIANT_ITEM, hdr, param, reply);
}
uintptr_t GmTipItemCompareProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return ItemTipProc(Kind::COMPARE, GM_TIP_ITEM_VARIANT_ITEM, hdr, param, reply);
}
