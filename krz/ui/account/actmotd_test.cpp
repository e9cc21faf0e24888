// The message-of-the-day panel: the player's mask, the flag tokens, the dated
// and weekly announcements and the panel over hand-written files 10 at a
// fixed UTC time.
#include "krz/ui/account/actmotd.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/os/ostime.h"
#include "base/rtl/archive_testutil.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/time.h"
#include "engine/controls/controls_testutil.h"
#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctlframelist.h"
#include "engine/controls/ctltextml.h"
#include "engine/controls/ctlview.h"
#include "engine/frame/frameint.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frrect.h"
#include "engine/text/text.h"
#include "krz/net/cli/gcapi.h"
#include "krz/net/cli/gcconn.h"
#include "krz/ui/account/actlogin_testfakes.h"
#include "krz/ui/controls/uictl_testutil.h"
#include "krz/ui/uishell_testfakes.h"

namespace {

// Fields left out default to zero, and d{} clears whatever the descriptor holds beyond those set
// here, so At(2026, 3, 1, 12) is exactly noon UTC.
uint64_t At(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute = 0,
            int32_t second = 0) {
  OsTimeDesc d{};
  d.year = year;
  d.month = month;
  d.day = day;
  d.hour = hour;
  d.minute = minute;
  d.second = second;
  return OsDescToFileTime(d);
}

// The clock hook is a plain function pointer that carries no state, so the time it returns has to
// be a global. A test that needs another time sets it before it creates the panel.
uint64_t g_now = 0;
uint64_t FixedClock() { return g_now; }

// Copies the coded string so that it can be kept and compared by value; a null pointer becomes the
// empty string.
std::u16string S(const wchar* coded) { return coded ? std::u16string(coded) : u""; }
// The coded form of literal text. The panel's texts are compared in coded form, so a literal and a
// text id can never be mistaken for each other by looking alike on screen.
std::u16string Lit(const char16_t* text) { return S(TextEncodeParams(8, 7, text, 0)); }
std::u16string TId(uint32_t id) { return S(TextEncode(id)); }

// The rotation values as the weekly rule gives them, computed here on its own.
uint32_t ExpectedA(uint64_t fileTime) {
  static const uint32_t a[9] = {12, 130, 25, 24, 131, 129, 23, 132, 128};
  // A file time counts 100 ns units, 600000000 to the minute; subtracting the epoch leaves the
  // minutes since 2001-01-01.
  const int64_t minutes = int64_t(fileTime / 600000000ull) - int64_t(TIME_EPOCH_MINUTES);
  // Weeks are 10080 minutes long and are counted from minute 222660, which is 154 days and 15
  // hours after the epoch: Monday 2001-06-04, 15:00 UTC. Noon on 2026-03-01 is minute 13234320,
  // which falls in week 1290.
  int64_t week = (minutes - 222660) / 10080;
  // Division truncates towards zero, so a time before the first week needs one step down: minute
  // 222659 gives quotient 0 and remainder -1, hence week -1.
  if ((minutes - 222660) % 10080 < 0) --week;
  // The second modulo keeps the index inside the table for negative weeks: week -1 gives 8. Week
  // 1290 gives 1290 % 9 = 3, the value 24.
  return a[((week % 9) + 9) % 9];
}
uint32_t ExpectedB(uint64_t fileTime) {
  // Same week count as for A but a cycle of six, so a pair of A and B values comes round again
  // after 18 weeks. Week 1290 gives index 0, the value 28.
  static const uint32_t b[6] = {28, 9, 14, 92, 6, 30};
  const int64_t minutes = int64_t(fileTime / 600000000ull) - int64_t(TIME_EPOCH_MINUTES);
  int64_t week = (minutes - 222660) / 10080;
  if ((minutes - 222660) % 10080 < 0) --week;
  return b[((week % 6) + 6) % 6];
}

// Gives each test a fixed clock, a known territory and no file 10. A test changes these first and
// then calls Panel(), because the panel fills itself from them when it is created.
class ActMotd : public UiCtlFixture {
 protected:
  void SetUp() override {
    UiCtlFixture::SetUp();
    // The link test puts these two strings into a body as text ids 4 and 5: the first has a link
    // with a target, the second a link with text only.
    WriteLateStrings({u"<a=1 text=https://example.org/news>go</a>", u"<a=2>x</a>"});
    ShellFakesReset();
    ShellFakesListenUrls();
    LoginFakesReset();
    // The greeting value is the server territory; 2 is the one that LocEurope matches.
    g_login.greeting = 2;
    g_now = At(2026, 3, 1, 12);  // no dated announcement runs
    ActMotdSetClockForTest(FixedClock);
    m_parent = Parent("login", 0, 0, 1024, 768);
    DeleteFile10();
  }
  void TearDown() override {
    // The hook is process-wide, so it is put back here; otherwise later tests would go on reading
    // g_now.
    ActMotdSetClockForTest(nullptr);
    DeleteFile10();
    UiCtlFixture::TearDown();
  }

