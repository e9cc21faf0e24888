// The login control: the domain suffix by territory and language, the marks of
// characters no account name holds, completeness, the owner's messages, the
// remember box and the styles; and the suffix settings.
#include "krz/ui/account/actctllogin.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/controls/controls_testutil.h"
#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctledit.h"
#include "engine/controls/ctltext.h"
#include "engine/frame/frameint.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frkey.h"
#include "krz/pref/prapi.h"
#include "krz/ui/controls/uictl_testutil.h"
#include "krz/ui/controls/uictleditbox.h"
#include "testing/testdir.h"

namespace {

// Exercises the login control from its owner's side: a test builds one with Make, types or sends
// messages, and then reads the children, the credentials and the recorded notifications. The
// suffix table belongs to the process, not to a control, so SetUp fills it before a control exists
// and TearDown empties it again. The two tests without the fixture check the territory choice and
// the suffix settings directly and clear the table themselves.
const wchar* const kSuffixes[ACT_LOGIN_SUFFIX_TERRITORIES] = {
    nullptr, u"@kr.example", nullptr, u"@tw.example", u"@jp.example", u"@cn5.example",
    u"@cn6.example"};
// An empty string clears a territory, while null leaves it alone. Entries 0 and 2 stay null
// because those territories refuse even an empty string.
const wchar* const kNoSuffixes[ACT_LOGIN_SUFFIX_TERRITORIES] = {nullptr, u"", nullptr, u"",
                                                                 u"",      u"", u""};

// The marks last sent to the account edit, captured by the handler in
// MarksCharactersNoAccountNameHolds.
std::vector<uint32_t> g_marks;

class ActCtlLoginTest : public UiCtlFixture {
 protected:
  void SetUp() override {
    UiCtlFixture::SetUp();
    ASSERT_EQ(ActLoginSetDomainSuffixes(kSuffixes), 0u);
    g_notifications.clear();
    g_marks.clear();
    m_parent = Parent("owner", 0, 0, 1024, 768);
  }
  void TearDown() override {
    // Keeps a handler installed by one test from running in the next.
    g_skin.clear();
    ActLoginSetDomainSuffixes(kNoSuffixes);
    UiCtlFixture::TearDown();
  }
  FrameId Make(uint32_t styles = 0, const wchar* account = nullptr) {
    // A local record is enough, as the control reads it while FrameCreate runs.
    ActCtlLoginCreate create{account, nullptr};
    // A further Make points m_ctl, and with it all the helpers, at the new control.
    m_ctl = FrameCreate(m_parent, styles, 1, ActCtlLoginProc, uintptr_t(&create), u"Login");
    FrameSetRect(m_ctl, {100, 100}, {400, 200});
    FrameSetRect(Account(), {0, 100}, {300, 24});
    FrameSetRect(Password(), {0, 50}, {300, 24});
    Update();
    return m_ctl;
  }
  FrameId Account() const { return FrameGetChild(m_ctl, ACT_CTL_LOGIN_CHILD_EDIT_ACCOUNT); }
  FrameId Password() const { return FrameGetChild(m_ctl, ACT_CTL_LOGIN_CHILD_EDIT_PASSWORD); }
  FrameId Suffix() const { return FrameGetChild(Account(), ACT_CTL_LOGIN_ACCOUNT_CHILD_SUFFIX); }
  std::u16string SuffixText() const {
    // Tells a missing suffix child from one whose text is empty.
    if (!Suffix()) return u"(none)";
    TArray<wchar> text;
    CtlTextGetCodedText(Suffix(), &text);
    return text.Data();
  }
  uint32_t Complete() const {
    // 7 is neither valid answer, so a message that writes no reply fails the comparison.
    uint32_t complete = 7;
    FrameSendMessage(m_ctl, ACT_CTL_LOGIN_MSG_IS_COMPLETE, nullptr, &complete);
    return complete;
  }
  ActCtlLoginCredentials Credentials() const {
    ActCtlLoginCredentials c;
    // Filled with a nonzero pattern, so the zeros that OwnerMessages looks for can only come from
    // the control.
    std::memset(&c, 0x55, sizeof(c));
    FrameSendMessage(m_ctl, ACT_CTL_LOGIN_MSG_GET_CREDENTIALS, &c, nullptr);
    return c;
  }
  // The keys go to the frame with the focus, so a test relies on the focus Make left or sets it
  // first.
  void Type(const std::u16string& text) { Feed(TypingScript(text)); }
  void Territory(uint32_t t) {
    FrameSendMessage(m_ctl, ACT_CTL_LOGIN_MSG_SET_TERRITORY, reinterpret_cast<void*>(uintptr_t(t)),
                     nullptr);
  }

