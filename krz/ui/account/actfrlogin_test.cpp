// The login frame over a recording login dialog: its children, the rating
// notice, the notifications of its children and the posted results.
#include "krz/ui/account/actfrlogin.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/controls/controls_testutil.h"
#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctlimage.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frameint.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frkey.h"
#include "engine/frame/frrect.h"
#include "krz/net/cli/gcapi.h"
#include "krz/net/cli/gcconn.h"
#include "krz/net/cli/gcresults.h"
#include "krz/pref/prapi.h"
#include "krz/ui/account/actdlgchooseacct.h"
#include "krz/ui/account/actdlglogin.h"
#include "krz/ui/account/actdlgportalcode.h"
#include "krz/ui/account/actfrlogin_testfakes.h"
#include "krz/ui/account/actlogin_testfakes.h"
#include "krz/ui/account/actmatrixcard.h"
#include "krz/ui/account/actmotd.h"
#include "krz/ui/controls/uictl_testutil.h"
#include "krz/ui/controls/uictldlg.h"
#include "krz/ui/uierror.h"
#include "krz/ui/uishell_testfakes.h"
#include "testing/logcapture.h"

namespace {

// What the pregame frame heard: code, and the account name of 6's result or
// the territory of 7.
struct Heard {
  uint32_t code;
  std::u16string account;
  int32_t territory;
};
// Filled by PregameProc while a notification is being handled, so a test can read it as soon as
// Notify returns.
std::vector<Heard> g_heard;
int g_optionsRequests = 0;

// Stands in for the login frame's parent. Notifications with codes below FRAME_NOTIFY_EX are not
// recorded, and every message still goes on to FrameDefProc.
uintptr_t PregameProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->msgId == FRAME_MSG_NOTIFY) {
    const auto* n = static_cast<const FrameNotifyRecord*>(param);
    if (n->code >= FRAME_NOTIFY_EX) {
      // The -99 marks an entry that carries no territory, so it cannot be mistaken for the 0 or 5
      // the tests expect.
      Heard h{n->code, u"", -99};
      // For this code value1 is the address of a pointer to the result, hence the two
      // dereferences. The name is copied here, so the entry does not depend on the sender's record
      // afterwards.
      if (n->code == ACT_FR_LOGIN_NOTIFY_DONE)
        h.account = (*reinterpret_cast<const GcResultPortal* const*>(n->value1))->accountName;
      // Here value1 points straight at the number, one level less than above.
      if (n->code == ACT_FR_LOGIN_NOTIFY_CREATE_ACCOUNT)
        h.territory = *reinterpret_cast<const int32_t*>(n->value1);
      g_heard.push_back(h);
    }
  }
  return FrameDefProc(hdr, param, reply);
}

// The Options frame has parent 0 and is no ancestor of the login frame, so it registers for the
// request at its own creation.
uintptr_t OptionsListenerProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->msgId == FRAME_MSG_CREATE) FrameRegisterMessage(hdr->frameId, ACT_FR_LOGIN_MSG_OPTIONS);
  if (hdr->msgId == ACT_FR_LOGIN_MSG_OPTIONS) ++g_optionsRequests;
  return FrameDefProc(hdr, param, reply);
}

class ActFrLogin : public UiCtlFixture {
 protected:
  void SetUp() override {
    UiCtlFixture::SetUp();
    ShellFakesReset();
    LoginFakesReset();
    g_loginDialogPasswords.clear();
    g_login.greeting = NET_PENDING;  // the server territory is not known yet
    g_heard.clear();
    g_optionsRequests = 0;
    // In these tests de_DE yields territory 0, which has no rating notice, while ko_KR yields 1,
    // which has one.
    setenv("LC_ALL", "de_DE.UTF-8", 1);
    m_pregame = FrameCreate(0, 0, 0, PregameProc, 0, u"Pregame");
    FrameSetRect(m_pregame, {0, 0}, {1024, 768});
    FrameCreate(0, FRAME_STYLE_HIDDEN, 78, OptionsListenerProc, 0, u"Options");
    // The hide toggle takes its state from this flag at create, and an earlier test may have left
    // it at 1.
    PrefSetFlag(ACT_FR_LOGIN_PREF_HIDE_UI, 0);
  }
  void TearDown() override {
    // The environment belongs to the whole process, so the value is removed whatever the test last
    // set it to.
    unsetenv("LC_ALL");
    UiCtlFixture::TearDown();
  }

  // Each call makes a further login frame under m_pregame, whose PregameProc then hears its
  // notifications. An earlier frame stays alive unless the test destroys it.
  FrameId Login(uintptr_t createParam = 0) {
    const FrameId id = FrameCreate(m_pregame, 128, 0, ActFrLoginProc, createParam, u"Login");
    Update();
    return id;
  }
  static FrameId Child(FrameId frame, int32_t code) { return FrameGetChild(frame, code); }
  // The length is passed on as given, so a test can state one that does not fit the data, such as
  // 3 bytes of a 4-byte value or 4 bytes with a null pointer. The message is broadcast and names
  // no target frame.
  static void Posted(uint32_t code, const void* data, uint32_t bytes) {
    FrameMsgPostedData posted{{code, 0, bytes}, data};
    CMsg::Broadcast(FRAME_MSG_POSTED_DATA, &posted, nullptr);
  }
  // A child's notification as the frame receives it (message 46).
  static void Notify(FrameId frame, int32_t child, uint32_t code, uintptr_t v1 = 0) {
    FrameNotifyRecord rec{FrameGetChild(frame, child), child, code, v1, 0};
    FrameLookup(frame)->msg.Send(FRAME_MSG_NOTIFY, &rec, nullptr);
  }
  // The codes come out in this fixed order, so a full notice equals the list of three and a
  // partial one shows what is missing.
  static std::vector<int32_t> RatingChildren(FrameId frame) {
    std::vector<int32_t> out;
    for (int32_t c : {ACT_FR_LOGIN_CHILD_RATING, ACT_FR_LOGIN_CHILD_RATING_REASON,
                      ACT_FR_LOGIN_CHILD_RATING_TEXT})
      if (Child(frame, c)) out.push_back(c);
    return out;
  }

