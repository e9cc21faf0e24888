// The comm client: chat lines out, the ring of sent lines, the forward
// request, the line printer and the result texts.
#include <gtest/gtest.h>

#include "engine/text/text.h"
#include "krz/char/charcli.h"
#include "krz/comm/commcli.h"
#include "krz/net/cli/gcapi.h"
#include "krz/net/cli/gcauthcmd.h"
#include "testing/modcli/modclitest.h"

namespace {


std::u16string Line(unsigned n) {
  std::string text = "line " + std::to_string(n);
  return std::u16string(text.begin(), text.end());
}

// The chat line's text in a sent 0x62 record.
std::u16string SentText(const FakeMsg& msg) {
  return std::u16string(reinterpret_cast<const char16_t*>(msg.record.data() + 8));
}

class CommTest : public testing::Test {
 protected:
  void SetUp() override {
    s = std::make_unique<ModCliSession>();
    // The printable characters of the printed coded text.
    s->Listen(COMM_NOTICE_PRINT, [](const void* p) {
      const auto* notice = static_cast<const CommNoticePrint*>(p);
      std::string text = std::to_string(notice->channel) + " ";
      for (const char16_t* c = notice->coded; *c; ++c)
        if (*c >= 0x20 && *c < 0x7f) text += char(*c);
      return text;
    });
    s->Run([] { CommCliResetSentLines(); });
  }
  void TearDown() override {
    s->Run([] { CommCliResetSentLines(); });
    s.reset();
  }
  std::unique_ptr<ModCliSession> s;
};

}  // namespace

TEST_F(CommTest, LinesGoOutCutTo137Characters) {
  std::u16string longLine(200, u'z');
  s->Run([&] {
    CommCliSendChat(u"/bowHead", 0);
    CommCliSendChat(longLine.c_str(), 77);
  });
  std::vector<FakeMsg> sent = s->Sent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].id, 0x62u);
  EXPECT_EQ(sent[0].U32(4), 0u);
  EXPECT_EQ(SentText(sent[0]), u"/bowHead");
  EXPECT_EQ(sent[1].U32(4), 77u);
  EXPECT_EQ(SentText(sent[1]), std::u16string(137, u'z'));
}

TEST_F(CommTest, PrintMessageRewritesPlayerNames) {
  s->Run([] {
    CharCliPlayerSetName(5, u"Rurik");
    CommCliPrintMessage(13, TextEncodeParams(1234, TEXT_PARAM_HIDDEN_1, 5, 0));
  });
  std::vector<std::string> notices = s->Notices();
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0], "0x1000007e 13 Rurik");
}

TEST_F(CommTest, AnInvalidCodedTextIsLoggedAndDropped) {
  const char16_t bad[] = {0x105, 0x120, 0};  // a reference after a reference
  s->Logs();
  s->Run([&] {
    CommCliPrintMessage(10, bad);
    CommCliPrintMessage(10, u"");
  });
  EXPECT_TRUE(s->Notices().empty());
  EXPECT_EQ(s->Logs(), (std::vector<std::string>{
                           "CommCli: chat line on channel 10 dropped (invalid coded text)",
                           "CommCli: chat line on channel 10 dropped (invalid coded text)"}));
}

TEST(CommResultTexts, TheWholeTable) {
  const uint32_t rows[][2] = {{2, 1646},  {118, 1646}, {23, 501},   {28, 715},   {31, 1275},
                              {36, 499},  {37, 500},   {44, 1268},  {52, 1922},  {53, 1920},
                              {54, 1921}, {55, 1918},  {65, 1924},  {91, 502},   {117, 1919},
                              {123, 1294}, {231, 83574}, {3, 0},    {0, 0},      {232, 0}};
  for (const auto& row : rows) EXPECT_EQ(CommCliGetResultText(row[0]), row[1]) << row[0];
  EXPECT_EQ(CommCliGetErrorTextId(23), 501u);
}

// The ring through the connection API's authentication connection. The API
// starts once per process here (its shutdown drops channel 0's rows): the test
// runs in a child process.
TEST(TestHelper, DISABLED_CommForwardsTheRing) {
  FakeAuthUseTestKeys();
  GcAuthCmdResetForTest();
  UseLookupProbe();
  FakeAuthServer server;
  ModCliSession s("modcli_comm", false);
  ASSERT_TRUE(ModCliConnectAuth(s, server));
  std::u16string longLine(200, u'q');
  s.Run([&] {
    CommCliResetSentLines();
    for (unsigned n = 0; n <= 16; ++n) CommCliSendChat(Line(n).c_str(), 0);
    CommCliForwardLine(0);   // the 17th line replaced the first
    CommCliForwardLine(16);  // beyond the ring
    CommCliSendChat(longLine.c_str(), 0);  // slot 1
  });
  s.Recv({0x105, 1});  // the server's forward request
  FakeMsg msg;
  ASSERT_TRUE(server.WaitFor(17, 2, &msg));
  std::vector<FakeMsg> forwarded = server.Received(17);
  ASSERT_EQ(forwarded.size(), 2u);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(forwarded[0].record.data() + 4)),
            Line(16));
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(forwarded[1].record.data() + 4)),
            longLine);
  s.Run([] {
    CommCliResetSentLines();
    CommCliForwardLine(0);
    CommCliSendChat(u"x", 0);  // slot 0 again
    CommCliFreeLines();
    CommCliForwardLine(0);
    CommCliSendChat(u"after", 0);  // the position stayed at 1
    CommCliForwardLine(1);
  });
  ASSERT_TRUE(server.WaitFor(17, 3, &msg));
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(msg.record.data() + 4)), u"after");
  EXPECT_EQ(server.Received(17).size(), 3u);
  RestoreLookup();
}

TEST(CommForward, TheRingForwardsThroughTheAuthenticationServer) {
  EXPECT_EQ(ModCliRunHelper("modcli_test", "TestHelper.DISABLED_CommForwardsTheRing"), 0);
}
