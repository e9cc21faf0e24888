// A floating window of the game view drawn for real over the Direct3D 9 back
// end and compared with its golden per route: the "Friends" row opened by the
// opener inside the product dialog frame with the row's title and the name of
// the key bound to its key action as hot-key text, placed and sized from its
// window preference: the status panel and the groups of online, offline and
// ignored people (the friend list as the authentication server fills it; the
// list counts as available through a wrapper of the connection API's answer).
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "engine/frame/frameint.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frkeyremap.h"
#include "engine/frame/frnonclient.h"
#include "engine/frame/frrect.h"
#include "engine/text/text.h"
#include "engine/text/text_testutil.h"
#include "krz/const/constdata.h"
#include "krz/const/constfmt.h"
#include "krz/char/charcli.h"
#include "krz/friend/friendcli.h"
#include "krz/friend/friendtable.h"
#include "krz/net/cli/gcapi.h"
#include "krz/net/cli/gcresults.h"
#include "krz/ui/game/gmfriends.h"
#include "krz/mission/cli/msclipriv.h"
#include "krz/pref/prapi.h"
#include "krz/ui/controls/uictl_pixel_testutil.h"
#include "krz/ui/controls/uictlbtnexpand.h"
#include "krz/ui/controls/uictleditbox.h"
#include "krz/ui/game/gmagentstatus_pixel_testutil.h"
#include "krz/ui/game/gmchat_testutil.h"
#include "krz/ui/game/gmcontext.h"
#include "krz/ui/game/gmview.h"
#include "krz/ui/game/gmviewdialogs.h"
#include "krz/ui/game/gmviewrender.h"
#include "platform/d3d9/testlib/golden.h"
#include "testing/testdir.h"

extern "C" {
bool __wrap__Z26GcApiIsFriendListAvailablev() { return true; }
}  // extern "C"

namespace {

constexpr uint32_t kFriendsRow = 13;
constexpr uint32_t kFriendsKeyAction = 185;
constexpr uint32_t kFriendsTitle = 1343;
constexpr uint32_t kFriendsPref = 58;
// The key bound to the friends' key action: a key with no character of its
// own, named by its key-name text.
constexpr uint32_t kKey = 50;
// The window's place in its preference (left, bottom, right, top).
constexpr float kLeft = 300, kBottom = 160, kRight = 600, kTop = 560;

// Map 5's name text.
constexpr uint32_t kMapName = 40001;
constexpr unsigned kMapWordName = 29;

// A friend as the authentication server reports it: added to a list, then
// its status and character.
void ServerFriend(uint8_t guid, const char16_t* name, const char16_t* character, uint32_t list,
                  uint32_t status) {
  GcResultAddFriend added{};
  added.list = list;
  added.id[0] = guid;
  GcNoticeFriendStatus now{};
  now.id[0] = guid;
  now.status = status;
  for (unsigned n = 0; n < 19 && name[n]; ++n) added.friendName[n] = now.friendName[n] = name[n];
  for (unsigned n = 0; n < 19 && character[n]; ++n)
    added.characterName[n] = now.characterName[n] = character[n];
  FriendOnPosted(GC_RESULT_CODE_ADD_FRIEND, &added, sizeof added);
  if (list == FRIEND_CATEGORY_FRIEND) FriendOnPosted(GC_NOTICE_CODE44, &now, sizeof now);
}

uintptr_t GameProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return FrameDefProc(hdr, param, reply);
}
uint32_t NoKeyChar(uint32_t) { return 0; }

