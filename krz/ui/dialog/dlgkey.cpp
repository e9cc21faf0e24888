// The Keys page of the Options window and its key capture box.
#include "krz/ui/dialog/dlgkey.h"

#include <algorithm>
#include <cstring>

#include "base/rtl/assert.h"
#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctledit.h"
#include "engine/controls/ctlframelist.h"
#include "engine/controls/ctlinstance.h"
#include "engine/controls/ctllist.h"
#include "engine/controls/ctltext.h"
#include "engine/controls/ctltextbtn.h"
#include "engine/controls/ctlview.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frkey.h"
#include "engine/frame/frrect.h"
#include "engine/frame/frtext.h"
#include "engine/text/text.h"
#include "krz/const/constdata.h"
#include "krz/const/constfmt.h"
#include "krz/pref/prapi.h"
#include "krz/ui/controls/uictlbtn.h"
#include "krz/ui/controls/uictleditbox.h"
#include "krz/ui/controls/uictllist.h"
#include "krz/ui/controls/uictlpanel.h"
#include "krz/ui/controls/uictltextsel.h"
#include "krz/ui/controls/uictltextshy.h"

namespace {

// OnCreate copies sizeof(s_keys) bytes straight from the stored and the default table, and every
// loop here runs to DLG_KEY_COUNT. If the counts drifted apart, those copies would read past their
// source or miss keys.
static_assert(DLG_KEY_COUNT == CONST_KEY_DEFAULTS, "the key table covers every engine key");
static_assert(DLG_KEY_COUNT == PREF_KEYS, "the stored key table has one entry a key");

// Module state: one page at a time.
int s_instance = 0;
// Indexed by key code. The buttons change this table first; UpdateCaptured then stores it.
uint32_t s_keys[DLG_KEY_COUNT];      // the working table
// Written in OnCreate alone, so an undo goes back past every change stored since then, a restore
// included.
uint32_t s_undoKeys[DLG_KEY_COUNT];  // the table as it was when the page opened
// Outlives a change of the selected command; whether it can be bound is then worked out again.
int32_t s_currKey = -1;              // the captured key, -1 when none

constexpr uint32_t LABEL_COLOR = 0xFFFFEAB8;
constexpr uint32_t TEXT_STYLES = 0x100;
constexpr uint32_t WRAPPED_TEXT_STYLES = 0x40100;
constexpr uint32_t VIEW_STYLES = 0x20000;
constexpr uint32_t ITEM_STYLES = CTL_TEXTSELECTABLE_STYLE_SINGLE_LINE;
constexpr uint32_t BIND_STYLES = 0x224102;
constexpr uint32_t REMOVE_STYLES = 0x220102;
constexpr uint32_t BUTTON_STYLES = 0x220100;
constexpr int32_t HEADER_TEXT_STYLE = 8;
// A row carries its key code as the value, so Remove gets the key back without looking at the
// text.
constexpr uint32_t ROW_FIELDS = CtlListItem::FIELD_VALUE | CtlListItem::FIELD_TEXT;

constexpr uint32_t TEXT_HEADER = 38703;
constexpr uint32_t TEXT_COMMANDS = 167;
constexpr uint32_t TEXT_CAPTURE = 168;
constexpr uint32_t TEXT_BOUND = 169;
constexpr uint32_t TEXT_BIND = 20;
constexpr uint32_t TEXT_REMOVE = 21;
constexpr uint32_t TEXT_RESTORE = 41930;
constexpr uint32_t TEXT_UNDO = 41982;
constexpr uint32_t TEXT_NONE = 1;
constexpr uint32_t TEXT_CAPTURED_DOES = 164;
constexpr uint32_t TEXT_CAPTURED_FREE = 165;

// Layout.
constexpr float RIGHT_MIN_WIDTH = 162;
constexpr float LOWER_BUTTON_WIDTH = 130;
constexpr float DESCRIPTION_LINES = 4.5f;
constexpr float CAPTURE_INFO_LINES = 2.5f;
constexpr uint32_t RELAYOUT_TIMER = 0;
constexpr uint32_t DIMS_FIXED_TYPE = 2;  // SetDims: a fixed size

// The capture box.
constexpr uint32_t KEY_TAB = 9;
constexpr uint32_t KEY_CLEAR = 18;
constexpr uint32_t KEY_MOVE_ON_1 = 20;
constexpr uint32_t KEY_MOVE_ON_2 = 22;
constexpr uint32_t KEY_FUNCTION_FIRST = 32, KEY_FUNCTION_LAST = 43;
constexpr uint32_t CAPTURE_DECODE_KEY = 0x4B455931;

// The range is half open: 297 is a command, 298 is not. A free key's entry is its own code,
// 0..116, and so falls below the range.
bool IsCommand(uint32_t entry) { return entry >= CONST_KEY_FIRST && entry < CONST_KEY_TERM; }

bool SameTable(const uint32_t* a, const uint32_t* b) {
  return std::memcmp(a, b, sizeof(uint32_t) * DLG_KEY_COUNT) == 0;
}

// The page keeps its bindings in s_keys and rebuilds what it shows from there. Child notifications
// arrive in Notified: a new selection or a captured key only refreshes the controls, while the
// four buttons change the table and then pass through UpdateCaptured with refresh, the one place
// that stores it. The bound list is a view of the table for the selected command, so code that
// changes entries must also bring the rows up to date. Most paths read Selected(), which asserts
// that a selection exists.
class KeyPage : public CtlInstance {
 public:
  void OnCreate(const FrameMsgHeader* hdr, uintptr_t createParam) {
    (void)createParam;
    ASSERTMSG(!s_instance++, "!s_instance++");
    m_frameId = hdr->frameId;
    const uint32_t* stored = PrefGetKeys();
    // Without a stored table the page starts from the defaults; the same copy then serves as the
    // undo state.
    std::memcpy(s_keys, stored ? stored : ConstKeyGetDefaults(), sizeof(s_keys));
    std::memcpy(s_undoKeys, s_keys, sizeof(s_keys));
    s_currKey = -1;
    CreateControls();
    // Notifications sent by children while they are being created are dropped until here, because
    // their handling may call Selected() before anything is selected.
    m_created = true;
    // Must come before UpdateCaptured, which compares the captured key's entry with the selected
    // command.
    SelectCommand(CONST_KEY_FIRST);
    UpdateCaptured(-1, false);
    // UpdateCaptured without refresh returns before it reaches this button, so its first state is
    // set here. A stored table that differs from the defaults makes restore available at once.
    FrameEnable(Child(DLG_KEY_RESTORE), SameTable(s_keys, ConstKeyGetDefaults()) ? 0 : 1);
  }