  FrameId m_pregame = 0;
};

}  // namespace

TEST_F(ActFrLogin, CreateMakesTheChildrenAndShowsTheLoginDialogFocused) {
  const FrameId frame = Login();
  // These five stand without any rating notice, which the German locale does not bring.
  for (int32_t c : {0, 1, 4, 5, 11}) EXPECT_NE(Child(frame, c), 0u) << c;
  EXPECT_TRUE(RatingChildren(frame).empty());
  const FrameId login = Child(frame, ACT_FR_LOGIN_CHILD_LOGIN);
  EXPECT_TRUE(FrameHasClass(login, ActDlgLoginProc));
  EXPECT_TRUE(FrameIsShown(login));
  EXPECT_TRUE(FrameHasFocus(login));
  EXPECT_TRUE(FrameHasClass(Child(frame, ACT_FR_LOGIN_CHILD_MOTD), ActMotdProc));
  EXPECT_FALSE(CtlBtnGetChecked(Child(frame, ACT_FR_LOGIN_CHILD_HIDE_UI)));
  // The bottom bar lets clicks through.
  EXPECT_EQ(FrameSetMouseFlags(Child(frame, ACT_FR_LOGIN_CHILD_BOTTOM_BAR), 0, 0), 0u);
  // Destroyed first, so that the next Login makes a new toggle that reads the changed preference.
  FrameDestroy(frame);
  // The hide toggle starts ticked when the preference is set.
  PrefSetFlag(ACT_FR_LOGIN_PREF_HIDE_UI, 1);
  const FrameId again = Login();
  EXPECT_TRUE(CtlBtnGetChecked(Child(again, ACT_FR_LOGIN_CHILD_HIDE_UI)));
}

// A 6 in either argument wins, then a 7 in either, then the default. So {7, 6} gives 164309
// although the text language is 7, and {3, 17} matches neither and gets 134737 with offset -18.
TEST(ActFrLoginRules, TheLogoFollowsTheTextOrTheUserLanguageSixFirst) {
  const struct {
    uint32_t text, user, file;
    int32_t offset;
  } cases[] = {
      {0, 0, 134737, -18}, {6, 0, 164309, 0}, {0, 6, 164309, 0}, {7, 6, 164309, 0},
      {6, 7, 164309, 0},   {7, 0, 199311, 26}, {0, 7, 199311, 26}, {3, 17, 134737, -18},
  };
  for (const auto& c : cases) {
    const ActFrLoginLogo logo = ActFrLoginChooseLogo(c.text, c.user);
    EXPECT_EQ(logo.fileId, c.file) << c.text << " " << c.user;
    EXPECT_EQ(logo.offset, c.offset);
    // The width is 512 in each case; only the file and the offset depend on the language.
    EXPECT_EQ(logo.width, 512u);
  }
}

TEST_F(ActFrLogin, TheRatingNoticeFollowsTheEffectiveTerritory) {
  // Set before Login because the notice is already decided at create: while the server's territory
  // is pending, the locale's counts.
  setenv("LC_ALL", "ko_KR.UTF-8", 1);
  const FrameId frame = Login();
  const std::vector<int32_t> all{ACT_FR_LOGIN_CHILD_RATING, ACT_FR_LOGIN_CHILD_RATING_REASON,
                                 ACT_FR_LOGIN_CHILD_RATING_TEXT};
  EXPECT_EQ(RatingChildren(frame), all);
  const FrameId symbols = Child(frame, ACT_FR_LOGIN_CHILD_RATING);
  EXPECT_EQ(FrameGetUserData(symbols), 1u);
  EXPECT_EQ(CtlImageListGetImageIndex(symbols), 2u);
  EXPECT_TRUE(FrameHasClass(Child(frame, ACT_FR_LOGIN_CHILD_RATING_REASON),
                            ActFrLoginRatingBorderProc));
  const uint32_t zero = 0, one = 1;
  // The server's 0 removes the notice although the locale still says 1, and the following 1 makes
  // it again.
  Posted(GC_NOTICE_GREETING, &zero, 4);
  EXPECT_TRUE(RatingChildren(frame).empty());
  Posted(GC_NOTICE_GREETING, &one, 4);
  EXPECT_EQ(RatingChildren(frame), all);
  const FrameId made = Child(frame, ACT_FR_LOGIN_CHILD_RATING);
  // A rebuilt notice would have a new frame id, so the equal id shows that a repeated greeting
  // leaves the existing children alone.
  Posted(GC_NOTICE_GREETING, &one, 4);
  EXPECT_EQ(Child(frame, ACT_FR_LOGIN_CHILD_RATING), made);  // made once
  // A short record is ignored (logged); the notice stays.
  Posted(GC_NOTICE_GREETING, &zero, 3);
  // Null data is refused even with a full length. Had either bad record been read as territory 0,
  // the notice would have vanished.
  Posted(GC_NOTICE_GREETING, nullptr, 4);
  EXPECT_EQ(Child(frame, ACT_FR_LOGIN_CHILD_RATING), made);
  // Unknown again: the locale's territory (1) holds.
  const uint32_t pending = NET_PENDING;
  Posted(GC_NOTICE_GREETING, &pending, 4);
  EXPECT_EQ(Child(frame, ACT_FR_LOGIN_CHILD_RATING), made);
}