  static void DeleteFile10() { FileArchiveDelete(nullptr, ACT_MOTD_FILE); }
  // Returns void because ASSERT_NE can only be used in such a function. The file must be in place
  // before Panel(), or be followed by a posted file notice.
  static void WriteFile10(const std::string& text) {
    wchar path[FILE_ID_MAX_PATH];
    FileIdToPath(ACT_MOTD_FILE, path);
    unsigned error = 0;
    HFile file = FileOpen(path, FILE_OPEN_WRITE, &error);
    ASSERT_NE(file, nullptr);
    FileWrite(file, text.data(), unsigned(text.size()));
    HandleClose(file);
  }

  // Every panel takes child code 4 of the same parent, so a test that makes several destroys each
  // before the next. Update() runs before the id is returned, so callers can look at the entries
  // at once.
  FrameId Panel() {
    const FrameId id = FrameCreate(m_parent, 0, 4, ActMotdProc, 0, u"Motd");
    FrameSetRect(id, {600, 100}, {380, 500});
    Update();
    return id;
  }
  static FrameId List(FrameId panel) { return FrameGetChild(panel, ACT_MOTD_CHILD_LIST); }
  // Returns the entries in list order, which the header comparisons depend on. A list with no page
  // yet counts as empty.
  static std::vector<FrameId> Entries(FrameId panel) {
    std::vector<FrameId> out;
    const FrameId page = CtlViewGetPageFrame(List(panel));
    if (!page) return out;
    TArray<FrameId> items;
    CtlFrameListCollectItems(page, &items);
    for (unsigned i = 0; i < items.Count(); ++i) out.push_back(items[i]);
    return out;
  }
  static std::u16string Coded(FrameId entry, int32_t child) {
    TArray<wchar> text;
    CtlTextMlGetCodedText(FrameGetChild(entry, child), &text);
    return std::u16string(text.Data());
  }
  static std::vector<std::u16string> Headers(FrameId panel) {
    std::vector<std::u16string> out;
    for (FrameId e : Entries(panel)) out.push_back(Coded(e, ACT_MOTD_ENTRY_CHILD_HEADER));
    return out;
  }
  // The header texts of the two weekly entries, A before B, as they follow the other announcements
  // in the panel. The value comes from the separate calculation above, while its text ids come
  // from the code under test.
  static std::vector<std::u16string> Rotations(uint64_t now) {
    uint32_t a[2], b[2];
    EXPECT_TRUE(ActMotdGetRotationEntryA(ExpectedA(now), a));
    EXPECT_TRUE(ActMotdGetRotationEntryB(ExpectedB(now), b));
    return {TId(a[0]), TId(b[0])};
  }
  // A child's notification as the entry receives it (message 46).
  static void Notify(FrameId entry, int32_t child, uint32_t code, uintptr_t v1, uintptr_t v2) {
    // The record is sent straight to the entry's own message handler, so no pointer position or
    // hit test is involved.
    FrameNotifyRecord rec{FrameGetChild(entry, child), child, code, v1, v2};
    FrameLookup(entry)->msg.Send(FRAME_MSG_NOTIFY, &rec, nullptr);
  }
  // The expanded state is read from the body's visibility, not from the button, so the toggle test
  // can check that the two agree.
  static bool Expanded(FrameId entry) {
    return FrameIsShown(FrameGetChild(entry, ACT_MOTD_ENTRY_CHILD_BODY));
  }

  FrameId m_parent = 0;
};

}  // namespace

