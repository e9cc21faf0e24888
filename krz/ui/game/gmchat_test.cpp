// The chat's shared helpers: both colour tables over channels 0..15, the log
// inset by language and the action key (key action 148) read from the held
// keys bound to it. The chat window on the game view's HUD: its children and
// states from the preferences, the tabs by guild and observing, the composed
// lines as they go out on the test connection, the character check, the
// commands, the limits and inserted texts, the keys, the history, the
// fragments, the filters, the mouse and the tip's place. The mission state
// comes through the mission client's rows, leaving a guild through the guild
// client's.
#include "krz/ui/game/gmchat.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "base/services/url.h"
#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctledit.h"
#include "engine/controls/ctledit_internal.h"
#include "engine/controls/ctlpage.h"
#include "engine/controls/ctltextml.h"
#include "engine/frame/frameint.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frrect.h"
#include "engine/text/text.h"
#include "krz/char/charclinotice.h"
#include "krz/char/testlib/charwire.h"
#include "krz/chat/ctchatedit.h"
#include "krz/chat/ctchatlog.h"
#include "krz/comm/commcli.h"
#include "krz/const/constdata.h"
#include "krz/net/cli/gcapi.h"
#include "krz/pref/prapi.h"
#include "krz/ui/controls/uictleditbox.h"
#include "krz/ui/controls/uictlframeborder.h"
#include "krz/ui/game/gmchat_testutil.h"
#include "krz/ui/game/gmchatlog.h"
#include "krz/ui/game/gmcontext.h"
#include "krz/ui/game/gmview.h"
#include "krz/ui/game/gmview_internal.h"
#include "krz/ui/game/testlib/gminputfakes.h"
#include "krz/ui/uiapi.h"
#include "krz/ui/uiframequeue.h"
#include "engine/frame/frkey.h"
#include "engine/frame/frkeyremap.h"
#include "krz/mission/cli/msclipriv.h"
#include "krz/mission/missioncli.h"
#include "krz/ui/controls/uictl_testutil.h"
#include "krz/ui/game/gmchatkey.h"
#include "platform/window/desktop.h"
#include "platform/window/window.h"

// The selection's manual target of the use tests' wrapper (gmskhelpers_test.cpp).
void GmSkHelpersTestSetManualTarget(bool on, uint32_t manual);

// The chat window's sends of a "/" line carry the current target: the real
// one is the manual target when there is one, as the wrapper answers here.
namespace {
bool g_targetOn = false;
uint32_t g_target = 0;
}  // namespace
extern "C" {
uint32_t __real__Z17AvSelectGetTargetv();
uint32_t __wrap__Z17AvSelectGetTargetv() { return g_targetOn ? g_target : __real__Z17AvSelectGetTargetv(); }
}  // extern "C"

// The same answer for the other windows' tests (gmskmonitor_test.cpp).
void GmChatTestSetTarget(bool on, uint32_t target) {
  g_targetOn = on;
  g_target = target;
}

namespace {

TEST(GmChatColors, ChannelAndMessageColoursOverEveryChannel) {
  const struct {
    uint32_t channel, anchor, message;
  } rows[] = {
      {0, 0xFFE0E0E0, 0xFFFFC060},  {1, 0xFFE0E0E0, 0xFF60A0FF},  {2, 0xFFC0D0FF, 0xFFC0D0FF},
      {3, 0xFFFFFFFF, 0xFFFFFF80},  {4, 0xFFB0B0B0, 0xFFCCCCCC},  {5, 0xFF50FFDF, 0xFF50FFDF},
      {6, 0xFFFFFFFF, 0xFFFFFFFF},  {7, 0xFFCCCCCC, 0xFFCCCCCC},  {8, 0xFF50FFDF, 0xFFCCCCCC},
      {9, 0xFFE0E0E0, 0xFF00FF60},  {10, 0xFF80FF80, 0xFF80FF80}, {11, 0xFFE0E0E0, 0xFF80C0FF},
      {12, 0xFFFFC4C0, 0xFFFFC0C4}, {13, 0xFFFF9020, 0xFFFF9020}, {14, 0xFFE0E0E0, 0xFF80C0FF},
      {15, 0xFFCCCCCC, 0xFFCCCCCC},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(GmChatGetChannelColor(row.channel), row.anchor) << row.channel;
    EXPECT_EQ(GmChatGetChannelMessageColor(row.channel), row.message) << row.channel;
  }
}

TEST(GmChatColors, LogInsetIsWiderForTheFourEastAsianLanguages) {
  for (uint32_t language = 0; language < 18; ++language) {
    const bool wide = language == 1 || language == 6 || language == 7 || language == 8;
    EXPECT_EQ(GmChatGetLogInset(language), wide ? 6.0f : 2.0f) << language;
  }
}

class GmChatActionKey : public UiCtlFixture {
 protected:
  void SetUp() override {
    UiCtlFixture::SetUp();
    WinSoftReset();
    WinCreateInfo info;
    info.width = 64;
    info.height = 64;
    info.proc = [](HWindow w, uint32_t m, uintptr_t wp, intptr_t lp) -> intptr_t {
      return WinDefWindowProc(w, m, wp, lp);
    };
    m_window = WinCreate(info);
    ASSERT_TRUE(m_window);
    FrameGetKeyRemapTable(FRAME_KEY_REMAP_COUNT, m_saved);
    // Every key bound to itself: nothing is bound to action 148.
    uint32_t table[FRAME_KEY_REMAP_COUNT];
    std::iota(table, table + FRAME_KEY_REMAP_COUNT, 0u);
    FrameSetKeyRemapTable(FRAME_KEY_REMAP_COUNT, table);
  }
  void TearDown() override {
    WinInputKey(m_window, kScanD, false, 0, false, false);
    FrameSetKeyRemapTable(FRAME_KEY_REMAP_COUNT, m_saved);
    MissionCliGetContext()->playerFlags = 0;
    WinDestroy(m_window);
    UiCtlFixture::TearDown();
  }
  static void Bind(uint32_t key, uint32_t action) {
    uint32_t table[FRAME_KEY_REMAP_COUNT];
    FrameGetKeyRemapTable(FRAME_KEY_REMAP_COUNT, table);
    table[key] = action;
    FrameSetKeyRemapTable(FRAME_KEY_REMAP_COUNT, table);
  }
  static constexpr uint32_t kKeyD = 68, kScanD = 0x20, kAction = 148;
  HWindow m_window = nullptr;
  uint32_t m_saved[FRAME_KEY_REMAP_COUNT] = {};
};

TEST_F(GmChatActionKey, HeldOnlyWhileABoundKeyIsHeldAndNeverWhileObserving) {
  // No key bound: a held letter is not the action key.
  WinInputKey(m_window, kScanD, false, 0, true, false);
  EXPECT_FALSE(GmChatIsActionKeyHeld());
  // Action 148 rebound to the letter.
  Bind(kKeyD, kAction);
  EXPECT_TRUE(GmChatIsActionKeyHeld());
  WinInputKey(m_window, kScanD, false, 0, false, false);
  EXPECT_FALSE(GmChatIsActionKeyHeld());
  // An observer never holds it, whatever is pressed.
  WinInputKey(m_window, kScanD, false, 0, true, false);
  MissionCliGetContext()->playerFlags = MISSION_PLAYER_OBSERVER;
  EXPECT_FALSE(GmChatIsActionKeyHeld());
  MissionCliGetContext()->playerFlags = 0;
  EXPECT_TRUE(GmChatIsActionKeyHeld());
}


// ---------------------------------------------------------------------------
// The chat window on the game view's HUD

// What the window hands on: the addresses of the URL launches,
// the printed lines and the notices of its commands.
struct ChatHeard {
  std::vector<std::string> urls;
  std::vector<std::pair<uint32_t, std::u16string>> printed;
  std::vector<std::string> notices;  // "report <name>", "help <word>", "examine", "toggleexamine"
};
ChatHeard g_chat;

uintptr_t ChatListenerProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  switch (hdr->msgId) {
    case UI_MSG_LAUNCH_URL:
      g_chat.urls.push_back(static_cast<const char*>(param));
      return 0;
    case COMM_NOTICE_PRINT: {
      const auto* print = static_cast<const CommNoticePrint*>(param);
      g_chat.printed.push_back({print->channel, print->coded});
      return 0;
    }
    case GM_CHAT_NOTICE_REPORT: {
      const auto* vote = static_cast<const CharNoticeVoteStart*>(param);
      std::u16string name = vote->text;
      g_chat.notices.push_back("report " + std::string(name.begin(), name.end()) + " " +
                               std::to_string(vote->value));
      return 0;
    }
    case GM_CHAT_NOTICE_HELP:
      g_chat.notices.push_back("help " + std::to_string(*static_cast<const uint32_t*>(param)));
      return 0;
    case GM_CHAT_NOTICE_EXAMINE:
      g_chat.notices.push_back("examine");
      return 0;
    case GM_CHAT_NOTICE_TOGGLE_EXAMINE:
      g_chat.notices.push_back("toggleexamine");
      return 0;
    default:
      return FrameDefProc(hdr, param, reply);
  }
}