  // Nothing is saved here, since each change was stored when it was made. The count falls back to
  // 0 so that the page can be opened again.
  void OnDestroy(const FrameMsgHeader* hdr) {
    (void)hdr;
    ASSERTMSG(!--s_instance, "!--s_instance");
  }

  // Relayout uses the same Build, so the first arrangement and later ones follow one set of rules.
  void OnLayout(Ui::CLayout& layout) override { Build(layout); }

  bool OnMessage(const FrameMsgHeader* hdr, void* param, void* reply, uintptr_t* result) {
    (void)reply;
    (void)result;
    switch (hdr->msgId) {
      case FRAME_MSG_NOTIFY:
        Notified(*static_cast<const FrameNotifyRecord*>(param));
        break;
      case FRAME_MSG_TIMER:
        if (static_cast<const FrameMsgTimer*>(param)->code == RELAYOUT_TIMER) Relayout();
        break;
      default:
        break;
    }
    return false;
  }

 private:
  FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }
  // The command items belong to the scroll view's page frame, not to the page's own child, so
  // every list call must go through here. Gives 0 when the view does not exist.
  FrameId CommandList() const {
    const FrameId view = Child(DLG_KEY_COMMANDS);
    return view ? CtlViewGetPageFrame(view) : 0;
  }

  FrameId Text(int32_t code, uint32_t styles, uint32_t text, const wchar* name) {
    return FrameCreate(m_frameId, styles, code, UiCtlTextProc, uintptr_t(TextEncode(text)), name);
  }

