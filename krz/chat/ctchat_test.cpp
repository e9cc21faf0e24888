// The chat log, whispers and chat notices (posted through the session, event
// 35), chat dumps in the test's data folder, the chat edit state and the name
// list.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/str.h"
#include "base/services/profile.h"
#include "engine/text/text.h"
#include "engine/text/text_testutil.h"
#include "krz/char/charcli.h"
#include "krz/chat/ctapi.h"
#include "krz/chat/ctchatedit.h"
#include "krz/chat/ctchatlog.h"
#include "krz/chat/ctfilter.h"
#include "krz/comm/commcli.h"
#include "krz/friend/friendcli.h"
#include "krz/guild/cli/guclipriv.h"
#include "krz/guild/guildcli.h"
#include "krz/mission/cli/msclipriv.h"
#include "krz/net/cli/gcapi.h"
#include "krz/net/cli/gcresults.h"
#include "krz/party/partycli.h"
#include "krz/pref/prapi.h"
#include "testing/modcli/modclitest.h"
#include "testing/testdir.h"

namespace {

// Puts a string's address into a message word for Recv. Nothing is copied here, so the text must
// outlive the call; the tests pass literals.
uintptr_t W(const char16_t* text) { return reinterpret_cast<uintptr_t>(text); }

std::vector<uint8_t> Cat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}
std::vector<uint8_t> U32(uint32_t v) { return ModCliBytes().U32(v).bytes; }
// Builds a fixed-width field: shorter text is padded with zeros, longer text is cut. Units(u"Ann",
// 20) gives 40 bytes, while Units(u"abc", 3) gives 6 bytes with no terminator, which the tests use
// for payloads that end with the text.
std::vector<uint8_t> Units(const std::u16string& text, size_t units) {
  std::vector<char16_t> buffer(units, 0);
  for (size_t n = 0; n < units && n < text.size(); ++n) buffer[n] = text[n];
  return ModCliBytes().Raw(buffer.data(), units * 2).bytes;
}
// Code 45 as the authentication layer posts it: value, name[20], the text, its
// terminator and two zero bytes.
std::vector<uint8_t> Whisper(const std::u16string& name, const std::u16string& text) {
  return Cat({U32(7), Units(name, 20), Units(text, text.size() + 2)});
}
std::vector<uint8_t> Notice(uint32_t code, uint32_t number, const std::u16string& name,
                            const std::u16string& text) {
  // Starts all zero, so a shorter text is terminated. Text of 512 units or more fills its field
  // and leaves no terminator, which the test of full fields relies on.
  GcNoticeMessage m{};
  m.value1 = code;
  m.value2 = number;
  for (size_t n = 0; n < name.size() && n < 512; ++n) m.text1[n] = name[n];
  for (size_t n = 0; n < text.size() && n < 512; ++n) m.text2[n] = text[n];
  return ModCliBytes().Raw(&m, sizeof(m)).bytes;
}

// Spells a coded string as hex, a space before each unit, so "A" becomes " 41". Units that are not
// printable text stay comparable and readable in failures this way. Null and an empty string both
// give an empty result.
std::string HexWords(const wchar* coded) {
  std::string line;
  for (const wchar* c = coded; c && *c; ++c) {
    char word[8];
    snprintf(word, sizeof(word), " %x", unsigned(*c));
    line += word;
  }
  return line;
}

// Globals, because the sound hook is a plain function pointer with no context argument. SetUp
// zeroes the counter but leaves the path as it was.
int s_sounds = 0;
std::string s_soundPath;
HandleRec* CountSound(const wchar* path, uint32_t flags) {
  ++s_sounds;
  s_soundPath = ModCliAscii(path) + " " + std::to_string(flags);
  return nullptr;
}