class GmViewDialogsPixel : public UiCtlPixelFixture {
 protected:
  // The art the game view loads whether or not it is drawn (as the game
  // view's other pixel tests): the skill icons' overlays, the download
  // indicator and the texts over agents.
  void WriteArt() override {
    UiCtlPixelFixture::WriteArt();
    // The HUD's chat window.
    for (const GmChatTestArt& art : GmChatTestArtFiles())
      Write(art.fileId, UiPixelDds({art.width, art.height}, [](uint32_t, uint32_t) { return 0xFF808080u; }));
    const auto grey = [](uint32_t, uint32_t) { return 0xFF808080u; };
    Write(104946, UiPixelDds({256, 128}, grey));
    for (uint32_t fileId : {277147u, 8976u}) Write(fileId, UiPixelDds({16, 16}, grey));
    for (uint32_t fileId : {265565u, 265566u, 265567u, 265568u, 265569u, 144538u})
      Write(fileId, UiPixelDds({128, 128}, grey));
    Write(9125, UiPixelDds({16, 16}, grey));
    // The HUD's health and energy bars and the target window.
    for (const auto& [fileId, dds] : GmAgentStatusHudTestArt()) Write(fileId, dds);    // The friends window's group headers' expand buttons and its edits (over
    // the chat art's grey ones: the edits show in the window).
    Write(UI_CTL_ART_BTN_EXPAND,
          UiCtlPixelStripArt({32, 32}, 16, {0xFF607080u, 0xFF8090A0u, 0xFFC0A040u, 0xFFE0C060u}));
    Write(UI_CTL_EDIT_ART_BACKGROUND, UiPixelFrameArt({32, 16}, 2, 0xFF808890u, 0xE0182028u));
    Write(UI_CTL_EDIT_ART_BACKGROUND_FOCUSED, UiPixelFrameArt({32, 16}, 2, 0xFFC0C8D0u, 0xE0202838u));
  }
  void SetUp() override {
    UiCtlPixelFixture::SetUp();
    // The world's model lists of an earlier game view (the world golden) name
    // models of a device gone with its test: this view draws no world.
    GmViewRenderResetForTest();
    ConstKeySetCharSource(NoKeyChar);
    UiPixelInstallStrings(TestMakeDir("gmviewdialogs_pixel_strings"),
                          {{kFriendsTitle, u"Friends"},
                           {ConstKeyNameGet(kKey), u"F7"},
                           {GM_FRIENDS_TEXT_LITERAL, kSlotTag[7]},
                           {GM_FRIENDS_TEXT_NAME_AND_CHARACTER, kSlotTag[7] + u" (" + kSlotTag[8] + u")"},
                           {GM_FRIENDS_TEXT_LOCATION, u" - " + kSlotTag[7]},
                           {kMapName, u"Lakeside"},
                           {GM_FRIENDS_TEXT_GROUP_ONLINE, u"Online"},
                           {GM_FRIENDS_TEXT_GROUP_OFFLINE, u"Offline"},
                           {GM_FRIENDS_TEXT_GROUP_IGNORED, u"Ignored"},
                           {GM_FRIENDS_TEXT_STATUS_LABEL, u"My status:"},
                           {GM_FRIENDS_TEXT_STATUS_2, u"Away"},
                           {GM_FRIENDS_TEXT_HINT_FRIEND, u"Add a friend"},
                           {GM_FRIENDS_TEXT_HINT_IGNORE, u"Ignore someone"},
                           {GM_FRIENDS_STATUS_TEXT[0], u"Online"},
                           {GM_FRIENDS_STATUS_TEXT[1], u"Busy"},
                           {GM_FRIENDS_STATUS_TEXT[2], u"Away"},
                           {GM_FRIENDS_STATUS_TEXT[3], u"Offline"}});
    FrameGetKeyRemapTable(FRAME_KEY_REMAP_COUNT, m_savedKeys);
    uint32_t table[FRAME_KEY_REMAP_COUNT] = {};
    table[kKey] = kFriendsKeyAction;
    FrameSetKeyRemapTable(FRAME_KEY_REMAP_COUNT, table);
    m_maps.assign(size_t{CONST_MISSION_MAPS} * CONST_MISSION_CLIENT_BYTES, 0);
    std::memcpy(&m_maps[5 * CONST_MISSION_CLIENT_BYTES + 4 * kMapWordName], &kMapName, 4);
    ConstDataOverrideForTest(CONST_TABLE_MISSION_CLIENT, m_maps.data());
    MissionCliContext* mission = MissionCliGetContext();
    mission->map = 0;
    mission->mapId = mission->ownMapId = 10;
    GmContextCreate();
    m_game = FrameCreate(0, 0, 2, GameProc, 0, u"Game");
    FrameSetRect(m_game, {0, 0}, {float(kWidth), float(kHeight)});
    m_view = FrameCreate(m_game, 0x80, 6, GmViewFrameProc, 0, nullptr);
    FrameSetLayer(m_view, -1);
  }
  void TearDown() override {
    if (m_game) FrameDestroy(m_game);
    FriendListReset();
    FriendTableSetPlayerStatus(FRIEND_STATUS_NONE);
    CharCliSetPlayerName(nullptr);
    GmContextDestroy();
    ConstDataOverrideForTest(CONST_TABLE_MISSION_CLIENT, nullptr);
    FrameSetKeyRemapTable(FRAME_KEY_REMAP_COUNT, m_savedKeys);
    ConstKeySetCharSource(nullptr);
    UiCtlPixelFixture::TearDown();
  }
  std::vector<uint8_t> m_maps;
  uint32_t m_savedKeys[FRAME_KEY_REMAP_COUNT] = {};
  FrameId m_game = 0;
  FrameId m_view = 0;
};