// Example: territory 2 and language 3 give 0x10000 << 2 = 0x40000 and 1 << 3 = 0x8, together
// 0x40008. Only -1 is treated as territory 0; -5 and the smallest integer give no territory bit.
TEST(ActMotdRules, TheMaskHasOneTerritoryBitInsideZeroToSixAndTheLanguageBit) {
  const struct {
    int32_t territory;
    uint32_t language, mask;
  } cases[] = {
      {0, 0, 0x10001},   {2, 3, 0x40008},  {6, 10, 0x400400},
      {-1, 3, 0x10008},  // unknown counts as 0
      {7, 3, 0x8},       // a server value outside 0..6 gives no territory bit
      {100, 0, 0x1},     {-5, 0, 0x1},     {int32_t(0x80000000), 0, 0x1},
      {2, 17, 0x40000},  // language 17 would land on territory 1's bit
  };
  for (const auto& c : cases)
    EXPECT_EQ(ActMotdGetMask(c.territory, c.language), c.mask) << c.territory << " " << c.language;
}

TEST(ActMotdRules, TokensSplitOnBlanksMatchAsPrefixesIgnoringCase) {
  // 11 + 245 = 256 characters, exactly ACT_MOTD_TOKEN_MAX: still accepted, and matched by its
  // LangEnglish prefix.
  const std::u16string longToken = u"LangEnglish" + std::u16string(245, u'x');  // 256
  // One character over the limit is refused although the prefix matches. The reported token is cut
  // to 256 characters, which is why its row expects longToken.
  const std::u16string tooLong = longToken + u"x";                               // 257
  const struct {
    std::u16string text;
    bool ok;
    uint32_t bits;
    std::u16string unknown;
  } cases[] = {
      {u"", true, 0, u""},
      {u"LangGerman LocEurope", true, 0x40008, u""},
      {u" \tlanggerman\t\tLOCEUROPE  ", true, 0x40008, u""},
      {u"LangGermanic", true, 0x8, u""},
      {u"LocAmerica LocCHN LangRussian", true, 0x410400, u""},
      {u"LangGerman Bogus LocEurope", false, 0, u"Bogus"},
      {u"Lang", false, 0, u"Lang"},
      {longToken, true, 0x1, u""},
      {tooLong, false, 0, longToken},
  };
  for (const auto& c : cases) {
    // No row expects 99, so a call that succeeds without writing the bits fails the test.
    uint32_t bits = 99;
    wchar unknown[ACT_MOTD_TOKEN_MAX + 1];
    EXPECT_EQ(ActMotdParseTokens(c.text.c_str(), &bits, unknown), c.ok) << c.text.size();
    // The bits are compared only on success; after an unknown token the test expects nothing of
    // them.
    if (c.ok) {
      EXPECT_EQ(bits, c.bits);
    }
    // The buffer starts uninitialised, so the parser has to terminate it on success too, leaving
    // an empty string.
    EXPECT_EQ(std::u16string(unknown), c.unknown);
  }
}

TEST(ActMotdRules, DatedAnnouncementsRunBetweenTheirExclusiveEndsInUtc) {
  const struct {
    // The first rows step over the edges: at 20:00:00 on 12 December nothing runs, one second
    // later the row does, and at 20:00:00 on 2 January it has ended.
    uint64_t when;
    std::vector<uint32_t> headers;
  } cases[] = {
      {At(2026, 12, 12, 20, 0, 0), {}},
      {At(2026, 12, 12, 20, 0, 1), {99859}},  // the New Year row of this year
      {At(2027, 1, 1, 0, 0, 1), {99859}},     // the turn: this year's 1 Jan row
      {At(2027, 1, 2, 19, 59, 59), {99859}},  // this year's 1 Jan row
      {At(2027, 1, 2, 20, 0, 0), {}},
      {At(2026, 4, 16, 12), {99841, 99843}},  // two overlapping rows, table order
      {At(2026, 10, 15, 12), {99855, 99853}},
      {At(2026, 3, 1, 12), {}},
  };
  for (const auto& c : cases) {
    uint32_t out[14][2];
    // The result is how many announcements run, and the loop below reads that many pairs, so the
    // array must have room for all of them; these cases have two at most.
    const unsigned n = ActMotdGetDated(c.when, out, 14);
    std::vector<uint32_t> headers;
    for (unsigned i = 0; i < n; ++i) headers.push_back(out[i][0]);
    EXPECT_EQ(headers, c.headers) << c.when;
  }
}

