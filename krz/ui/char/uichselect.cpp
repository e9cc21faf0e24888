// The character selection screen.
#include "krz/ui/char/uichselect.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#include "base/rtl/assert.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctldroplist.h"
#include "engine/controls/ctltext.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frform.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frtext.h"
#include "engine/text/text.h"
#include "krz/net/cli/gcapi.h"
#include "krz/net/cli/gcresults.h"
#include "krz/pref/prapi.h"
#include "krz/ui/char/uichbanner.h"
#include "krz/ui/char/uichdelete.h"
#include "krz/ui/char/uichinfo.h"
#include "krz/ui/char/uichmodel.h"
#include "krz/ui/char/uichrename.h"
#include "krz/ui/char/uichselector.h"
#include "krz/ui/char/uichsort.h"
#include "krz/ui/char/uichsummary.h"
#include "krz/ui/controls/uictlart.h"
#include "krz/ui/controls/uictlbtn.h"
#include "krz/ui/controls/uictldlg.h"
#include "krz/ui/controls/uictlinstance.h"
#include "krz/ui/controls/uictllist.h"
#include "krz/ui/dialog/dlgnetcancel.h"
#include "krz/ui/uiapi.h"
#include "krz/ui/uicharcreateprep.h"
#include "krz/ui/uierror.h"

// The slot notification's entry is the connection API's character record.
static_assert(offsetof(GcCharacter, summaryBytes) == UI_CH_ENTRY_SUMMARY_COUNT);
// AddSlot hands the record out as raw bytes, to be read through the UI_CH_ENTRY_ offsets. If a
// field moved, names and summaries would be taken from the wrong place, so the build stops
// instead.
static_assert(offsetof(GcCharacter, name) == UI_CH_ENTRY_NAME);
static_assert(offsetof(GcCharacter, summary) == UI_CH_ENTRY_SUMMARY);
static_assert(sizeof(GcCharacter::summary) == UI_CH_ENTRY_SUMMARY_MAX);

namespace {

// Play and create swap styles between their two buttons: 0x620000 is Play's while a character is
// selected and Create's while none is. UpdateButtons shows one pair or the other.
constexpr uint32_t kStylePlay = 0x620000, kStylePlayNoChar = 0x220000, kStyleCreate = 0x220000,
                   kStyleCreateNoChar = 0x620000, kStyleLogout = 0x222000,
                   kStyleEditAccount = 0x220000, kStyleList = 0x300, kStyleSlotCount = 0x4000,
                   kStyleSort = 0x300, kStyleDelete = 0x220002, kStyleRename = 0x220002,
                   kStyleDialog = 48;
constexpr uint32_t kTextLogout = 450, kTextPlay = 451, kTextCreate = 447, kTextEditAccount = 449,
                   kTextSlotCount = 41843, kTextDelete = 448, kTextRename = 87533;
constexpr int32_t kTextStyleSlotCount = 8;
constexpr int32_t kLayerSelector = -1, kLayerSort = 2, kLayerInfo = 1;
constexpr float kFadeSeconds = 0.25f;
constexpr uint32_t kUrlStore = 48;
// Request kinds the cancel dialogs cancel.
constexpr uint32_t kKindPlay = 17, kKindDelete = 12;
// Play codes.
constexpr uint32_t kPlayCodeOk = 0, kPlayCodeRename = 107;
// Result codes of requests.
constexpr uint32_t kResultCodeOk = 0;
// The presence status items: text, status.
constexpr struct {
  // The item's text and the value it carries, which Status() returns. The items are added in this
  // order, and the first, status 1, is both preselected and the fallback.
  uint32_t text, status;
} kStatusItems[] = {{71971, 1}, {71968, 3}, {71969, 2}, {71970, 0}};
// The information pane's background art (nine-slice), drawn 36 units below it.
// The content names no file for it yet: 0 draws nothing until it does.
constexpr uint32_t kInfoArt = 0;
constexpr ImgDims kInfoArtDims{64, 64};
constexpr float kInfoArtBelow = 36;
// Posted result codes.
constexpr uint32_t kResultAccountData = 20, kResultFeatures = 26, kResultSummaryStored = 36;

// Buffers for a name have one character more, so that a name filling all 20 still ends in a zero.
constexpr unsigned kNameChars = 20;    // a character record's name field
constexpr unsigned kSelectedChars = 64;  // the selected name

// The information pane's background, painted under its children.
uintptr_t InfoBackgroundProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->msgId == FRAME_MSG_PAINT) {
    const auto* paint = static_cast<const FrameMsgPaint*>(param);
    FrameRect r = paint->frameRect;
    r.y0 -= kInfoArtBelow;
    if (kInfoArt) UiCtlAddArtBorder(hdr->frameId, r, kInfoArt, kInfoArtDims, 0);
  }
  return FrameDefProc(hdr, param, reply);
}

// One card of the screen. The slot stays -1 until AssignSlots gives one, and a default entry,
// having no name, stands for an empty slot.
struct Entry {
  int32_t slot = -1;
  GcCharacter record{};
  bool Empty() const { return !record.name[0]; }
};

// The summary of a record as the grouped order reads it: 0 readable, 1 not
// (or converted); pvp from a readable one.
int32_t Readable(const GcCharacter& record, bool* pvp) {
  UiChSummary summary;
  bool converted = false;
  // The byte count comes from the server, so it is held against the field before Unpack reads that
  // many bytes.
  const bool ok = record.summaryBytes <= sizeof(record.summary) &&
                  summary.Unpack(record.summaryBytes, record.summary, &converted);
  *pvp = ok && summary.pvp;
  // A converted summary counts as unreadable although its pvp flag may be set; the grouped order
  // looks at the flag in group 0 only.
  return ok && !converted ? 0 : 1;
}

