// The URL button and the web link: the page each opens, the wiki page texts,
// guild names kept inside the escaped page text, the tool tip's text and the
// bounds' assertions.
#include "krz/ui/controls/uictlurl.h"
#include "krz/ui/controls/uictlweblink.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/rtl/array.h"
#include "base/services/url.h"
#include "engine/controls/ctltextbtn.h"
#include "engine/frame/frameint.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frtip.h"
#include "engine/frame/frtip_test_seams.h"
#include "engine/text/text.h"
#include "krz/const/constdata.h"
#include "krz/ui/controls/uictlshell_testutil.h"
#include "krz/ui/uigame_testfakes.h"
#include "krz/ui/uitip.h"

namespace {

// Expected addresses come from the same lookup the controls use, so the tests hold no copy of the
// address table.
std::string Url(unsigned urlId) {
  char out[256];
  UrlGet(urlId, sizeof(out), out);
  return out;
}

// Drives a web link the way a player does: a message sets the link, a click on its child button
// opens it, and the launched address is what gets compared.
class UiCtlUrl : public UiCtlShellFixture {
 protected:
  FrameId Link() { return Ctl("link", UiCtlWebLinkProc, 0, 0, 10, 10, 200, 20); }
  std::string Open(FrameId link) {
    CtlTextBtnClick(FrameGetChild(link, UI_CTL_WEBLINK_CHILD_BUTTON));
    const std::vector<std::string> launched = Launched();
    // Any count other than one launch comes back as text such as "<0>" or "<2>", which fails the
    // comparison and shows the count in the failure.
    return launched.size() == 1 ? launched[0] : "<" + std::to_string(launched.size()) + ">";
  }
  static void Send(FrameId link, uint32_t msg, uint32_t value) { FrameSendMessage(link, msg, &value, nullptr); }
};

TEST_F(UiCtlUrl, EachRowOpensItsPage) {
  // The ids are written out again here rather than read from the control's table, so a changed or
  // moved row fails the test.
  const uint32_t urlIds[UI_CTL_URL_ROWS] = {26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 4,  8,
                                            17, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51};
  for (uint32_t row = 0; row < UI_CTL_URL_ROWS; ++row) {
    SCOPED_TRACE(row);
    const FrameId b = Ctl("url", UiCtlUrlProc, 0, row, 10, 10, 100, 20);
    // Creating the button may have recorded calls of its own; from here the list holds what the
    // click causes, and comparing the whole list also catches a second launch.
    g_game.calls.clear();
    CtlTextBtnClick(b);
    EXPECT_EQ(g_game.calls, std::vector<std::string>{"UiLaunchUrl " + std::to_string(urlIds[row])});
    FrameDestroy(b);
  }
  // Changing the row changes the page.
  const FrameId b = Ctl("url", UiCtlUrlProc, 0, 0, 10, 10, 100, 20);
  // Row 12 of the table is URL id 8, while the button was created with row 0, id 26; a click still
  // reading the old row would launch 26.
  const uint32_t row = 12;
  FrameSendMessage(b, UI_CTL_URL_MSG_SET_ROW, const_cast<uint32_t*>(&row), nullptr);
  g_game.calls.clear();
  CtlTextBtnClick(b);
  EXPECT_EQ(g_game.calls, std::vector<std::string>{"UiLaunchUrl 8"});
}

// Each row's caption is the coded text of its row: handed to the text
// button as its create parameter, and set again by message 81.
std::vector<std::u16string> s_captions;
// Sits above the URL button's class and notes each caption set on the frame, then passes the
// message on so the text button still takes it.
uintptr_t CaptionRecorder(const FrameMsgHeader* hdr, void* param, void* reply) {
  // The parameter points to a pointer to the text. The text is copied, because the control's
  // caption buffer is overwritten by the next caption.
  if (hdr->msgId == CTL_TEXTBTN_MSG_SET_TEXT && param) s_captions.emplace_back(*static_cast<const wchar* const*>(param));
  return FrameDefProc(hdr, param, reply);
}

TEST_F(UiCtlUrl, EachRowShowsItsCaption) {
  const uint32_t textIds[UI_CTL_URL_ROWS] = {40153, 13,    14,    16,    15,    40153, 13,
                                             89069, 16,    15,    15,    12,    31412, 59044,
                                             87515, 87516, 87517, 87518, 87519, 87520, 87521,
                                             87522, 87523, 87524, 87524, 87523};
  for (uint32_t row = 0; row < UI_CTL_URL_ROWS; ++row) {
    SCOPED_TRACE(row);
    EXPECT_EQ(UiCtlUrlGetInfo(row).textId, textIds[row]);
    uint32_t styles = 0;
    FrameProc base = nullptr;
    uint32_t flags = 0;
    uintptr_t baseParam = row;
    FrameClassInfo info{0, &styles, row, &base, &flags, &baseParam};
    // A hand-made header with no frame and no per-frame word is enough for the class-info message,
    // which reads nothing but the message id and the class info. This shows the caption as the
    // base class would receive it.
    const FrameMsgHeader hdr{0, FRAME_MSG_CLASS_INFO, nullptr, 0, 0, 0};
    UiCtlUrlProc(&hdr, &info, nullptr);
    EXPECT_EQ(base, CtlTextBtnProc);
    ASSERT_NE(baseParam, 0u);
    EXPECT_EQ(std::u16string(reinterpret_cast<const wchar*>(baseParam)), std::u16string(TextEncode(textIds[row])));
  }
  const FrameId b = Ctl("url", UiCtlUrlProc, 0, 0, 10, 10, 100, 20);
  // The recorder is added after creation, and the list is cleared before the row changes, so the
  // one recorded caption must come from the message. Row 13 carries text 59044.
  FrameAddClass(b, CaptionRecorder, 0);
  s_captions.clear();
  const uint32_t row = 13;
  FrameSendMessage(b, UI_CTL_URL_MSG_SET_ROW, const_cast<uint32_t*>(&row), nullptr);
  EXPECT_EQ(s_captions, std::vector<std::u16string>{TextEncode(59044)});
}

// The web link's tool tip on its button: text 8 with the shown address as a
// literal parameter, in a tip frame of style 0x2000; made again for a new
// page and on a language change.
TEST_F(UiCtlUrl, WebLinkToolTipOnTheButton) {
  const FrameId link = Link();
  const FrameId button = FrameGetChild(link, UI_CTL_WEBLINK_CHILD_BUTTON);
  ASSERT_TRUE(button);
  // Reads the tip back from the button as it is now; a button without a tip yields "(none)", which
  // makes the later comparisons fail with a readable value.
  const auto tip = [button]() -> std::u16string {
    FrTipForTest t{};
    if (!FrTipGetForTest(button, &t)) return u"(none)";
    EXPECT_EQ(t.styles, 0x2000u);
    EXPECT_EQ(t.proc, UiTipTextProc);
    const auto* coded = static_cast<const wchar*>(t.param);
    EXPECT_EQ(t.bytes, (StrLen(coded) + 1) * sizeof(wchar));  // copied with its terminator
    return coded;
  };
  // Encodes the shown address just as the link does, so the comparison covers the text id and the
  // literal parameter together. The result is copied into a string at once, before another encode
  // can reuse the scratch text.
  const auto expected = [](const char16_t* shown) {
    return std::u16string(TextEncodeParams(8, uint32_t(TEXT_PARAM_LITERAL_1), shown, 0u));
  };
  // A wiki page shows the host only.
  Send(link, UI_CTL_WEBLINK_MSG_SET_QUEST, 12);
  EXPECT_EQ(tip(), expected(u"wiki.test.example"));
  // Another address shows whole, without "http://".
  const uint32_t urlId = 4;
  char address[256];
  UrlGet(urlId, sizeof(address), address);
  // The same link switches from a quest to a plain URL, so this also checks that setting a link
  // replaces the tip made for the one before.
  Send(link, UI_CTL_WEBLINK_MSG_SET_URL, urlId);
  char shown[256];
  UiCtlWebLinkTipText(address, shown, sizeof(shown));
  EXPECT_EQ(std::string(shown).find("http://"), std::string::npos);
  const std::string s(shown);
  EXPECT_EQ(tip(), expected(std::u16string(s.begin(), s.end()).c_str()));
  // Message 64 builds it again (a changed tip record shows the rebuild).
  FrameSetTip(button, 0x2000, UiTipTextProc, u"", sizeof(wchar));
  FrameMsgLanguage language{};
  // The language message goes straight to the link frame, whose handler rebuilds the tip from the
  // type and value it still holds. The expected text is therefore the same as before the tip was
  // replaced.
  FrameLookup(link)->msg.Send(FRAME_MSG_LANGUAGE, &language, nullptr);
  EXPECT_EQ(tip(), expected(std::u16string(s.begin(), s.end()).c_str()));
}

TEST_F(UiCtlUrl, WebLinkPageTexts) {
  const std::string wiki = std::string(UI_CTL_TEST_WIKI) + "/wiki/";
  const FrameId link = Link();
  // The first link: URL id 4's own address.
  EXPECT_EQ(Open(link), Url(4));
  struct Case {
    uint32_t msg, value, kind;
    std::string page;
  };
  // Map 1 is not an explorable area; find one that is, and one that is not.
  const Case cases[] = {
      {UI_CTL_WEBLINK_MSG_SET_URL, 17, 0, ""},
      {UI_CTL_WEBLINK_MSG_SET_QUEST, 12, 0, "Game_link:Quest_12"},
      {UI_CTL_WEBLINK_MSG_SET_SKILL, 3432, 0, "Game_link:Skill_3432"},
      {UI_CTL_WEBLINK_MSG_SET_PROFESSION, 3, 0, "Game_link:Skills_for_profession_3"},
  };
  // One link goes through all the cases in turn, so each page must come from the newest message
  // alone. Skill 3432 sits just below 3433, the value the bounds test expects to be refused.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.msg);
    Send(link, c.msg, c.value);
    EXPECT_EQ(Open(link), c.page.empty() ? Url(c.value) : wiki + c.page);
  }
}