TEST(ActMotdRules, ASectionOfExactTokensShowsOnlyForItsLanguageAndTerritory) {
  uint32_t exact = 0;
  wchar unknown[ACT_MOTD_TOKEN_MAX + 1];
  ASSERT_TRUE(ActMotdParseTokens(u"LangGerman LocEurope", &exact, unknown));
  // The range goes one past the valid territories at both ends: -1 counts as 0, and 7 adds no
  // territory bit.
  for (int32_t territory = -1; territory <= 7; ++territory)
    for (uint32_t language = 0; language <= 10; ++language) {
      const uint32_t mask = ActMotdGetMask(territory, language);
      // An exact section needs all its bits in the mask. With 0x40008, territory 2 and language 4
      // give 0x40010, which shares only 0x40000, so the section stays hidden.
      EXPECT_EQ((exact & mask) == exact, territory == 2 && language == 3)
          << territory << " " << language;
    }
}

// The text context of the tests reads strings of language 0 only: the panel
// runs in English; the rules above cover the other languages.
TEST_F(ActMotd, ASectionShowsOnlyWhenItsTokensMatchTheLanguageAndTerritory) {
  // One section for each rule: exact needs every token, partial needs one of them, and no tokens
  // at all always matches. Delta asks for German and so appears in none of the cases.
  WriteFile10(
      "[A]\nexact = LangEnglish LocEurope\nheader = Alpha\ntext = First\n"
      "[B]\npartial = LocAmerica LocKorea\nheader = Beta\ntext = Second\n"
      "[C]\nheader = Gamma\ntext = Third\n"
      "[D]\nexact = LangGerman\nheader = Delta\n");
  const struct {
    uint32_t territory;
    std::vector<std::u16string> sections, bodies;
  } cases[] = {
      {2, {Lit(u"Alpha"), Lit(u"Gamma")}, {Lit(u"First"), Lit(u"Third")}},
      {0, {Lit(u"Beta"), Lit(u"Gamma")}, {Lit(u"Second"), Lit(u"Third")}},
      {1, {Lit(u"Beta"), Lit(u"Gamma")}, {Lit(u"Second"), Lit(u"Third")}},
      {9, {Lit(u"Gamma")}, {Lit(u"Third")}},  // no territory bit
  };
  for (const auto& c : cases) {
    g_login.greeting = c.territory;
    const FrameId panel = Panel();
    // File sections come first and the weekly entries last; no dated announcement runs at the
    // fixture's time.
    std::vector<std::u16string> expected = c.sections;
    for (auto& r : Rotations(g_now)) expected.push_back(r);
    EXPECT_EQ(Headers(panel), expected) << c.territory;
    const auto entries = Entries(panel);
    // Stops the test on a wrong count, since the loops below index entries by the expected sizes.
    ASSERT_EQ(entries.size(), expected.size());
    for (size_t i = 0; i < c.bodies.size(); ++i)
      EXPECT_EQ(Coded(entries[i], ACT_MOTD_ENTRY_CHILD_BODY), c.bodies[i]);
    // The first entry starts expanded.
    for (size_t i = 0; i < entries.size(); ++i) EXPECT_EQ(Expanded(entries[i]), i == 0) << i;
    FrameDestroy(panel);
  }
}

TEST_F(ActMotd, UnknownTokensSkipTheirSectionWithOneLogLineAndChatFilterIsNoAnnouncement) {
  // LocEurope alone would match the fixture's territory, so Bad can only be missing because of its
  // unknown token.
  WriteFile10(
      "[chatfilter]\nheader = Filter\n"
      "[Bad]\npartial = LocEurope LocMars\nheader = Bad\n"
      "[Good]\nheader = Good\n");
  // Must exist before the panel, which reads the file and logs while it is being created.
  TestLog log;
  const FrameId panel = Panel();
  std::vector<std::u16string> expected{Lit(u"Good")};
  for (auto& r : Rotations(g_now)) expected.push_back(r);
  EXPECT_EQ(Headers(panel), expected);
  // Counts the matching lines since the last call: Take() hands over the collected lines, so the
  // reload below is counted on its own.
  auto unknown = [&] {
    int n = 0;
    for (const std::string& line : log.Take())
      if (line == "2:Unknown flag token 'LocMars' in MotD file") ++n;
    return n;
  };
  EXPECT_EQ(unknown(), 1);
  // A posted new file reloads: once more.
  FrameMsgPostedData posted{{GC_NOTICE_DATA_FILE, 0, 0}, nullptr};
  CMsg::Broadcast(FRAME_MSG_POSTED_DATA, &posted, nullptr);
  EXPECT_EQ(unknown(), 1);
  // The reload replaces the old entries; had it appended, Good and the weekly entries would appear
  // twice.
  EXPECT_EQ(Headers(panel), expected);
}

