// The player trade window and its carts' slot callbacks (see gmtrade.h).
#include "krz/ui/game/gmtrade.h"

#include <algorithm>
#include <string>

#include "base/rtl/assert.h"
#include "base/rtl/log.h"
#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctldef.h"
#include "engine/controls/ctltext.h"
#include "engine/dialog/dlgmsg.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frnonclient.h"
#include "engine/frame/frrect.h"
#include "engine/frame/frtext.h"
#include "engine/text/text.h"
#include "krz/char/charcli.h"
#include "krz/comm/commcli.h"
#include "krz/item/itemcli.h"
#include "krz/trade/tradecli.h"
#include "krz/ui/controls/uictlbtn.h"
#include "krz/ui/controls/uictldlg.h"
#include "krz/ui/controls/uictlinstance.h"
#include "krz/ui/controls/uictltip.h"
#include "krz/ui/game/gmgold.h"
#include "krz/ui/game/gmgoldedit.h"
#include "krz/ui/game/gmtradecart.h"
#include "krz/ui/uiapi.h"
#include "krz/ui/uimsgdlgbody.h"

// ---------------------------------------------------------------- the carts' slots

void GmTradeSortSlots(const TArray<FrameId>& items, const FrameMsgRemeasured& msg) {
  // Lays the items out from left to right in list order, each at its own width. Items 20 and 30
  // wide start at x 0 and 20.
  float x = 0;
  for (FrameId item : items) {
    const Vec2 size = FrameCalcSize(item, {FRAME_SIZE_UNLIMITED, msg.clientHeight});
    // y grows upward, so subtracting the item's height lines its top edge up with the top of the
    // client area.
    FrameSetRect(item, {x, msg.clientHeight - size.y}, {size.x, size.y});
    x += size.x;
  }
}

// Gives the size of the row that GmTradeSortSlots lays out: the widths add up and the tallest item
// sets the height. Items of 20 by 30 and 25 by 40 need 45 by 40, and an empty list needs nothing.
void GmTradeMeasureSlot(const TArray<FrameId>& items, const FrameMsgMeasure& msg) {
  Vec2 size{0, 0};
  for (FrameId item : items) {
    const Vec2 itemSize = FrameCalcSize(item, {FRAME_SIZE_UNLIMITED, FRAME_SIZE_UNLIMITED});
    size.x += itemSize.x;
    size.y = std::max(size.y, itemSize.y);
  }
  if (msg.result) *msg.result = size;
}

// ---------------------------------------------------------------- the window

namespace {

// Children's frame styles: the buttons are plain push buttons; every child
// measures the window again when its size changes.
constexpr uint32_t kStyleRemeasure = FRAME_STYLE_PARENT_REMEASURE;
constexpr uint32_t kStyleButton = CTL_BTN_STYLE_PUSHLIKE | kStyleRemeasure;
constexpr uint32_t kStyleGoldPartner = GM_GOLD_STYLE_NO_DRAG | kStyleRemeasure;
constexpr uint32_t kStyleGoldEdit = GM_GOLD_EDIT_STYLE_CARRIED | kStyleRemeasure;
constexpr uint32_t kStyleCartPartner = GM_TRADE_CART_STYLE_READ_ONLY | kStyleRemeasure;
// The warning's layer over the partner's cart.
constexpr int32_t kWarnLayer = 1;

// Passes the value itself in the parameter pointer, not the address of one, so it suits only
// messages that read the parameter as a number. A missing child is skipped, which lets callers
// address trade children while the window still shows the prompt.
void Send(FrameId frame, uint32_t msg, uintptr_t value) {
  if (frame) FrameSendMessage(frame, msg, reinterpret_cast<void*>(value), nullptr);
}

// Drives one trade through two variables: m_tradeState is the stage reached and m_tradeTransaction
// the single request still waiting for an answer. Requests begin through Request, and
// FinishTransaction moves the state when the answer comes. Items the player takes away meanwhile
// wait in m_revokeQueue, which WorkQueue empties one request at a time.
class TradeWindow : public UiCtlInstance {
 public:
  static bool OnFrameMsg(const FrameMsgHeader* hdr, void* param, void* reply, uintptr_t* result);

  void OnQueryClose(uintptr_t* reply) override;
  void OnCreate(const uintptr_t* createParam) override;
  void OnChildNotify(const FrameNotifyRecord* rec) override;
  void OnResized(const FrameMsgRemeasured* msg) override;
  void OnMeasure(const FrameMsgMeasure* msg) override;

 private:
  FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }
  const wchar* Name() const { return m_partnerName.c_str(); }
  bool Shown() const { return m_shown; }
  bool PartnerSubmitted() const { return (m_partnerFlags & GM_TRADE_PARTNER_SUBMITTED) != 0; }

  void CreatePromptChildren();
  void CreateTradeChildren();
  FrameId CreateButton(int32_t code, const wchar* name, uint32_t text);
  FrameId CreateText(int32_t code, const wchar* name, bool tip);
  void SetModifyingText();
  void RefreshPartnerView();
  void ViewRequest();
  void BeginTransaction(uint32_t transaction);
  bool Request(bool sent, uint32_t transaction, const char* what);
  void AcceptWithWarning();
  void OpenWarning(const wchar* coded);
  void WorkQueue();
  // The transaction's end; false when the window is gone.
  bool FinishTransaction(bool success);
  void RestoreButtons();
  void EndShownTrade();
  // Each of these destroys the window: return at once.
  void CloseAfterCancel();
  void OnBrokenOff();
  void OnComplete();
  void OnNotice(uint32_t id, const void* param);
  const wchar* OfferList(uint32_t gold, uint32_t count, const TradeItem* items, TextBuffer* out) const;
  Vec2 Arrange(float width, float height, bool place) const;

