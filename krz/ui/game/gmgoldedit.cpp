// The gold edit and the storage limits (see gmgoldedit.h).
#include "krz/ui/game/gmgoldedit.h"

#include <algorithm>
#include <cstdio>

#include "base/rtl/assert.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/str.h"
#include "engine/controls/ctldef.h"
#include "engine/controls/ctledit.h"
#include "engine/controls/ctlinstance.h"
#include "engine/controls/ctlscroll.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frform.h"
#include "engine/frame/frimglist.h"
#include "engine/frame/frkey.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frtip.h"
#include "engine/text/text.h"
#include "krz/item/itemcli.h"
#include "krz/item/itemnotice.h"
#include "krz/ui/controls/uictlbtn.h"
#include "krz/ui/controls/uictleditbox.h"
#include "krz/ui/uitip.h"

namespace {

// Lets the player enter a coin amount through a platinum and a gold box with a spinner each, and
// works out how much may move between character and storage. One value, m_value, is the truth and
// the boxes only mirror it. Typing and spinning change it within the minimum and maximum, and the
// parent hears of a change through a notification. With a limit style the maximum follows the
// player's gold; otherwise the owner sets it. The maximum starts at 0, so without a limit style it
// has to be set before a value can hold.
constexpr uint32_t kEditStyles = 0x800000;
// The edits' character limits with the terminator: three gold digits, four
// platinum digits.
constexpr uint32_t kGoldChars = 4, kPlatinumChars = 5;
constexpr uint32_t kArtCoins = 122674;
constexpr ImgDims kCoinImage{32, 32}, kCoinArt{64, 32};
constexpr uint32_t kCoinTexOp = 7, kCoinLayerValue = 18, kCoinImages = 2;
constexpr uint32_t kImagePlatinum = 0, kImageGold = 1;
constexpr uint32_t kTipGold = 765, kTipPlatinum = 766;
constexpr uint32_t kIconLayer = 5;
// A number's text: ten digits and the terminator hold every 32-bit value.
constexpr unsigned kNumberChars = 11;
// The user data an edit keeps: the number it shows, or none yet.
constexpr uintptr_t kNoNumber = ~uintptr_t(0);

// Zero while there is no inventory agent, which also makes the limits built on it zero.
uint32_t Carried() { return ItemCliGetInventoryAgent() ? ItemCliGetGold() : 0; }
uint32_t Stored() { return ItemCliGetInventoryAgent() ? ItemCliGetGoldStorage() : 0; }

// A coin icon of the edit: its image over its rectangle.
struct CoinIcon {
  HandleRec* list;
  uint32_t image;
};
uintptr_t CoinIconProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  // The frame's parameter slot holds the instance. It is null before creation and after
  // destruction, so the cases below check it.
  auto* icon = hdr->param ? reinterpret_cast<CoinIcon*>(*hdr->param) : nullptr;
  switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
      const auto* create = reinterpret_cast<const CoinIcon*>(*static_cast<const uintptr_t*>(param));
      ASSERTMSG(create && create->list, "createParam");
      *hdr->param = reinterpret_cast<uintptr_t>(new CoinIcon{HandleDuplicate(create->list), create->image});
      break;
    }
    case FRAME_MSG_DESTROY:
      if (icon) {
        // The image list reference goes before the record that holds it, and the slot is cleared
        // so that a late message finds no instance.
        HandleClose(icon->list);
        delete icon;
        *hdr->param = 0;
      }
      break;
    case FRAME_MSG_PAINT: {
      const auto* paint = static_cast<const FrameMsgPaint*>(param);
      // Adds the image only when its layer's bit, 1 << 5, is in the invalid mask.
      if (icon && (paint->invalid & (1u << kIconLayer)))
        FrameContentAddImage(hdr->frameId, paint->clientRect, icon->list, icon->image, kIconLayer,
                             nullptr);
      break;
    }
    default:
      break;
  }
  return FrameDefProc(hdr, param, reply);
}