// Runs the chat client in a new session per test. Listeners turn broadcast notices into text lines
// that collect until Notices() takes them, and the helpers build the expected lines in the same
// format, so tests compare strings. Chat functions are called inside Run; payloads arrive through
// Post.
class ChatTest : public testing::Test {
 protected:
  void SetUp() override {
    s = std::make_unique<ModCliSession>("chat");
    s->Listen(COMM_NOTICE_PRINT, [](const void* p) {
      const auto* r = static_cast<const CommNoticePrint*>(p);
      return std::to_string(r->channel) + HexWords(r->coded);
    });
    s->Listen(CHAT_NOTICE_146, [](const void* p) { return ModCliWords(p, 3); });
    s_sounds = 0;
    s->Run([] {
      ChatLogSetSoundForTest(CountSound);
      ChatFilterResetForTest();
      FriendListStart();
      ChatStart();
      ChatEditEnableNames();
    });
    s->Notices();
  }
  // Puts back state that tests change, such as party, guild and own player id, while the session
  // still exists to run it; the session goes last. Flags other than the friends-only one are not
  // reset here, so a test that sets one has to clear it itself.
  void TearDown() override {
    s->Run([] {
      ChatLogClear();
      ChatEditDisableNames();
      FriendListStop();
      ChatLogSetSoundForTest(nullptr);
      PrefSetFlag(CHAT_PREF_WHISPER_FRIENDS, 0);
      PartyCliReset();
      GuildCliReset();
      MissionCliGetContext()->playerId = 0;
    });
    s.reset();
  }
  // The notice line of a chat line: the channel and the coded words that
  // encode builds on the session's thread.
  std::string Line(uint32_t channel, const std::function<const wchar*()>& encode) {
    std::string words;
    s->Run([&] { words = HexWords(encode()); });
    return "0x1000007e " + std::to_string(channel) + words;
  }
  std::string WhisperLine(const char16_t* name, const char16_t* text) {
    return Line(14, [=] {
      return TextEncodeParams(1645, TEXT_PARAM_LITERAL_1, name, TEXT_PARAM_LITERAL_1 + 1, text, 0);
    });
  }
  // Returns everything collected since the last Notices(), not just what this post caused, so a
  // test with noisy setup has to drain first.
  std::vector<std::string> Post(uint32_t code, const std::vector<uint8_t>& payload) {
    s->Post(code, payload);
    return s->Notices();
  }
  std::vector<std::string> Prints(const std::function<void()>& fn) {
    s->Run(fn);
    return s->Notices();
  }
  // A friend added through the friend list's result 38.
  void AddFriend(const std::u16string& name, uint32_t category) {
    // The id is the name's first letter and a 1, so friends in one test need different initials.
    // NameListOffersOnlineNamesAndBroadcastsChanges rebuilds Fred's id as {'F', 1} to address the
    // same record.
    const uint8_t guid[16] = {uint8_t(name[0]), 1};
    s->Post(GC_RESULT_CODE_ADD_FRIEND, Cat({U32(0), U32(category), ModCliBytes().Raw(guid, 16).bytes,
                                            Units(name, 20), Units(name, 20)}));
  }

  std::unique_ptr<ModCliSession> s;
};

// ---------------------------------------------------------------- the log

TEST_F(ChatTest, RingKeeps512LinesAndNeverChannel7) {
  s->Run([] {
    wchar text[16];
    for (unsigned n = 0; n < 513; ++n) {
      StrPrintf(text, 16, u"line %u", n);
      ChatLogAdd(text, n % 2 ? 3 : 10);
      ChatLogAdd(u"private", 7);
    }
  });
  std::vector<std::string> lines;
  uint32_t channel = 0;
  uint64_t time = 1;
  s->Run([&] {
    uint32_t cursor = 0;
    while (const wchar* text = ChatLogEnum(&cursor, &channel, &time)) {
      if (lines.empty()) {
        EXPECT_EQ(channel, 3u);
      }
      EXPECT_NE(time, 0u);
      lines.push_back(ModCliAscii(text));
    }
  });
  ASSERT_EQ(lines.size(), 512u);
  EXPECT_EQ(lines.front(), "line 1");
  EXPECT_EQ(lines.back(), "line 512");
  EXPECT_EQ(channel, CHAT_CHANNEL_NONE);
  EXPECT_EQ(time, 0u);
  // Without a log: none, and the cursor and outputs untouched.
  s->Run([] {
    ChatLogDestroy();
    uint32_t cursor = 5, channel = 3;
    uint64_t time = 9;
    EXPECT_EQ(ChatLogEnum(&cursor, &channel, &time), nullptr);
    EXPECT_EQ(cursor, 5u);
    EXPECT_EQ(channel, 3u);
    EXPECT_EQ(time, 9u);
    ChatLogAdd(u"ignored", 1);
  });
}

TEST_F(ChatTest, HiddenChannelsFollowTheirFlags) {
  // Indexed by channel. Channels 1 and 11 share flag 9, so setting it hides both, while channel 0
  // follows flag 4 and stays visible.
  const unsigned prefs[COMM_TYPES] = {4, 9, 93, 8, 93, 93, 6, 93, 93, 7, 93, 9, 10, 93, 93};
  s->Run([&] {
    for (uint32_t channel = 0; channel < COMM_TYPES; ++channel) {
      EXPECT_EQ(ChatLogGetChannelPref(channel), prefs[channel]) << channel;
      EXPECT_FALSE(ChatLogIsChannelHidden(channel)) << channel;
    }
    PrefSetFlag(9, 1);
    EXPECT_TRUE(ChatLogIsChannelHidden(1));
    EXPECT_TRUE(ChatLogIsChannelHidden(11));
    EXPECT_FALSE(ChatLogIsChannelHidden(0));
    // Cleared by hand, because TearDown resets a different flag.
    PrefSetFlag(9, 0);
  });
}

// ---------------------------------------------------------------- dumps

