// The friends window as scripted sessions over the game view: the friend
// list's answers and notices of the authentication server (posted to the
// friend list as the connection posts them), the player's typing, clicks and
// menu choices, then the rows of each group, the add edits' states and the
// requests the friend list sends (recorded through wrappers of the connection
// API's friend requests).
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "engine/controls/ctldroplist.h"
#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctledit.h"
#include "engine/controls/ctledit_internal.h"
#include "engine/controls/ctlframelist.h"
#include "engine/controls/ctltext.h"
#include "engine/controls/ctlview.h"
#include "engine/frame/frameint.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frkey.h"
#include "engine/frame/frmouse.h"
#include "engine/text/text.h"
#include "engine/text/text_testutil.h"
#include "krz/char/charcli.h"
#include "krz/comm/commcli.h"
#include "krz/const/constdata.h"
#include "krz/friend/friendcli.h"
#include "krz/friend/friendtable.h"
#include "krz/mission/cli/msclipriv.h"
#include "krz/net/cli/gcapi.h"
#include "krz/net/cli/gcresults.h"
#include "krz/pref/prapi.h"
#include "krz/ui/controls/uictl_testutil.h"
#include "krz/ui/controls/uictlgroupheader.h"
#include "krz/ui/game/gmcharaction.h"
#include "krz/ui/game/gmcontext.h"
#include "krz/ui/game/gmfriends.h"
#include "krz/ui/game/gmview.h"
#include "krz/ui/game/gmviewdialogs.h"
#include "krz/ui/uireauth.h"
#include "testing/testdir.h"

// The connection API's friend requests and the list's availability, recorded
// and answered while a session runs; the real functions otherwise.
namespace {
bool g_session = false;
bool g_available = true;
std::vector<std::string> g_sends;

std::string Ascii(const wchar* text) {
  std::string out;
  for (; text && *text; ++text) out += *text < 128 ? char(*text) : '?';
  return out;
}
}  // namespace

extern "C" {
bool __real__Z26GcApiIsFriendListAvailablev();
bool __wrap__Z26GcApiIsFriendListAvailablev() {
  return g_session ? g_available : __real__Z26GcApiIsFriendListAvailablev();
}
void __real__Z14GcApiAddFriendPKDsS0_j(const wchar* character, const wchar* name, uint32_t list);
void __wrap__Z14GcApiAddFriendPKDsS0_j(const wchar* character, const wchar* name, uint32_t list) {
  if (!g_session) return __real__Z14GcApiAddFriendPKDsS0_j(character, name, list);
  g_sends.push_back("add '" + Ascii(character) + "' '" + Ascii(name) + "' " + std::to_string(list));
}
void __real__Z18GcApiAddFriendByIdPKhPKDsj(const uint8_t* id, const wchar* name, uint32_t list);
void __wrap__Z18GcApiAddFriendByIdPKhPKDsj(const uint8_t* id, const wchar* name, uint32_t list) {
  if (!g_session) return __real__Z18GcApiAddFriendByIdPKhPKDsj(id, name, list);
  g_sends.push_back("move g" + std::to_string(id[0]) + " '" + Ascii(name) + "' " + std::to_string(list));
}
void __real__Z17GcApiUpdateFriendPKhPKDs(const uint8_t* id, const wchar* name);
void __wrap__Z17GcApiUpdateFriendPKhPKDs(const uint8_t* id, const wchar* name) {
  if (!g_session) return __real__Z17GcApiUpdateFriendPKhPKDs(id, name);
  g_sends.push_back("rename g" + std::to_string(id[0]) + " '" + Ascii(name) + "'");
}
void __real__Z20GcApiSetFriendStatusj(uint32_t status);
void __wrap__Z20GcApiSetFriendStatusj(uint32_t status) {
  if (!g_session) return __real__Z20GcApiSetFriendStatusj(status);
  g_sends.push_back("status " + std::to_string(status));
}
}  // extern "C"

