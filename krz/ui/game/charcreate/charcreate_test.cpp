// The character-creation frame: its panes per state, navigation, the creation
// request with the slot order, the server's answers and the name check.
#include "krz/ui/game/charcreate/charcreate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/rtl/str.h"
#include "engine/text/text.h"
#include "engine/controls/ctldef.h"
#include "engine/controls/ctltext.h"
#include "engine/frame/frameint.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frform.h"
#include "engine/frame/frkey.h"
#include "engine/frame/frrect.h"
#include "krz/char/charclinotice.h"
#include "krz/item/itemnotice.h"
#include "krz/mission/missionclinotice.h"
#include "krz/net/cli/gcresults.h"
#include "krz/pref/prapi.h"
#include "krz/ui/controls/uictl_testutil.h"
#include "krz/ui/game/charcreate/crcontext.h"
#include "krz/ui/uierror.h"
#include "krz/ui/uigame_testfakes.h"
#include "krz/ui/uipregame.h"

namespace {

std::u16string s_name = u"Neo";
// Set by the fake panes when they are created. The tests read the context through it, so it must
// not be used after the creation frame is destroyed.
CrContext* s_context;
bool s_ready = false;

// Shared body of the fake panes. On creation it captures the context, logs its child code and
// makes one focusable control. It then falls through to FrameDefProc, so the pane otherwise
// behaves as a plain frame.
uintptr_t Pane(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->frameId && hdr->msgId == FRAME_MSG_CREATE) {
    s_context = reinterpret_cast<CrContext*>(*static_cast<uintptr_t*>(param));
    // The child code goes into the log, so the order in which panes are made can be checked, e.g.
    // "pane4" for the doll.
    g_game.calls.push_back("pane" + std::to_string(FrameGetChildCode(hdr->frameId)));
    // A control that takes the focus (the name's edit box, the sex buttons).
    const FrameId control = FrameCreate(hdr->frameId, CTL_STYLE_TABSTOP, 0, CtlDefProc, 0, u"Control");
    // The control has child code 0, which is how the focus test finds it under its pane.
    FrameSetRect(control, {0, 0}, {100, 20});
  }
  if (hdr->frameId && hdr->msgId == CR_NAME_MSG_GET_NAME) {
    // For this message param is not a pointer but the capacity of the reply buffer, which bounds
    // the copy.
    StrCopy(static_cast<wchar*>(reply), s_name.c_str(), unsigned(reinterpret_cast<uintptr_t>(param)));
    return 0;
  }
  return FrameDefProc(hdr, param, reply);
}

// The pregame (message 77: the creation slot 2) and the Game frame (the
// creation frame's notifications).
uintptr_t GameProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  // Slot 2 appears as 3 in the stored order, because the list ends at a 0 and so holds each slot
  // plus one.
  if (hdr->msgId == UI_PREGAME_MSG_GET_CREATION && reply) {
    *static_cast<uint32_t*>(reply) = 2;
    return 0;
  }
  if (hdr->msgId == FRAME_MSG_NOTIFY) {
    const auto* n = static_cast<const FrameNotifyRecord*>(param);
    // Plain notifications below FRAME_NOTIFY_EX are swallowed unlogged, so the log holds just the
    // creation frame's own codes.
    if (n->code < FRAME_NOTIFY_EX) return 0;
    std::string line = "notify " + std::to_string(n->code);
    if (n->code == CHAR_CREATE_NOTIFY_CREATED) {
      // value1 carries a pointer to the record. Its fields are turned into text at once, so the
      // log does not depend on how long the record lives.
      const auto* r = reinterpret_cast<const CharCreateRecord*>(n->value1);
      line += " map " + std::to_string(r->mapId) + " bytes " + std::to_string(r->summaryBytes) + " word " +
              std::to_string(r->words[0]);
    }
    g_game.calls.push_back(line);
    return 0;
  }
  return FrameDefProc(hdr, param, reply);
}

}  // namespace

