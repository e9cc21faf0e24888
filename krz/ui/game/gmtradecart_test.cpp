// The trade cart: a dropped stack asks for a quantity, items that leave the
// inventory leave the cart with the later slots moving up (also a partner's
// item without a quantity), removing all, the read-only cart, the lock, the
// slots' drop test as a table, the slot's mouse and drag, the description
// with its separators, and the server's values that never reach an assertion.
#include "krz/ui/game/gmtradecart.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "engine/controls/ctltextml.h"
#include "engine/frame/frameint.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frrect.h"
#include "engine/gr/grtex2d.h"
#include "engine/gr/img/imgfile.h"
#include "engine/text/text.h"
#include "krz/item/cli/itclipriv.h"
#include "krz/item/itemcli.h"
#include "krz/item/itemnotice.h"
#include "krz/ui/controls/uictl_testutil.h"
#include "krz/ui/game/controls/gmctlitemimage.h"
#include "krz/ui/game/gmitemsplit.h"
#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctledit.h"
#include "engine/controls/ctltext.h"
#include "krz/ui/uiicon.h"

namespace {

// The player's typing into an edit: its new text and its change notification.
void Type(FrameId edit, const char16_t* text) {
  CtlEditSetText(edit, text);
  FrameNotifyParent(edit, CTL_EDIT_NOTIFY_CHANGED, 0, 0);
}


constexpr uint32_t kAgent = 7;
constexpr uint32_t kItemFile = 0x7100;
constexpr int32_t kCartCode = 8;

struct Note {
  uint32_t code;
  uint32_t item, quantity;
  bool operator==(const Note&) const = default;
};
void PrintTo(const Note& n, std::ostream* os) {
  *os << "{" << n.code << ", " << n.item << ", " << n.quantity << "}";
}
using CartNotes = std::vector<Note>;

// The parent records the cart's notifications.
CartNotes g_notes;
uintptr_t RecordingParent(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->msgId == FRAME_MSG_NOTIFY) {
    const auto* notify = static_cast<const FrameNotifyRecord*>(param);
    if (notify->childCode == kCartCode &&
        (notify->code == GM_TRADE_CART_NOTIFY_ADDED || notify->code == GM_TRADE_CART_NOTIFY_REMOVED))
      g_notes.push_back({notify->code, uint32_t(notify->value1), uint32_t(notify->value2)});
  }
  return FrameDefProc(hdr, param, reply);
}

using Slots = std::vector<std::pair<uint32_t, uint32_t>>;

// Items whose name the item client's description does not give back (linked
// with --wrap; the real function for every other item).
std::set<uint32_t> g_unnamed;

}  // namespace

extern "C" {
void __real__Z21ItemCliGetDescriptionjjjjPPKDsS1_(uint32_t, uint32_t, uint32_t, uint32_t,
                                                   const wchar**, const wchar**);
void __wrap__Z21ItemCliGetDescriptionjjjjPPKDsS1_(uint32_t item, uint32_t flags, uint32_t quantity,
                                                   uint32_t value, const wchar** outName,
                                                   const wchar** outDescription) {
  __real__Z21ItemCliGetDescriptionjjjjPPKDsS1_(item, flags, quantity, value, outName, outDescription);
  if (outName && g_unnamed.count(item)) *outName = nullptr;
}
}  // extern "C"