// The screen's state is the selected name, the selected slot and the counts. Rebuild reads the
// characters, orders them and hands each card to the parent and to the selector, then selects
// again. Clicks arrive in OnChildNotify, answers to requests in OnPostedData, and the two pending
// flags decide whether an answer is this screen's. The parent may destroy the screen during a
// notification, so methods that go on afterwards keep the frame id in a local and test it before
// touching a member.
class UiChSelect : public UiCtlInstance {
 public:
  // The children come before Rebuild, which fills the selector and sets the buttons. The messages
  // are registered last, when the list they act on exists.
  void OnCreate(const uintptr_t* createParam) override {
    (void)createParam;
    const FrameId id = m_frameId;
    FrameSetMouseFlags(id, 0, ~0u);
    Button(kStylePlay, UI_CH_SELECT_CHILD_PLAY, kTextPlay, u"Play");
    Button(kStyleCreate, UI_CH_SELECT_CHILD_CREATE, kTextCreate, u"CharCreate");
    Button(kStylePlayNoChar, UI_CH_SELECT_CHILD_PLAY_NO_CHAR, kTextPlay, u"PlayNoChar");
    Button(kStyleCreateNoChar, UI_CH_SELECT_CHILD_CREATE_NO_CHAR, kTextCreate,
           u"CharCreateNoChar");
    Button(kStyleDelete, UI_CH_SELECT_CHILD_DELETE, kTextDelete, u"CharDelete");
    Button(kStyleLogout, UI_CH_SELECT_CHILD_LOGOUT, kTextLogout, u"Logout");
    Button(kStyleEditAccount, UI_CH_SELECT_CHILD_EDIT_ACCOUNT, kTextEditAccount, u"EditAcct");
    Button(kStyleRename, UI_CH_SELECT_CHILD_RENAME, kTextRename, u"CharRename");
    const FrameId status =
        FrameCreate(id, kStyleList, UI_CH_SELECT_CHILD_STATUS, UiCtlDropListProc, 0,
                    u"StatusOverride");
    for (const auto& item : kStatusItems)
      CtlDropListAddItem(status, TextEncode(item.text), item.status);
    CtlDropListSelect(status, 0);
    const FrameId selector =
        FrameCreate(id, 0, UI_CH_SELECT_CHILD_SELECTOR, UiChSelectorFrameProc, 0, u"Selector");
    FrameSetLayer(selector, kLayerSelector);
    const FrameId sort =
        FrameCreate(id, kStyleSort, UI_CH_SELECT_CHILD_SORT, UiChSortFrameProc, 0, u"Sort");
    FrameSetLayer(sort, kLayerSort);
    const FrameId slots = FrameCreate(id, kStyleSlotCount, UI_CH_SELECT_CHILD_SLOT_COUNT,
                                      CtlTextProc, 0, u"SlotCount");
    FrameSetTextStyle(slots, kTextStyleSlotCount);

    // Asked for in territories 0 to 3 only. The banner is not created here but when the store
    // count's result arrives.
    const int32_t territory = GcApiGetAccountTerritory();
    if (territory >= 0 && territory <= 3) GcApiStoreGetCount();

    // With no name selected, Rebuild falls back on the character the connection API finds.
    m_selected[0] = 0;
    // A stored value outside 0 to 2 becomes 0, the slot order, for example 7 or -1.
    const int32_t order = PrefGetEnum(UI_CH_SELECT_PREF_SORT);
    Rebuild(order >= 0 && order < 3 ? uint32_t(order) : 0);
    // Rebuild notifies the parent several times, and the screen may be gone by now.
    if (!FrameIsValid(id)) return;
    FrameFadeOpacity(id, 0, 1, kFadeSeconds, 0);
    // An account with no listed character goes straight to creation. The click takes the button's
    // usual path, so the parent hears of it from OnChildNotify.
    if (!m_characters)
      if (const FrameId create = Child(UI_CH_SELECT_CHILD_CREATE)) {
        FrameSendMessage(create, CTL_BTN_MSG_CLICK, nullptr, nullptr);
        if (!FrameIsValid(id)) return;
      }
    FrameSetForm(id, u"UiCharSelect");
    FrameRegisterMessage(id, UI_CH_SELECT_NOTICE_CONTENT);
    FrameRegisterMessage(id, FRAME_MSG_POSTED_DATA);
  }

  // Each button's state depends on whether the screen is enabled, so all are worked out again;
  // UpdateButtons asks the frame itself, not the argument.
  void OnEnable(uintptr_t enabled) override {
    (void)enabled;
    UpdateButtons();
  }