// The two sources are crossed: ko_KR with a server value of 0 gives no notice, en_US with 1 gives
// all three. Both results can therefore come only from the server's value, which is known before
// create, so no greeting is posted.
TEST_F(ActFrLogin, AKnownServerTerritoryWinsOverTheLocaleAtCreate) {
  setenv("LC_ALL", "ko_KR.UTF-8", 1);
  g_login.greeting = 0;
  EXPECT_TRUE(RatingChildren(Login()).empty());
  g_login.greeting = 1;
  setenv("LC_ALL", "en_US.UTF-8", 1);
  EXPECT_EQ(RatingChildren(Login()).size(), 3u);
}

TEST_F(ActFrLogin, ChildNotificationsReachThePreferencesTheOptionsAndTheParent) {
  const FrameId frame = Login();
  // Only the notification is played; the toggle itself is not ticked, so the preference is changed
  // by the login frame's handling alone.
  Notify(frame, ACT_FR_LOGIN_CHILD_HIDE_UI, CTL_BTN_NOTIFY_CHECKED);
  EXPECT_EQ(PrefGetFlag(ACT_FR_LOGIN_PREF_HIDE_UI), 1u);
  Notify(frame, ACT_FR_LOGIN_CHILD_HIDE_UI, CTL_BTN_NOTIFY_UNCHECKED);
  EXPECT_EQ(PrefGetFlag(ACT_FR_LOGIN_PREF_HIDE_UI), 0u);
  // This request goes to the registered listener and not to the parent; the count of three heard
  // notifications below would catch an extra one.
  Notify(frame, ACT_FR_LOGIN_CHILD_OPTIONS, CTL_BTN_NOTIFY_CLICKED);
  EXPECT_EQ(g_optionsRequests, 1);
  // 7: the locale's territory while the server's is unknown, then the server's.
  Notify(frame, ACT_FR_LOGIN_CHILD_LOGIN, ACT_FR_LOGIN_NOTIFY_CREATE_ACCOUNT);
  const uint32_t five = 5;
  // The territory is looked up at each request: the first carried the locale's 0, and after this
  // post the same frame sends 5.
  Posted(GC_NOTICE_GREETING, &five, 4);
  Notify(frame, ACT_FR_LOGIN_CHILD_LOGIN, ACT_FR_LOGIN_NOTIFY_CREATE_ACCOUNT);
  Notify(frame, ACT_FR_LOGIN_CHILD_LOGIN, ACT_FR_LOGIN_NOTIFY_EDIT_ACCOUNT);
  ASSERT_EQ(g_heard.size(), 3u);
  EXPECT_EQ(g_heard[0].code, 7u);
  EXPECT_EQ(g_heard[0].territory, 0);
  EXPECT_EQ(g_heard[1].territory, 5);
  EXPECT_EQ(g_heard[2].code, 8u);
  // Asking to create or edit an account leaves the frame usable, unlike a finished login.
  EXPECT_TRUE(FrameIsEnabled(frame));
}

TEST_F(ActFrLogin, ALoginSuccessDisablesTheFrameAndHandsTheParentACopy) {
  g_shell.accountTerritory = -1;  // no agreement step
  const FrameId frame = Login();
  GcResultPortal result{};
  std::u16string name = u"me@example.org";
  // The name has 14 characters; with its terminator and two bytes for each, 30 bytes are copied.
  std::memcpy(result.accountName, name.c_str(), (name.size() + 1) * 2);
  ActDlgLoginDone done{&result, 0};
  Notify(frame, ACT_FR_LOGIN_CHILD_LOGIN, ACT_DLG_LOGIN_NOTIFY_DONE, uintptr_t(&done));
  std::memset(&result, 0, sizeof(result));  // the dialog's record is gone
  // With no agreement step and status 0 nothing comes between, so the parent hears the result
  // within the Notify call and no Update is needed.
  ASSERT_EQ(g_heard.size(), 1u);
  EXPECT_EQ(g_heard[0].code, 6u);
  EXPECT_EQ(g_heard[0].account, name);
  EXPECT_FALSE(FrameIsEnabled(frame));
}

