/*
 * Checks the character senders from three sides: the exact bytes they write, the rows registered
 * for them on channel 0, and what happens at their limits. Two tables drive the wire tests: one
 * pairs selected calls with bytes written out by hand, the other calls each sender with small
 * arguments to check its id. A CharWire object gives a test its connection for as long as it
 * lives, and Take returns what was sent since the last Take. The tests therefore depend on where
 * that object is created and destroyed.
 */
#include <gtest/gtest.h>

#include <bit>
#include <functional>
#include <string>
#include <vector>

#include "krz/char/cli/charcliobj.h"
#include "krz/char/cli/charclipriv.h"
#include "krz/char/cli/charclisend.h"
#include "krz/char/testlib/chartest.h"
#include "krz/char/testlib/charwire.h"
#include "krz/pref/prapi.h"
#include "net/msg/msgtest.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Expected floats are compared as bit patterns, the form in which they travel.
uint32_t F(float value) { return std::bit_cast<uint32_t>(value); }

// The call is stored, not made, so that the test can run it with a connection in place and report
// the name if the bytes differ.
struct WireCase {
  const char* name;
  std::function<void()> send;
  Bytes expected;
};

// The cases cover what a size check cannot: field order, narrowing, cuts, signs and empty input.
std::vector<WireCase> WireCases() {
  std::vector<WireCase> cases;
  // The stored calls run after this function has returned, so each lambda must capture its arrays
  // by value; a reference to a block's local would dangle.
  auto add = [&](const char* name, std::function<void()> send, MsgWire wire) {
    cases.push_back({name, std::move(send), wire.bytes});
  };
  {
    // 20 changes: 16 of each list, the count before each.
    std::vector<uint32_t> ids(20), levels(20);
    // The levels start at 100 so that a mix-up of the two lists would show in the bytes.
    for (uint32_t i = 0; i < 20; ++i) ids[i] = i, levels[i] = 100 + i;
    MsgWire w;
    w.U16(14).U32(7).U16(16);
    for (uint32_t i = 0; i < 16; ++i) w.U32(i);
    w.U16(16);
    for (uint32_t i = 0; i < 16; ++i) w.U32(100 + i);
    add("14 cut to 16", [ids, levels] { CharSend14(7, 20, ids.data(), levels.data()); }, w);
  }
  {
    // Each knot has one negative coordinate, which shows that the sign of x does not spill into
    // the half that holds y.
    const CharKnot knots[] = {{-1, 2}, {3, -4}};
    add("41 knots", [knots] { CharSend41(9, 2, knots); },
        MsgWire().U16(41).U32(9).U16(2).U32(0x0002FFFF).U32(0xFFFC0003));
  }
  {
    // The repeated digits of the first argument show the narrowing as well as the swap: one 0x11
    // arrives, after the 0x22.
    const uint32_t items[] = {5, 6};
    add("50 swaps its first two arguments", [items] { CharSend50(0x11111111, 0x22, 2, items); },
        MsgWire().U16(50).U32(0x22).U8(0x11).U16(2).U32(5).U32(6));
  }
  // The 26 letters leave room for five digits in the 31 characters.
  add("52 texts cut to 31 and 5",
      [] { CharSend52(3, u"abcdefghijklmnopqrstuvwxyz0123456789ABCD", u"TAGS1234"); },
      MsgWire().U16(52).U32(3).Str(u"abcdefghijklmnopqrstuvwxyz01234").Str(u"TAGS1"));
  {
    std::u16string longName(130, u'n');
    add("76 text cut to 121", [longName] { CharSend76(2, longName.c_str()); },
        MsgWire().U16(76).U8(2).Str(std::u16string(121, u'n')));
  }
  // The text has 34 characters; the value after it proves that the cut does not shift the next
  // field.
  add("190 text cut to 31", [] { CharSend190(u"0123456789012345678901234567890123", 9); },
      MsgWire().U16(190).Str(u"0123456789012345678901234567890").U8(9));
  // An empty text still sends its 16-bit length of 0.
  add("190 empty text", [] { CharSend190(u"", 1); }, MsgWire().U16(190).U16(0).U8(1));
  add("52 null texts are empty", [] { CharSend52(3, nullptr, nullptr); },
      MsgWire().U16(52).U32(3).U16(0).U16(0));
  // The null pointer shows that an empty list is never read.
  add("91 count 0", [] { CharSend91(4, 0, nullptr); }, MsgWire().U16(91).U32(4).U16(0));
  {
    // The plane 9 of the target must not appear in the expected bytes; the 6 passed as
    // directionCode stands in its place.
    const CharPosition from = {1.5f, -2.0f, 3}, to = {4.0f, 5.25f, 9};
    add("59 two positions", [from, to] { CharSend59(from, to, 6); },
        MsgWire().U16(59).U32(F(1.5f)).U32(F(-2.0f)).U32(3).U32(F(4.0f)).U32(F(5.25f)).U32(6));
    add("24 agent and position", [from] { CharSend24(8, from); },
        MsgWire().U16(24).U32(8).U32(F(1.5f)).U32(F(-2.0f)).U32(3));
  }
  add("62 two floats", [] { CharSend62(1.5f, -0.25f); },
      MsgWire().U16(62).U32(F(1.5f)).U32(F(-0.25f)));
  {
    // The lists have different lengths, so exchanged counts would fail.
    const uint32_t give[] = {10, 11}, recv[] = {20, 21, 22};
    const uint8_t giveQ[] = {3, 4};
    add("72 without quantities",
        [give, recv] { CharSendTransaction(1, 2, 2, give, nullptr, 3, 3, recv, nullptr); },
        MsgWire().U16(72).U8(1).U32(2).U16(2).U32(10).U32(11).U32(3).U16(3).U32(20).U32(21).U32(22));
    // The receive side has no quantities, so its three items get a 1 each.
    add("75 with a give quantity list only",
        [give, giveQ, recv] { CharSendTransaction(1, 2, 2, give, giveQ, 3, 3, recv, nullptr); },
        MsgWire()
            .U16(75).U8(1).U32(2).U16(2).U32(10).U32(11).U16(2).U8(3).U8(4)
            .U32(3).U16(3).U32(20).U32(21).U32(22).U16(3).U8(1).U8(1).U8(1));
    // Also covers an empty receive list with a valid pointer: only its count of 0 is written.
    add("74 flag 7 travels as 1", [give, recv] { CharSend74(1, 7, 2, 2, give, 3, 0, recv); },
        MsgWire().U16(74).U8(1).U8(1).U32(2).U16(2).U32(10).U32(11).U32(3).U16(0));
  }
  {
    std::vector<uint32_t> skills(10);
    for (uint32_t i = 0; i < 10; ++i) skills[i] = 1000 + i;
    MsgWire w;
    w.U16(91).U32(4).U16(8);
    for (uint32_t i = 0; i < 8; ++i) w.U32(1000 + i);
    add("91 cut to 8", [skills] { CharSend91(4, 10, skills.data()); }, w);
  }
  {
    // Each word has a bit set above its field's width, so a word written too wide or into the
    // wrong field changes the bytes.
    const uint32_t words[7] = {0x101, 0x102, 0x103, 0x104, 0x105, 0x10206, 0x107};
    add("54 each word cut to its field", [words] { CharSend54(5, words); },
        MsgWire().U16(54).U32(5).U8(1).U8(2).U8(3).U8(4).U8(5).U16(0x206).U8(7));
  }
  {
    const uint8_t blob[3] = {0xA, 0xB, 0xC};
    add("67 blob", [blob] { CharSend67(3, blob); }, MsgWire().U16(67).U16(3).U8(0xA).U8(0xB).U8(0xC));
  }
  // All three fields are sent as full 32-bit values.
  add("12 agent sequence attribute", [] { CharSend12(7, 2, 30); },
      MsgWire().U16(12).U32(7).U32(2).U32(30));
  add("17 id only", [] { CharSend17(); }, MsgWire().U16(17));
  add("38 id only", [] { CharSendCancel38(); }, MsgWire().U16(38));
  add("44 id only", [] { CharSend44(); }, MsgWire().U16(44));
  add("87 id only", [] { CharSend87(); }, MsgWire().U16(87));
  add("88 id only", [] { CharSend88(); }, MsgWire().U16(88));
  return cases;
}