  // Routes by the child's code first and the notification second, since the same number means
  // different things from different children.
  void OnChildNotify(const FrameNotifyRecord* rec) override {
    if (rec->code == CTL_BTN_NOTIFY_CLICKED && rec->childCode != 0) UiPlaySound(UI_SOUND_CLICK);
    switch (rec->childCode) {
      case UI_CH_SELECT_CHILD_LOGOUT:
        if (rec->code == CTL_BTN_NOTIFY_CLICKED)
          FrameNotifyParent(m_frameId, UI_CH_SELECT_NOTIFY_BACK, 0, 0);
        break;
      case UI_CH_SELECT_CHILD_PLAY:
      case UI_CH_SELECT_CHILD_PLAY_NO_CHAR:
        if (rec->code == CTL_BTN_NOTIFY_CLICKED) Play();
        break;
      case UI_CH_SELECT_CHILD_PURCHASE:
        if (rec->code == UI_CH_BANNER_NOTIFY_CLICKED) UiLaunchUrl(kUrlStore);
        break;
      case UI_CH_SELECT_CHILD_CREATE:
      case UI_CH_SELECT_CHILD_CREATE_NO_CHAR:
        if (rec->code == CTL_BTN_NOTIFY_CLICKED) {
          const FrameId id = m_frameId;
          // The selector's own slot comes first; if it has none, the remembered one is sent. With
          // -1 from the selector and 3 remembered, the parent gets 3.
          const int32_t slot = SelectorSlot();
          FrameNotifyParent(id, UI_CH_SELECT_NOTIFY_CREATE_SLOT,
                            slot < 0 ? m_selectedSlot : uint32_t(slot), 0);
          // Cleared only if the screen outlived the notification. The next Rebuild then chooses
          // the selection afresh.
          if (FrameIsValid(id)) m_selected[0] = 0;
        }
        break;
      case UI_CH_SELECT_CHILD_EDIT_ACCOUNT:
        if (rec->code == CTL_BTN_NOTIFY_CLICKED)
          FrameNotifyParent(m_frameId, UI_CH_SELECT_NOTIFY_ACCOUNT_EDIT, 0, 0);
        break;
      case UI_CH_SELECT_CHILD_SELECTOR:
        // OnSelector reads the notice through value1, so a null one stops here.
        if (rec->code == UI_CH_SELECTOR_NOTIFY_SELECTED && rec->value1) OnSelector(rec);
        break;
      case UI_CH_SELECT_CHILD_SORT:
        // A value past the three orders is neither stored nor used. The order is stored first, so
        // the next screen opens with it.
        if (rec->code == CTL_DROPLIST_NOTIFY_SELECTED && rec->value1 < 3) {
          PrefSetEnum(UI_CH_SELECT_PREF_SORT, int32_t(rec->value1));
          Rebuild(uint32_t(rec->value1));
        }
        break;
      case UI_CH_SELECT_CHILD_PLAY_CANCEL:
        // Only the request is cancelled. The cancel dialog and the pending flag stay until the
        // result arrives and OnPostedData clears both.
        if (rec->code == 7) GcApiCancelRequests(kKindPlay);
        break;
      case UI_CH_SELECT_CHILD_DELETE:
        // The dialog is made for a name, so a click without a selection does nothing.
        if (rec->code == CTL_BTN_NOTIFY_CLICKED && m_selected[0])
          Dialog(UI_CH_SELECT_CHILD_DELETE_DIALOG, UiChDeleteProc);
        break;
      case UI_CH_SELECT_CHILD_RENAME:
        if (rec->code == CTL_BTN_NOTIFY_CLICKED && m_selected[0])
          Dialog(UI_CH_SELECT_CHILD_PAID_RENAME_DIALOG, UiChPaidRenameProc);
        break;
      case UI_CH_SELECT_CHILD_DELETE_DIALOG:
        // The dialog goes right after confirming: the screen stays disabled
        // while the delete request runs.
        if (rec->code == FRAME_NOTIFY_CREATED || rec->code == FRAME_NOTIFY_DESTROYING) {
          // Disabled when the dialog appears. When it goes, the screen is enabled only if no
          // delete was started: after a confirmation the flag is already set, and the screen stays
          // disabled until the result.
          FrameEnable(m_frameId, rec->code == FRAME_NOTIFY_DESTROYING && !m_deletePending);
        } else if (rec->code == UI_CH_DELETE_NOTIFY_CONFIRMED && rec->value1) {
          wchar name[kNameChars + 1] = {};
          // Copied into a local, since the pointer belongs to a dialog about to go and the name is
          // needed after further frame calls.
          StrCopy(name, reinterpret_cast<const wchar*>(rec->value1), kNameChars + 1);
          FrameEnable(m_frameId, 0);
          FrameCreate(m_frameId, 0, UI_CH_SELECT_CHILD_DELETE_CANCEL, DlgNetCancelProc, 0,
                      nullptr);
          // Set before the request, because OnPostedData drops a delete result while the flag is
          // down.
          m_deletePending = true;
          GcApiDeleteCharacter(name);
        }
        break;
      case UI_CH_SELECT_CHILD_PAID_RENAME_DIALOG:
      case UI_CH_SELECT_CHILD_RENAME_DIALOG:
        // Unlike the delete dialog, these stay open during their own request, so the screen can be
        // enabled as soon as one goes.
        if (rec->code == FRAME_NOTIFY_CREATED || rec->code == FRAME_NOTIFY_DESTROYING)
          FrameEnable(m_frameId, rec->code == FRAME_NOTIFY_DESTROYING);
        else if (rec->code == UI_CH_RENAME_NOTIFY_DONE && rec->value1)
          Renamed(*reinterpret_cast<const UiChRenameRecord*>(rec->value1));
        break;
      case UI_CH_SELECT_CHILD_DELETE_CANCEL:
        if (rec->code == 7) GcApiCancelRequests(kKindDelete);
        break;
      default:
        break;
    }
  }