  void CreateControls() {
    const FrameId header = Text(DLG_KEY_HEADER, TEXT_STYLES, TEXT_HEADER, u"TxtHeader");
    FrameSetTextStyle(header, HEADER_TEXT_STYLE);
    const FrameId commandsLabel = Text(DLG_KEY_COMMANDS_LABEL, TEXT_STYLES, TEXT_COMMANDS, u"TxtCommands");
    // The command list: a selectable frame list in a scroll view, sorted.
    CtlViewFrameParams page{0, CtlFrameListSelectionProc, 0};
    const FrameId view = FrameCreate(m_frameId, VIEW_STYLES, DLG_KEY_COMMANDS, UiCtlViewProc,
                                     uintptr_t(&page), u"Commands");
    FrameAddClass(view, UiCtlPanelProc, 0);
    const FrameId list = CtlViewGetPageFrame(view);
    CtlFrameListSetSortFunc(list, CtlTextSelectableCompare);
    // The command number doubles as the item's child code, which is why the list's selection can
    // be used directly as a command.
    for (uint32_t command = CONST_KEY_FIRST; command < CONST_KEY_TERM; ++command)
      CtlFrameListAddItem(list, ITEM_STYLES, int32_t(command), UiCtlSelectableTextProc,
                          uintptr_t(ConstKeyGetName(command)));
    // Texts already decoded arrive while the items are added, before the page
    // listens: every item takes its sorted place once more.
    for (uint32_t command = CONST_KEY_FIRST; command < CONST_KEY_TERM; ++command)
      CtlFrameListSortItem(list, int32_t(command));
    // Created without a text; ShowCommand fills it for the selected command.
    FrameCreate(m_frameId, WRAPPED_TEXT_STYLES, DLG_KEY_DESCRIPTION, UiCtlTextProc, 0,
                u"TxtDescription");
    FrameCreate(m_frameId, TEXT_STYLES, DLG_KEY_CAPTURE, DlgKeyCaptureProc, 0, u"EditKey");
    const FrameId captureLabel = Text(DLG_KEY_CAPTURE_LABEL, TEXT_STYLES, TEXT_CAPTURE, u"TxtKey");
    FrameCreate(m_frameId, WRAPPED_TEXT_STYLES, DLG_KEY_CAPTURE_INFO, UiCtlTextProc, 0,
                u"TxtKeyInfo");
    const FrameId boundLabel = Text(DLG_KEY_BOUND_LABEL, TEXT_STYLES, TEXT_BOUND, u"TxtBound");
    const FrameId bound = FrameCreate(m_frameId, 0, DLG_KEY_BOUND, UiCtlListProc, 0, u"Bound");
    FrameAddClass(bound, UiCtlPanelProc, 0);
    for (const FrameId label : {commandsLabel, captureLabel, boundLabel})
      CtlTextSetColor(label, &LABEL_COLOR);
    FrameCreate(m_frameId, BIND_STYLES, DLG_KEY_BIND, UiCtlBtnProc,
                uintptr_t(TextEncode(TEXT_BIND)), u"BtnBind");
    FrameCreate(m_frameId, REMOVE_STYLES, DLG_KEY_REMOVE, UiCtlBtnProc,
                uintptr_t(TextEncode(TEXT_REMOVE)), u"BtnRemove");
    FrameCreate(m_frameId, BUTTON_STYLES, DLG_KEY_RESTORE, UiCtlBtnProc,
                uintptr_t(TextEncode(TEXT_RESTORE)), u"BtnRestore");
    const FrameId undo = FrameCreate(m_frameId, BUTTON_STYLES, DLG_KEY_UNDO, UiCtlBtnProc,
                                     uintptr_t(TextEncode(TEXT_UNDO)), u"BtnUndo");
    // The working and undo tables are still equal, so there is nothing to undo yet.
    FrameEnable(undo, 0);
  }

  // The selected command (128 before any selection exists).
  uint32_t Selected() const {
    int32_t code = 0;
    const FrameId list = CommandList();
    // The list is tested first, so a missing view ends in the assertion below instead of a query
    // on frame 0.
    const bool selected = list && CtlFrameListGetSelection(list, &code);
    ASSERTMSG(selected, "actionSelected");
    return uint32_t(code);
  }

  // Shows the command directly instead of relying on a notification. ShowCommand clears the rows
  // before filling them, so running it twice for one command does no harm.
  void SelectCommand(uint32_t command) {
    const FrameId list = CommandList();
    CtlFrameListSelectItem(list, int32_t(command));
    ShowCommand();
  }

  // The description and the bound keys of the selected command.
  void ShowCommand() {
    CtlTextSetCodedText(Child(DLG_KEY_DESCRIPTION), ConstKeyGetDescription(Selected()));
    BuildRows();
  }