// The creation context and panes of Character creation I, as plain recording
// forms.
void CrContext::Init(FrameId pregame) {
  *this = CrContext();
  // Set after the reset above, which would otherwise wipe it.
  m_pregame = pregame;
}
// Switching the mode also returns the wizard to state 0. The broadcast is skipped when it is
// already there, so a fresh context changes mode silently.
void CrContext::SetPvp(bool on) {
  m_flags = on ? 2 : 0;
  if (m_state != 0) {
    m_state = 0;
    FrameBroadcast(CR_MSG_STATE_CHANGED, nullptr, nullptr);
  }
}
// Valid states are 0 to 5. Anything higher, or the current state again, is dropped without a
// broadcast. The new state is stored before the broadcast, so a receiver that calls GetState()
// sees it.
void CrContext::SetState(uint32_t state) {
  if (state >= 6 || state == m_state) return;
  m_state = state;
  FrameBroadcast(CR_MSG_STATE_CHANGED, nullptr, nullptr);
}
// Changing s_ready announces nothing by itself; a test must also broadcast CR_MSG_READY_CHANGED.
bool CrContext::IsReady() const { return s_ready; }
// A fixed value that the tests recognise as 0x1234 in the "MissionCliSendName" line.
uint32_t CrContext::GetWord() const { return 0x1234; }
void CrContext::SetCreated() { g_game.calls.push_back("CrContext::SetCreated"); }
// Stores the value without a broadcast; the test reads it back with GetProfession().
void CrContext::OnProfessionChanged(uint32_t profession) { m_profession = profession; }
void CrContext::OnItemEquipped(uint32_t item) { g_game.calls.push_back("equipped " + std::to_string(item)); }
void CrContext::OnItemUnequipped(uint32_t item) { g_game.calls.push_back("unequipped " + std::to_string(item)); }
void CrContext::Tick() {}
// All nine pane procedures share one body, so a pane is told apart by its child code and not by
// its procedure.
uintptr_t CrAppearanceFrameProc(const FrameMsgHeader* h, void* p, void* r) { return Pane(h, p, r); }
uintptr_t CrBodyScaleFrameProc(const FrameMsgHeader* h, void* p, void* r) { return Pane(h, p, r); }
uintptr_t CrChapterFrameProc(const FrameMsgHeader* h, void* p, void* r) { return Pane(h, p, r); }
uintptr_t CrDollFrameProc(const FrameMsgHeader* h, void* p, void* r) { return Pane(h, p, r); }
uintptr_t CrItemColorFrameProc(const FrameMsgHeader* h, void* p, void* r) { return Pane(h, p, r); }
uintptr_t CrNameFrameProc(const FrameMsgHeader* h, void* p, void* r) { return Pane(h, p, r); }
uintptr_t CrProfessionFrameProc(const FrameMsgHeader* h, void* p, void* r) { return Pane(h, p, r); }
uintptr_t CrSexFrameProc(const FrameMsgHeader* h, void* p, void* r) { return Pane(h, p, r); }
uintptr_t CrStateFrameProc(const FrameMsgHeader* h, void* p, void* r) { return Pane(h, p, r); }