TEST_F(ActFrLogin, ShowingTheFrameReshowsAndFocusesTheLoginDialog) {
  const FrameId frame = Login();
  const FrameId login = Child(frame, ACT_FR_LOGIN_CHILD_LOGIN);
  const FrameId motd = Child(frame, ACT_FR_LOGIN_CHILD_MOTD);
  // The dialog is hidden, disabled and stripped of the focus and the panel is hidden, so none of
  // the checks can pass on what create left behind.
  FrameShow(login, 0);
  FrameEnable(login, 0);
  FrameShow(motd, 0);
  FrameSetFocus(0);
  // The frame is hidden first so that the next call is a real change to shown.
  FrameShow(frame, 0);
  FrameShow(frame, 1);
  EXPECT_TRUE(FrameIsShown(login));
  EXPECT_TRUE(FrameIsEnabled(login));
  EXPECT_TRUE(FrameHasFocus(login));
  EXPECT_TRUE(FrameIsShown(motd));
}

TEST_F(ActFrLogin, APostedFileMakesTheMissingPanel) {
  const FrameId frame = Login();
  FrameDestroy(Child(frame, ACT_FR_LOGIN_CHILD_MOTD));
  // This notice needs no record: null data and zero bytes are enough, unlike the greeting.
  Posted(GC_NOTICE_DATA_FILE, nullptr, 0);
  const FrameId motd = Child(frame, ACT_FR_LOGIN_CHILD_MOTD);
  EXPECT_NE(motd, 0u);
  // A second file finds the panel in place; the unchanged id shows that it was neither replaced
  // nor doubled.
  Posted(GC_NOTICE_DATA_FILE, nullptr, 0);
  EXPECT_EQ(Child(frame, ACT_FR_LOGIN_CHILD_MOTD), motd);
}

TEST_F(ActFrLogin, SendPasswordHandsTheLoginDialogACopy) {
  const FrameId frame = Login();
  ActFrLoginSendPassword(frame, u"s3cret");
  // The text arrives as ACT_DLG_LOGIN_MSG_LOGIN, which the recording dialog turns into one entry
  // of this list.
  EXPECT_EQ(g_loginDialogPasswords, (std::vector<std::u16string>{u"s3cret"}));
  // Without a login dialog nothing is sent.
  FrameDestroy(Child(frame, ACT_FR_LOGIN_CHILD_LOGIN));
  ActFrLoginSendPassword(frame, u"other");
  EXPECT_EQ(g_loginDialogPasswords.size(), 1u);
}

TEST_F(ActFrLogin, ShowDialogRefusesATakenChildOrAnIndexOutOfTheTable) {
  const FrameId frame = Login();
  // Login has already taken this child code, so a second dialog for it ends the process.
  // EXPECT_EXIT runs the call in a child process, which leaves this test's frame as it was, and
  // the empty pattern accepts whatever is printed.
  EXPECT_EXIT(ActFrLoginShowDialog(frame, ACT_FR_LOGIN_DIALOG_LOGIN, 0, 0),
              testing::ExitedWithCode(1), "");
  // The same refusal for an index that lies outside the dialog table.
  EXPECT_EXIT(ActFrLoginShowDialog(frame, ACT_FR_LOGIN_DIALOGS, 0, 0), testing::ExitedWithCode(1),
              "");
}

namespace {

// The follow-up road after a successful login: a login result with the
// agreement version, the e-mail status and the account territory.
class ActFrLoginFollowUp : public ActFrLogin {
 protected:
  // Plays a successful login and leaves the frame at its first follow-up step. A set m_frame is
  // used again, so a second call in one test continues on the same frame; loops set m_frame to 0
  // before each case to get a new one.
  FrameId Done(uint32_t status, int32_t territory, uint32_t version, uint32_t matrix = 0) {
    g_shell.accountTerritory = territory;  // the shell fakes' account territory
    std::memset(&m_result, 0, sizeof(m_result));
    // Only the 15 characters are copied; the memset above supplies the terminating zero.
    std::memcpy(m_result.accountName, u"ann@example.org", 15 * sizeof(char16_t));
    m_result.value8 = version;
    m_result.has34 = matrix;
    const FrameId frame = m_frame ? m_frame : (m_frame = Login());
    const ActDlgLoginDone done{&m_result, status};
    Notify(frame, ACT_FR_LOGIN_CHILD_LOGIN, ACT_DLG_LOGIN_NOTIFY_DONE, uintptr_t(&done));
    Update();
    return frame;
  }
  // The follow-up dialogs open now, by child code.
  std::vector<int32_t> Open() const {
    // The children that stand from create (0, 1, 4, 5 and 11) are left out, so an empty list means
    // that no follow-up is open. The ascending order lets tests compare whole lists.
    std::vector<int32_t> open;
    for (int32_t code : {6, 8, 10, 12, 13, 14, 15, 16})
      if (Child(m_frame, code)) open.push_back(code);
    return open;
  }
  // Counts over all of g_heard, so a loop that expects a count for each case has to clear the
  // vector first.
  size_t DoneCount() const {
    size_t n = 0;
    for (const Heard& h : g_heard) n += h.code == ACT_FR_LOGIN_NOTIFY_DONE;
    return n;
  }

  // A member rather than a local of Done, so the result outlives that call while the follow-up
  // dialogs are being played.
  GcResultPortal m_result;
  FrameId m_frame = 0;
};

}  // namespace

