/*
 * Builds wire messages by hand, delivers them through the character client's receive rows and
 * checks what they leave behind: stored state, notices and calls into the faked services. Msg and
 * Join make a byte stream, and the fixture's CharWire delivers it and returns 1 while the
 * connection lives or 0 once it has ended. Notices and CharFakeCalls return what has gathered
 * since they were last read, so tests read them once beforehand to drop older entries.
 * SessionStreams feeds both the scripted session and the fuzz seeds, so a change there alters
 * both.
 */
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/text/text.h"
#include "krz/char/chardata.h"
#include "krz/char/cli/charcliattrib.h"
#include "krz/char/cli/charclientry.h"
#include "krz/char/cli/charclipriv.h"
#include "krz/char/cli/charclirecv.h"
#include "krz/char/cli/charclitext.h"
#include "krz/char/testlib/charfakes.h"
#include "krz/char/testlib/chartest.h"
#include "krz/char/testlib/charwire.h"
#include "net/msg/msgtest.h"

namespace {

using Lines = std::vector<std::string>;

// Starts a message with its 16-bit id. The caller chains the fields on in wire order and at the
// row's exact widths.
MsgWire Msg(uint32_t id) { return MsgWire().U16(id); }

// Puts the messages back to back with nothing between them. The next id is read straight after the
// last field, so a field of the wrong width here shifts the rest of the stream.
std::vector<uint8_t> Join(std::initializer_list<MsgWire> messages) {
  std::vector<uint8_t> bytes;
  for (const MsgWire& m : messages) bytes.insert(bytes.end(), m.bytes.begin(), m.bytes.end());
  return bytes;
}

class CharRecvTest : public CharTest {
 protected:
  // The wire is built after the base fixture and released before it in TearDown, so it lives
  // wholly within the base's set-up.
  void SetUp() override {
    CharTest::SetUp();
    wire = std::make_unique<CharWire>();
  }
  void TearDown() override {
    wire.reset();
    CharTest::TearDown();
  }
  // Uses the test's one wire, so successive calls continue the same connection.
  uint32_t Deliver(std::initializer_list<MsgWire> messages) { return wire->Deliver(Join(messages)); }
  std::unique_ptr<CharWire> wire;
};

// Every id of 0x30 .. 0xFC has its row except 0x4E, 0x54, 0x7E and 0xB7.
TEST_F(CharRecvTest, TheRowsCoverTheCharacterIds) {
  // 0x30 .. 0xFC is 205 ids, and the four gaps leave 201, which is CHAR_RECV_ROWS. Comparing whole
  // vectors also fixes the rows in ascending id order without duplicates.
  std::vector<uint32_t> ids;
  for (unsigned n = 0; n < CHAR_RECV_ROWS; ++n) ids.push_back(CharRecvRows()[n].def[0]);
  std::vector<uint32_t> expected;
  for (uint32_t id = 0x30; id <= 0xFC; ++id)
    if (id != 0x4E && id != 0x54 && id != 0x7E && id != 0xB7) expected.push_back(id);
  EXPECT_EQ(ids, expected);
}

// The scripted session's streams, one per step (the fuzz target's seeds too).
struct SessionStream {
  // Labels the failure trace and is also the seed's file name, so it must be unique and valid as
  // one.
  const char* name;
  std::vector<uint8_t> bytes;
};
// Shared by the account stream and its check, so the value sent and the value expected cannot
// drift apart.
uint32_t SessionLook() { return CharDataAppearanceEncode(3, 5) | CharDataAppearanceEncode(6, 1); }
std::u16string SessionCoded() { return TextEncodeParams(500, 7, u"abcd", 0); }
// The order matters: the session plays these on one connection and pairs them with its steps by
// position. Later streams lean on earlier ones, as the text stream does on player 4 from the
// account stream.
std::vector<SessionStream> SessionStreams() {
  std::u16string coded = SessionCoded();
  // Cuts the coded text at its first c, so it travels as two 0x5C pieces. The single notice
  // expected after 0x5D shows that the pieces were joined.
  size_t split = coded.find(u'c');
  uint32_t look = SessionLook();
  return {
      {"account", Join({Msg(0x30).Str(u"Acct").U32(1).U32(2).U32(3).U32(4).U32(5).U32(6),
                        Msg(0x58).U32(4).U32(10).U32(look).U8(9).U32(7).U32(8).Str(u"Me"),
                        Msg(0xF1).U32(33)})},
      {"class", Join({Msg(0x55).U32(1).U32(2).U32(3).U32(4).U32(5).U32(6).U8(7).U8(8).Str(u""),
                      Msg(0x56).U32(1).U16(2).U32(77).U32(78)})},
      {"attrib", Join({Msg(0x37).U32(20).U8(10).U8(20),
                       Msg(0x3A).U32(20).U16(6).U32(1).U32(2).U32(3).U32(4).U32(5).U32(6)})},
      {"hotkeys", Join({Msg(0xD9).U32(20).U16(3).U32(1).U32(2).U32(3).U16(3).U32(1).U32(1).U32(1).U8(1),
                        Msg(0xD9).U32(20).U16(3).U32(1).U32(2).U32(3).U16(1).U32(1).U8(1)})},
      {"text", Join({Msg(0x5C).Str(coded.substr(0, split)), Msg(0x5C).Str(coded.substr(split)),
                     Msg(0x5D).U16(4).U8(2)})},
      {"grid", Join({Msg(0x8A).U32(32).U32(16).U32(8), Msg(0x89).U16(2).U32(0x10).U32(0x10)})},
      {"scores", Join({Msg(0xBE).U16(3).U32(1).U32(2).U32(3), Msg(0xC0).U32(1).U32(1),
                       Msg(0xBE).U16(3).U32(4).U32(5).U32(6), Msg(0xC1).U32(1).U32(1)})},
      {"nofields", Join({Msg(0xAA), Msg(0xB9), Msg(0xD3), Msg(0xD4)})},
      {"values", Join({Msg(0x9F).U32(27).U32(20).U32(0).U32(1), Msg(0x9F).U32(26).U32(20).U32(0).U32(1),
                       Msg(0x9F).U32(22).U32(20).U32(0).U32(1),
                       Msg(0xA2).U32(34).U32(20).U32(21).U32(0x3F800000)})},
      {"forget", Join({Msg(0xF7).U32(20)})},
  };
}

// A scripted session: each step's wire messages and what they leave behind.
TEST_F(CharRecvTest, ScriptedSession) {
  // Agent 20 must exist before the streams name it. The two reads after it discard what its
  // creation logged.
  CreateChar(20, CHAR_CLASS_MONSTER_BASE + 1);
  Notices();
  CharFakeCalls();
  struct Step {
    // An empty list means the notices are not compared, not that none may come.
    Lines notices;
    std::function<void()> check;
  };
  uint32_t look = SessionLook();
  const Step steps[] = {
      {{},
       [&] {
         const CharAccountInfo* info = CharCliGetAccountInfo();
         ASSERT_TRUE(info);
         EXPECT_EQ(CharTestAscii(info->name), "Acct");
         EXPECT_EQ(info->values[5], 6u);
         const uint32_t* data = CharCliPlayerGetData(4);
         EXPECT_EQ(data[3], look);
         // 7 | 8 gives 15. The 8 sent as the sixth field is not its source, since that field is
         // ignored.
         EXPECT_EQ(data[4], 7u | 0x8);  // the player flag added
         EXPECT_EQ(data[5], CharDataAppearanceDecode(3, look));
         EXPECT_EQ(data[6], 9u);
         EXPECT_EQ(data[7], 0u);
         EXPECT_EQ(CharTestAscii(CharCliPlayerGetName(4)), "Me");
         EXPECT_EQ(CharCliGetContext()->playerTeamToken, 33u);
       }},
      {{},
       [&] {
         const uint32_t* data = CharCliClassGetData(CHAR_CLASS_MONSTER_BASE + 1);
         // The leading 1 selects the class, counted from CHAR_CLASS_MONSTER_BASE. The other seven
         // fields fill the words in order, except that word 6 stays 0 and the last byte, 8, lands
         // in word 7.
         EXPECT_EQ(std::vector<uint32_t>(data, data + 8), (std::vector<uint32_t>{2, 3, 4, 5, 6, 7, 0, 8}));
         unsigned index = 0;
         uint32_t part = 0;
         EXPECT_TRUE(CharCliAgentEnumModelParts(20, &index, &part));
         EXPECT_EQ(part, 77u);
       }},
      {{},
       [&] {
         const CharAttrib* a = AttribGet(20, 2);
         ASSERT_TRUE(a);
         // The six words of 0x3A fit three runs of two: ids 1 and 2, base values 3 and 4, values 5
         // and 6. Attribute 2 therefore has 4 and 6.
         EXPECT_EQ(a->baseValue, 4);
         EXPECT_EQ(a->value, 6);
       }},
      {{},
       [&] {
         uint32_t skill, copy;
         // The second 0xD9 carries three skills but a single copy value, so slot 1 lies past the
         // end of the shorter array and has to read as 0.
         CharCliHotKeyGetSkill(20, 1, &skill, &copy);
         EXPECT_EQ(skill, 2u);
         EXPECT_EQ(copy, 0u);  // not the 1 the first message left in the record
       }},
      {{},
       [&] {
         // Reads the notices itself, so the loop finds none left for this step.
         Lines notices = Notices();
         ASSERT_EQ(notices.size(), 1u);
         std::u16string coded = SessionCoded();
         EXPECT_EQ(notices[0].substr(0, 11), "1000007e 2 ");
         EXPECT_NE(notices[0].find("abcd"), std::string::npos);
         // Player 4's sex 1 adds string 10.
         EXPECT_NE(notices[0].find("<"), std::string::npos);
       }},
      {{},
       [&] {
         CharMapDims dims = CharCliGetMapDims();
         EXPECT_EQ(dims.x, 32u);
         EXPECT_EQ(dims.y, 16u);
         // One bit per cell: 32 * 16 = 512 cells take 16 words, although 0x89 sent just two.
         EXPECT_EQ(CharCliGetMapBits()->Count(), 32u * 16 / 32);
       }},
      {{"10000159 -", "1000015a 2"}, nullptr},
      {{"10000013 0", "10000148 0", "10000052 [] []", "10000053 -"}, nullptr},
      {{},
       [&] {
         // Holds the calls logged since the start of the session, so only the last one is tied to
         // this step.
         Lines calls = CharFakeCalls();
         ASSERT_FALSE(calls.empty());
         EXPECT_NE(calls.back().find(" 20 "), std::string::npos) << calls.back();
       }},
      {{}, [&] { EXPECT_FALSE(AttribHasState(20)); }},
  };
  std::vector<SessionStream> streams = SessionStreams();
  // The loop indexes steps by stream number, so unequal counts must stop the test before it reads
  // past the array.
  ASSERT_EQ(streams.size(), std::size(steps));
  for (size_t n = 0; n < streams.size(); ++n) {
    SCOPED_TRACE(streams[n].name);
    EXPECT_EQ(wire->Deliver(streams[n].bytes), 1u);
    // Runs before the notices are drained, because a check may want to read them. A failed ASSERT
    // inside leaves only the lambda, and the session goes on.
    if (steps[n].check) steps[n].check();
    Lines notices = Notices();
    if (!steps[n].notices.empty()) {
      EXPECT_EQ(notices, steps[n].notices);
    }
  }
}

// Writes the fuzz target's seeds (each: the piece size byte, then the
// stream) into $KRZ_SEED_DIR.
TEST_F(CharRecvTest, DISABLED_WriteFuzzSeeds) {
  // Runs only when disabled tests are asked for, and the directory must already exist.
  const char* dir = std::getenv("KRZ_SEED_DIR");
  ASSERT_NE(dir, nullptr);
  for (const SessionStream& stream : SessionStreams()) {
    // The fuzz target takes a first byte of 0 as a piece size of 4096, so each of these short
    // streams arrives in one piece.
    std::vector<uint8_t> bytes = {0};
    bytes.insert(bytes.end(), stream.bytes.begin(), stream.bytes.end());
    // Binary mode keeps bytes equal to a newline from being translated on Windows. A seed of the
    // same name is overwritten.
    FILE* file = std::fopen((std::string(dir) + "/" + stream.name).c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
  }
}

// Wire edge cases, each on a fresh connection: the result of the receive
// (0 ends the connection) and the notices.
TEST_F(CharRecvTest, WireEdgeCases) {
  struct Row {
    const char* what;
    std::vector<uint8_t> bytes;
    uint32_t result;
    Lines notices;
  };
  // The name field of 0x9A has size 32 and takes at most 31 characters; the 32nd ends the
  // connection.
  std::u16string name31(31, u'n'), name32(32, u'n');
  // Packed halves come low first and signed: 0x0002FFFF gives -1, 2 and 0xFFFF8001 gives -32767,
  // -1. In the two-list row, 0x83, 0xD6 and 0xDF with byte 1 append to the first list, while 0xD7,
  // 0xF8 and 0xDF with byte 2 append to the second, until 0xE0 reports both. In the 0x85 row,
  // unequal lists raise no notice but are still emptied, as the empty list from 0x84 shows.
  const Row rows[] = {
      {"empty lists", Join({Msg(0x3A).U32(5).U16(0), Msg(0x56).U32(1).U16(0),
                            Msg(0x90).U16(1).U32(2).U16(0), Msg(0xC3).U32(0), Msg(0xC6).U8(3).U32(6).U16(0)}),
       1, {"1000009c 1 2 []", "100000b3 3 0 6 1 []"}},
      {"an empty text", Join({Msg(0x33).Str(u"")}), 1, {"10000028 ''"}},
      {"size - 1 characters", Join({Msg(0x9A).U32(5).Str(name31)}), 1, {}},
      {"size characters", Join({Msg(0x9A).U32(5).Str(name32)}), 0, {}},
      {"an array above its maximum", Join({Msg(0xD7).U16(5).U32(1).U32(1).U32(1).U32(1).U32(1)}), 0, {}},
      {"id 0x4E", Join({Msg(0x4E)}), 0, {}},
      {"id 0xB7", Join({Msg(0xB7)}), 0, {}},
      {"two forms of each list append",
       Join({Msg(0x83).U16(1).U32(1), Msg(0xD6).U16(1).U32(2), Msg(0xD7).U16(1).U32(3),
             Msg(0xF8).U16(1).U32(4), Msg(0xDF).U8(2).U16(1).U32(5), Msg(0xDF).U8(1).U16(1).U32(6),
             Msg(0xE0).U8(7)}),
       1, {"100000b8 7 [1 2 6] [3 4 5]"}},
      {"knots and halves sign-extend",
       Join({Msg(0x90).U16(1).U32(2).U16(1).U32(0x0002FFFF), Msg(0x91).U32(0xFFFF8001).U32(3)}), 1,
       {"1000009c 1 2 [-1,2]", "1000009d -32767 -1 3"}},
      {"0x77 records", Join({Msg(0x77).U8(4).U8(2).U16(1).U8(2).U32(3).U32(4).U8(1).U16(5).U8(6).U32(7).U32(8).U8(0)}),
       1,
       {"100000b5 4 [1 0 20 2 0 3 4 0 2 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 "
        "5 0 20 6 0 7 8 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0]"}},
      {"a hint with the client bit", Join({Msg(0x79).U32(0x10000000).Str(u"").U32(1).U32(2).U32(3)}), 1, {}},
      {"unequal lists for 0x85", Join({Msg(0x83).U16(1).U32(1), Msg(0x85).U8(1), Msg(0x84).U8(2)}), 1,
       {"100000b6 2 []"}},
      {"an empty list 0 for 0xC4", Join({Msg(0xC4).U8(2).Str(u"")}), 1, {}},
      {"0xB4 with no bytes", Join({Msg(0xB4).U16(0)}), 1, {}},
      {"0x95 blocks", Join({Msg(0x95).U32(5).U32(6).U32(0).U32(9).U32(0)}), 1, {"10000153 0 0 null 2 1"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // A row with result 0 has ended its connection, so the next needs its own. The new wire is
    // built before the assignment destroys the old one.
    wire = std::make_unique<CharWire>();
    Notices();
    EXPECT_EQ(wire->Deliver(row.bytes), row.result);
    // Unlike in the scripted session, an empty list here does mean that no notice may come.
    EXPECT_EQ(Notices(), row.notices);
  }
}

// 0x9E lacks the source field that 0x9F has, so it must act like 0x9F with source 0.
TEST_F(CharRecvTest, ShortFormsPassZeroSources) {
  CreateChar(20, CHAR_CLASS_MONSTER_BASE + 1);
  CharFakeCalls();
  ASSERT_EQ(Deliver({Msg(0x9E).U32(26).U32(20).U32(1), Msg(0x9F).U32(26).U32(20).U32(0).U32(1)}), 1u);
  Lines calls = CharFakeCalls();
  // The log is split in the middle to compare the two forms, which needs an even number of calls.
  ASSERT_EQ(calls.size() % 2, 0u);
  // Both forms give the same view entries.
  EXPECT_EQ(Lines(calls.begin(), calls.begin() + calls.size() / 2),
            Lines(calls.begin() + calls.size() / 2, calls.end()));
  // For this pair only acceptance by the parser is checked.
  ASSERT_EQ(Deliver({Msg(0xE1).U32(20).U16(5).U32(0), Msg(0xE2).U32(20).U16(5).U32(0)}), 1u);
}

// Field 6 of 0x58 arrives and changes nothing; 0xB4's empty block is no block.
TEST_F(CharRecvTest, IgnoredAndEmptyFields) {
  ASSERT_EQ(Deliver({Msg(0x58).U32(4).U32(10).U32(3).U8(1).U32(2).U32(1).Str(u"Me")}), 1u);
  // Copies the eight words, since the second message may rewrite the record behind the pointer.
  std::vector<uint32_t> first(CharCliPlayerGetData(4), CharCliPlayerGetData(4) + 8);
  ASSERT_EQ(Deliver({Msg(0x58).U32(4).U32(10).U32(3).U8(1).U32(2).U32(99).Str(u"Me")}), 1u);
  EXPECT_EQ(std::vector<uint32_t>(CharCliPlayerGetData(4), CharCliPlayerGetData(4) + 8), first);
  CharFakeCalls();
  // A count of 0 must reach the preferences as null, not as a pointer to nothing. The repeated
  // 0x69 with the same value must yield a single download request.
  ASSERT_EQ(Deliver({Msg(0xB4).U16(0), Msg(0xB4).U16(2).U8(1).U8(2), Msg(0x69).U32(5), Msg(0x69).U32(5),
                     Msg(0xDE).U32(3).U32(4)}),
            1u);
  // The whole log is compared, so an extra call or a changed order fails too.
  EXPECT_EQ(CharFakeCalls(),
            Lines({"PrefApplyCharacterData 0 null", "PrefApplyCharacterData 2 data", "DownloadRequest 5 20",
                   "PrefSetValue 34 4", "PrefSetValue 35 20", "PrefSetFlag 73 1", "PrefSetFlag 74 1",
                   "PrefSetFlag 75 1", "PrefSetFlag 76 1", "PrefSetFlag 77 1"}));
}

}  // namespace