// Every sender once, with the id it sends.
std::vector<std::pair<uint32_t, std::function<void()>>> EverySender() {
  // These arrays are static because the returned calls use them after the function has ended; p is
  // copied into its lambdas instead.
  static const uint32_t list[16] = {1, 2, 3};
  static const CharKnot knots[2] = {{1, 2}, {3, 4}};
  static const uint8_t bytes[4] = {9, 8, 7, 6};
  static const uint32_t words[7] = {1, 2, 3, 4, 5, 6, 7};
  const CharPosition p = {10, 20, 1};
  // 72 and 75 are two entries for one function: CharSendTransaction picks the id by its quantity
  // pointers. Here 75 is reached through the receive list alone, the counterpart of the wire case
  // with a give list alone.
  return {
      {12, [] { CharSend12(1, 2, 3); }},          {13, [] { CharSend13(1, 2, 3); }},
      {14, [] { CharSend14(1, 3, list, list); }}, {15, [] { CharSend15(1); }},
      {16, [] { CharSend16(1); }},                {17, [] { CharSend17(); }},
      {18, [] { CharSend18(1, 2); }},             {19, [] { CharSend19(1, 2); }},
      {20, [] { CharSend20(1, 2); }},             {21, [] { CharSend21(1); }},
      {23, [] { CharSend23(1, 2); }},             {24, [p] { CharSend24(1, p); }},
      {25, [p] { CharSend25(p); }},               {26, [] { CharSend26(1, 2, 3, 4); }},
      {27, [] { CharSend27(1, 2, 3); }},          {28, [] { CharSend28(1); }},
      {29, [] { CharSend29(1); }},                {30, [] { CharSend30(1); }},
      {31, [] { CharSend31(1, 2); }},             {32, [] { CharSend32(1, 2); }},
      {33, [] { CharSend33(1, 2); }},             {34, [] { CharSend34(1, 2); }},
      {35, [] { CharSend35(1, 2, 3); }},          {36, [] { CharSend36(1, 2); }},
      {37, [] { CharSend37(1, 2, 3, 4); }},       {38, [] { CharSendCancel38(); }},
      {39, [] { CharSend39(1); }},                {41, [] { CharSend41(1, 2, knots); }},
      {42, [] { CharSend42(1, 2); }},             {44, [] { CharSend44(); }},
      {45, [] { CharSend45(1); }},                {46, [] { CharSend46(1); }},
      {47, [] { CharSend47(1, 2); }},             {48, [] { CharSend48(1); }},
      {49, [] { CharSend49(1); }},                {50, [] { CharSend50(1, 2, 3, list); }},
      {51, [] { CharSend51(1, 2, 3); }},          {52, [] { CharSend52(1, u"a", u"b"); }},
      {54, [] { CharSend54(1, words); }},         {55, [] { CharSend55(1, 2); }},
      {57, [] { CharSend57(1); }},                {58, [] { CharSend58(1); }},
      {59, [p] { CharSend59(p, p, 3); }},         {60, [p] { CharSend60(p); }},
      {61, [] { CharSend61(1, 2); }},             {62, [] { CharSend62(1, 2); }},
      {63, [] { CharSend63(1, 2); }},             {64, [] { CharSend64(1); }},
      {65, [] { CharSend65(1); }},                {66, [] { CharSend66(1); }},
      {67, [] { CharSend67(4, bytes); }},         {68, [] { CharSend68(1, 2, 3, 4); }},
      {69, [p] { CharSend69(p); }},               {70, [p] { CharSend70(p); }},
      {71, [] { CharSend71(1); }},
      {72, [] { CharSendTransaction(1, 2, 3, list, nullptr, 4, 3, list, nullptr); }},
      {73, [] { CharSend73(1); }},                {74, [] { CharSend74(1, 2, 3, 3, list, 4, 3, list); }},
      {75, [] { CharSendTransaction(1, 2, 3, list, nullptr, 4, 3, list, bytes); }},
      {76, [] { CharSend76(1, u"name"); }},       {77, [] { CharSend77(1, 2, 3); }},
      {78, [] { CharSend78(1, 2, 3, 4); }},       {79, [] { CharSend79(1, 2); }},
      {80, [] { CharSend80(1, 2); }},             {81, [] { CharSend81(1); }},
      {83, [] { CharSend83(1); }},                {84, [] { CharSend84(1, 2); }},
      {85, [] { CharSend85(1, 2); }},             {86, [] { CharSend86(1); }},
      {87, [] { CharSend87(); }},                 {88, [] { CharSend88(); }},
      {89, [] { CharSend89(1); }},                {90, [] { CharSend90(1, 2, 3, 4); }},
      {91, [] { CharSend91(1, 3, list); }},       {92, [] { CharSend92(1, 2, 3, 4, 5); }},
      {93, [] { CharSend93(1, 2, 3, 4); }},       {94, [] { CharSend94(1, 2); }},
      {190, [] { CharSend190(u"vote", 2); }},     {191, [] { CharSend191(1, 2); }},
  };
}