// A validation error goes before the agreement: {3, 0, 16} has both due, yet only 14 opens at
// first.
TEST_F(ActFrLoginFollowUp, TheLoginResultChoosesTheFirstFollowUpDialog) {
  const struct {
    uint32_t status;
    int32_t territory;
    // Only the low byte counts: 0x111 is 273, its low byte 0x11 is 17, and that is territory 0's
    // current version.
    uint32_t version;
    std::vector<int32_t> open;  // empty: done at once
  } cases[] = {
      {0, 0, 17, {}},    // accepted the current agreement
      {0, 0, 16, {10}},  // an older one: the agreement
      {0, 0, 0x111, {}}, // the version is the low byte
      {0, 4, 3, {}},     // territory 4 has no agreement (version 0)
      {0, -1, 0, {}},    // the territory is not known
      {0, 9, 0, {}},     // a territory out of the table: logged, no agreement
      {0, -7, 0, {}},
      {2, 0, 17, {14}},  // the validation error first
      {3, 0, 16, {14}},
      {1, 0, 17, {}},    // other statuses are no validation error
  };
  for (const auto& c : cases) {
    g_heard.clear();
    // Makes Done create a new frame; the previous case's frame was destroyed at the end of its
    // round.
    m_frame = 0;
    const FrameId frame = Done(c.status, c.territory, c.version);
    EXPECT_EQ(Open(), c.open) << c.status << " " << c.territory << " " << c.version;
    // Each case ends in just one of two ways: a dialog is open and the parent has heard nothing,
    // or none is open and it has heard once.
    EXPECT_EQ(DoneCount(), c.open.empty() ? 1u : 0u) << c.status << " " << c.territory;
    if (!c.open.empty()) {
      EXPECT_FALSE(FrameIsShown(Child(frame, ACT_FR_LOGIN_CHILD_LOGIN)));
    }
    FrameDestroy(frame);
  }
}

TEST_F(ActFrLoginFollowUp, ContinuingTheValidationErrorLeadsToTheAgreementAndAcceptingFinishes) {
  // Status 3 and version 16 leave both steps due, so the road passes through both dialogs.
  const FrameId frame = Done(3, 0, 16);
  ASSERT_EQ(Open(), std::vector<int32_t>{14});
  Notify(frame, ACT_FR_LOGIN_CHILD_VALIDATION, 8);
  EXPECT_EQ(Open(), std::vector<int32_t>{10});
  EXPECT_EQ(DoneCount(), 0u);
  // The accepted version travels in value1, and the same 17 shows up in the recorded
  // GcApiSendAnswer call.
  Notify(frame, ACT_FR_LOGIN_CHILD_EULA, 6, 17);
  EXPECT_EQ(g_login.calls, std::vector<std::string>{"GcApiSendAnswer 17"});
  EXPECT_TRUE(Open().empty());
  // No result is posted in between: the login is reported without waiting for a reply to the
  // answer.
  EXPECT_EQ(DoneCount(), 1u);
  EXPECT_FALSE(FrameIsEnabled(frame));
}

// Both dialogs use code 7 for the way out. The first case reaches the agreement through an old
// version, the second the validation error through status 2 with a current version.
TEST_F(ActFrLoginFollowUp, DecliningOrCancellingLogsOutAndShowsTheLoginDialog) {
  const struct {
    uint32_t status, version;
    int32_t child;
    uint32_t code;
  } cases[] = {
      {0, 16, ACT_FR_LOGIN_CHILD_EULA, 7},
      {2, 17, ACT_FR_LOGIN_CHILD_VALIDATION, 7},
  };
  for (const auto& c : cases) {
    g_login.calls.clear();
    m_frame = 0;
    const FrameId frame = Done(c.status, 0, c.version);
    Notify(frame, c.child, c.code);
    // Comparing the whole list also proves that the logout is called once and that no agreement
    // answer was sent.
    EXPECT_EQ(g_login.calls, std::vector<std::string>{"GcApiLogout"}) << c.child;
    EXPECT_TRUE(Open().empty()) << c.child;
    EXPECT_TRUE(FrameIsShown(Child(frame, ACT_FR_LOGIN_CHILD_LOGIN))) << c.child;
    EXPECT_EQ(DoneCount(), 0u);
    FrameDestroy(frame);
  }
}

TEST_F(ActFrLoginFollowUp, TheChangeOfEMailAndTheResentMail) {
  const FrameId frame = Done(2, 0, 17);
  // Change the address: the change dialog; cancelling it logs out.
  Notify(frame, ACT_FR_LOGIN_CHILD_VALIDATION, 6);
  EXPECT_EQ(Open(), std::vector<int32_t>{13});
  Notify(frame, ACT_FR_LOGIN_CHILD_CHANGE_EMAIL, 7);
  EXPECT_EQ(g_login.calls, std::vector<std::string>{"GcApiLogout"});
  EXPECT_TRUE(Open().empty());
  // Changed: logged out, the login dialog back and the information dialog.
  g_login.calls.clear();
  // Runs on the same frame, whose login dialog came back with the logout above, so it can report
  // another success.
  Done(2, 0, 17);
  Notify(frame, ACT_FR_LOGIN_CHILD_VALIDATION, 6);
  GcResultChangeEmail changed;
  // Both names are copied without a terminator and rely on these zeros for their end.
  std::memset(&changed, 0, sizeof(changed));
  std::memcpy(changed.accountName, u"ann@example.org", 15 * 2);
  std::memcpy(changed.newName, u"bob@example.org", 15 * 2);
  Notify(frame, ACT_FR_LOGIN_CHILD_CHANGE_EMAIL, 6, uintptr_t(&changed));
  EXPECT_EQ(g_login.calls, std::vector<std::string>{"GcApiLogout"});
  // This information dialog has code 8 and closing it ends the road. The one for a resent mail has
  // code 6, and closing that one leads on to the next step.
  EXPECT_EQ(Open(), std::vector<int32_t>{8});
  EXPECT_TRUE(FrameIsShown(Child(frame, ACT_FR_LOGIN_CHILD_LOGIN)));
  // The bottom bar (child 0) is untouched by the information dialog.
  EXPECT_TRUE(Child(frame, ACT_FR_LOGIN_CHILD_BOTTOM_BAR));
  Notify(frame, 8, 6);
  EXPECT_TRUE(Open().empty());
  // The mail sent again: the information dialog, whose close goes on.
  g_login.calls.clear();
  // Version 16 keeps the agreement due, so that closing the information dialog has a next step to
  // show; with 17 the login would be done.
  Done(2, 0, 16);
  Notify(frame, ACT_FR_LOGIN_CHILD_VALIDATION, 9);
  EXPECT_EQ(Open(), std::vector<int32_t>{6});
  Notify(frame, ACT_FR_LOGIN_CHILD_INFO, 6);
  EXPECT_EQ(Open(), std::vector<int32_t>{10});
  EXPECT_TRUE(g_login.calls.empty());
}

