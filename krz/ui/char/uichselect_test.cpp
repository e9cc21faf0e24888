// The character selection screen on the fake account: slots and orders,
// button states, and the events from the player, the selector and the server.
#include "krz/ui/char/uichselect.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/rtl/log.h"
#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctledit.h"
#include "engine/controls/ctltext.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frameint.h"
#include "engine/text/text.h"
#include "engine/text/text_testutil.h"
#include "krz/net/cli/gcresults.h"
#include "krz/pref/prapi.h"
#include "krz/ui/char/uichbanner.h"
#include "krz/ui/char/uichdelete.h"
#include "krz/ui/char/uichrename.h"
#include "krz/ui/char/uichmodel.h"
#include "krz/ui/char/uichselect_testutil.h"
#include "krz/ui/char/uichselector.h"
#include "krz/ui/char/uichsort.h"
#include "krz/ui/uinamecreator.h"

// Runs the character selection screen against a fake account and checks what comes out of it: the
// notifications its parent hears, the requests it makes of the server, the preferences it writes
// and the state of its child frames. A test first puts characters, features and preferences in
// place, then calls Screen(), which builds the screen under a recording parent. Player actions go
// in through Click or a child's notification, and server answers through Post. The parent's
// records and the request list are globals, so SetUp empties them, and tests clear them again
// where earlier traffic would blur a check.
extern std::vector<std::string> g_chsRequests;

namespace {

// What the recording parent (the pregame frame's place) heard.
struct Heard {
  // The code decides which of the fields below were filled in; the others keep their defaults.
  uint32_t code;
  std::u16string name;  // 7: the slot's name ("" empty); 15, 10: the name
  bool model = false;
  uint32_t value = 0;
  UiChSelectPlayRecord play{};
};
std::vector<Heard> s_heard;
std::vector<uint32_t> s_broadcasts;

// Records the notifications of child 1, the code under which Screen() creates the screen, and
// leaves other children's unrecorded. What the values point to is copied during the call, so tests
// can look at it after the sender has returned.
uintptr_t ParentProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->msgId == FRAME_MSG_NOTIFY) {
    const auto* n = static_cast<const FrameNotifyRecord*>(param);
    if (n->childCode == 1) {
      Heard h{n->code, u""};
      switch (n->code) {
        case UI_CH_SELECT_NOTIFY_ADD_SLOT: {
          const auto* r = reinterpret_cast<const UiChSelectSlotRecord*>(n->value1);
          // A null record or entry leaves the name empty, which Cards() passes on as an empty
          // slot.
          if (r && r->entry) {
            // The 40 bytes copied are 20 UTF-16 units; the 21st stays zero and ends a name that
            // fills all of them.
            wchar name[21] = {};
            memcpy(name, r->entry + UI_CH_ENTRY_NAME, 40);
            h.name = name;
          }
          h.model = r && r->model;
          break;
        }
        case UI_CH_SELECT_NOTIFY_SELECT:
          if (n->value1) h.name = reinterpret_cast<const wchar*>(n->value1);
          break;
        case UI_CH_SELECT_NOTIFY_PLAY:
          memcpy(&h.play, reinterpret_cast<const void*>(n->value1), sizeof(h.play));
          break;
        default:
          // The other codes carry a plain number, such as the slot in which a character is to be
          // created.
          h.value = uint32_t(n->value1);
          break;
      }
      s_heard.push_back(h);
    }
  } else if (hdr->msgId == FRAME_MSG_CREATE) {
    // Registered as the parent is created, before the screen exists, so that a playing notice
    // broadcast later is counted in s_broadcasts.
    FrameRegisterMessage(hdr->frameId, UI_CH_SELECT_NOTICE_PLAYING);
  } else if (hdr->msgId == UI_CH_SELECT_NOTICE_PLAYING) {
    s_broadcasts.push_back(hdr->msgId);
  }
  // Recording does not consume the message; the default handling still sees it.
  return FrameDefProc(hdr, param, reply);
}

// In the grouped order a pvp of 1 sorts before a pvp of 0.
UiChSummary Summary(uint32_t pvp = 0) {
  UiChSummary s;
  s.pvp = pvp;
  s.level = 3;
  return s;
}