  uint32_t m_partner = 0;
  // Stays empty when the lookup gives no name at creation; it is not looked up again.
  std::u16string m_partnerName;
  // GM_TRADE_PARTNER_CHANGED is never cleared once set, so each later submission by the partner
  // shows the warning about a changed offer.
  uint32_t m_partnerFlags = 0;
  // Comes with TRADE_NOTICE_STATUS and is shown as the number in the text that stands in for the
  // partner's offer.
  uint32_t m_partnerCount = 0;
  // Item ids to take back from the offer, oldest first. An entry of 0 is no item: it asks only
  // that a submitted or accepted offer be reopened because the player's gold fell below it.
  TArray<uint32_t> m_revokeQueue;
  // Changed by answers and notices, not when a request is sent, so a refused request leaves it as
  // it was.
  uint32_t m_tradeState = TRADE_STATE_NONE;
  uint32_t m_tradeTransaction = TRADE_TRANSACT_NONE;
  // Tells the prompt from the trade view. Arrange, BeginTransaction and RestoreButtons choose the
  // children they work on by it.
  bool m_shown = false;
  // The item of a pending add, and whether it left the player's cart while
  // the add was pending (a failed add then has nothing to drop back).
  uint32_t m_addItem = 0;
  bool m_addItemGone = false;
};

// ------------------------------------------------------------ creation

void TradeWindow::OnCreate(const uintptr_t* createParam) {
  ASSERTMSG(createParam && *createParam, "createParam");
  // The parameter points at a word that holds the record's address, hence the second dereference.
  const auto* record = reinterpret_cast<const TradeNoticeOpened*>(*createParam);
  // 1. The partner (his name kept: the player may leave while the window stays).
  m_partner = record->agentId;
  if (const wchar* name = CharCliPlayerGetName(m_partner)) m_partnerName = name;
  for (uint32_t notice :
       {TRADE_NOTICE_ENDED_RESULT, TRADE_NOTICE_PARTNER_GOLD, TRADE_NOTICE_ENDED, TRADE_NOTICE_6,
        TRADE_NOTICE_PARTNER_CLEARED, TRADE_NOTICE_RESULT_3, TRADE_NOTICE_STATUS,
        TRADE_NOTICE_REFUSED, TRADE_NOTICE_DONE})
    FrameRegisterMessage(m_frameId, notice);
  // 2. The prompt, or the trade at once.
  if (record->askedByPartner) {
    // At the prompt the state stays at none, so GM_TRADE_MSG_IS_RUNNING answers 0 until the player
    // presses the view button.
    m_tradeState = TRADE_STATE_NONE;
    CreatePromptChildren();
  } else {
    // The state is set before the children are created because CreateTradeChildren reads it to
    // enable the accept button.
    m_tradeState = TRADE_STATE_COMPOSING;
    TradeCliSetPartnerName(Name());
    CreateTradeChildren();
  }
  // 3.
  FrameSetTitle(m_frameId, TextEncodeParams(GM_TRADE_TEXT_TITLE, TEXT_PARAM_LITERAL_1, Name(), 0));
}

FrameId TradeWindow::CreateButton(int32_t code, const wchar* name, uint32_t text) {
  return FrameCreate(m_frameId, kStyleButton, code, UiCtlBtnProc,
                     reinterpret_cast<uintptr_t>(TextEncode(text)), name);
}

// Creates the control without a text; callers set one afterwards. With tip set, the tool tip class
// is added on top of the text control.
FrameId TradeWindow::CreateText(int32_t code, const wchar* name, bool tip) {
  const FrameId text = FrameCreate(m_frameId, kStyleRemeasure, code, CtlTextProc, 0, name);
  if (tip) FrameAddClass(text, UiCtlTipProc, 0);
  return text;
}

void TradeWindow::CreatePromptChildren() {
  const FrameId prompt = CreateText(GM_TRADE_CHILD_TXT_PROMPT, u"TxtPrompt", false);
  CtlTextSetCodedText(prompt, TextEncodeParams(GM_TRADE_TEXT_PROMPT, TEXT_PARAM_LITERAL_1, Name(), 0));
  CreateButton(GM_TRADE_CHILD_BTN_VIEW, u"BtnView", GM_TRADE_TEXT_VIEW);
  CreateButton(GM_TRADE_CHILD_BTN_DECLINE, u"BtnDecline", GM_TRADE_TEXT_DECLINE);
}

// Builds the trade view, both at creation and after the prompt. m_shown is set first so that a
// measure of the window during the build already uses the trade layout. The partner may have
// submitted while the prompt was open, so the flags kept until now decide what is shown.
void TradeWindow::CreateTradeChildren() {
  m_shown = true;
  CreateButton(GM_TRADE_CHILD_BTN_MODIFY, u"BtnModify", GM_TRADE_TEXT_SUBMIT);
  CreateButton(GM_TRADE_CHILD_BTN_CANCEL, u"BtnCancel", GM_TRADE_TEXT_CANCEL);
  CreateButton(GM_TRADE_CHILD_BTN_ACCEPT, u"BtnAccept", GM_TRADE_TEXT_ACCEPT);
  const FrameId partnerOffer = CreateText(GM_TRADE_CHILD_TXT_PARTNER_OFFER, u"TxtPartnerOffer", false);
  CtlTextSetCodedText(partnerOffer,
                      TextEncodeParams(GM_TRADE_TEXT_PARTNER_OFFER, TEXT_PARAM_LITERAL_1, Name(), 0));
  FrameCreate(m_frameId, kStyleGoldPartner, GM_TRADE_CHILD_GOLD_PARTNER, GmGoldProc, 0, u"GoldPartner");
  CreateText(GM_TRADE_CHILD_TXT_PARTNER_MODIFYING, u"TxtPartnerModifying", true);
  const FrameId warn = CreateText(GM_TRADE_CHILD_TXT_WARN_MODIFIED, u"TxtWarnModified", true);
  CtlTextSetColor(warn, &GM_TRADE_WARN_COLOR);
  // The warning shares the top of the partner's cart in Arrange, so it needs a layer above the
  // cart to be seen.
  FrameSetLayer(warn, kWarnLayer);
  CtlTextSetCodedText(warn, TextEncode(GM_TRADE_TEXT_WARN_MODIFIED));
  const FrameId playerOffer = CreateText(GM_TRADE_CHILD_TXT_PLAYER_OFFER, u"TxtPlayerOffer", false);
  CtlTextSetCodedText(playerOffer, TextEncode(GM_TRADE_TEXT_PLAYER_OFFER));
  const FrameId edit =
      FrameCreate(m_frameId, kStyleGoldEdit, GM_TRADE_CHILD_GOLD_EDIT_PLAYER, GmGoldEditProc, 0, u"GoldEditPlayer");
  // Asks the gold edit for value notifications, which OnChildNotify uses to notice gold falling
  // below the offer. TRADE_NOTICE_RESULT_3 turns them off again.
  Send(edit, GM_GOLD_EDIT_MSG_SUBSCRIBE, 1);
  FrameCreate(m_frameId, kStyleCartPartner, GM_TRADE_CHILD_CART_PARTNER, GmTradeCartProc, 0, u"CartPartner");
  FrameCreate(m_frameId, kStyleRemeasure, GM_TRADE_CHILD_CART_PLAYER, GmTradeCartProc, 0, u"CartPlayer");
  FrameEnable(Child(GM_TRADE_CHILD_BTN_ACCEPT),
              m_tradeState == TRADE_STATE_SUBMITTED && PartnerSubmitted() ? 1 : 0);
  RefreshPartnerView();
  if (!PartnerSubmitted()) SetModifyingText();
}