class ChatDump : public ChatTest {
 protected:
  std::string Folder() { return TestDataDir() + "/ChatDumps"; }
  void SetUp() override {
    ChatTest::SetUp();
    // Dump numbers depend on the names already in the folder, so leftovers would shift them.
    std::filesystem::remove_all(Folder());
    std::filesystem::create_directories(Folder());
  }
  void TearDown() override {
    std::filesystem::remove_all(Folder());
    ChatTest::TearDown();
  }
  void Make(const std::string& name) { TestWriteFile(Folder() + "/" + name, "old"); }
  std::string WrittenLine(unsigned number) {
    char name[16];
    snprintf(name, sizeof(name), "krz%03u.txt", number);
    std::u16string path = TestWidePath(Folder() + "/" + name);
    return Line(10, [=] { return TextEncodeParams(37650, TEXT_PARAM_LITERAL_1, path.c_str(), 0); });
  }
};

// A dump gets the highest used number plus one: 005 alone gives 6, and 000 alone gives 1. When 999
// is taken the lowest free number is used, so 001 and 999 give 2. Names that miss the exact
// pattern count for nothing, hence 1 for the fourth case.
TEST_F(ChatDump, NumbersFollowTheHighestUsedOrTheLowestFree) {
  struct Case {
    std::vector<std::string> present;
    unsigned want;
  } cases[] = {
      {{}, 1},
      {{"krz001.txt", "krz999.txt"}, 2},
      {{"krz005.txt"}, 6},
      // Case-sensitive, exactly three digits.
      {{"KRZ005.TXT", "krz05.txt", "krzab7.txt", "krz0070.txt", "krz 07.txt", "krz-12.txt",
        "krz+99.txt"},
       1},
      {{"krz000.txt"}, 1},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(Folder());
    std::filesystem::create_directories(Folder());
    for (const std::string& name : c.present) Make(name);
    EXPECT_EQ(Prints([] { ChatLogWriteDump(u"x"); }),
              std::vector<std::string>{WrittenLine(c.want)});
    char name[16];
    snprintf(name, sizeof(name), "/krz%03u.txt", c.want);
    // The length is given because the literal contains zero bytes: "x" and the terminator take two
    // bytes each.
    EXPECT_EQ(TestReadFile(Folder() + name), std::string("x\0\0\0", 4));
  }
}

TEST_F(ChatDump, AllNumbersUsedPrintsTheFolderAndWritesNothing) {
  char name[16];
  for (unsigned n = 1; n < 1000; ++n) {
    snprintf(name, sizeof(name), "krz%03u.txt", n);
    Make(name);
  }
  std::u16string folder = TestWidePath(Folder());
  std::string full = Line(10, [&] { return TextEncodeParams(37651, TEXT_PARAM_LITERAL_1, folder.c_str(), 0); });
  EXPECT_EQ(Prints([] { ChatLogWriteDump(u"x"); }), std::vector<std::string>{full});
  EXPECT_EQ(TestReadFile(Folder() + "/krz001.txt"), "old");
  // A gap is used once the highest is 999.
  std::filesystem::remove(Folder() + "/krz500.txt");
  EXPECT_EQ(Prints([] { ChatLogWriteDump(u"x"); }), std::vector<std::string>{WrittenLine(500)});
}