  // Scans the whole table, because it maps keys to commands and not the reverse. With keys 60 and
  // 61 both holding 141, command 141 gets two rows, added in key order.
  void BuildRows() {
    const FrameId bound = Child(DLG_KEY_BOUND);
    CtlListClear(bound);
    // The row that the remove button would have acted on has just been cleared.
    FrameEnable(Child(DLG_KEY_REMOVE), 0);
    const uint32_t command = Selected();
    for (uint32_t key = 0; key < DLG_KEY_COUNT; ++key)
      if (s_keys[key] == command) AddRow(key);
  }

  void AddRow(uint32_t key) {
    CtlListItem row{};
    row.fieldMask = ROW_FIELDS;
    row.index = CTL_LIST_INDEX_NULL;
    row.value = int32_t(key);
    row.text = const_cast<wchar*>(ConstKeyGetName(key));
    CtlListInsertRow(Child(DLG_KEY_BOUND), &row);
  }

  // The captured key becomes key; button 9 and text 7 follow it. With
  // refresh, buttons 11 and 12 follow the table and the table is stored.
  void UpdateCaptured(int32_t key, bool refresh) {
    // Everything outside the table becomes -1, so later code needs to test only for a negative
    // value: 117 ends as -1, 0 stays a valid key.
    s_currKey = key >= 0 && uint32_t(key) < DLG_KEY_COUNT ? key : -1;
    const uint32_t command = Selected();
    // The test for a negative key comes first because the last term indexes the table with it. If
    // key 60 holds 140, it can be bound while 150 is selected but not while 140 is, which also
    // keeps Bind from adding a row twice.
    const bool bindable = s_currKey >= 0 && uint32_t(s_currKey) != DLG_KEY_RESERVED &&
                          s_keys[s_currKey] != command;
    FrameEnable(Child(DLG_KEY_BIND), bindable ? 1 : 0);
    const FrameId info = Child(DLG_KEY_CAPTURE_INFO);
    if (s_currKey < 0) {
      CtlTextSetCodedText(info, TextEncode(TEXT_NONE));
    } else {
      // A stored entry that names neither a command nor the key itself is
      // shown as free rather than named.
      const uint32_t entry = s_keys[s_currKey];
      // For key 60, an entry of 140 gives that command's name, and an entry of 60 gives the free
      // text. The result is itself a coded text, nested as a parameter in the sentence below.
      const wchar* does =
          IsCommand(entry) ? ConstKeyGetName(entry) : TextEncode(TEXT_CAPTURED_FREE);
      CtlTextSetCodedText(info, TextEncodeParams(TEXT_CAPTURED_DOES, TEXT_PARAM_SEGMENT_1, does, 0));
    }
    // Callers that changed no entry stop here, so selecting commands and capturing keys store
    // nothing.
    if (!refresh) return;
    FrameEnable(Child(DLG_KEY_RESTORE), SameTable(s_keys, ConstKeyGetDefaults()) ? 0 : 1);
    // Compares whole tables instead of keeping a changed flag, so the button also goes off when
    // the player reverses a change by hand.
    FrameEnable(Child(DLG_KEY_UNDO), SameTable(s_keys, s_undoKeys) ? 0 : 1);
    PrefSetKeys(DLG_KEY_COUNT, s_keys);
  }

