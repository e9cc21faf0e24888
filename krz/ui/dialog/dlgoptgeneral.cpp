// The General page of the Options window.
#include "krz/ui/dialog/dlgoptgeneral.h"

#include <algorithm>

#include "base/rtl/array.h"
#include "base/rtl/assert.h"
#include "base/rtl/str.h"
#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctldroplist.h"
#include "engine/controls/ctlinstance.h"
#include "engine/controls/ctlscroll.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frrect.h"
#include "engine/text/text.h"
#include "krz/chat/chatlang.h"
#include "krz/lang/langapi.h"
#include "krz/net/cli/gcapi.h"
#include "krz/pref/prapi.h"
#include "krz/ui/controls/uictlbtn.h"
#include "krz/ui/controls/uictllist.h"
#include "krz/ui/controls/uictltextshy.h"
#include "krz/ui/game/gmapi.h"
#include "krz/ui/uierror.h"
#include "krz/ui/uilanguage.h"

namespace {

// --- the controls

enum class Kind { Text, LabelText, Check, DropList, Slider };

// One child of the page. CreateControls turns a row into a control, and Notified finds the same
// row again by its code to store a change, so a plain check box or slider needs only its row here
// and a place in the layout tables.
struct ControlRow {
  int32_t code;
  const wchar* name;
  Kind kind;
  uint32_t text;      // text id (0: none)
  unsigned pref;      // check: flag; slider: value
  bool inverted;      // check: shows and stores the opposite of the flag
  // Read for sliders only. The slider gets the address of this field at its creation, which stays
  // valid because the table is static.
  CtlSliderRange range;
};

constexpr uint32_t CHECK_STYLES = CTL_BTN_STYLE_CHECK;
constexpr uint32_t LABEL_STYLES = 0x20000;  // vertically centred with half-line insets
// Stands in rows that store nothing through the pref column. Notified reads pref only for check
// boxes and sliders, so a row of those kinds must never carry this value; the drop lists store
// through their own cases there.
constexpr unsigned NO_PREF = ~0u;

// In creation order.
const ControlRow kControls[] = {
    {29, u"HeaderText", Kind::Text, 38702, NO_PREF, false, {}},
    {9, u"CheckShowKoreanRatings", Kind::Check, 73953, 18, false, {}},
    {0, u"LanguagesText", Kind::LabelText, 1377, NO_PREF, false, {}},
    {30, u"LanguagesDropList", Kind::DropList, 0, NO_PREF, false, {}},
    {1, u"LanguagesAudioText", Kind::LabelText, 56290, NO_PREF, false, {}},
    {31, u"LanguagesAudioDropList", Kind::DropList, 0, NO_PREF, false, {}},
    {2, u"FilterText", Kind::LabelText, 1378, NO_PREF, false, {}},
    {32, u"FilterDropList", Kind::DropList, 0, NO_PREF, false, {}},
    {3, u"ClockText", Kind::LabelText, 78873, NO_PREF, false, {}},
    {4, u"ClockDropList", Kind::DropList, 0, NO_PREF, false, {}},
    {7, u"CheckMouseDisableWalk", Kind::Check, 1393, 23, true, {}},
    {8, u"CheckMouseInvertVertical", Kind::Check, 1394, 22, false, {}},
    {23, u"CheckWalkDoubleTap", Kind::Check, 1415, 66, false, {}},
    {5, u"CheckCompassLock", Kind::Check, 78871, 92, false, {}},
    {6, u"CheckMouseDisableAction", Kind::Check, 1392, 21, true, {}},
    {19, u"CheckTargetEnableAutoForCombat", Kind::Check, 73529, 57, false, {}},
    {20, u"CheckTargetEnableAutoForNonCombat", Kind::Check, 73530, 58, false, {}},
    {21, u"CheckTargetHighlight", Kind::Check, 1405, 59, false, {}},
    {24, u"CheckWindowDisableClose", Kind::Check, 55111, 69, false, {}},
    {14, u"CheckSkillHotkeyDisableTip", Kind::Check, 55110, 52, false, {}},
    {10, u"CheckSkillDescriptionUseConciseText", Kind::Check, 76863, 50, false, {}},
    {11, u"CheckIgnoreNonFriendWhispers", Kind::Check, 100269, 85, false, {}},
    {12, u"CheckChatTimestamps", Kind::Check, 100271, 86, false, {}},
    {15, u"CheckInventoryCollapseBags", Kind::Check, 100286, 87, false, {}},
    {16, u"CheckInventoryShowRarity", Kind::Check, 100287, 88, false, {}},
    {17, u"CheckNameplatesShowOther", Kind::Check, 1476, 89, false, {}},
    {18, u"CheckNameplatesShowTargets", Kind::Check, 1478, 90, false, {}},
    {22, u"CheckTargetTagDistanceFadeEnable", Kind::Check, 78225, 60, true, {}},
    {13, u"CheckSkillEffectDisableTip", Kind::Check, 55297, 51, false, {}},
    {25, u"CheckFloaterSkillShowText", Kind::Check, 56289, 17, false, {}},
    {26, u"FloaterScaleLabel", Kind::LabelText, 31686, NO_PREF, false, {}},
    {33, u"FloaterScaleSlider", Kind::Slider, 0, 7, false, {0, 100}},
    {27, u"CameraFovLabel", Kind::LabelText, 100272, NO_PREF, false, {}},
    {34, u"CameraFovSlider", Kind::Slider, 0, 36, false, {50, 100}},
    {28, u"CameraRotateLabel", Kind::LabelText, 100273, NO_PREF, false, {}},
    {35, u"CameraRotateSlider", Kind::Slider, 0, 37, false, {25, 175}},
};

// A linear search by child code. Null means the code has no row, and Notified then ignores the
// notification.
const ControlRow* FindControl(int32_t code) {
  for (const ControlRow& row : kControls)
    if (row.code == code) return &row;
  return nullptr;
}

// The layout: the two-column block's rows (label, control) and the check
// boxes' order below it.
constexpr int32_t kRows[][2] = {{0, 30}, {1, 31}, {2, 32}, {3, 4}, {26, 33}, {27, 34}, {28, 35}};
// Must name each check box of kControls: one left out would still be created and store its flag,
// but would get no place in the layout.
constexpr int32_t kCheckOrder[] = {5,  7,  8,  23, 6,  21, 24, 14, 13, 25, 19,
                                   20, 22, 10, 11, 12, 15, 16, 17, 18, 9};
// Added to the widest label, so it becomes part of the label's cell and not a separate spacer: a
// widest label of 120 gives cells of 130.
constexpr float LABEL_GAP = 10;

// The lists' items.
constexpr uint32_t kClockItems[] = {78874, 78875, 78876};
// An item's position is the level that gets stored, so reordering these texts changes what a
// stored choice means. The same holds for the clock items above.
constexpr uint32_t kFilterItems[] = {1379, 1380, 1381};
constexpr unsigned PREF_VALUE_CLOCK = 40;  // "ClockMode"
constexpr uint32_t TEXT_AUDIO_SAME = 56291;
constexpr uint32_t TEXT_NAME_RESTRICTED = 2573;  // wraps language 7's name
constexpr uint32_t TEXT_NAME_NATIVE = 71289;     // "name / native name"
constexpr uint32_t TEXT_ERROR_RESTRICTED = 1382;
constexpr uint32_t TEXT_ERROR_STORE = 40930;

// Account territories: 1 shows the ratings switch, 5 and 6 have a fixed filter.
constexpr int32_t TERRITORY_RATINGS = 1;

// Sizes the array of native names and bounds the keys that Decoded accepts. Decoded enables the
// language lists only when all of these names are there.
constexpr unsigned NATIVE_NAMES = 11;  // languages 0..10
constexpr uint32_t LAST_NATIVE_LANGUAGE = NATIVE_NAMES - 1;
constexpr uint32_t RELAYOUT_TIMER = 0;
// Codes 0 to 28 are the labels, the check boxes and the clock list. A size change of the header,
// of the other lists or of a slider starts no new layout.
constexpr int32_t LAST_SIZE_WATCHED_CODE = 28;

// Counts the characters before the closing zero, so a stored "Ru" has Count 3 and length 2. A name
// that never arrived has no data to read and counts as 0.
unsigned Length(const TArray<wchar>& text) { return text.Count() ? StrLen(text.Data()) : 0; }

// The index of the list's item with this data word, or -1.
int32_t FindData(FrameId list, uint32_t data) {
  const uint32_t count = CtlDropListGetCount(list);
  for (uint32_t i = 0; i < count; ++i)
    if (CtlDropListGetItemData(list, i) == data) return int32_t(i);
  return -1;
}

// When no item carries the data word the selection is not touched, as for a current language that
// the availability rules keep out of the list.
void SelectData(FrameId list, uint32_t data) {
  const int32_t index = FindData(list, data);
  if (index >= 0) CtlDropListSelect(list, index);
}

void ShowLanguageError(uint32_t reason, uint32_t language) {
  uint32_t text = 0;
  if (reason == UI_LANGUAGE_REASON_RESTRICTED)
    text = TEXT_ERROR_RESTRICTED;
  else if (reason == UI_LANGUAGE_REASON_STORE)
    text = TEXT_ERROR_STORE;
  // Any other reason stays silent: the change is refused without a box.
  if (!text) return;
  UiErrorDlgCreate(0, 0,
                   TextEncodeParams(text, TEXT_PARAM_SEGMENT_1, TextEncode(LangGetNameId(language)),
                                    0),
                   false, false);
}

// Serves the page through its messages. Creation builds the children from kControls and asks for
// the native names; their texts come back as messages, and the last one enables the language
// lists. After that each notification from a child goes straight to the preferences or the
// language module, so the page holds no pending changes. The only state it adds to its base is the
// native names.
class GeneralPage : public CtlInstance {
 public:
  void OnCreate(const FrameMsgHeader* hdr, uintptr_t createParam) {
    (void)createParam;
    // The children come first, because the steps below and Decoded look them up by code.
    CreateControls(hdr->frameId);
    DecodeNativeNames();
    FillChoices();
    // Must follow DecodeNativeNames. Names already cached arrive inside the requests, and the last
    // of them makes Decoded fill the lists while the text language is still switched; this fill
    // replaces those items under the restored language.
    FillLanguages();
    FrameRegisterMessage(m_frameId, FRAME_MSG_LANGUAGE);
  }