namespace {

using Lines = std::vector<std::string>;

constexpr uint32_t kFriendsRow = 13;
constexpr int32_t kFriendsCode = 18 + kFriendsRow;
constexpr uint32_t kKeyEscape = 9, kKeyEnter = 20;
// A result code the server refuses a rename with, and its text.
constexpr uint32_t kRenameRefused = 36, kRenameRefusedText = 499;
// Map 5's name text.
constexpr uint32_t kMapName = 40001;
constexpr uint32_t kMapWordName = 29;
constexpr uint32_t kStringsPerFile = 1024;

std::u16string Slot(unsigned slot) { return kSlotTag[slot]; }

const CtlEdit* EditOf(FrameId id) {
  for (const FrameClassEntry& e : FrameLookup(id)->msg.m_classes)
    if (e.proc == CtlEditProc) return reinterpret_cast<const CtlEdit*>(e.param);
  return nullptr;
}

const std::map<uint32_t, std::u16string>& Texts() {
  static const std::map<uint32_t, std::u16string> texts = {
      {GM_FRIENDS_TEXT_LITERAL, Slot(7)},
      {GM_FRIENDS_TEXT_NAME_AND_CHARACTER, Slot(7) + u" (" + Slot(8) + u")"},
      {GM_FRIENDS_TEXT_LOCATION, u" in " + Slot(7)},
      {GM_FRIENDS_TEXT_STATUS_2, u"Away"},
      {GM_FRIENDS_TEXT_STATUS_3, u"Busy"},
      {GM_FRIENDS_TEXT_RENAME_REJECTED, u"Rejected: " + Slot(7)},
      {GM_FRIENDS_TEXT_RENAME_FILTERED, u"Filtered: " + Slot(7)},
      {kMapName, u"Lakeside"},
      {GM_FRIENDS_TEXT_GROUP_ONLINE, u"Online"},
      {GM_FRIENDS_TEXT_GROUP_OFFLINE, u"Offline"},
      {GM_FRIENDS_TEXT_GROUP_IGNORED, u"Ignored"},
      {GM_FRIENDS_TEXT_GROUP_LOCAL_3, u"Recent"},
      {GM_FRIENDS_TEXT_GROUP_LOCAL_4, u"Traded"},
      {GM_FRIENDS_TEXT_STATUS_LABEL, u"Status:"},
      {GM_FRIENDS_TEXT_HINT_FRIEND, u"Add a friend"},
      {GM_FRIENDS_TEXT_HINT_IGNORE, u"Ignore someone"},
      {GM_FRIENDS_STATUS_TEXT[0], u"Online"},
      {GM_FRIENDS_STATUS_TEXT[1], u"Busy"},
      {GM_FRIENDS_STATUS_TEXT[2], u"Away"},
      {GM_FRIENDS_STATUS_TEXT[3], u"Offline"},
      {GM_FRIENDS_TEXT_OK, u"OK"},
      {GM_FRIENDS_TEXT_CANCEL, u"Cancel"},
      {GM_FRIENDS_TEXT_LABEL_CURRENT, u"Current name"},
      {GM_FRIENDS_TEXT_LABEL_NEW, u"New name"},
      {kRenameRefusedText, u"Taken: " + Slot(7)},
  };
  return texts;
}

void UseFriendsStrings() {
  static const std::string dir = [] {
    const std::string root = TestMakeDir("gmfriends_strings");
    WriteStringFiles(root, Texts());
    return root;
  }();
  const uint32_t count = Texts().rbegin()->first / kStringsPerFile + 1;
  TextCacheDestroy(TextGetContext());
  TextSetDownloadFunc([](uint32_t) {}, kStringsPerFile);
  std::vector<std::u16string> paths;
  for (uint32_t i = 0; i < count; ++i) paths.push_back(TestWidePath(dir + "/" + std::to_string(i) + ".dat"));
  std::vector<const wchar*> pointers;
  for (const std::u16string& path : paths) pointers.push_back(path.c_str());
  TextSetLanguageFiles(0, count, pointers.data());
  TextUpdate(61000);
  TextUpdate(61000);
}

void Name(char16_t (&to)[20], const char16_t* from) {
  std::memset(to, 0, sizeof to);
  for (unsigned n = 0; n < 19 && from[n]; ++n) to[n] = from[n];
}
void Guid(uint8_t (&to)[16], uint8_t first) {
  std::memset(to, 0, sizeof to);
  to[0] = first;
  to[15] = 0xEE;
}

// The authentication server's answers, as the connection posts them.
void Post38(uint32_t result, uint32_t list, uint8_t guid, const char16_t* character, const char16_t* name) {
  GcResultAddFriend r{};
  r.result = result;
  r.list = list;
  Guid(r.id, guid);
  Name(r.characterName, character);
  Name(r.friendName, name);
  FriendOnPosted(GC_RESULT_CODE_ADD_FRIEND, &r, sizeof r);
}
void Post39(uint32_t result, uint8_t guid, const char16_t* name) {
  GcResultUpdateFriend r{};
  r.result = result;
  Guid(r.id, guid);
  Name(r.name, name);
  FriendOnPosted(GC_RESULT_CODE_UPDATE_FRIEND, &r, sizeof r);
}
void Post40(const char16_t* name, uint32_t mapId) {
  GcNoticeFriendMap r{};
  Name(r.name, name);
  r.mapId = mapId;
  FriendOnPosted(GC_NOTICE_CODE40, &r, sizeof r);
}
void Post44(uint8_t guid, const char16_t* name, const char16_t* character, uint32_t status) {
  GcNoticeFriendStatus r{};
  Guid(r.id, guid);
  Name(r.friendName, name);
  Name(r.characterName, character);
  r.status = status;
  FriendOnPosted(GC_NOTICE_CODE44, &r, sizeof r);
}

class GmFriendsTest : public UiCtlFixture {
 protected:
  void SetUp() override {
    UiCtlFixture::SetUp();
    LogMsgOnceForgetForTest();
    m_maps.assign(size_t{CONST_MISSION_MAPS} * CONST_MISSION_CLIENT_BYTES, 0);
    std::memcpy(&m_maps[5 * CONST_MISSION_CLIENT_BYTES + 4 * kMapWordName], &kMapName, 4);
    ConstDataOverrideForTest(CONST_TABLE_MISSION_CLIENT, m_maps.data());
    GmContextCreate();
    UseFriendsStrings();
    m_game = Parent("Game", 0, 0, 1024, 768);
    MissionCliContext* mission = MissionCliGetContext();
    mission->map = 0;
    mission->mapId = mission->ownMapId = 10;
    for (uint32_t row = 0; row < GMVIEW_DLG_ROWS; ++row)
      if (s_floatingDialogs[row].windowPref < GMVIEW_DLG_NO_PREF)
        PrefSetWindowVisible(s_floatingDialogs[row].windowPref, false);
    m_view = FrameCreate(m_game, 0x80, 6, GmViewFrameProc, 0, nullptr);
    FrameSetLayer(m_view, -1);
    FriendListReset();
    g_sends.clear();
    g_available = true;
    g_session = true;
    m_log = LogQueueCreate(0);
  }
  void TearDown() override {
    LogQueueDestroy(m_log);
    if (m_view && FrameIsValid(m_view)) FrameDestroy(m_view);
    EXPECT_EQ(GmFriendsInstanceCount(), 0u);
    g_session = false;
    FriendListReset();
    GmContextDestroy();
    ConstDataOverrideForTest(CONST_TABLE_MISSION_CLIENT, nullptr);
    UiCtlFixture::TearDown();
  }