TEST_F(ActMotd, RotationEntriesFollowTheWeeklyRule) {
  for (uint64_t when : {At(2026, 3, 1, 12), At(2026, 5, 20, 12), At(2030, 8, 10, 3)}) {
    g_now = when;
    const FrameId panel = Panel();
    // There is no file 10 and none of these dates has a dated announcement, so the two weekly
    // entries are the whole list.
    EXPECT_EQ(Headers(panel), Rotations(when)) << when;
    FrameDestroy(panel);
  }
  // Three weeks in a row give three different A entries.
  std::vector<std::u16string> seen;
  for (int week = 0; week < 3; ++week) {
    // Moves on by whole weeks in file time units. From week 1290 the A values are 24, 131 and 129.
    g_now = At(2026, 3, 1, 12) + uint64_t(week) * 7 * 24 * 3600 * TIME_FILETIME_PER_SECOND;
    seen.push_back(Rotations(g_now)[0]);
  }
  EXPECT_NE(seen[0], seen[1]);
  EXPECT_NE(seen[1], seen[2]);
}

TEST_F(ActMotd, AMissingFileStillShowsTheDatedAndWeeklyEntries) {
  // Inside the New Year row, which is listed ahead of the weekly entries.
  g_now = At(2026, 12, 24, 18);
  const FrameId panel = Panel();
  std::vector<std::u16string> expected{TId(99859)};
  for (auto& r : Rotations(g_now)) expected.push_back(r);
  EXPECT_EQ(Headers(panel), expected);
  EXPECT_EQ(Coded(Entries(panel)[0], ACT_MOTD_ENTRY_CHILD_BODY), TId(99860));
  // Half a second is enough for the fade-in to reach full opacity.
  Step(0.5f);
  EXPECT_FLOAT_EQ(FrameGetOpacity(panel), 1.0f);
}

TEST_F(ActMotd, NothingShowsUntilTheServerTerritoryIsKnown) {
  WriteFile10("[A]\nheader = Alpha\n");
  // A greeting still pending and one that failed must both keep the panel empty, even though file
  // 10 has a section that matches everywhere. The cast gives both list items one type.
  for (uint32_t result : {uint32_t(NET_PENDING), 58u}) {
    g_login.greetingResult = result;
    const FrameId panel = Panel();
    Step(0.5f);
    EXPECT_FLOAT_EQ(FrameGetOpacity(panel), 0.0f);
    EXPECT_TRUE(Entries(panel).empty());
    FrameDestroy(panel);
  }
  g_login.greetingResult = 0;
  // Here the call itself has succeeded but the territory value is still pending, which must hide
  // the panel as well.
  g_login.greeting = NET_PENDING;
  const FrameId panel = Panel();
  Step(0.5f);
  EXPECT_FLOAT_EQ(FrameGetOpacity(panel), 0.0f);
  // The territory arrives (posted result 10): the panel fills and fades in.
  g_login.greeting = 2;
  // The fake's territory is set before the notice goes out, because the panel reads it again when
  // the notice arrives.
  FrameMsgPostedData posted{{GC_NOTICE_GREETING, 0, 4}, nullptr};
  CMsg::Broadcast(FRAME_MSG_POSTED_DATA, &posted, nullptr);
  // Alpha and the two weekly entries.
  EXPECT_EQ(Entries(panel).size(), 3u);
  Step(0.5f);
  EXPECT_FLOAT_EQ(FrameGetOpacity(panel), 1.0f);
}