  void OnLayout(Ui::CLayout& layout) override { Build(layout); }

  bool OnMessage(const FrameMsgHeader* hdr, void* param, void* reply, uintptr_t* result) {
    (void)reply;
    (void)result;
    switch (hdr->msgId) {
      case FRAME_MSG_DECODED_TEXT:
        Decoded(*static_cast<const FrameMsgDecodedText*>(param));
        break;
      case FRAME_MSG_NOTIFY:
        Notified(*static_cast<const FrameNotifyRecord*>(param));
        break;
      case FRAME_MSG_TIMER:
        if (static_cast<const FrameMsgTimer*>(param)->code == RELAYOUT_TIMER) Relayout();
        break;
      case FRAME_MSG_LANGUAGE:
        // Which item shows its name alone depends on the current text language, so the items are
        // built anew. The labels' widths can change with the language too, hence the new layout.
        FillLanguages();
        Relayout();
        break;
      default:
        break;
    }
    return false;  // every message passes on
  }

 private:
  FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }

  void CreateControls(FrameId id) {
    const int32_t territory = GcApiGetAccountTerritory();
    for (const ControlRow& row : kControls) {
      const uintptr_t text = row.text ? uintptr_t(TextEncode(row.text)) : 0;
      switch (row.kind) {
        case Kind::Text:
          FrameCreate(id, 0, row.code, UiCtlTextProc, text, row.name);
          break;
        case Kind::LabelText:
          FrameCreate(id, LABEL_STYLES, row.code, UiCtlTextProc, text, row.name);
          break;
        case Kind::Check: {
          // Without this check box Child(9) finds nothing in other territories, while the layout
          // still names the code.
          if (row.code == DLG_OPT_GENERAL_CHECK_SHOW_RATINGS && territory != TERRITORY_RATINGS)
            break;
          const FrameId check = FrameCreate(id, CHECK_STYLES, row.code, UiCtlBtnProc, text, row.name);
          const bool flag = PrefGetFlag(row.pref) != 0;
          // Ticked when flag and inverted differ. Code 7 is inverted: with flag 23 set it shows
          // unticked, with the flag clear it shows ticked. Notified applies the same rule the
          // other way round.
          CtlBtnSetChecked(check, flag != row.inverted);
          break;
        }
        case Kind::DropList: {
          const FrameId list = FrameCreate(id, 0, row.code, UiCtlDropListProc, 0, row.name);
          // The language lists wait for the native names.
          const bool disabled = row.code == DLG_OPT_GENERAL_LANGUAGES_LIST ||
                                row.code == DLG_OPT_GENERAL_LANGUAGES_AUDIO_LIST ||
                                (row.code == DLG_OPT_GENERAL_FILTER_LIST &&
                                 (territory == 5 || territory == 6));
          // Decoded enables the two language lists later. Nothing in this class enables the filter
          // list again for territories 5 and 6.
          if (disabled) FrameEnable(list, 0);
          break;
        }
        case Kind::Slider: {
          const FrameId slider =
              FrameCreate(id, 0, row.code, UiCtlSliderProc, uintptr_t(&row.range), row.name);
          CtlSliderSetValue(slider, int32_t(PrefGetValue(row.pref)));
          break;
        }
      }
    }
  }