  void Notified(const FrameNotifyRecord& n) {
    if (!m_created) return;
    // The widths of these three texts decide the width of the right column in Build, so a size
    // change in one of them calls for a new layout.
    if (n.code == FRAME_NOTIFY_SIZE &&
        (n.childCode == DLG_KEY_BOUND_LABEL || n.childCode == DLG_KEY_CAPTURE_LABEL ||
         n.childCode == DLG_KEY_CAPTURE_INFO)) {
      // Restarting the one timer lets several size changes in a row share a single Relayout, which
      // runs from the timer message and not inside the child's notification.
      FrameKillTimer(m_frameId, RELAYOUT_TIMER);
      FrameSetTimer(m_frameId, RELAYOUT_TIMER, 0);
      return;
    }
    switch (n.childCode) {
      case DLG_KEY_COMMANDS:
        if (n.code == CTL_FRAMELIST_NOTIFY_SELECTED) {
          ShowCommand();
          // The captured key stays, but whether it can be bound depends on the command just
          // selected.
          UpdateCaptured(s_currKey, false);
        } else if (n.code == CTL_FRAMELIST_NOTIFY_ITEM) {
          // An item's text arrived: it takes its sorted place again; the
          // selection stays.
          const auto* item = reinterpret_cast<const FrameNotifyRecord*>(n.value1);
          // The list passes on its item's own notification record, whose child code is the command
          // to be sorted again.
          if (item && item->code == CTL_TEXTSELECTABLE_NOTIFY_DECODED)
            CtlFrameListSortItem(CommandList(), item->childCode);
        }
        return;
      case DLG_KEY_BOUND:
        // The notification alone does not prove that a row is selected, so the list is asked.
        if (n.code == CTL_LIST_NOTIFY_SELECTED)
          FrameEnable(Child(DLG_KEY_REMOVE),
                      CtlListGetSelection(Child(DLG_KEY_BOUND)) != CTL_LIST_INDEX_NULL ? 1 : 0);
        return;
      case DLG_KEY_CAPTURE:
        // A cleared capture arrives as -1 in an unsigned value; the cast through intptr_t restores
        // the sign.
        if (n.code == DLG_KEY_NOTIFY_CAPTURED) UpdateCaptured(int32_t(intptr_t(n.value1)), false);
        return;
      default:
        break;
    }
    // The lists and the capture box have returned above, so only button clicks matter from here
    // on.
    if (n.code != CTL_BTN_NOTIFY_CLICKED) return;
    switch (n.childCode) {
      case DLG_KEY_BIND: Bind(); break;
      case DLG_KEY_REMOVE: Remove(); break;
      case DLG_KEY_RESTORE:
        // The undo table is left alone, so a restore can itself be undone.
        std::memcpy(s_keys, ConstKeyGetDefaults(), sizeof(s_keys));
        BuildRows();
        break;
      case DLG_KEY_UNDO:
        std::memcpy(s_keys, s_undoKeys, sizeof(s_keys));
        BuildRows();
        break;
      default:
        return;
    }
    // Shared end of all four buttons: stores the table and refreshes the text of the captured key,
    // whose entry may just have changed.
    UpdateCaptured(s_currKey, true);
  }

  // Needs a captured key, which the bind button's enabled state ensures. A key has a single entry,
  // so overwriting it also takes the key from its former command: key 60 going from 140 to 150
  // leaves 140's rows without any further step.
  void Bind() {
    ASSERTMSG(s_currKey >= 0 && uint32_t(s_currKey) < std::size(s_keys),
              "s_currKey < arrsize(s_keys)");
    const uint32_t key = uint32_t(s_currKey);
    s_keys[key] = Selected();
    AddRow(key);
    // An empty box can capture keys 9, 20 and 22 again, which it hands on while it shows a name.
    CtlEditSetText(Child(DLG_KEY_CAPTURE), u"");
    // Reset by hand, as the cleared notification is sent by CaptureKey, which is not involved
    // here. The UpdateCaptured call that follows then blanks the info text and disables the bind
    // button.
    s_currKey = -1;
  }

  void Remove() {
    const FrameId bound = Child(DLG_KEY_BOUND);
    CtlListItem item{};
    item.fieldMask = CtlListItem::FIELD_VALUE | CtlListItem::FIELD_INDEX;
    // No row is named, so the list answers for its selected row and fills in the index; if it is
    // still null afterwards, nothing was selected.
    item.index = CTL_LIST_INDEX_NULL;
    CtlListGetItem(bound, &item);
    ASSERTMSG(item.index != CTL_LIST_INDEX_NULL, "item.index != CTL_LIST_INDEX_NULL");
    ASSERTMSG(item.value >= 0 && uint32_t(item.value) < std::size(s_keys),
              "item.value < arrsize(s_keys)");
    CtlListRemoveRow(bound, item.index);
    // A free key holds its own code: removing key 61 from command 141 turns entry 61 from 141 into
    // 61. The value was read before the row was removed.
    s_keys[item.value] = uint32_t(item.value);
    FrameEnable(Child(DLG_KEY_REMOVE),
                CtlListGetSelection(bound) != CTL_LIST_INDEX_NULL ? 1 : 0);
  }

  void Relayout() {
    FrameKillTimer(m_frameId, RELAYOUT_TIMER);
    // Build only adds to the layout, so without clearing it first every frame would be placed a
    // second time.
    m_layout.Clear();
    Build(m_layout);
    FrameUpdateLayout(m_frameId);
  }