  FrameId m_parent = 0, m_ctl = 0;
};

}  // namespace

TEST(ActLoginSuffix, TerritoryByLoginTerritoryLanguageAndServer) {
  ASSERT_EQ(ActLoginSetDomainSuffixes(kSuffixes), 0u);
  // The first two rows let the login territory beat language and server, and {3, 6, 1, 3} lets the
  // language beat the server. The rows with language 0 show that only servers 1, 3 and 4 count.
  struct Row {
    uint32_t login, language;
    int32_t server;
    uint32_t suffix;
  } rows[] = {
      {2, 1, 1, 6}, {1, 6, 3, 5}, {0, 1, -1, 1}, {3, 6, 1, 3}, {3, 8, 1, 4},
      {3, 0, 1, 1}, {3, 0, 3, 3}, {3, 0, 4, 4},  {3, 0, 0, 7}, {3, 0, 2, 7},
      {3, 0, 5, 7}, {3, 0, 6, 7}, {3, 0, -1, 7}, {3, 7, 1, 1}, {0, 2, 9, 7},
  };
  for (const Row& r : rows)
    EXPECT_EQ(ActLoginSuffixTerritory(r.login, r.language, r.server), r.suffix)
        << r.login << " " << r.language << " " << r.server;
  // A territory without a configured domain has no suffix.
  const wchar* clearKorea[ACT_LOGIN_SUFFIX_TERRITORIES] = {nullptr, u""};
  // The entries not listed are null and keep their values, which is why login territory 2 still
  // gives 6 below.
  ASSERT_EQ(ActLoginSetDomainSuffixes(clearKorea), 0u);
  EXPECT_EQ(ActLoginSuffixTerritory(3, 1, -1), 7u);
  EXPECT_EQ(ActLoginSuffixTerritory(2, 1, -1), 6u);
  ActLoginSetDomainSuffixes(kNoSuffixes);
  EXPECT_EQ(ActLoginSuffixTerritory(2, 1, -1), 7u);
}

TEST(ActLoginSuffix, SettingsRefuseWhatIsNoDomain) {
  ActLoginSetDomainSuffixes(kNoSuffixes);
  // '@' and 62 letters make 63 characters, the most that fits in 64 with the terminator; one more
  // must be refused.
  std::u16string longest = u"@" + std::u16string(62, u'a'), tooLong = longest + u"a";
  struct Row {
    unsigned territory;
    std::u16string value;
    bool accepted;
  } rows[] = {
      {1, u"@kr.example", true},   {3, u"@Upper.Example", true}, {4, u"@a;b\\c_+-", true},
      {5, longest, true},          {6, u"", true},               {1, u"kr.example", false},
      {3, u"@a b", false},         {4, u"@a!b", false},          {5, tooLong, false},
      {0, u"@us.example", false},  {2, u"@eu.example", false},
  };
  for (const Row& r : rows) {
    // Only one entry is set per row, so a refusal shows as a single bit: territory 5 gives 1 << 5
    // = 32.
    const wchar* set[ACT_LOGIN_SUFFIX_TERRITORIES] = {};
    set[r.territory] = r.value.c_str();
    // A copy is needed, because the returned pointer leads into the table that the next call may
    // overwrite.
    const std::u16string before = ActLoginGetDomainSuffix(r.territory);
    EXPECT_EQ(ActLoginSetDomainSuffixes(set), r.accepted ? 0u : 1u << r.territory)
        << r.territory << " " << Narrow(r.value.c_str());
    // An accepted value is stored as given, capitals included; lowering is only for the check. A
    // refused one leaves the earlier value.
    EXPECT_EQ(std::u16string(ActLoginGetDomainSuffix(r.territory)), r.accepted ? r.value : before);
  }
  EXPECT_EQ(std::u16string(ActLoginGetDomainSuffix(99)), u"");
  ActLoginSetDomainSuffixes(kNoSuffixes);
}