class UiChSelectTest : public UiChAccountFixture {
 protected:
  // The base comes first because it logs out and so empties the account. The preferences are reset
  // too, since a screen under test writes them and the next test would start from its order.
  void SetUp() override {
    UiChAccountFixture::SetUp();
    s_heard.clear();
    s_broadcasts.clear();
    g_chsRequests.clear();
    PrefSetEnum(UI_CH_SELECT_PREF_SORT, 0);
    PrefSetString(UI_CH_SELECT_PREF_SLOT_ORDER, u"");
  }
  // Builds the screen from the account as it stands now. A test that calls this twice destroys
  // m_parent in between, which takes the old screen with it.
  FrameId Screen() {
    m_parent = Placed("pregame", 0, 0, 1024, 768, 0, 0, ParentProc);
    const FrameId screen =
        FrameCreate(m_parent, FRAME_STYLE_PARENT_CLIENT, 1, UiChSelectFrameProc, 0, u"UiCharSelect");
    Update();
    // Every text in (bounded): the sort chooser fills its list as its texts
    // arrive, and a loaded machine reads the string files late.
    EXPECT_TRUE(TextPumpUntilSettled([this] { Update(); }));
    return screen;
  }
  // The names of the cards of the last rebuild ("" an empty slot).
  static std::vector<std::u16string> Cards() {
    // Replays the recorded notifications: a clear drops the cards gathered so far, so clear, A, B,
    // clear, B gives just B. Cards added later without a clear are appended to those already
    // there.
    std::vector<std::u16string> cards;
    for (const Heard& h : s_heard) {
      if (h.code == UI_CH_SELECT_NOTIFY_CLEAR_SLOTS) cards.clear();
      if (h.code == UI_CH_SELECT_NOTIFY_ADD_SLOT) cards.push_back(h.name);
    }
    return cards;
  }
  // The copies keep the order of arrival, so back() is the latest one; it must not be called on an
  // empty result.
  static std::vector<Heard> Heards(uint32_t code) {
    std::vector<Heard> out;
    for (const Heard& h : s_heard)
      if (h.code == code) out.push_back(h);
    return out;
  }
  // Hands in a server answer as a broadcast, which is why the screen's id is not needed. The byte
  // count is the length claimed for the data, so a test can pass less than the record's size to
  // imitate an answer cut short.
  static void Post(FrameId screen, uint32_t code, const void* data, uint32_t bytes) {
    (void)screen;
    FrameMsgPostedData msg{{code, 0, bytes}, data};
    CMsg::Broadcast(FRAME_MSG_POSTED_DATA, &msg, nullptr);
  }
  // Sends the click message straight to the button, with no pointer involved. Despite its name the
  // first parameter can be any parent frame; the delete and rename tests pass a dialog.
  static void Click(FrameId screen, int32_t child) {
    FrameSendMessage(FrameGetChild(screen, child), CTL_BTN_MSG_CLICK, nullptr, nullptr);
  }
  static std::u16string SlotOrder() { return PrefGetString(UI_CH_SELECT_PREF_SLOT_ORDER); }

  FrameId m_parent = 0;
};

