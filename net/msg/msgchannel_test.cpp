/*
 * Checks how channels are built from message definitions: the record sizes computed for good ones,
 * the assertion each bad one stops with, table growth, field limits and lifetime while a reference
 * is held. One channel is filled from a static initialiser and inspected once the tests run; the
 * rest are registered inside the tests. The registry is shared by the whole process, so each test
 * uses protocol ids of its own. Descriptors are mostly written as raw words: the low four bits are
 * the type, the next four the index and the rest the count.
 */
#include "net/msg/msgchannel.h"

#include <gtest/gtest.h>

#include <vector>

#include "base/rtl/prop.h"
#include "net/msg/msgconn.h"
#include "net/msg/msgtest.h"
#include "net/msg/msgtest_util.h"

namespace {

uint32_t Accept(const void*, uintptr_t) { return 1; }

// Registered from a static initialiser, as protocol owners do.
constexpr uint32_t kStaticA[] = {2, 0x404};
// 0x1417 is a string of at most 20 units, with index 1 for 2-byte units.
constexpr uint32_t kStaticB[] = {7, 0x1417};
// May run before the registry's own file is initialised, which is the case under test.
const bool s_staticRegistered = [] {
  static const MsgRecvRow rows[] = {{kStaticA, 2, Accept}, {kStaticB, 2, Accept}};
  MsgChannelRegister(0x61, nullptr, nullptr, 0, rows, 2);
  return true;
}();

TEST(MsgChannel, RegistriesFilledBeforeMainAreFull) {
  EXPECT_TRUE(s_staticRegistered);
  unsigned send = 99, recv = 0;
  ASSERT_TRUE(MsgChannelGetTableSizes(0x61, nullptr, &send, &recv));
  EXPECT_EQ(send, 0u);
  // Ids 2 and 7 need a table of 7 + 1 rows.
  EXPECT_EQ(recv, 8u);
  // The module-slot factory of the connection table registered itself.
  PropContext* context = PropContextCreate(0);
  EXPECT_NE(context->slots[PROP_SLOT_MSGCONN], nullptr);
  PropContextDestroy(context);
}

// maxBytes and sendBytes differ only when a definition has a struct field, for which the receive
// side has room for one item more.
struct SizeCase {
  std::vector<uint32_t> def;
  uint32_t limit;
  uint32_t maxBytes;   // MsgChannelGetMaxBytes
  uint32_t sendBytes;  // a sender's record
};

TEST(MsgChannel, ValidDefinitionsAndTheirSizes) {
  // In the fourth case the items start at offset 12 and take 4 + 40 bytes each. 64 of them give 12
  // + 44 x 64 = 2828 for a sender, and 65 give 2872.
  const SizeCase cases[] = {
      {{1}, 512, 4, 4},
      {{1, 0x404, 0x10017}, 512, 520, 520},
      {{1, 0x802b, 0x6}, 512, 520, 520},
      {{1, 0x404, 0x400C, 0x404, 0x1417}, 512, 2872, 2828},
      {{1, 0x00, 0x11, 0x22, 0x33}, 512, 4 + 4 + 4 + 8 + 12, 32},
      {{1, 0x104, 0x208, 0x1005, 0x1409}, 512, 4 + 4 + 4 + 16 + 20, 48},
      {{1, 0x80C, 0x104}, 512, 4 + 4 + 4 * 9, 4 + 4 + 4 * 8},
  };
  for (const SizeCase& c : cases) {
    uint32_t n = uint32_t(c.def.size());
    EXPECT_EQ(MsgChannelGetMaxBytes(c.def.data(), n, c.limit), c.maxBytes) << c.def[1];
    EXPECT_EQ(MsgDefGetSendBytes(c.def.data(), n), c.sendBytes) << c.def[1];
  }
  // 2048 two-byte elements fill a 4096-byte limit exactly.
  const uint32_t wide[] = {1, MsgFieldMake(MSG_FIELD_VARCOUNT, 2048, 1), MSG_FIELD_VARDATA_ALT};
  EXPECT_EQ(MsgChannelGetMaxBytes(wide, 3, 4096), 4u + 4 + 4096);
}

struct BadCase {
  std::vector<uint32_t> def;
  uint32_t limit;
  const char* text;
};

// Each definition breaks one rule, and the expected text shows that the check for that rule is the
// one that stopped it. Several counts sit just past their limit: 0x812b asks for 129 x 4 = 516
// bytes of 512, 0x20105 for 513, 0x810C for 129 items of 128.
TEST(MsgChannel, MalformedDefinitionsStopWithTheirCheck) {
  const BadCase cases[] = {
      {{1, 0x10217}, 512, "strChars && (strChars <= maxFieldBytes / sizeof(wchar))"},  // 258
      {{1, 0x317}, 512, "! (strChars & (sizeof(dword) / sizeof(wchar) - 1))"},         // odd
      {{1, 0x407}, 512, "1 << MSG_FIELD_INDEX_GET(cmds[i]) == sizeof(wchar)"},
      {{1, 0x802b, 0x404}, 512, "!lastFieldMaxVarBytes"},
      {{1, 0x802b}, 512, "!lastFieldMaxVarBytes"},
      {{1, 0x6}, 512, "lastFieldMaxVarBytes && (lastFieldMaxVarBytes <= maxFieldBytes)"},
      {{1, 0x504}, 512, "cmdBytes <= sizeof(dword)"},
      {{1, 0x004}, 512, "cmdBytes && (cmdBytes <= maxFieldBytes)"},
      {{1, 0x20105}, 512, "cmdBytes && (cmdBytes <= maxFieldBytes)"},
      {{1, 0xD}, 512, "No valid case for switch variable 'cmds[i]'"},
      {{1, 0x80C, 0x104, 0x80C, 0x104}, 512, "!structCmdStartBytes"},
      {{1, 0x810C, 0x104}, 512, "structMaxCount && (structMaxCount <= MSG_FIELD_MAX_STRUCT_COUNT)"},
      {{1, 0x80C}, 512, "structItemBytes"},
      {{1, 0x812b, 0x6}, 512, "currFieldMaxVarBytes && (currFieldMaxVarBytes <= maxFieldBytes)"},
      {{1, 0xFFFFFFFB, 0x6}, 4096, "currFieldMaxVarBytes && (currFieldMaxVarBytes <= maxFieldBytes)"},
  };
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_ASSERTS(MsgChannelGetMaxBytes(c.def.data(), uint32_t(c.def.size()), c.limit), c.text);
  }
  EXPECT_ASSERTS(MsgChannelGetMaxBytes(nullptr, 1, 512), "cmds");
  static const uint32_t one[] = {1};
  EXPECT_ASSERTS(MsgChannelGetMaxBytes(one, 0, 512), "count");
}