TEST_F(ActCtlLoginTest, ChildrenAndFocus) {
  Make(0, u"me@example.org");
  // Without ACT_CTL_LOGIN_STYLE_NO_REMEMBER the codes 0 to 4 are all present, the remember box
  // being 2.
  for (int32_t code = 0; code <= 4; ++code) EXPECT_TRUE(FrameGetChild(m_ctl, code)) << code;
  EXPECT_TRUE(FrameHasClass(Account(), UiCtlEditProc));
  EXPECT_TRUE(FrameTestStyles(Account(), ACT_CTL_LOGIN_ACCOUNT_STYLE));
  EXPECT_TRUE(FrameTestStyles(Password(), ACT_CTL_LOGIN_PASSWORD_STYLE));
  EXPECT_EQ(FrameGetFocus(), Password());  // an account name was given
  // An empty name is treated like none, so the focus starts on the account.
  Make(0, u"");
  EXPECT_EQ(FrameGetFocus(), Account());
}

TEST_F(ActCtlLoginTest, SuffixFollowsLanguageTerritoryAndTheAt) {
  Make();
  EXPECT_EQ(SuffixText(), u"(none)");  // English, no server territory
  Territory(1);
  EXPECT_EQ(SuffixText(), u"@cn5.example");
  // Login territory 1 maps to suffix territory 5, and the child's user data holds the latter.
  EXPECT_EQ(FrameGetUserData(Suffix()), 5u);
  EXPECT_EQ(CtlTextGetColor(Suffix()), ACT_LOGIN_SUFFIX_COLOR);
  EXPECT_TRUE(FrameTestStyles(Suffix(), ACT_LOGIN_SUFFIX_STYLES));
  // A language change keeps what the territory gives.
  FrameMsgLanguage language{0, 0};
  // The broadcast makes the edit work out its suffix again; login territory 1 is tested before the
  // language, so the result stays 5.
  CMsg::Broadcast(FRAME_MSG_LANGUAGE, &language, nullptr);
  EXPECT_EQ(SuffixText(), u"@cn5.example");
  Territory(2);
  EXPECT_EQ(SuffixText(), u"@cn6.example");
  Type(u"me");
  EXPECT_EQ(std::u16string(Credentials().account), u"me@cn6.example");
  Type(u"@x");
  EXPECT_EQ(SuffixText(), u"(none)");
  EXPECT_EQ(std::u16string(Credentials().account), u"me@x");
  CtlEditSetText(Account(), u"me");  // the '@' deleted
  EXPECT_EQ(SuffixText(), u"@cn6.example");
  // The suffix stands right of the typed text.
  Update();
  Vec2 pos, size, parent;
  uint32_t flags;
  FrameGetGeometry(Suffix(), &pos, &size, &parent, &flags);
  // 4 is where the suffix stands beside an empty field, so anything greater includes the width of
  // "me".
  EXPECT_GT(pos.x, 4);
  // The account field of the record keeps 63 characters and the terminator.
  CtlEditSetText(Account(), std::u16string(60, u'a').c_str());
  const ActCtlLoginCredentials c = Credentials();
  // 60 of the 64 characters are taken, which leaves three for the suffix and one for the
  // terminator.
  EXPECT_EQ(std::u16string(c.account), std::u16string(60, u'a') + u"@cn");
}