class CharSendTest : public CharTest {};

}  // namespace

TEST_F(CharSendTest, SendersWriteTheHandMadeWireBytes) {
  CharWire wire;
  for (const WireCase& c : WireCases()) {
    c.send();
    // Take empties the wire, so each case is compared with its own bytes only.
    EXPECT_EQ(wire.Take(), c.expected) << c.name;
  }
}

TEST_F(CharSendTest, EverySenderSendsItsIdAndNothingWithoutAConnection) {
  auto senders = EverySender();
  // A sender added without an entry in the table, or the reverse, is noticed only through this
  // number: 86 rows less 7 gives 79 entries.
  EXPECT_EQ(senders.size(), CHAR_SEND_ROWS - 7);  // the seven rows nobody sends
  for (auto& [id, send] : senders) send();  // no connection: dropped
  {
    CharWire wire;
    // An empty wire after connecting shows that the earlier messages were dropped and not held
    // back for later.
    EXPECT_EQ(wire.Take(), Bytes{});
    for (auto& [id, send] : senders) {
      send();
      Bytes bytes = wire.Take();
      // The assertion stops the test before the next line could index past a short message.
      ASSERT_GE(bytes.size(), 2u) << id;
      // The id comes low byte first: 190 is 0xBE, 0x00.
      EXPECT_EQ(bytes[0] | bytes[1] << 8, int(id));
    }
  }
  // The CharWire went out of scope above, so these calls must return without a connection just
  // like the first round.
  for (auto& [id, send] : senders) send();  // the connection is gone again
}