// The edit itself. m_value is meant to stay between m_minimum and m_maximum, and m_writing tells
// the class's own text changes from the player's.
class GmGoldEdit : public CtlInstance {
 public:
  static FrameProc Base() { return CtlDefProc; }

  void OnCreate(const FrameMsgHeader* hdr, uintptr_t createParam) {
    (void)hdr;
    (void)createParam;
    Edit(GM_GOLD_EDIT_CHILD_GOLD, u"EditGold", kGoldChars);
    Edit(GM_GOLD_EDIT_CHILD_PLATINUM, u"EditPlat", kPlatinumChars);
    wchar path[FILE_ID_MAX_PATH];
    FileIdToPath(kArtCoins, path);
    // Created before the Icon calls, since each icon duplicates this list while it is being
    // created.
    m_coins = FrameImageListCreateFromArt(0, kCoinTexOp, kCoinLayerValue, kCoinImage, kCoinArt, path,
                                          kCoinImages);
    Icon(GM_GOLD_EDIT_CHILD_GOLD_ICON, u"IconGold", kImageGold, kTipGold);
    Icon(GM_GOLD_EDIT_CHILD_PLATINUM_ICON, u"IconPlat", kImagePlatinum, kTipPlatinum);
    Spin(GM_GOLD_EDIT_CHILD_SPIN_GOLD, u"SpinGold");
    Spin(GM_GOLD_EDIT_CHILD_SPIN_PLATINUM, u"SpinPlat");
    FrameSetForm(m_frameId, u"GmGoldEdit");
    // A limit style gives the edit its maximum at once. Later changes come in only after the owner
    // has sent the subscribe message.
    if (LimitStyles()) UpdateMaximum();
    // Forced, so both boxes carry text from the start, whatever the user data says.
    Display(true);
  }
  void OnDestroy(const FrameMsgHeader* hdr) {
    (void)hdr;
    HandleCloseSafe(m_coins);
    m_coins = nullptr;
  }

  bool OnMessage(const FrameMsgHeader* hdr, void* param, void* reply, uintptr_t* result) {
    switch (hdr->msgId) {
      case GM_GOLD_EDIT_MSG_SUBSCRIBE:
        // The parameter itself is the flag, not a pointer to one: nonzero subscribes, zero
        // unsubscribes.
        Subscribe(reinterpret_cast<uintptr_t>(param) != 0);
        break;
      case GM_GOLD_EDIT_MSG_GET_VALUE:
        *static_cast<uint32_t*>(reply) = m_value;
        break;
      case GM_GOLD_EDIT_MSG_GET_MAXIMUM:
        *static_cast<uint32_t*>(reply) = m_maximum;
        break;
      case GM_GOLD_EDIT_MSG_SET_VALUE:
        ASSERTMSG(param, "data");
        SetValue(*static_cast<const uint32_t*>(param));
        break;
      case GM_GOLD_EDIT_MSG_CLAMP:
        // Setting the value to itself runs it through the limits again, and the parent is told
        // only if that moved it.
        SetValue(m_value);
        break;
      case GM_GOLD_EDIT_MSG_SET_MAXIMUM:
        ASSERTMSG(param, "data");
        SetMaximum(*static_cast<const uint32_t*>(param));
        break;
      case GM_GOLD_EDIT_MSG_SET_MINIMUM:
        ASSERTMSG(param, "data");
        m_minimum = *static_cast<const uint32_t*>(param);
        // A higher minimum can lift the current value, so the value is clamped again right away.
        SetValue(m_value);
        break;
      case ITEM_NOTICE_COINS:
      case ITEM_NOTICE_STORAGE_COINS:
        // The notice's contents are ignored; the limit is worked out again from the item client,
        // as it may depend on both amounts.
        UpdateMaximum();
        break;
      case FRAME_MSG_ENABLE:
        // When the edit is disabled, a box that has the keyboard focus gives it up, so typing
        // can't go on into it.
        if (!reinterpret_cast<uintptr_t>(param)) {
          for (int32_t code : {GM_GOLD_EDIT_CHILD_GOLD, GM_GOLD_EDIT_CHILD_PLATINUM})
            if (FrameHasFocus(FrameGetChild(m_frameId, code))) FrameSetFocus(0);
        }
        return false;
      case FRAME_MSG_NOTIFY:
        OnNotify(*static_cast<const FrameNotifyRecord*>(param));
        return false;
      default:
        return false;
    }
    *result = 0;
    return true;
  }