  // Each language's name in that language, with the language as the key; the
  // text service reads the language when the request is made.
  void DecodeNativeNames() {
    const uint32_t saved = TextGetLanguage();
    // The counter is signed because the loop ends by going below 0, which an unsigned one never
    // does.
    for (int32_t language = int32_t(LAST_NATIVE_LANGUAGE); language >= 0; --language) {
      TextSetLanguage(uint32_t(language));
      FrameDecodeText(m_frameId, TextEncode(LangGetNameId(uint32_t(language))), uint32_t(language));
    }
    // Without this, all text requested later would come in language 0, the last one the loop sets.
    TextSetLanguage(saved);
  }

  void Decoded(const FrameMsgDecodedText& msg) {
    ASSERTMSG(msg.key < arrsize(m_decodedNativeLanguageNames),
              "language < arrsize(m_decodedNativeLanguageNames)");
    // The text is valid during the message only.
    TArray<wchar>& name = m_decodedNativeLanguageNames[msg.key];
    const unsigned chars = msg.text ? StrLen(msg.text) : 0;
    // One more than the characters, for the closing zero. Even an empty text therefore leaves
    // Count 1, while a name that has not arrived has Count 0.
    name.SetCount(chars + 1);
    for (unsigned i = 0; i < chars; ++i) name[i] = msg.text[i];
    name[chars] = 0;
    // A name shorter than two characters counts as not yet arrived, so a lone "R" for language 10
    // keeps both lists disabled until a longer text comes.
    for (const TArray<wchar>& each : m_decodedNativeLanguageNames)
      if (Length(each) < 2) return;
    FrameEnable(Child(DLG_OPT_GENERAL_LANGUAGES_LIST), 1);
    FrameEnable(Child(DLG_OPT_GENERAL_LANGUAGES_AUDIO_LIST), 1);
    // The items added at creation may lack native names, so they are built again now that all are
    // known.
    FillLanguages();
  }

