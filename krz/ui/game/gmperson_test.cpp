// The person notices: reports about one character within the notice's two
// seconds share it, reports further apart make two, names are compared
// ignoring case, online and offline are apart; the context's life.
#include "krz/ui/game/gmperson.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/rtl/log.h"

namespace {

struct Pending {
  uint32_t type;
  std::u16string character, friendName, member;
  bool operator==(const Pending&) const = default;
};
void PrintTo(const Pending& p, std::ostream* os) {
  *os << p.type << " " << std::string(p.character.begin(), p.character.end()) << " / "
      << std::string(p.friendName.begin(), p.friendName.end()) << " / "
      << std::string(p.member.begin(), p.member.end());
}

std::vector<Pending> PendingNotices() {
  std::vector<Pending> out;
  GmPersonPending p{};
  for (unsigned i = 0; GmPersonGetPending(i, &p); ++i)
    out.push_back({p.type, p.characterName, p.friendName, p.guildMemberName});
  EXPECT_EQ(out.size(), GmPersonGetPendingCount());
  return out;
}

class GmPersonTest : public testing::Test {
 protected:
  void SetUp() override {
    LogMsgOnceForgetForTest();
    GmPersonInit();
  }
  void TearDown() override { GmPersonShutdown(); }
};

constexpr uint32_t OFF = GM_PERSON_OFFLINE, ON = GM_PERSON_ONLINE;

// A scripted session: each step reports or advances the clock, then the
// pending notices are as listed.
TEST_F(GmPersonTest, ReportsGatherWithinTwoSeconds) {
  struct Step {
    const char* what;
    char kind;  // 'f' friend online, 'F' offline, 'g' guild online, 'G' offline, 't' tick
    const char16_t* name;
    const char16_t* character;
    float seconds;
    std::vector<Pending> pending;
  };
  const Step steps[] = {
      {"a friend comes online", 'f', u"Pal", u"Pal Char", 0, {{ON, u"Pal Char", u"Pal", u""}}},
      {"1.5 s pass", 't', nullptr, nullptr, 1.5f, {{ON, u"Pal Char", u"Pal", u""}}},
      {"the guild's report, names in another case",
       'g',
       u"Mate",
       u"pal char",
       0,
       {{ON, u"Pal Char", u"Pal", u"Mate"}}},
      {"the same character goes offline: its own notice",
       'F',
       u"Pal",
       u"PAL CHAR",
       0,
       {{ON, u"Pal Char", u"Pal", u"Mate"}, {OFF, u"PAL CHAR", u"Pal", u""}}},
      {"the first runs out at 2 s", 't', nullptr, nullptr, 0.5f, {{OFF, u"PAL CHAR", u"Pal", u""}}},
      {"a later friend report replaces the name",
       'F',
       u"Pal2",
       u"Pal Char",
       0,
       {{OFF, u"PAL CHAR", u"Pal2", u""}}},
      {"the second runs out", 't', nullptr, nullptr, 1.5f, {}},
      {"a guild report", 'G', u"Mate", u"Other", 0, {{OFF, u"Other", u"", u"Mate"}}},
      {"3 s later", 't', nullptr, nullptr, 3, {}},
      {"the friend's report makes a new notice",
       'F',
       u"Pal",
       u"Other",
       0,
       {{OFF, u"Other", u"Pal", u""}}},
  };
  for (const Step& s : steps) {
    switch (s.kind) {
      case 'f':
        GmPersonFriendOnline(s.name, s.character);
        break;
      case 'F':
        GmPersonFriendOffline(s.name, s.character);
        break;
      case 'g':
        GmPersonGuildMemberOnline(s.name, s.character);
        break;
      case 'G':
        GmPersonGuildMemberOffline(s.name, s.character);
        break;
      default:
        GmPersonTick(s.seconds);
        break;
    }
    EXPECT_EQ(PendingNotices(), s.pending) << s.what;
  }
}

// A notice's clock starts at 2 seconds and runs down with the ticks.
TEST_F(GmPersonTest, TheClockRunsDownFromTwoSeconds) {
  GmPersonGuildMemberOnline(u"Mate", u"Char");
  GmPersonPending p{};
  ASSERT_TRUE(GmPersonGetPending(0, &p));
  EXPECT_FLOAT_EQ(p.secondsUntilDispatch, 2.0f);
  GmPersonTick(0.25f);
  ASSERT_TRUE(GmPersonGetPending(0, &p));
  EXPECT_FLOAT_EQ(p.secondsUntilDispatch, 1.75f);
  GmPersonTick(1.75f);
  EXPECT_EQ(GmPersonGetPendingCount(), 0u);
}

// The clear drops every notice; the context keeps.
TEST_F(GmPersonTest, ClearDropsEveryNotice) {
  GmPersonFriendOnline(u"A", u"A");
  GmPersonFriendOnline(u"B", u"B");
  GmPersonClear();
  EXPECT_EQ(GmPersonGetPendingCount(), 0u);
  GmPersonFriendOnline(u"A", u"A");
  EXPECT_EQ(GmPersonGetPendingCount(), 1u);
}

// The names come from the servers: a report without a character name is
// logged and makes no notice.
TEST_F(GmPersonTest, EmptyCharacterNameIsRefused) {
  LogQueue* log = LogQueueCreate(0);
  GmPersonFriendOnline(u"Pal", u"");
  GmPersonGuildMemberOffline(u"Mate", u"");
  EXPECT_EQ(GmPersonGetPendingCount(), 0u);
  std::vector<std::u16string> lines;
  int severity = 0;
  while (const wchar* text = LogQueueNext(log, &severity))
    if (severity == 2) lines.push_back(text);
  LogQueueDestroy(log);
  EXPECT_EQ(lines,
            std::vector<std::u16string>{u"Person: a report without a character name ignored"});
}

// Used outside its life, or made twice: fatal.
TEST(GmPersonContextTest, LifeIsChecked) {
  EXPECT_EXIT(GmPersonTick(1), testing::ExitedWithCode(1), "");
  EXPECT_EXIT(GmPersonFriendOnline(u"a", u"b"), testing::ExitedWithCode(1), "");
  EXPECT_EXIT(GmPersonClear(), testing::ExitedWithCode(1), "");
  GmPersonInit();
  EXPECT_EXIT(GmPersonInit(), testing::ExitedWithCode(1), "");
  GmPersonShutdown();
}

}  // namespace