  FrameId Open() {
    const FrameId window = GmViewShowFloatingDialog(m_view, kFriendsRow, true, 0);
    Settle();
    return window;
  }
  void Close() { GmViewShowFloatingDialog(m_view, kFriendsRow, false, 0); }
  FrameId Window() const { return FrameGetChild(m_view, kFriendsCode); }
  FrameId Pane() const { return FrameGetChild(Window(), GM_FRIENDS_CHILD_LIST); }
  FrameId Page() const { return CtlViewGetPageFrame(Pane()); }
  FrameId Group(uint32_t group) const {
    return CtlFrameListGetItemFrameId(Page(), GM_FRIENDS_ITEM_GROUP_FIRST + int32_t(group));
  }
  FrameId Item(uint32_t group, int32_t code) const {
    return CtlFrameListGetItemFrameId(FrameGetChild(Group(group), 0), code);
  }
  FrameId Rows(uint32_t group) const { return Item(group, GM_FRIENDS_GROUP_ITEM_ROWS); }
  FrameId Row(uint32_t group, const char16_t* name) const {
    const FriendRecord* record = FriendFindByName(name);
    return record ? CtlFrameListGetItemFrameId(Rows(group), int32_t(record->id)) : 0;
  }
  FrameId Status() const { return CtlFrameListGetItemFrameId(Page(), GM_FRIENDS_ITEM_STATUS); }
  void Settle() {
    TextPumpUntilSettled([this] { Step(0); });
    Step(0);
  }
  static std::string Decoded(FrameId text) {
    TArray<wchar> decoded;
    CtlTextGetDecodedText(text, &decoded);
    return decoded.Count() ? Ascii(decoded.Data()) : "";
  }
  static std::vector<FrameId> Children(FrameId parent) {
    std::vector<FrameId> out;
    for (FrameId c = FrameGetRelative(parent, FRAME_REL_FIRST_CHILD, 0); c;
         c = FrameGetRelative(parent, FRAME_REL_NEXT_SIBLING, c))
      out.push_back(c);
    return out;
  }
  static bool Shown(FrameId list, FrameId item) {
    return item && CtlFrameListIsItemShown(list, FrameGetChildCode(item));
  }
  // Each group as "<n>: <row> | <row> ..." in display order, a row as its
  // decoded name text (and its status text after "/"), then "+friend" or
  // "+ignore" for a shown add edit; "<n> hidden" for a hidden group.
  Lines Groups() {
    Settle();
    Lines out;
    for (uint32_t group = 0; group < GM_FRIENDS_GROUPS; ++group) {
      const FrameId frame = Group(group);
      if (!Shown(Page(), frame)) {
        out.push_back(std::to_string(group) + " hidden");
        continue;
      }
      std::string line = std::to_string(group) + ":";
      for (FrameId row : Children(Rows(group))) {
        line += " " + Decoded(FrameGetChild(row, GM_FRIENDS_ROW_CHILD_NAME));
        if (const FrameId status = FrameGetChild(row, GM_FRIENDS_ROW_CHILD_STATUS))
          line += "/" + Decoded(status);
        line += " |";
      }
      const FrameId items = FrameGetChild(frame, 0);
      if (Shown(items, Item(group, GM_FRIENDS_GROUP_ITEM_ADD_FRIEND))) line += " +friend";
      if (Shown(items, Item(group, GM_FRIENDS_GROUP_ITEM_ADD_IGNORE))) line += " +ignore";
      out.push_back(line);
    }
    return out;
  }
  Lines Sends() {
    Lines out;
    out.swap(g_sends);
    return out;
  }
  static std::u16string Text(FrameId edit) {
    std::u16string text(CtlEditGetTextLength(edit) + 1, u'\0');
    CtlEditGetText(edit, text.data(), uint32_t(text.size()));
    text.resize(StrLen(text.c_str()));
    return text;
  }
  static void Sys(FrameId frame, uint32_t msg, void* param) { FrameLookup(frame)->msg.Send(msg, param, nullptr); }
  static void Type(FrameId edit, const std::u16string& text) {
    for (char16_t c : text) {
      FrameMsgChar msg{c, 0, 0};
      Sys(edit, FRAME_MSG_CHAR, &msg);
    }
  }
  static void Key(FrameId frame, uint32_t key) {
    FrameMsgKey msg{key, 0, 0};
    Sys(frame, FRAME_MSG_KEY_DOWN, &msg);
  }
  // Chooses an action on a row's action button.
  static void Choose(FrameId row, uint32_t action) {
    FrameNotifyParent(FrameGetChild(row, GM_FRIENDS_ROW_CHILD_ACTION), GM_CHAR_ACTION_NOTIFY_CHOSEN, action, 0);
  }
  std::vector<std::u16string> LogLines() {
    std::vector<std::u16string> lines;
    int severity = 0;
    while (const wchar* text = LogQueueNext(m_log, &severity))
      if (severity == 2) lines.push_back(text);
    return lines;
  }
  // Friends of the server: added (answer 38 of the server's own change), then
  // their status and character (notice 44).
  static void ServerFriend(uint8_t guid, const char16_t* name, const char16_t* character, uint32_t status,
                           uint32_t list = FRIEND_CATEGORY_FRIEND) {
    Post38(0, list, guid, character, name);
    if (status != FRIEND_STATUS_NONE) Post44(guid, name, character, status);
  }

  std::vector<uint8_t> m_maps;
  FrameId m_game = 0;
  FrameId m_view = 0;
  LogQueue* m_log = nullptr;
};

}  // namespace