  // Null for a language above 10 or a name not yet arrived. The pointer leads into the page's own
  // array, and the next text decoded for that language may replace what it points to.
  const wchar* NativeName(uint32_t language) const {
    if (language > LAST_NATIVE_LANGUAGE) return nullptr;
    const TArray<wchar>& name = m_decodedNativeLanguageNames[language];
    return name.Count() ? name.Data() : nullptr;
  }

  void FillChoices() {
    const FrameId clock = Child(DLG_OPT_GENERAL_CLOCK_LIST);
    for (uint32_t text : kClockItems) CtlDropListAddItem(clock, TextEncode(text), 0);
    // Caps a stored value beyond the last item: 7 selects item 2. The items' data words are all 0,
    // since for these two lists the position itself is the value.
    CtlDropListSelect(clock, int32_t(std::min<uint32_t>(PrefGetValue(PREF_VALUE_CLOCK), 2)));
    const FrameId filter = Child(DLG_OPT_GENERAL_FILTER_LIST);
    for (uint32_t text : kFilterItems) CtlDropListAddItem(filter, TextEncode(text), 0);
    CtlDropListSelect(filter, int32_t(std::min(PrefGetChatFilterLevel(), 2u)));
  }

  void FillLanguages() {
    FillTextLanguages();
    FillAudioLanguages();
  }

