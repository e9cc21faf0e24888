// The character messages over a real loopback socket: fake_gamesrv (whose
// mirrored channel 0 holds the character rows) connects the game connection
// through the connection API's harness; its messages reach the character
// client on the context's thread, and a request made there reaches the fake.
//
// The API's shutdown unregisters the whole of channel 0 (the character, agent
// and account rows with the game rows) for the rest of the process, so this
// file is the last of char_test's sources: the channel-0 tests run before it
// (ctest runs every test in a process of its own).
#include <gtest/gtest.h>

#include <string>

#include "krz/char/charcli.h"
#include "krz/char/cli/charclirequest.h"
#include "krz/char/testlib/chartest.h"
#include "testing/peers/fakeauthsrv.h"
#include "krz/net/cli/gcapi.h"
#include "krz/net/cli/gcresults.h"
#include "krz/net/cli/gctest_util.h"

namespace {

class CharLoopTest : public NetCliTest {
 protected:
  CharLoopTest() : NetCliTest("charloop") {}
};

TEST_F(CharLoopTest, ASessionOverALoopbackGameServer) {
  FakeGameServer game;
  uint32_t port = game.Port();
  m_harness->Run([&] { EXPECT_TRUE(GcApiInitialize(port)); });
  NetAddress address{};
  address.family = NET_FAMILY_IPV4;
  address.port = htons(1);
  address.address = htonl(INADDR_LOOPBACK);
  m_harness->Run([&] { GcApiConnectGame(1, 2, &address, 3, 4, 5); });
  ASSERT_TRUE(game.Accept());
  HarnessPost result = WaitPost(GC_RESULT_CODE_CONNECT_GAME, 1);
  ASSERT_EQ(result.U32(0), 0u);

  const char16_t* account = u"Acct";
  const char16_t* name = u"Pat";
  const char16_t* agentName = u"Wolf";
  game.Send({0x30, uintptr_t(account), 1, 2, 3, 4, 5, 6});
  game.Send({0xF1, 33});
  game.Send({0x58, 4, 10, 0, 1, 2, 3, uintptr_t(name)});
  game.Send({0x9A, 10, uintptr_t(agentName)});
  std::string accountName, playerName;
  uint32_t value = 0;
  ASSERT_TRUE(WaitUntil([&] {
    m_harness->Run([&] {
      const CharAccountInfo* info = CharCliGetAccountInfo();
      accountName = info ? CharTestAscii(info->name) : "";
      value = info ? info->values[5] : 0;
      playerName = CharTestAscii(CharCliPlayerGetName(4));
    });
    return playerName == "Pat";
  }));
  EXPECT_EQ(accountName, "Acct");
  EXPECT_EQ(value, 6u);

  m_harness->Run([] { CharCliSendRequest191(10, 11); });
  FakeMsg msg;
  ASSERT_TRUE(game.WaitFor(0xBF, 1, &msg));
  EXPECT_EQ(msg.U32(4), 10u);
  EXPECT_EQ(msg.U32(8), 11u);
}

}  // namespace