namespace {

// The item image art in one colour each (a missing file would be waited for).
void WriteArtFile(uint32_t fileId, ImgDims dims) {
  std::vector<uint32_t> pixels(size_t(dims.x) * dims.y, 0xFF405060);
  const void* levels[1] = {pixels.data()};
  TArray<uint8_t> bytes(1024);
  ASSERT_EQ(ImgDdsEncode(levels, nullptr, GR_FORMAT_ARGB8888, dims, 1, &bytes), 1);
  HFile file = FileOpenArchiveId(nullptr, fileId, 0, FILE_OPEN_WRITE, nullptr);
  ASSERT_NE(file, nullptr);
  FileWrite(file, bytes.begin(), bytes.Count());
  HandleClose(file);
}

class GmTradeCartTest : public UiCtlFixture {
 protected:
  void SetUp() override {
    UiCtlFixture::SetUp();
    for (uint32_t art : {GM_CTL_ITEM_IMAGE_ART_BASE, GM_CTL_ITEM_IMAGE_ART_STATE, GM_CTL_ITEM_IMAGE_ART_KEY,
                         GM_CTL_ITEM_IMAGE_ART_OVERLAY_B, GM_CTL_ITEM_IMAGE_ART_FIXED_ICON,
                         GM_CTL_ITEM_IMAGE_ART_PLACEHOLDER})
      WriteArtFile(art, {64, 64});
    WriteArtFile(GM_CTL_ITEM_IMAGE_ART_DIGITS, {128, 64});
    g_notes.clear();
    m_inventory = ItemCliCreateInventory(kAgent, 0);
    m_backpack = ItemCliCreateBag(ITEM_BAG_BASIC, 0, 901, 20, nullptr);
    ItemCliInstallBasicBag(m_inventory, m_backpack, nullptr);
    m_storage = ItemCliCreateBag(ITEM_BAG_BASIC, 8, 902, 20, nullptr);
    ItemCliInstallBasicBag(m_inventory, m_storage, nullptr);
    m_parent = FrameCreate(0, 0, 900, RecordingParent, 0, nullptr);
    FrameSetRect(m_parent, {0, 0}, {600, 300});
  }
  void TearDown() override {
    if (m_cart) FrameDestroy(m_cart);
    if (m_parent) FrameDestroy(m_parent);
    Update();
    g_unnamed.clear();
    ItemCliReset();
    UiIconShutdown();
    UiCtlFixture::TearDown();
  }

  // An item of the player's backpack (or of another bag).
  void MakeItem(uint32_t id, uint32_t quantity, uint32_t flags = 0, uint32_t type = 2,
                ItemClient::CBag* bag = nullptr) {
    ItemCliGeneral({id, kItemFile, type, 0, 0, 0, 0, flags, 0});
    const std::u16string name = TextEncode(37000);
    ItemCliDetail(ItemCliFindItem(id), 0, quantity, name.c_str(), 0, nullptr);
    ItemClient::CBag* into = bag ? bag : m_backpack;
    ItemCliPlaceItem(ItemCliFindItem(id), into, m_nextCell[into == m_backpack ? 0 : 1]++);
  }
  void Cart(uint32_t styles = 0) {
    m_cart = FrameCreate(m_parent, styles, kCartCode, GmTradeCartProc, 0, u"CartPlayer");
    FrameSetRect(m_cart, {10, 10}, {420, 120});
    Update();
  }
  FrameId Slot(uint32_t index) const {
    return FrameGetChild(FrameGetChild(m_cart, GM_TRADE_CART_CHILD_SLOTS), int32_t(index));
  }
  Slots Contents() const {
    Slots slots;
    for (uint32_t i = 0; i < GM_TRADE_CART_SLOTS; ++i) {
      uint32_t item = 0, count = 0;
      FrameSendMessage(Slot(i), GM_CTL_ITEM_IMAGE_MSG_GET_ITEM, nullptr, &item);
      if (!item) continue;
      FrameSendMessage(Slot(i), GM_CTL_ITEM_IMAGE_MSG_GET_COUNT, nullptr, &count);
      slots.resize(i + 1);
      slots[i] = {item, count};
    }
    return slots;
  }
  // The description names a single item (text 1 with its name) and then a
  // stack with its quantity, text 8 with ". " between the two.
  void ExpectSingleThenStack(uint32_t singleId, uint32_t stackId, uint32_t stackQuantity) {
    const std::u16string single = ItemCliGetName(singleId, 2, 1);
    const std::u16string stack = ItemCliGetName(stackId, 2, stackQuantity);
    TextBuffer expected;
    TextEncodeInto(&expected, GM_TRADE_CART_TEXT_START);
    TextAppendIntoParams(&expected, GM_TRADE_CART_TEXT_SINGLE, TEXT_PARAM_SEGMENT_1, single.c_str(), 0);
    TextAppendIntoParams(&expected, GM_TRADE_CART_TEXT_SEPARATOR, TEXT_PARAM_LITERAL_1, u". ", 0);
    TextAppendCodedInto(&expected, stack.c_str());
    TArray<wchar> coded;
    FrameSendMessage(FrameGetChild(m_cart, GM_TRADE_CART_CHILD_TEXT), CTL_TEXTML_MSG_GET_CODED_TEXT, nullptr,
                     &coded);
    EXPECT_EQ(std::u16string(coded.Data()), std::u16string(expected.Ptr()));
  }
  void Add(uint32_t item, uint32_t quantity) {
    uint32_t words[2] = {item, quantity};
    FrameSendMessage(m_cart, GM_TRADE_CART_MSG_ADD, words, nullptr);
  }
  void Message(uint32_t msg, uintptr_t value = 0) {
    FrameSendMessage(m_cart, msg, reinterpret_cast<void*>(value), nullptr);
  }
  // A message of the frame system itself, as it delivers it.
  static uintptr_t Deliver(FrameId frame, uint32_t msg, void* param) {
    return CMsg::Lookup(frame)->msg.Send(msg, param, nullptr);
  }
  // The drop query's answer of slot 0, and a drop on it.
  int32_t Query(uint32_t kind, uint32_t item, uint32_t slot = 0) {
    int32_t result = 0;
    FrameMsgDrag drag{5, 5, kind, &item, 0, &result, 0, 0};
    Deliver(Slot(slot), FRAME_MSG_DRAG_OVER, &drag);
    return result;
  }
  void Drop(uint32_t kind, uint32_t item, uint32_t slot = 0) {
    int32_t result = 0;
    FrameMsgDrag drag{5, 5, kind, &item, 0, &result, 0, 0};
    Deliver(Slot(slot), FRAME_MSG_DRAG_DROP, &drag);
  }
  void Notice(uint32_t msg, uint32_t item) {
    if (msg == ITEM_NOTICE_TAKEN_OUT) {
      ItemNoticeSlot notice{kAgent, item, 0, 0};
      FrameBroadcast(msg, &notice, nullptr);
    } else {
      ItemNoticeWords notice{{item, 0, 0, 0, 0}};
      FrameBroadcast(msg, &notice, nullptr);
    }
  }
  CartNotes TakeNotes() {
    CartNotes notes;
    notes.swap(g_notes);
    return notes;
  }