TEST_F(ChatDump, BytesAreUtf16WithCrLfAndAFinalZero) {
  // String 0 "a\nb", 1 "c", 2 a line feed, 3 hidden.
  std::string dir = TestMakeDir("chatstrings");
  TestWriteFile(dir + "/0.dat", RecordUtf16(u"a\nb") + RecordUtf16(u"c") + RecordUtf16(u"\n") +
                                    RecordUtf16(u"hidden"));
  std::u16string file = TestWidePath(dir + "/0.dat");
  s->Run([&] {
    TextSetDownloadFunc([](uint32_t) {}, 4);
    const wchar* paths[1] = {file.c_str()};
    TextSetLanguageFiles(TextGetLanguage(), 1, paths);
    ChatLogAdd(TextEncode(0), 10);
    ChatLogAdd(TextEncode(3), 0);  // hidden by flag 4
    ChatLogAdd(TextEncode(1), 14);
    // Set after the lines were added and cleared right after the dump call, so hiding must be
    // decided inside ChatLogDump and not when a line is stored.
    PrefSetFlag(4, 1);
    ChatLogDump();
    PrefSetFlag(4, 0);
  });
  std::string path = Folder() + "/krz001.txt";
  // The file appears once the text is decoded, which needs TextUpdate to keep running. At most
  // 20000 rounds with 200 microseconds of sleep give it at least 4 seconds before the read below
  // fails.
  for (int n = 0; n < 20000 && !std::filesystem::exists(path); ++n) {
    s->Run([] { TextUpdate(10); });
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  // 14 UTF-16 units, low byte first: the line feed inside "a\nb" becomes CR LF, two CR LF pairs
  // follow each of the two lines, and one zero unit ends the file. Nothing of "hidden" appears.
  const uint8_t want[] = {'a', 0, '\r', 0, '\n', 0, 'b', 0, '\r', 0, '\n', 0, '\r', 0, '\n', 0,
                          'c', 0, '\r', 0, '\n', 0, '\r', 0, '\n', 0, 0,    0};
  EXPECT_EQ(TestReadFile(path), std::string(reinterpret_cast<const char*>(want), sizeof(want)));
  EXPECT_EQ(s->Notices(), std::vector<std::string>{WrittenLine(1)});
}

// ---------------------------------------------------------------- whispers

TEST_F(ChatTest, WhispersWaitForReadyAndPrintInOrder) {
  EXPECT_TRUE(Post(CHAT_EVENT_WHISPER, Whisper(u"Ann", u"hi")).empty());
  EXPECT_TRUE(Post(CHAT_EVENT_WHISPER, Whisper(u"Bob", u"yo")).empty());
  // Holding back covers the sound too: 0 while waiting, then one for each of the two new senders
  // on release.
  EXPECT_EQ(s_sounds, 0);
  EXPECT_EQ(Prints([] { ChatLogSetReady(); }),
            (std::vector<std::string>{WhisperLine(u"Ann", u"hi"), WhisperLine(u"Bob", u"yo")}));
  EXPECT_EQ(s_sounds, 2);
  std::string soundPath;
  s->Run([&] {
    wchar path[FILE_ID_MAX_PATH];
    FileIdToPath(CHAT_WHISPER_SOUND_FILE, path);
    soundPath = ModCliAscii(path) + " 64";
  });
  EXPECT_EQ(s_soundPath, soundPath);
  s->Run([] { EXPECT_EQ(StrCmp(ChatEditGetLastWhisperName(), u"Bob"), 0); });
  // Ready: at once. A text without its terminator ends with the payload.
  EXPECT_EQ(Post(CHAT_EVENT_WHISPER, Cat({U32(7), Units(u"Cy", 20), Units(u"abc", 3)})),
            std::vector<std::string>{WhisperLine(u"Cy", u"abc")});
  // Cleared: held again.
  s->Run([] { ChatLogClearReady(); });
  EXPECT_TRUE(Post(CHAT_EVENT_WHISPER, Whisper(u"Dee", u"later")).empty());
}

// Silence is measured per sender from the last whisper, not from the last sound. Ann whispers at
// about 0, 179, 358 and 538 s: the gaps of 179 s stay silent, although her only sound is 358 s old
// by the third whisper, and the gap of 180 s plays again. Bob is new at 179 s, so he brings the
// second sound.
TEST_F(ChatTest, WhisperSoundOnlyAfter180sOfSilence) {
  s->Run([] { ChatLogSetReady(); });
  Post(CHAT_EVENT_WHISPER, Whisper(u"Ann", u"1"));
  EXPECT_EQ(s_sounds, 1);
  // (The context clock also runs while the test runs: a margin of a second.)
  s->Advance(179000);
  Post(CHAT_EVENT_WHISPER, Whisper(u"Ann", u"2"));
  EXPECT_EQ(s_sounds, 1);
  Post(CHAT_EVENT_WHISPER, Whisper(u"Bob", u"3"));
  EXPECT_EQ(s_sounds, 2);
  s->Advance(179000);  // Ann's last was 179 s ago: still known
  Post(CHAT_EVENT_WHISPER, Whisper(u"Ann", u"4"));
  EXPECT_EQ(s_sounds, 2);
  s->Advance(180000);
  Post(CHAT_EVENT_WHISPER, Whisper(u"Ann", u"5"));
  EXPECT_EQ(s_sounds, 3);
}

TEST_F(ChatTest, SuppressedWhispersAreDroppedAndNotRecorded) {
  s->Run([] {
    HProfile profile = ProfileCreate();
    // Two kinds of rule: "spam" with Suppress drops the whisper, while "heck" with an empty value
    // replaces the match by dashes of the same length.
    const std::u16string text = u"\ufeff[ChatFilter]\nspam = Suppress\nheck =\n";
    ProfileParseText(profile, text.c_str(), unsigned(text.size()));
    ChatFilterSetLocalListsForTest(profile);
    HandleClose(profile);
    ChatLogSetReady();
  });
  EXPECT_TRUE(Post(CHAT_EVENT_WHISPER, Whisper(u"Ann", u"buy spam")).empty());
  // Here the match is in the name, at its start and in another letter case, and it drops the
  // whisper just as a match in the text does.
  EXPECT_TRUE(Post(CHAT_EVENT_WHISPER, Whisper(u"Spammer", u"hello")).empty());
  EXPECT_EQ(s_sounds, 0);
  s->Run([] { EXPECT_EQ(ChatEditGetLastWhisperName(), nullptr); });
  // Censored: the text is printed censored, the name as it came.
  EXPECT_EQ(Post(CHAT_EVENT_WHISPER, Whisper(u"Heckler", u"oh heck")),
            std::vector<std::string>{WhisperLine(u"Heckler", u"oh ----")});
  EXPECT_EQ(s_sounds, 1);
}

TEST_F(ChatTest, FriendsOnlyWhispersComeFromFriendsAndTheParty) {
  // Categories 1 and local 3 let a whisper through, 2 and local 4 do not.
  AddFriend(u"Fred", 1);
  AddFriend(u"Iggy", 2);
  s->Run([] {
    FriendAdd(u"Loc", u"Loc", FRIEND_CATEGORY_LOCAL_3);
    FriendAdd(u"Four", u"Four", FRIEND_CATEGORY_LOCAL_4);  // not the trade partner
    PrefSetFlag(CHAT_PREF_WHISPER_FRIENDS, 1);
    CharCliPlayerSetName(11, u"Pat");
    ChatLogSetReady();
  });
  // Own party 5 with player 11.
  s->Recv({0x1d0, 5});
  s->Recv({0x1c9, 5, 11, 1});
  s->Recv({0x1d1, 5});
  s->Recv({0x1b0, 5, 1});
  s->Notices();
  EXPECT_TRUE(Post(CHAT_EVENT_WHISPER, Whisper(u"Stranger", u"hi")).empty());
  EXPECT_TRUE(Post(CHAT_EVENT_WHISPER, Whisper(u"Iggy", u"hi")).empty());
  EXPECT_TRUE(Post(CHAT_EVENT_WHISPER, Whisper(u"Four", u"hi")).empty());
  EXPECT_EQ(Post(CHAT_EVENT_WHISPER, Whisper(u"Loc", u"hi")),
            std::vector<std::string>{WhisperLine(u"Loc", u"hi")});
  EXPECT_EQ(Post(CHAT_EVENT_WHISPER, Whisper(u"Fred", u"hi")),
            std::vector<std::string>{WhisperLine(u"Fred", u"hi")});
  EXPECT_EQ(Post(CHAT_EVENT_WHISPER, Whisper(u"Pat", u"hi")),
            std::vector<std::string>{WhisperLine(u"Pat", u"hi")});
  // The refused whispers were discarded, not held: with the flag off again, the next post yields
  // one line and not the earlier ones.
  s->Run([] { PrefSetFlag(CHAT_PREF_WHISPER_FRIENDS, 0); });
  EXPECT_EQ(Post(CHAT_EVENT_WHISPER, Whisper(u"Stranger", u"hi")),
            std::vector<std::string>{WhisperLine(u"Stranger", u"hi")});
}

// ---------------------------------------------------------------- chat notices

TEST_F(ChatTest, ChatNoticesPrintTheirStrings) {
  std::string with2 = Line(10, [] {
    return TextEncodeParams(1646, TEXT_PARAM_NUMBER_1, 9, TEXT_PARAM_LITERAL_1, u"Ann",
                            TEXT_PARAM_LITERAL_1 + 1, u"txt", 0);
  });
  EXPECT_EQ(Post(CHAT_EVENT_NOTICE, Notice(2, 9, u"Ann", u"txt")), std::vector<std::string>{with2});
  s->Run([] { EXPECT_EQ(StrCmp(ChatEditGetLastWhisperName(), u"Ann"), 0); });
  std::string first = Line(10, [] { return TextEncodeParams(1917, TEXT_PARAM_LITERAL_1, u"Bob", 0); });
  std::string then = Line(10, [] {
    return TextEncodeParams(1646, TEXT_PARAM_NUMBER_1, 1, TEXT_PARAM_LITERAL_1, u"Bob",
                            TEXT_PARAM_LITERAL_1 + 1, u"", 0);
  });
  // One post, two lines, and the order counts: string 1917 with the name, then string 1646, sent
  // even though its text is empty.
  EXPECT_EQ(Post(CHAT_EVENT_NOTICE, Notice(118, 1, u"Bob", u"")),
            (std::vector<std::string>{first, then}));
  s->Run([] { EXPECT_EQ(StrCmp(ChatEditGetLastWhisperName(), u"Bob"), 0); });
  // 123: a portal re-login, nothing printed.
  EXPECT_TRUE(Post(CHAT_EVENT_NOTICE, Notice(123, 0, u"", u"")).empty());
  std::string line231 = Line(10, [] {
    return TextEncodeParams(83574, TEXT_PARAM_NUMBER_1, 4, TEXT_PARAM_LITERAL_1, u"",
                            TEXT_PARAM_LITERAL_1 + 1, u"t", 0);
  });
  EXPECT_EQ(Post(CHAT_EVENT_NOTICE, Notice(231, 4, u"", u"t")),
            (std::vector<std::string>{"0x10000146 0 0 1", line231}));
  EXPECT_TRUE(Post(CHAT_EVENT_NOTICE, Notice(4000, 4, u"", u"t")).empty());  // no string
  // Shorter than the record: ignored.
  std::vector<uint8_t> shortNotice = Notice(2, 9, u"Ann", u"txt");
  shortNotice.pop_back();
  EXPECT_TRUE(Post(CHAT_EVENT_NOTICE, shortNotice).empty());
  // 4 + 38 = 42 bytes, two short of the 44 that the number and a 20-unit name take, so the whisper
  // is ignored.
  EXPECT_TRUE(Post(CHAT_EVENT_WHISPER, Cat({U32(7), Units(u"Ann", 19)})).empty());
  // Names and texts that fill their fields are cut within them.
  std::vector<uint8_t> full = Notice(2, 9, std::u16string(600, u'n'), std::u16string(600, u't'));
  std::string cut = Line(10, [] {
    static const std::u16string name(511, u'n'), text(511, u't');
    return TextEncodeParams(1646, TEXT_PARAM_NUMBER_1, 9, TEXT_PARAM_LITERAL_1, name.c_str(),
                            TEXT_PARAM_LITERAL_1 + 1, text.c_str(), 0);
  });
  EXPECT_EQ(Post(CHAT_EVENT_NOTICE, full), std::vector<std::string>{cut});
}

TEST_F(ChatTest, TheOtherChatEvents) {
  EXPECT_TRUE(Post(CHAT_EVENT_47, U32(0)).empty());
  EXPECT_EQ(Post(CHAT_EVENT_47, U32(3)),
            std::vector<std::string>{Line(13, [] { return TextEncode(1925); })});
  EXPECT_TRUE(Post(CHAT_EVENT_47, {1, 0}).empty());
  // 48: the key of a stored record names it.
  const uint8_t key[16] = {4, 8, 15, 16};
  EXPECT_TRUE(Post(CHAT_EVENT_KEY, ModCliBytes().Raw(key, 16).bytes).empty());
  s->Run([&] {
    GcFriend record{};
    memcpy(record.id, key, 16);
    StrCopy(record.name, u"Keyed", 20);
    GcApiStoreFriend(record);
  });
  EXPECT_EQ(Post(CHAT_EVENT_KEY, ModCliBytes().Raw(key, 16).bytes),
            std::vector<std::string>{Line(10, [] {
              return TextEncodeParams(1891, TEXT_PARAM_LITERAL_1, u"Keyed", 0);
            })});
  EXPECT_TRUE(Post(CHAT_EVENT_KEY, ModCliBytes().Raw(key, 15).bytes).empty());
  // 49: code 0 string 1890, another its result text, without one nothing.
  EXPECT_EQ(Post(CHAT_EVENT_49, Cat({U32(0), Units(u"Ann", 20)})),
            std::vector<std::string>{
                Line(10, [] { return TextEncodeParams(1890, TEXT_PARAM_LITERAL_1, u"Ann", 0); })});
  EXPECT_EQ(Post(CHAT_EVENT_49, Cat({U32(23), Units(u"Bo", 2)})),
            std::vector<std::string>{
                Line(10, [] { return TextEncodeParams(501, TEXT_PARAM_LITERAL_1, u"Bo", 0); })});
  EXPECT_TRUE(Post(CHAT_EVENT_49, Cat({U32(24), Units(u"Bo", 2)})).empty());
  // 50: string 1892 with the code, and 1926 from 30 on.
  std::string low = Line(10, [] { return TextEncodeParams(1892, TEXT_PARAM_NUMBER_1, 29, 0); });
  EXPECT_EQ(Post(CHAT_EVENT_50, U32(29)), std::vector<std::string>{low});
  std::string at30 = Line(10, [] { return TextEncodeParams(1892, TEXT_PARAM_NUMBER_1, 30, 0); });
  EXPECT_EQ(Post(CHAT_EVENT_50, U32(30)),
            (std::vector<std::string>{at30, Line(10, [] { return TextEncode(1926); })}));
  EXPECT_TRUE(Post(CHAT_EVENT_50, {}).empty());
  EXPECT_TRUE(Post(51, U32(30)).empty());
}

// ---------------------------------------------------------------- names

TEST(ChatCopyNameOnly, CopiesTheNameBeforeATag) {
  // The size counts the terminator. With 8 there is room for 7 units: "A", then " very", then the
  // space before "long", which stays as a trailing space. With 1 there is room for none, so just
  // the terminator is written. Words behind a tag are not reached.
  struct Case {
    const char16_t* source;
    unsigned size;
    const char16_t* want;
  } cases[] = {
      {u"Name [TAG]", 20, u"Name"},
      {u"First Second (x) more", 20, u"First Second"},
      {u"  Lead", 20, u"  Lead"},
      {u"Tab\tName", 20, u"Tab\tName"},
      {u"[TAG] Name", 20, u""},
      {u"", 20, u""},
      {u"A very long name indeed", 8, u"A very "},
      {u"Abcdefghij", 4, u"Abc"},
      {u"Name", 1, u""},
  };
  for (const Case& c : cases) {
    wchar out[32];
    // Filled with '#' so that the terminator has to come from the function and not from a zeroed
    // array.
    for (wchar& unit : out) unit = u'#';
    ChatCopyNameOnly(out, c.source, c.size);
    EXPECT_EQ(std::u16string(out), c.want) << ModCliAscii(c.source);
  }
}

// ---------------------------------------------------------------- the edit state

std::string Str(const wchar* text) { return text ? ModCliAscii(text) : "(none)"; }

TEST_F(ChatTest, HistoryBrowsesBackAndForth) {
  std::vector<std::string> got;
  s->Run([&] {
    EXPECT_EQ(ChatEditHistoryPrev(), nullptr);
    for (const wchar* line : {u"A", u"B", u"C"}) ChatEditSaveLine(line);
    // Three lines and four steps back: the fourth stays on the oldest, A. Going forward returns B,
    // then C, and the step past the newest line gives null.
    for (int n = 0; n < 4; ++n) got.push_back(Str(ChatEditHistoryPrev()));
    for (int n = 0; n < 3; ++n) got.push_back(Str(ChatEditHistoryNext()));
  });
  EXPECT_EQ(got, (std::vector<std::string>{"C", "B", "A", "A", "B", "C", "(none)"}));
}

TEST_F(ChatTest, ResendingARecalledLineStoresNothing) {
  std::vector<std::string> got;
  s->Run([&] {
    ChatEditSaveLine(u"A");
    ChatEditSaveLine(u"B");
    ChatEditSaveLine(u"B");  // not browsing: stored twice
    got.push_back(Str(ChatEditHistoryPrev()));
    got.push_back(Str(ChatEditHistoryPrev()));
    ChatEditHistoryReset();
    got.push_back(Str(ChatEditHistoryPrev()));
    got.push_back(Str(ChatEditHistoryPrev()));
    got.push_back(Str(ChatEditHistoryPrev()));
    // Browsing stands on A, so saving A counts as sending the recalled line. After the reset Prev
    // gives A, not the newest B, and Next then gives B. Had a fourth line been stored, Prev would
    // still give A, but Next would give null.
    ChatEditSaveLine(u"A");  // recalled: nothing stored, A is current
    ChatEditHistoryReset();
    got.push_back(Str(ChatEditHistoryPrev()));
    got.push_back(Str(ChatEditHistoryNext()));
  });
  EXPECT_EQ(got, (std::vector<std::string>{"B", "B", "B", "B", "A", "A", "B"}));
}

TEST_F(ChatTest, The51stLineDropsTheFirst) {
  std::vector<std::string> got;
  s->Run([&] {
    wchar text[8];
    for (unsigned n = 1; n <= 50; ++n) {
      StrPrintf(text, 8, u"L%u", n);
      ChatEditSaveLine(text);
    }
    // 50 steps reach L1 and the 51st stays there. L51 differs from the recalled line, so it is
    // stored and pushes out L1; Next then lands on L2, now the oldest.
    for (int n = 0; n < 51; ++n) ChatEditHistoryPrev();  // back at L1
    got.push_back(Str(ChatEditHistoryPrev()));
    ChatEditSaveLine(u"L51");
    got.push_back(Str(ChatEditHistoryNext()));
    ChatEditHistoryReset();
    for (int n = 0; n < 60; ++n) ChatEditHistoryPrev();
    got.push_back(Str(ChatEditHistoryPrev()));
    ChatEditHistoryReset();
    ChatEditSaveLine(u"L52");  // not browsing: L2 goes
    for (int n = 0; n < 60; ++n) ChatEditHistoryPrev();
    got.push_back(Str(ChatEditHistoryPrev()));
  });
  EXPECT_EQ(got, (std::vector<std::string>{"L1", "L2", "L2", "L3"}));
}

TEST_F(ChatTest, NinthWhisperPartnerReplacesTheLeastRecent) {
  s->Run([] {
    wchar name[8];
    for (unsigned n = 1; n <= 8; ++n) {
      StrPrintf(name, 8, u"P%u", n);
      ChatEditAddWhisperName(name);
    }
    // After P1 to P8 the order is P8 .. P1. Using P1 again moves it to the front and leaves P2
    // last, so P9 pushes out P2; without the move P1 would go.
    ChatEditAddWhisperName(u"P1");  // known: to the front
    ChatEditAddWhisperName(u"P9");  // replaces P2
    EXPECT_EQ(StrCmp(ChatEditGetLastWhisperName(), u"P9"), 0);
  });
  s->Notices();
  // The list now: P9 P1 P8 .. P3.
  std::vector<std::string> names;
  s->Run([&] {
    ChatEditRefreshNames();
    TArray<wchar> list;
    ChatEditGetNameList(&list);
    // The list is one run of strings, each closed by its zero, so the next starts length + 1 units
    // on. Count() includes the zeros and ends the walk.
    for (unsigned at = 0; at < list.Count();) {
      std::string words = HexWords(list.Data() + at);
      names.push_back(words);
      at += StrLen(list.Data() + at) + 1;
    }
  });
  std::vector<std::string> want;
  for (const char16_t* n : {u"P9", u"P1", u"P8", u"P7", u"P6", u"P5", u"P4", u"P3"})
    s->Run([&] { want.push_back(HexWords(TextEncodeParams(8, TEXT_PARAM_LITERAL_1, n, 0))); });
  EXPECT_EQ(names, want);
}

TEST_F(ChatTest, NameListOffersOnlineNamesAndBroadcastsChanges) {
  auto names = [this] {
    std::vector<std::string> out;
    s->Run([&] {
      TArray<wchar> list;
      ChatEditGetNameList(&list);
      for (unsigned at = 0; at < list.Count(); at += StrLen(list.Data() + at) + 1) {
        // The literal parameter's text: the units that are not coded words.
        std::string name;
        // '[' and ']' lie between 'A' and 'z', so an uncut tag would show as "Pat[TAG]"; a plain
        // "Pat" proves that it was removed.
        for (const wchar* c = list.Data() + at; *c; ++c)
          if (*c >= u'A' && *c <= u'z') name += char(*c);
        out.push_back(name);
      }
    });
    return out;
  };
  s->Listen(CHAT_NOTICE_NAMES, [](const void* p) {
    return std::to_string(static_cast<const ChatNoticeNames*>(p)->units);
  });
  s->Run([] {
    // Player 10 is the own one in the party, and the guild context gets the same name, so "Me" has
    // to be left out of both.
    MissionCliGetContext()->playerId = 10;
    CharCliPlayerSetName(10, u"Me");
    CharCliPlayerSetName(11, u"Pat [TAG]");
    CharCliPlayerSetName(12, u"Off");
    StrCopy(GuildCliGetContext()->playerName, u"Me", GUILD_PLAYER_CHARS);
  });
  s->Recv({0x1d0, 5});
  s->Recv({0x1c9, 5, 10, 1});
  s->Recv({0x1c9, 5, 11, 1});
  s->Recv({0x1c9, 5, 12, 0});
  s->Recv({0x1d1, 5});
  s->Recv({0x1b0, 5, 1});
  // The second string is the name offered: Gina, not Gm. Gone's message has a 0 where hers has a
  // 1, and Gone is left out.
  s->Recv({0x126, W(u"Gm"), W(u"Gina"), W(u""), W(u""), 0, 1, 2, 1, 1});
  s->Recv({0x126, W(u"Go"), W(u"Gone"), W(u""), W(u""), 0, 1, 2, 0, 1});
  s->Recv({0x126, W(u"Me"), W(u"Me"), W(u""), W(u""), 0, 1, 2, 1, 1});
  s->Notices();
  s->Run([] { ChatEditRefreshNames(); });
  EXPECT_EQ(names(), (std::vector<std::string>{"Pat", "Gina"}));
  std::vector<std::string> notices = s->Notices();
  ASSERT_EQ(notices.size(), 1u);
  // Just the notice id is compared, because the unit count after it depends on the length of the
  // coded words.
  EXPECT_EQ(notices[0].rfind("0x1000007d ", 0), 0u);
  s->Run([] { ChatEditRefreshNames(); });  // unchanged: nothing
  EXPECT_TRUE(s->Notices().empty());
  // The own name is never offered: a rebuild with the same result.
  s->Run([] { ChatEditAddWhisperName(u"Me"); });
  EXPECT_TRUE(s->Notices().empty());
  // Codes 38 and 44 rebuild: an online friend appears.
  AddFriend(u"Fred", 1);
  EXPECT_EQ(names(), (std::vector<std::string>{"Pat", "Fred", "Gina"}));
  EXPECT_EQ(s->Notices().size(), 1u);
  // The id AddFriend made from "Fred", so the post meets the stored friend, who then drops off the
  // list.
  const uint8_t guid[16] = {'F', 1};
  s->Post(GC_NOTICE_CODE44, Cat({ModCliBytes().Raw(guid, 16).bytes, Units(u"Fred", 20),
                                 Units(u"Fred", 20), U32(0)}));
  EXPECT_EQ(names(), (std::vector<std::string>{"Pat", "Gina"}));
  EXPECT_EQ(s->Notices().size(), 1u);
  // Disabled: the list stays as built.
  s->Run([] {
    // Zed must not appear although a name is added and a refresh requested. TearDown disables the
    // names a second time, which has to be accepted.
    ChatEditDisableNames();
    ChatEditAddWhisperName(u"Zed");
    ChatEditRefreshNames();
  });
  EXPECT_EQ(names(), (std::vector<std::string>{"Pat", "Gina"}));
}

TEST_F(ChatTest, FragmentsKeepTextAndFocus) {
  s->Run([] {
    TArray<wchar> text;
    // Starts true, so the false expected below must come from the call. An empty fragment still
    // counts one unit, its terminator.
    bool focus = true;
    ChatEditGetMessageFragment(&text, &focus);
    EXPECT_EQ(text.Count(), 1u);
    EXPECT_FALSE(focus);
    ChatEditSetMessageFragment(u"half", true);
    ChatEditSetWhisperNameFragment(u"Bo", false);
    ChatEditGetMessageFragment(&text, &focus);
    EXPECT_EQ(StrCmp(text.Data(), u"half"), 0);
    EXPECT_TRUE(focus);
    ChatEditGetWhisperNameFragment(&text, &focus);
    EXPECT_EQ(StrCmp(text.Data(), u"Bo"), 0);
    EXPECT_FALSE(focus);
    ChatStart();  // empties both
    ChatEditGetWhisperNameFragment(&text, &focus);
    EXPECT_EQ(text.Count(), 1u);
  });
}

}  // namespace
