// The General page: its switches, sliders and lists against the
// preferences, the language lists with their native names, language changes
// and their refusals, and its layout.
#include "krz/ui/dialog/dlgoptgeneral.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctldroplist.h"
#include "engine/controls/ctlscroll.h"
#include "engine/controls/ctltext.h"
#include "engine/controls/ctltextml.h"
#include "engine/controls/ctlview.h"
#include "engine/dialog/dlgmsg.h"
#include "engine/frame/frameint.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frrect.h"
#include "engine/text/text.h"
#include "krz/lang/langapi.h"
#include "krz/pref/prapi.h"
#include "krz/ui/controls/uictl_testutil.h"
#include "krz/ui/controls/uictlbtn.h"
#include "krz/ui/controls/uictllist.h"
#include "krz/ui/dialog/dlgoptions_testutil.h"
#include "krz/ui/uierror.h"
#include "krz/ui/uilanguage.h"
#include "krz/ui/uishell_testfakes.h"

namespace {

using Lines = std::vector<std::string>;
using Words = std::vector<uint32_t>;

// The filter level is kept in two flags: level 2 sets the first, level 0 the second, and level 1
// leaves both clear.
constexpr unsigned kFlagFilterStrict = 2, kFlagFilterOff = 3;
constexpr unsigned kValueClock = 40;

// The parameter of each filter broadcast, in order of arrival. SetUp empties it, and the filter
// test takes the entries out after each choice.
std::vector<uintptr_t> g_filterNotices;
unsigned g_relayoutTimers = 0;

uintptr_t ListenerProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->msgId == DLG_OPT_GENERAL_MSG_CHAT_FILTER) g_filterNotices.push_back(uintptr_t(param));
  return FrameDefProc(hdr, param, reply);
}

// Above the page: counts the page's re-layout timers.
uintptr_t TimerCountProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  // Code 0 is the page's layout timer; timers with other codes are not counted.
  if (hdr->msgId == FRAME_MSG_TIMER && static_cast<const FrameMsgTimer*>(param)->code == 0)
    ++g_relayoutTimers;
  // Passing the message on lets the page still handle the timer it was counted for.
  return FrameDefProc(hdr, param, reply);
}

std::u16string Text(const wchar* text) { return text ? std::u16string(text) : u""; }

// Gives each test a 1024 by 768 host with a listener for the filter broadcast, under which Create
// puts the page. Preferences, territory and UI state must be set before Create where the page
// reads them at creation; the helpers below then act on m_page through child codes, so they need a
// live page.
class DlgOptGeneral : public UiCtlFixture {
 protected:
  void SetUp() override {
    UiCtlFixture::SetUp();
    ShellFakesReset();
    // The virtual call lets a derived fixture name a language whose own name is withheld. It has
    // to come before a page is created, since creation requests the names.
    DlgOptTestUseStrings(MissingLanguage());
    DlgOptTestReset();
    // Off, so that the spoken-language list shows the actual language unless a test asks for "same
    // as text".
    PrefSetFlag(DLG_OPT_GENERAL_PREF_AUDIO_MATCH_TEXT, 0);
    g_filterNotices.clear();
    g_relayoutTimers = 0;
    m_host = Parent("host", 0, 0, 1024, 768);
    m_listener = FrameCreate(m_host, 0, 99, ListenerProc, 0, nullptr);
    FrameRegisterMessage(m_listener, DLG_OPT_GENERAL_MSG_CHAT_FILTER);
  }
  void TearDown() override {
    // The error boxes hang beside the host and not under it, so destroying the host would leave
    // them. Errors also needs the host to find their parent.
    CloseErrors();
    FrameDestroy(m_host);
    UiLanguageResetForTest();
    UiCtlFixture::TearDown();
  }
  // -1 stands for no language: all eleven names can arrive.
  virtual int32_t MissingLanguage() const { return -1; }

  // Returns after a single step, when the native names may still be on their way and the language
  // lists disabled.
  FrameId Create() {
    m_page = FrameCreate(m_host, 0, 0, DlgOptGeneralProc, 0, nullptr);
    FrameSetRect(m_page, {0, 0}, {520, 760});
    Step();
    return m_page;
  }
  // Created, with the eleven native names arrived.
  FrameId CreateReady() {
    Create();
    // The page enables this list only after the last native name, so waiting for it means waiting
    // for all of them.
    EXPECT_TRUE(PumpUntil([&] { return FrameIsEnabled(Child(DLG_OPT_GENERAL_LANGUAGES_LIST)); }));
    Step();
    return m_page;
  }
  FrameId Child(int32_t code) const { return FrameGetChild(m_page, code); }