  void FillTextLanguages() {
    const FrameId list = Child(DLG_OPT_GENERAL_LANGUAGES_LIST);
    const int32_t current = UiLanguageGet(UI_LANGUAGE_TEXT);
    CtlDropListClear(list);
    for (unsigned i = 0; i < LangGetCount(); ++i) {
      const uint32_t language = LangGetOrdered(i);
      // Skipped languages make an item's position differ from its language number, so the language
      // travels as the item's data word and is read back from there on a choice.
      if (!ChatIsLanguageSupported(language) ||
          !UiLanguageIsAvailable(int32_t(language), UI_LANGUAGE_TEXT))
        continue;
      CtlDropListAddItem(list, DlgOptGeneralLanguageItemText(language, current, NativeName(language)),
                         language);
    }
    SelectData(list, uint32_t(current));
  }

  void FillAudioLanguages() {
    const FrameId list = Child(DLG_OPT_GENERAL_LANGUAGES_AUDIO_LIST);
    // The text language, not the spoken one: it decides which item shows its name without the
    // native one.
    const int32_t current = UiLanguageGet(UI_LANGUAGE_TEXT);
    CtlDropListClear(list);
    CtlDropListAddItem(list, TextEncode(TEXT_AUDIO_SAME), DLG_OPT_GENERAL_AUDIO_SAME);
    for (unsigned i = 0; i < LangGetCount(); ++i) {
      const uint32_t language = LangGetOrdered(i);
      if (!ChatIsLanguageSupported(language) || !LangIsValid(language) ||
          !UiLanguageIsAvailable(int32_t(language), UI_LANGUAGE_AUDIO))
        continue;
      CtlDropListAddItem(list, DlgOptGeneralLanguageItemText(language, current, NativeName(language)),
                         language);
    }
    // The flag wins over the actual spoken language. The two can differ, for instance when the
    // text language has no speech.
    if (PrefGetFlag(DLG_OPT_GENERAL_PREF_AUDIO_MATCH_TEXT))
      CtlDropListSelect(list, 0);
    else
      SelectData(list, uint32_t(UiLanguageGet(UI_LANGUAGE_AUDIO)));
  }