namespace {

// The second half of the road: the matrix card, the game-account choice and
// the portal's second factor. The matrix card and the account choice are
// played by plain frames with their child codes, so that only the login
// frame's own handling is under test.
class ActFrLoginSecondHalf : public ActFrLoginFollowUp {
 protected:
  // Created directly under the login frame, past ActFrLoginShowDialog, so it hides nothing. A test
  // that wants to see the login dialog return must hide it first.
  FrameId StandIn(int32_t code) {
    return FrameCreate(m_frame, 0, code, FrameDefProc, 0, u"StandIn");
  }
  // Four bytes is the full record; a caller passes 3 to make it short.
  void Result191(uint32_t code, uint32_t bytes = 4) {
    const GcResultCode rec{code};
    Posted(GC_RESULT_CODE_LOGIN_CODE, &rec, bytes);
    Update();
  }
  // The portal prompt hides the login dialog and the panel together, so both must be back.
  bool LoginShown() const {
    return FrameIsShown(Child(m_frame, ACT_FR_LOGIN_CHILD_LOGIN)) &&
           FrameIsShown(Child(m_frame, ACT_FR_LOGIN_CHILD_MOTD));
  }
};

}  // namespace

TEST_F(ActFrLoginSecondHalf, TheTablesLastRowIsThePortalCodeDialogWithoutTitle) {
  const ActFrLoginDialogRow& row = g_actFrLoginDialogs[ACT_FR_LOGIN_DIALOG_PORTAL_CODE];
  EXPECT_EQ(row.proc, ActDlgPortalCodeProc);
  EXPECT_EQ(row.name, nullptr);
  EXPECT_EQ(row.titleText, 1u);
  m_frame = Login();
  const FrameId dialog = ActFrLoginShowDialog(m_frame, ACT_FR_LOGIN_DIALOG_PORTAL_CODE, 0, 4);
  EXPECT_EQ(Child(m_frame, ACT_FR_LOGIN_CHILD_PORTAL_CODE), dialog);
  EXPECT_TRUE(FrameHasClass(dialog, ActDlgPortalCodeProc));
  // Besides its own procedure the dialog carries the common dialog class, although its row has no
  // name.
  EXPECT_TRUE(FrameHasClass(dialog, UiCtlDlgProc));
}

TEST_F(ActFrLoginSecondHalf, ASecondPortalPromptReplacesTheOpenOne) {
  m_frame = Login();
  Notify(m_frame, ACT_FR_LOGIN_CHILD_LOGIN, ACT_DLG_LOGIN_NOTIFY_SECOND_FACTOR, 4);
  Update();
  const FrameId first = Child(m_frame, ACT_FR_LOGIN_CHILD_PORTAL_CODE);
  ASSERT_TRUE(first);
  EXPECT_FALSE(FrameIsShown(Child(m_frame, ACT_FR_LOGIN_CHILD_LOGIN)));
  EXPECT_FALSE(FrameIsShown(Child(m_frame, ACT_FR_LOGIN_CHILD_MOTD)));
  // A wrong code brings the prompt again while the dialog is open: the new
  // dialog takes the place of the old one (the plain form asserted here).
  Notify(m_frame, ACT_FR_LOGIN_CHILD_LOGIN, ACT_DLG_LOGIN_NOTIFY_SECOND_FACTOR, 2);
  Update();
  const FrameId second = Child(m_frame, ACT_FR_LOGIN_CHILD_PORTAL_CODE);
  ASSERT_TRUE(second);
  // One child code holds one dialog, and ActFrLoginShowDialog refuses a taken one, so the old
  // prompt must be destroyed, not just hidden, before the new one is made.
  EXPECT_NE(second, first);
  EXPECT_FALSE(FrameIsValid(first));
  // Done (sent and answered, or cancelled): the login's requests end and
  // the login dialog returns.
  Notify(m_frame, ACT_FR_LOGIN_CHILD_PORTAL_CODE, ACT_DLG_PORTAL_CODE_NOTIFY_DONE);
  EXPECT_FALSE(Child(m_frame, ACT_FR_LOGIN_CHILD_PORTAL_CODE));
  // The single entry also shows that replacing the prompt cancelled nothing.
  EXPECT_EQ(g_login.calls, std::vector<std::string>{"GcApiCancelRequests 1"});
  EXPECT_TRUE(LoginShown());
  EXPECT_TRUE(FrameHasFocus(Child(m_frame, ACT_FR_LOGIN_CHILD_LOGIN)));
}