namespace {

// The list at creation and as the friend notices arrive: the groups by type
// and status, rows sorted by friend name ignoring case, the character name
// and the map only in the groups other than 1 and 2, the status texts.
TEST_F(GmFriendsTest, RowsFollowTheFriendNoticesIntoTheirGroups) {
  ServerFriend(1, u"bea", u"Bea", 1);       // same name but for case: shown as both
  ServerFriend(2, u"Ann", u"Annie", 2);     // away
  ServerFriend(3, u"Cid", u"Cid", 3);       // busy, same character name
  ServerFriend(4, u"Dan", u"Danny", 0);     // offline
  ServerFriend(5, u"Eve", u"Evil", FRIEND_STATUS_NONE, FRIEND_CATEGORY_IGNORED);
  Post40(u"Ann", 5);
  Post40(u"Dan", 5);
  FriendAdd(u"Kim", u"Kim", FRIEND_CATEGORY_LOCAL_3);
  FriendAdd(u"Lou", u"Lou", FRIEND_CATEGORY_LOCAL_4);
  Open();
  ASSERT_TRUE(Pane());
  EXPECT_EQ(Groups(), (Lines{"0: Ann (Annie) in Lakeside/Away | bea (Bea) | Cid/Busy | +friend",
                             "1: Dan |", "2: Eve | +ignore", "3: Kim |", "4: Lou |"}));
  EXPECT_TRUE(Sends().empty());

  // Status 1 -> 0: the row moves to group 1 and loses its suffixes.
  Post44(2, u"Ann", u"Annie", 0);
  EXPECT_EQ(Groups(), (Lines{"0: bea (Bea) | Cid/Busy | +friend", "1: Ann | Dan |", "2: Eve | +ignore",
                             "3: Kim |", "4: Lou |"}));
  // A status the server should not send lands in group 1, as offline.
  Post44(3, u"Cid", u"Cid", 9);
  EXPECT_EQ(Groups()[1], "1: Ann | Cid | Dan |");
  // Removed by the server.
  Post38(0, FRIEND_CATEGORY_NONE, 4, u"Danny", u"Dan");
  EXPECT_EQ(Groups()[1], "1: Ann | Cid |");
  // The local lists' last rows go: their groups hide.
  FriendRemove(FriendFindByName(u"Kim")->id);
  FriendRemove(FriendFindByName(u"Lou")->id);
  EXPECT_EQ(Groups(), (Lines{"0: bea (Bea) | +friend", "1: Ann | Cid |", "2: Eve | +ignore", "3 hidden",
                             "4 hidden"}));
  EXPECT_TRUE(Sends().empty());
}

// Any status outside 1..3 of a friend is offline; the types pick the others.
TEST_F(GmFriendsTest, GroupOfARecordAsATable) {
  struct Case {
    uint32_t category, status, group;
  };
  const Case cases[] = {{1, 0, 1}, {1, 1, 0}, {1, 2, 0}, {1, 3, 0}, {1, 4, 1}, {1, 9, 1}, {1, 0xFFFFFFFF, 1},
                        {2, 1, 2}, {3, 0, 3}, {4, 2, 4}, {0, 1, GM_FRIENDS_GROUP_NONE},
                        {5, 1, GM_FRIENDS_GROUP_NONE}};
  for (const Case& c : cases) {
    FriendRecord record{};
    record.category = c.category;
    record.status = c.status;
    EXPECT_EQ(GmFriendsGroupOf(record), c.group) << c.category << " " << c.status;
  }
  for (uint32_t group = 0; group < GM_FRIENDS_GROUPS; ++group) {
    FriendRecord record{};
    record.category = GmFriendsGroupCategory(group);
    record.status = group == 1 ? 0 : 1;
    EXPECT_EQ(GmFriendsGroupOf(record), group);
  }
}

// A friend on a map past the constant table shows no location, logged once.
TEST_F(GmFriendsTest, AMapPastTheTableShowsNoLocation) {
  ServerFriend(1, u"Ann", u"Annie", 1);
  Post40(u"Ann", 900);
  Open();
  EXPECT_EQ(Groups()[0], "0: Ann (Annie) | +friend");
  std::vector<std::u16string> lines;
  for (const std::u16string& line : LogLines())
    if (line.find(u"GmFriends") != std::u16string::npos) lines.push_back(line);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find(u"900"), std::u16string::npos);
  Post40(u"Ann", 877);
  EXPECT_EQ(Groups()[0], "0: Ann (Annie) | +friend");
  Post40(u"Ann", 5);
  EXPECT_EQ(Groups()[0], "0: Ann (Annie) in Lakeside | +friend");
}

// The limits: at 100 friends the add-friend edit hides, at 20 ignored people
// the add-ignore edit; one removal shows it again.
TEST_F(GmFriendsTest, TheLimitsHideTheAddEdits) {
  struct Case {
    uint32_t category, limit, group;
    const char* edit;
  };
  const Case cases[] = {{FRIEND_CATEGORY_FRIEND, GM_FRIENDS_MAX_FRIENDS, 1, "+friend"},
                        {FRIEND_CATEGORY_IGNORED, GM_FRIENDS_MAX_IGNORED, 2, "+ignore"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.edit);
    FriendListReset();
    for (uint32_t n = 0; n + 1 < c.limit; ++n) {
      const std::u16string name = u"P" + std::u16string(1, char16_t(u'a' + n / 26)) + char16_t(u'a' + n % 26);
      ServerFriend(uint8_t(n + 1), name.c_str(), name.c_str(), FRIEND_STATUS_NONE, c.category);
    }
    Open();
    const uint32_t editGroup = c.category == FRIEND_CATEGORY_FRIEND ? 0 : 2;
    const FrameId edit = Item(editGroup, c.category == FRIEND_CATEGORY_FRIEND ? GM_FRIENDS_GROUP_ITEM_ADD_FRIEND
                                                                                 : GM_FRIENDS_GROUP_ITEM_ADD_IGNORE);
    const auto editShown = [&] { return Groups()[editGroup].find(c.edit) != std::string::npos; };
    EXPECT_TRUE(editShown());
    ServerFriend(200, u"Last", u"Last", FRIEND_STATUS_NONE, c.category);
    EXPECT_EQ(FriendGetCategoryCount(c.category), c.limit);
    EXPECT_FALSE(editShown());
    EXPECT_FALSE(FrameIsEnabled(edit));
    Post38(0, FRIEND_CATEGORY_NONE, 200, u"Last", u"Last");
    EXPECT_TRUE(editShown());
    EXPECT_TRUE(FrameIsEnabled(edit));
    Close();
    EXPECT_FALSE(Window());
  }
  // With no online friend and no add-friend edit, group 0 hides.
  FriendListReset();
  for (uint32_t n = 0; n < GM_FRIENDS_MAX_FRIENDS; ++n) {
    const std::u16string name = u"Q" + std::u16string(1, char16_t(u'a' + n / 26)) + char16_t(u'a' + n % 26);
    ServerFriend(uint8_t(n + 1), name.c_str(), name.c_str(), 0);
  }
  Open();
  EXPECT_EQ(Groups()[0], "0 hidden");
}