  void Notified(const FrameNotifyRecord& n) {
    if (n.code == FRAME_NOTIFY_SIZE && n.childCode <= LAST_SIZE_WATCHED_CODE) {
      // Restarting one timer gathers several size changes into a single Relayout, which runs on
      // the timer message and not inside the child's notification.
      FrameKillTimer(m_frameId, RELAYOUT_TIMER);
      FrameSetTimer(m_frameId, RELAYOUT_TIMER, 0);
    }
    const ControlRow* row = FindControl(n.childCode);
    if (!row) return;
    if (row->kind == Kind::Check) {
      if (n.code == CTL_BTN_NOTIFY_CHECKED || n.code == CTL_BTN_NOTIFY_UNCHECKED) {
        const bool ticked = n.code == CTL_BTN_NOTIFY_CHECKED;
        // The reverse of the rule in CreateControls: ticking an inverted box stores 0, clearing it
        // stores 1.
        PrefSetFlag(row->pref, ticked != row->inverted ? 1 : 0);
      }
      return;
    }
    if (row->kind == Kind::Slider) {
      // Notifications during a drag end here, so the preference and the camera change once, on
      // release.
      if (n.code != CTL_SLIDER_NOTIFY_RELEASED) return;
      const auto value = uint32_t(int32_t(intptr_t(n.value1)));
      PrefSetValue(row->pref, value);
      // The field of view goes to the camera as it is, while the rotation speed is a percentage:
      // 150 becomes 1.5. The text scale slider only stores its value.
      if (row->code == DLG_OPT_GENERAL_CAMERA_FOV_SLIDER)
        GmApiSetCameraFov(float(value));
      else if (row->code == DLG_OPT_GENERAL_CAMERA_ROTATE_SLIDER)
        GmApiSetCameraRotationSpeed(float(value) / 100.0f);
      return;
    }
    if (row->kind != Kind::DropList || n.code != CTL_DROPLIST_NOTIFY_SELECTED) return;
    const auto index = int32_t(intptr_t(n.value1));
    if (index < 0) return;
    switch (row->code) {
      case DLG_OPT_GENERAL_CLOCK_LIST:
        PrefSetValue(PREF_VALUE_CLOCK, uint32_t(index));
        break;
      case DLG_OPT_GENERAL_FILTER_LIST:
        PrefSetChatFilterLevel(unsigned(index));
        // Sent after the level is stored, so a listener that reads the preference finds the new
        // one. The parameter is the number itself, not an address.
        FrameBroadcast(DLG_OPT_GENERAL_MSG_CHAT_FILTER, reinterpret_cast<void*>(uintptr_t(index)),
                       nullptr);
        break;
      case DLG_OPT_GENERAL_LANGUAGES_LIST:
        TextLanguageChosen(n.childId, CtlDropListGetItemData(n.childId, uint32_t(index)));
        break;
      case DLG_OPT_GENERAL_LANGUAGES_AUDIO_LIST:
        AudioLanguageChosen(CtlDropListGetItemData(n.childId, uint32_t(index)));
        break;
      default:
        break;
    }
  }

  void TextLanguageChosen(FrameId list, uint32_t language) {
    const int32_t current = UiLanguageGet(UI_LANGUAGE_TEXT);
    if (int32_t(language) == current) return;
    uint32_t reason = UI_LANGUAGE_REASON_NONE;
    if (UiLanguageTrySet(int32_t(language), UI_LANGUAGE_TEXT, &reason)) {
      // No reason is asked for here: if the spoken language cannot follow, it stays as it was,
      // without a message, and the text language keeps its change.
      if (PrefGetFlag(DLG_OPT_GENERAL_PREF_AUDIO_MATCH_TEXT))
        UiLanguageTrySet(int32_t(language), UI_LANGUAGE_AUDIO);
      return;
    }
    // The list already shows the refused item, so the selection is put back before the message
    // appears.
    SelectData(list, uint32_t(current));
    ShowLanguageError(reason, language);
  }