TEST_F(ActFrLoginSecondHalf, TheAccountChoiceClosesThePortalPromptAndReportsTheName) {
  m_frame = Login();
  Notify(m_frame, ACT_FR_LOGIN_CHILD_LOGIN, ACT_DLG_LOGIN_NOTIFY_SECOND_FACTOR, 4);
  ASSERT_TRUE(Child(m_frame, ACT_FR_LOGIN_CHILD_PORTAL_CODE));
  Notify(m_frame, ACT_FR_LOGIN_CHILD_LOGIN, ACT_DLG_LOGIN_NOTIFY_CHOOSE_ACCOUNT);
  Update();
  EXPECT_FALSE(Child(m_frame, ACT_FR_LOGIN_CHILD_PORTAL_CODE));
  // The row may lack a procedure. Then no choice opens and the login dialog is shown instead, so
  // the expectations follow the table and hold either way.
  const bool built = g_actFrLoginDialogs[ACT_FR_LOGIN_DIALOG_CHOOSE_ACCOUNT].proc != nullptr;
  EXPECT_EQ(Child(m_frame, ACT_FR_LOGIN_CHILD_CHOOSE_ACCOUNT) != 0, built);
  EXPECT_EQ(LoginShown(), !built);
  if (const FrameId open = Child(m_frame, ACT_FR_LOGIN_CHILD_CHOOSE_ACCOUNT)) FrameDestroy(open);
  // Chosen: the name (cut at 64 characters) goes to the portal, copied
  // before the dialog's record is gone.
  const std::u16string longName = std::u16string(70, u'a');
  StandIn(ACT_FR_LOGIN_CHILD_CHOOSE_ACCOUNT);
  Notify(m_frame, ACT_FR_LOGIN_CHILD_CHOOSE_ACCOUNT, ACT_DLG_CHOOSE_ACCT_NOTIFY_CHOSEN,
         uintptr_t(longName.c_str()));
  EXPECT_EQ(g_login.calls,
            std::vector<std::string>{"GcApiPortalChooseAccount " + std::string(64, 'a')});
  EXPECT_FALSE(Child(m_frame, ACT_FR_LOGIN_CHILD_CHOOSE_ACCOUNT));
  EXPECT_TRUE(LoginShown());
  // Cancelled: the login's requests end.
  g_login.calls.clear();
  StandIn(ACT_FR_LOGIN_CHILD_CHOOSE_ACCOUNT);
  // The choice above brought the login dialog back; it is hidden again so that LoginShown tests
  // this cancel.
  FrameShow(Child(m_frame, ACT_FR_LOGIN_CHILD_LOGIN), 0);
  Notify(m_frame, ACT_FR_LOGIN_CHILD_CHOOSE_ACCOUNT, ACT_DLG_CHOOSE_ACCT_NOTIFY_CANCELLED);
  EXPECT_EQ(g_login.calls, std::vector<std::string>{"GcApiCancelRequests 1"});
  EXPECT_FALSE(Child(m_frame, ACT_FR_LOGIN_CHILD_CHOOSE_ACCOUNT));
  EXPECT_TRUE(LoginShown());
  EXPECT_EQ(DoneCount(), 0u);
}

TEST_F(ActFrLoginSecondHalf, TheMatrixAnswerAndItsResults) {
  TestLogCapture log;
  const struct {
    // The result codes played: 0 completes the login and destroys the card, 7 keeps the card and
    // opens the error box, and 1 keeps it without a box.
    uint32_t code;
    bool done, errorBox;
  } cases[] = {
      {0, true, false},
      {7, false, true},
      {1, false, false},  // a cancelled request: enabled again, no error (plain: error box 1)
  };
  for (const auto& c : cases) {
    g_heard.clear();
    g_login.calls.clear();
    m_frame = Login();
    // The id is kept because after code 0 a lookup by child code would find nothing, while
    // FrameIsValid can still tell whether the card was destroyed.
    const FrameId matrix = StandIn(ACT_FR_LOGIN_CHILD_MATRIX);
    // The answer: at most 10 characters reach the request, the dialog waits.
    Notify(m_frame, ACT_FR_LOGIN_CHILD_MATRIX, ACT_MATRIX_NOTIFY_SEND,
           uintptr_t(u"123456789012345"));
    EXPECT_EQ(g_login.calls, std::vector<std::string>{"GcApiSendLoginCode"});
    // Of the 15 characters given, the first 10 are sent.
    EXPECT_EQ(g_login.loginCode, u"1234567890");
    // The card stays disabled until the result arrives, and codes 7 and 1 enable it again for
    // another try.
    EXPECT_FALSE(FrameIsEnabled(matrix));
    Result191(c.code);
    EXPECT_EQ(DoneCount(), c.done ? 1u : 0u) << c.code;
    EXPECT_EQ(FrameIsValid(matrix), !c.done) << c.code;
    if (!c.done) {
      EXPECT_TRUE(FrameIsEnabled(matrix)) << c.code;
    }
    EXPECT_EQ(Child(m_frame, ACT_FR_LOGIN_CHILD_MATRIX_ERROR) != 0, c.errorBox) << c.code;
    // Not even the first five characters of the typed answer may appear in the log, whether it is
    // written whole or cut.
    EXPECT_FALSE(log.Contains(u"12345")) << c.code;
    FrameDestroy(m_frame);
  }
}