// Adding a name: normalised, the edit waits while the request runs; the
// answer (a new record) empties it, a failure leaves the text; a name the
// list holds as ignored moves instead of being added twice; Escape empties.
TEST_F(GmFriendsTest, AddingNamesFromTheEdits) {
  ServerFriend(7, u"Eve", u"Eve", FRIEND_STATUS_NONE, FRIEND_CATEGORY_IGNORED);
  Open();
  const FrameId addFriend = Item(0, GM_FRIENDS_GROUP_ITEM_ADD_FRIEND);
  const FrameId addIgnore = Item(2, GM_FRIENDS_GROUP_ITEM_ADD_IGNORE);
  ASSERT_TRUE(addFriend && addIgnore);

  FrameSetFocus(addFriend);
  Type(addFriend, u"  aNN   smith ");
  Key(addFriend, kKeyEnter);
  EXPECT_EQ(Sends(), Lines{"add 'Ann Smith' 'Ann Smith' 1"});
  EXPECT_TRUE(CtlEditIsReadOnly(addFriend));
  Key(addFriend, kKeyEnter);  // waits: nothing more is sent
  EXPECT_TRUE(Sends().empty());
  // The server refuses: the text stays for another try.
  Post38(13, 1, 0, u"Ann Smith", u"Ann Smith");
  EXPECT_FALSE(CtlEditIsReadOnly(addFriend));
  EXPECT_EQ(Text(addFriend), u"Ann Smith");
  Key(addFriend, kKeyEnter);
  EXPECT_EQ(Sends(), Lines{"add 'Ann Smith' 'Ann Smith' 1"});
  Post38(0, 1, 9, u"Ann Smith", u"Ann Smith");
  EXPECT_EQ(Text(addFriend), u"");
  EXPECT_FALSE(CtlEditIsReadOnly(addFriend));
  EXPECT_FALSE(FrameHasFocus(addFriend));
  EXPECT_EQ(Groups()[1], "1: Ann Smith |");

  // An ignored name typed into the add-friend edit becomes a friend.
  Type(addFriend, u"eve");
  Key(addFriend, kKeyEnter);
  EXPECT_EQ(Sends(), Lines{"move g7 'Eve' 1"});
  EXPECT_EQ(FriendGetCategoryCount(FRIEND_CATEGORY_FRIEND), 1u);
  Post38(0, 1, 7, u"Eve", u"Eve");
  EXPECT_EQ(Groups(), (Lines{"0: +friend", "1: Ann Smith | Eve |", "2: +ignore", "3 hidden", "4 hidden"}));

  // The add-ignore edit asks for type 2; Escape empties and drops the focus.
  FrameSetFocus(addIgnore);
  Type(addIgnore, u"zed");
  Key(addIgnore, kKeyEscape);
  EXPECT_EQ(Text(addIgnore), u"");
  EXPECT_FALSE(FrameHasFocus(addIgnore));
  Type(addIgnore, u"zed");
  Key(addIgnore, kKeyEnter);
  EXPECT_EQ(Sends(), Lines{"add 'Zed' 'Zed' 2"});
  // An empty edit sends nothing.
  Post38(0, 2, 11, u"Zed", u"Zed");
  Key(addIgnore, kKeyEnter);
  EXPECT_TRUE(Sends().empty());
  EXPECT_EQ(Groups()[2], "2: Zed | +ignore");
}

// A name added to group 3 (no edit of its own: the name reaches the list
// pane as any group's) makes a local record without asking the server.
TEST_F(GmFriendsTest, ANameAddedToGroupThreeIsLocal) {
  Open();
  const char16_t name[] = u"Kim";
  FrameNotifyParent(Group(3), GM_FRIENDS_GROUP_NOTIFY_ADD_NAME, reinterpret_cast<uintptr_t>(name), 0);
  EXPECT_TRUE(Sends().empty());
  const FriendRecord* kim = FriendFindByName(u"Kim");
  ASSERT_TRUE(kim);
  EXPECT_EQ(kim->category, FRIEND_CATEGORY_LOCAL_3);
  EXPECT_EQ(Groups()[3], "3: Kim |");
}

// The actions of the row's button, each offered only where its group allows.
TEST_F(GmFriendsTest, RowActionsAsATable) {
  ServerFriend(1, u"Ann", u"Annie", 1);
  ServerFriend(2, u"Dan", u"Danny", 0);
  ServerFriend(3, u"Eve", u"Evil", FRIEND_STATUS_NONE, FRIEND_CATEGORY_IGNORED);
  FriendAdd(u"Kim", u"Kim", FRIEND_CATEGORY_LOCAL_3);
  struct Case {
    uint32_t group;
    const char16_t* name;
    uint32_t action;
    Lines sends;
    const char* whisper;
  };
  const Case cases[] = {
      {0, u"Ann", 0, {}, "Annie"},
      {0, u"Ann", 1, {}, ""},  // not offered on online friends
      {0, u"Ann", 2, {"move g1 'Ann' 0"}, ""},
      {0, u"Ann", 3, {"move g1 'Ann' 2"}, ""},
      {1, u"Dan", 0, {}, ""},  // offline friends cannot be whispered
      {1, u"Dan", 3, {"move g2 'Dan' 2"}, ""},
      {2, u"Eve", 1, {"move g3 'Eve' 1"}, ""},
      {2, u"Eve", 4, {"move g3 'Eve' 0"}, ""},
      {2, u"Eve", 2, {}, ""},
      {3, u"Kim", 0, {}, "Kim"},
      {3, u"Kim", 2, {}, ""},
  };
  Open();
  std::string whispered;
  const FrameId listener = Parent("listener", 0, 0, 1, 1);
  FrameAddClass(listener, [](const FrameMsgHeader* hdr, void* param, void* reply) -> uintptr_t {
    if (hdr->msgId == GM_FRIENDS_NOTICE_WHISPER && param)
      *reinterpret_cast<std::string*>(FrameGetUserData(hdr->frameId)) = Ascii(static_cast<const wchar*>(param));
    return FrameDefProc(hdr, param, reply);
  }, 0);
  FrameSetUserData(listener, reinterpret_cast<uintptr_t>(&whispered));
  FrameRegisterMessage(listener, GM_FRIENDS_NOTICE_WHISPER);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.group) + " " + std::to_string(c.action));
    whispered.clear();
    const FrameId row = Row(c.group, c.name);
    ASSERT_TRUE(row);
    Choose(row, c.action);
    EXPECT_EQ(Sends(), c.sends);
    EXPECT_EQ(whispered, c.whisper);
  }
  // Action 1 on a local record asks the server for a friend of its names.
  Choose(Row(3, u"Kim"), 1);
  EXPECT_EQ(Sends(), Lines{"add 'Kim' 'Kim' 1"});
  // A double click with the first button whispers where action 0 is offered.
  FrameMsgMouse click{FRAME_MOUSE_BUTTON_LEFT, 1, 1, 1, 1, 1, 0};
  Sys(Row(0, u"Ann"), FRAME_MSG_MOUSE_DOWN, &click);
  EXPECT_EQ(whispered, "Annie");
  whispered.clear();
  Sys(Row(1, u"Dan"), FRAME_MSG_MOUSE_DOWN, &click);
  EXPECT_EQ(whispered, "");
  click.doubleClick = 0;
  Sys(Row(0, u"Ann"), FRAME_MSG_MOUSE_DOWN, &click);
  EXPECT_EQ(whispered, "");
  FrameDestroy(listener);
}

