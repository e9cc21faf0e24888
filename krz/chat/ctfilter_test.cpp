// The chat filter: the local file "ChatFilter.ini" in the test's data folder
// and the server's lists as file 10 of the session's archive.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/services/profile.h"
#include "krz/chat/ctfilter.h"
#include "krz/net/cli/gcapi.h"
#include "testing/modcli/modclitest.h"
#include "testing/testdir.h"

namespace {

std::string LocalPath() { return TestDataDir() + "/ChatFilter.ini"; }

class ChatFilter : public testing::Test {
 protected:
  void SetUp() override {
    m_s.Run([this] {
      m_oldFileState = GcApiGetDataFileState();
      GcApiSetDataFileState(1);
      ChatFilterResetForTest();
    });
    m_s.Logs();
    std::filesystem::remove(LocalPath());
  }
  void TearDown() override {
    std::filesystem::remove(LocalPath());
    m_s.Run([this] {
      GcApiSetDataFileState(m_oldFileState);
      ChatFilterResetForTest();
    });
  }
  void WriteLocal(const std::string& lines) {
    TestWriteFile(LocalPath(), "[ChatFilter]\n" + lines);
  }
  // Sets the local file's last-write time, seconds from the test's start.
  void TouchLocal(int seconds) {
    std::filesystem::last_write_time(LocalPath(), m_start + std::chrono::seconds(seconds));
  }
  const std::filesystem::file_time_type m_start = std::filesystem::file_time_type::clock::now();
  void WriteServer(const std::string& lines) {
    m_s.Run([&] {
      std::string text = "[ChatFilter]\n" + lines;
      unsigned error = 0;
      HFile file = FileOpenId(CHAT_FILTER_SERVER_FILE, FILE_OPEN_WRITE, &error);
      ASSERT_TRUE(file) << error;
      FileWrite(file, text.data(), unsigned(text.size()));
      HandleClose(file);
    });
  }
  std::u16string Apply(const std::u16string& text, unsigned level) {
    std::u16string out = text;
    m_s.Run([&] { ChatFilterApply(out.data(), level); });
    return out.c_str();
  }