namespace {

// Builds a 1024 by 768 Game frame answered by GameProc and puts the creation frame under it. Tests
// drive the panes by notification and broadcast, then check visibility, focus and the lines in
// g_game.calls.
class CharCreate : public UiCtlFixture {
 protected:
  void SetUp() override {
    UiCtlFixture::SetUp();
    // File-level variables outlive a test, so readiness and the name are put back here for each
    // one.
    s_ready = false;
    GameFakesReset();
    s_name = u"Neo";
    const FrameId root = CtlFixture::Parent("root", 0, 0, 1024, 768);
    m_parent = FrameCreate(root, 0, 2, GameProc, 0, u"Game");
    FrameSetRect(m_parent, {0, 0}, {1024, 768});
  }
  // param is a local whose address is handed over, so the creation frame has to read it before
  // FrameCreate returns.
  FrameId Create(uint32_t pvp = 0) {
    const CharCreateParam param{pvp, m_parent};
    m_frame = FrameCreate(m_parent, 0x80, 3, CharCreateFrameProc, uintptr_t(&param), nullptr);
    return m_frame;
  }
  FrameId Pane(int32_t code) const { return FrameGetChild(m_frame, code); }
  // Codes come out in ascending order, so expected lists must be sorted. Codes from 15 up are not
  // covered; pane 16 is looked up directly.
  std::vector<int32_t> Shown() const {
    std::vector<int32_t> out;
    for (int32_t code = 0; code < 15; ++code)
      if (const FrameId p = Pane(code))
        if (FrameIsVisible(p)) out.push_back(code);
    return out;
  }
  // Sends the pane's notification straight to its parent, with no mouse input or hit test
  // involved.
  void Click(int32_t code) { FrameNotifyParent(Pane(code), 6, 0, 0); }
  // A rendered frame's layout steps: the layout pass, then its notice.
  static void LayOut() {
    FrRectLayoutPass();
    FrameMsgLayoutDone done{0};
    CMsg::Broadcast(FRAME_MSG_LAYOUT_DONE, &done, nullptr);
  }
  // Looks for a whole line anywhere in the log, regardless of order or repeats. Tests clear the
  // log first when an earlier action could have left the same line.
  static bool Has(const std::string& line) {
    return std::find(g_game.calls.begin(), g_game.calls.end(), line) != g_game.calls.end();
  }
  // Returns the coded form of the text, to be compared with TextEncode(id) and not with readable
  // words.
  static std::u16string Title(FrameId title) {
    TArray<wchar> coded;
    CtlTextGetCodedText(title, &coded);
    return coded.Count() ? std::u16string(coded.Data()) : u"";
  }
  // Delivers the answer synchronously by broadcast. bytes is passed on as given and may disagree
  // with data, which is how short answers are made.
  static void Posted(uint32_t code, const void* data, uint32_t bytes, FrameId frame) {
    FrameMsgPostedData posted{{code, 0, bytes}, data};
    (void)frame;
    CMsg::Broadcast(FRAME_MSG_POSTED_DATA, &posted, nullptr);
  }

  FrameId m_parent = 0;
  FrameId m_frame = 0;
};

using V = std::vector<int32_t>;

}  // namespace

TEST_F(CharCreate, CreateMakesTheDollFirstAndShowsTheChapterState) {
  ASSERT_TRUE(Create());
  EXPECT_EQ(g_game.calls[0], "UiIconInitOverlays");
  // The doll, pane 4, is made before the other panes although state 0 keeps it hidden.
  EXPECT_EQ(g_game.calls[1], "pane4");
  EXPECT_EQ(Shown(), (V{3, 9, 10, 12, 14}));
  EXPECT_FALSE(FrameIsVisible(Pane(4)));
  EXPECT_EQ(Title(Pane(14)), std::u16string(TextEncode(362)));
  EXPECT_EQ(FrameLookup(Pane(14))->relation.m_layer, 1);
  EXPECT_EQ(FrameLookup(Pane(12))->relation.m_layer, 2);
  EXPECT_EQ(FrameLookup(Pane(3))->relation.m_layer, 0);
  EXPECT_EQ(s_context->GetState(), 0u);
  g_game.calls.clear();
  FrameDestroy(m_frame);
  // The whole log is compared, so destroying the frame must make exactly these two calls in this
  // order.
  EXPECT_EQ(g_game.calls, (std::vector<std::string>{"CompositeShutdown", "UiIconShutdown"}));
}