  // Works in font heights so that the page follows the text size. With a line of 16, the gap is 8,
  // the capture info 40 and the description 72 high.
  void Build(Ui::CLayout& layout) const {
    using L = Ui::CLayout;
    const float line = FrameGetFontHeight(m_frameId);
    const float gap = line / 2;
    // A minimum, widened by the longest of the three texts: widths of 100, 180 and 90 give 180,
    // while texts all below 162 leave it at 162. Children that do not exist are skipped.
    float right = RIGHT_MIN_WIDTH;
    for (const int32_t code : {DLG_KEY_BOUND_LABEL, DLG_KEY_CAPTURE_LABEL, DLG_KEY_CAPTURE_INFO})
      if (const FrameId text = Child(code)) right = std::max(right, FrameCalcSize(text, {0, 0}).x);
    layout.BeginColumn(L::PLACE_FILL, L::PLACE_FILL, true);
    layout.AddFrame(DLG_KEY_HEADER, L::PLACE_FILL, L::PLACE_NEAR, true);
    layout.BeginRow(L::PLACE_FILL, L::PLACE_FILL, true);
    // The right column, from the top and from the bottom.
    layout.BeginColumn(L::PLACE_FAR, L::PLACE_FILL, true)->SetDims({right, 0}, DIMS_FIXED_TYPE);
    // Frames placed FAR stack upwards from the bottom edge, so the code lists them in reverse of
    // what is seen: undo is lowest, and the capture label ends up above its box.
    layout.AddFrame(DLG_KEY_BOUND_LABEL, L::PLACE_NEAR, L::PLACE_NEAR, true);
    // Restore above undo, both 130 wide: two would not fit side by side.
    layout.AddFrame(DLG_KEY_UNDO, L::PLACE_NEAR, L::PLACE_FAR, true)
        ->SetDims({LOWER_BUTTON_WIDTH, 0}, DIMS_FIXED_TYPE);
    layout.AddFrame(DLG_KEY_RESTORE, L::PLACE_NEAR, L::PLACE_FAR, true)
        ->SetDims({LOWER_BUTTON_WIDTH, 0}, DIMS_FIXED_TYPE);
    layout.AddSpace(gap, L::PLACE_NEAR, L::PLACE_FAR);
    layout.BeginRow(L::PLACE_FILL, L::PLACE_FAR, true);
    layout.AddFrame(DLG_KEY_BIND, L::PLACE_NEAR, L::PLACE_NEAR, true);
    layout.AddFrame(DLG_KEY_REMOVE, L::PLACE_FAR, L::PLACE_NEAR, true);
    layout.End();
    layout.AddFrame(DLG_KEY_CAPTURE_INFO, L::PLACE_FILL, L::PLACE_FAR, true)
        ->SetDims({0, line * CAPTURE_INFO_LINES}, DIMS_FIXED_TYPE);
    layout.AddFrame(DLG_KEY_CAPTURE, L::PLACE_FILL, L::PLACE_FAR, true);
    layout.AddFrame(DLG_KEY_CAPTURE_LABEL, L::PLACE_NEAR, L::PLACE_FAR, true);
    layout.AddSpace(gap, L::PLACE_NEAR, L::PLACE_FAR);
    // Added after the fixed parts at both ends, so it takes the height they leave.
    layout.AddFrame(DLG_KEY_BOUND, L::PLACE_FILL, L::PLACE_FILL, true);
    layout.End();
    // The left part: the label on top, the description at the bottom and the
    // command list between them.
    layout.BeginColumn(L::PLACE_FILL, L::PLACE_FILL, true);
    layout.AddFrame(DLG_KEY_COMMANDS_LABEL, L::PLACE_NEAR, L::PLACE_NEAR, true);
    layout.AddFrame(DLG_KEY_DESCRIPTION, L::PLACE_FILL, L::PLACE_FAR, true)
        ->SetDims({0, line * DESCRIPTION_LINES}, DIMS_FIXED_TYPE);
    layout.AddFrame(DLG_KEY_COMMANDS, L::PLACE_FILL, L::PLACE_FILL, true);
    layout.End();
    layout.End();
    layout.End();
  }

  bool m_created = false;
};