 private:
  uint32_t LimitStyles() const {
    return FrameTestStyles(m_frameId, GM_GOLD_EDIT_STYLE_DEPOSIT | GM_GOLD_EDIT_STYLE_WITHDRAW |
                                          GM_GOLD_EDIT_STYLE_CARRIED);
  }

  void Edit(int32_t code, const wchar* name, uint32_t chars) {
    // The box starts with no number recorded, and its character limit counts the terminator: 4
    // leaves room for 999.
    const FrameId edit = FrameCreate(m_frameId, kEditStyles, code, UiCtlEditProc, 0, name);
    CtlEditSetMaxChars(edit, chars);
    FrameSetUserData(edit, kNoNumber);
  }
  void Icon(int32_t code, const wchar* name, uint32_t image, uint32_t tip) {
    const CoinIcon create{m_coins, image};
    const FrameId icon =
        FrameCreate(m_frameId, 0, code, CoinIconProc, reinterpret_cast<uintptr_t>(&create), name);
    FrameSetMouseFlags(icon, FRAME_MOUSE_FLAG_OVER, ~0u);
    const wchar* coded = TextEncode(tip);
    FrameSetTip(icon, 0, UiTipTextProc, coded, StrBytes(coded));
  }
  void Spin(int32_t code, const wchar* name) {
    const FrameId spin = FrameCreate(m_frameId, 0, code, UiCtlScrollProc, 0, name);
    // The range stays at {0, 1} because the spinner's position is not used; OnNotify looks only at
    // its line steps.
    CtlScrollSetRange(spin, {0, 1});
  }

  // Without a limit style there is nothing to follow and this does nothing. Carried gold matters
  // to each limit style, storage only to deposit and withdraw. Subscribing does not recompute the
  // maximum; the next notice does.
  void Subscribe(bool on) {
    const uint32_t styles = LimitStyles();
    if (!styles) return;
    const bool storage = styles & (GM_GOLD_EDIT_STYLE_DEPOSIT | GM_GOLD_EDIT_STYLE_WITHDRAW);
    if (on) {
      FrameRegisterMessage(m_frameId, ITEM_NOTICE_COINS);
      if (storage) FrameRegisterMessage(m_frameId, ITEM_NOTICE_STORAGE_COINS);
    } else {
      FrameUnregisterMessage(m_frameId, ITEM_NOTICE_COINS);
      if (storage) FrameUnregisterMessage(m_frameId, ITEM_NOTICE_STORAGE_COINS);
    }
  }

  // Writes a number into an edit unless it shows it already.
  void Write(int32_t code, uint32_t number, bool force) {
    const FrameId edit = FrameGetChild(m_frameId, code);
    // Skipping an unchanged number leaves the box's text alone. Callers must pass force when the
    // text may differ from the recorded number.
    if (!force && FrameGetUserData(edit) == number) return;
    FrameSetUserData(edit, number);
    wchar text[kNumberChars];
    char digits[kNumberChars];
    const int n = std::snprintf(digits, sizeof digits, "%u", number);
    ASSERTMSG(n > 0 && unsigned(n) < kNumberChars, "charsWritten != (unsigned)-1");
    // Copies n + 1 characters, so the terminator comes along; 4294967295 is ten digits and fills
    // the buffer exactly.
    for (int i = 0; i <= n; ++i) text[i] = wchar(digits[i]);
    // The flag makes OnNotify ignore a change reported while the text is being set, which would
    // otherwise be read back as typed input.
    m_writing = true;
    CtlEditSetText(edit, text);
    m_writing = false;
  }