TEST_F(CharSendTest, TheChannelHoldsTheCharacterSendRows) {
  uint32_t maxBytes;
  MsgChannel* channel = MsgChannelAcquire(0, nullptr, &maxBytes);
  ASSERT_NE(channel, nullptr);
  std::vector<uint32_t> ids;
  // The ids are built in the order of the rows, since the loop below pairs ids[n] with rows[n].
  // 0x0C to 0x60 without 0x2B gives 84, and the two added below make 86.
  for (uint32_t id = 0x0C; id <= 0x60; ++id)
    if (id != 0x2B) ids.push_back(id);
  ids.push_back(0xBE);
  ids.push_back(0xBF);
  ASSERT_EQ(ids.size(), CHAR_SEND_ROWS);
  const MsgSendRow* rows = CharSendGetRows();
  for (unsigned n = 0; n < CHAR_SEND_ROWS; ++n) {
    const MsgSendRow* row = MsgChannelFindSendRow(channel, ids[n]);
    ASSERT_NE(row, nullptr) << ids[n];
    // Compares pointers: the channel must hold the very definition from the table, not a copy or
    // another one with the same id.
    EXPECT_EQ(row->def, rows[n].def) << ids[n];
    EXPECT_EQ(row->def[0], ids[n]);
  }
  // Registered and never sent.
  for (uint32_t id : {22u, 40u, 53u, 56u, 82u, 95u, 96u}) EXPECT_NE(MsgChannelFindSendRow(channel, id), nullptr);
  // Probes the gaps: 43 inside the range, 97 just past it and 189 just before 190.
  for (uint32_t id : {0x2Bu, 0x61u, 0xBDu}) EXPECT_EQ(MsgChannelFindSendRow(channel, id), nullptr) << id;
  // Gives back the channel acquired at the start of the test.
  MsgChannelRelease(channel);
}