// The wording depends on whether the partner has withdrawn an offer before. Both texts receive the
// name and the count, so either can use them.
void TradeWindow::SetModifyingText() {
  const uint32_t text = (m_partnerFlags & GM_TRADE_PARTNER_CHANGED) ? GM_TRADE_TEXT_PARTNER_CHANGED
                                                                    : GM_TRADE_TEXT_PARTNER_MODIFYING;
  CtlTextSetCodedText(Child(GM_TRADE_CHILD_TXT_PARTNER_MODIFYING),
                      TextEncodeParams(text, TEXT_PARAM_LITERAL_1, Name(), TEXT_PARAM_NUMBER_1,
                                       m_partnerCount, 0));
}

// Shows either the partner's offer or the text saying that he is still at work on it, and fills
// the gold and cart from the trade client. It can be repeated at any time, since it sets the
// visibility and contents anew.
void TradeWindow::RefreshPartnerView() {
  const bool submitted = PartnerSubmitted();
  FrameShow(Child(GM_TRADE_CHILD_TXT_PARTNER_MODIFYING), submitted ? 0 : 1);
  for (int32_t code : {GM_TRADE_CHILD_TXT_PARTNER_OFFER, GM_TRADE_CHILD_GOLD_PARTNER,
                       GM_TRADE_CHILD_CART_PARTNER})
    FrameShow(Child(code), submitted ? 1 : 0);
  FrameShow(Child(GM_TRADE_CHILD_TXT_WARN_MODIFIED),
            submitted && (m_partnerFlags & GM_TRADE_PARTNER_CHANGED) ? 1 : 0);
  uint32_t gold = 0, count = 0;
  const TradeItem* items = nullptr;
  TradeCliGetPartnerOffer(&gold, &count, &items);
  FrameSendMessage(Child(GM_TRADE_CHILD_GOLD_PARTNER), GM_GOLD_MSG_SET_AMOUNT, &gold, nullptr);
  const FrameId cart = Child(GM_TRADE_CHILD_CART_PARTNER);
  // The cart is emptied before it is filled, or each refresh would add the same items again.
  Send(cart, GM_TRADE_CART_MSG_REMOVE_ALL, 0);
  // The cart shows what it has room for (the server may list more).
  for (uint32_t n = 0; n < count && n < GM_TRADE_CART_SLOTS; ++n) {
    const uint32_t words[2] = {items[n].itemId, items[n].quantity};
    FrameSendMessage(cart, GM_TRADE_CART_MSG_ADD, const_cast<uint32_t*>(words), nullptr);
  }
  // Showing and hiding children changes the room the window needs, so its size is worked out again
  // at the end.
  FrameUpdateSize(m_frameId);
}

// Turns the prompt into the trade view once the player agrees to look. This works only from the
// first state, as the assertion demands.
void TradeWindow::ViewRequest() {
  ASSERTMSG(m_tradeState == TRADE_STATE_NONE, "m_tradeState == TRADE_STATE_NONE");
  m_tradeState = TRADE_STATE_COMPOSING;
  // Destroys the prompt's children by a range of codes, so the prompt, decline and view codes have
  // to stay within it and no trade child may be numbered among them.
  for (int32_t code = GM_TRADE_CHILD_TXT_PROMPT; code <= GM_TRADE_CHILD_BTN_VIEW; ++code)
    if (const FrameId child = Child(code)) FrameDestroy(child);
  CreateTradeChildren();
  TradeCliSetPartnerName(Name());
  FrameNotifyParent(m_frameId, GM_TRADE_NOTIFY_SHOWN, 0, 0);
}

// ------------------------------------------------------------ requests

void TradeWindow::BeginTransaction(uint32_t transaction) {
  ASSERTMSG(m_tradeTransaction == TRADE_TRANSACT_NONE, "m_tradeTransaction == TRADE_TRANSACT_NONE");
  m_tradeTransaction = transaction;
  if (m_shown) {
    Send(Child(GM_TRADE_CHILD_CART_PLAYER), GM_TRADE_CART_MSG_READ_ONLY, 1);
    for (int32_t code : {GM_TRADE_CHILD_GOLD_EDIT_PLAYER, GM_TRADE_CHILD_BTN_ACCEPT,
                         GM_TRADE_CHILD_BTN_CANCEL, GM_TRADE_CHILD_BTN_MODIFY})
      FrameEnable(Child(code), 0);
  } else {
    FrameEnable(Child(GM_TRADE_CHILD_BTN_VIEW), 0);
    FrameEnable(Child(GM_TRADE_CHILD_BTN_DECLINE), 0);
  }
}

// A request the trade client took begins its transaction. One it refused
// (the server's messages undid what the window relied on: an item that left
// the offer, a flag the server cleared) is logged once and ends as a failed
// transaction at once. True when the request was sent.
bool TradeWindow::Request(bool sent, uint32_t transaction, const char* what) {
  // The argument was evaluated before this call, so the trade client has already been asked. The
  // transaction begins even on a refusal, which gives the caller's FinishTransaction(false)
  // something to end and undo.
  BeginTransaction(transaction);
  if (sent) return true;
  LOG_MSG_ONCE_A(2, "Trade window: the trade client refused the request (%s)", what);
  return false;
}