  void Display(bool force) {
    // The cap limits only the number shown; m_value keeps the full amount.
    Write(GM_GOLD_EDIT_CHILD_PLATINUM, std::min(m_value / 1000, GM_GOLD_EDIT_PLATINUM_SHOWN_MAX), force);
    Write(GM_GOLD_EDIT_CHILD_GOLD, m_value % 1000, force);
  }

  // The minimum is applied last, so it wins if the limits cross: maximum 5 and minimum 10 give 10.
  uint32_t Clamped(uint32_t value) const { return std::max(std::min(value, m_maximum), m_minimum); }

  // Clamps, updates the boxes, then tells the parent, so a parent that asks for the value in its
  // handler gets the new one.
  void SetValue(uint32_t value) {
    const uint32_t old = m_value;
    m_value = Clamped(value);
    Display(false);
    if (m_value != old) FrameNotifyParent(m_frameId, GM_GOLD_EDIT_NOTIFY_VALUE, m_value, 0);
  }

  void SetMaximum(uint32_t maximum) {
    // The value is clamped even if the maximum stays the same, but the parent hears of the maximum
    // only when it really changes. The value notification, if there is one, comes before the
    // maximum's.
    const bool changed = maximum != m_maximum;
    m_maximum = maximum;
    SetValue(m_value);
    if (!changed) return;
    FrameNotifyParent(m_frameId, GM_GOLD_EDIT_NOTIFY_MAXIMUM, m_maximum, 0);
    // The limits now cross and the value stands at the minimum, above what is allowed; the parent
    // gets its own notification for that.
    if (m_maximum < m_minimum) FrameNotifyParent(m_frameId, GM_GOLD_EDIT_NOTIFY_BELOW_MIN, 0, 0);
  }

  // Deposit comes before withdraw and withdraw before carried if several styles are set.
  void UpdateMaximum() {
    const uint32_t styles = LimitStyles();
    if (styles & GM_GOLD_EDIT_STYLE_DEPOSIT)
      SetMaximum(GmGoldGetAddable());
    else if (styles & GM_GOLD_EDIT_STYLE_WITHDRAW)
      SetMaximum(GmGoldGetWithdrawable());
    else if (styles & GM_GOLD_EDIT_STYLE_CARRIED)
      SetMaximum(Carried());
  }

  // The typed number of an edit: its digits as an unsigned decimal number,
  // saturating at the 32-bit maximum.
  uint32_t Typed(FrameId edit) const {
    // Reading stops at the first character that is not a digit, so an empty box counts as 0. The
    // zeroed buffer ends the loop even if no text was written.
    wchar text[kNumberChars] = {};
    CtlEditGetText(edit, text, kNumberChars);
    uint64_t number = 0;
    for (const wchar* c = text; *c >= u'0' && *c <= u'9'; ++c)
      number = std::min<uint64_t>(number * 10 + uint64_t(*c - u'0'), UINT32_MAX);
    return uint32_t(number);
  }