using CharSendDeathTest = CharSendTest;

TEST_F(CharSendDeathTest, CallerLimitsAreFatal) {
  // The assertion texts go to the crash report, not to stderr.
  CharWire wire;
  // The arrays are one element over the limits of 16 and 256, so the count alone is at fault and
  // the arguments themselves are readable.
  const CharKnot knots[17] = {};
  const uint32_t items[17] = {};
  const uint8_t blob[257] = {};
  EXPECT_DEATH(CharSend41(1, 17, knots), "");
  // Each side is exceeded on its own while the other is 0, so both assertions are exercised.
  EXPECT_DEATH(CharSendTransaction(1, 2, 17, items, nullptr, 3, 0, items, nullptr), "");
  EXPECT_DEATH(CharSendTransaction(1, 2, 0, items, nullptr, 3, 17, items, nullptr), "");
  EXPECT_DEATH(CharSend74(1, 0, 2, 17, items, 3, 0, items), "");
  EXPECT_DEATH(CharSend50(1, 2, 5, items), "");
  EXPECT_DEATH(CharSend67(257, blob), "");
}

TEST_F(CharSendTest, PreferenceBlobGoesOutForTheControlledCharacterOnly) {
  CharWire wire;
  const uint8_t blob[300] = {1, 2, 3};
  // The character client's start-up installed its sender.
  ASSERT_EQ(PrefGetServices()->sendCharacter, &CharCliSendPrefs);
  // No character is controlled yet, so the same call that succeeds further down must send nothing.
  PrefGetServices()->sendCharacter(3, blob);
  EXPECT_EQ(wire.Take(), Bytes{});
  // The player id is set before the character is created; the character's class carries the same
  // 4, which makes it the controlled one.
  CharCliGetContext()->localPlayerId = 4;
  CreateChar(8, CHAR_CLASS_PLAYER_BASE + 4);
  ASSERT_NE(CharCliGetContext()->playerControlledChar, nullptr);
  // Discards the log lines so far, so that the last check sees only those of the blob calls.
  Logs();
  PrefGetServices()->sendCharacter(3, blob);
  EXPECT_EQ(wire.Take(), MsgWire().U16(67).U16(3).U8(1).U8(2).U8(3).bytes);
  // 300 bytes exceed the limit of 256; nothing may be sent, and the program must go on running.
  PrefGetServices()->sendCharacter(300, blob);
  EXPECT_EQ(wire.Take(), Bytes{});
  EXPECT_EQ(Logs(), std::vector<std::string>{"CharCliSendPrefs (bytes 300): Blob too large"});
}