// The friend list emptied without a notice (a new login starts it again)
// leaves rows until the window is rebuilt: their actions find no person and
// do nothing (logged once), and no rename dialog opens.
TEST_F(GmFriendsTest, RowsOfAnEmptiedListDoNothing) {
  ServerFriend(1, u"Ann", u"Annie", 1);
  Open();
  const FrameId row = Row(0, u"Ann");
  ASSERT_TRUE(row);
  FriendListReset();
  for (uint32_t action : {2u, 3u, 5u}) Choose(row, action);
  EXPECT_TRUE(Sends().empty());
  EXPECT_FALSE(FrameGetChild(Group(0), GM_FRIENDS_GROUP_CHILD_RENAME));
  // A new record under the old id (offline: the stale row stays) is another person.
  ServerFriend(2, u"Bob", u"Bob", FRIEND_STATUS_NONE);
  ASSERT_TRUE(FrameIsValid(row));
  ASSERT_EQ(FriendFindByName(u"Bob")->id, 1u);
  Choose(row, 2);
  EXPECT_TRUE(Sends().empty());
  size_t logged = 0;
  for (const std::u16string& line : LogLines()) logged += line.find(u"GmFriends") != std::u16string::npos;
  EXPECT_EQ(logged, 1u);
}

// The rows' name colours by group and under the pointer, and the styles of
// the name text.
TEST_F(GmFriendsTest, RowColoursAndNameStyles) {
  ServerFriend(1, u"Ann", u"Ann", 1);
  ServerFriend(2, u"Dan", u"Dan", 0);
  ServerFriend(3, u"Eve", u"Eve", FRIEND_STATUS_NONE, FRIEND_CATEGORY_IGNORED);
  Open();
  struct Case {
    uint32_t group;
    const char16_t* name;
    uint32_t color;
    uint32_t styles;
  };
  const Case cases[] = {{0, u"Ann", GM_FRIENDS_COLOR_ONLINE, GM_FRIENDS_ROW_NAME_STYLES_WHISPER},
                        {1, u"Dan", GM_FRIENDS_COLOR_OFFLINE, GM_FRIENDS_ROW_NAME_STYLES},
                        {2, u"Eve", GM_FRIENDS_COLOR_OTHER, GM_FRIENDS_ROW_NAME_STYLES}};
  for (const Case& c : cases) {
    const FrameId row = Row(c.group, c.name);
    const FrameId name = FrameGetChild(row, GM_FRIENDS_ROW_CHILD_NAME);
    EXPECT_EQ(CtlTextGetColor(name), c.color);
    EXPECT_EQ(FrameTestStyles(name, c.styles), c.styles);
    Sys(row, FRAME_MSG_MOUSE_OVER, reinterpret_cast<void*>(uintptr_t{1}));
    EXPECT_EQ(CtlTextGetColor(name), GM_FRIENDS_COLOR_HOVER);
    Sys(row, FRAME_MSG_MOUSE_OVER, nullptr);
    EXPECT_EQ(CtlTextGetColor(name), c.color);
  }
}

// The status panel: the current status selected, a choice sets the player's.
TEST_F(GmFriendsTest, TheStatusListSetsThePlayersStatus) {
  FriendTableSetPlayerStatus(2);
  const std::u16string player = TextEncodeParams(GM_FRIENDS_TEXT_LITERAL, TEXT_PARAM_LITERAL_1, u"Rurik", 0);
  CharCliSetPlayerName(player.c_str());
  Open();
  const FrameId name = FrameGetChild(Status(), GM_FRIENDS_STATUS_CHILD_NAME);
  EXPECT_EQ(Decoded(name), "Rurik");
  EXPECT_EQ(CtlTextGetColor(name), GM_FRIENDS_PLAYER_NAME_COLOR);
  CharCliSetPlayerName(nullptr);
  const FrameId list = FrameGetChild(Status(), GM_FRIENDS_STATUS_CHILD_LIST);
  ASSERT_TRUE(list);
  ASSERT_EQ(CtlDropListGetCount(list), FRIEND_STATUSES);
  EXPECT_EQ(CtlDropListGetSelection(list), 2);  // status 2 is the third entry
  for (uint32_t entry = 0; entry < FRIEND_STATUSES; ++entry)
    EXPECT_EQ(CtlDropListGetItemData(list, entry), GM_FRIENDS_STATUS_ORDER[entry]);
  const uint32_t expected[] = {1, 3, 2, 0};
  for (uint32_t entry = 0; entry < FRIEND_STATUSES; ++entry) {
    FrameNotifyParent(list, CTL_DROPLIST_NOTIFY_SELECTED, entry, 0);
    EXPECT_EQ(Sends(), Lines{"status " + std::to_string(expected[entry])});
    EXPECT_EQ(FriendGetPlayerStatus(), expected[entry]);
  }
  FriendTableSetPlayerStatus(FRIEND_STATUS_NONE);
}