// Checks the partner's offer before accepting it. An offer with nothing to warn about is accepted
// at once; otherwise a dialog opens and the acceptance is sent from OnChildNotify when the player
// agrees.
void TradeWindow::AcceptWithWarning() {
  uint32_t gold = 0, count = 0;
  const TradeItem* items = nullptr;
  TradeCliGetPartnerOffer(&gold, &count, &items);
  TextBuffer flagged, extra;
  // More items than the partner's cart shows (a server may list more) were
  // not all seen: warned about.
  bool warn = count > GM_TRADE_CART_SLOTS;
  // Goes through the whole offer and not just the items that fit in the cart, so flagged items the
  // player cannot see are named too.
  for (uint32_t n = 0; n < count; ++n) {
    const uint32_t item = items[n].itemId;
    // An item the item client cannot describe cannot be checked: it is
    // warned about as a flagged one (its name is not known).
    if (!ItemCliValidate(item) || !ItemCliHasDetail(item)) {
      warn = true;
      continue;
    }
    TextBuffer* list = nullptr;
    // A flagged item is listed only as flagged, even when it also has an extra name, so no item is
    // named twice.
    if (ItemCliGetData(item)->flags & GM_TRADE_ITEM_FLAG_WARN)
      list = &flagged;
    else if (ItemCliHasExtraName(item))
      list = &extra;
    if (!list) continue;
    warn = true;
    // The separator goes in before each name but the first, which leaves none at the end.
    if (list->Count()) TextAppendInto(list, GM_TRADE_TEXT_SEPARATOR);
    TextAppendCodedInto(list, ItemCliGetName(item, GM_TRADE_NAME_FLAGS, 0));
  }
  if (!warn) {
    if (Request(TradeCliReadyToAccept(), TRADE_TRANSACT_ACCEPT, "accept")) return;
    FinishTransaction(false);
    return;
  }
  TextBuffer warning;
  // Adds one list to the warning, followed by two separators; an empty list adds nothing. When the
  // only reason is an overlong offer or an item that cannot be described, the warning consists of
  // the closing text alone.
  auto section = [&](uint32_t text, TextBuffer& list) {
    if (!list.Count()) return;
    TextAppendIntoParams(&warning, text, TEXT_PARAM_SEGMENT_1, list.Ptr(), 0);
    TextAppendInto(&warning, GM_TRADE_TEXT_SEPARATOR);
    TextAppendInto(&warning, GM_TRADE_TEXT_SEPARATOR);
  };
  section(GM_TRADE_TEXT_WARN_EXTRA, extra);
  section(GM_TRADE_TEXT_WARN_FLAGGED, flagged);
  TextAppendInto(&warning, GM_TRADE_TEXT_WARN_END);
  OpenWarning(warning.Ptr());
}

// Keeps at most one warning open by destroying an older one first. The coded text belongs to the
// caller's local buffer, so the dialog has to take it over while it is created.
void TradeWindow::OpenWarning(const wchar* coded) {
  if (const FrameId old = Child(GM_TRADE_CHILD_WARNING)) FrameDestroy(old);
  const FrameId dialog = FrameCreate(m_frameId, GM_TRADE_WARNING_STYLES, GM_TRADE_CHILD_WARNING,
                                     UiMsgDlgBodyProc, reinterpret_cast<uintptr_t>(coded), nullptr);
  FrameAddClass(dialog, UiCtlDlgProc, 0);
  DlgMsgSetButtonText(dialog, DLG_MSG_MSG_SET_BTN6_TEXT, TextEncode(GM_TRADE_TEXT_YES));
  DlgMsgSetButtonText(dialog, DLG_MSG_MSG_SET_BTN4_TEXT, TextEncode(GM_TRADE_TEXT_NO));
}

// The queue is worked while no transaction is pending; each refused take-back
// drops its entry, so the loop ends.
void TradeWindow::WorkQueue() {
  while (m_revokeQueue.Count() && m_tradeTransaction == TRADE_TRANSACT_NONE) {
    switch (m_tradeState) {
      case TRADE_STATE_SUBMITTED:
      case TRADE_STATE_ACCEPTED: {
        // A submitted or accepted offer is taken back first; the queue waits
        // for state 1. A refusal leaves the queue for the next answer and the
        // window usable (never worked again from here: no loop).
        const bool submitted = m_tradeState == TRADE_STATE_SUBMITTED;
        const bool sent = submitted ? Request(TradeCliRetractOffer(), TRADE_TRANSACT_CHANGE, "change offer")
                                    : Request(TradeCliAccept(), TRADE_TRANSACT_UNACCEPT, "withdraw acceptance");
        if (sent) return;
        m_tradeTransaction = TRADE_TRANSACT_NONE;
        RestoreButtons();
        return;
      }
      // Entries of 0 have done their work once the offer is open again, so they are dropped here
      // without a request.
      case TRADE_STATE_COMPOSING: {
        while (m_revokeQueue.Count() && m_revokeQueue[0] == 0) m_revokeQueue.RemoveAt(0);
        if (!m_revokeQueue.Count()) return;
        if (Request(TradeCliRemoveItem(m_revokeQueue[0]), TRADE_TRANSACT_REMOVE_ITEM, "take back item"))
          return;
        // The failed take-back drops the entry and restores the buttons when
        // the queue is empty; the loop goes on with the next entry.
        m_tradeTransaction = TRADE_TRANSACT_NONE;
        m_revokeQueue.RemoveAt(0);
        // Request disabled the controls, and no answer will come to enable them after a refusal.
        if (!m_revokeQueue.Count()) RestoreButtons();
        break;
      }
      default:
        // Completing: the trade's end empties the offer; nothing to take back.
        m_revokeQueue.Clear();
        return;
    }
  }
}