  // Word 0 is the result's code and word 2 its size in bytes. A record is used only if it is
  // whole, and it is copied to a local first.
  void OnPostedData(const FrameMsgPostedData* msg) override {
    const uint32_t code = msg->words[0], bytes = msg->words[2];
    switch (code) {
      case kResultAccountData:
      case kResultFeatures:
        Refresh();
        break;
      case GC_RESULT_CODE_PLAY_CHARACTER: {
        // Only the answer to this screen's own request (the creation pane's
        // name check posts the same code), and only a whole record.
        if (!m_playPending) break;
        // A refused record changes nothing: the request still counts as pending and the cancel
        // dialog stays up.
        if (bytes < sizeof(GcResultPlayCharacter) || !msg->data) {
          LogMsgA(1, "Character select: play result of %u bytes refused", bytes);
          break;
        }
        GcResultPlayCharacter result;
        memcpy(&result, msg->data, sizeof(result));
        // The waiting state is undone before the outcome is looked at, so success, cancellation
        // and failure all leave an enabled screen.
        m_playPending = false;
        if (const FrameId cancel = Child(UI_CH_SELECT_CHILD_PLAY_CANCEL)) FrameDestroy(cancel);
        FrameEnable(m_frameId, 1);
        // Code 0 starts play, a cancelled request ends without a word because the player asked for
        // it, and any other code opens the error box.
        if (result.result == kPlayCodeOk) {
          // A selection message may have emptied the name while the request ran; then there is
          // nobody to play.
          if (m_selected[0]) NotifyPlay();
        } else if (result.result != GC_RESULT_CANCELLED) {
          UiErrorBoxCreate(m_frameId, UI_CH_SELECT_CHILD_ERROR, UI_ERROR_KIND_PLAY, &result);
        }
        break;
      }
      case kResultSummaryStored:
        // The stored summary may change a character's group, so the records are read again and the
        // list is rebuilt in its present order.
        Rebuild(m_sort);
        break;
      case GC_RESULT_CODE_DELETE_CHARACTER: {
        if (!m_deletePending) break;
        if (bytes < sizeof(GcResultDeleteCharacter) || !msg->data) {
          LogMsgA(1, "Character select: delete result of %u bytes refused", bytes);
          break;
        }
        GcResultDeleteCharacter result;
        memcpy(&result, msg->data, sizeof(result));
        // Taken down before Deleted runs, as that rebuilds the list and may end in the parent
        // destroying the screen.
        m_deletePending = false;
        if (const FrameId cancel = Child(UI_CH_SELECT_CHILD_DELETE_CANCEL)) FrameDestroy(cancel);
        FrameEnable(m_frameId, 1);
        if (result.result == kResultCodeOk) {
          wchar name[kNameChars + 1] = {};
          memcpy(name, result.name, sizeof(result.name));  // the name ends in its field
          Deleted(name);
        } else if (result.result != GC_RESULT_CANCELLED) {
          UiErrorBoxCreate(m_frameId, UI_CH_SELECT_CHILD_ERROR, GC_RESULT_CODE_DELETE_CHARACTER,
                           &result);
        }
        break;
      }
      case GC_RESULT_CODE_STORE_COUNT: {
        if (bytes < sizeof(GcResultValue) || !msg->data) {
          LogMsgA(1, "Character select: banner result of %u bytes refused", bytes);
          break;
        }
        GcResultValue result;
        memcpy(&result, msg->data, sizeof(result));
        m_bannerValue = result.value;
        FrameId banner = Child(UI_CH_SELECT_CHILD_PURCHASE);
        // The first store count creates the banner; later ones find it and only pass the new
        // value.
        if (!banner) {
          banner = FrameCreate(m_frameId, 0, UI_CH_SELECT_CHILD_PURCHASE, UiChBannerProc, 0,
                               u"Purchase");
          m_bannerShown = 1;
        }
        // The value itself travels in the pointer parameter; it is not an address.
        FrameSendMessage(banner, UI_CH_BANNER_MSG_SET_FLAGS,
                         reinterpret_cast<void*>(uintptr_t(m_bannerValue)), nullptr);
        // OnCreate set the form before the banner existed, so it is set again with the banner
        // among the children.
        FrameSetForm(m_frameId, u"UiCharSelect");
        break;
      }
      default:
        break;
    }
  }

  // Takes the messages that other code sends to the screen, and returns false for the rest.
  static bool OnFrameMsg(const FrameMsgHeader* hdr, void* param, void* reply, uintptr_t* result) {
    (void)result;
    switch (hdr->msgId) {
      case UI_CH_SELECT_MSG_GET_SELECTED:
        if (reply) *static_cast<uint32_t*>(reply) = UiCtlInstanceGet<UiChSelect>(hdr)->m_selectedSlot;
        return true;
      case UI_CH_SELECT_MSG_PLAY_NAME: {
        auto* self = UiCtlInstanceGet<UiChSelect>(hdr);
        // Play works on the selected name, so the name is set first. The parent is not notified of
        // this selection, but it does hear of the play that may follow.
        self->SelectName(static_cast<const wchar*>(param), false);
        if (FrameIsValid(hdr->frameId)) self->Play();
        return true;
      }
      case UI_CH_SELECT_MSG_SELECTED_NAME:
        UiCtlInstanceGet<UiChSelect>(hdr)->SelectName(static_cast<const wchar*>(param), false);
        return true;
      case UI_CH_SELECT_NOTICE_CONTENT:
        UiCtlInstanceGet<UiChSelect>(hdr)->Refresh();
        return true;
      default:
        return false;
    }
  }

  void OnDestroy() override {}