// The capture box's state word: the key whose name is being shown or
// decoded plus one (0: none).
uintptr_t& CaptureWord(const FrameMsgHeader* hdr) { return *hdr->param; }

// Removal repeats the same keys and flags as registration. Change both branches together, or a
// registration would outlive the focus.
void RegisterCaptureKeys(FrameId id, bool add) {
  if (add) {
    FrameRegisterKey(id, KEY_TAB, FRAME_KEY_FLAG_PRIORITY);
    for (uint32_t key = KEY_FUNCTION_FIRST; key <= KEY_FUNCTION_LAST; ++key)
      FrameRegisterKey(id, key, FRAME_KEY_FLAG_ANY_MODIFIERS);
  } else {
    FrameUnregisterKey(id, KEY_TAB, FRAME_KEY_FLAG_PRIORITY);
    for (uint32_t key = KEY_FUNCTION_FIRST; key <= KEY_FUNCTION_LAST; ++key)
      FrameUnregisterKey(id, key, FRAME_KEY_FLAG_ANY_MODIFIERS);
  }
}

// True when the key was handled by the box; false hands it on.
bool CaptureKey(const FrameMsgHeader* hdr, uint32_t key) {
  const FrameId id = hdr->frameId;
  // Decides the role of the special keys below: an empty box captures them like others, a filled
  // one lets them move on or clear.
  const bool showsName = CtlEditGetTextLength(id) != 0;
  // Swallowed without a notification, so an earlier capture stays in the box and on the page.
  if (key == DLG_KEY_RESERVED) return true;
  // Must precede the name lookup and the notification, which take the key as a table index.
  if (key >= DLG_KEY_COUNT) return false;  // not a key this table binds
  // The first Tab in an empty box is captured; the second is handed on, so the player can both
  // bind Tab and leave the box with it.
  if ((key == KEY_TAB || key == KEY_MOVE_ON_1 || key == KEY_MOVE_ON_2) && showsName) return false;
  if (key == KEY_CLEAR && showsName) {
    // Zeroed first, so a name still being decoded cannot refill the box.
    CaptureWord(hdr) = 0;
    CtlEditSetText(id, u"");
    FrameNotifyParent(id, DLG_KEY_NOTIFY_CAPTURED, uintptr_t(intptr_t(-1)), 0);
    return true;
  }
  // The offset keeps key 0 apart from the empty state: key 0 is stored as 1, key 116 would be 117.
  CaptureWord(hdr) = key + 1;
  FrameDecodeText(id, ConstKeyGetName(key), CAPTURE_DECODE_KEY);
  // Sent without waiting for the decoded name, so the page reacts to the key even before the box
  // shows it.
  FrameNotifyParent(id, DLG_KEY_NOTIFY_CAPTURED, uintptr_t(key), 0);
  return true;
}

}  // namespace

uintptr_t DlgKeyProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return CtlInstanceProc<KeyPage>(hdr, param, reply);
}

// Filters messages ahead of the edit control it is based on. Characters and captured keys end here
// with 0, while the rest, including keys that CaptureKey declines, goes on to FrameDefProc.
uintptr_t DlgKeyCaptureProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INFO:
      *static_cast<FrameClassInfo*>(param)->baseProc = UiCtlEditProc;
      break;
    case FRAME_MSG_CHAR:
      return 0;  // no typing
    case FRAME_MSG_FOCUS:
      // A nonzero param means the focus was gained. The keys are held only for that time, so Tab
      // and the function keys work normally elsewhere.
      RegisterCaptureKeys(hdr->frameId, reinterpret_cast<uintptr_t>(param) != 0);
      break;
    case FRAME_MSG_KEY_DOWN:
      if (CaptureKey(hdr, static_cast<const FrameMsgKey*>(param)->key)) return 0;
      break;
    case FRAME_MSG_DECODED_TEXT: {
      const auto* decoded = static_cast<const FrameMsgDecodedText*>(param);
      // Other decoded texts are not names requested by CaptureKey and go on to the base control.
      if (decoded->key != CAPTURE_DECODE_KEY) break;
      // A name that arrives after the box was cleared is dropped.
      if (CaptureWord(hdr)) CtlEditSetText(hdr->frameId, decoded->text ? decoded->text : u"");
      return 0;
    }
    default:
      break;
  }
  return FrameDefProc(hdr, param, reply);
}