// Ends the pending transaction with its answer, moves the state on success, and starts the next
// queued request. For item 17 taken from a submitted offer, the first answer ends the change and
// reopens the offer, the queue then sends the take-back, and its answer empties the queue and
// restores the buttons.
bool TradeWindow::FinishTransaction(bool success) {
  // An answer with nothing pending is ignored, and the window still stands.
  if (m_tradeTransaction == TRADE_TRANSACT_NONE) return true;
  const FrameId cart = Child(GM_TRADE_CHILD_CART_PLAYER);
  switch (m_tradeTransaction) {
    case TRADE_TRANSACT_CANCEL:
      if (success) m_tradeState = TRADE_STATE_CANCELLED;
      break;
    case TRADE_TRANSACT_ACCEPT:
      if (success) m_tradeState = TRADE_STATE_ACCEPTED;
      break;
    // Withdrawing an acceptance goes back to composing and not to the submitted state, so the
    // player has to submit again.
    case TRADE_TRANSACT_UNACCEPT:
      if (success) m_tradeState = TRADE_STATE_COMPOSING;
      break;
    case TRADE_TRANSACT_ADD_ITEM:
      // The item already lies in the player's cart when the add is sent. Success confirms it;
      // failure takes it out again, unless the player has removed it himself.
      if (success)
        Send(cart, GM_TRADE_CART_MSG_CONFIRM, 0);
      else if (!m_addItemGone)
        Send(cart, GM_TRADE_CART_MSG_REMOVE_LAST, 0);
      m_addItem = 0;
      m_addItemGone = false;
      break;
    case TRADE_TRANSACT_REMOVE_ITEM:
      ASSERTMSG(m_revokeQueue.Count(), "m_revokeQueue.Count()");
      // The entry is dropped after a refusal as well, or WorkQueue would ask for the same item
      // again without end.
      m_revokeQueue.RemoveAt(0);
      break;
    case TRADE_TRANSACT_SUBMIT:
      if (success) m_tradeState = TRADE_STATE_SUBMITTED;
      break;
    case TRADE_TRANSACT_CHANGE:
      if (success) m_tradeState = TRADE_STATE_COMPOSING;
      break;
    default:
      ErrAssert("No valid case for switch variable 'm_tradeTransaction'", __FILE__, __LINE__);
  }
  // Cleared before WorkQueue runs, because its loop and BeginTransaction both require that nothing
  // is pending.
  m_tradeTransaction = TRADE_TRANSACT_NONE;
  // CloseAfterCancel destroys the window, so nothing of this object may be touched after it; false
  // passes that on to the caller.
  if (m_tradeState == TRADE_STATE_CANCELLED) {
    CloseAfterCancel();
    return false;
  }
  WorkQueue();
  // WorkQueue may just have sent the next request. The controls then stay disabled until its
  // answer.
  if (!m_revokeQueue.Count() && m_tradeTransaction == TRADE_TRANSACT_NONE) RestoreButtons();
  return true;
}

// Sets the controls to what the present state allows, undoing what BeginTransaction disabled. At
// the prompt only its two buttons exist.
void TradeWindow::RestoreButtons() {
  if (!m_shown) {
    FrameEnable(Child(GM_TRADE_CHILD_BTN_VIEW), 1);
    FrameEnable(Child(GM_TRADE_CHILD_BTN_DECLINE), 1);
    return;
  }
  const FrameId modify = Child(GM_TRADE_CHILD_BTN_MODIFY);
  switch (m_tradeState) {
    case TRADE_STATE_COMPOSING:
      CtlBtnSetText(modify, TextEncode(GM_TRADE_TEXT_SUBMIT));
      break;
    case TRADE_STATE_SUBMITTED:
    case TRADE_STATE_ACCEPTED:
      CtlBtnSetText(modify, TextEncode(GM_TRADE_TEXT_MODIFY));
      break;
    default:
      CtlBtnSetText(modify, u"");
      break;
  }
  // The player's items and gold can be changed only while composing. A submitted offer has to be
  // reopened with the modify button first.
  const bool composing = m_tradeState == TRADE_STATE_COMPOSING;
  Send(Child(GM_TRADE_CHILD_CART_PLAYER), GM_TRADE_CART_MSG_READ_ONLY, composing ? 0 : 1);
  FrameEnable(Child(GM_TRADE_CHILD_GOLD_EDIT_PLAYER), composing ? 1 : 0);
  FrameEnable(Child(GM_TRADE_CHILD_BTN_CANCEL), 1);
  FrameEnable(modify, 1);
  // Accepting needs both offers on the table: the player's own submitted and the partner's not
  // withdrawn.
  FrameEnable(Child(GM_TRADE_CHILD_BTN_ACCEPT),
              m_tradeState == TRADE_STATE_SUBMITTED && PartnerSubmitted() ? 1 : 0);
}

// ------------------------------------------------------------ the end

void TradeWindow::EndShownTrade() {
  // A window still at its prompt has not given the trade client a partner name, so there is
  // nothing to end.
  if (!m_shown) return;
  TradeCliSetPartnerName(nullptr);
  FrameNotifyParent(m_frameId, GM_TRADE_NOTIFY_ENDED, 0, 0);
}

void TradeWindow::CloseAfterCancel() {
  // The id is copied so that no member is read once the frame is being destroyed.
  const FrameId self = m_frameId;
  EndShownTrade();
  CommCliPrintMessage(GM_TRADE_CHAT_CHANNEL, TextEncode(GM_TRADE_TEXT_BROKEN_OFF));
  FrameDestroy(self);
  UiPlaySound(GM_TRADE_SOUND_CLOSED);
}

void TradeWindow::OnBrokenOff() {
  // The same report as the own cancel's.
  CloseAfterCancel();
}

// Joins the item names and the gold into one coded text in out. The result points into that
// buffer, so it lives only as long as the buffer does; null means there was nothing to name.
const wchar* TradeWindow::OfferList(uint32_t gold, uint32_t count, const TradeItem* items,
                                    TextBuffer* out) const {
  bool any = false;
  for (uint32_t n = 0; n < count; ++n) {
    const uint32_t item = items[n].itemId;
    // An item the item client cannot name is left out of the report.
    if (!ItemCliValidate(item) || !ItemCliHasDetail(item)) continue;
    // Only stackable items carry their quantity in the name. Others are named with different flags
    // and a quantity of 0.
    const bool stack = (ItemCliGetData(item)->flags & GM_TRADE_ITEM_FLAG_STACK) != 0;
    if (any) TextAppendInto(out, GM_TRADE_TEXT_LIST_SEPARATOR);
    TextAppendCodedInto(out, ItemCliGetName(item, stack ? GM_TRADE_NAME_FLAGS_QUANTITY : GM_TRADE_NAME_FLAGS,
                                            stack ? items[n].quantity : 0));
    any = true;
  }
  if (gold) {
    if (any) TextAppendInto(out, GM_TRADE_TEXT_LIST_SEPARATOR);
    TextAppendCodedInto(out, ItemCliFormatCoins(gold, false));
    any = true;
  }
  return any ? out->Ptr() : nullptr;
}