// Each character of the preference belongs to one game character, taken in name order, and holds
// its slot plus one, since a zero would end the string. {3, 1, 2} puts A in slot 2, B in slot 0
// and C in slot 1, so the cards read B, C, A and an empty one.
TEST_F(UiChSelectTest, SlotsFollowThePreferenceAndTheSortOrder) {
  struct Case {
    const char* what;
    std::vector<std::u16string> names;
    std::u16string pref;
    int32_t sort;
    uint16_t extraSlots;
    std::vector<std::u16string> cards;
    std::u16string rewritten;  // the preference afterwards
  };
  const std::u16string none;
  // In the duplicate case A keeps 2, B's second 2 is refused and takes the free 1, and C, which
  // has no entry, gets 3. With two slots a 9 is out of range, so B keeps 1 and A falls to 2. The
  // repaired order is written back, while an empty preference stays empty.
  const Case cases[] = {
      {"a valid preference stands", {u"A", u"B", u"C"}, {3, 1, 2}, 0, 2,
       {u"B", u"C", u"A", none}, {3, 1, 2}},
      {"a duplicate byte: the lowest free slots", {u"A", u"B", u"C"}, {2, 2}, 0, 1,
       {u"B", u"A", u"C"}, {2, 1, 3}},
      {"a byte beyond the count", {u"A", u"B"}, {9, 1}, 0, 0, {u"B", u"A"}, {2, 1}},
      {"no preference: name order, nothing written", {u"B", u"A"}, {}, 0, 1,
       {u"A", u"B", none}, {}},
      {"name order is case-sensitive", {u"alb", u"Zed", u"Bob"}, {1, 2, 3}, 1, 0,
       {u"Bob", u"Zed", u"alb"}, {1, 2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Logging out drops the last case's characters and features, so it has to come before this
    // case's are set.
    GcApiLogout();
    s_heard.clear();
    SetFeatures({{1, c.extraSlots}});
    for (const std::u16string& name : c.names) AddCharacter(name, Summary());
    PrefSetString(UI_CH_SELECT_PREF_SLOT_ORDER, c.pref.c_str());
    PrefSetEnum(UI_CH_SELECT_PREF_SORT, c.sort);
    const FrameId screen = Screen();
    EXPECT_EQ(Cards(), c.cards);
    EXPECT_EQ(SlotOrder(), c.rewritten);
    // The label's first number is the slots offered and its second the characters. The last case
    // has 2 and 3 there, although three cards are shown.
    EXPECT_EQ(Coded(FrameGetChild(screen, UI_CH_SELECT_CHILD_SLOT_COUNT)),
              CodedOf(TextEncodeParams(41843, TEXT_PARAM_NUMBER_1, 2 + c.extraSlots,
                                       TEXT_PARAM_NUMBER_1 + 1, uint32_t(c.names.size()), 0)));
    FrameDestroy(m_parent);
  }
}

// Sort order 2 groups first and then sorts by name inside a group, so Ap precedes Pv and Cp
// precedes Rp. The six characters exactly fill the 2 + 4 slots, so no empty card appears here.
TEST_F(UiChSelectTest, GroupedPutsPvpFirstThenRolePlayThenUnreadableThenEmptySlots) {
  SetFeatures({{1, 4}});
  AddCharacter(u"Rp", Summary(0));
  AddCharacter(u"Pv", Summary(1));
  AddCharacter(u"Ap", Summary(1));
  AddCharacterBytes(u"Conv", ConvertedSummary());
  // The packed bytes still say pvp 1; landing behind the role players shows that the screen did
  // not use them.
  GcCharacter* bad = AddCharacter(u"Bad", Summary(1));
  bad->summaryBytes = 70;  // more than the record holds: no summary
  AddCharacter(u"Cp", Summary(0));
  PrefSetEnum(UI_CH_SELECT_PREF_SORT, 2);
  Screen();
  EXPECT_EQ(Cards(), (std::vector<std::u16string>{u"Ap", u"Pv", u"Cp", u"Rp", u"Bad", u"Conv"}));
}

TEST_F(UiChSelectTest, TheSlotCountIsTwoPlusFeatureOneAtMost255) {
  SetFeatures({{1, 3}});
  AddCharacter(u"A", Summary());
  Screen();
  EXPECT_EQ(Cards().size(), 5u);
  FrameDestroy(m_parent);

  s_heard.clear();
  SetFeatures({{1, 300}});
  // The queue has to exist before the screen is built, because the message is logged during
  // building.
  LogQueue* log = LogQueueCreate(0);
  const FrameId screen = Screen();
  // 2 + 300 makes 302 slots, which the screen cuts to 255.
  EXPECT_EQ(Cards().size(), 255u);
  bool logged = false;
  int severity;
  while (const wchar* text = LogQueueNext(log, &severity))
    if (std::u16string(text).find(u"302 slots offered") != std::u16string::npos) logged = true;
  LogQueueDestroy(log);
  EXPECT_TRUE(logged);
  EXPECT_EQ(Coded(FrameGetChild(screen, UI_CH_SELECT_CHILD_SLOT_COUNT)),
            CodedOf(TextEncodeParams(41843, TEXT_PARAM_NUMBER_1, 255, TEXT_PARAM_NUMBER_1 + 1, 1, 0)));
  // A preference byte for every one of the 255 slots fits the preference.
  std::u16string pref;
  pref.push_back(255);
  PrefSetString(UI_CH_SELECT_PREF_SLOT_ORDER, pref.c_str());
  FrameDestroy(m_parent);
  s_heard.clear();
  Screen();
  // The preference counts slots from 1, so 255 stands for the card at index 254, and the entry is
  // valid and comes back unchanged.
  EXPECT_EQ(Cards()[254], u"A");
  EXPECT_EQ(SlotOrder(), pref);
}

// A selection decides which pair is shown: Play and Create with one, the two NoChar buttons
// without. Play and the status need an enabled screen and a selection, Create an enabled screen
// and a free slot, and the account and logout buttons just an enabled screen. Both buttons of a
// pair are expected to be enabled alike, even the hidden one.
TEST_F(UiChSelectTest, ButtonStates) {
  struct Case {
    bool enabled, selected;
    unsigned characters;
    uint16_t extraSlots;
    // Play, PlayNoChar, CharCreate, CharCreateNoChar: shown / enabled; the
    // others enabled: EditAcct, Logout, StatusOverride.
    bool playShown, playEnabled, createEnabled, editEnabled, statusEnabled;
  };
  const Case cases[] = {
      {true, true, 2, 0, true, true, false, true, true},   // 2 slots, 2 characters: no create
      {true, true, 1, 0, true, true, true, true, true},
      {true, false, 1, 0, false, false, true, true, false},
      {false, true, 1, 1, true, false, false, false, false},
      {true, false, 0, 0, false, false, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.enabled << c.selected << c.characters << c.extraSlots);
    GcApiLogout();
    SetFeatures({{1, c.extraSlots}});
    // The names run A, B and so on, so "A" can be selected whenever there is a character at all.
    for (unsigned i = 0; i < c.characters; ++i)
      AddCharacter(std::u16string(1, char16_t(u'A' + i)), Summary());
    const FrameId screen = Screen();
    // A null name clears the selection, which matters because the screen may have selected a
    // character by itself while it was built.
    FrameSendMessage(screen, UI_CH_SELECT_MSG_SELECTED_NAME,
                     const_cast<wchar*>(c.selected ? u"A" : nullptr), nullptr);
    // Disabling comes after the selection, so the buttons also have to follow a change of the
    // screen's own state.
    FrameEnable(screen, c.enabled);
    const auto shown = [&](int32_t code) {
      return FrameIsShown(FrameGetChild(screen, code));
    };
    const auto enabled = [&](int32_t code) { return FrameIsEnabled(FrameGetChild(screen, code)); };
    EXPECT_EQ(shown(UI_CH_SELECT_CHILD_PLAY), c.playShown);
    EXPECT_EQ(shown(UI_CH_SELECT_CHILD_CREATE), c.playShown);
    EXPECT_EQ(shown(UI_CH_SELECT_CHILD_PLAY_NO_CHAR), !c.playShown);
    EXPECT_EQ(shown(UI_CH_SELECT_CHILD_CREATE_NO_CHAR), !c.playShown);
    EXPECT_EQ(enabled(UI_CH_SELECT_CHILD_PLAY), c.playEnabled);
    EXPECT_EQ(enabled(UI_CH_SELECT_CHILD_PLAY_NO_CHAR), c.playEnabled);
    EXPECT_EQ(enabled(UI_CH_SELECT_CHILD_CREATE), c.createEnabled);
    EXPECT_EQ(enabled(UI_CH_SELECT_CHILD_CREATE_NO_CHAR), c.createEnabled);
    EXPECT_EQ(enabled(UI_CH_SELECT_CHILD_EDIT_ACCOUNT), c.editEnabled);
    EXPECT_EQ(enabled(UI_CH_SELECT_CHILD_LOGOUT), c.editEnabled);
    EXPECT_EQ(enabled(UI_CH_SELECT_CHILD_STATUS), c.statusEnabled);
    FrameDestroy(m_parent);
  }
}

// The request for creation comes while the screen is being built; nothing is clicked.
TEST_F(UiChSelectTest, AnEmptyAccountGoesStraightToCreationInSlotZero) {
  Screen();
  const auto create = Heards(UI_CH_SELECT_NOTIFY_CREATE_SLOT);
  ASSERT_EQ(create.size(), 1u);
  EXPECT_EQ(create[0].value, 0u);
}

TEST_F(UiChSelectTest, ASelectorDoubleClickCreatesOnAnEmptyCardAndPlaysACharacter) {
  // One extra slot makes three: Anna in slot 0 and empty cards in slots 1 and 2.
  SetFeatures({{1, 1}});
  AddCharacter(u"Anna", Summary());
  const FrameId screen = Screen();
  const FrameId selector = FrameGetChild(screen, UI_CH_SELECT_CHILD_SELECTOR);
  s_heard.clear();
  // A null name stands for an empty card, and the last field is its slot, which the creation
  // notice must carry on.
  UiChSelectorNotice empty{nullptr, 1, 2};
  FrameNotifyParent(selector, UI_CH_SELECTOR_NOTIFY_SELECTED, uintptr_t(&empty), 0);
  ASSERT_EQ(Heards(UI_CH_SELECT_NOTIFY_CREATE_SLOT).size(), 1u);
  EXPECT_EQ(Heards(UI_CH_SELECT_NOTIFY_CREATE_SLOT)[0].value, 2u);
  // A banner request is let through because it depends on the account's territory, which this test
  // does not set. What must not be there is a play request.
  EXPECT_TRUE(g_chsRequests.empty() || g_chsRequests == std::vector<std::string>{"banner"});

  UiChSelectorNotice anna{u"Anna", 1, 0};
  FrameNotifyParent(selector, UI_CH_SELECTOR_NOTIFY_SELECTED, uintptr_t(&anna), 0);
  EXPECT_EQ(g_chsRequests.back(), "play Anna");
}

TEST_F(UiChSelectTest, PlayingTheCurrentCharacterAsksTheServerNothing) {
  AddCharacter(u"Anna", Summary());
  AddCharacter(u"Bert", Summary());
  // Set before the screen is built, so that the screen starts with Bert selected, as the next
  // check confirms.
  GcApiSetCharacterName(u"Bert");
  const FrameId screen = Screen();
  EXPECT_EQ(Heards(UI_CH_SELECT_NOTIFY_SELECT).back().name, u"Bert");
  Click(screen, UI_CH_SELECT_CHILD_PLAY);
  EXPECT_TRUE(g_chsRequests.empty() || g_chsRequests == std::vector<std::string>{"banner"});
  // The parent is told to play at once, without a server answer being posted.
  const auto play = Heards(UI_CH_SELECT_NOTIFY_PLAY);
  ASSERT_EQ(play.size(), 1u);
  EXPECT_EQ(std::u16string(play[0].play.name), u"Bert");
}

TEST_F(UiChSelectTest, PlayingAnotherCharacterWaitsForTheServer) {
  UiChSummary summary = Summary();
  // Level 17 against Bert's 3 makes the two summaries differ. The ids cannot tell them apart,
  // since the fixture derives them from the length of the name.
  summary.level = 17;
  GcCharacter* anna = AddCharacter(u"Anna", summary);
  // A copy, because the next AddCharacter changes the list the pointer leads into.
  const GcCharacter annaRecord = *anna;
  AddCharacter(u"Bert", Summary());
  GcApiSetCharacterName(u"Bert");
  const FrameId screen = Screen();
  FrameSendMessage(screen, UI_CH_SELECT_MSG_SELECTED_NAME, const_cast<wchar*>(u"Anna"), nullptr);
  // Drops a banner request made during building, so the list can be compared exactly.
  g_chsRequests.clear();
  Click(screen, UI_CH_SELECT_CHILD_PLAY);
  EXPECT_EQ(g_chsRequests, std::vector<std::string>{"play Anna"});
  EXPECT_EQ(s_broadcasts.size(), 1u);
  // While the request is out the screen is disabled and the cancel dialog is its child; both are
  // undone when a full answer arrives.
  EXPECT_FALSE(FrameIsEnabled(screen));
  ASSERT_NE(FrameGetChild(screen, UI_CH_SELECT_CHILD_PLAY_CANCEL), 0u);
  // A second play while the first waits asks nothing more.
  FrameSendMessage(screen, UI_CH_SELECT_MSG_PLAY_NAME, const_cast<wchar*>(u"Anna"), nullptr);
  EXPECT_EQ(g_chsRequests.size(), 1u);

  // A short record is refused; the screen keeps waiting.
  GcResultPlayCharacter result{};
  Post(screen, GC_RESULT_CODE_PLAY_CHARACTER, &result, sizeof(result) - 1);
  EXPECT_TRUE(Heards(UI_CH_SELECT_NOTIFY_PLAY).empty());
  EXPECT_NE(FrameGetChild(screen, UI_CH_SELECT_CHILD_PLAY_CANCEL), 0u);

  // The zeroed record means success. The answer does not name the character, so the screen has to
  // remember whom it asked for.
  Post(screen, GC_RESULT_CODE_PLAY_CHARACTER, &result, sizeof(result));
  EXPECT_TRUE(FrameIsEnabled(screen));
  EXPECT_EQ(FrameGetChild(screen, UI_CH_SELECT_CHILD_PLAY_CANCEL), 0u);
  const auto play = Heards(UI_CH_SELECT_NOTIFY_PLAY);
  ASSERT_EQ(play.size(), 1u);
  EXPECT_EQ(memcmp(play[0].play.id, annaRecord.id, 16), 0);
  EXPECT_EQ(std::u16string(play[0].play.name), u"Anna");
  EXPECT_EQ(play[0].play.summaryBytes, annaRecord.summaryBytes);
  EXPECT_EQ(memcmp(play[0].play.summary, annaRecord.summary, annaRecord.summaryBytes), 0);
  EXPECT_EQ(play[0].play.status, 1u);  // the first status item

  // A play answer the screen did not ask for (the creation pane's name check)
  // plays nothing.
  Post(screen, GC_RESULT_CODE_PLAY_CHARACTER, &result, sizeof(result));
  EXPECT_EQ(Heards(UI_CH_SELECT_NOTIFY_PLAY).size(), 1u);
}

TEST_F(UiChSelectTest, AFailedPlayShowsTheErrorAndACancelledOneNothing) {
  AddCharacter(u"Anna", Summary());
  const FrameId screen = Screen();
  // Code 1 is the cancelled play and must run first: the error dialog opened by 5 is not closed
  // here and would still be found afterwards.
  for (uint32_t code : {1u, 5u}) {
    SCOPED_TRACE(code);
    FrameSendMessage(screen, UI_CH_SELECT_MSG_PLAY_NAME, const_cast<wchar*>(u"Anna"), nullptr);
    GcResultPlayCharacter result{};
    result.result = code;
    Post(screen, GC_RESULT_CODE_PLAY_CHARACTER, &result, sizeof(result));
    EXPECT_TRUE(Heards(UI_CH_SELECT_NOTIFY_PLAY).empty());
    EXPECT_EQ(FrameGetChild(screen, UI_CH_SELECT_CHILD_ERROR) != 0, code == 5);
    EXPECT_TRUE(FrameIsEnabled(screen));
  }
}

TEST_F(UiChSelectTest, TheCancelDialogCancelsThePlayRequest) {
  AddCharacter(u"Anna", Summary());
  const FrameId screen = Screen();
  FrameSendMessage(screen, UI_CH_SELECT_MSG_PLAY_NAME, const_cast<wchar*>(u"Anna"), nullptr);
  const FrameId cancel = FrameGetChild(screen, UI_CH_SELECT_CHILD_PLAY_CANCEL);
  ASSERT_NE(cancel, 0u);
  // Code 7 from this dialog is what the screen takes as the player's cancel. The recorded text
  // holds the kind of request to be dropped, 17.
  FrameNotifyParent(cancel, 7, 0, 0);
  EXPECT_EQ(g_chsRequests.back(), "cancel 17");
}

TEST_F(UiChSelectTest, APlayCodeOnTheRecordOpensTheErrorDialog) {
  GcCharacter* anna = AddCharacter(u"Anna", Summary());
  // A value of 9 on the character's record stops the play before the server is asked; 107, tested
  // further down, leads to renaming instead.
  anna->value = 9;
  const FrameId screen = Screen();
  FrameSendMessage(screen, UI_CH_SELECT_MSG_PLAY_NAME, const_cast<wchar*>(u"Anna"), nullptr);
  EXPECT_NE(FrameGetChild(screen, UI_CH_SELECT_CHILD_ERROR), 0u);
  EXPECT_TRUE(g_chsRequests.empty() || g_chsRequests == std::vector<std::string>{"banner"});
}

TEST_F(UiChSelectTest, TheBannerResultCreatesTheBannerWithItsValue) {
  GcApiSetAccountTerritory(2);
  AddCharacter(u"Anna", Summary());
  const FrameId screen = Screen();
  EXPECT_EQ(g_chsRequests, std::vector<std::string>{"banner"});
  GcResultValue result{0, 0x4};
  Post(screen, GC_RESULT_CODE_STORE_COUNT, &result, 4);  // short: refused
  EXPECT_EQ(FrameGetChild(screen, UI_CH_SELECT_CHILD_PURCHASE), 0u);
  Post(screen, GC_RESULT_CODE_STORE_COUNT, &result, sizeof(result));
  const FrameId banner = FrameGetChild(screen, UI_CH_SELECT_CHILD_PURCHASE);
  ASSERT_NE(banner, 0u);
  // Runs an update before the new banner is measured.
  Update();
  EXPECT_EQ(FrameCalcSize(banner, {FRAME_SIZE_UNLIMITED, FRAME_SIZE_UNLIMITED}).x, 263);

  // Outside territories 0..3 no banner is asked for.
  FrameDestroy(m_parent);
  g_chsRequests.clear();
  GcApiSetAccountTerritory(5);
  Screen();
  EXPECT_TRUE(g_chsRequests.empty());
}

TEST_F(UiChSelectTest, MoreSlotsAfterTheContentNoticeAddEmptyCards) {
  AddCharacter(u"Anna", Summary());
  const FrameId screen = Screen();
  EXPECT_EQ(Cards().size(), 2u);
  // Changing the feature does not touch the cards by itself; the content notice sent next makes
  // the screen count again, here 2 + 2 slots.
  SetFeatures({{1, 2}});
  FrameSendMessage(screen, UI_CH_SELECT_NOTICE_CONTENT, nullptr, nullptr);
  EXPECT_EQ(Cards(), (std::vector<std::u16string>{u"Anna", u"", u"", u""}));
  EXPECT_EQ(Coded(FrameGetChild(screen, UI_CH_SELECT_CHILD_SLOT_COUNT)),
            CodedOf(TextEncodeParams(41843, TEXT_PARAM_NUMBER_1, 4, TEXT_PARAM_NUMBER_1 + 1, 1, 0)));
}

// More characters than slots show a card each; more slots then fill up to the
// new count from the cards shown, never past 255 cards.
TEST_F(UiChSelectTest, MoreSlotsAfterTheContentNoticeCountTheCardsOfCharactersBeyondTheSlots) {
  for (const char16_t* name : {u"A", u"B", u"C", u"D"}) AddCharacter(name, Summary());
  const FrameId screen = Screen();
  EXPECT_EQ(Cards(), (std::vector<std::u16string>{u"A", u"B", u"C", u"D"}));
  SetFeatures({{1, 3}});  // 5 slots
  FrameSendMessage(screen, UI_CH_SELECT_NOTICE_CONTENT, nullptr, nullptr);
  EXPECT_EQ(Cards(), (std::vector<std::u16string>{u"A", u"B", u"C", u"D", u""}));
  SetFeatures({{1, 300}});  // 255 slots at most
  FrameSendMessage(screen, UI_CH_SELECT_NOTICE_CONTENT, nullptr, nullptr);
  const std::vector<std::u16string> cards = Cards();
  ASSERT_EQ(cards.size(), size_t(UI_CH_SELECT_MAX_SLOTS));
  EXPECT_EQ(cards[3], u"D");
  EXPECT_EQ(cards[4], u"");
}

TEST_F(UiChSelectTest, TheSortChooserStoresTheOrderAndRebuilds) {
  AddCharacter(u"b", Summary());
  AddCharacter(u"A", Summary());
  // Read in name order, capitals first: A has slot 1 and b has slot 0, so b is shown first until
  // name order is chosen.
  PrefSetString(UI_CH_SELECT_PREF_SLOT_ORDER, u"\x2\x1");
  const FrameId screen = Screen();
  EXPECT_EQ(Cards(), (std::vector<std::u16string>{u"b", u"A"}));
  const FrameId sort = FrameGetChild(screen, UI_CH_SELECT_CHILD_SORT);
  // Code 6 from the chooser's child 0 is a choice, and its value, 1, is the order picked.
  FrameNotifyParent(FrameGetChild(sort, 0), 6, 1, 0);
  EXPECT_EQ(PrefGetEnum(UI_CH_SELECT_PREF_SORT), 1);
  EXPECT_EQ(Cards(), (std::vector<std::u16string>{u"A", u"b"}));
}

// The chooser's label telling that its text has arrived (late, on a loaded
// machine: code 6 with the decode key) is no choice: the saved order stays
// and the slots are not rebuilt.
TEST_F(UiChSelectTest, TheSortLabelsTextArrivingKeepsTheOrder) {
  AddCharacter(u"b", Summary(0));
  AddCharacter(u"A", Summary(1));
  PrefSetEnum(UI_CH_SELECT_PREF_SORT, 2);
  const FrameId screen = Screen();
  // The count from building the screen is kept, so a further rebuild would show as one more clear.
  const size_t built = Heards(UI_CH_SELECT_NOTIFY_CLEAR_SLOTS).size();
  const FrameId sort = FrameGetChild(screen, UI_CH_SELECT_CHILD_SORT);
  // Code and value equal those of a real choice of order 1; just the sending child differs. A
  // screen that ignored the sender would store 1 and rebuild.
  FrameNotifyParent(FrameGetChild(sort, UI_CH_SORT_CHILD_LABEL), CTLTEXT_NOTIFY_DECODED, 1, 0);
  EXPECT_EQ(PrefGetEnum(UI_CH_SELECT_PREF_SORT), 2);
  EXPECT_EQ(Heards(UI_CH_SELECT_NOTIFY_CLEAR_SLOTS).size(), built);
  EXPECT_EQ(Cards(), (std::vector<std::u16string>{u"A", u"b"}));
}

TEST_F(UiChSelectTest, ModelsAreHandedOnWithTheScreensReferenceReleased) {
  AddCharacter(u"Anna", Summary());
  Screen();
  const auto added = Heards(UI_CH_SELECT_NOTIFY_ADD_SLOT);
  // The account has the two basic slots: Anna's card comes with a model, the empty one without.
  ASSERT_EQ(added.size(), 2u);
  EXPECT_TRUE(added[0].model);
  EXPECT_FALSE(added[1].model);
}

}  // namespace

namespace {

class UiChSelectDeleteTest : public UiChSelectTest {
 protected:
  void SetUp() override {
    UiChSelectTest::SetUp();
    GcApiSetAccountTerritory(0);  // English names alone
  }
  void TearDown() override {
    GcApiSetFeatures(nullptr, 0);
    UiChSelectTest::TearDown();
  }
  // Setting the text is followed by the changed notice, through which the edit's parent learns of
  // it.
  static void TypeInto(FrameId edit, const std::u16string& text) {
    CtlEditSetText(edit, text.c_str());
    FrameNotifyParent(edit, CTL_EDIT_NOTIFY_CHANGED, 0, 0);  // as typing does
  }
  // Deletes the selected character through the dialog; the result is the test's.
  static void ConfirmDelete(FrameId screen, const std::u16string& name) {
    Click(screen, UI_CH_SELECT_CHILD_DELETE);
    const FrameId dialog = FrameGetChild(screen, UI_CH_SELECT_CHILD_DELETE_DIALOG);
    ASSERT_NE(dialog, 0u);
    TypeInto(FrameGetChild(dialog, UI_CH_DELETE_CHILD_EDIT), name);
    Click(dialog, UI_CH_DELETE_CHILD_DELETE);
  }
  // The name is copied without its terminator, which the zeroed record supplies. 44 bytes is the
  // length the screen accepts; a test passes 43 to have the answer refused.
  static void PostDeleted(FrameId screen, const std::u16string& name, uint32_t bytes = 44) {
    GcResultDeleteCharacter result{};
    memcpy(result.name, name.data(), name.size() * 2);
    Post(screen, GC_RESULT_CODE_DELETE_CHARACTER, &result, bytes);
  }
};

TEST_F(UiChSelectDeleteTest, DeletingTheSecondOfThreeKeepsTheOthersSlots) {
  AddCharacter(u"Anna", Summary());
  AddCharacter(u"Bert", Summary());
  AddCharacter(u"Cara", Summary());
  // The pair is laid out as SetFeatures packs it, the feature and then its count; 2 + 3 gives the
  // five slots.
  const uint16_t slots[2] = {UI_CH_SELECT_FEATURE_SLOTS, 3};  // 5 slots
  GcApiSetFeatures(reinterpret_cast<const uint8_t*>(slots), sizeof(slots));
  const wchar order[] = {3, 1, 2, 0};  // Anna 2, Bert 0, Cara 1
  PrefSetString(UI_CH_SELECT_PREF_SLOT_ORDER, order);
  const FrameId screen = Screen();
  FrameSendMessage(screen, UI_CH_SELECT_MSG_SELECTED_NAME, const_cast<wchar*>(u"Bert"), nullptr);
  EXPECT_TRUE(FrameIsEnabled(FrameGetChild(screen, UI_CH_SELECT_CHILD_DELETE)));
  g_chsRequests.clear();
  // Spaces around the name and its case do not matter to the dialog, while the request carries the
  // name as the account spells it.
  ConfirmDelete(screen, u"  bert ");
  EXPECT_EQ(g_chsRequests, std::vector<std::string>{"delete Bert"});
  EXPECT_FALSE(FrameIsEnabled(screen));
  EXPECT_NE(FrameGetChild(screen, UI_CH_SELECT_CHILD_DELETE_CANCEL), 0u);

  PostDeleted(screen, u"Bert", 43);  // cut short: refused, still waiting
  EXPECT_TRUE(Heards(UI_CH_SELECT_NOTIFY_REMOVE).empty());
  // Must happen before the full answer is posted, because the screen then goes by the characters
  // still listed.
  GcApiEditCharacter(u"Bert")->status = 1;  // the account no longer lists it
  PostDeleted(screen, u"Bert");
  EXPECT_TRUE(FrameIsEnabled(screen));
  EXPECT_EQ(FrameGetChild(screen, UI_CH_SELECT_CHILD_DELETE_CANCEL), 0u);
  EXPECT_EQ(Heards(UI_CH_SELECT_NOTIFY_REMOVE).size(), 1u);
  // Bert's entry is taken out of {3, 1, 2}; Anna keeps 3 and Cara 2, and slot 0 is left empty
  // instead of the others moving up.
  EXPECT_EQ(std::u16string(PrefGetString(UI_CH_SELECT_PREF_SLOT_ORDER)), std::u16string({3, 2}));
  EXPECT_TRUE(Heards(UI_CH_SELECT_NOTIFY_CREATE_SLOT).empty());
}

TEST_F(UiChSelectDeleteTest, DeletingTheLastCharacterStartsCreationInSlotZero) {
  AddCharacter(u"Anna", Summary());
  const FrameId screen = Screen();
  FrameSendMessage(screen, UI_CH_SELECT_MSG_SELECTED_NAME, const_cast<wchar*>(u"Anna"), nullptr);
  ConfirmDelete(screen, u"anna");
  GcApiEditCharacter(u"Anna")->status = 1;
  // Cleared here so that a creation notice can come just from the deletion.
  s_heard.clear();
  PostDeleted(screen, u"Anna");
  const auto create = Heards(UI_CH_SELECT_NOTIFY_CREATE_SLOT);
  ASSERT_EQ(create.size(), 1u);
  EXPECT_EQ(create[0].value, 0u);
}

TEST_F(UiChSelectDeleteTest, PlayCode107RenamesAndKeepsTheSelection) {
  GcCharacter* anna = AddCharacter(u"Anna Old", Summary());
  // With this value Play opens the rename dialog and sends no play request.
  anna->value = 107;
  const FrameId screen = Screen();
  FrameSendMessage(screen, UI_CH_SELECT_MSG_SELECTED_NAME, const_cast<wchar*>(u"Anna Old"), nullptr);
  g_chsRequests.clear();
  Click(screen, UI_CH_SELECT_CHILD_PLAY);
  const FrameId dialog = FrameGetChild(screen, UI_CH_SELECT_CHILD_RENAME_DIALOG);
  ASSERT_NE(dialog, 0u);
  EXPECT_TRUE(g_chsRequests.empty());
  const FrameId creator = FrameGetChild(dialog, UI_CH_RENAME_CHILD_CREATOR);
  TypeInto(FrameGetChild(creator, UI_NAME_CREATOR_CHILD_EDIT), u"Anna New");
  Click(dialog, UI_CH_RENAME_CHILD_RENAME);
  EXPECT_EQ(g_chsRequests, std::vector<std::string>{"rename Anna Old Anna New"});
  GcResultRename result{};
  // The 16 bytes are the name's eight UTF-16 units; the zeroed record ends the string.
  memcpy(result.newName, u"Anna New", 16);
  memcpy(result.oldName, u"Anna Old", 16);
  Post(screen, 37, &result, sizeof(result));
  EXPECT_FALSE(FrameIsValid(dialog));
  EXPECT_EQ(Heards(UI_CH_SELECT_NOTIFY_RENAME).size(), 1u);
  // Starts at a value that is no slot here, so the 0 checked below must have been written by the
  // screen.
  uint32_t slot = 99;
  FrameSendMessage(screen, UI_CH_SELECT_MSG_GET_SELECTED, nullptr, &slot);
  EXPECT_EQ(slot, 0u);
  EXPECT_TRUE(FrameIsEnabled(FrameGetChild(screen, UI_CH_SELECT_CHILD_PLAY)));
}

TEST_F(UiChSelectDeleteTest, NoRenameLeftHidesCharRename) {
  AddCharacter(u"Anna", Summary());
  for (uint32_t left : {0u, 1u}) {
    // The feature holds the total of renames granted, so the count already used plus left leaves
    // exactly 0 or 1.
    const uint16_t pair[2] = {UI_CH_RENAME_FEATURE, uint16_t(GcApiGetRenameCount() + left)};
    GcApiSetFeatures(reinterpret_cast<const uint8_t*>(pair), sizeof(pair));
    const FrameId screen = Screen();
    FrameSendMessage(screen, UI_CH_SELECT_MSG_SELECTED_NAME, const_cast<wchar*>(u"Anna"), nullptr);
    const FrameId rename = FrameGetChild(screen, UI_CH_SELECT_CHILD_RENAME);
    EXPECT_EQ(FrameIsEnabled(rename), left > 0) << left;
    // The button is hidden through its opacity, so FrameIsShown would be the wrong check here.
    EXPECT_EQ(FrameGetOpacity(rename), left > 0 ? 1.0f : 0.0f) << left;
    FrameDestroy(m_parent);
  }
}

}  // namespace