TEST_F(UiCtlUrl, MapPagesFollowTheRecordKind) {
  const std::string wiki = std::string(UI_CTL_TEST_WIKI) + "/wiki/";
  const FrameId link = Link();
  // Map 5 an explorable area (location kind 2), map 6 a mission (kind 19).
  std::vector<uint8_t> records(size_t(CONST_MISSION_MAPS) * CONST_MISSION_CLIENT_BYTES);
  const uint32_t explorable = 5, other = 6, kinds[2] = {2, 19};
  // The kind is the four bytes at offset 12 of a map's record, the same place the link reads it
  // from. Map 5's kind therefore lands at 5 times the record size plus 12.
  std::memcpy(&records[explorable * CONST_MISSION_CLIENT_BYTES + 12], &kinds[0], 4);
  std::memcpy(&records[other * CONST_MISSION_CLIENT_BYTES + 12], &kinds[1], 4);
  // The records must be in place before the first map message, because setting a map builds the
  // address for the tip at once.
  ConstDataOverrideForTest(CONST_TABLE_MISSION_CLIENT, records.data());
  struct Case {
    uint32_t map, mapKind;
    std::string page;
  };
  // With map kind 0 the record is not consulted and both maps give an outpost page. With map kind
  // 1 the record decides: kind 2 gives the explorable page and kind 19 the mission page.
  const Case cases[] = {
      {explorable, 0, "Game_link:Outpost_" + std::to_string(explorable)},
      {other, 0, "Game_link:Outpost_" + std::to_string(other)},
      {explorable, 1, "Game_link:Explorable_" + std::to_string(explorable)},
      {other, 1, "Game_link:Mission_" + std::to_string(other)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    UiCtlWebLinkMap m{c.map, c.mapKind};
    FrameSendMessage(link, UI_CTL_WEBLINK_MSG_SET_MAP, &m, nullptr);
    EXPECT_EQ(Open(link), wiki + c.page);
  }
  // Puts the real table back before the local records go out of scope.
  ConstDataOverrideForTest(CONST_TABLE_MISSION_CLIENT, nullptr);
}

TEST_F(UiCtlUrl, GuildNamesStayInsideThePageText) {
  const std::string wiki = std::string(UI_CTL_TEST_WIKI) + "/wiki/";
  const FrameId link = Link();
  struct Case {
    std::u16string name;
    std::string page;
  };
  // Spaces become underscores before escaping, so they stay readable. The accented letter is two
  // bytes in UTF-8 and gives two escapes, %C3%A9. Dots and slashes are escaped as well, which
  // keeps "../" from acting as a path step.
  const Case cases[] = {
      {u"Two Words", "Guild:Two_Words"},
      {u"a&b=c/?#\u00e9", "Guild:a%26b%3Dc%2F%3F%23%C3%A9"},
      {u"../../evil.example/x", "Guild:%2E%2E%2F%2E%2E%2Fevil%2Eexample%2Fx"},
      {u"x@host:80\\", "Guild:x%40host%3A80%5C"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    FrameSendMessage(link, UI_CTL_WEBLINK_MSG_SET_GUILD, const_cast<char16_t*>(c.name.c_str()), nullptr);
    EXPECT_EQ(Open(link), wiki + c.page);
  }
  // A name longer than the page text is cut between escapes, never inside one.
  std::u16string longName(300, u'/');
  FrameSendMessage(link, UI_CTL_WEBLINK_MSG_SET_GUILD, longName.data(), nullptr);
  const std::string opened = Open(link);
  ASSERT_EQ(opened.rfind(wiki + "Guild:%2F", 0), 0u) << opened;
  // The 6 is the length of "Guild:". Each slash turns into the three characters %2F, so what
  // follows the prefix must divide by 3; a remainder would mean an escape was cut.
  EXPECT_EQ((opened.size() - (wiki.size() + 6)) % 3, 0u) << opened;
  // Switching to another type forgets the name.
  Send(link, UI_CTL_WEBLINK_MSG_SET_QUEST, 1);
  EXPECT_EQ(Open(link), wiki + "Game_link:Quest_1");
}

TEST_F(UiCtlUrl, TipTexts) {
  struct Case {
    const char* address;
    const char* tip;
  };
  // The scheme is dropped whatever its letter case. Wiki addresses then lose their path, other
  // addresses keep path and trailing slash, and an address with another scheme such as ftp stays
  // whole.
  const Case cases[] = {
      {"http://wiki.test.example/wiki/Guild:A", "wiki.test.example"},
      {"HTTP://wiki.test.example/wiki/X", "wiki.test.example"},
      {"https://wiki.test.example/wiki/X", "wiki.test.example"},
      {"http://www.example.com/support/page", "www.example.com/support/page"},
      {"https://account.example.com/", "account.example.com/"},
      {"ftp://other.example/", "ftp://other.example/"},
  };
  for (const Case& c : cases) {
    char out[256];
    UiCtlWebLinkTipText(c.address, out, sizeof(out));
    EXPECT_STREQ(out, c.tip) << c.address;
  }
}

TEST_F(UiCtlUrl, CaptionAndPageFlag) {
  const FrameId link = Link();
  uint32_t hasPage = 0;
  FrameSendMessage(link, UI_CTL_WEBLINK_MSG_HAS_PAGE, &hasPage, nullptr);
  EXPECT_EQ(hasPage, 1u);
  TArray<wchar> caption;
  caption.Add(u'x');
  FrameSendMessage(link, UI_CTL_WEBLINK_MSG_GET_CAPTION, &caption, nullptr);
  ASSERT_GE(caption.Count(), 1u);
  // The handler copies the caption up to and including its terminator, so the array has at least
  // one element even when the caption has no characters.
  EXPECT_EQ(caption[caption.Count() - 1], 0);
}

using UiCtlUrlDeathTest = UiCtlUrl;

TEST_F(UiCtlUrlDeathTest, EveryBoundAsserts) {
  // In this style googletest runs the test binary again for each death check instead of just
  // forking, which suits a process that may have other threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    uint32_t msg, value;
    const char* text;
  };
  // Each value lies just outside its range, at the lower end for URL id 0 and at the upper end for
  // the rest.
  const Case cases[] = {
      {UI_CTL_WEBLINK_MSG_SET_URL, 0, "urlId != URL_ID_NONE"},
      {UI_CTL_WEBLINK_MSG_SET_URL, 52, "urlId < URL_IDS"},
      {UI_CTL_WEBLINK_MSG_SET_QUEST, 1440, "challengeId < CHALLENGES"},
      {UI_CTL_WEBLINK_MSG_SET_SKILL, 3433, "skillId < SKILLS"},
      {UI_CTL_WEBLINK_MSG_SET_PROFESSION, 11, "professionId < CHAR_PROFESSIONS"},
  };
  const FrameId link = Link();
  // The assertion ends the child process with exit code 1. The link in this process is untouched,
  // so one link serves all the cases.
  for (const Case& c : cases) EXPECT_EXIT(Send(link, c.msg, c.value), testing::ExitedWithCode(1), "") << c.text;
  // Each record breaks one bound and keeps the other field in range: map 877 with kind 0, then map
  // 1 with kind 2.
  UiCtlWebLinkMap badMap{877, 0}, badKind{1, 2};
  EXPECT_EXIT(FrameSendMessage(link, UI_CTL_WEBLINK_MSG_SET_MAP, &badMap, nullptr), testing::ExitedWithCode(1), "") << "msg.missionId < MISSIONS";
  EXPECT_EXIT(FrameSendMessage(link, UI_CTL_WEBLINK_MSG_SET_MAP, &badKind, nullptr), testing::ExitedWithCode(1), "") << "msg.missionMap < MISSION_MAPS";
  EXPECT_EXIT(FrameSendMessage(link, UI_CTL_WEBLINK_MSG_SET_GUILD, nullptr, nullptr), testing::ExitedWithCode(1), "") << "guildName";
  wchar empty[] = {0};
  EXPECT_EXIT(FrameSendMessage(link, UI_CTL_WEBLINK_MSG_SET_GUILD, empty, nullptr), testing::ExitedWithCode(1), "") << "guildName\\[0\\]";
  // The row is checked as early as the class-info message, so creating the frame is already enough
  // to assert.
  EXPECT_EXIT(Ctl("url", UiCtlUrlProc, 0, UI_CTL_URL_ROWS, 0, 0, 10, 10), testing::ExitedWithCode(1), "") << "url < arrsize";
  const FrameId b = Ctl("url", UiCtlUrlProc, 0, 0, 10, 10, 100, 20);
  // The button starts on valid row 0, so the assertion here comes from the set-row message: 26
  // rows make 25 the last valid one.
  uint32_t row = UI_CTL_URL_ROWS;
  EXPECT_EXIT(FrameSendMessage(b, UI_CTL_URL_MSG_SET_ROW, &row, nullptr), testing::ExitedWithCode(1), "") << "url < arrsize";
}

}  // namespace