// Reports both sides of a finished trade in the chat and closes the window. The offers are read
// and printed before the frame goes, as the partner's name lives in this object.
void TradeWindow::OnComplete() {
  const FrameId self = m_frameId;
  // Pairs each report's text with the function that reads that side's offer, so one loop body
  // serves both.
  struct Side {
    uint32_t text;
    void (*read)(uint32_t*, uint32_t*, const TradeItem**);
  };
  for (const Side& side : {Side{GM_TRADE_TEXT_PARTNER_GAVE, TradeCliGetPartnerOffer},
                           Side{GM_TRADE_TEXT_PLAYER_GAVE, TradeCliGetOwnOffer}}) {
    uint32_t gold = 0, count = 0;
    const TradeItem* items = nullptr;
    side.read(&gold, &count, &items);
    if (!gold && !count) continue;
    TextBuffer list;
    const wchar* coded = OfferList(gold, count, items, &list);
    // An offer made up only of items that cannot be named gives no text, and its line is left out.
    if (!coded) continue;
    CommCliPrintMessage(GM_TRADE_CHAT_CHANNEL,
                        TextEncodeParams(side.text, TEXT_PARAM_LITERAL_1, Name(),
                                         TEXT_PARAM_SEGMENT_1 + 1, coded, 0));
  }
  TradeCliSetPartnerName(nullptr);
  FrameNotifyParent(self, GM_TRADE_NOTIFY_ENDED, 0, 0);
  FrameDestroy(self);
  UiPlaySound(GM_TRADE_SOUND_COMPLETE);
}

// ------------------------------------------------------------ messages

void TradeWindow::OnQueryClose(uintptr_t* reply) {
  // The window never closes by itself: the trade is cancelled first.
  if (reply) *reply = 1;
  // A repeated close while a request waits changes nothing. The refusal is already in the reply,
  // and only one request may be pending.
  if (TradeCliIsPending() || m_tradeTransaction != TRADE_TRANSACT_NONE) return;
  // A refused cancel ends at once as a failure, which leaves the state alone and enables the
  // controls again.
  if (!Request(TradeCliCancel(), TRADE_TRANSACT_CANCEL, "cancel")) {
    FinishTransaction(false);
    return;
  }
  // Without an open trade (the trade client was reset while the window
  // stayed) nothing was sent and no answer will come: close at once.
  if (!TradeCliIsPending()) FinishTransaction(true);
}

// Turns the children's notifications into requests. The buttons that send one are ignored while
// another is pending, whereas items removed from the cart are always queued, because the cart has
// already let them go.
void TradeWindow::OnChildNotify(const FrameNotifyRecord* rec) {
  if (!rec) return;
  // Both sides are asked: the trade client may have a request in flight that this window did not
  // start.
  const bool busy = TradeCliIsPending() || m_tradeTransaction != TRADE_TRANSACT_NONE;
  switch (rec->childCode) {
    case GM_TRADE_CHILD_BTN_MODIFY:
      if (rec->code != 6 || busy) return;
      switch (m_tradeState) {
        case TRADE_STATE_COMPOSING: {
          uint32_t gold = 0;
          // The offered gold is read only at this moment, so changes made while composing need no
          // request of their own.
          FrameSendMessage(Child(GM_TRADE_CHILD_GOLD_EDIT_PLAYER), GM_GOLD_EDIT_MSG_GET_VALUE, nullptr, &gold);
          if (!Request(TradeCliSubmitOffer(gold), TRADE_TRANSACT_SUBMIT, "submit offer")) FinishTransaction(false);
          return;
        }
        case TRADE_STATE_SUBMITTED:
          if (!Request(TradeCliRetractOffer(), TRADE_TRANSACT_CHANGE, "change offer")) FinishTransaction(false);
          return;
        // Leaving the accepted state takes the request that withdraws the acceptance, not the one
        // that reopens a submitted offer.
        case TRADE_STATE_ACCEPTED:
          if (!Request(TradeCliAccept(), TRADE_TRANSACT_UNACCEPT, "withdraw acceptance"))
            FinishTransaction(false);
          return;
        default:
          return;
      }
    case GM_TRADE_CHILD_BTN_CANCEL:
    case GM_TRADE_CHILD_BTN_DECLINE:
      // Both buttons go through the normal close, so OnQueryClose sends the cancel and the window
      // stays until that is answered.
      if (rec->code == 6) FrameClose(m_frameId);
      return;
    case GM_TRADE_CHILD_BTN_ACCEPT:
      if (rec->code == 6 && !busy) AcceptWithWarning();
      return;
    case GM_TRADE_CHILD_CART_PLAYER:
      if (rec->code == GM_TRADE_CART_NOTIFY_ADDED) {
        if (busy) {
          // The cart has already taken the item in. With no request possible now, it is put out
          // again so the cart does not show something that was never offered.
          Send(Child(GM_TRADE_CHILD_CART_PLAYER), GM_TRADE_CART_MSG_REMOVE_LAST, 0);
          return;
        }
        // Noted before the request, because a refusal ends the transaction straight away and
        // FinishTransaction reads these two fields.
        m_addItem = uint32_t(rec->value1);
        m_addItemGone = false;
        if (!Request(TradeCliAddItem(m_addItem, uint32_t(rec->value2)), TRADE_TRANSACT_ADD_ITEM, "add item"))
          FinishTransaction(false);
      } else if (rec->code == GM_TRADE_CART_NOTIFY_REMOVED) {
        // The trade is ending and its offer can no longer change, so an item leaving the cart now
        // is not a wish to take it back.
        if (m_tradeState == TRADE_STATE_COMPLETING) return;
        const auto item = uint32_t(rec->value1);
        // The take-back is queued behind the pending add. The mark keeps a failed add from
        // removing the last item of the cart, which would now be a different one.
        if (m_tradeTransaction == TRADE_TRANSACT_ADD_ITEM && item == m_addItem) m_addItemGone = true;
        m_revokeQueue.Add(item);
        WorkQueue();
      }
      return;
    case GM_TRADE_CHILD_GOLD_EDIT_PLAYER: {
      if (rec->code != GM_GOLD_EDIT_NOTIFY_VALUE) return;
      // While composing, the gold is read again at submission, so only an offer already sent can
      // be out of date.
      if (m_tradeState != TRADE_STATE_SUBMITTED && m_tradeState != TRADE_STATE_ACCEPTED) return;
      // Whatever waits in the queue will reopen the offer anyway, so a second entry would add
      // nothing.
      if (m_revokeQueue.Count()) return;
      uint32_t offered = 0;
      TradeCliGetOwnOffer(&offered, nullptr, nullptr);
      // Only a drop matters. With 500 offered, a value of 500 or 600 leaves the offer standing,
      // while 400 queues its reopening.
      if (uint32_t(rec->value1) >= offered) return;
      m_revokeQueue.Add(0);
      WorkQueue();
      return;
    }
    case GM_TRADE_CHILD_WARNING:
      // The state is checked again here because another request may have begun while the dialog
      // was open.
      if (rec->code == DLG_MSG_NOTIFY_BTN6 && m_tradeTransaction == TRADE_TRANSACT_NONE &&
          !TradeCliIsPending()) {
        if (!Request(TradeCliReadyToAccept(), TRADE_TRANSACT_ACCEPT, "accept")) FinishTransaction(false);
      }
      return;
    case GM_TRADE_CHILD_BTN_VIEW:
      if (rec->code == 6 && m_tradeState == TRADE_STATE_NONE) ViewRequest();
      return;
    default:
      return;
  }
}