std::string Narrow16(const std::u16string& text) {
  std::string out;
  for (char16_t c : text) out += c < 128 ? char(c) : '?';
  return out;
}

CtlEdit* EditState(FrameId id) {
  for (const FrameClassEntry& e : FrameLookup(id)->msg.m_classes)
    if (e.proc == CtlEditProc) return reinterpret_cast<CtlEdit*>(e.param);
  return nullptr;
}

// Map records of the tests: 10 plain, 11 a map of type 4 (every character allowed).
constexpr uint32_t kPlainMap = 10, kAllCharsMap = 11;
constexpr uint32_t kPlayer = 4;

class GmChatWindowTest : public UiCtlFixture {
 protected:
  void SetUp() override {
    UiCtlFixture::SetUp();
    LogMsgOnceForgetForTest();
    PrefResetAccount();
    GmChatTestUseStrings();
    ChatStart();
    m_maps.assign(size_t{CONST_MISSION_MAPS} * CONST_MISSION_CLIENT_BYTES, 0);
    const uint32_t type4 = 4;
    std::memcpy(&m_maps[kAllCharsMap * CONST_MISSION_CLIENT_BYTES + 4 * 3], &type4, 4);
    ConstDataOverrideForTest(CONST_TABLE_MISSION_CLIENT, m_maps.data());
    GmContextCreate();
    m_game = Parent("Game", 0, 0, 1024, 768);
    m_listener = FrameCreate(0, FRAME_STYLE_HIDDEN, 91, ChatListenerProc, 0, u"ChatListener");
    for (uint32_t notice : {UI_MSG_LAUNCH_URL, COMM_NOTICE_PRINT, uint32_t(GM_CHAT_NOTICE_REPORT),
                            uint32_t(GM_CHAT_NOTICE_HELP), uint32_t(GM_CHAT_NOTICE_EXAMINE),
                            uint32_t(GM_CHAT_NOTICE_TOGGLE_EXAMINE)})
      FrameRegisterMessage(m_listener, notice);
    g_chat = {};
    GmInputFakeReset();
    // The chat client's sends go out on the test connection.
    m_wire = std::make_unique<CharWire>();
    SetMap(1, kPlainMap);
    GcApiSetTerritory(0);
    PrefSetFlag(GM_CHAT_PREF_FIRST_USE, 0);
    PrefSetValue(GM_CHAT_PREF_STATE, 0);
    PrefSetValue(GM_CHAT_PREF_TAB, 0);
    for (unsigned pref = GM_CHAT_PREF_HIDE_FIRST; pref <= GM_CHAT_PREF_HIDE_LAST; ++pref)
      PrefSetFlag(pref, 0);
    GmChatTestRegisterForms();
  }
  void TearDown() override {
    if (m_view && FrameIsValid(m_view)) FrameDestroy(m_view);
    if (m_listener && FrameIsValid(m_listener)) FrameDestroy(m_listener);
    m_wire.reset();
    GmInputFakeReset();
    GmSkHelpersTestSetManualTarget(false, 0);
    g_targetOn = false;
    MissionCliContextReset();
    GcApiSetTerritory(0);
    GmContextDestroy();
    ConstDataOverrideForTest(CONST_TABLE_MISSION_CLIENT, nullptr);
    ChatLogClear();
    UiCtlFixture::TearDown();
  }
  // The mission client's state as the server sets it, through its receive
  // rows on the test connection: from the state after a lost connection, the
  // map description (0x197: player, map, kind, district, language, observing)
  // and the player flags (0x16d; bit 4 a game master).
  void SetMap(uint32_t kind, uint32_t mapId) {
    m_kind = kind;
    m_mapId = mapId;
    Describe();
  }
  void SetPlayer(bool observing, bool gameMaster) {
    m_observing = observing;
    m_gameMaster = gameMaster;
    Describe();
  }
  // The guild client's row 0x118: the player left the guild (its notice
  // 0x100000CA follows).
  void LeaveGuild() { ASSERT_NE(m_wire->Deliver({0x18, 0x01}), 0u); }
  void Describe() {
    MissionCliContextReset();
    std::vector<uint8_t> plain;
    auto put = [&](uint32_t value, unsigned bytes) {
      for (unsigned i = 0; i < bytes; ++i) plain.push_back(uint8_t(value >> (8 * i)));
    };
    put(0x197, 2), put(kPlayer, 4), put(m_mapId, 2), put(m_kind, 1), put(0, 4), put(0, 1);
    put(m_observing ? 1 : 0, 1);
    put(0x16d, 2), put(m_gameMaster ? 4 : 0, 1);
    ASSERT_NE(m_wire->Deliver(plain), 0u);
    ASSERT_EQ(MissionCliGetMap(), m_kind);
    ASSERT_EQ(MissionCliIsObserver(), m_observing);
    ASSERT_EQ(MissionCliIsGameMaster(), m_gameMaster);
  }
  static void SetManualTarget(uint32_t agent) {
    GmSkHelpersTestSetManualTarget(agent != 0, agent);
    g_targetOn = agent != 0;
    g_target = agent;
  }
  // The game view with its HUD; the chat window is its child 12.
  FrameId Create() {
    m_view = FrameCreate(m_game, 0x80, 6, GmViewFrameProc, 0, nullptr);
    FrameSetLayer(m_view, -1);
    m_chat = FrameGetChild(m_view, GMVIEW_CODE_CHAT);
    Step();
    return m_chat;
  }
  void Destroy() {
    FrameDestroy(m_view);
    m_view = m_chat = 0;
  }
  FrameId Child(int32_t code) const { return FrameGetChild(m_chat, code); }
  FrameId Msg() const { return Child(GM_CHAT_CHILD_MESSAGE); }
  FrameId Name() const { return Child(GM_CHAT_CHILD_NAME); }
  FrameId Tabs() const { return Child(GM_CHAT_CHILD_TABS); }
  GmChatInfo Info() const {
    GmChatInfo info{};
    FrameSendMessage(m_chat, GM_CHAT_MSG_GET_INFO, nullptr, &info);
    return info;
  }
  static std::u16string Text(FrameId edit) {
    std::u16string text(CtlEditGetTextLength(edit) + 1, u'\0');
    CtlEditGetText(edit, text.data(), uint32_t(text.size()));
    text.resize(StrLen(text.c_str()));
    return text;
  }
  static void Sys(FrameId frame, uint32_t msg, void* param, void* reply = nullptr) {
    FrameLookup(frame)->msg.Send(msg, param, reply);
  }
  // Types the text into an edit character by character, as the keyboard does.
  static void Type(FrameId edit, const std::u16string& text) {
    for (char16_t c : text) {
      FrameMsgChar msg{c, 0, 0};
      Sys(edit, FRAME_MSG_CHAR, &msg);
    }
  }
  static void Key(FrameId frame, uint32_t key, uint32_t modifiers = 0) {
    FrameMsgKey msg{key, 0, modifiers};
    Sys(frame, FRAME_MSG_KEY_DOWN, &msg);
  }
  // Selects a tab by its hot key on the window (Shift held).
  void HotKey(uint32_t tab) {
    for (const GmChatTab& row : GM_CHAT_TAB_TABLE)
      if (row.tab == tab) Key(m_chat, row.hotKey, FRAME_MODIFIER_SHIFT);
  }
  void Whisper(const wchar* name) {
    FrameSendMessage(m_chat, GM_CHAT_MSG_WHISPER, const_cast<wchar*>(name), nullptr);
  }
  uint32_t Color() {
    uint32_t color = 0;
    FrameNotifyParent(Msg(), GM_CHAT_EDIT_NOTIFY_COLOR, 0, reinterpret_cast<uintptr_t>(&color));
    return color;
  }
  std::vector<uint32_t> Marks() {
    const CtlEdit* edit = EditState(Msg());
    std::vector<uint32_t> marks;
    for (uint32_t i = 0; i < edit->m_marks.Count(); ++i) marks.push_back(edit->m_marks[i]);
    return marks;
  }
  // The coded text of the message edit's tip, empty without one.
  std::u16string Tip(FrameId edit) {
    const FrameId tip = FrameGetChild(edit, GM_CHAT_CHILD_TIP);
    if (!tip) return {};
    TArray<wchar> coded;
    FrameSendMessage(tip, CTL_TEXTML_MSG_GET_CODED_TEXT, nullptr, &coded);
    return coded.Count() ? std::u16string(coded.Data()) : std::u16string();
  }
  static std::u16string Coded(uint32_t id) { return TextEncode(id); }
  static std::u16string Hint(FrameId edit) {
    const wchar* coded = EditState(edit)->m_defaultText.Coded();
    return coded ? coded : u"";
  }
  static bool HasForm(FrameId frame, const wchar* form) {
    return FrameLookup(frame)->form.formHash == StrHashI(form);
  }
  // The chat lines (client message 98: agent, text) written on the test
  // connection since the last call, as "text" or "text @agent".
  std::vector<std::string> Sent() {
    const std::vector<uint8_t> bytes = m_wire->Take();
    std::vector<std::string> out;
    size_t at = 0;
    auto u16 = [&](size_t i) { return uint32_t(bytes[i] | bytes[i + 1] << 8); };
    while (at + 2 <= bytes.size()) {
      const uint32_t id = u16(at);
      if (id != COMM_MSG_CHAT || at + 8 > bytes.size()) {
        out.push_back("? " + std::to_string(id));
        break;
      }
      const uint32_t target = u16(at + 2) | u16(at + 4) << 16;
      const uint32_t length = u16(at + 6);
      at += 8;
      std::u16string text;
      for (uint32_t i = 0; i < length && at + 2 <= bytes.size(); ++i, at += 2) text += char16_t(u16(at));
      out.push_back(Narrow16(text) + (target ? " @" + std::to_string(target) : ""));
    }
    return out;
  }
  // The caption a button draws, once its text has arrived.
  std::u16string Caption(FrameId button) {
    std::u16string caption;
    for (int i = 0; i < 50 && caption.empty(); ++i) {
      Step(0.05f);
      caption = GmChatTestButtonCaption(button);
    }
    return caption;
  }
  bool PageEnabled(uint32_t tab) const { return CtlPageIsPageEnabled(Tabs(), int32_t(tab)); }