  ItemClient::CInventory* m_inventory = nullptr;
  ItemClient::CBag* m_backpack = nullptr;
  ItemClient::CBag* m_storage = nullptr;
  uint32_t m_nextCell[2] = {};
  FrameId m_parent = 0;
  FrameId m_cart = 0;
};

// A dropped stack of 20 asks for a quantity (prompt 1098, confirm 1097) and
// adds nothing yet; the answer 5 adds {item, 5} and tells the parent. A
// single item goes in at once with its quantity 1.
TEST_F(GmTradeCartTest, DroppedStackAsksForAQuantity) {
  MakeItem(40, 20);
  MakeItem(41, 1);
  Cart();
  Drop(GM_TRADE_CART_DROP_ITEM, 40);
  EXPECT_EQ(Contents(), Slots{});
  EXPECT_EQ(TakeNotes(), CartNotes{});
  const FrameId dialog = FrameGetChild(m_cart, GM_TRADE_CART_CHILD_SPLIT);
  ASSERT_TRUE(dialog);
  TArray<wchar> prompt;
  CtlTextGetCodedText(FrameGetChild(dialog, GM_ITEM_SPLIT_CHILD_PROMPT), &prompt);
  ASSERT_GT(prompt.Count(), 0u);
  EXPECT_EQ(std::u16string(prompt.Data()), std::u16string(TextEncode(GM_TRADE_CART_TEXT_SPLIT_PROMPT)));
  // The player asks for 5 and confirms: the dialog answers and goes.
  Type(FrameGetChild(dialog, GM_ITEM_SPLIT_CHILD_EDIT), u"5");
  FrameNotifyParent(FrameGetChild(dialog, GM_ITEM_SPLIT_CHILD_OK), CTL_BTN_NOTIFY_CLICKED, 0, 0);
  EXPECT_FALSE(FrameIsValid(dialog));
  EXPECT_EQ(Contents(), (Slots{{40, 5}}));
  EXPECT_EQ(TakeNotes(), (CartNotes{{GM_TRADE_CART_NOTIFY_ADDED, 40, 5}}));
  // The item dropped again, already in the cart: whatever is answered adds
  // nothing.
  Drop(GM_TRADE_CART_DROP_ITEM, 40);
  if (const FrameId again = FrameGetChild(m_cart, GM_TRADE_CART_CHILD_SPLIT)) {
    Type(FrameGetChild(again, GM_ITEM_SPLIT_CHILD_EDIT), u"3");
    FrameNotifyParent(FrameGetChild(again, GM_ITEM_SPLIT_CHILD_OK), CTL_BTN_NOTIFY_CLICKED, 0, 0);
  }
  EXPECT_EQ(Contents(), (Slots{{40, 5}}));
  EXPECT_EQ(TakeNotes(), CartNotes{});

  Drop(GM_TRADE_CART_DROP_ITEM, 41, 3);
  EXPECT_EQ(Contents(), (Slots{{40, 5}, {41, 1}}));
  EXPECT_EQ(TakeNotes(), (CartNotes{{GM_TRADE_CART_NOTIFY_ADDED, 41, 1}}));
  EXPECT_FALSE(FrameGetChild(m_cart, GM_TRADE_CART_CHILD_SPLIT));
}

// An item that leaves the inventory leaves the cart and the later slots move
// up; the parent hears which item left with its quantity. A changed item with
// data flag 0x4 leaves too (also when its image renews); without it, it stays.
TEST_F(GmTradeCartTest, ItemLeavingTheInventoryLeavesTheCartAndLaterSlotsMoveUp) {
  MakeItem(40, 1);
  MakeItem(41, 3);
  MakeItem(42, 1, GM_TRADE_CART_ITEM_FLAG_4);
  MakeItem(43, 1);
  Cart();
  Add(40, 0);
  Add(41, 2);
  Add(42, 0);
  Add(43, 0);
  EXPECT_EQ(TakeNotes(), CartNotes{});  // message 70 adds without telling
  Notice(ITEM_NOTICE_TAKEN_OUT, 40);
  EXPECT_EQ(Contents(), (Slots{{41, 2}, {42, 1}, {43, 1}}));
  EXPECT_EQ(TakeNotes(), (CartNotes{{GM_TRADE_CART_NOTIFY_REMOVED, 40, 1}}));

  Notice(ITEM_NOTICE_ITEM_CHANGED, 41);
  EXPECT_EQ(Contents(), (Slots{{41, 2}, {42, 1}, {43, 1}}));
  Notice(UI_ICON_NOTICE_ITEM_CHANGED, 42);
  EXPECT_EQ(Contents(), (Slots{{41, 2}, {43, 1}}));
  EXPECT_EQ(TakeNotes(), (CartNotes{{GM_TRADE_CART_NOTIFY_REMOVED, 42, 1}}));
  Notice(ITEM_NOTICE_TAKEN_OUT, 99);  // not in the cart
  EXPECT_EQ(Contents(), (Slots{{41, 2}, {43, 1}}));
  EXPECT_EQ(TakeNotes(), CartNotes{});
}

// A partner's item may come without a quantity (an item the item client does
// not know has none): when an earlier item leaves it moves up all the same.
TEST_F(GmTradeCartTest, PartnerSlotOfQuantityZeroMovesUpWhenAnEarlierItemLeaves) {
  MakeItem(40, 1);
  Cart(GM_TRADE_CART_STYLE_READ_ONLY);
  Add(40, 1);
  Add(77, 0);  // unknown to the item client
  Add(78, 0);
  EXPECT_EQ(Contents(), (Slots{{40, 1}, {77, 0}, {78, 0}}));
  Notice(ITEM_NOTICE_TAKEN_OUT, 40);
  EXPECT_EQ(Contents(), (Slots{{77, 0}, {78, 0}}));
  Notice(ITEM_NOTICE_TAKEN_OUT, 77);
  EXPECT_EQ(Contents(), (Slots{{78, 0}}));
  // Changed-item notices for an item the item client does not know redraw.
  Notice(ITEM_NOTICE_ITEM_CHANGED, 78);
  EXPECT_EQ(Contents(), (Slots{{78, 0}}));
}

// Removing all empties the slots from the last to the first, each told; the
// next item goes to slot 0. An eighth item finds no room. Removing the last
// tells nobody.
TEST_F(GmTradeCartTest, AfterRemovingAllTheNextItemGoesToSlotZero) {
  Cart();
  for (uint32_t i = 0; i < GM_TRADE_CART_SLOTS + 1; ++i) Add(60 + i, 1);
  Slots full;
  for (uint32_t i = 0; i < GM_TRADE_CART_SLOTS; ++i) full.push_back({60 + i, 1});
  EXPECT_EQ(Contents(), full);
  Message(GM_TRADE_CART_MSG_REMOVE_LAST);
  full.pop_back();
  EXPECT_EQ(Contents(), full);
  EXPECT_EQ(TakeNotes(), CartNotes{});
  Message(GM_TRADE_CART_MSG_REMOVE_ALL);
  EXPECT_EQ(Contents(), Slots{});
  CartNotes removed;
  for (uint32_t i = GM_TRADE_CART_SLOTS - 1; i-- > 0;) removed.push_back({GM_TRADE_CART_NOTIFY_REMOVED, 60 + i, 1});
  EXPECT_EQ(TakeNotes(), removed);
  Add(90, 2);
  EXPECT_EQ(Contents(), (Slots{{90, 2}}));
}

// A read-only cart refuses drops (and shows no highlight) but takes the
// trade window's items; message 74 makes it writable again.
TEST_F(GmTradeCartTest, ReadOnlyCartRefusesDrops) {
  MakeItem(40, 1);
  MakeItem(41, 1);
  Cart(GM_TRADE_CART_STYLE_READ_ONLY);
  EXPECT_EQ(Query(GM_TRADE_CART_DROP_ITEM, 40), 0);
  Drop(GM_TRADE_CART_DROP_ITEM, 40);
  EXPECT_EQ(Contents(), Slots{});
  Add(41, 1);
  EXPECT_EQ(Contents(), (Slots{{41, 1}}));
  Message(GM_TRADE_CART_MSG_READ_ONLY, 0);
  EXPECT_EQ(Query(GM_TRADE_CART_DROP_ITEM, 40), GM_TRADE_CART_DROP_ACCEPT);
  Drop(GM_TRADE_CART_DROP_ITEM, 40, 4);
  EXPECT_EQ(Contents(), (Slots{{41, 1}, {40, 1}}));
  Message(GM_TRADE_CART_MSG_READ_ONLY, 1);
  EXPECT_EQ(Query(GM_TRADE_CART_DROP_ITEM, 40, 5), 0);
}

// The description: text 1, a single item's name through text 75295, a
// stack's name with its quantity as it is, text 8 with ". " between two; an
// item without its detail yet has no name.
TEST_F(GmTradeCartTest, DescriptionNamesTheItems) {
  MakeItem(40, 1);
  MakeItem(41, 20);
  Cart();
  Add(40, 0);
  Add(41, 5);
  Add(77, 3);
  ExpectSingleThenStack(40, 41, 5);
}

// Items with their detail whose name the item client does not give back
// (first, between two names and last) add no separator: text 8 stands only
// between two names.
TEST_F(GmTradeCartTest, DescriptionSeparatesOnlyTwoNames) {
  for (uint32_t id : {40u, 42u, 43u, 44u}) MakeItem(id, 1);
  MakeItem(41, 20);
  g_unnamed = {42, 43, 44};
  Cart();
  for (uint32_t id : {42u, 40u, 43u}) Add(id, 0);
  Add(41, 5);
  Add(44, 0);
  ExpectSingleThenStack(40, 41, 5);
}

// The cover of a read-only cart over the slots on content layer 8.
TEST_F(GmTradeCartTest, ReadOnlyCartIsCoveredOnLayerEight) {
  Cart();
  Repaint(m_cart);
  EXPECT_EQ(LayerCount(m_cart, GM_TRADE_CART_COVER_LAYER), 0u);
  Message(GM_TRADE_CART_MSG_READ_ONLY, 1);
  Repaint(m_cart);
  ASSERT_EQ(LayerCount(m_cart, GM_TRADE_CART_COVER_LAYER), 1u);
  // White at half alpha, from the bottom to half a font height below the
  // description.
  EXPECT_TRUE(NearColor(TexelColor(LayerModel(m_cart, GM_TRADE_CART_COVER_LAYER, 0)),
                        GM_TRADE_CART_COVER_COLOR));
  const FrameRect cover = Bounds(LayerModel(m_cart, GM_TRADE_CART_COVER_LAYER, 0));
  EXPECT_EQ(cover.x0, 0);
  EXPECT_EQ(cover.y0, 0);
  EXPECT_EQ(cover.x1, 420);
  Vec2 pos{}, size{}, parent{};
  FrameGetGeometry(FrameGetChild(m_cart, GM_TRADE_CART_CHILD_SLOTS), &pos, &size, &parent, nullptr);
  EXPECT_NEAR(cover.y1, pos.y + size.y, 0.01f);
}

// The drop test as a table: kinds 5 and 6 only; the item in a basic bag
// (0..4) without data flag 0x100; a bag (kind 6) that fills no bag slot; not
// in the cart yet; an item the item client does not know never.
TEST_F(GmTradeCartTest, DropTestByKindAndBag) {
  MakeItem(40, 1);                                   // backpack item
  MakeItem(41, 1, GM_TRADE_CART_ITEM_FLAG_NO_TRADE);  // may not be traded
  MakeItem(42, 1, 0, 2, m_storage);                  // in bag slot 8
  MakeItem(43, 1, 0, ITEM_TYPE_BAG);                 // a bag lying in the backpack
  MakeItem(44, 1, 0, ITEM_TYPE_BAG);                 // a bag that fills bag slot 2
  ItemClient::CBag* own = ItemCliCreateBag(ITEM_BAG_BASIC, 2, 903, 5, ItemCliFindItem(44));
  ItemCliFindItem(44)->ownBag = own;
  MakeItem(45, 1);  // in the cart already
  Cart();
  Add(45, 1);
  const struct {
    uint32_t kind, item;
    int32_t result;
  } rows[] = {
      {5, 40, 3}, {6, 40, 3}, {7, 40, 0}, {3, 40, 0}, {9, 40, 0},  // kinds
      {5, 41, 0},                                                   // flag 0x100
      {5, 42, 0}, {6, 42, 0},                                       // not a basic bag
      {6, 43, 3}, {5, 43, 3},                                       // a loose bag
      {6, 44, 0}, {5, 44, 3},                                       // a bag filling a slot
      {5, 45, 0}, {6, 45, 0},                                       // in the cart
      {5, 0, 0},  {5, 77, 0},                                       // no item, unknown
  };
  for (const auto& row : rows)
    EXPECT_EQ(Query(row.kind, row.item, 3), row.result) << "kind " << row.kind << " item " << row.item;
  ItemCliDestroyBag(own);
}

// The lock keeps every item in its slot until it is lifted; message 71
// clears "the player added an item" (nothing to see but that it is harmless).
TEST_F(GmTradeCartTest, LockedSlotsKeepTheirItems) {
  MakeItem(40, 1);
  MakeItem(41, 1);
  Cart();
  Add(40, 1);
  Add(41, 1);
  Message(GM_TRADE_CART_MSG_LOCK, 1);
  Notice(ITEM_NOTICE_TAKEN_OUT, 40);
  Message(GM_TRADE_CART_MSG_REMOVE_LAST);
  Message(GM_TRADE_CART_MSG_REMOVE_ALL);
  EXPECT_EQ(Contents(), (Slots{{40, 1}, {41, 1}}));
  EXPECT_EQ(TakeNotes(), CartNotes{});
  Message(GM_TRADE_CART_MSG_CONFIRM);
  Message(GM_TRADE_CART_MSG_LOCK, 0);
  Notice(ITEM_NOTICE_TAKEN_OUT, 40);
  EXPECT_EQ(Contents(), (Slots{{41, 1}}));
}

// The slot's mouse: a double click takes the item out; a press and 2 units of
// movement start no drag, 3 units do (kind 7 with the item, a drag frame);
// the drag ending where nothing took it (result 5) takes the item out, any
// other result keeps it.
TEST_F(GmTradeCartTest, SlotMouseAndDrag) {
  MakeItem(40, 1);
  MakeItem(41, 4);
  MakeItem(42, 1);
  Cart();
  Add(40, 1);
  Add(41, 4);
  Add(42, 1);
  TakeNotes();
  FrameMsgMouse press{FRAME_MOUSE_BUTTON_LEFT, 0, 10, 10, 1, 1, 0};
  Deliver(Slot(1), FRAME_MSG_MOUSE_DOWN, &press);
  FrameMsgMouse move{FRAME_MOUSE_BUTTON_LEFT, 0, 12, 10, 1, 1, 0};
  Deliver(Slot(1), FRAME_MSG_MOUSE_MOVE, &move);
  EXPECT_EQ(FrameGetChild(FrameGetParent(m_parent), -2), 0u);
  move.x = 13;
  Deliver(Slot(1), FRAME_MSG_MOUSE_MOVE, &move);
  const FrameId dragFrame = FrameGetChild(FrameGetParent(m_parent), -2);
  ASSERT_NE(dragFrame, 0u);
  uint32_t shown = 0, count = 0;
  FrameSendMessage(dragFrame, GM_CTL_ITEM_IMAGE_MSG_GET_ITEM, nullptr, &shown);
  FrameSendMessage(dragFrame, GM_CTL_ITEM_IMAGE_MSG_GET_COUNT, nullptr, &count);
  EXPECT_EQ(shown, 41u);
  EXPECT_EQ(count, 4u);
  FrameMsgDrag end{0, 0, GM_TRADE_CART_DRAG_ITEM, nullptr, 0, nullptr, 0, 0};
  Deliver(Slot(1), FRAME_MSG_DRAG_END, &end);
  Update();
  EXPECT_EQ(FrameGetChild(FrameGetParent(m_parent), -2), 0u);
  EXPECT_EQ(Contents(), (Slots{{40, 1}, {41, 4}, {42, 1}}));
  end.result = GM_TRADE_CART_DRAG_RESULT_DISCARDED;
  Deliver(Slot(1), FRAME_MSG_DRAG_END, &end);
  EXPECT_EQ(Contents(), (Slots{{40, 1}, {42, 1}}));
  EXPECT_EQ(TakeNotes(), (CartNotes{{GM_TRADE_CART_NOTIFY_REMOVED, 41, 4}}));

  FrameMsgMouse twice{FRAME_MOUSE_BUTTON_LEFT, 1, 10, 10, 1, 1, 0};
  Deliver(Slot(0), FRAME_MSG_MOUSE_DOWN, &twice);
  EXPECT_EQ(Contents(), (Slots{{42, 1}}));
  EXPECT_EQ(TakeNotes(), (CartNotes{{GM_TRADE_CART_NOTIFY_REMOVED, 40, 1}}));
  // An empty slot's double click does nothing.
  Deliver(Slot(3), FRAME_MSG_MOUSE_DOWN, &twice);
  EXPECT_EQ(Contents(), (Slots{{42, 1}}));
}

// What the trade window passes on from the server never reaches an
// assertion: no record, item 0, an unknown item (kept with no quantity and
// no name in the description), notices without records.
TEST_F(GmTradeCartTest, ServerValuesAreRefusedOrKept) {
  Cart(GM_TRADE_CART_STYLE_READ_ONLY);
  FrameSendMessage(m_cart, GM_TRADE_CART_MSG_ADD, nullptr, nullptr);
  Add(0, 3);
  EXPECT_EQ(Contents(), Slots{});
  Add(500, 0);
  Add(501, 0xFFFFFFF0u);
  EXPECT_EQ(Contents(), (Slots{{500, 0}, {501, 0xFFFFFFF0u}}));
  FrameBroadcast(ITEM_NOTICE_TAKEN_OUT, nullptr, nullptr);
  FrameBroadcast(ITEM_NOTICE_ITEM_CHANGED, nullptr, nullptr);
  Notice(ITEM_NOTICE_ITEM_CHANGED, 0);
  Update();
  EXPECT_EQ(Contents(), (Slots{{500, 0}, {501, 0xFFFFFFF0u}}));
}

}  // namespace