  // The drop list's own way: the selection changes, then the parent hears 6.
  void Choose(int32_t code, int32_t index) {
    const FrameId list = Child(code);
    CtlDropListSelect(list, index);
    FrameNotifyParent(list, CTL_DROPLIST_NOTIFY_SELECTED, uintptr_t(index), 0);
  }
  // Turns a data word into its position and makes the choice there. With no such item the test
  // fails and no notification goes out, so the page's state stays unchanged.
  void ChooseData(int32_t code, uint32_t data) {
    const FrameId list = Child(code);
    for (uint32_t i = 0; i < CtlDropListGetCount(list); ++i)
      if (CtlDropListGetItemData(list, i) == data) return Choose(code, int32_t(i));
    ADD_FAILURE() << "no item " << data << " in list " << code;
  }
  // No selection gives ~0u, which differs from every language the tests use and from the 0xFFFF of
  // the "same" item.
  uint32_t SelectedData(int32_t code) const {
    const FrameId list = Child(code);
    const int32_t index = CtlDropListGetSelection(list);
    return index < 0 ? ~0u : CtlDropListGetItemData(list, uint32_t(index));
  }
  Words Data(int32_t code) const {
    Words data;
    const FrameId list = Child(code);
    for (uint32_t i = 0; i < CtlDropListGetCount(list); ++i)
      data.push_back(CtlDropListGetItemData(list, i));
    return data;
  }
  // The decoded item texts, once they all arrived.
  std::vector<std::u16string> Items(int32_t code) {
    const FrameId list = Child(code);
    std::vector<std::u16string> texts;
    const bool decoded = PumpUntil([&] {
      // The condition runs again on each pump, so every attempt starts with an empty result;
      // otherwise the texts of a failed attempt would stay in front.
      texts.clear();
      for (uint32_t i = 0; i < CtlDropListGetCount(list); ++i) {
        wchar buffer[128] = {};
        CtlDropListGetItemText(list, i, buffer, 128);
        // An empty text is taken as not yet decoded. The result is therefore complete or the
        // expectation below fails; a list without items succeeds at once with no texts.
        if (!buffer[0]) return false;
        texts.push_back(buffer);
      }
      return true;
    });
    EXPECT_TRUE(decoded) << code;
    return texts;
  }

  // The error dialogs on the screen and their decoded texts.
  std::vector<FrameId> Errors() const {
    std::vector<FrameId> found;
    // The boxes are created without the page as their parent and are looked for among the host's
    // siblings, where their window procedure tells them apart from other frames.
    const FrameId root = FrameGetParent(m_host);
    for (FrameId child = FrameGetRelative(root, FRAME_REL_FIRST_CHILD, 0); child;
         child = FrameGetRelative(child, FRAME_REL_NEXT_SIBLING, child))
      if (FrameHasClass(child, UiErrorDlgProc)) found.push_back(child);
    return found;
  }
  std::vector<std::u16string> ErrorTexts() {
    std::vector<std::u16string> texts;
    for (FrameId error : Errors()) {
      EXPECT_EQ(FrameGetChildCode(error), 0);
      const FrameId inner = FrameGetChild(error, 0);
      // The text lies several frames deep: the box's child 0, the view in it, and the page that
      // the view shows.
      const FrameId page = CtlViewGetPageFrame(FrameGetChild(inner, DLG_MSG_CHILD_VIEW));
      TArray<wchar> text;
      EXPECT_TRUE(PumpUntil([&] {
        CtlTextMlGetDecodedText(page, &text);
        // The count includes the closing zero, so more than 1 means at least one character has
        // been decoded.
        return text.Count() > 1;
      }));
      texts.push_back(text.Count() ? text.Data() : u"");
    }
    // Leaves the screen empty for the next case of a loop, which counts its own boxes from zero.
    CloseErrors();
    return texts;
  }
  void CloseErrors() {
    // Errors returns a finished vector, so destroying a box does not disturb the walk over the
    // siblings.
    for (FrameId error : Errors()) FrameDestroy(error);
  }

  FrameId m_host = 0;
  FrameId m_listener = 0;
  // Tests that loop over cases destroy this page and create the next one; the last one left goes
  // with the host.
  FrameId m_page = 0;
};

// --- the switches

struct CheckRow {
  int32_t code;
  unsigned flag;
  bool inverted;
};
// Codes, flags and inversion written out a second time, apart from the page's own table, so that a
// wrong entry there shows up as a failure.
const CheckRow kChecks[] = {
    {9, 18, false},  {7, 23, true},   {8, 22, false},  {23, 66, false}, {5, 92, false},
    {6, 21, true},   {19, 57, false}, {20, 58, false}, {21, 59, false}, {24, 69, false},
    {14, 52, false}, {10, 50, false}, {11, 85, false}, {12, 86, false}, {15, 87, false},
    {16, 88, false}, {17, 89, false}, {18, 90, false}, {22, 60, true},  {13, 51, false},
    {25, 17, false},
};

TEST_F(DlgOptGeneral, EveryCheckBoxShowsAndStoresItsFlag) {
  g_shell.accountTerritory = 1;  // with the ratings switch
  // Odd codes start with the flag set, even ones with it clear, which gives a mix of both. The
  // page reads the flags once, at creation, so they are set before it.
  for (const CheckRow& row : kChecks) PrefSetFlag(row.flag, row.code % 2);
  Create();
  for (const CheckRow& row : kChecks) {
    SCOPED_TRACE("check " + std::to_string(row.code));
    const FrameId check = Child(row.code);
    ASSERT_TRUE(check);
    EXPECT_TRUE(FrameHasClass(check, UiCtlBtnProc));
    EXPECT_TRUE(FrameTestStyles(check, CTL_BTN_STYLE_CHECK));
    // Shown from the flag: the opposite for an inverted one.
    const bool shown = (row.code % 2 != 0) != row.inverted;
    // Code 7 is odd and inverted: its flag is 1 and the box is unticked. Code 22 is even and
    // inverted: its flag is 0 and the box is ticked.
    EXPECT_EQ(CtlBtnGetChecked(check), shown);
    // Ticked, then cleared, each stored at once.
    if (shown) CtlBtnClick(check);
    // From here each box starts unticked, whatever its flag was, so the two clicks below cover
    // storing both values.
    ASSERT_FALSE(CtlBtnGetChecked(check));
    CtlBtnClick(check);
    EXPECT_EQ(PrefGetFlag(row.flag), row.inverted ? 0u : 1u);
    CtlBtnClick(check);
    EXPECT_EQ(PrefGetFlag(row.flag), row.inverted ? 1u : 0u);
  }
}