TEST(MsgChannel, TablesGrowToTheLargestIdAndLookupsFindOnlyRegisteredRows) {
  static const uint32_t a[] = {3, 0x404}, b[] = {10};
  static const MsgRecvRow rows[] = {{a, 2, Accept}, {b, 1, Accept}};
  MsgChannelRegister(0x62, nullptr, nullptr, 0, rows, 2);
  uint32_t maxRecv = 0;
  MsgChannel* channel = MsgChannelAcquire(0x62, nullptr, &maxRecv);
  ASSERT_NE(channel, nullptr);
  // 4 bytes of id and 4 of the integer in message 3; message 10 is the id alone.
  EXPECT_EQ(maxRecv, 8u);
  for (uint32_t id = 0; id < 14; ++id) {
    const MsgRecvRow* row = MsgChannelGetRecvRow(channel, id);
    if (id == 3 || id == 10) {
      ASSERT_NE(row, nullptr);
      EXPECT_EQ(row->def[0], id);
    } else {
      EXPECT_EQ(row, nullptr) << id;
    }
  }
  // Needed before the next registration, which asserts that only the registry holds the channel.
  MsgChannelRelease(channel);
  unsigned send, recv;
  ASSERT_TRUE(MsgChannelGetTableSizes(0x62, nullptr, &send, &recv));
  EXPECT_EQ(recv, 11u);

  // The same id in the other table is fine; a second module extends the channel.
  static const MsgSendRow sendRows[] = {{b, 1}};
  MsgChannelRegister(0x62, nullptr, sendRows, 1, nullptr, 0);
  static const uint32_t c[] = {40, 0x204};
  static const MsgRecvRow more[] = {{c, 2, Accept}};
  MsgChannelRegister(0x62, nullptr, nullptr, 0, more, 1);
  ASSERT_TRUE(MsgChannelGetTableSizes(0x62, nullptr, &send, &recv));
  // Message 10 now has a send row too, while the receive table has grown to 40 + 1.
  EXPECT_EQ(send, 11u);
  EXPECT_EQ(recv, 41u);

  // Registering an id twice in one table stops.
  EXPECT_ASSERTS(MsgChannelRegister(0x62, nullptr, nullptr, 0, rows + 1, 1), "!dst->count");
  static const MsgRecvRow noHandler[] = {{c, 2, nullptr}};
  EXPECT_ASSERTS(MsgChannelRegister(0x63, nullptr, nullptr, 0, noHandler, 1), "src->dispatch");

  MsgChannelUnregister(0x62, nullptr);
  EXPECT_EQ(MsgChannelAcquire(0x62, nullptr, &maxRecv), nullptr);
  EXPECT_EQ(maxRecv, 0u);
  MsgChannelUnregister(0x62, nullptr);  // absent: nothing
}