TEST_F(CharCreate, NavigationShowsEachStatesPanesAndMakesItsDefaultControlsDialogs) {
  Create(1);
  EXPECT_TRUE(s_context->IsPvp());
  struct Step {
    int32_t click;
    uint32_t state;
    V shown;
    uint32_t title;
  };
  const Step steps[] = {
      {12, 1, {7, 9, 12, 13, 14}, 364},         {7, 2, {8, 9, 12, 13, 14}, 366},
      {8, 3, {0, 4, 9, 12, 13, 14}, 360},       {12, 4, {1, 4, 5, 9, 12, 13, 14}, 361},
      {12, 5, {2, 4, 6, 9, 11, 13, 14}, 365},   {13, 4, {1, 4, 5, 9, 12, 13, 14}, 361},
      {12, 5, {2, 4, 6, 9, 11, 13, 14}, 365},
  };
  // Besides pane 12, a notification from pane 7 in state 1 or pane 8 in state 2 also moves one
  // state on, while 13 goes back: from 5 to 4, then 12 returns to 5.
  for (const Step& s : steps) {
    // Cleared for each step, so the sound found below belongs to this click.
    g_game.calls.clear();
    Click(s.click);
    EXPECT_EQ(s_context->GetState(), s.state) << s.click;
    EXPECT_EQ(Shown(), s.shown) << s.state;
    EXPECT_EQ(Title(Pane(14)), std::u16string(TextEncode(s.title))) << s.state;
    EXPECT_TRUE(Has("UiPlaySound 175328"));
    if (s.state == 2) {
      EXPECT_TRUE(FrameHasClass(Pane(8), CtlDefDlgProc));
    }
    if (s.state == 5) {
      // State 5 shows both panes 2 and 6, but just the one with the default control becomes a
      // dialog.
      EXPECT_TRUE(FrameHasClass(Pane(6), CtlDefDlgProc));
      EXPECT_FALSE(FrameHasClass(Pane(2), CtlDefDlgProc));
    }
  }
  // The create button waits for the context's readiness.
  EXPECT_FALSE(FrameIsEnabled(Pane(11)));
  s_ready = true;
  // The button follows this broadcast, so s_ready has to be set before it.
  FrameBroadcast(CR_MSG_READY_CHANGED, nullptr, nullptr);
  EXPECT_TRUE(FrameIsEnabled(Pane(11)));
  // Next in the last state stays there.
  g_game.calls.clear();
  FrameNotifyParent(Pane(6), 6, 0, 0);  // the name pane's notification is not a step
  EXPECT_EQ(s_context->GetState(), 5u);
}

// The default control's pane takes the focus when its state is shown and
// keeps it through the layout that places it by the state's form (the frame
// system takes the focus from a frame that ends up clipped), also when a
// state is shown again.
TEST_F(CharCreate, TheDefaultControlOfEachStateHasTheFocusOnceLaidOut) {
  // The six states' forms, each placing every pane.
  std::vector<FrameFormControl> controls;
  // A grid of five columns: code 7 is in column 2, row 1, so it gets 10 + 80 = 90 and 10 + 50 =
  // 60. The last pane, code 14, starts at 170 and 110, well inside the 1024 by 768 form.
  for (int32_t code = 0; code < 15; ++code)
    controls.push_back(
        {code, 10 + 40 * (code % 5), 10 + 50 * (code / 5), 200, 40, FRAME_FORM_LEFT | FRAME_FORM_TOP, 0, 0});
  // Exists just to register the forms, and is gone before the creation frame is made.
  const FrameId holder = FrameCreate(m_parent, 0, 50, FrameDefProc, 0, nullptr);
  for (const char16_t* form : {u"CharCreate-StateChapterSelection", u"CharCreate-StateProfession",
                               u"CharCreate-StateSex", u"CharCreate-StateAppearance", u"CharCreate-StateBody",
                               u"CharCreate-StateName"})
    FrameRegisterForm(holder, form, 1024, 768, uint32_t(controls.size()), controls.data());
  FrameDestroy(holder);
  Create();
  LayOut();
  struct Step {
    int32_t click;
    int32_t focus;  // pane code, or -1 for none of the panes
  };
  // Sex is created in state 2, Name in state 5; going back to state 5 finds
  // Name again.
  const Step steps[] = {{12, -1}, {12, 8}, {12, -1}, {12, -1}, {12, 6}, {13, -1}, {12, 6}};
  for (const Step& s : steps) {
    Click(s.click);
    LayOut();
    // Steps marked -1 still click and lay out, because the later states are reached through them.
    if (s.focus < 0) continue;
    const FrameId want = Pane(s.focus);
    ASSERT_TRUE(want);
    EXPECT_TRUE(FrameIsVisible(want)) << "state " << s_context->GetState();
    EXPECT_EQ(FrameGetFocus(), FrameGetChild(want, 0)) << "state " << s_context->GetState();
  }
}