  void OnNotify(const FrameNotifyRecord& notify) {
    const int32_t code = notify.childCode;
    if (code == GM_GOLD_EDIT_CHILD_GOLD || code == GM_GOLD_EDIT_CHILD_PLATINUM) {
      // Enter and Escape both just leave the box; the value is already up to date, as it follows
      // each change.
      if (notify.code == CTL_EDIT_NOTIFY_ENTER || notify.code == CTL_EDIT_NOTIFY_ESCAPE) {
        FrameSetFocus(0);
        return;
      }
      // Changes made by Write itself stop here.
      if (notify.code != CTL_EDIT_NOTIFY_CHANGED || m_writing) return;
      // The typed box replaces its own part and the other part stays: at 12345, platinum 7 gives 7
      // * 1000 + 345 = 7345, and gold 9 gives 9 + 12000 = 12009. The candidate is 64 bits wide so
      // that the multiplication can't wrap.
      const uint32_t number = Typed(notify.childId);
      uint64_t candidate;
      if (code == GM_GOLD_EDIT_CHILD_PLATINUM)
        candidate = uint64_t(number) * 1000 + m_value % 1000;
      else
        candidate = uint64_t(number) + uint64_t(m_value / 1000) * 1000;
      if (candidate >= m_minimum && candidate <= m_maximum) {
        const uint32_t old = m_value;
        m_value = uint32_t(candidate);
        // Records what the player's text stands for without rewriting it, so typing goes on
        // undisturbed and a later Display leaves the box alone.
        FrameSetUserData(notify.childId, number);
        if (m_value != old) FrameNotifyParent(m_frameId, GM_GOLD_EDIT_NOTIFY_VALUE, m_value, 0);
      } else {
        // An entry outside the limits is refused, not clamped. Force is needed because the user
        // data still holds the old number while the box shows the rejected one.
        Display(true);
      }
      return;
    }
    if (code == GM_GOLD_EDIT_CHILD_SPIN_GOLD || code == GM_GOLD_EDIT_CHILD_SPIN_PLATINUM) {
      if (notify.code != CTL_SCROLL_NOTIFY_LINE_NEXT && notify.code != CTL_SCROLL_NOTIFY_LINE_PREV) return;
      // The spinners step the whole amount, so gold carries over: one up from 999 gives 1 platinum
      // and 0 gold.
      const uint32_t step = code == GM_GOLD_EDIT_CHILD_SPIN_GOLD ? 1 : 1000;
      // PREV raises the amount and NEXT lowers it.
      const bool up = notify.code == CTL_SCROLL_NOTIFY_LINE_PREV;
      const uint32_t old = m_value;
      m_value = GmGoldEditStep(m_value, step, up, m_minimum, m_maximum);
      Display(false);
      if (m_value != old) FrameNotifyParent(m_frameId, GM_GOLD_EDIT_NOTIFY_VALUE, m_value, 0);
    }
  }

  uint32_t m_value = 0;
  uint32_t m_maximum = 0;
  uint32_t m_minimum = 0;
  bool m_writing = false;
  HandleRec* m_coins = nullptr;
};

}  // namespace

// What the character may deposit: the carried gold, or the room left in storage if that is less.
// With 500 carried and room for 300 the result is 300. The early return keeps the unsigned
// subtraction from wrapping when storage is full.
uint32_t GmGoldAddable(uint32_t carried, uint32_t stored) {
  if (stored >= GM_GOLD_STORAGE_MAX) return 0;
  return std::min(carried, GM_GOLD_STORAGE_MAX - stored);
}

// The mirror case: the stored gold, limited by the room left on the character, and 0 once the
// character is at the carrying limit.
uint32_t GmGoldWithdrawable(uint32_t carried, uint32_t stored) {
  if (carried >= GM_GOLD_CARRIED_MAX) return 0;
  return std::min(stored, GM_GOLD_CARRIED_MAX - carried);
}

uint32_t GmGoldGetAddable() { return GmGoldAddable(Carried(), Stored()); }
uint32_t GmGoldGetWithdrawable() { return GmGoldWithdrawable(Carried(), Stored()); }

uint32_t GmGoldEditStep(uint32_t value, uint32_t step, bool up, uint32_t minimum, uint32_t maximum) {
  uint32_t next;
  if (up)
    next = uint64_t(value) + step > UINT32_MAX ? maximum : value + step;
  else if (value < step)
    return value;
  else
    next = value - step;
  // Other steps end at the limits: from 500 up by 1000 with a maximum of 1200 gives 1200.
  return std::max(std::min(next, maximum), minimum);
}

uintptr_t GmGoldEditProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return CtlInstanceProc<GmGoldEdit>(hdr, param, reply);
}