 private:
  FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }

  void Button(uint32_t style, int32_t code, uint32_t text, const wchar* name) {
    FrameCreate(m_frameId, style, code, UiCtlBtnProc, uintptr_t(TextEncode(text)), name);
  }

  // 2 + the count of account feature 1, capped at 255 slots.
  uint32_t SlotCount() {
    // Two slots come with each account: a feature count of 3 gives 5, and a count of 300 gives
    // 302, which is cut to 255.
    const uint32_t wanted = 2 + uint32_t(GcApiGetAccountFeatureCount(UI_CH_SELECT_FEATURE_SLOTS));
    if (wanted <= UI_CH_SELECT_MAX_SLOTS) return wanted;
    // This runs on every rebuild and refresh, so the cut is logged once per screen.
    if (!m_loggedSlotCap) {
      m_loggedSlotCap = true;
      LogMsgA(1, "Character select: %u slots offered, %u shown", wanted, UI_CH_SELECT_MAX_SLOTS);
    }
    return UI_CH_SELECT_MAX_SLOTS;
  }

  // Shows the slots as the text's first number and the characters as its second, so both counts
  // must be up to date before the call.
  void ShowSlotCount() {
    if (const FrameId text = Child(UI_CH_SELECT_CHILD_SLOT_COUNT))
      CtlTextSetCodedText(text, TextEncodeParams(kTextSlotCount, TEXT_PARAM_NUMBER_1, m_slotCount,
                                                 TEXT_PARAM_NUMBER_1 + 1, m_characters, 0));
  }

  // The listed characters in name order, then the empty slots.
  std::vector<Entry> BuildList() {
    std::vector<Entry> list;
    GcCharacter record;
    for (unsigned i = 0; GcApiGetCharacter(i, &record); ++i) {
      // A record with any status but 0 is left out, and is not counted in m_characters either.
      if (record.status != 0) continue;
      // Tested before adding, so the list holds at most the 255 characters that the slot limit
      // allows.
      if (list.size() >= UI_CH_SELECT_MAX_SLOTS) {
        LogMsgA(1, "Character select: characters beyond %u not listed", UI_CH_SELECT_MAX_SLOTS);
        break;
      }
      record.name[kNameChars - 1] = 0;  // server data: the name ends in its field
      Entry e;
      e.record = record;
      list.push_back(e);
    }
    // Counted before the empty entries are added, since this is the number of characters and not
    // of cards.
    m_characters = uint32_t(list.size());
    m_slotCount = SlotCount();
    ShowSlotCount();
    // The name order is more than display: AssignSlots matches the slot preference to the entries
    // by their place in it.
    std::stable_sort(list.begin(), list.end(), [](const Entry& a, const Entry& b) {
      return StrCmp(a.record.name, b.record.name, kNameChars) < 0;
    });
    while (list.size() < m_slotCount) list.push_back(Entry{});
    // At least one entry per slot, but more when the characters outnumber the slots: 4 characters
    // and 3 slots give 4 entries, none of them empty.
    return list;
  }

  // The slot order preference's slots; an invalid preference is rewritten.
  static void AssignSlots(std::vector<Entry>& list) {
    // Expects the list in name order with no slots given. Character k of the preference is 1 + the
    // slot of entry k; the 1 keeps slot 0 from ending the string. With the values 3, 1 and the
    // entries A, B, empty, empty, A gets slot 2 and B slot 0, and the empty ones take 1 and 3.
    const size_t n = list.size();
    std::vector<bool> taken(n, false);
    const wchar* pref = PrefGetString(UI_CH_SELECT_PREF_SLOT_ORDER);
    const size_t length = pref ? StrLen(pref) : 0;
    bool invalid = false;
    // The preference may be longer or shorter than the list; only the places both have are read.
    for (size_t k = 0; k < std::min(length, n); ++k) {
      const uint32_t s = uint32_t(pref[k]) - 1;
      // A slot beyond the list or already taken is refused, and its entry keeps -1 for the loop
      // below.
      if (s < n && !taken[s]) {
        list[k].slot = int32_t(s);
        taken[s] = true;
      } else {
        invalid = true;
      }
    }
    // Entries without a slot take the lowest free ones. There are as many slots as entries, so one
    // is left for each, and the search never has to go back.
    size_t next = 0;
    for (Entry& e : list) {
      if (e.slot >= 0) continue;
      while (next < n && taken[next]) ++next;
      e.slot = int32_t(next);
      taken[next] = true;
    }
    // A preference that is merely too short is left as it is; only a refused value causes the
    // rewrite.
    if (!invalid) return;
    wchar rewritten[PREF_STRING_CHARS] = {};
    size_t count = 0;
    for (const Entry& e : list) {
      // The characters stand before the empty entries, so the first empty one ends the string. One
      // place is kept for the terminator.
      if (e.Empty() || count + 1 >= PREF_STRING_CHARS) break;
      rewritten[count++] = wchar(1 + e.slot);
    }
    PrefSetString(UI_CH_SELECT_PREF_SLOT_ORDER, rewritten);
  }

  // Expects BuildList's name order. Order 1 therefore changes nothing, 0 sorts by slot, which puts
  // empty cards between characters, and 2 sorts by group.
  static void Order(std::vector<Entry>& list, uint32_t order) {
    if (order == 0) {
      AssignSlots(list);
      std::stable_sort(list.begin(), list.end(),
                       [](const Entry& a, const Entry& b) { return a.slot < b.slot; });
    } else if (order == 2) {
      // Worked out once per entry, so that a summary is not unpacked for every comparison. Group 0
      // is readable, 1 is not, and 2 is an empty slot.
      struct Key {
        int32_t group;
        bool pvp;
      };
      std::vector<std::pair<Key, Entry>> keyed;
      for (const Entry& e : list) {
        bool pvp = false;
        const int32_t group = e.Empty() ? 2 : Readable(e.record, &pvp);
        keyed.push_back({{group, pvp}, e});
      }
      // In group 0 the pvp characters come first, each part by name. The other groups compare as
      // equal, and the stable sort leaves them in the name order they came in.
      std::stable_sort(keyed.begin(), keyed.end(), [](const auto& x, const auto& y) {
        if (x.first.group != y.first.group) return x.first.group < y.first.group;
        if (x.first.group != 0) return false;
        if (x.first.pvp != y.first.pvp) return x.first.pvp;
        return StrCmp(x.second.record.name, y.second.record.name, kNameChars) < 0;
      });
      for (size_t i = 0; i < list.size(); ++i) list[i] = keyed[i].second;
    }
  }

  // Adds one card to the parent and then to the selector, so both hold the cards in the same
  // order. A null record stands for an empty slot.
  void AddSlot(const GcCharacter* record) {
    const FrameId selector = Child(UI_CH_SELECT_CHILD_SELECTOR);
    if (!record) {
      UiChSelectSlotRecord empty{nullptr, nullptr};
      FrameNotifyParent(m_frameId, UI_CH_SELECT_NOTIFY_ADD_SLOT, uintptr_t(&empty), 0);
      UiChSelectorAddMsg add{nullptr, nullptr};
      if (selector) FrameSendMessage(selector, UI_CH_SELECTOR_MSG_ADD, &add, nullptr);
      return;
    }
    // One reference held while the pregame frame and the selector take theirs.
    auto* model = new UiChModel;
    model->AddRef();
    // This record and the one for the selector are locals, good only during the call that carries
    // them.
    UiChSelectSlotRecord slot{reinterpret_cast<const uint8_t*>(record), model};
    FrameNotifyParent(m_frameId, UI_CH_SELECT_NOTIFY_ADD_SLOT, uintptr_t(&slot), 0);
    UiChSelectorAddMsg add{record, model};
    if (selector) FrameSendMessage(selector, UI_CH_SELECTOR_MSG_ADD, &add, nullptr);
    // From here the model lives only by the references the two receivers took.
    model->Release();
  }

  // Clears the parent's slots and the selector's cards, adds all entries in the new order and
  // restores the selection. It is also how changed records reach the screen, since BuildList reads
  // them anew.
  void Rebuild(uint32_t order) {
    m_sort = order;
    std::vector<Entry> list = BuildList();
    Order(list, order);
    FrameNotifyParent(m_frameId, UI_CH_SELECT_NOTIFY_CLEAR_SLOTS, 0, 0);
    if (const FrameId selector = Child(UI_CH_SELECT_CHILD_SELECTOR))
      FrameSendMessage(selector, UI_CH_SELECTOR_MSG_CLEAR, nullptr, nullptr);
    // Empty cards count too; Refresh goes on adding from this number.
    m_cards = uint32_t(list.size());
    for (const Entry& e : list) AddSlot(e.Empty() ? nullptr : &e.record);
    if (m_selected[0]) {
      // SelectName clears m_selected before it reads its argument, so passing m_selected itself
      // would select nothing. The copy prevents that.
      wchar name[kSelectedChars + 1];
      StrCopy(name, m_selected, kSelectedChars + 1);
      SelectName(name, true);
    } else {
      GcCharacter current;
      GcApiFindCharacter(nullptr, &current);
      current.name[kNameChars - 1] = 0;
      // Taken only if the record has a name and status 0, the condition for being listed;
      // otherwise nothing is selected.
      if (current.name[0] && current.status == 0) {
        SelectName(current.name, true);
      } else {
        SelectName(nullptr, true);
      }
    }
    // Read back from the selector, because the new order may have moved the selected card. No
    // selection becomes slot 0.
    const int32_t slot = SelectorSlot();
    m_selectedSlot = slot < 0 ? 0 : uint32_t(slot);
  }

  // Gives -1 if there is no selector or it does not fill in the reply.
  int32_t SelectorSlot() const {
    int32_t slot = -1;
    if (const FrameId selector = Child(UI_CH_SELECT_CHILD_SELECTOR))
      FrameSendMessage(selector, UI_CH_SELECTOR_MSG_GET_SELECTED, nullptr, &slot);
    return slot;
  }

  // Sets the name, the pane and the buttons, then tells the parent, if asked, and the selector
  // last. The name must not point into m_selected, which is cleared first. Null or an empty name
  // means no selection.
  void SelectName(const wchar* name, bool notify) {
    const FrameId id = m_frameId;
    memset(m_selected, 0, sizeof(m_selected));
    if (name) StrCopy(m_selected, name, kSelectedChars + 1);
    if (m_selected[0]) {
      ShowInfo();
    } else if (const FrameId info = Child(UI_CH_SELECT_CHILD_INFO)) {
      // Starts from the present opacity, so a pane already faded out does not flash up again.
      FrameFadeOpacity(info, FrameGetOpacity(info), 0, kFadeSeconds, 0);
    }
    UpdateButtons();
    // Receivers get null for no selection, never an empty string.
    const wchar* shown = m_selected[0] ? m_selected : nullptr;
    if (notify) {
      FrameNotifyParent(id, UI_CH_SELECT_NOTIFY_SELECT, uintptr_t(shown), 0);
      if (!FrameIsValid(id)) return;
    }
    if (const FrameId selector = Child(UI_CH_SELECT_CHILD_SELECTOR))
      FrameSendMessage(selector, UI_CH_SELECTOR_MSG_SELECT, const_cast<wchar*>(shown), nullptr);
  }

  // The pane is created at the first selection and reused after that; each call fades it in from
  // 0.
  void ShowInfo() {
    FrameId info = Child(UI_CH_SELECT_CHILD_INFO);
    if (info) {
      FrameSendMessage(info, UI_CH_INFO_MSG_SHOW, m_selected, nullptr);
    } else {
      info = FrameCreate(m_frameId, 0, UI_CH_SELECT_CHILD_INFO, UiChInfoFrameProc,
                         uintptr_t(m_selected), u"Info");
      FrameSetLayer(info, kLayerInfo);
      FrameAddClass(info, InfoBackgroundProc, 0);
    }
    FrameFadeOpacity(info, 0, 1, kFadeSeconds, 0);
  }

  // Works out every button anew from the screen's enabled state, the selection and the counts, so
  // it has to run after any of them changes.
  void UpdateButtons() {
    // The Play button shown without a selection is always disabled, since it is shown on !s and
    // enabled only on s. Create needs a free slot: with 2 characters in 2 slots it is disabled.
    const bool e = FrameIsEnabled(m_frameId), s = m_selected[0] != 0;
    const uint32_t c = m_characters;
    // A `shown` of -1 leaves the child's visibility alone, and a child that does not exist is
    // passed over.
    auto set = [this](int32_t code, int shown, bool enabled) {
      const FrameId child = Child(code);
      if (!child) return;
      if (shown >= 0) FrameShow(child, shown);
      FrameEnable(child, enabled);
    };
    set(UI_CH_SELECT_CHILD_PLAY, s, e && s);
    set(UI_CH_SELECT_CHILD_PLAY_NO_CHAR, !s, e && s);
    set(UI_CH_SELECT_CHILD_CREATE, s, e && c < m_slotCount);
    set(UI_CH_SELECT_CHILD_CREATE_NO_CHAR, !s, e && c < m_slotCount);
    set(UI_CH_SELECT_CHILD_EDIT_ACCOUNT, -1, e);
    set(UI_CH_SELECT_CHILD_LOGOUT, -1, e);
    set(UI_CH_SELECT_CHILD_STATUS, -1, e && s);
    set(UI_CH_SELECT_CHILD_DELETE, -1, e && c > 0 && s);
    // The paid rename only while a rename is left: otherwise the button is
    // disabled and fully faded.
    if (const FrameId rename = Child(UI_CH_SELECT_CHILD_RENAME)) {
      const bool entitled = UiChRenamesLeft() > 0;
      FrameSetOpacity(rename, entitled ? 1.0f : 0.0f);
      FrameEnable(rename, entitled && e && c > 0 && s);
    }
  }

  // Opens a dialog of the selected character over the screen.
  void Dialog(int32_t code, FrameProc proc) {
    // One dialog per code: another request while it is open does nothing.
    if (Child(code)) return;
    wchar name[kNameChars + 1] = {};
    StrCopy(name, m_selected, kNameChars + 1);
    const FrameId dialog = FrameCreate(m_frameId, kStyleDialog, code, proc, uintptr_t(name), nullptr);
    // The dialog may already be gone after its creation, so the class is added only to a valid
    // frame.
    if (FrameIsValid(dialog)) FrameAddClass(dialog, UiCtlDlgProc, 0);
  }

  // Takes over a finished rename without rebuilding: the cards keep their places, and the parent
  // and the selector are each told both names.
  void Renamed(const UiChRenameRecord& names) {
    const FrameId id = m_frameId;
    UiChSelectRenameRecord record{};
    memcpy(record.oldName, names.oldName, sizeof(record.oldName));
    memcpy(record.newName, names.newName, sizeof(record.newName));
    // The record's names may fill their 20 characters without a terminator; the extra zero here
    // ends the copy.
    wchar newName[kNameChars + 1] = {};
    memcpy(newName, names.newName, sizeof(names.newName));
    // Hidden while the name changes, and shown again once ShowInfo has given the pane the new one.
    if (const FrameId info = Child(UI_CH_SELECT_CHILD_INFO)) FrameShow(info, 0);
    memset(m_selected, 0, sizeof(m_selected));
    StrCopy(m_selected, newName, kSelectedChars + 1);
    ShowInfo();
    if (const FrameId info = Child(UI_CH_SELECT_CHILD_INFO)) FrameShow(info, 1);
    FrameNotifyParent(id, UI_CH_SELECT_NOTIFY_RENAME, uintptr_t(&record), 0);
    if (!FrameIsValid(id)) return;
    UiChSelectorRenameMsg rename{};
    memcpy(rename.oldName, names.oldName, sizeof(rename.oldName));
    memcpy(rename.newName, names.newName, sizeof(rename.newName));
    if (const FrameId selector = Child(UI_CH_SELECT_CHILD_SELECTOR))
      FrameSendMessage(selector, UI_CH_SELECTOR_MSG_RENAME, &rename, nullptr);
    // A paid rename uses one up, so the rename button may have to fade out now.
    UpdateButtons();
  }

  // A character is gone: every other character keeps its slot.
  void Deleted(const wchar* name) {
    const FrameId id = m_frameId;
    // The parent drops the character first, then the selector if the screen is still there.
    FrameNotifyParent(id, UI_CH_SELECT_NOTIFY_REMOVE, uintptr_t(name), 0);
    if (!FrameIsValid(id)) return;
    if (const FrameId selector = Child(UI_CH_SELECT_CHILD_SELECTOR))
      FrameSendMessage(selector, UI_CH_SELECTOR_MSG_REMOVE, const_cast<wchar*>(name), nullptr);
    m_selected[0] = 0;
    UpdateButtons();
    if (const FrameId info = Child(UI_CH_SELECT_CHILD_INFO)) FrameShow(info, 0);
    // The slots as they were, with the deleted name's entry (the account
    // list may or may not hold it still).
    std::vector<Entry> list = BuildList();
    // The preference is matched by place in name order, so the deleted name must be in the list
    // while it is read. Take the values 1, 2, 3 for A, B, C with B deleted: without B, C would get
    // B's slot. With it, C keeps slot 2 and the values 1, 3 are written.
    bool listed = false;
    for (const Entry& e : list) listed = listed || !StrCmp(e.record.name, name, kNameChars);
    if (!listed) {
      Entry gone;
      StrCopy(gone.record.name, name, kNameChars);
      list.push_back(gone);
      // The name was added behind the empty entries; sorting brings it to its place among the
      // characters, with the empty ones last.
      std::stable_sort(list.begin(), list.end(), [](const Entry& a, const Entry& b) {
        if (a.Empty() != b.Empty()) return b.Empty();
        return StrCmp(a.record.name, b.record.name, kNameChars) < 0;
      });
      // The list was already filled up to the slot count, so the added entry replaces an empty
      // one.
      if (list.size() > m_slotCount && list.back().Empty()) list.pop_back();
    }
    AssignSlots(list);
    wchar rewritten[PREF_STRING_CHARS] = {};
    size_t count = 0;
    for (const Entry& e : list) {
      if (e.Empty() || count + 1 >= PREF_STRING_CHARS) break;
      // The deleted character has done its part in matching the slots and is left out of what is
      // stored.
      if (!StrCmp(e.record.name, name, kNameChars)) continue;
      rewritten[count++] = wchar(1 + e.slot);
    }
    PrefSetString(UI_CH_SELECT_PREF_SLOT_ORDER, rewritten);
    // BuildList counted the deleted character if the account still lists it, so it is taken off
    // only then: 3 listed with it leave 2.
    const uint32_t remaining = listed ? m_characters - 1 : m_characters;
    m_characters = remaining;
    // With the last character gone nothing stays selected, and the parent is asked to create one
    // in slot 0.
    if (!remaining) {
      m_selected[0] = 0;
      UpdateButtons();
      if (const FrameId selector = Child(UI_CH_SELECT_CHILD_SELECTOR))
        FrameSendMessage(selector, UI_CH_SELECTOR_MSG_SELECT, nullptr, nullptr);
      FrameNotifyParent(id, UI_CH_SELECT_NOTIFY_CREATE_SLOT, 0, 0);
      if (!FrameIsValid(id)) return;
    }
    Rebuild(m_sort);
  }

  // Handles a card being selected or activated. Activating a character's card clicks Play, and
  // activating an empty one clicks Create.
  void OnSelector(const FrameNotifyRecord* rec) {
    const auto* n = reinterpret_cast<const UiChSelectorNotice*>(rec->value1);
    // Read before SelectName, which messages the parent and the selector; the notice need not be
    // valid after that.
    const bool activate = n->activate != 0;
    const bool character = n->name && n->name[0];
    const int32_t index = int32_t(n->index);
    const FrameId id = m_frameId;
    SelectName(n->name, true);
    if (!FrameIsValid(id)) return;
    // Kept for the create notification, which falls back on it; a negative index becomes 0.
    m_selectedSlot = index < 0 ? 0 : uint32_t(index);
    if (!activate) return;
    const FrameId button =
        Child(character ? UI_CH_SELECT_CHILD_PLAY : UI_CH_SELECT_CHILD_CREATE);
    if (button) FrameSendMessage(button, CTL_BTN_MSG_CLICK, nullptr, nullptr);
  }

  // Without a list or a selection in it, the first item's status, 1, is returned.
  uint32_t Status() const {
    const FrameId list = Child(UI_CH_SELECT_CHILD_STATUS);
    if (!list) return kStatusItems[0].status;
    const int32_t selected = CtlDropListGetSelection(list);
    if (selected < 0) return kStatusItems[0].status;
    return CtlDropListGetItemData(list, uint32_t(selected));
  }

  // Starts play for the selected name. The record's own code decides first: 107 demands the rename
  // dialog, any other code but 0 opens an error, and only then is a request considered. A second
  // call while one is pending does nothing.
  void Play() {
    if (!m_selected[0] || m_playPending) return;
    GcCharacter record;
    GcApiFindCharacter(m_selected, &record);
    if (record.value == kPlayCodeRename) {
      Dialog(UI_CH_SELECT_CHILD_RENAME_DIALOG, UiChRenameProc);
      return;
    }
    if (record.value != kPlayCodeOk) {
      UiErrorCodeDlgCreate(m_frameId, UI_CH_SELECT_CHILD_ERROR, record.value);
      return;
    }
    wchar current[kNameChars + 1] = {};
    GcApiGetCharacterName(current, kNameChars);
    // The character the connection already has needs no request, so the parent is told at once.
    if (current[0] && !StrCmp(current, m_selected, kSelectedChars)) {
      NotifyPlay();
      return;
    }
    // The screen is disabled and the cancel dialog stands before the request goes out;
    // OnPostedData undoes both when the result comes.
    FrameEnable(m_frameId, 0);
    FrameCreate(m_frameId, 0, UI_CH_SELECT_CHILD_PLAY_CANCEL, DlgNetCancelProc, 0, nullptr);
    uintptr_t playing[2] = {0, 0};
    FrameBroadcast(UI_CH_SELECT_NOTICE_PLAYING, playing, nullptr);
    // Set before the request, since a play result that finds it down is taken for someone else's
    // and dropped.
    m_playPending = true;
    GcApiPlayCharacter(m_selected);
  }

  // Reads the record again and hands the pregame frame the play record.
  void NotifyPlay() {
    // The record is looked up by name here, not kept from Play(), as it may have changed while the
    // request ran.
    GcCharacter record;
    GcApiFindCharacter(m_selected, &record);
    UiChSelectPlayRecord play{};
    memcpy(play.id, record.id, sizeof(play.id));
    memcpy(play.name, record.name, sizeof(play.name));
    play.name[kNameChars - 1] = 0;
    // The byte count is the server's: at most the summary field.
    play.summaryBytes = std::min<uint32_t>(record.summaryBytes, sizeof(play.summary));
    memcpy(play.summary, record.summary, play.summaryBytes);
    play.status = Status();
    // The play record is a local, good only during this call. The parent may destroy the screen in
    // it, so the callers touch no member afterwards.
    FrameNotifyParent(m_frameId, UI_CH_SELECT_NOTIFY_PLAY, uintptr_t(&play), 0);
  }

  // Follows a changed slot count without a rebuild, so the order and the selection stay. With 4
  // cards shown and 6 slots now offered, two empty cards are added.
  void Refresh() {
    const uint32_t slots = SlotCount();
    // Cards are only ever added: a count that shrank keeps the cards shown.
    // Empty ones fill up to the new count from the cards shown, which may be
    // more than the old count (a card for each character beyond the slots).
    const FrameId id = m_frameId;
    while (m_cards < slots) {
      // Counted before the card is sent, as the screen may not outlive the notification in
      // AddSlot.
      ++m_cards;
      AddSlot(nullptr);
      if (!FrameIsValid(id)) return;
    }
    // The number shown does not fall here either: 6 slots followed by an offer of 4 stay 6 until
    // the next Rebuild takes the count afresh.
    m_slotCount = std::max(m_slotCount, slots);
    ShowSlotCount();
    UpdateButtons();
  }

  // Listed characters only, without the empty slots.
  uint32_t m_characters = 0;
  uint32_t m_bannerValue = 0;
  uint32_t m_bannerShown = 0;
  // The selected name, and empty for no selection; the rest of the screen tests its first
  // character.
  wchar m_selected[kSelectedChars + 1] = {};
  // The slot sent for creation when the selector has none; 0 also stands for no selection.
  uint32_t m_selectedSlot = 0;
  uint32_t m_slotCount = 0;
  uint32_t m_cards = 0;  // the cards the last rebuild and the refreshes added
  uint32_t m_sort = 0;
  // Set from sending a play request until its whole result arrives; while it is set, Play() does
  // nothing.
  bool m_playPending = false;
  // Keeps the screen disabled after the delete dialog has gone, and lets only an expected delete
  // result in.
  bool m_deletePending = false;
  bool m_loggedSlotCap = false;
};

}  // namespace

// The frame's entry point: the template finds or makes the instance for the frame and passes the
// messages to the class.
uintptr_t UiChSelectFrameProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return UiCtlInstanceFrameProc<UiChSelect>(hdr, param, reply);
}
