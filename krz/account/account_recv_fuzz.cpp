// Fuzzes the account channel's receive rows: the input is the plain message
// stream of a keyed channel-0 connection (enciphered with the server's mirror
// state first, so the fuzzer steers the parser and the handlers rather than
// the cipher). Each input starts from a fresh account context; nothing may
// crash or assert, and the PvP word arrays stay bounded.
#include <cstring>
#include <vector>

#include "base/rtl/assert.h"
#include "base/rtl/prop.h"
#include "base/rtl/time.h"
#include "krz/account/cli/acctclipriv.h"
#include "net/msg/msgconn.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const uint8_t key[20] = {0x41, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19};
  // A fresh module context per input (its slot 10 is the account client's).
  PropContext* context = PropContextCreate(0);
  PropContextSet(context);
  // The module clients linked beside the account client register channel-0
  // rows (the agents' among them) whose refusals log through the context's
  // clock: give it a real time, as the client's contexts have.
  auto* clock = static_cast<TimeContextClock*>(PropGet(PROP_SLOT_TIME));
  if (clock && !clock->realTime) TimeSetRealTime(TIME_EPOCH_FILETIME, 0);

  // Without key agreement the connection secret is zero and the key record's
  // payload is the key itself.
  MsgConn* mc = MsgConnCreate(nullptr, 0, [](uintptr_t, uint32_t) -> uint32_t { return 1; }, 0,
                              nullptr, 20, key);
  uint8_t record[22] = {MSGCONN_RECORD_KEY, 22};
  memcpy(record + 2, key, 20);
  MsgConnReceive(mc, record, 22, 0);
  MsgCipher server;
  MsgCipherInit(&server, 20, key);
  std::vector<uint8_t> stream(data, data + size);
  MsgCipherProcess(&server, uint32_t(stream.size()), stream.data(), stream.data());
  MsgConnReceive(mc, stream.data(), uint32_t(stream.size()), 0);
  MsgConnDestroy(mc, 0, 0);

  AccountCliContext* account = AccountCliGetContext();
  ASSERT(account->pvp.words.Count() <= ACCOUNT_PVP_MAX_WORDS);
  ASSERT(account->pending.words.Count() <= ACCOUNT_PVP_MAX_WORDS);
  ASSERT(account->skillUnlocks.Words() * 32 <= 3456);
  for (const AccountPvpIndex& r : account->pvp.index) {
    ASSERT(r.firstWord + r.wordCount <= account->pvp.words.Count());
    uint32_t count = 0;
    AccountCliPvpUnlockGetWords(r.unlockId, &count);
  }
  AccountCliReset();
  PropContextSet(nullptr);
  PropContextDestroy(context);
  return 0;
}