// Handles the trade client's notices. Several branches can destroy the window, so each returns
// without touching a member afterwards.
void TradeWindow::OnNotice(uint32_t id, const void* param) {
  switch (id) {
    case TRADE_NOTICE_ENDED_RESULT:
      OnBrokenOff();
      return;
    case TRADE_NOTICE_PARTNER_GOLD:
      // The flag is kept even at the prompt. CreateTradeChildren reads it when the player opens
      // the trade later.
      m_partnerFlags |= GM_TRADE_PARTNER_SUBMITTED;
      if (m_shown) {
        FrameEnable(Child(GM_TRADE_CHILD_BTN_ACCEPT), m_tradeState == TRADE_STATE_SUBMITTED ? 1 : 0);
        RefreshPartnerView();
      }
      return;
    case TRADE_NOTICE_ENDED:
      OnComplete();
      return;
    case TRADE_NOTICE_6:
      CommCliPrintMessage(GM_TRADE_CHAT_CHANNEL,
                          TextEncodeParams(GM_TRADE_TEXT_NOTICE_6, TEXT_PARAM_LITERAL_1, Name(), 0));
      return;
    case TRADE_NOTICE_PARTNER_CLEARED:
      // The changed flag outlives the next submission, which is how the warning appears beside the
      // new offer.
      m_partnerFlags = (m_partnerFlags & ~GM_TRADE_PARTNER_SUBMITTED) | GM_TRADE_PARTNER_CHANGED;
      if (m_shown) {
        // An acceptance applied to the offer just withdrawn, so it lapses. The player's own offer
        // stays submitted and waits for the partner's next one.
        if (m_tradeState == TRADE_STATE_ACCEPTED) m_tradeState = TRADE_STATE_SUBMITTED;
        RefreshPartnerView();
        SetModifyingText();
        FrameEnable(Child(GM_TRADE_CHILD_BTN_ACCEPT), 0);
      }
      return;
    case TRADE_NOTICE_RESULT_3:
      // From here on WorkQueue clears its queue and removals from the cart are ignored. Send skips
      // the cart and the gold edit if the window is still at its prompt.
      m_tradeState = TRADE_STATE_COMPLETING;
      Send(Child(GM_TRADE_CHILD_CART_PLAYER), GM_TRADE_CART_MSG_LOCK, 1);
      Send(Child(GM_TRADE_CHILD_GOLD_EDIT_PLAYER), GM_GOLD_EDIT_MSG_SUBSCRIBE, 0);
      return;
    case TRADE_NOTICE_STATUS:
      if (param) m_partnerCount = static_cast<const TradeNoticeValue*>(param)->value;
      if (m_shown && !PartnerSubmitted()) SetModifyingText();
      return;
    case TRADE_NOTICE_REFUSED:
    case TRADE_NOTICE_DONE:
      // Both notices answer whichever transaction is pending; only the success differs.
      FinishTransaction(id == TRADE_NOTICE_DONE);
      return;
    default:
      return;
  }
}

bool TradeWindow::OnFrameMsg(const FrameMsgHeader* hdr, void* param, void* reply, uintptr_t* result) {
  *result = 0;
  // Answered before the instance lookup, since it concerns the class and needs no window object.
  if (hdr->msgId == FRAME_MSG_CLASS_INFO) {
    *static_cast<FrameClassInfo*>(param)->baseProc = CtlDefDlgProc;
    return true;
  }
  // Messages below this bound are left to the caller by returning false. From here on each message
  // counts as handled, with a result of 0.
  if (hdr->msgId < FRAME_MSG_EX) return false;
  TradeWindow* s = (hdr->param && *hdr->param) ? UiCtlInstanceGet<TradeWindow>(hdr) : nullptr;
  // A message that arrives before the object exists or after it is gone is swallowed.
  if (!s) return true;
  switch (hdr->msgId) {
    case GM_TRADE_MSG_REDECODE:
      if (const FrameId view = s->Child(GM_TRADE_CHILD_BTN_VIEW))
        CtlBtnSetText(view, TextEncode(GM_TRADE_TEXT_VIEW));
      return true;
    case GM_TRADE_MSG_IS_RUNNING:
      if (reply) *static_cast<uint32_t*>(reply) = s->m_tradeState != TRADE_STATE_NONE ? 1 : 0;
      return true;
    case GM_TRADE_MSG_GET_PARTNER:
      if (reply) *static_cast<uint32_t*>(reply) = s->m_partner;
      return true;
    case GM_TRADE_MSG_GET_STATE:
      if (reply)
        *static_cast<GmTradeStateInfo*>(reply) = {s->m_tradeState, s->m_tradeTransaction, s->m_partnerFlags,
                                                  s->m_revokeQueue.Count()};
      return true;
    default:
      // The notices registered in OnCreate arrive as frame messages under their own ids; OnNotice
      // ignores ids it does not know.
      s->OnNotice(hdr->msgId, param);
      return true;
  }
}

// ------------------------------------------------------------ layout