TEST_F(CharCreate, CancelTellsGameAndAnswersTheBusyQuestion) {
  Create();
  // Starts at 0, so the later 1 can only come from an answer given after the cancel.
  uintptr_t busy = 0;
  FrameBroadcast(0x10000167, nullptr, &busy);
  EXPECT_EQ(busy, 0u);
  Click(10);
  EXPECT_TRUE(Has("notify 7"));
  FrameBroadcast(0x10000167, nullptr, &busy);
  EXPECT_EQ(busy, 1u);
}

TEST_F(CharCreate, CreatingSendsTheNameWithTheSlotOrder) {
  Create();
  // Five steps forward lead from state 0 to state 5, which shows the create button, pane 11.
  for (int i = 0; i < 5; ++i) Click(12);
  ASSERT_TRUE(Pane(11));
  // Given unsorted, while the stored order below follows the names: Amy 3, Max 1, Zed 2. Hidden,
  // with its first field 1, has no entry; were it counted, Neo would land at index 3 and not 2.
  g_game.characters = {{0, u"Zed"}, {0, u"Amy"}, {1, u"Hidden"}, {0, u"Max"}};
  const wchar stored[] = {3, 1, 2, 0};  // the slots of Amy, Max, Zed
  PrefSetString(1, stored);
  s_name = u"Neo";
  g_game.calls.clear();
  Click(11);
  EXPECT_TRUE(Has("MissionCliSendName Neo 0x1234 0"));
  const std::u16string order = PrefGetString(1);
  EXPECT_EQ(order, (std::u16string{3, 1, 3, 2}));  // Neo sorts after Max: slot 2 + 1 there
  // Going back is blocked while the request is under way.
  EXPECT_FALSE(FrameIsEnabled(Pane(13)));
  // Without the Name pane nothing happens.
  FrameDestroy(Pane(6));
  g_game.calls.clear();
  Click(11);
  EXPECT_FALSE(Has("MissionCliSendName Neo 0x1234 0"));
}

// Entry k of the old list belongs to names[k], and the names are in sorted order. The new
// character's slot is 2, so its entry is 3 in each of the small cases.
TEST(CharCreateSlotOrder, TheNewSlotGoesWhereTheNameSortsAndTheListStaysBounded) {
  struct Case {
    std::u16string old;
    std::vector<std::u16string> names;
    const char16_t* name;
    std::u16string want;
  };
  const Case cases[] = {
      // No characters yet: the new slot alone.
      {{}, {}, u"A", {3}},
      {{1, 2}, {u"B", u"D"}, u"A", {3, 1, 2}},
      {{1, 2}, {u"B", u"D"}, u"C", {1, 3, 2}},
      {{1, 2}, {u"B", u"D"}, u"E", {1, 2, 3}},
      // The stored list may be shorter than the characters: it ends at its
      // terminator.
      {{}, {u"B", u"D"}, u"C", {3}},
      {{1}, {u"B", u"D", u"F"}, u"E", {1, 3}},
  };
  for (const Case& c : cases) {
    wchar out[256];
    // With B and D stored as 1 and 2, C sorts to index 1 and gives 1, 3, 2. With B, D and F but
    // one stored entry, E belongs at index 2, yet the list ends after 1, so 3 is appended there.
    CharCreateBuildSlotOrder(c.old.c_str(), c.names, c.name, 2, out);
    EXPECT_EQ(std::u16string(out), c.want);
  }
  // 300 stored entries and as many characters: 255 entries, terminated.
  std::u16string full(300, u'\x05');
  // B sorts after all 300 names, far beyond what the output can hold.
  std::vector<std::u16string> names(300, u"A");
  wchar out[256];
  CharCreateBuildSlotOrder(full.c_str(), names, u"B", 7, out);
  // The buffer has 256 elements: 255 entries and the terminator.
  EXPECT_EQ(StrLen(out), 255u);
}