  std::vector<uint8_t> m_maps;
  std::unique_ptr<CharWire> m_wire;
  uint32_t m_kind = 1, m_mapId = kPlainMap;
  bool m_observing = false, m_gameMaster = false;
  FrameId m_game = 0, m_view = 0, m_chat = 0, m_listener = 0;
};

TEST_F(GmChatWindowTest, ChildrenInOrderWithTheirNamesAndTheFirstStateOfThePreferences) {
  ASSERT_TRUE(Create());
  const struct {
    int32_t code;
    const wchar* name;
  } children[] = {{0, u"BtnStateSwitch"}, {1, u"EditMessage"}, {2, u"EditName"},
                  {3, u"Filters"},        {4, u"Log"},         {5, u"Tabs"}};
  for (const auto& child : children) {
    const FrameId id = Child(child.code);
    ASSERT_TRUE(id) << child.code;
    const IFrame* named = FrRelationFindNamed(FrameLookup(m_chat), StrHashI(child.name));
    ASSERT_TRUE(named) << child.code;
    EXPECT_EQ(named->msg.m_id, id) << child.code;
  }
  EXPECT_EQ(EditState(Name())->m_maxCharCount, GM_CHAT_NAME_CHARS + 1);
  EXPECT_EQ(Hint(Name()), Coded(GM_CHAT_TEXT_NAME_HINT));
  EXPECT_EQ(UiGetFrameQueueParam(), 1u);
  // Defaults: idle on tab 0, only the log shown.
  const GmChatInfo info = Info();
  EXPECT_EQ(info.state, GM_CHAT_STATE_IDLE);
  EXPECT_EQ(info.tab, 0u);
  EXPECT_TRUE(FrameIsShown(Child(GM_CHAT_CHILD_LOG)));
  for (int32_t code : {1, 2, 3, 5}) EXPECT_FALSE(FrameIsShown(Child(code))) << code;
  EXPECT_TRUE(HasForm(m_chat, u"GmChat"));
  Destroy();
  EXPECT_EQ(UiGetFrameQueueParam(), 0u);
}