// The arrangement of the children in a client area of the given size (y grows
// upward: rows are placed from the top); places them when asked and returns
// the size it needs. Hidden children take no room.
Vec2 TradeWindow::Arrange(float width, float height, bool place) const {
  const float gap = FrameGetFontHeight(m_frameId) * 0.5f;
  auto shown = [&](int32_t code) -> FrameId {
    const FrameId child = Child(code);
    return child && FrameIsShown(child) ? child : 0;
  };
  auto measure = [&](FrameId child, float limit) -> Vec2 {
    return child ? FrameCalcSize(child, {limit, FRAME_SIZE_UNLIMITED}) : Vec2{0, 0};
  };
  // Positions are counted from the top, while frames want y from the bottom. In a height of 100, a
  // child 20 high at top 10 gets y = 100 - 10 - 20 = 70. When only measuring, nothing is moved.
  auto set = [&](FrameId child, float x, float top, float w, float h) {
    if (place && child) FrameSetRect(child, {x, height - top - h}, {w, h});
  };
  float top = 0, need = 0;
  bool first = true;
  // A section of the given height begins below the last, half a font height
  // apart.
  auto section = [&](float h) {
    if (!first) top += gap;
    first = false;
    const float at = top;
    top += h;
    return at;
  };
  // The prompt has its own arrangement: the text across the full width, then the two buttons side
  // by side.
  if (!m_shown) {
    const FrameId prompt = shown(GM_TRADE_CHILD_TXT_PROMPT);
    const Vec2 text = measure(prompt, width);
    if (prompt) set(prompt, 0, section(text.y), width, text.y);
    const FrameId decline = shown(GM_TRADE_CHILD_BTN_DECLINE), view = shown(GM_TRADE_CHILD_BTN_VIEW);
    const float bh = std::max(measure(decline, GM_TRADE_BUTTON_W).y, measure(view, GM_TRADE_BUTTON_W).y);
    if (decline || view) {
      const float at = section(bh);
      // Centres the pair by starting one button width left of the middle. The lower bound of 0
      // keeps the first button inside a window narrower than the pair.
      const float left = std::max(0.0f, width * 0.5f - GM_TRADE_BUTTON_W);
      set(decline, left, at, GM_TRADE_BUTTON_W, bh);
      set(view, left + GM_TRADE_BUTTON_W, at, GM_TRADE_BUTTON_W, bh);
    }
    need = std::max(text.x, 2 * GM_TRADE_BUTTON_W);
    return {need, top};
  }
  // A row of a text at the left and a control at the right (the gold edit
  // at its own size).
  auto row = [&](int32_t textCode, int32_t rightCode, float least) {
    const FrameId text = shown(textCode), right = shown(rightCode);
    if (!text && !right) return;
    const Vec2 r = !right ? Vec2{0, 0}
                   : rightCode == GM_TRADE_CHILD_GOLD_EDIT_PLAYER ? Vec2{GM_TRADE_GOLD_EDIT_W, GM_TRADE_GOLD_EDIT_H}
                                                                  : measure(right, width);
    // The text is measured in what the right control leaves over, so a long name wraps instead of
    // running under the gold. In a width of 300 with a control of 80, it gets 220.
    const Vec2 t = measure(text, std::max(0.0f, width - r.x));
    const float h = std::max({least, t.y, r.y});
    const float at = section(h);
    set(text, 0, at, std::max(0.0f, width - r.x), h);
    set(right, width - r.x, at, r.x, h);
    // Uses the measured widths and not the width given, so the answer is the room the contents
    // need and not what was offered.
    need = std::max(need, t.x + r.x);
  };
  auto full = [&](FrameId child) {
    if (!child) return;
    const Vec2 size = measure(child, width);
    const float at = section(size.y);
    set(child, 0, at, width, size.y);
    need = std::max(need, size.x);
  };
  row(GM_TRADE_CHILD_TXT_PARTNER_OFFER, GM_TRADE_CHILD_GOLD_PARTNER, GM_TRADE_ROW_MIN_H);
  full(shown(GM_TRADE_CHILD_TXT_PARTNER_MODIFYING));
  if (const FrameId cart = shown(GM_TRADE_CHILD_CART_PARTNER)) {
    const Vec2 size = measure(cart, width);
    const float at = section(size.y);
    set(cart, 0, at, width, size.y);
    need = std::max(need, size.x);
    // The warning lies over the cart's top.
    if (const FrameId warn = shown(GM_TRADE_CHILD_TXT_WARN_MODIFIED)) {
      // The warning's height is cut to the cart's and adds nothing to top or need, so showing it
      // does not resize the window.
      const Vec2 w = measure(warn, width);
      set(warn, 0, at, width, std::min(w.y, size.y));
    }
  } else if (const FrameId warn = shown(GM_TRADE_CHILD_TXT_WARN_MODIFIED)) {
    full(warn);
  }
  row(GM_TRADE_CHILD_TXT_PLAYER_OFFER, GM_TRADE_CHILD_GOLD_EDIT_PLAYER, 0);
  full(shown(GM_TRADE_CHILD_CART_PLAYER));
  const FrameId cancel = shown(GM_TRADE_CHILD_BTN_CANCEL), modify = shown(GM_TRADE_CHILD_BTN_MODIFY),
                accept = shown(GM_TRADE_CHILD_BTN_ACCEPT);
  if (cancel || modify || accept) {
    const Vec2 a = measure(accept, width);
    // The accept button may grow with its text, while cancel and modify keep the fixed width. It
    // sits at the right edge, away from the other two.
    const float aw = std::max(a.x, GM_TRADE_BUTTON_W);
    const float bh = std::max({measure(cancel, GM_TRADE_BUTTON_W).y, measure(modify, GM_TRADE_BUTTON_W).y, a.y});
    const float at = section(bh);
    set(cancel, 0, at, GM_TRADE_BUTTON_W, bh);
    set(modify, GM_TRADE_BUTTON_W, at, GM_TRADE_BUTTON_W, bh);
    set(accept, width - aw, at, aw, bh);
    // At this width the accept button just touches the modify button; any narrower and they would
    // overlap.
    need = std::max(need, 2 * GM_TRADE_BUTTON_W + aw);
  }
  return {need, top};
}

// Runs the same arrangement as OnMeasure, this time placing the children, so the measured size and
// the layout cannot drift apart.
void TradeWindow::OnResized(const FrameMsgRemeasured* msg) {
  if (msg) Arrange(msg->clientWidth, msg->clientHeight, true);
}

void TradeWindow::OnMeasure(const FrameMsgMeasure* msg) {
  if (!msg || !msg->result) return;
  *msg->result = Arrange(msg->width, msg->height, false);
}

}  // namespace

uintptr_t GmTradeFrameProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return UiCtlInstanceFrameProc<TradeWindow>(hdr, param, reply);
}