TEST_F(CharCreate, AcceptedCharacterIsCheckedAndHandedToGame) {
  Create();
  const uint8_t summary[70] = {0xAA};
  // The record announces a summary of 1 byte although the array is larger; the count is what
  // reaches Game as "bytes 1".
  MissionNoticeCharAccepted accepted{{11, 12, 13, 14}, u"Neo", 148, 1, summary};
  FrameBroadcast(MISSION_NOTICE_CHAR_ACCEPTED, &accepted, nullptr);
  EXPECT_EQ(std::u16string(PrefGetString(2)), u"Neo");
  EXPECT_TRUE(Has("CrContext::SetCreated"));
  EXPECT_TRUE(Has("GcApiPlayCharacter Neo"));
  // Pane 16 exists for as long as the name check is waiting for its answer.
  EXPECT_TRUE(Pane(16));
  uintptr_t pending = 0;
  FrameBroadcast(0x10000168, nullptr, &pending);
  EXPECT_EQ(pending, 1u);
  // Other posts, and a short answer, are ignored.
  GcResultPlayCharacter answer{};
  Posted(GC_RESULT_CODE_DISTRICT_COUNTS, &answer, sizeof(answer), m_frame);
  Posted(GC_RESULT_CODE_PLAY_CHARACTER, &answer, sizeof(answer) - 1, m_frame);
  // The size is right here but the data pointer is null, which must be ignored as well.
  Posted(GC_RESULT_CODE_PLAY_CHARACTER, nullptr, sizeof(answer), m_frame);
  EXPECT_TRUE(Pane(16));
  // The zeroed answer has result 0, which counts as success: the waiting pane goes and Game
  // receives the record.
  Posted(GC_RESULT_CODE_PLAY_CHARACTER, &answer, sizeof(answer), m_frame);
  EXPECT_FALSE(Pane(16));
  EXPECT_TRUE(Has("notify 8 map 148 bytes 1 word 11"));
  // Reset so that the 1 from the earlier question cannot be mistaken for a new answer.
  pending = 0;
  FrameBroadcast(0x10000168, nullptr, &pending);
  EXPECT_EQ(pending, 0u);
}

// An oversized summary does not stop the creation. Map and first word still reach Game, with the
// summary size reported as 0.
TEST_F(CharCreate, ALongSummaryFromTheServerIsNotKept) {
  Create();
  std::vector<uint8_t> summary(1024, 0xAA);
  MissionNoticeCharAccepted accepted{{1, 0, 0, 0}, u"Neo", 148, 1024, summary.data()};
  FrameBroadcast(MISSION_NOTICE_CHAR_ACCEPTED, &accepted, nullptr);
  GcResultPlayCharacter answer{};
  Posted(GC_RESULT_CODE_PLAY_CHARACTER, &answer, sizeof(answer), m_frame);
  EXPECT_TRUE(Has("notify 8 map 148 bytes 0 word 1"));
}