TEST_F(GmChatWindowTest, StartingStateTabFormAndHintFromThePreferencesThroughTheirClamps) {
  struct Case {
    const char* name;
    uint32_t savedState, savedTab;
    const wchar* nameFragment;
    uint32_t mapKind;
    bool firstUse, guild, observing;
    uint32_t state, tab;
    const wchar* form;  // null: the idle state's empty form (none registered)
    uint32_t hint;  // 0: none
  };
  const Case cases[] = {
      {"state 3 starts idle", 3, 3, u"", 1, false, true, false, 0, 3, nullptr, 0},
      {"full on tab 2", 1, 2, u"", 1, false, true, false, 1, 2, u"GmChat-MessageOnly", 0},
      {"tab 5 without a name starts on tab 0", 2, 5, u"", 1, false, true, false, 2, 0,
       u"GmChat-MessageOnly", 0},
      {"tab 5 with a name", 2, 5, u"Ann", 1, false, true, false, 2, 5, u"GmChat-NameAndMessage",
       GM_CHAT_TEXT_WHISPER_HINT},
      {"outpost with the first-use hint opens typing", 0, 0, u"", 0, true, true, false, 2, 0,
       u"GmChat-MessageOnly", GM_CHAT_TEXT_FIRST_USE_HINT},
      {"game map with the hint stays idle", 0, 0, u"", 1, true, true, false, 0, 0, nullptr, 0},
      {"a guild tab without a guild goes to the lowest", 1, 2, u"", 1, false, false, false, 1, 0,
       u"GmChat-MessageOnly", 0},
      {"an observer's tab 0 goes to the lowest, tab 1", 1, 0, u"", 1, false, true, true, 1, 1,
       u"GmChat-MessageOnly", 0},
      {"an observer without a guild goes to tab 3", 1, 2, u"", 1, false, false, true, 1, 3,
       u"GmChat-MessageOnly", 0},
      {"a stored tab past the table", 1, 9, u"", 1, false, true, false, 1, 0,
       u"GmChat-MessageOnly", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PrefSetValue(GM_CHAT_PREF_STATE, c.savedState);
    PrefSetValue(GM_CHAT_PREF_TAB, c.savedTab);
    PrefSetFlag(GM_CHAT_PREF_FIRST_USE, c.firstUse);
    ChatEditSetWhisperNameFragment(c.nameFragment, false);
    SetMap(c.mapKind, kPlainMap);
    SetPlayer(c.observing, false);
    Create();
    if (!c.guild) LeaveGuild();
    const GmChatInfo info = Info();
    EXPECT_EQ(info.state, c.state);
    EXPECT_EQ(info.tab, c.tab);
    if (c.form) {
      EXPECT_TRUE(HasForm(m_chat, c.form));
    }
    EXPECT_EQ(Hint(Msg()), c.hint ? Coded(c.hint) : u"");
    EXPECT_EQ(FrameIsShown(Msg()), c.state != 0);
    EXPECT_EQ(FrameIsShown(Name()), c.state != 0 && c.tab == 5);
    EXPECT_EQ(FrameIsShown(Child(GM_CHAT_CHILD_FILTERS)), c.state == 1);
    EXPECT_EQ(FrameIsShown(Tabs()), c.state != 0);
    EXPECT_EQ(CtlPageGetSelection(Tabs()), int32_t(c.tab));
    Destroy();
    ChatEditSetWhisperNameFragment(u"", false);
  }
}

TEST_F(GmChatWindowTest, GuildAndObserverDisableTheirTabsAndObserversSeeTheirCaptions) {
  PrefSetValue(GM_CHAT_PREF_STATE, 1);
  PrefSetValue(GM_CHAT_PREF_TAB, 1);
  Create();
  for (uint32_t tab = 0; tab < GM_CHAT_TABS; ++tab) EXPECT_TRUE(PageEnabled(tab)) << tab;
  // Leaving the guild disables tabs 2 and 1 and moves off tab 1.
  LeaveGuild();
  EXPECT_FALSE(PageEnabled(1));
  EXPECT_FALSE(PageEnabled(2));
  EXPECT_TRUE(PageEnabled(0));
  EXPECT_EQ(Info().tab, 0u);
  EXPECT_EQ(Info().inGuild, 0u);
  FrameBroadcast(GM_CHAT_NOTICE_GUILD_JOINED, nullptr, nullptr);
  EXPECT_TRUE(PageEnabled(1));
  EXPECT_EQ(Info().tab, 0u);  // the tab stays where it went
  Destroy();
  // An observer: tabs 0 and 4 disabled, tab 3 and filter 2 in their observer captions.
  SetPlayer(true, false);
  Create();
  EXPECT_FALSE(PageEnabled(0));
  EXPECT_FALSE(PageEnabled(4));
  EXPECT_EQ(Info().tab, 1u);
  LeaveGuild();
  EXPECT_EQ(Info().tab, 3u);
  const FrameId filter2 = FrameGetChild(Child(GM_CHAT_CHILD_FILTERS), 2);
  ASSERT_TRUE(filter2);
  EXPECT_EQ(Caption(FrameGetChild(Tabs(), ~3)), u"t724");
  EXPECT_EQ(Caption(FrameGetChild(Tabs(), ~5)), u"t727");
  EXPECT_EQ(Caption(filter2), u"t719");
  EXPECT_EQ(Caption(FrameGetChild(Child(GM_CHAT_CHILD_FILTERS), 0)), u"t718");
}

TEST_F(GmChatWindowTest, ComposedLinesByTabNameAndText) {
  struct Case {
    const char* name;
    uint32_t tab;
    const wchar* whisper;
    const wchar* typed;
    bool observing;
    uint32_t target;                 // manual target
    std::vector<std::string> sent;   // the lines of client message 98
  };
  const Case cases[] = {
      {"tab 0", 0, nullptr, u"hi", false, 0, {"!hi"}},
      {"tab 1", 1, nullptr, u"hi", false, 0, {"%hi"}},
      {"tab 2", 2, nullptr, u"hi", false, 0, {"@hi"}},
      {"tab 3", 3, nullptr, u"hi", false, 0, {"#hi"}},
      {"tab 4", 4, nullptr, u"hi", false, 0, {"$hi"}},
      {"whisper", 5, u"Bob", u"hi", false, 0, {"\"Bob,hi"}},
      {"a name's bracketed tag is dropped", 5, u"Bob [Guild]", u"hi", false, 0, {"\"Bob,hi"}},
      {"a designator from tab 0", 0, nullptr, u"#x", false, 0, {"#x"}},
      {"a designator from the whisper tab", 5, u"Bob", u"#x", false, 0, {"#x"}},
      {"a whisper by hand from tab 2", 2, nullptr, u"\"Ann,yo", false, 0, {"\"Ann,yo"}},
      {"blanks only", 0, nullptr, u"   ", false, 0, {}},
      {"a command carries the manual target", 0, nullptr, u"/who", false, 77, {"/who @77"}},
      {"a plain line does not", 0, nullptr, u"hey", false, 77, {"!hey"}},
      {"observing on tab 3", 3, nullptr, u"gg", true, 0, {"#gg"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetPlayer(c.observing, false);
    SetManualTarget(c.target);
    Create();
    if (c.whisper)
      Whisper(c.whisper);
    else
      HotKey(c.tab);
    ASSERT_EQ(Info().tab, c.tab);
    Type(Msg(), c.typed);
    Key(Msg(), 20);
    EXPECT_EQ(Sent(), c.sent);
    EXPECT_EQ(Text(Msg()), u"");  // Enter empties the edit whatever was sent
    Destroy();
    SetManualTarget(0);
  }
}

TEST_F(GmChatWindowTest, TheFirstLineSentStoresItsTabAndKeypadEnterSendsToo) {
  Create();
  HotKey(3);
  PrefSetValue(GM_CHAT_PREF_TAB, 0);  // as if another window had stored it
  Type(Msg(), u"one");
  Key(Msg(), 105);
  EXPECT_EQ(Sent(), std::vector<std::string>{"#one"});
  EXPECT_EQ(PrefGetValue(GM_CHAT_PREF_TAB), 3u);
  EXPECT_EQ(Info().sent, 1u);
  // A later line stores nothing.
  PrefSetValue(GM_CHAT_PREF_TAB, 0);
  Type(Msg(), u"two");
  Key(Msg(), 20);
  EXPECT_EQ(Sent(), std::vector<std::string>{"#two"});
  EXPECT_EQ(PrefGetValue(GM_CHAT_PREF_TAB), 0u);
}

TEST_F(GmChatWindowTest, CheckingMarksRejectedCharactersColoursTheEditAndHoldsEnter) {
  struct Case {
    const char* name;
    uint32_t tab;
    bool observing;
    uint32_t map;
    int32_t territory;
    const wchar* text;
    std::vector<uint32_t> marks;
    uint32_t color;
    uint32_t tip;  // 0 none
  };
  const std::vector<uint32_t> none;
  const Case cases[] = {
      {"tab 0 restricted", 0, false, kPlainMap, 0, u"a\uD55C", {0, 1}, 0xFFFFFFFF, 714},
      {"tab 3 restricted", 3, false, kPlainMap, 0, u"a\uD55C", {0, 1}, 0xFFFFFFFF, 714},
      {"tab 4 restricted", 4, false, kPlainMap, 0, u"a\uD55C", {0, 1}, 0xFFFFFFFF, 714},
      {"tab 2 is never restricted", 2, false, kPlainMap, 0, u"a\uD55C", none, 0xFF00FF60, 0},
      {"tab 1 is never restricted", 1, false, kPlainMap, 0, u"a\uD55C", none, 0xFFFFC060, 0},
      {"whisper is never restricted", 5, false, kPlainMap, 0, u"a\uD55C", none, 0xFFE0E0E0, 0},
      {"an observer is not restricted", 3, true, kPlainMap, 0, u"a\uD55C", none, 0xFF80C0FF, 0},
      {"a map of every character", 0, false, kAllCharsMap, 0, u"a\uD55C", none, 0xFFFFFFFF, 0},
      {"a territory that allows it", 4, false, kPlainMap, 7, u"a\uD55C", none, 0xFFFFC0C4, 0},
      {"an invalid character anywhere", 2, false, kPlainMap, 7, u"a\uFFFFb", {0, 1, 0}, 0xFFFFFFFF, 715},
      {"a command is white", 2, false, kPlainMap, 0, u"/x", none, 0xFFFFFFFF, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetPlayer(c.observing, false);
    SetMap(1, c.map);
    GcApiSetTerritory(c.territory);
    Create();
    if (c.tab == 5)
      Whisper(u"Bob");
    else
      HotKey(c.tab);
    ASSERT_EQ(Info().tab, c.tab);
    FrameBroadcast(GM_CHAT_NOTICE_INSERT, const_cast<wchar*>(c.text), nullptr);
    ASSERT_EQ(Text(Msg()), c.text);
    EXPECT_EQ(Marks(), c.marks);
    EXPECT_EQ(Color(), c.color);
    EXPECT_EQ(Tip(Msg()), c.tip ? Coded(c.tip) : u"");
    Key(Msg(), 20);
    if (c.tip) {
      EXPECT_TRUE(Sent().empty());
      EXPECT_EQ(Text(Msg()), c.text);  // Enter does nothing while rejected characters stay
      // Clearing the text clears the marks and the tip.
      Key(Msg(), 9);
      EXPECT_TRUE(Marks().empty());
      EXPECT_EQ(Tip(Msg()), u"");
    } else {
      EXPECT_EQ(Sent().size(), 1u);
    }
    Destroy();
  }
}

TEST_F(GmChatWindowTest, LocalAndGameMasterCommands) {
  char wiki[256], search[256];
  UrlGet(20, 256, wiki);
  UrlGetSearch(u"two words", 256, search);
  ASSERT_NE(std::string(search).find("?search=two+words"), std::string::npos);
  struct Case {
    const char* name;
    bool whisper;  // on tab 5 with "Bob", else tab 0
    bool gameMaster;
    uint32_t manual;
    const wchar* typed;
    std::vector<std::string> sent, urls, notices;
  };
  const Case cases[] = {
      {"wiki", false, false, 0, u"/wiki", {}, {wiki}, {}},
      {"wiki with words", false, false, 0, u"/wiki two words", {}, {search}, {}},
      {"help in capitals", false, false, 0, u"/HELP", {}, {}, {"help 0"}},
      {"help in another language with words", false, false, 0, u"/aide x", {}, {}, {"help 0"}},
      {"help after blanks", false, false, 0, u"/  hilfe", {}, {}, {"help 0"}},
      {"report on tab 0 goes out", false, false, 0, u"/report", {"/report"}, {}, {}},
      {"report on the whisper tab", true, false, 0, u"/report", {}, {}, {"report Bob 0"}},
      {"report with an argument goes out", true, false, 0, u"/report x", {"/report x"}, {}, {}},
      {"an unknown command goes out", false, false, 0, u"/dance", {"/dance"}, {}, {}},
      {"a player's chat dump goes out", false, false, 0, u"/.chatDump", {"/.chatDump"}, {}, {}},
      {"a game master's chat dump", false, true, 0, u"/.chatdump", {}, {}, {}},
      // The game view answers the notice with its own line about the target.
      {"examine with a manual target", false, true, 5, u"/.examine", {"/.examine 5"}, {}, {"examine"}},
      {"examine without one goes out", false, true, 0, u"/.examine", {"/.examine"}, {}, {}},
      {"examine with an argument goes out", false, true, 5, u"/.examine 3", {"/.examine 3 @5"}, {}, {}},
      {"a player's examine goes out", false, false, 5, u"/.examine", {"/.examine @5"}, {}, {}},
      {"toggle examine", false, true, 0, u"/.toggleexamine", {}, {}, {"toggleexamine"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetPlayer(false, c.gameMaster);
    SetManualTarget(c.manual);
    Create();
    if (c.whisper) Whisper(u"Bob");
    g_chat = {};
    Type(Msg(), c.typed);
    Key(Msg(), 20);
    EXPECT_EQ(Sent(), c.sent);
    EXPECT_EQ(g_chat.urls, c.urls);
    EXPECT_EQ(g_chat.notices, c.notices);
    EXPECT_EQ(Text(Msg()), u"");
    Destroy();
    SetManualTarget(0);
  }
}

TEST_F(GmChatWindowTest, LimitsOfTheNameTheMessageAndInsertedTexts) {
  Create();
  // A 20-character name leaves 100 characters for the message.
  Whisper(u"Abcdefghijklmnopqrst");  // the name edit capitalizes
  EXPECT_EQ(Text(Name()), u"Abcdefghijklmnopqrst");
  EXPECT_EQ(EditState(Msg())->m_maxCharCount, 101u);
  Type(Msg(), std::u16string(105, u'x'));
  EXPECT_EQ(Text(Msg()).size(), 100u);
  // 96 characters and 5 inserted do not fit: nothing changes, text 63457 on channel 7.
  Key(Msg(), 9);
  Type(Msg(), std::u16string(96, u'y'));
  FrameBroadcast(GM_CHAT_NOTICE_INSERT, const_cast<wchar*>(u"[a;b]"), nullptr);
  EXPECT_EQ(Text(Msg()), std::u16string(96, u'y'));
  ASSERT_EQ(g_chat.printed.size(), 1u);
  EXPECT_EQ(g_chat.printed[0].first, 7u);
  EXPECT_EQ(g_chat.printed[0].second, Coded(GM_CHAT_TEXT_TOO_LONG));
  // 95 and 5 fit exactly.
  Key(Msg(), 9);
  Type(Msg(), std::u16string(95, u'y'));
  FrameBroadcast(GM_CHAT_NOTICE_INSERT, const_cast<wchar*>(u"[a;b]"), nullptr);
  EXPECT_EQ(Text(Msg()), std::u16string(95, u'y') + u"[a;b]");
  // On tab 0 a link inserted into 115 characters arrives whole: 120 characters.
  HotKey(0);
  Type(Msg(), std::u16string(115, u'z'));
  g_chat.printed.clear();
  FrameBroadcast(GM_CHAT_NOTICE_INSERT, const_cast<wchar*>(u"[c;d]"), nullptr);
  EXPECT_EQ(Text(Msg()), std::u16string(115, u'z') + u"[c;d]");
  EXPECT_TRUE(g_chat.printed.empty());
  // One more character would make 121: refused.
  FrameBroadcast(GM_CHAT_NOTICE_INSERT, const_cast<wchar*>(u"!"), nullptr);
  EXPECT_EQ(Text(Msg()).size(), 120u);
  EXPECT_EQ(g_chat.printed.size(), 1u);
  // The message edit holds 121 typed characters.
  Key(Msg(), 9);
  Type(Msg(), std::u16string(130, u'w'));
  EXPECT_EQ(Text(Msg()).size(), 121u);
}

TEST_F(GmChatWindowTest, InsertingIntoTheIdleWindowOpensItFull) {
  Create();
  ASSERT_EQ(Info().state, 0u);
  FrameBroadcast(GM_CHAT_NOTICE_INSERT, const_cast<wchar*>(u"[x;y]"), nullptr);
  EXPECT_EQ(Info().state, 1u);
  EXPECT_EQ(Text(Msg()), u"[x;y]");
}

TEST_F(GmChatWindowTest, StateButtonClassMessagesAndKeys) {
  Create();
  const FrameId button = Child(GM_CHAT_CHILD_STATE_BUTTON);
  // The state button cycles 0 -> 1 -> 0, the tab kept.
  FrameNotifyParent(button, CTL_BTN_NOTIFY_CLICKED, 0, 0);
  EXPECT_EQ(Info().state, 1u);
  EXPECT_EQ(PrefGetValue(GM_CHAT_PREF_STATE), 1u);
  FrameNotifyParent(button, CTL_BTN_NOTIFY_CLICKED, 0, 0);
  EXPECT_EQ(Info().state, 0u);
  // 72 tells the idle state; 73 and 74 open only from idle; 70 closes.
  uint32_t closed = 0;
  FrameSendMessage(m_chat, GM_CHAT_MSG_IS_CLOSED, nullptr, &closed);
  EXPECT_EQ(closed, 1u);
  FrameSendMessage(m_chat, GM_CHAT_MSG_OPEN_TYPING, nullptr, nullptr);
  EXPECT_EQ(Info().state, 2u);
  FrameSendMessage(m_chat, GM_CHAT_MSG_OPEN_FULL, nullptr, nullptr);
  EXPECT_EQ(Info().state, 2u);
  FrameSendMessage(m_chat, GM_CHAT_MSG_IS_CLOSED, nullptr, &closed);
  EXPECT_EQ(closed, 0u);
  // 71 focuses the message edit (tab 0: the name edit is hidden).
  FrameSendMessage(m_chat, GM_CHAT_MSG_FOCUS, nullptr, nullptr);
  EXPECT_EQ(FrameGetFocus(), Msg());
  FrameSendMessage(m_chat, GM_CHAT_MSG_CLOSE, nullptr, nullptr);
  EXPECT_EQ(Info().state, 0u);
  FrameSendMessage(m_chat, GM_CHAT_MSG_OPEN_FULL, nullptr, nullptr);
  EXPECT_EQ(Info().state, 1u);
  // 75 without a name and no whisper name yet: tab 5, the name edit focused;
  // 71 then focuses the empty name edit.
  FrameSendMessage(m_chat, GM_CHAT_MSG_WHISPER, nullptr, nullptr);
  EXPECT_EQ(Info().tab, 5u);
  EXPECT_EQ(FrameGetFocus(), Name());
  FrameSetFocus(0);
  FrameSendMessage(m_chat, GM_CHAT_MSG_FOCUS, nullptr, nullptr);
  EXPECT_EQ(FrameGetFocus(), Name());
  // 75 with a name fills it and focuses the message edit.
  Whisper(u"Cid (Ranger)");
  EXPECT_EQ(Text(Name()), u"Cid");
  EXPECT_EQ(FrameGetFocus(), Msg());
  FrameSetFocus(0);
  // Key action 192 from idle: state 2 with "/" in the focused message edit.
  FrameSendMessage(m_chat, GM_CHAT_MSG_CLOSE, nullptr, nullptr);
  Key(m_chat, 192);
  EXPECT_EQ(Info().state, 2u);
  EXPECT_EQ(Info().tab, 5u);
  EXPECT_EQ(Text(Msg()), u"/");
  EXPECT_EQ(FrameGetFocus(), Msg());
  // Escape in state 2 goes idle and empties the edit.
  Key(Msg(), 9);
  EXPECT_EQ(Info().state, 0u);
  EXPECT_EQ(Text(Msg()), u"");
  EXPECT_EQ(FrameGetFocus(), 0u);
  // Escape in the name edit keeps the name.
  FrameSendMessage(m_chat, GM_CHAT_MSG_OPEN_TYPING, nullptr, nullptr);
  Key(Name(), 9);
  EXPECT_EQ(Info().state, 0u);
  EXPECT_EQ(Text(Name()), u"Cid");
  // A hot key on the window selects its tab from idle.
  Key(m_chat, 51, FRAME_MODIFIER_SHIFT);
  EXPECT_EQ(Info().state, 2u);
  EXPECT_EQ(Info().tab, 3u);
  // Tab moves between the edits on the whisper tab; Enter in the name edit
  // with a name moves to the message.
  Whisper(nullptr);
  EXPECT_EQ(Text(Name()), u"Cid");
  Key(Msg(), 22);
  EXPECT_EQ(FrameGetFocus(), Name());
  Key(Name(), 22);
  EXPECT_EQ(FrameGetFocus(), Msg());
  FrameSetFocus(Name());
  Key(Name(), 20);
  EXPECT_EQ(FrameGetFocus(), Msg());
  FrameSetFocus(0);
}

TEST_F(GmChatWindowTest, AShiftHotKeyInAnEmptyEditSelectsItsTabAndSwallowsItsCharacter) {
  PrefSetValue(GM_CHAT_PREF_STATE, 2);
  Create();
  FrameSetFocus(Msg());
  // Shift+3 in the empty edit: tab 3, and the "#" it types goes to the window.
  Key(Msg(), 51, FRAME_MODIFIER_SHIFT);
  EXPECT_EQ(Info().tab, 3u);
  const uint32_t words[3] = {u'#', 0, FRAME_MODIFIER_SHIFT};
  FrKeyOnCharEvent(nullptr, words);
  EXPECT_EQ(Text(Msg()), u"");
  // The capture is gone: the next character reaches the window no more.
  Type(Msg(), u"a");
  Key(Msg(), 52, FRAME_MODIFIER_SHIFT);  // not empty: the edit keeps the key
  EXPECT_EQ(Info().tab, 3u);
  FrKeyOnCharEvent(nullptr, words);
  EXPECT_EQ(Info().tab, 3u);
  FrameSetFocus(0);
}

TEST_F(GmChatWindowTest, HistoryRecallsSavedLinesAndAnUnchangedRecallIsNotSavedAgain) {
  Create();
  HotKey(2);
  for (const wchar* line : {u"one", u"two"}) {
    Type(Msg(), line);
    Key(Msg(), 20);
  }
  EXPECT_EQ(Sent(), (std::vector<std::string>{"@one", "@two"}));
  Key(Msg(), 31);
  EXPECT_EQ(Text(Msg()), u"two");
  Key(Msg(), 28);  // after the newest: unchanged
  EXPECT_EQ(Text(Msg()), u"two");
  Key(Msg(), 20);  // sent again, not saved again
  EXPECT_EQ(Sent(), std::vector<std::string>{"@two"});
  Key(Msg(), 31);
  EXPECT_EQ(Text(Msg()), u"two");
  Key(Msg(), 31);
  EXPECT_EQ(Text(Msg()), u"one");
  Key(Msg(), 31);
  EXPECT_EQ(Text(Msg()), u"one");
  Key(Msg(), 28);
  EXPECT_EQ(Text(Msg()), u"two");
}

TEST_F(GmChatWindowTest, FragmentsSurviveARecreationWithTheirFocus) {
  PrefSetValue(GM_CHAT_PREF_STATE, 2);
  Create();
  Whisper(u"Dan");
  Type(Msg(), u"half");
  EXPECT_EQ(FrameGetFocus(), Msg());
  Destroy();
  Create();
  EXPECT_EQ(Info().tab, 5u);
  EXPECT_EQ(Text(Msg()), u"half");
  EXPECT_EQ(Text(Name()), u"Dan");
  EXPECT_EQ(FrameGetFocus(), Msg());
  EXPECT_EQ(EditState(Msg())->m_cursor, 4u);
  FrameSetFocus(0);
}

TEST_F(GmChatWindowTest, FiltersSetTheChannelFlagsAndTheirNoticesRebuildTheTabs) {
  PrefSetValue(GM_CHAT_PREF_STATE, 1);
  Create();
  const FrameId filters = Child(GM_CHAT_CHILD_FILTERS);
  const unsigned prefs[6] = {8, 7, 9, 10, 4, 6};
  for (int32_t button = 0; button < 6; ++button) {
    SCOPED_TRACE(button);
    const FrameId check = FrameGetChild(filters, button);
    ASSERT_TRUE(check);
    EXPECT_TRUE(CtlBtnGetChecked(check));
    const FrameId before = Tabs();
    FrameNotifyParent(check, CTL_BTN_NOTIFY_UNCHECKED, 0, 0);
    EXPECT_EQ(PrefGetFlag(prefs[button]), 1u);
    // Flags 4, 7, 8, 9 and 10 rebuild the strip; 6 does not.
    EXPECT_EQ(Tabs() != before, prefs[button] != 6);
    FrameNotifyParent(check, CTL_BTN_NOTIFY_CHECKED, 0, 0);
    EXPECT_EQ(PrefGetFlag(prefs[button]), 0u);
  }
  // A rebuilt strip keeps the state, the tab and its page.
  EXPECT_EQ(Info().state, 1u);
  EXPECT_EQ(CtlPageGetSelection(Tabs()), 0);
  EXPECT_TRUE(FrameIsShown(Tabs()));
  // A hidden channel starts unchecked.
  Destroy();
  PrefSetFlag(9, 1);
  Create();
  EXPECT_FALSE(CtlBtnGetChecked(FrameGetChild(Child(GM_CHAT_CHILD_FILTERS), 2)));
}

TEST_F(GmChatWindowTest, ThePassiveClassLetsTheMouseThroughAndTheActiveOneDoesNot) {
  Create();
  auto hit = [&](uint32_t msg) {
    uint32_t result = 1;
    FrameMsgHitTest test{{5, 5}, 10, 10, &result};
    Sys(m_chat, msg, &test);
    return result;
  };
  EXPECT_EQ(hit(FRAME_MSG_HIT_TEST), 0u);
  EXPECT_EQ(hit(FRAME_MSG_HIT_TEST_CLIENT), 0u);
  FrameSendMessage(m_chat, GM_CHAT_MSG_OPEN_FULL, nullptr, nullptr);
  EXPECT_EQ(hit(FRAME_MSG_HIT_TEST), 1u);
  EXPECT_TRUE(FrameHasClass(m_chat, GmChatActiveProc));
  EXPECT_TRUE(FrameHasClass(m_chat, UiCtlFrameBorderProc));
}

TEST_F(GmChatWindowTest, TheTipTextSitsDiagonallyTowardsTheMiddleOfTheScreen) {
  struct Case {
    const char* name;
    float x, y;    // the edit in the game frame (origin lower left)
    bool right, below;
  };
  const Case cases[] = {
      {"top left", 10, 700, true, true},
      {"bottom right", 800, 20, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FrameId edit = Ctl("edit", UiCtlEditProc, 0, 0, c.x, c.y, 200, 24, m_game);
    FrameAddClass(edit, GmChatEditTipProc, 0);
    FrameSendMessage(edit, GM_CHAT_EDIT_MSG_TIP, reinterpret_cast<void*>(uintptr_t(715)), nullptr);
    Step();
    const FrameId tip = FrameGetChild(edit, GM_CHAT_CHILD_TIP);
    ASSERT_TRUE(tip);
    Vec2 position{}, size{}, parent{};
    uint32_t flags = 0;
    FrameGetGeometry(tip, &position, &size, &parent, &flags);
    EXPECT_GT(size.x, 0);
    EXPECT_LE(size.x, GM_CHAT_TIP_MAX_WIDTH);
    EXPECT_EQ(position.x, c.right ? 200 : -size.x);
    EXPECT_EQ(position.y, c.below ? -size.y : 24);
    FrameSendMessage(edit, GM_CHAT_EDIT_MSG_TIP, reinterpret_cast<void*>(uintptr_t(100298)), nullptr);
    EXPECT_FALSE(FrameGetChild(edit, GM_CHAT_CHILD_TIP));
    FrameDestroy(edit);
  }
}

}  // namespace
