/*
 * Checks the word filter from the bytes of its table up to the masked text. Word lists written in
 * the tests go through ChatFilterBuildTrie into a Table, whose nodes, node count and root count
 * are then handed to ChatFilterApplyTable, which overwrites matched units with hyphens in place.
 * One small list, built on first use and shared, serves the behaviour cases, the long text and the
 * small-stack thread; other tests build their own lists or call the parser and the normaliser
 * alone. The last test goes through ConstChatFilterApply, which takes no table.
 */
#include "net/const/constfilterchat.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <string>
#include <vector>

#include "net/const/constfilterchat_norm.h"
#include "net/const/constfilterchat_table.h"
#include "net/const/tool/chatfilterbuild.h"

namespace {

// Keeps the root's child count beside the node bytes: the root has no node of its own, so the walk
// has to be told how many of the first nodes are its children.
struct Table {
  std::vector<uint8_t> nodes;
  unsigned root = 0;
  // Nodes, not bytes: the 30 bytes of three nodes give 3.
  unsigned Count() const { return unsigned(nodes.size() / CHAT_FILTER_NODE_BYTES); }
};

// A refused list is reported but does not stop the test. The builder fills the nodes only on
// success, so the table then has none.
Table Build(const std::vector<ChatFilterWord>& words) {
  Table t;
  std::string error;
  EXPECT_TRUE(ChatFilterBuildTrie(words, &t.nodes, &t.root, &error)) << error;
  return t;
}

// Takes the text by value, so the masking in place works on a copy and literals can be passed. The
// filter gets no length and relies on the zero that ends data().
std::u16string Apply(const Table& t, std::u16string text, unsigned level) {
  ChatFilterApplyTable(text.data(), level, t.nodes.data(), t.Count(), t.root);
  return text;
}

// The test list: one word per behaviour.
const Table& TestTable() {
  // Built on the first call and kept until the program ends, so the returned reference stays valid
  // on other threads too. The three numbers are the actions of levels 1, 2 and 3; ploo, for one,
  // is masked on level 2 alone.
  static const Table t = Build({
      {u"zorb", {1, 2, 1}, 0},
      {u"zorbo", {1, 1, 1}, 0},
      {u"gob", {4, 4, 1}, 0},
      {u"ick", {3, 3, 1}, 0},
      {u"かめ", {1, 1, 1}, 0},
      {u"abcdefghijklmnop", {1, 1, 1}, 0},   // 16 units
      {u"qrstuvwxyzqrstuvw", {1, 1, 1}, 0},  // 17 units
      {u"ploo", {0, 1, 0}, 0},
  });
  return t;
}

TEST(ChatFilterTable, NodesReadBackAsLaidOut) {
  // "ab" and "ac", built by hand: the root's one child 'a' (node 0) with the
  // run 'b', 'c' (nodes 1, 2).
  const uint8_t hand[] = {
      'a', 0, 1, 0, 2, 0, 0, 0, 0, 0,  //
      'b', 0, 0, 0, 0, 0, 1, 2, 3, 0,  //
      'c', 0, 0, 0, 0, 0, 4, 0, 1, 0,  //
  };
  ChatFilterNode a = ChatFilterNodeRead(hand, 0);
  EXPECT_EQ(a.unit, u'a');
  EXPECT_EQ(a.first, 1);
  EXPECT_EQ(a.count, 2);
  // The second argument is a node index, not a byte offset: node 2 starts at byte 20.
  ChatFilterNode c = ChatFilterNodeRead(hand, 2);
  EXPECT_EQ(c.unit, u'c');
  EXPECT_EQ(c.count, 0);
  EXPECT_EQ(c.action[0], 4);
  EXPECT_EQ(c.action[1], 0);
  EXPECT_EQ(c.action[2], 1);

  // The builder lays the same words out byte for byte.
  Table built = Build({{u"AC", {4, 0, 1}, 0}, {u"ab", {1, 2, 3}, 0}});
  // AC is lower-cased, so both words share the first letter and the root has one child. They are
  // listed in reverse order, so equal bytes also prove the sorting.
  EXPECT_EQ(built.root, 1u);
  EXPECT_EQ(built.nodes, std::vector<uint8_t>(hand, hand + sizeof(hand)));

  // Level 3 reads the third action: 3 for ab, which asks for a word start, and 1 for ac. Both
  // words follow a space, so both are masked.
  std::u16string text = u"x ab ac";
  ChatFilterApplyTable(text.data(), 3, hand, 3, 1);
  EXPECT_EQ(text, u"x -- --");
}

TEST(ChatFilterTable, RootRunsAndDeepRunsAreSorted) {
  Table t = Build({{u"zz", {1, 1, 1}, 0}, {u"ab", {1, 1, 1}, 0}, {u"aa", {1, 1, 1}, 0},
                   {u"m", {1, 1, 1}, 0}});
  ASSERT_EQ(t.root, 3u);
  EXPECT_EQ(ChatFilterNodeRead(t.nodes.data(), 0).unit, u'a');
  EXPECT_EQ(ChatFilterNodeRead(t.nodes.data(), 1).unit, u'm');
  EXPECT_EQ(ChatFilterNodeRead(t.nodes.data(), 2).unit, u'z');
  // The root's run fills nodes 0 to 2, so the children of 'a' are reached through its first index
  // and must be sorted there as well, although ab was listed before aa.
  ChatFilterNode a = ChatFilterNodeRead(t.nodes.data(), 0);
  ASSERT_EQ(a.count, 2);
  EXPECT_EQ(ChatFilterNodeRead(t.nodes.data(), a.first).unit, u'a');
  EXPECT_EQ(ChatFilterNodeRead(t.nodes.data(), a.first + 1).unit, u'b');
}

TEST(ChatFilterTable, BuilderRefusesWhatTheWalkCannotFind) {
  struct Case {
    ChatFilterWord word;
    const char* what;
  } cases[] = {
      {{u"", {1, 1, 1}, 3}, "empty"},
      {{u"a b", {1, 1, 1}, 3}, "space"},
      {{u"a!", {1, 1, 1}, 3}, "punctuation"},
      {{u"a\u3000", {1, 1, 1}, 3}, "ideographic space"},
      {{std::u16string(u"a\0b", 3), {1, 1, 1}, 3}, "zero"},
      {{u"ab", {1, 5, 1}, 3}, "action 5"},
  };
  // Builds each word alone; its line number 3 has to appear in the message. The word with a zero
  // inside needs the explicit length, as a plain literal would end at the zero and leave the valid
  // word a.
  for (const Case& c : cases) {
    std::vector<uint8_t> nodes;
    unsigned root;
    std::string error;
    EXPECT_FALSE(ChatFilterBuildTrie({c.word}, &nodes, &root, &error)) << c.what;
    EXPECT_NE(error.find("line 3"), std::string::npos) << error;
  }
  // Two spellings of one word with different actions.
  std::vector<uint8_t> nodes;
  unsigned root;
  std::string error;
  // The full-width spelling normalises to the same path as the plain one, so level-1 actions 1 and
  // 2 collide. The call after it repeats a word with equal actions, which is accepted.
  EXPECT_FALSE(ChatFilterBuildTrie({{u"zorb", {1, 1, 1}, 1}, {u"ＺＯＲＢ", {2, 1, 1}, 2}}, &nodes,
                                   &root, &error));
  EXPECT_TRUE(ChatFilterBuildTrie({{u"zorb", {1, 1, 1}, 1}, {u"ZORB", {1, 1, 1}, 2}}, &nodes,
                                  &root, &error));
}

TEST(ChatFilterTable, ListFormat) {
  std::vector<ChatFilterWord> words;
  std::string error;
  ASSERT_TRUE(ChatFilterParseList("# comment\n\nzorb 1 2 3\r\n\t\xE3\x81\x8B\xE3\x82\x81  4\t0 1\n",
                                  &words, &error))
      << error;
  ASSERT_EQ(words.size(), 2u);
  EXPECT_EQ(words[0].word, u"zorb");
  EXPECT_EQ(words[0].line, 3u);
  EXPECT_EQ(words[1].word, u"かめ");
  EXPECT_EQ(words[1].action[0], 4);
  EXPECT_EQ(words[1].action[2], 1);
  // In turn: an action too few, a letter for an action, an action of two digits, and a UTF-8 lead
  // byte without its continuation byte. The good line in front makes 2 the expected line number.
  for (const char* bad : {"zorb 1 2\n", "zorb 1 2 x\n", "zorb 1 2 10\n", "\xC3\x28 1 1 1\n"}) {
    EXPECT_FALSE(ChatFilterParseList(std::string("ok 1 1 1\n") + bad, &words, &error)) << bad;
    EXPECT_NE(error.find("line 2"), std::string::npos) << error;
  }
}

TEST(ChatFilterNormalize, FullWidthThenAsciiRules) {
  // Takes two steps, full width to plain and then upper to lower case.
  EXPECT_EQ(ChatFilterNormalize(u'Ｂ'), u'b');
  EXPECT_EQ(ChatFilterNormalize(u'！'), u' ');
  EXPECT_EQ(ChatFilterNormalize(u'～'), u' ');
  EXPECT_EQ(ChatFilterNormalize(u'７'), u'7');
  EXPECT_EQ(ChatFilterNormalize(0xA0), u' ');
  EXPECT_EQ(ChatFilterNormalize(0xC0), 0xC0);
  EXPECT_EQ(ChatFilterNormalize(u'\x1F'), u'\x1F');
  EXPECT_EQ(ChatFilterNormalize(u'、'), u' ');
  EXPECT_EQ(ChatFilterNormalize(u'…'), u' ');
  // The half-width long mark and the half-width mark tested further down share one result, so the
  // filter cannot tell them apart.
  EXPECT_EQ(ChatFilterNormalize(u'ｰ'), u'\u309C');
  // Katakana lands on the hiragana 0x60 below it: 0x30A2 gives 0x3042, and 0x30F6 gives 0x3096.
  EXPECT_EQ(ChatFilterNormalize(u'ア'), u'あ');
  EXPECT_EQ(ChatFilterNormalize(u'ヶ'), u'\u3096');
  EXPECT_EQ(ChatFilterNormalize(u'ｦ'), u'\u3092');  // を
  EXPECT_EQ(ChatFilterNormalize(u'ｶ'), u'か');
  EXPECT_EQ(ChatFilterNormalize(u'ﾒ'), u'め');
  EXPECT_EQ(ChatFilterNormalize(u'ﾟ'), u'\u309C');
  EXPECT_EQ(ChatFilterNormalize(u'｡'), u' ');
  EXPECT_EQ(ChatFilterNormalize(u'漢'), u'漢');
}

TEST(ChatFilter, Cases) {
  struct Case {
    const char16_t* in;
    unsigned level;
    const char16_t* out;
  } cases[] = {
      // plain, upper case, full width, full-width punctuation after it
      {u"a zorb here", 1, u"a ---- here"},
      {u"ZoRb", 1, u"----"},
      {u"ＺＯＲＢ", 1, u"----"},
      {u"zorb！", 1, u"----！"},
      {u"xzorbx", 1, u"x----x"},  // a level-1 word inside a longer word
      // punctuation-separated and spaced-out letters: only under action 2
      {u"z.o.r.b", 1, u"z.o.r.b"},
      {u"z.o.r.b", 2, u"-.-.-.-"},
      {u"Z - O - R - B!", 2, u"- - - - - - -!"},
      {u"z o r b", 3, u"z o r b"},
      // a match grows to the longest word
      {u"zorbo", 1, u"-----"},
      {u"zorbox", 1, u"-----x"},
      // level 4: whole words only; kept inside a longer word, masked at the end
      {u"gobble", 1, u"gobble"},
      {u"agob", 1, u"agob"},
      {u"a gob", 1, u"a ---"},
      {u"gob, then", 1, u"---, then"},
      {u"gob", 2, u"---"},
      // level 3: only at a word start
      {u"ick", 1, u"---"},
      {u"pick", 1, u"pick"},
      {u"x icky", 1, u"x ---y"},
      {u".ick", 1, u".---"},
      // a word with action 0 on a level is not masked there
      {u"ploo", 1, u"ploo"},
      {u"ploo", 2, u"----"},
      // levels 0 and 4 or more change nothing
      {u"zorb gob ick", 0, u"zorb gob ick"},
      {u"zorb gob ick", 4, u"zorb gob ick"},
      {u"zorb gob ick", 9, u"zorb gob ick"},
      // katakana and half-width katakana
      {u"かめ", 1, u"--"},
      {u"カメ!", 1, u"--!"},
      {u"ｶﾒ", 1, u"--"},
      // the ring of 17: a 16-unit word is found, a 17-unit one is lost
      {u"abcdefghijklmnop", 1, u"----------------"},
      {u"ABCDEFGHIJKLMNOP.", 1, u"----------------."},
      {u"qrstuvwxyzqrstuvw", 1, u"qrstuvwxyzqrstuvw"},
      {u"", 1, u""},
  };
  // Masking keeps the length and leaves separators as they are, so z.o.r.b on level 2 becomes
  // -.-.-.- with its dots. The printed case number is the index in the array, from 0.
  for (const Case& c : cases)
    EXPECT_EQ(Apply(TestTable(), c.in, c.level), std::u16string(c.out))
        << "level " << c.level << " case " << (&c - cases);
}

TEST(ChatFilter, LongTextsLeaveTheStack) {
  std::u16string text;
  // 300 copies of 8 units make 2400 units in one call.
  for (int i = 0; i < 300; ++i) text += u"ok zorb ";
  std::u16string out = Apply(TestTable(), text, 1);
  std::u16string expect;
  for (int i = 0; i < 300; ++i) expect += u"ok ---- ";
  EXPECT_EQ(out, expect);
}

// Thread entry. It masks the creator's string through the pointer, so that string must outlive the
// thread and stay untouched until the join.
void* FilterOnSmallStack(void* arg) {
  auto* text = static_cast<std::u16string*>(arg);
  ChatFilterApplyTable(text->data(), 2, TestTable().nodes.data(), TestTable().Count(),
                       TestTable().root);
  return nullptr;
}

TEST(ChatFilter, HundredThousandUnitsOnA64KStack) {
  (void)TestTable();  // built on this thread
  std::u16string text;
  while (text.size() < 100000) text += u"z.o.r.b qx ";
  // The piece is 11 units long, so the loop stops at 9091 copies, 100001 units, and this cuts the
  // last space.
  text.resize(100000);
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, 64 * 1024), 0);
  pthread_t thread;
  ASSERT_EQ(pthread_create(&thread, &attr, FilterOnSmallStack, &text), 0);
  // The text may be read only after this, since the thread writes to it until it ends.
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  // 22 units are two whole pieces. The q of qx starts down a listed word and fails at x, so it
  // stays.
  EXPECT_EQ(text.substr(0, 22), u"-.-.-.- qx -.-.-.- qx ");
  EXPECT_EQ(text.size(), 100000u);
}

TEST(ChatFilter, BuiltInTable) {
  ASSERT_GT(kConstChatFilterNodeCount, 0u);
  // The root's children are the first nodes of the table, so they cannot outnumber the nodes.
  ASSERT_LE(kConstChatFilterRootCount, kConstChatFilterNodeCount);
  std::u16string text = u"well, BLORFTANG to you";
  ConstChatFilterApply(text.data(), 1);
  EXPECT_EQ(text, u"well, --------- to you");
  text = u"ゾロポン";
  ConstChatFilterApply(text.data(), 3);
  EXPECT_EQ(text, u"----");
  text = u"nothing listed here";
  ConstChatFilterApply(text.data(), 3);
  EXPECT_EQ(text, u"nothing listed here");
}

}  // namespace