TEST_F(CharCreate, RefusalsAndFailedNameChecks) {
  Create();
  for (int i = 0; i < 5; ++i) Click(12);
  // Refused by the game server: the panes again and the error for the code.
  MissionNoticeValue refused{25};
  FrameBroadcast(MISSION_NOTICE_CREATE_REFUSED, &refused, nullptr);
  // 17 is the error frame's child code, the same one the retry test uses, and 25 is the value from
  // the refusal.
  EXPECT_TRUE(Has("UiErrorFrameCreateForCode 17 25 Neo"));
  EXPECT_TRUE(FrameIsEnabled(Pane(13)));
  // Name check result 1: leave; 2: the error box of kind 35.
  const uint8_t summary[1] = {0xAA};
  MissionNoticeCharAccepted accepted{{1, 0, 0, 0}, u"Neo", 148, 1, summary};
  for (uint32_t result : {1u, 2u}) {
    g_game.calls.clear();
    // Accepted anew in each round, since an answer ends the check that was waiting for it. The
    // second round is possible because GameProc merely logs "notify 6" and leaves the frame alive.
    FrameBroadcast(MISSION_NOTICE_CHAR_ACCEPTED, &accepted, nullptr);
    GcResultPlayCharacter answer{};
    answer.result = result;
    Posted(GC_RESULT_CODE_PLAY_CHARACTER, &answer, sizeof(answer), m_frame);
    EXPECT_TRUE(Has(result == 1 ? "notify 6" : "UiErrorBoxCreate 18 35")) << result;
  }
}

TEST_F(CharCreate, ProfessionAndItemNoticesReachTheContext) {
  Create();
  g_game.controlledAgent = 5;
  // Only the notice for agent 5, the controlled one, may change the profession; the one for agent
  // 6 must leave it alone.
  CharNoticeProfession other{6, 3, 0}, own{5, 4, 0};
  FrameBroadcast(0x1000004E, &other, nullptr);
  EXPECT_EQ(s_context->GetProfession(), 1u);  // the initial profession kept
  FrameBroadcast(0x1000004E, &own, nullptr);
  EXPECT_EQ(s_context->GetProfession(), 4u);
  ItemNoticeWords item{{77}};
  g_game.calls.clear();
  FrameBroadcast(0x100000F6, &item, nullptr);
  FrameBroadcast(0x100000F7, &item, nullptr);
  // This third notice yields two calls, unequipped then equipped, so the item is taken off and put
  // on again.
  FrameBroadcast(0x100000F9, &item, nullptr);
  EXPECT_EQ(g_game.calls, (std::vector<std::string>{"equipped 77", "unequipped 77", "unequipped 77",
                                                    "equipped 77"}));
}

TEST_F(CharCreate, ARetryAfterARefusalCreatesAgain) {
  Create();
  for (int i = 0; i < 5; ++i) Click(12);  // the naming state
  // The refusal is broadcast without a request before it, which is enough to bring up the error.
  MissionNoticeValue refused{25};
  FrameBroadcast(MISSION_NOTICE_CREATE_REFUSED, &refused, nullptr);
  EXPECT_TRUE(Has("UiErrorFrameCreateForCode 17 25 Neo"));
  // The error frame's retry sends the name again; its close only enables.
  const FrameId error = FrameCreate(m_frame, 0, 17, FrameDefProc, 0, nullptr);
  g_game.calls.clear();
  // The retry alone must send the name; the create button is not clicked again.
  FrameNotifyParent(error, UI_ERROR_NOTIFY_RETRY, 0, 0);
  EXPECT_TRUE(Has("MissionCliSendName Neo 0x1234 0"));
  g_game.calls.clear();
  FrameNotifyParent(error, UI_ERROR_NOTIFY_CLOSED, 0, 0);
  // An empty log shows that closing sends no second request.
  EXPECT_TRUE(g_game.calls.empty());
  EXPECT_TRUE(FrameIsEnabled(Pane(13)));
}