TEST(MsgChannel, FieldLimitsFollowOwnerAndProtocolBit7) {
  // 1024-byte block: too large for a send table without owner and bit 7, fine
  // for receive tables, and for send tables with bit 7 set or an owner.
  static const uint32_t big[] = {1, 0x40005};
  static const MsgSendRow send[] = {{big, 2}};
  static const MsgRecvRow recv[] = {{big, 2, Accept}};
  static int owner;
  MsgChannelRegister(0x64, nullptr, nullptr, 0, recv, 1);
  MsgChannelRegister(0x84, nullptr, send, 1, nullptr, 0);
  // The owner's address alone is part of the key; its value is not read.
  MsgChannelRegister(0x04, &owner, send, 1, nullptr, 0);
  EXPECT_ASSERTS(MsgChannelRegister(0x65, nullptr, send, 1, nullptr, 0),
                 "cmdBytes && (cmdBytes <= maxFieldBytes)");
  EXPECT_ASSERTS(MsgChannelRegister(0x05, &owner, nullptr, 0, recv, 1),
                 "cmdBytes && (cmdBytes <= maxFieldBytes)");
  // A record above 8192 bytes stops even when each field is within its limit.
  static const uint32_t huge[] = {1, 0x100005, 0x100005, 0x100005};
  // Each field is 4096 bytes, the large limit exactly, but the record comes to 4 + 3 x 4096 =
  // 12292.
  static const MsgRecvRow hugeRow[] = {{huge, 4, Accept}};
  EXPECT_ASSERTS(MsgChannelRegister(0x66, nullptr, nullptr, 0, hugeRow, 1),
                 "bytes <= MSG_MAX_BUFFER_SIZE");
}

TEST(MsgChannel, RowsCannotBeAddedWhileAConnectionHoldsTheChannel) {
  static const uint32_t a[] = {1}, b[] = {2};
  static const MsgRecvRow rowA[] = {{a, 1, Accept}}, rowB[] = {{b, 1, Accept}};
  MsgChannelRegister(0x67, nullptr, nullptr, 0, rowA, 1);
  // Stands in for a connection, which takes its reference the same way.
  MsgChannel* held = MsgChannelAcquire(0x67, nullptr, nullptr);
  EXPECT_ASSERTS(MsgChannelRegister(0x67, nullptr, nullptr, 0, rowB, 1),
                 "channel->GetRefCount() == 1");
  // Unregistering while held keeps the channel alive for its holder.
  MsgChannelUnregister(0x67, nullptr);
  EXPECT_NE(MsgChannelGetRecvRow(held, 1), nullptr);
  MsgChannelRelease(held);
}

// The two ids reach different checks: 8 lies inside the table but has an empty row, 10 lies beyond
// its end.
TEST(MsgChannel, SendRowLookupOfAnUnregisteredIdStops) {
  MsgTestRegister();
  MsgChannel* channel = MsgChannelAcquire(MSGTEST_PROTOCOL, nullptr, nullptr);
  EXPECT_ASSERTS(MsgChannelGetSendRow(channel, 8), "sendMsg->count");
  EXPECT_ASSERTS(MsgChannelGetSendRow(channel, 10), "messageId < channel->m_sendMsgs.Count()");
  MsgChannelRelease(channel);
}

}  // namespace