TEST_F(ActCtlLoginTest, MarksCharactersNoAccountNameHolds) {
  Make();
  // Copies the marks and then passes the message on, so the edit still receives them.
  g_skin[CTL_EDIT_MSG_SET_MARKS] = [](const FrameMsgHeader* hdr, void* param, void* reply) {
    const auto* m = static_cast<const CtlEditMarks*>(param);
    g_marks.assign(m->values, m->values + m->count);
    return FrameDefProc(hdr, param, reply);
  };
  FrameAddClass(Account(), CtlSkinProc, CLASS_FLAG_DISPATCHABLE);
  Type(u"A!;\\b");
  // Only '!' is marked. 'A' passes in its lower-case form, and ';' and '\' are accepted in an
  // account name. Each message replaces the earlier marks, so these belong to the full text.
  EXPECT_EQ(g_marks, (std::vector<uint32_t>{0, 1, 0, 0, 0}));
}

TEST_F(ActCtlLoginTest, Completeness) {
  Make();
  struct Row {
    const char16_t *account, *password;
    uint32_t complete;
  } rows[] = {
      {u"", u"", 0},  {u"", u"pw", 0},     {u"a", u"", 0},
      {u"a", u"pw", 1}, {u"a\\b", u"", 1}, {u"a@b", u"p", 1},
  };
  for (const Row& r : rows) {
    CtlEditSetText(Account(), r.account);
    CtlEditSetText(Password(), r.password);
    EXPECT_EQ(Complete(), r.complete) << Narrow(r.account) << "/" << Narrow(r.password);
    // The function on plain strings and the control's own answer must agree for every row.
    EXPECT_EQ(ActCtlLoginIsComplete(r.account, r.password), r.complete != 0);
  }
  // Typing tells the owner each time.
  CtlEditSetText(Account(), u"");
  CtlEditSetText(Password(), u"");
  // Drops what the setup above recorded, so that only the typing is counted.
  g_notifications.clear();
  FrameSetFocus(Account());
  Type(u"a");
  FrameSetFocus(Password());
  Type(u"p");
  // Each entry reads as notification 6, control code 1 and the completeness: the account alone
  // gives 0, the password then gives 1.
  EXPECT_EQ(TakeNotifications(6), (std::vector<std::string>{"6 1 0", "6 1 1"}));
}

TEST_F(ActCtlLoginTest, OwnerMessages) {
  Make(0, u"me@example.org");
  CtlEditSetText(Password(), u"secret");
  ActCtlLoginCredentials c = Credentials();
  EXPECT_EQ(std::u16string(c.account), u"me@example.org");
  EXPECT_EQ(std::u16string(c.password), u"secret");
  // Zero-filled past the texts.
  EXPECT_EQ(c.password[100], 0);
  EXPECT_EQ(c.account[63], 0);
  g_notifications.clear();
  FrameSendMessage(m_ctl, ACT_CTL_LOGIN_MSG_CLEAR_PASSWORD, nullptr, nullptr);
  EXPECT_EQ(CtlEditGetTextLength(Password()), 0u);
  // Exactly one notification: clearing the field sends none of its own, only the message handler
  // does.
  EXPECT_EQ(TakeNotifications(6), (std::vector<std::string>{"6 1 0"}));
  FrameSendMessage(m_ctl, ACT_CTL_LOGIN_MSG_FOCUS, nullptr, nullptr);
  EXPECT_EQ(FrameGetFocus(), Password());
  FrameSendMessage(m_ctl, ACT_CTL_LOGIN_MSG_FOCUS_ACCOUNT, nullptr, nullptr);
  EXPECT_EQ(FrameGetFocus(), Account());
  CtlEditSetText(Password(), u"secret");
  FrameSetFocus(Password());
  FrameSendMessage(m_ctl, ACT_CTL_LOGIN_MSG_CLEAR_ALL, nullptr, nullptr);
  EXPECT_EQ(CtlEditGetTextLength(Password()), 0u);
  EXPECT_EQ(CtlEditGetTextLength(Account()), 0u);
  EXPECT_EQ(FrameGetFocus(), Account());
  // The first is sent with the password gone and the account still there, the second with both
  // empty. Without a '\' in the name both report 0.
  EXPECT_EQ(TakeNotifications(6), (std::vector<std::string>{"6 1 0", "6 1 0"}));
  FrameSendMessage(m_ctl, ACT_CTL_LOGIN_MSG_FOCUS, nullptr, nullptr);
  EXPECT_EQ(FrameGetFocus(), Account());  // nothing typed
}