TEST_F(ActFrLoginSecondHalf, DismissingTheMatrixErrorOrCancellingLogsOut) {
  m_frame = Login();
  StandIn(ACT_FR_LOGIN_CHILD_MATRIX);
  FrameShow(Child(m_frame, ACT_FR_LOGIN_CHILD_LOGIN), 0);
  Result191(7);
  const FrameId box = Child(m_frame, ACT_FR_LOGIN_CHILD_MATRIX_ERROR);
  ASSERT_TRUE(box);
  EXPECT_TRUE(FrameHasClass(box, UiErrorDlgProc));
  FrameNotifyParent(box, UI_ERROR_NOTIFY_CLOSED, 0, 0);
  EXPECT_FALSE(Child(m_frame, ACT_FR_LOGIN_CHILD_MATRIX_ERROR));
  EXPECT_FALSE(Child(m_frame, ACT_FR_LOGIN_CHILD_MATRIX));
  EXPECT_EQ(g_login.calls, std::vector<std::string>{"GcApiLogout"});
  EXPECT_TRUE(LoginShown());
  // The cancel: destroyed and logged out.
  g_login.calls.clear();
  StandIn(ACT_FR_LOGIN_CHILD_MATRIX);
  FrameShow(Child(m_frame, ACT_FR_LOGIN_CHILD_LOGIN), 0);
  Notify(m_frame, ACT_FR_LOGIN_CHILD_MATRIX, ACT_MATRIX_NOTIFY_CANCEL);
  EXPECT_FALSE(Child(m_frame, ACT_FR_LOGIN_CHILD_MATRIX));
  EXPECT_EQ(g_login.calls, std::vector<std::string>{"GcApiLogout"});
  EXPECT_TRUE(LoginShown());
  EXPECT_EQ(DoneCount(), 0u);
}

TEST_F(ActFrLoginSecondHalf, AMatrixResultWithoutTheMatrixDialogIsIgnoredAndLoggedOnce) {
  // As after the matrix cancel: the logout ends the pending answer, whose
  // result (1) still arrives. The plain form opened an error box for it and
  // let a 0 through to the parent.
  TestLogCapture log;
  m_frame = Login();
  // All three codes are ignored, even the 0 that would otherwise complete the login, and together
  // they leave one log line.
  for (uint32_t code : {1u, 0u, 7u}) Result191(code);
  EXPECT_FALSE(Child(m_frame, ACT_FR_LOGIN_CHILD_MATRIX_ERROR));
  EXPECT_FALSE(Child(m_frame, ACT_FR_LOGIN_CHILD_MATRIX));
  EXPECT_EQ(DoneCount(), 0u);
  EXPECT_TRUE(FrameIsEnabled(m_frame));
  size_t lines = 0;
  for (const std::u16string& m : log.Messages())
    lines += m.find(u"without the matrix dialog") != std::u16string::npos;
  EXPECT_EQ(lines, 1u);
  // A short record is ignored with the dialog open too.
  const FrameId matrix = StandIn(ACT_FR_LOGIN_CHILD_MATRIX);
  // Disabled by hand, as it is while an answer is pending. Had the 3-byte record been accepted,
  // its 0 would have destroyed the card and reported the login as done.
  FrameEnable(matrix, 0);
  Result191(0, 3);
  EXPECT_TRUE(FrameIsValid(matrix));
  EXPECT_FALSE(FrameIsEnabled(matrix));
  EXPECT_EQ(DoneCount(), 0u);
}

TEST_F(ActFrLoginSecondHalf, TheMatrixFlagOpensTheMatrixCardLast) {
  // The expectations follow the table: without a procedure in this row the matrix flag cannot hold
  // the login up.
  if (!g_actFrLoginDialogs[ACT_FR_LOGIN_DIALOG_MATRIX].proc) {
    // Without the dialog in the table the login completes (logged).
    Done(0, 0, 17, 1);
    EXPECT_TRUE(Open().empty());
    EXPECT_EQ(DoneCount(), 1u);
    return;
  }
  // Status 3, version 16 and the matrix flag make all three steps due, which then open in the
  // order 14, 10, 12.
  const FrameId frame = Done(3, 0, 16, 1);
  ASSERT_EQ(Open(), std::vector<int32_t>{14});
  Notify(frame, ACT_FR_LOGIN_CHILD_VALIDATION, 8);
  ASSERT_EQ(Open(), std::vector<int32_t>{10});
  Notify(frame, ACT_FR_LOGIN_CHILD_EULA, 6, 17);
  EXPECT_EQ(Open(), std::vector<int32_t>{12});
  EXPECT_FALSE(FrameIsShown(Child(frame, ACT_FR_LOGIN_CHILD_LOGIN)));
  // Accepting the agreement no longer finishes the login here; the parent is told only after the
  // card's result 0.
  EXPECT_EQ(DoneCount(), 0u);
}