  ModCliSession m_s{"chatfilter"};
  uint32_t m_oldFileState = 0;
};

TEST_F(ChatFilter, LocalListsMatchAsWritten) {
  WriteLocal(
      "frob =\n"
      "heck = Censor, Word\n"
      "gosh = censor, word\n"
      "spam = Suppress\n"
      "ignored = Ignore\n"
      "zap = Censor, Anywhere\n");
  struct Case {
    const char16_t* text;
    const char16_t* want;
  } cases[] = {
      {u"xfrobx", u"x----x"},             // a key without a value: censor anywhere
      {u"oh heck.", u"oh ----."},         // whole word before a full stop
      {u"say heck", u"say ----"},         // whole word ending the text
      {u"heck", u"----"},                 // the whole text
      {u"\"heck\"", u"\"----\""},         // quotation marks
      {u"<heck>", u"<---->"},
      {u"heckle", u"heckle"},             // start of a longer word
      {u"oh heckle", u"oh heckle"},       // ... also after a separator
      {u"check", u"check"},               // end of a longer word
      {u"heck!", u"heck!"},               // "!" is no separator
      {u"Oh GOSH", u"Oh ----"},           // mode and action ignore case
      {u"FROB", u"----"},                 // A-Z fold
      {u"\u00c9frob\u00e9", u"\u00c9----\u00e9"},
      {u"frob frob", u"---- frob"},       // the first occurrence only
      {u"buy spam now", u""},             // suppressed
      {u"ignored", u"ignored"},           // another action: skipped
      {u"zapzap", u"---zap"},
  };
  for (const Case& c : cases) EXPECT_EQ(Apply(c.text, 0), c.want) << ModCliAscii(c.text);
}

TEST_F(ChatFilter, CaseFoldsOnlyAsciiLetters) {
  // A UTF-16 file with its byte-order mark.
  std::string bytes = "\xff\xfe";
  for (char16_t c : std::u16string(u"[ChatFilter]\n\u00e9x =\n")) {
    bytes += char(c & 0xFF);
    bytes += char(c >> 8);
  }
  TestWriteFile(LocalPath(), bytes);
  EXPECT_EQ(Apply(u"\u00e9x", 0), u"--");
  EXPECT_EQ(Apply(u"\u00e9X", 0), u"--");
  EXPECT_EQ(Apply(u"\u00c9x", 0), u"\u00c9x");  // not folded
}

TEST_F(ChatFilter, FileIsLookedAtOnlyAfterASecond) {
  WriteLocal("one =\n");
  TouchLocal(0);
  EXPECT_EQ(Apply(u"one two", 0), u"--- two");
  WriteLocal("two =\n");
  TouchLocal(10);
  // The context clock also runs on its own while the test runs: the steps
  // keep a margin below and above the second.
  m_s.Advance(500);
  EXPECT_EQ(Apply(u"one two", 0), u"--- two");  // the lists in memory
  m_s.Advance(600);
  EXPECT_EQ(Apply(u"one two", 0), u"one ---");  // the file was touched
  // An unchanged time keeps the lists, even when the content differs.
  WriteLocal("one =\n");
  TouchLocal(10);
  m_s.Advance(1100);
  EXPECT_EQ(Apply(u"one two", 0), u"one ---");
  // A removed file leaves the lists as they are.
  std::filesystem::remove(LocalPath());
  m_s.Advance(1100);
  EXPECT_EQ(Apply(u"one two", 0), u"one ---");
  // A later time is read again.
  WriteLocal("one =\n");
  TouchLocal(20);
  m_s.Advance(1100);
  EXPECT_EQ(Apply(u"one two", 0), u"--- two");
}

TEST_F(ChatFilter, MissingFileIsLookedForOnlyOnceASecond) {
  EXPECT_EQ(Apply(u"one two", 0), u"one two");  // looked for: none
  WriteLocal("one =\n");
  m_s.Advance(500);
  EXPECT_EQ(Apply(u"one two", 0), u"one two");
  m_s.Advance(600);
  EXPECT_EQ(Apply(u"one two", 0), u"--- two");
}

TEST_F(ChatFilter, ServerListsLoadOnceWhenStoredAndOnlyAboveLevelZero) {
  WriteServer("qux =\nxyzzy = Suppress\n");
  // Pending: nothing loaded at any level, and tried again later.
  EXPECT_EQ(Apply(u"qux", 1), u"qux");
  m_s.Run([] { GcApiSetDataFileState(0); });
  EXPECT_EQ(Apply(u"qux", 0), u"qux");  // level 0 never loads nor applies
  EXPECT_EQ(Apply(u"qux", 2), u"---");  // the first call after it arrived
  EXPECT_EQ(Apply(u"xyzzy qux", 3), u"");
  EXPECT_EQ(Apply(u"qux", 0), u"qux");
  // Loaded once per process: a changed file is not read again.
  WriteServer("other =\n");
  EXPECT_EQ(Apply(u"qux other", 1), u"--- other");
  for (const std::string& line : m_s.Logs()) ADD_FAILURE() << line;
}

TEST_F(ChatFilter, MissingServerFileLogsOnceAndCountsAsLoaded) {
  m_s.Run([] {
    FileArchiveDelete(nullptr, CHAT_FILTER_SERVER_FILE);
    GcApiSetDataFileState(0);
  });
  m_s.Logs();
  EXPECT_EQ(Apply(u"qux", 1), u"qux");
  EXPECT_EQ(Apply(u"qux", 1), u"qux");
  std::vector<std::string> logs = m_s.Logs();
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_NE(logs[0].find("Failed to load message of the day file."), std::string::npos);
}

TEST_F(ChatFilter, LocalSuppressionSkipsOnlyTheLocalCensorList) {
  WriteLocal("spam = Suppress\nham =\n");
  WriteServer("eggs =\n");
  m_s.Run([] { GcApiSetDataFileState(0); });
  EXPECT_EQ(Apply(u"ham eggs", 1), u"--- ----");
  EXPECT_EQ(Apply(u"spam ham eggs", 1), u"");
}

TEST_F(ChatFilter, ProfileListsFromText) {
  // The fuzz target's path: lists from a parsed profile text.
  m_s.Run([] {
    HProfile profile = ProfileCreate();
    const std::u16string text = u"\ufeff[ChatFilter]\nabc = Censor, Word\n";
    ProfileParseText(profile, text.c_str(), unsigned(text.size()));
    ChatFilterSetLocalListsForTest(profile);
    HandleClose(profile);
  });
  EXPECT_EQ(Apply(u"abc abcd", 0), u"--- abcd");
}

}  // namespace
