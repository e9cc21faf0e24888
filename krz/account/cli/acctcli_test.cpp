/*
 * Sends hand-built account messages through the fixture's connection and checks what the client
 * makes of them. The small builders at the top lay out one message each, Deliver feeds them in,
 * and the tests then compare the notices, the log lines and the text dump from State(), with a few
 * getters for single values. Reading the notices or the logs also empties them, so an expectation
 * covers just what has come in since the previous read. Later steps of a test build on the client
 * state that earlier ones left behind.
 */
#include <gtest/gtest.h>

#include "krz/account/cli/acctclipriv.h"
#include "krz/account/cli/acctclitest.h"
#include "krz/const/constdata.h"

namespace {

using Lines = std::vector<std::string>;

// The field calls return a reference, so returning the chain as it stands would copy the message;
// std::move turns that into a move. The other builders that chain fields do the same.
AccountMsg Counter(uint32_t id, uint32_t total, uint32_t used) {
  return std::move(AccountMsg(0x0F).Int(2, id).Int(2, total).Int(2, used));
}
// List writes its count in one byte, so an unlock can carry at most 255 words here.
AccountMsg PvpUpdate(uint32_t unlockId, uint32_t quiet, const std::vector<uint32_t>& words) {
  return std::move(AccountMsg(0x19).Int(2, unlockId).Int(1, quiet).List(words));
}
AccountMsg PvpPending(uint32_t unlockId, const std::vector<uint32_t>& words) {
  return std::move(AccountMsg(0x1A).Int(2, unlockId).List(words));
}
AccountMsg PvpCommit() { return AccountMsg(0x1B); }
AccountMsg PvpRemove(uint32_t unlockId) { return std::move(AccountMsg(0x11).Int(2, unlockId)); }
AccountMsg SkillAdd(uint32_t skill, uint32_t quiet) {
  return std::move(AccountMsg(0x1C).Int(2, skill).Int(1, quiet));
}
AccountMsg SkillRemove(uint32_t skill) { return std::move(AccountMsg(0x12).Int(2, skill)); }
AccountMsg Skills(const std::vector<uint32_t>& words) {
  return std::move(AccountMsg(0x1D).Words(words));
}
// Flag, value and quiet take one byte each and the two words four each; larger values would be cut
// to their low bytes.
AccountMsg FlagSet(uint32_t flag, uint32_t value, uint32_t w1, uint32_t w2, uint32_t quiet) {
  return std::move(AccountMsg(0x17).Int(1, flag).Int(1, value).Int(4, w1).Int(4, w2).Int(1, quiet));
}

// Copies the words out, so a result stays comparable after later messages change the client's
// array. A count of 0 gives an empty vector.
std::vector<uint32_t> WordsOf(uint32_t unlockId) {
  uint32_t count = 0;
  const uint32_t* words = AccountCliPvpUnlockGetWords(unlockId, &count);
  return std::vector<uint32_t>(words, words + count);
}

// Size of the raw word array, including words that no record points to any more. That is how the
// tests tell an update in place from an append.
unsigned PvpWordCount() { return AccountCliGetContext()->pvp.words.Count(); }

class AccountMessages : public AccountCliTest {};

TEST_F(AccountMessages, Counters) {
  // Counter 5 arrives twice: each arrival gives a notice, but the state holds one record with the
  // later values. The records are listed by id, not in order of arrival.
  Deliver({Counter(5, 10, 3), Counter(2, 1, 0), Counter(5, 4, 9)});
  EXPECT_EQ(AccountNotices(), (Lines{"10000001 5 10 3", "10000001 2 1 0", "10000001 5 4 9"}));
  EXPECT_EQ(State().substr(0, State().find('\n')), "counters 2:1/0 5:4/9");
  EXPECT_EQ(AccountCliUnlockGetTotal(5), 4u);
  EXPECT_EQ(AccountCliUnlockGetRemaining(5), 0u);  // used beyond total
  Deliver({Counter(5, 9, 9)});
  EXPECT_EQ(AccountCliUnlockGetRemaining(5), 0u);  // used equal to total
  EXPECT_EQ(AccountCliUnlockGetRemaining(2), 1u);
  // An id that never arrived reads as 0 for both total and remaining.
  EXPECT_EQ(AccountCliUnlockGetTotal(3), 0u);
  EXPECT_EQ(AccountCliUnlockGetRemaining(3), 0u);
}

TEST_F(AccountMessages, PvpUpdateInPlaceOrAppended) {
  Deliver({PvpUpdate(20, 0, {1, 2, 3}), PvpUpdate(4, 1, {9})});
  // The second number of the notice is the record's first word, 0 here because unlock 20 was
  // stored first.
  EXPECT_EQ(AccountNotices(), (Lines{"100000be 20 0"}));  // 4 was quiet
  EXPECT_EQ(PvpWordCount(), 4u);
  Deliver({PvpUpdate(20, 1, {7, 8, 9})});  // the same count: in place
  EXPECT_EQ(PvpWordCount(), 4u);
  EXPECT_EQ(WordsOf(20), (std::vector<uint32_t>{7, 8, 9}));
  Deliver({PvpUpdate(20, 1, {5, 6})});  // another count: appended
  // The three old words of unlock 20 stay behind unused: 4 + 2 = 6, while the lookup already finds
  // the new pair.
  EXPECT_EQ(PvpWordCount(), 6u);
  EXPECT_EQ(WordsOf(20), (std::vector<uint32_t>{5, 6}));
  EXPECT_EQ(WordsOf(4), (std::vector<uint32_t>{9}));
  EXPECT_TRUE(AccountCliPvpUnlockGetBits().TestBit(20));
  // Updates alone do not make the set ready; that takes a commit.
  EXPECT_FALSE(AccountCliPvpUnlockIsReady());
}

TEST_F(AccountMessages, PvpUpdateWithoutWords) {
  // No words at all: the word array may have no storage.
  Deliver({PvpUpdate(30, 1, {}), PvpUpdate(30, 1, {})});
  // The second message repeats the count of zero, which must work just like any other repeated
  // count.
  EXPECT_EQ(WordsOf(30), std::vector<uint32_t>{});
  EXPECT_TRUE(AccountCliPvpUnlockGetBits().TestBit(30));
}

TEST_F(AccountMessages, PvpRemove) {
  Deliver({PvpUpdate(3, 1, {1}), PvpUpdate(8, 1, {2}), PvpUpdate(12, 1, {3})});
  std::string before = State();
  // Removing an unlock that is not held must be silent: same state and no notice.
  Deliver({PvpRemove(5)});  // not in the set
  EXPECT_EQ(State(), before);
  EXPECT_EQ(AccountNotices(), Lines{});
  EXPECT_EQ(m_wire->Take(), std::vector<uint8_t>{});
  Deliver({PvpRemove(8)});
  EXPECT_EQ(AccountNotices(), (Lines{"100000a6 8"}));
  // 4104 is 8 + 4096, the bits of unlocks 3 and 12. Records 3 and 12 keep their words although the
  // one between them is gone.
  EXPECT_EQ(State().substr(State().find("pvp")), "pvp bits 4104 records 3:1 12:3\npending bits  records\nskills \nready 0");
}

TEST_F(AccountMessages, PendingAndCommit) {
  // A commit replaces the current set even when nothing is pending, so unlock 1 disappears and the
  // set still becomes ready.
  Deliver({PvpUpdate(1, 1, {1}), PvpCommit()});  // nothing pending
  EXPECT_EQ(AccountNotices(), (Lines{"100000fa 0"}));
  EXPECT_TRUE(AccountCliPvpUnlockGetBits().Empty());
  EXPECT_TRUE(AccountCliPvpUnlockIsReady());
  // Pending unlocks must stay invisible to the getters until the commit.
  Deliver({PvpPending(2, {5, 6}), PvpPending(9, {7})});
  EXPECT_TRUE(AccountCliPvpUnlockGetBits().Empty());
  EXPECT_EQ(WordsOf(2), (std::vector<uint32_t>{}));  // the constant defaults (none)
  Deliver({PvpCommit()});
  EXPECT_EQ(WordsOf(2), (std::vector<uint32_t>{5, 6}));
  EXPECT_EQ(WordsOf(9), (std::vector<uint32_t>{7}));
  // 516 is 4 + 512, the bits of unlocks 2 and 9. The commit also leaves the pending set empty.
  EXPECT_EQ(State().substr(State().find("pvp")),
            "pvp bits 516 records 2:5,6 9:7\npending bits  records\nskills \nready 1");
}

TEST_F(AccountMessages, PendingOutOfOrderIsSortedAtCommit) {
  // Unlock 9 comes before 2 and then a second time, so the commit has to order the records and
  // settle the duplicate.
  Deliver({PvpPending(9, {1}), PvpPending(2, {2}), PvpPending(9, {3}), PvpCommit()});
  EXPECT_EQ(WordsOf(9), (std::vector<uint32_t>{3}));  // the last arrival stands
  EXPECT_EQ(WordsOf(2), (std::vector<uint32_t>{2}));
  Deliver({PvpRemove(9), PvpRemove(2)});
  // With both bits cleared the bit array reports no words at all, hence the two spaces after
  // "bits". The 24 characters end inside "pending".
  EXPECT_EQ(State().substr(State().find("pvp"), 24), "pvp bits  records\npendin");
}

TEST_F(AccountMessages, FlagsSkillsAndText) {
  Deliver({FlagSet(40, 3, 7, 8, 0), FlagSet(41, 1, 0, 0, 1)});
  EXPECT_EQ(AccountNotices(), (Lines{"100000bc 40 3 7 8"}));  // 41 was quiet
  EXPECT_TRUE(AccountCliFlagGetBits().TestBit(40));
  EXPECT_TRUE(AccountCliFlagGetBits().TestBit(41));
  Deliver({AccountMsg(0x10).Int(1, 40)});
  EXPECT_FALSE(AccountCliFlagGetBits().TestBit(40));
  // The list replaces all flags: 41 lies in word 1, which arrives as 0, so it is cleared without a
  // notice of its own. 0x11 prints as 17.
  Deliver({AccountMsg(0x18).Words({0x11, 0, 2})});
  EXPECT_EQ(AccountNotices(), (Lines{"100000a5 40", "100000bd 0"}));
  EXPECT_EQ(State().substr(State().find("flags"), 15), "flags 17,0,2\npv");

  // The first word and the 1 after it set skills 0 to 32. Of the two additions only 100 is
  // announced, as 101 is quiet.
  Deliver({Skills({0xFFFFFFFF, 1}), SkillAdd(100, 0), SkillAdd(101, 1), SkillRemove(0)});
  EXPECT_EQ(AccountNotices(), (Lines{"100000c2 0", "100000c1 100 0", "100000a7 0"}));
  Deliver({Skills({2})});  // replaces the whole set
  // The 2 is the word's value, which means skill 1 alone; skills 100 and 101 are gone.
  EXPECT_EQ(State().substr(State().find("skills")), "skills 2\nready 0");

  AccountMsg text(0x16);
  text.Text(u"Welcome");
  Deliver({text});
  // The first notice belongs to the replaced skill set, which had not been read yet.
  EXPECT_EQ(AccountNotices(), (Lines{"100000c2 0", "100000c4 'Welcome'"}));
}

TEST_F(AccountMessages, ResetKeepsTheAccountState) {
  Deliver({Counter(1, 2, 0), FlagSet(3, 0, 0, 0, 1), PvpUpdate(4, 1, {1}), SkillAdd(5, 1),
           PvpPending(6, {2})});
  // Reset drops the counters and the pending unlocks. Flag 3 (8), unlock 4 (16) and skill 5 (32)
  // stay.
  AccountCliReset();
  EXPECT_EQ(State(),
            "counters\nflags 8\npvp bits 16 records 4:1\npending bits  records\nskills 32\nready 0");
}

// Server values that would reach the tables' bound assertions: each is logged
// and changes nothing.
TEST_F(AccountMessages, HostileIdsAreRefused) {
  // Starts from a state that is not empty, so that "unchanged" means something, then drops the
  // lines this produced.
  Deliver({PvpUpdate(4, 1, {1}), SkillAdd(5, 1)});
  Logs();
  AccountNotices();
  struct Row {
    const char* what;
    AccountMsg message;
    const char* log;
  } rows[] = {
      {"0x19", PvpUpdate(ITEM_PVP_UNLOCK_COUNT, 0, {1}), "AccountCli 0x19 (unlock 390)"},
      {"0x19 far", PvpUpdate(0xFFFF, 0, {1}), "AccountCli 0x19 (unlock 65535)"},
      {"0x1A", PvpPending(ITEM_PVP_UNLOCK_COUNT, {1}), "AccountCli 0x1A (unlock 390)"},
      {"0x12", SkillRemove(CONST_SKILLS), "AccountCli 0x12 (skill 3433)"},
      {"0x1C", SkillAdd(CONST_SKILLS, 0), "AccountCli 0x1C (skill 3433)"},
      {"0x1C far", SkillAdd(4096, 0), "AccountCli 0x1C (skill 4096)"},
  };
  // The first bad id is the count itself, as ids start at 0. Each row must leave the state alone,
  // send no notice and log exactly one line.
  for (const Row& row : rows) {
    std::string before = State();
    Deliver({row.message});
    EXPECT_EQ(State(), before) << row.what;
    EXPECT_EQ(AccountNotices(), Lines{}) << row.what;
    Lines logs = Logs();
    // Must be an ASSERT, since the next line reads logs[0].
    ASSERT_EQ(logs.size(), 1u) << row.what;
    EXPECT_EQ(logs[0].find(row.log), 0u) << logs[0];
  }
  // The commit after a refused pending unlock holds nothing of it.
  Deliver({PvpCommit()});
  // The commit replaces unlock 4 with an empty set; a refused 0x1A that had left a trace would
  // show up here.
  EXPECT_TRUE(AccountCliPvpUnlockGetBits().Empty());
}

TEST_F(AccountMessages, SkillSetBitsBeyondTheTableAreCleared) {
  std::vector<uint32_t> words(128, 0);
  words[0] = 0x5;
  // 3433 / 32 is 107, and word 107 begins at skill 3424.
  words[CONST_SKILLS / 32] = 0xFFFFFFFF;  // skills 3424..3455: 3433 and up are bad
  words[127] = 0x80000000;                // skill 4095
  Deliver({Skills(words)});
  Lines logs = Logs();
  // Many bits are out of range, but one line is logged, naming the first bad skill.
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0].find("AccountCli 0x1D (skill 3433)"), 0u) << logs[0];
  const CBitArray& skills = AccountCliSkillUnlockGetBits();
  EXPECT_EQ(skills.Words(), CONST_SKILLS / 32 + 1);
  EXPECT_EQ(skills.Word(0), 0x5u);
  // 3433 % 32 is 9, so the nine bits of skills 3424 to 3432 survive: 511. The word array is cut to
  // 108 words.
  EXPECT_EQ(skills.Word(CONST_SKILLS / 32), (1u << (CONST_SKILLS % 32)) - 1);
  EXPECT_EQ(AccountNotices(), (Lines{"100000c2 0"}));
}