// The rename dialog: the name check's marks and texts, the request, the
// server's refusal with its result text, and the success that closes it.
TEST_F(GmFriendsTest, RenameChecksTheNameAndFollowsTheAnswer) {
  ServerFriend(4, u"Ann", u"Annie", 1);
  Open();
  Choose(Row(0, u"Ann"), GM_FRIENDS_ACTION_RENAME);
  Settle();
  const FrameId dialog = FrameGetChild(Group(0), GM_FRIENDS_GROUP_CHILD_RENAME);
  ASSERT_TRUE(dialog);
  const auto child = [&](int32_t code) { return FrameGetChild(dialog, code); };
  const FrameId edit = child(GM_FRIENDS_RENAME_CHILD_NEW);
  EXPECT_EQ(Text(child(GM_FRIENDS_RENAME_CHILD_CURRENT)), u"Ann");
  EXPECT_FALSE(FrameIsEnabled(child(GM_FRIENDS_RENAME_CHILD_OK)));
  EXPECT_TRUE(FrameHasFocus(edit));
  EXPECT_FALSE(FrameIsShown(child(GM_FRIENDS_RENAME_CHILD_ERROR)));

  struct Case {
    std::u16string typed;
    bool ok;
    std::vector<uint32_t> marks;
    std::string error;  // decoded, empty: hidden
  };
  const Case cases[] = {
      {u"Anna", true, {}, ""},
      {u"An\uFFFFa", false, {0, 0, 1, 0}, "Rejected: An?a"},
      {u"grumzik", false, {1, 1, 1, 1, 1, 1, 1}, "Filtered: grumzik"},
      {u"", false, {}, ""},
      {u"Anne", true, {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.typed.begin(), c.typed.end()));
    CtlEditSetText(edit, u"");
    Type(edit, c.typed);
    if (c.typed.empty()) FrameNotifyParent(edit, CTL_EDIT_NOTIFY_CHANGED, 0, 0);
    Settle();
    EXPECT_EQ(FrameIsEnabled(child(GM_FRIENDS_RENAME_CHILD_OK)), c.ok);
    const CtlEdit* state = EditOf(edit);
    std::vector<uint32_t> marks;
    for (uint32_t i = 0; i < state->m_marks.Count(); ++i) marks.push_back(state->m_marks[i]);
    EXPECT_EQ(marks, c.marks);
    const FrameId error = child(GM_FRIENDS_RENAME_CHILD_ERROR);
    EXPECT_EQ(FrameIsShown(error) ? Decoded(error) : "", c.error);
  }

  FrameNotifyParent(child(GM_FRIENDS_RENAME_CHILD_OK), CTL_BTN_NOTIFY_CLICKED, 0, 0);
  EXPECT_EQ(Sends(), Lines{"rename g4 'Anne'"});
  for (int32_t code : {GM_FRIENDS_RENAME_CHILD_NEW, GM_FRIENDS_RENAME_CHILD_OK, GM_FRIENDS_RENAME_CHILD_CANCEL})
    EXPECT_FALSE(FrameIsEnabled(child(code))) << code;

  // Refused: the edit and the cancel button again, the code's text with the name.
  Post39(kRenameRefused, 4, u"Anne");
  Settle();
  EXPECT_TRUE(FrameIsValid(dialog));
  EXPECT_TRUE(FrameIsEnabled(edit));
  EXPECT_TRUE(FrameIsEnabled(child(GM_FRIENDS_RENAME_CHILD_CANCEL)));
  EXPECT_FALSE(FrameIsEnabled(child(GM_FRIENDS_RENAME_CHILD_OK)));
  const FrameId error = child(GM_FRIENDS_RENAME_CHILD_ERROR);
  ASSERT_TRUE(FrameIsShown(error));
  TArray<wchar> coded;
  CtlTextGetCodedText(error, &coded);
  EXPECT_EQ(std::u16string(coded.Data()),
            std::u16string(TextEncodeParams(CommCliGetResultText(kRenameRefused), TEXT_PARAM_LITERAL_1, u"Anne", 0)));
  EXPECT_EQ(CommCliGetResultText(kRenameRefused), kRenameRefusedText);
  EXPECT_EQ(Decoded(error), "Taken: Anne");
  EXPECT_EQ(CtlTextGetColor(error), GM_FRIENDS_COLOR_ERROR);

  // The next change of the name enables the button; success closes the dialog
  // and the row shows the new name.
  Type(edit, u"x");
  EXPECT_TRUE(FrameIsEnabled(child(GM_FRIENDS_RENAME_CHILD_OK)));
  FrameNotifyParent(child(GM_FRIENDS_RENAME_CHILD_OK), CTL_BTN_NOTIFY_CLICKED, 0, 0);
  EXPECT_EQ(Sends(), Lines{"rename g4 'Annex'"});
  Post39(0, 4, u"Annex");
  EXPECT_FALSE(FrameIsValid(dialog));
  EXPECT_EQ(Groups()[0], "0: Annex (Annie) | +friend");
}

// The dialog's OK does nothing once the person is gone; cancel closes it.
TEST_F(GmFriendsTest, RenameOfAPersonWhoLeft) {
  ServerFriend(4, u"Ann", u"Annie", 1);
  Open();
  Choose(Row(0, u"Ann"), GM_FRIENDS_ACTION_RENAME);
  const FrameId dialog = FrameGetChild(Group(0), GM_FRIENDS_GROUP_CHILD_RENAME);
  ASSERT_TRUE(dialog);
  Type(FrameGetChild(dialog, GM_FRIENDS_RENAME_CHILD_NEW), u"Bo");
  Post38(0, FRIEND_CATEGORY_NONE, 4, u"Annie", u"Ann");
  FrameNotifyParent(FrameGetChild(dialog, GM_FRIENDS_RENAME_CHILD_OK), CTL_BTN_NOTIFY_CLICKED, 0, 0);
  EXPECT_TRUE(Sends().empty());
  EXPECT_TRUE(FrameIsEnabled(FrameGetChild(dialog, GM_FRIENDS_RENAME_CHILD_NEW)));
  FrameNotifyParent(FrameGetChild(dialog, GM_FRIENDS_RENAME_CHILD_CANCEL), CTL_BTN_NOTIFY_CLICKED, 0, 0);
  EXPECT_FALSE(FrameIsValid(dialog));
}