TEST_F(ActMotd, TheHeaderAndTheButtonToggleTheBody) {
  WriteFile10("[A]\nheader = Alpha\ntext = First\n");
  const FrameId panel = Panel();
  const auto entries = Entries(panel);
  ASSERT_EQ(entries.size(), 3u);
  // The first entry starts expanded, so the second is used to begin from the collapsed state.
  const FrameId second = entries[1];
  const FrameId button = FrameGetChild(second, ACT_MOTD_ENTRY_CHILD_EXPAND);
  EXPECT_FALSE(Expanded(second));
  EXPECT_FALSE(CtlBtnGetChecked(button));
  Update();
  // The height with the body hidden. It has to grow on expanding and return to the same value on
  // collapsing, which shows that a hidden body takes no space.
  const float collapsed = FrameCalcSize(second, {0, 0}).y;
  FrameMsgMouse press{};
  Notify(second, ACT_MOTD_ENTRY_CHILD_HEADER, FRAME_NOTIFY_MOUSE_DOWN, FRAME_MSG_MOUSE_DOWN,
         uintptr_t(&press));
  EXPECT_TRUE(Expanded(second));
  EXPECT_TRUE(CtlBtnGetChecked(button));
  EXPECT_GT(FrameCalcSize(second, {0, 0}).y, collapsed);
  Notify(second, ACT_MOTD_ENTRY_CHILD_EXPAND, FRAME_NOTIFY_MOUSE_DOWN, FRAME_MSG_MOUSE_DOWN,
         uintptr_t(&press));
  EXPECT_FALSE(Expanded(second));
  EXPECT_FALSE(CtlBtnGetChecked(button));
  EXPECT_FLOAT_EQ(FrameCalcSize(second, {0, 0}).y, collapsed);
  // A link in the header toggles too.
  Notify(second, ACT_MOTD_ENTRY_CHILD_HEADER, CTL_TEXTML_NOTIFY_CLICKED, 1, 0);
  EXPECT_TRUE(Expanded(second));
}

TEST_F(ActMotd, ABodyLinkOpensItsTargetAndAnEmptyTargetOpensNothing) {
  const FrameId panel = Panel();
  const FrameId entry = Entries(panel)[0];
  const FrameId body = FrameGetChild(entry, ACT_MOTD_ENTRY_CHILD_BODY);
  CtlTextMlSetCodedText(body, TextEncode(4));
  Update();
  // The new text may need several passes before its links exist, so this polls until link 1
  // reports a target; clicking earlier would find no link.
  ASSERT_TRUE(PumpUntil([&] {
    Update();
    wchar param[64] = {};
    CtlTextMlGetLinkParam(body, 1, param, 64);
    return param[0] != 0;
  }));
  // The first value of the notification is the link's id, here the 1 of a=1 in the string.
  Notify(entry, ACT_MOTD_ENTRY_CHILD_BODY, CTL_TEXTML_NOTIFY_CLICKED, 1, 0);
  EXPECT_EQ(g_shell.urls, (std::vector<std::string>{"https://example.org/news"}));
  // No link with the id: neither a target nor a text.
  TestLog log;
  Notify(entry, ACT_MOTD_ENTRY_CHILD_BODY, CTL_TEXTML_NOTIFY_CLICKED, 9, 0);
  // The count is still one, so the click on the unknown link opened nothing and left only the log
  // line.
  EXPECT_EQ(g_shell.urls.size(), 1u);
  EXPECT_EQ(log.Take(), (std::vector<std::string>{"2:MotD: a link with an empty target ignored"}));
  // A link with no target falls back on its text.
  CtlTextMlSetCodedText(body, TextEncode(5));
  Update();
  // This link has no target to wait for, so its text shows when the new string is in place.
  ASSERT_TRUE(PumpUntil([&] {
    Update();
    wchar text[64] = {};
    CtlTextMlGetLinkText(body, 2, text, 64);
    return text[0] != 0;
  }));
  Notify(entry, ACT_MOTD_ENTRY_CHILD_BODY, CTL_TEXTML_NOTIFY_CLICKED, 2, 0);
  // The fake keeps every address it was given, so the list holds the first link's target and then
  // the second link's text.
  EXPECT_EQ(g_shell.urls, (std::vector<std::string>{"https://example.org/news", "x"}));
}