TEST_F(ActCtlLoginTest, EnableAndStyles) {
  Make(ACT_CTL_LOGIN_STYLE_FIXED_ACCOUNT | ACT_CTL_LOGIN_STYLE_NO_REMEMBER, u"me@example.org");
  EXPECT_FALSE(FrameIsEnabled(Account()));
  EXPECT_FALSE(FrameGetChild(m_ctl, ACT_CTL_LOGIN_CHILD_BTN_REMEMBER));
  FrameEnable(m_ctl, 0);
  EXPECT_FALSE(FrameIsEnabled(Password()));
  EXPECT_EQ(FrameGetFocus(), 0u);
  FrameEnable(m_ctl, 1);
  // Enabling the control again must leave the fixed account disabled.
  EXPECT_FALSE(FrameIsEnabled(Account()));  // fixed
  EXPECT_TRUE(FrameIsEnabled(Password()));
  EXPECT_EQ(FrameGetFocus(), Password());
  // With no account text the focus would go to the account; here the fixed style alone sends it to
  // the password.
  CtlEditSetText(Account(), u"");
  FrameSendMessage(m_ctl, ACT_CTL_LOGIN_MSG_FOCUS, nullptr, nullptr);
  EXPECT_EQ(FrameGetFocus(), Password());  // the account is fixed
  // Without the styles the account follows and the box is there.
  Make(0, nullptr);
  FrameEnable(m_ctl, 0);
  EXPECT_FALSE(FrameIsEnabled(Account()));
  FrameEnable(m_ctl, 1);
  EXPECT_TRUE(FrameIsEnabled(Account()));
  EXPECT_EQ(FrameGetFocus(), Account());
  EXPECT_TRUE(FrameGetChild(m_ctl, ACT_CTL_LOGIN_CHILD_BTN_REMEMBER));
}

TEST_F(ActCtlLoginTest, RememberBoxKeepsFlagPreference45) {
  PrefSetFlag(45, 1);
  Make();
  const FrameId box = FrameGetChild(m_ctl, ACT_CTL_LOGIN_CHILD_BTN_REMEMBER);
  ASSERT_TRUE(box);
  EXPECT_TRUE(CtlBtnGetChecked(box));
  // Sends the box's notification directly in place of a click, which is enough to reach OnNotify.
  FrameNotifyParent(box, CTL_BTN_NOTIFY_UNCHECKED, 0, 0);
  EXPECT_EQ(PrefGetFlag(45), 0u);
  FrameNotifyParent(box, CTL_BTN_NOTIFY_CHECKED, 0, 0);
  EXPECT_EQ(PrefGetFlag(45), 1u);
  PrefSetFlag(45, 0);
  // The flag is read at creation, so a new control is needed to see the changed value.
  Make();
  EXPECT_FALSE(CtlBtnGetChecked(FrameGetChild(m_ctl, ACT_CTL_LOGIN_CHILD_BTN_REMEMBER)));
}

TEST_F(ActCtlLoginTest, TerritoryOutOfRangeAsserts) {
  Make();
  // 3 is the edit's own value for no choice and may not be sent. The control forwards it
  // unchanged, and the assertion comes from the account edit.
  EXPECT_ASSERTS(Territory(3), "territory < LOGIN_TERRITORIES");
}