TEST_F(DlgOptGeneral, TheRatingsSwitchOnlyForTerritoryOneAndNoFilterForFiveAndSix) {
  struct Case {
    int32_t territory;
    bool ratings;
    bool filter;
  } cases[] = {
      {0, false, true}, {1, true, true}, {2, false, true}, {5, false, false}, {6, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE("territory " + std::to_string(c.territory));
    // The page asks for the territory while it creates its controls, which is why each case needs
    // a page of its own.
    g_shell.accountTerritory = c.territory;
    Create();
    // The check box must be absent and not merely disabled, whereas the filter list exists in
    // every case.
    EXPECT_EQ(Child(DLG_OPT_GENERAL_CHECK_SHOW_RATINGS) != 0, c.ratings);
    EXPECT_EQ(FrameIsEnabled(Child(DLG_OPT_GENERAL_FILTER_LIST)), c.filter);
    FrameDestroy(m_page);
  }
}

// --- sliders and lists

TEST_F(DlgOptGeneral, SlidersStoreOnlyOnReleaseAndTellTheCamera) {
  // Each starting value lies inside its slider's range and away from both ends, so the range
  // checks below really move the slider.
  PrefSetValue(7, 30);
  PrefSetValue(36, 80);
  PrefSetValue(37, 120);
  Create();
  struct Case {
    int32_t code;
    unsigned pref;
    int32_t min, max, before, after;
    // The calls the camera should record on release; empty for the text scale, which has nothing
    // to do with the camera.
    Lines camera;
  } cases[] = {
      {DLG_OPT_GENERAL_FLOATER_SCALE_SLIDER, 7, 0, 100, 30, 64, {}},
      {DLG_OPT_GENERAL_CAMERA_FOV_SLIDER, 36, 50, 100, 80, 60, {"fov 60"}},
      {DLG_OPT_GENERAL_CAMERA_ROTATE_SLIDER, 37, 25, 175, 120, 150, {"rotate 1.5"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("slider " + std::to_string(c.code));
    const FrameId slider = Child(c.code);
    EXPECT_TRUE(FrameHasClass(slider, UiCtlSliderProc));
    EXPECT_EQ(CtlSliderGetValue(slider), c.before);
    // The range: a value at each end is kept.
    CtlSliderSetValue(slider, c.min);
    EXPECT_EQ(CtlSliderGetValue(slider), c.min);
    CtlSliderSetValue(slider, c.max);
    EXPECT_EQ(CtlSliderGetValue(slider), c.max);
    // Dragged: nothing stored, the camera untouched.
    CtlSliderSetValue(slider, c.after);
    FrameNotifyParent(slider, CTL_SLIDER_NOTIFY_PRESSED, 0, 0);
    FrameNotifyParent(slider, CTL_SLIDER_NOTIFY_CHANGED, uintptr_t(c.after), 0);
    // The old value also shows that setting the slider from code, as the range checks above do,
    // stored nothing.
    EXPECT_EQ(PrefGetValue(c.pref), uint32_t(c.before));
    EXPECT_EQ(g_optWorld.camera, Lines{});
    // Released: stored and taken by the camera.
    FrameNotifyParent(slider, CTL_SLIDER_NOTIFY_RELEASED, uintptr_t(c.after), 0);
    EXPECT_EQ(PrefGetValue(c.pref), uint32_t(c.after));
    // Taking the record out leaves it empty for the next slider, whose drag must again find no
    // camera calls. For the rotation slider 150 arrives as 1.5.
    EXPECT_EQ(std::exchange(g_optWorld.camera, {}), c.camera);
  }
}

TEST_F(DlgOptGeneral, ASliderDraggedByTheMouseStoresOnTheRelease) {
  PrefSetValue(36, 75);
  Create();
  const FrameId slider = Child(DLG_OPT_GENERAL_CAMERA_FOV_SLIDER);
  const FrameRect r = FrameLookup(slider)->rect.frame;
  // The mouse moves 40 to the right of the middle below, so the slider needs enough width for that
  // to stay on it and change the value.
  ASSERT_GT(r.x1 - r.x0, 100);
  // The thumb sits at 75 of 50..100, in the middle.
  const float x = (r.x0 + r.x1) / 2, y = (r.y0 + r.y1) / 2;
  // The button goes down on the thumb and stays down through two moves; the release is fed
  // separately, so the state in between can be checked.
  Feed({MoveRec(x, y), DownRec(0, x, y, 1), MoveRec(x + 20, y, 1), MoveRec(x + 40, y, 1)});
  Step();
  // Read from the slider instead of calculated, as the exact value depends on the track's width.
  // The release must store and pass on this same number.
  const int32_t dragged = CtlSliderGetValue(slider);
  EXPECT_GT(dragged, 75);
  EXPECT_EQ(PrefGetValue(36), 75u);
  EXPECT_EQ(g_optWorld.camera, Lines{});
  Feed({UpRec(0, x + 40, y, 0)});
  Step();
  EXPECT_EQ(PrefGetValue(36), uint32_t(dragged));
  // Exactly one call: the moves before the release did not reach the camera.
  EXPECT_EQ(g_optWorld.camera, Lines{"fov " + std::to_string(dragged)});
}

TEST_F(DlgOptGeneral, TheClockAndFilterListsStoreTheirIndex) {
  PrefSetValue(kValueClock, 1);
  PrefSetChatFilterLevel(2);
  Create();
  EXPECT_EQ(CtlDropListGetCount(Child(DLG_OPT_GENERAL_CLOCK_LIST)), 3u);
  EXPECT_EQ(CtlDropListGetSelection(Child(DLG_OPT_GENERAL_CLOCK_LIST)), 1);
  EXPECT_EQ(CtlDropListGetSelection(Child(DLG_OPT_GENERAL_FILTER_LIST)), 2);
  EXPECT_EQ(Items(DLG_OPT_GENERAL_CLOCK_LIST),
            (std::vector<std::u16string>{u"Off", u"12 hours", u"24 hours"}));
  EXPECT_EQ(Items(DLG_OPT_GENERAL_FILTER_LIST),
            (std::vector<std::u16string>{u"None", u"Mild", u"Strict"}));
  // The order starts away from the stored 1 and never repeats the previous choice, so each step
  // has to change the preference.
  for (int32_t index : {2, 0, 1}) {
    Choose(DLG_OPT_GENERAL_CLOCK_LIST, index);
    EXPECT_EQ(PrefGetValue(kValueClock), uint32_t(index));
  }
  struct Case {
    int32_t index;
    uint32_t strict, off;
  } cases[] = {{0, 0, 1}, {2, 1, 0}, {1, 0, 0}};
  for (const Case& c : cases) {
    // From the stored level 2 the choices run 0, 2, 1, so each one is a real change.
    Choose(DLG_OPT_GENERAL_FILTER_LIST, c.index);
    EXPECT_EQ(PrefGetFlag(kFlagFilterStrict), c.strict) << c.index;
    EXPECT_EQ(PrefGetFlag(kFlagFilterOff), c.off) << c.index;
    EXPECT_EQ(PrefGetChatFilterLevel(), unsigned(c.index));
    // One broadcast for each choice, carrying the new level as its parameter.
    EXPECT_EQ(std::exchange(g_filterNotices, {}), std::vector<uintptr_t>{uintptr_t(c.index)});
  }
}

// --- the language lists

class DlgOptGeneralLateName : public DlgOptGeneral {
 protected:
  // Russian's own name never arrives from the files.
  int32_t MissingLanguage() const override { return 10; }
};

TEST_F(DlgOptGeneralLateName, TheLanguageListsWaitForTheEleventhNativeName) {
  Create();
  const FrameId text = Child(DLG_OPT_GENERAL_LANGUAGES_LIST);
  const FrameId audio = Child(DLG_OPT_GENERAL_LANGUAGES_AUDIO_LIST);
  // Gives the names that do exist plenty of time to arrive, so that a list still disabled is
  // waiting for the withheld one.
  for (int i = 0; i < 50; ++i) Pump();
  Step();
  EXPECT_FALSE(FrameIsEnabled(text));
  EXPECT_FALSE(FrameIsEnabled(audio));
  // The names as message 54 brings them (the text lives during the message).
  auto arrive = [&](uint32_t language, const std::u16string& name) {
    std::u16string copy = name;
    FrameMsgDecodedText msg{language, copy.c_str()};
    FrameLookup(m_page)->msg.Send(FRAME_MSG_DECODED_TEXT, &msg, nullptr);
    // Overwrites the text once the message is over. A page that had kept the pointer would now
    // show these characters in its items.
    std::fill(copy.begin(), copy.end(), u'#');
  };
  // Ten names, languages 0 to 9, are still one short of enabling the lists.
  for (uint32_t language = 0; language < 10; ++language)
    arrive(language, DlgOptTestNativeName(language));
  arrive(10, u"R");  // one character is not a name
  EXPECT_FALSE(FrameIsEnabled(text));
  EXPECT_FALSE(FrameIsEnabled(audio));
  // Two characters are the shortest text that counts as a name, and the eleventh one enables both
  // lists within the message itself.
  arrive(10, u"Ru");
  EXPECT_TRUE(FrameIsEnabled(text));
  EXPECT_TRUE(FrameIsEnabled(audio));
  // Filled again with the names, each copied out of its message.
  const std::vector<std::u16string> items = Items(DLG_OPT_GENERAL_LANGUAGES_LIST);
  EXPECT_NE(std::find(items.begin(), items.end(), u"Russian - Ru"), items.end());
  EXPECT_NE(std::find(items.begin(), items.end(), u"German - Deutsch"), items.end());
}

// On the text list: the third item added during a fill brings the last
// native name, as a decode served while the item's own is requested would.
FrameId g_reenterPage = 0;
unsigned g_reenterAdds = 0;
uintptr_t ReenterProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  // The count runs only while a page is set, and the name goes out on the third add alone, since
  // later adds pass 3.
  if (hdr->msgId == CTL_DROPLIST_MSG_ADD_ITEM && g_reenterPage && ++g_reenterAdds == 3) {
    const std::u16string name = u"Ru";
    FrameMsgDecodedText msg{10, name.c_str()};
    FrameLookup(g_reenterPage)->msg.Send(FRAME_MSG_DECODED_TEXT, &msg, nullptr);
  }
  return FrameDefProc(hdr, param, reply);
}

TEST_F(DlgOptGeneralLateName, ANameArrivingDuringAFillRefillsAfterIt) {
  Create();
  for (uint32_t language = 0; language < 10; ++language) {
    const std::u16string name = DlgOptTestNativeName(language);
    FrameMsgDecodedText msg{language, name.c_str()};
    FrameLookup(m_page)->msg.Send(FRAME_MSG_DECODED_TEXT, &msg, nullptr);
  }
  FrameAddClass(Child(DLG_OPT_GENERAL_LANGUAGES_LIST), ReenterProc, CLASS_FLAG_DISPATCHABLE);
  g_reenterPage = m_page;
  g_reenterAdds = 0;
  // A language change fills the lists; the eleventh name comes in the middle.
  ASSERT_TRUE(UiLanguageTrySet(3, UI_LANGUAGE_TEXT));
  g_reenterPage = 0;
  EXPECT_TRUE(FrameIsEnabled(Child(DLG_OPT_GENERAL_LANGUAGES_LIST)));
  Words expected;
  for (unsigned i = 0; i < LangGetCount(); ++i)
    if (LangGetOrdered(i) != 7) expected.push_back(LangGetOrdered(i));
  EXPECT_EQ(Data(DLG_OPT_GENERAL_LANGUAGES_LIST), expected);
  EXPECT_EQ(SelectedData(DLG_OPT_GENERAL_LANGUAGES_LIST), 3u);
}

// The languages of the offering order that pass.
Words Ordered(bool (*pass)(uint32_t)) {
  // Keeps the offering order, so a comparison with a list's data words checks the sequence as well
  // as the set.
  Words out;
  for (unsigned i = 0; i < LangGetCount(); ++i)
    if (pass(LangGetOrdered(i))) out.push_back(LangGetOrdered(i));
  return out;
}

TEST_F(DlgOptGeneral, TheListItemsFollowTheAvailabilityOfTheLanguages) {
  struct Case {
    const char* name;
    uint32_t state;
    int32_t territory;
    bool gameMaster;
    bool (*text)(uint32_t);
    bool (*audio)(uint32_t);
  } cases[] = {
      {"in a game", 8, 0, false, [](uint32_t l) { return l != 7; },
       [](uint32_t l) { return l <= 5; }},
      {"restricted territory", 8, 5, false, [](uint32_t) { return false; },
       [](uint32_t l) { return l == 0; }},
      {"in the store", 6, 2, false, [](uint32_t l) { return l != 7 && l != 6 && l <= 10; },
       [](uint32_t l) { return l <= 5; }},
      {"game master in the store", 6, 2, true, [](uint32_t l) { return l != 7; },
       [](uint32_t l) { return l <= 5; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // State, territory and game-master standing decide which languages are available, and the page
    // asks for that while filling, so all three are set before it is created.
    g_optWorld.uiState = c.state;
    g_shell.accountTerritory = c.territory;
    g_optWorld.gameMaster = c.gameMaster;
    // Works for the restricted territory too: the native names arrive and enable the text list
    // even though it has no items there.
    CreateReady();
    EXPECT_EQ(Data(DLG_OPT_GENERAL_LANGUAGES_LIST), Ordered(c.text));
    // The "same" item always heads the spoken list, whatever the availability, so in the
    // restricted territory the list is "same" and language 0.
    Words audio{DLG_OPT_GENERAL_AUDIO_SAME};
    for (uint32_t l : Ordered(c.audio)) audio.push_back(l);
    EXPECT_EQ(Data(DLG_OPT_GENERAL_LANGUAGES_AUDIO_LIST), audio);
    FrameDestroy(m_page);
  }
}

TEST_F(DlgOptGeneral, ItemsNameEachLanguageAlsoInItsOwnLanguage) {
  CreateReady();
  // The current text language (0) by its name alone; 17, beyond the native
  // names, too.
  const std::vector<std::u16string> items = Items(DLG_OPT_GENERAL_LANGUAGES_LIST);
  const Words data = Data(DLG_OPT_GENERAL_LANGUAGES_LIST);
  ASSERT_EQ(items.size(), data.size());
  // Indexed by language and not by position in the list. The empty entries are languages that
  // should not be listed; one that did appear would have a text and fail the comparison.
  const std::u16string expected[18] = {u"English",
                                       u"Korean - Hangugeo",
                                       u"French - Francais",
                                       u"German - Deutsch",
                                       u"Italian - Italiano",
                                       u"Spanish - Espanol",
                                       u"Chinese T - Zhongwen",
                                       u"",
                                       u"Japanese - Nihongo",
                                       u"Polish - Polski",
                                       u"Russian - Russkiy",
                                       u"",
                                       u"",
                                       u"",
                                       u"",
                                       u"",
                                       u"",
                                       u"Language 17"};
  for (size_t i = 0; i < items.size(); ++i) EXPECT_EQ(items[i], expected[data[i]]) << data[i];
  EXPECT_EQ(SelectedData(DLG_OPT_GENERAL_LANGUAGES_LIST), 0u);
  const std::vector<std::u16string> audio = Items(DLG_OPT_GENERAL_LANGUAGES_AUDIO_LIST);
  EXPECT_EQ(audio.front(), u"Same as text");
  // The match flag is off, so the list selects the actual spoken language, 0, and not its first
  // item.
  EXPECT_EQ(SelectedData(DLG_OPT_GENERAL_LANGUAGES_AUDIO_LIST), 0u);
}

TEST_F(DlgOptGeneral, NamesAlreadyAtHandFillTheListsInTheTextLanguage) {
  // Makes the current language differ from 0, the last one whose name is requested; with 0 a text
  // language left switched could not be noticed.
  UiLanguageSet(3, UI_LANGUAGE_TEXT);
  CreateReady();
  // This first page has served only to bring the names into the cache.
  FrameDestroy(m_page);
  // Opened again, the names come from the cache, inside their requests,
  // while the text language is each name's own.
  Create();
  // The page switched the text language through 10 down to 0 for its requests and must have put 3
  // back.
  EXPECT_EQ(TextGetLanguage(), 3u);
  ASSERT_TRUE(PumpUntil([&] { return FrameIsEnabled(Child(DLG_OPT_GENERAL_LANGUAGES_LIST)); }));
  const std::vector<std::u16string> items = Items(DLG_OPT_GENERAL_LANGUAGES_LIST);
  const Words data = Data(DLG_OPT_GENERAL_LANGUAGES_LIST);
  ASSERT_EQ(items.size(), data.size());
  for (size_t i = 0; i < data.size(); ++i) {
    if (data[i] == 3) {
      EXPECT_EQ(items[i], u"Deutsch");
    } else if (data[i] == 0) {
      // The prefix shows that the item was decoded in language 3. Items left from a fill made
      // during the requests would not read like this.
      EXPECT_EQ(items[i], u"L3:71289");
    }
  }
}

TEST_F(DlgOptGeneral, LanguageSevensNameIsWrapped) {
  // Language 7 is never listed (chat does not carry it); its item text would
  // wrap its name.
  struct Case {
    int32_t current;
    const wchar* native;
    std::u16string text;
  } cases[] = {
      {0, u"Jianti", u"Chinese S (restricted) - Jianti"},
      {7, u"Jianti", u"Chinese S (restricted)"},
      {0, u"J", u"Chinese S (restricted)"},
      {0, nullptr, u"Chinese S (restricted)"},
  };
  for (const Case& c : cases) {
    // The function returns coded text, so a text control is needed to decode it into something
    // that can be compared. The cases cover a usable native name, language 7 as the current one, a
    // name of one character and no name.
    const FrameId text =
        FrameCreate(m_host, 0, 5, CtlTextProc,
                    uintptr_t(DlgOptGeneralLanguageItemText(7, c.current, c.native)), nullptr);
    TArray<wchar> decoded;
    ASSERT_TRUE(PumpUntil([&] {
      CtlTextGetDecodedText(text, &decoded);
      return decoded.Count() > 1;
    }));
    EXPECT_EQ(Text(decoded.Data()), c.text) << c.current;
    FrameDestroy(text);
  }
}

TEST_F(DlgOptGeneral, ATextLanguageChangeAndTheSpokenLanguageFollowingIt) {
  struct Case {
    uint32_t flag19;
    uint32_t chosen;
    int32_t text, audio;
  } cases[] = {
      {0, 3, 3, 0},
      {1, 3, 3, 3},
      {1, 8, 8, 0},  // no speech in Japanese: the spoken language stays
      {0, 0, 0, 0},  // the current language: nothing to do
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("flag " + std::to_string(c.flag19) + " language " + std::to_string(c.chosen));
    // The expected results count from text and speech at language 0, so what the case before has
    // set must be undone. The flag is set after it.
    DlgOptTestReset();
    PrefSetFlag(DLG_OPT_GENERAL_PREF_AUDIO_MATCH_TEXT, c.flag19);
    CreateReady();
    ChooseData(DLG_OPT_GENERAL_LANGUAGES_LIST, c.chosen);
    EXPECT_EQ(UiLanguageGet(UI_LANGUAGE_TEXT), c.text);
    EXPECT_EQ(UiLanguageGet(UI_LANGUAGE_AUDIO), c.audio);
    // The text service has to follow the choice, not only the stored setting.
    EXPECT_EQ(TextGetLanguage(), uint32_t(c.text));
    // The language change refilled the lists.
    EXPECT_EQ(SelectedData(DLG_OPT_GENERAL_LANGUAGES_LIST), uint32_t(c.text));
    // Holds for the Japanese case as well: the text change succeeds, and the page drops the
    // refusal of the speech that should follow.
    EXPECT_EQ(Errors().size(), 0u);
    FrameDestroy(m_page);
  }
  // The refilled items now name English by both names and the current
  // language alone.
  DlgOptTestReset();
  CreateReady();
  ChooseData(DLG_OPT_GENERAL_LANGUAGES_LIST, 3);
  const std::vector<std::u16string> items = Items(DLG_OPT_GENERAL_LANGUAGES_LIST);
  const Words data = Data(DLG_OPT_GENERAL_LANGUAGES_LIST);
  // Only languages 3 and 0 are compared, the new current language and the one it replaced.
  for (size_t i = 0; i < data.size(); ++i) {
    if (data[i] == 3) {
      EXPECT_EQ(items[i], u"Deutsch");  // the current one
    } else if (data[i] == 0) {
      EXPECT_EQ(items[i], u"L3:71289");  // language 3's template has no slots
    }
  }
}

TEST_F(DlgOptGeneral, ARefusedChangeGoesBackAndSaysWhy) {
  struct Case {
    const char* name;
    int32_t list;
    uint32_t language;
    bool inject;        // an item the fill did not list
    uint32_t state;     // the UI state at the choice
    int32_t territory;  // the account territory at the choice
    std::vector<std::u16string> errors;
  } cases[] = {
      {"restricted speech",
       DLG_OPT_GENERAL_LANGUAGES_AUDIO_LIST,
       7,
       true,
       8,
       0,
       {u"Chinese S is restricted"}},
      {"not in the store",
       DLG_OPT_GENERAL_LANGUAGES_LIST,
       6,
       false,
       6,
       0,
       {u"Chinese T is not in the store"}},
      {"not a text language", DLG_OPT_GENERAL_LANGUAGES_LIST, 7, true, 8, 0, {}},
      {"territory", DLG_OPT_GENERAL_LANGUAGES_LIST, 3, false, 8, 5, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DlgOptTestReset();
    g_shell.accountTerritory = 0;
    CreateReady();
    // Language 7 never gets into the lists by a normal fill, so choosing it takes an item added by
    // hand.
    if (c.inject)
      CtlDropListAddItem(Child(c.list), TextEncode(LangGetNameId(c.language)), c.language);
    // Changed only after the lists were filled: an item that was available then is refused now,
    // which a list filled under the new state would not offer.
    g_optWorld.uiState = c.state;
    g_shell.accountTerritory = c.territory;
    ChooseData(c.list, c.language);
    EXPECT_EQ(UiLanguageGet(UI_LANGUAGE_TEXT), 0);
    EXPECT_EQ(UiLanguageGet(UI_LANGUAGE_AUDIO), 0);
    // The box had moved to the refused item, so language 0 here means that the page put the
    // selection back.
    EXPECT_EQ(SelectedData(c.list), 0u);
    EXPECT_EQ(PrefGetFlag(DLG_OPT_GENERAL_PREF_AUDIO_MATCH_TEXT), 0u);
    // An empty list stands for a refusal whose reason has no text: the choice goes back without a
    // box.
    EXPECT_EQ(ErrorTexts(), c.errors);
    FrameDestroy(m_page);
  }
}

TEST_F(DlgOptGeneral, TheSpokenListsSameRules) {
  constexpr uint32_t kSame = DLG_OPT_GENERAL_AUDIO_SAME;
  struct Case {
    const char* name;
    uint32_t flag19;
    int32_t text;
    uint32_t chosen;
    uint32_t flagAfter;
    int32_t audioAfter;
    uint32_t selected;  // the list's item afterwards
  } cases[] = {
      {"same again changes nothing", 1, 3, kSame, 1, 0, kSame},
      {"same follows the text language", 0, 3, kSame, 1, 3, kSame},
      {"a language leaves same", 1, 3, 2, 0, 2, 2},
      {"a language", 0, 3, 2, 0, 2, 2},
      {"the spoken language again", 0, 3, 0, 0, 0, 0},
      // Japanese has no speech: refused (reason 2, no box), nothing changes.
      {"same without speech", 0, 8, kSame, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DlgOptTestReset();
    // Sets the text language alone, which leaves speech at 0 and lets the cases tell the two
    // apart.
    UiLanguageSet(c.text, UI_LANGUAGE_TEXT);
    PrefSetFlag(DLG_OPT_GENERAL_PREF_AUDIO_MATCH_TEXT, 0);
    CreateReady();
    // The flag as the player left it, shown by the list.
    PrefSetFlag(DLG_OPT_GENERAL_PREF_AUDIO_MATCH_TEXT, c.flag19);
    // The page was created with the flag off, so its list shows language 0. Choosing item 0 moves
    // the list to "same"; as the flag is already on, the page returns at once and speech stays at
    // 0, which the assertion below confirms.
    if (c.flag19) Choose(DLG_OPT_GENERAL_LANGUAGES_AUDIO_LIST, 0);
    ASSERT_EQ(UiLanguageGet(UI_LANGUAGE_AUDIO), 0);
    // With the flag on and text at 3, choosing 2 clears the flag and sets speech to 2. With the
    // flag off, choosing "same" sets the flag and takes speech from 0 to 3.
    ChooseData(DLG_OPT_GENERAL_LANGUAGES_AUDIO_LIST, c.chosen);
    EXPECT_EQ(PrefGetFlag(DLG_OPT_GENERAL_PREF_AUDIO_MATCH_TEXT), c.flagAfter);
    EXPECT_EQ(UiLanguageGet(UI_LANGUAGE_AUDIO), c.audioAfter);
    // No choice in the spoken list may change the text language.
    EXPECT_EQ(UiLanguageGet(UI_LANGUAGE_TEXT), c.text);
    EXPECT_EQ(SelectedData(DLG_OPT_GENERAL_LANGUAGES_AUDIO_LIST), c.selected);
    EXPECT_EQ(Errors().size(), 0u);
    FrameDestroy(m_page);
  }
}

TEST_F(DlgOptGeneral, ARefusedSpokenLanguageRestoresTheSameChoice) {
  DlgOptTestReset();
  PrefSetFlag(DLG_OPT_GENERAL_PREF_AUDIO_MATCH_TEXT, 1);
  CreateReady();
  EXPECT_EQ(CtlDropListGetSelection(Child(DLG_OPT_GENERAL_LANGUAGES_AUDIO_LIST)), 0);
  // Added by hand, because the fill leaves language 7 out.
  CtlDropListAddItem(Child(DLG_OPT_GENERAL_LANGUAGES_AUDIO_LIST), TextEncode(2570), 7);
  ChooseData(DLG_OPT_GENERAL_LANGUAGES_AUDIO_LIST, 7);
  // The page clears the flag before it tries the language and sets it again on the refusal; the
  // refill that follows reads it and selects item 0.
  EXPECT_EQ(PrefGetFlag(DLG_OPT_GENERAL_PREF_AUDIO_MATCH_TEXT), 1u);
  EXPECT_EQ(CtlDropListGetSelection(Child(DLG_OPT_GENERAL_LANGUAGES_AUDIO_LIST)), 0);
  EXPECT_EQ(UiLanguageGet(UI_LANGUAGE_AUDIO), 0);
  EXPECT_EQ(ErrorTexts(), std::vector<std::u16string>{u"Chinese S is restricted"});
}

// --- the layout

TEST_F(DlgOptGeneral, TheLayoutStacksTheRowsAndChecksInOrder) {
  // Brings in the ratings check box, code 9, which closes the order of check boxes below.
  g_shell.accountTerritory = 1;
  CreateReady();
  const FrameRect page = FrameLookup(m_page)->rect.client;
  auto rect = [&](int32_t code) { return FrameLookup(Child(code))->rect.frame; };
  // The header at the top; then the rows, each label as wide as the widest
  // label plus 10, its control beside it to the page's right edge.
  EXPECT_FLOAT_EQ(rect(DLG_OPT_GENERAL_HEADER).y1, page.y1);
  float widest = 0;
  const int32_t rows[][2] = {{0, 30}, {1, 31}, {2, 32}, {3, 4}, {26, 33}, {27, 34}, {28, 35}};
  // Measured the way the page does it, by each label's own size and not its laid-out one, which
  // already has the common width.
  for (const auto& row : rows) widest = std::max(widest, FrameCalcSize(Child(row[0]), {0, 0}).x);
  // Coordinates grow upwards: y1 is a frame's top edge and y0 its bottom. This holds the lowest
  // edge so far, and each following row has to lie under it.
  float above = rect(DLG_OPT_GENERAL_HEADER).y0;
  for (const auto& row : rows) {
    SCOPED_TRACE("row " + std::to_string(row[0]));
    const FrameRect label = rect(row[0]), control = rect(row[1]);
    EXPECT_FLOAT_EQ(label.x0, page.x0);
    EXPECT_FLOAT_EQ(label.x1 - label.x0, widest + 10);
    // The two touch, because the gap of 10 is already inside the label's width.
    EXPECT_FLOAT_EQ(control.x0, label.x1);
    EXPECT_FLOAT_EQ(control.x1, page.x1);
    // The rows may leave space between them, so this only rules out an overlap. The check boxes
    // further down must touch exactly.
    EXPECT_LE(std::max(label.y1, control.y1), above);
    // Label and control can differ in height, so the lower of the two bottoms counts.
    above = std::min(label.y0, control.y0);
  }
  for (int32_t code :
       {5, 7, 8, 23, 6, 21, 24, 14, 13, 25, 19, 20, 22, 10, 11, 12, 15, 16, 17, 18, 9}) {
    const FrameRect check = rect(code);
    EXPECT_FLOAT_EQ(check.x0, page.x0) << code;
    // Starting from the last row's bottom, each box hangs directly under the one before, which
    // checks the order together with the positions.
    EXPECT_FLOAT_EQ(check.y1, above) << code;
    above = check.y0;
  }
}

TEST_F(DlgOptGeneral, AChildsSizeChangeRelaysThePageOutOnce) {
  CreateReady();
  // Added once the page is ready, so layout timers from its creation are not counted.
  FrameAddClass(m_page, TimerCountProc, CLASS_FLAG_DISPATCHABLE);
  const FrameId label = Child(DLG_OPT_GENERAL_CLOCK_TEXT);
  const float before = FrameLookup(label)->rect.frame.x1 - FrameLookup(label)->rect.frame.x0;
  // A label grows twice before the page is laid out again.
  CtlTextSetText(label, u"A much longer clock label than any");
  CtlTextSetText(label, u"A much longer clock label than any other label");
  // Nothing has run yet: the size changes only start the timer, and its message comes with the
  // next step.
  EXPECT_EQ(g_relayoutTimers, 0u);
  Step();
  Step();
  // Two size changes, one timer: the second change restarts the timer that the first one set.
  EXPECT_EQ(g_relayoutTimers, 1u);
  const float wide = FrameCalcSize(label, {0, 0}).x + 10;
  // Makes sure the new text really widened the labels; otherwise the widths below would match
  // without a new layout.
  EXPECT_GT(wide, before);
  // All seven labels take the new width, not just the one that grew, since they share the widest
  // label's.
  for (int32_t code : {0, 1, 2, 3, 26, 27, 28}) {
    const FrameRect r = FrameLookup(Child(code))->rect.frame;
    EXPECT_FLOAT_EQ(r.x1 - r.x0, wide) << code;
  }
  // Controls beyond code 28 do not count.
  FrameUpdateSize(Child(DLG_OPT_GENERAL_LANGUAGES_LIST));
  Step();
  // The list has code 30, above the last watched code of 28, so its size change starts no timer
  // and the count stays at 1.
  EXPECT_EQ(g_relayoutTimers, 1u);
}

}  // namespace