TEST_F(AccountMessages, AlternatingWordCountsStayBounded) {
  Deliver({PvpUpdate(7, 1, {70, 71}), PvpUpdate(300, 1, {3000})});
  // The sizes alternate, so no update after the first can reuse its place. The 2000 rounds bring
  // 127000 words, well past the limit of 65536, so the array must be rebuilt on the way.
  std::vector<uint32_t> big(64), small(63);
  for (unsigned round = 0; round < 2000; ++round) {
    std::vector<uint32_t>& words = round % 2 ? small : big;
    // At most 64 values per round and steps of 100 keep the rounds apart, so a stale word cannot
    // pass for a fresh one.
    for (unsigned n = 0; n < words.size(); ++n) words[n] = round * 100 + n;
    Deliver({PvpUpdate(100, 1, words)});
    ASSERT_LE(PvpWordCount(), ACCOUNT_PVP_MAX_WORDS);
    ASSERT_EQ(WordsOf(100), words) << round;
    // Unlocks 7 and 300 lie on either side of 100 and must survive the rebuilds untouched.
    ASSERT_EQ(WordsOf(7), (std::vector<uint32_t>{70, 71}));
    ASSERT_EQ(WordsOf(300), (std::vector<uint32_t>{3000}));
  }
  EXPECT_EQ(Logs(), Lines{});
}

TEST_F(AccountMessages, PendingWordsAreBounded) {
  std::vector<uint32_t> words(64, 1);
  // 65536 / 64 gives 1024 messages that fit; the five after them are refused. The modulo keeps the
  // ids valid, and a repeated id uses up room again.
  unsigned accepted = ACCOUNT_PVP_MAX_WORDS / 64;
  for (unsigned n = 0; n < accepted + 5; ++n) Deliver({PvpPending(n % 390, words)});
  EXPECT_EQ(AccountCliGetContext()->pending.words.Count(), ACCOUNT_PVP_MAX_WORDS);
  Lines logs = Logs();
  // Five refusals, one log line.
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_NE(logs[0].find("Pending unlocks full"), std::string::npos);
  Deliver({PvpCommit()});
  EXPECT_EQ(WordsOf(1), words);
}

}  // namespace