// One rename dialog in the whole list: the answer names no request, so a
// second dialog replaces the first, and the answer closes the one left.
TEST_F(GmFriendsTest, OneRenameDialogAtATime) {
  ServerFriend(4, u"Ann", u"Annie", 1);
  ServerFriend(5, u"Eve", u"Eve", FRIEND_STATUS_NONE, FRIEND_CATEGORY_IGNORED);
  Open();
  Choose(Row(0, u"Ann"), GM_FRIENDS_ACTION_RENAME);
  const FrameId first = FrameGetChild(Group(0), GM_FRIENDS_GROUP_CHILD_RENAME);
  ASSERT_TRUE(first);
  Choose(Row(2, u"Eve"), GM_FRIENDS_ACTION_RENAME);
  EXPECT_FALSE(FrameIsValid(first));
  const FrameId second = FrameGetChild(Group(2), GM_FRIENDS_GROUP_CHILD_RENAME);
  ASSERT_TRUE(second);
  EXPECT_EQ(Text(FrameGetChild(second, GM_FRIENDS_RENAME_CHILD_CURRENT)), u"Eve");
  Post39(0, 5, u"Evelyn");
  EXPECT_FALSE(FrameIsValid(second));
  EXPECT_EQ(Groups()[2], "2: Evelyn | +ignore");
}

// The re-authentication prompt stands in while the connection is not usable;
// the login state's notice swaps the panes.
TEST_F(GmFriendsTest, TheReauthenticationPaneAndTheSwap) {
  ServerFriend(1, u"Ann", u"Ann", 1);
  g_available = false;
  const FrameId window = Open();
  ASSERT_TRUE(window);
  EXPECT_FALSE(FrameGetChild(window, GM_FRIENDS_CHILD_LIST));
  const FrameId prompt = FrameGetChild(window, GM_FRIENDS_CHILD_REAUTH);
  ASSERT_TRUE(prompt);
  EXPECT_TRUE(FrameHasClass(prompt, UiReauthPromptProc));

  const auto post = [](uint32_t code, uint32_t value) {
    FrameMsgPostedData posted{{code, 0, 4}, &value};
    CMsg::Broadcast(FRAME_MSG_POSTED_DATA, &posted, nullptr);
  };
  post(GC_NOTICE_GREETING, 1);  // another kind: nothing
  EXPECT_TRUE(FrameIsValid(prompt));
  post(GC_NOTICE_LOGIN_STATE, 1);
  EXPECT_FALSE(FrameIsValid(prompt));
  EXPECT_FALSE(FrameGetChild(window, GM_FRIENDS_CHILD_REAUTH));
  ASSERT_TRUE(Pane());
  EXPECT_EQ(Groups()[0], "0: Ann | +friend");
  post(GC_NOTICE_LOGIN_STATE, 0);
  EXPECT_FALSE(Pane());
  EXPECT_TRUE(FrameGetChild(window, GM_FRIENDS_CHILD_REAUTH));
}

// The expanded mask outlives the window: a collapsed group stays collapsed
// when the window opens again, until the game UI context starts anew.
TEST_F(GmFriendsTest, CollapsedGroupsStayCollapsed) {
  ServerFriend(1, u"Ann", u"Ann", 1);
  ServerFriend(2, u"Dan", u"Dan", 0);
  Open();
  EXPECT_EQ(GmFriendsGetExpanded(), GM_FRIENDS_EXPANDED_ALL);
  FrameNotifyParent(Item(0, GM_FRIENDS_GROUP_ITEM_HEADER), UI_CTL_GROUPHEADER_NOTIFY_TOGGLED, 0, 0);
  EXPECT_EQ(GmFriendsGetExpanded(), GM_FRIENDS_EXPANDED_ALL & ~1u);
  const auto rowsShown = [&](uint32_t group) {
    return Shown(FrameGetChild(Group(group), 0), Rows(group));
  };
  const auto editShown = [&] { return Shown(FrameGetChild(Group(0), 0), Item(0, GM_FRIENDS_GROUP_ITEM_ADD_FRIEND)); };
  EXPECT_FALSE(rowsShown(0));
  EXPECT_FALSE(editShown());
  EXPECT_TRUE(rowsShown(1));
  Close();
  Open();
  EXPECT_FALSE(rowsShown(0));
  EXPECT_FALSE(UiCtlGroupHeaderIsOpen(Item(0, GM_FRIENDS_GROUP_ITEM_HEADER)));
  FrameNotifyParent(Item(0, GM_FRIENDS_GROUP_ITEM_HEADER), UI_CTL_GROUPHEADER_NOTIFY_TOGGLED, 1, 0);
  EXPECT_TRUE(rowsShown(0));
  EXPECT_TRUE(editShown());
  FrameNotifyParent(Item(1, GM_FRIENDS_GROUP_ITEM_HEADER), UI_CTL_GROUPHEADER_NOTIFY_TOGGLED, 0, 0);
  Close();
  GmContextDestroy();
  GmContextCreate();
  EXPECT_EQ(GmFriendsGetExpanded(), GM_FRIENDS_EXPANDED_ALL);
}

// One window at a time.
TEST_F(GmFriendsTest, ASecondWindowIsFatal) {
  Open();
  EXPECT_EQ(GmFriendsInstanceCount(), 1u);
  EXPECT_DEATH(FrameCreate(m_game, 0, 77, GmFriendsFrameProc, 0, nullptr), "");
  Close();
  EXPECT_EQ(GmFriendsInstanceCount(), 0u);
}

}  // namespace