  void AudioLanguageChosen(uint32_t data) {
    const bool same = data == DLG_OPT_GENERAL_AUDIO_SAME;
    const bool matched = PrefGetFlag(DLG_OPT_GENERAL_PREF_AUDIO_MATCH_TEXT) != 0;
    if (matched && same) return;
    // Written before the comparison below, which may return early: with text and speech both at 3,
    // choosing "same" changes only this flag.
    PrefSetFlag(DLG_OPT_GENERAL_PREF_AUDIO_MATCH_TEXT, same ? 1 : 0);
    const int32_t wanted = same ? UiLanguageGet(UI_LANGUAGE_TEXT) : int32_t(data);
    if (wanted == UiLanguageGet(UI_LANGUAGE_AUDIO)) return;
    uint32_t reason = UI_LANGUAGE_REASON_NONE;
    if (UiLanguageTrySet(wanted, UI_LANGUAGE_AUDIO, &reason)) return;
    // A refused change leaves everything as it was, the flag included, and
    // the list shows it again.
    PrefSetFlag(DLG_OPT_GENERAL_PREF_AUDIO_MATCH_TEXT, matched ? 1 : 0);
    // Reads the flag to pick the selected item, so it must come after the flag is restored.
    FillAudioLanguages();
    if (wanted >= 0) ShowLanguageError(reason, uint32_t(wanted));
  }

  // Lays the page out again with the labels' current widths.
  void Relayout() {
    // A language change also leads here, possibly with the timer still running; stopping it spares
    // a second layout.
    FrameKillTimer(m_frameId, RELAYOUT_TIMER);
    // Build only adds to the layout, so the old entries have to go first.
    m_layout.Clear();
    Build(m_layout);
    FrameUpdateLayout(m_frameId);
    FrameUpdateSize(m_frameId);
  }

  void Build(Ui::CLayout& layout) const {
    using L = Ui::CLayout;
    float labelWidth = 0;
    for (const auto& row : kRows)
      if (const FrameId label = Child(row[0]))
        labelWidth = std::max(labelWidth, FrameCalcSize(label, {0, 0}).x);
    // All labels share this one width, which makes the controls beside them start at the same x.
    labelWidth += LABEL_GAP;
    layout.BeginColumn(L::PLACE_FILL, L::PLACE_NEAR, true);
    layout.AddFrame(DLG_OPT_GENERAL_HEADER, L::PLACE_NEAR, L::PLACE_NEAR, true);
    for (const auto& row : kRows) {
      layout.BeginRow(L::PLACE_FILL, L::PLACE_NEAR, true);
      layout.AddFrame(row[0], L::PLACE_NEAR, L::PLACE_FILL, true)->SetDims({labelWidth, 0}, 2);
      layout.AddFrame(row[1], L::PLACE_FILL, L::PLACE_NEAR, true);
      layout.End();
    }
    for (int32_t code : kCheckOrder) layout.AddFrame(code, L::PLACE_NEAR, L::PLACE_NEAR, true);
    layout.End();
  }

  // Indexed by language, each text zero-terminated. Every page starts with these empty and asks
  // for the names again.
  TArray<wchar> m_decodedNativeLanguageNames[NATIVE_NAMES];
};

}  // namespace

const wchar* DlgOptGeneralLanguageItemText(uint32_t language, int32_t currentText,
                                           const wchar* nativeName) {
  const wchar* name = TextEncode(LangGetNameId(language));
  // The wrapping comes before the native name is added, so the wrapped form fills the first slot
  // of the pair: "Chinese S (restricted) - Jianti".
  if (language == uint32_t(UI_LANGUAGE_RESTRICTED))
    name = TextEncodeParams(TEXT_NAME_RESTRICTED, TEXT_PARAM_SEGMENT_1, name, 0);
  if (int32_t(language) != currentText && language <= LAST_NATIVE_LANGUAGE && nativeName &&
      StrLen(nativeName) >= 2)
    // Two parameters: the name in the first text slot, the native name in
    // the second.
    name = TextEncodeParams(TEXT_NAME_NATIVE, TEXT_PARAM_SEGMENT_1, name, TEXT_PARAM_LITERAL_1 + 1,
                            nativeName, 0);
  return name;
}

uintptr_t DlgOptGeneralProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return CtlInstanceProc<GeneralPage>(hdr, param, reply);
}