TEST_F(GmViewDialogsPixel, TheFriendsWindow) {
  // Its placement in the window preference, as a moved window leaves it.
  PrefWindowPlacement placement = {};
  PrefWindowSetFromLayout(kFriendsPref, PrefWindowLayout{0x2 | 0x4, {kLeft, kBottom, kRight, kTop}},
                          &placement);
  PrefSetWindow(kFriendsPref, placement);
  // The player, the own status and the list: two online friends (one away
  // on a known map), one offline, one ignored person.
  const std::u16string player = TextEncodeParams(GM_FRIENDS_TEXT_LITERAL, TEXT_PARAM_LITERAL_1, u"Rurik Stone", 0);
  CharCliSetPlayerName(player.c_str());
  FriendListReset();
  FriendTableSetPlayerStatus(1);
  ServerFriend(1, u"Ann", u"Annie Lake", FRIEND_CATEGORY_FRIEND, 2);
  ServerFriend(2, u"Bob", u"Bob", FRIEND_CATEGORY_FRIEND, 1);
  ServerFriend(3, u"Dan", u"Danny", FRIEND_CATEGORY_FRIEND, 0);
  ServerFriend(4, u"Eve", u"Eve", FRIEND_CATEGORY_IGNORED, 0);
  GcNoticeFriendMap map{};
  map.name[0] = u'A', map.name[1] = u'n', map.name[2] = u'n';
  map.mapId = 5;
  FriendOnPosted(GC_NOTICE_CODE40, &map, sizeof map);
  const FrameId friends = GmViewShowFloatingDialog(m_view, kFriendsRow, true, 0);
  ASSERT_TRUE(friends);
  // Only the window: the HUD windows' art is not in the test archive.
  std::vector<FrameId> others;
  for (FrameId c = FrameGetRelative(m_view, FRAME_REL_FIRST_CHILD, 0); c;
       c = FrameGetRelative(m_view, FRAME_REL_NEXT_SIBLING, c))
    if (c != friends) others.push_back(c);
  for (FrameId c : others) FrameDestroy(c);
  ASSERT_TRUE(TextPumpUntilSettled([&] { FrRectLayoutPass(); }));
  ASSERT_TRUE(*FrameGetTitle(friends));
  ASSERT_TRUE(*FrameGetHotkeyText(friends));
  const FrameRect r = FrameLookup(friends)->rect.frame;
  EXPECT_EQ(r.x0, kLeft);
  EXPECT_EQ(r.x1 - r.x0, kRight - kLeft);
  EXPECT_EQ(r.y1 - r.y0, kTop - kBottom);
  const float x = r.x0 - 8, y = r.y0 - 8, w = r.x1 - r.x0 + 16, h = r.y1 - r.y0 + 24;
  const std::vector<uint8_t> rgba = Draw(x, y, w, h);
  EXPECT_EQ(GoldenCheck(KRZ_UI_GAME_GOLDEN_DIR, d3d9::testing::RouteKey(), "friends_window", rgba,
                        uint32_t(w), uint32_t(h)),
            "");
}

}  // namespace
