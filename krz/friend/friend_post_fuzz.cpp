// Fuzzes the friend list with the authentication server's posted answers
// (codes 38, 39, 40 and 44, payloads of any size) between the window's calls.
// The input is a sequence of steps {selector, length, length bytes}: selectors
// 0..3 post one of the four codes with the bytes; the others add, remove or
// rename a local friend, set the player's status or reset the list. Calls that
// would queue a request of the connection API (which no server serves here)
// are left out. The posts reach the handler's body directly. After every
// step the table must hold together; nothing may crash or assert.
#include <cstdlib>
#include <vector>

#include "base/rtl/assert.h"
#include "base/rtl/str.h"
#include "krz/friend/friendtable.h"
#include "krz/net/cli/gcapi.h"
#include "krz/net/cli/gcresults.h"
#include "testing/modcli/modclitest.h"

namespace {

// A non-empty name from the bytes: a few letters, so that posts and calls meet.
void MakeName(const std::vector<uint8_t>& bytes, size_t at, wchar name[FRIEND_NAME_CHARS]) {
  unsigned length = 1 + (at < bytes.size() ? bytes[at] % 3 : 0);
  for (unsigned n = 0; n < length; ++n)
    name[n] = wchar(u'a' + (at + 1 + n < bytes.size() ? bytes[at + 1 + n] % 3 : 0));
  name[length] = 0;
}

void Call(uint32_t kind, const std::vector<uint8_t>& bytes) {
  uint32_t value = bytes.empty() ? 0 : bytes[0];
  switch (kind % 5) {
    case 0: {
      wchar friendName[FRIEND_NAME_CHARS], characterName[FRIEND_NAME_CHARS];
      MakeName(bytes, 1, friendName);
      MakeName(bytes, 5, characterName);
      FriendAdd(characterName, friendName, 3 + (value & 1));
      break;
    }
    case 1: {
      uint32_t cursor = value % 8;
      const FriendRecord* record = FriendGetNext(&cursor);
      if (record && record->category >= FRIEND_CATEGORY_LOCAL_3) FriendRemove(record->id);
      break;
    }
    case 2: {
      uint32_t cursor = value % 8;
      const FriendRecord* record = FriendGetNext(&cursor);
      if (record && record->category != FRIEND_CATEGORY_FRIEND &&
          record->category != FRIEND_CATEGORY_IGNORED)
        FriendRename(record->id, u"x");
      break;
    }
    case 3: FriendSetPlayerStatus(value % FRIEND_STATUSES); break;
    default: FriendListReset(); break;
  }
}

void Check() {
  uint32_t counts[FRIEND_CATEGORIES] = {};
  uint32_t cursor = 0;
  while (const FriendRecord* record = FriendGetNext(&cursor)) {
    ASSERT(record->category < FRIEND_CATEGORIES && record->status <= FRIEND_STATUS_NONE);
    ASSERT(StrLen(record->friendName) < FRIEND_NAME_CHARS);
    ASSERT(StrLen(record->characterName) < FRIEND_NAME_CHARS);
    ASSERT(FriendGet(record->id) == record);
    ASSERT(FriendFindByName(record->friendName));
    ASSERT(FriendFindByCharacter(record->characterName));
    ++counts[record->category];
  }
  for (uint32_t c = 0; c < FRIEND_CATEGORIES; ++c) ASSERT(FriendGetCategoryCount(c) == counts[c]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ModCliSession* session = [] {
    auto* s = new ModCliSession("friend_post_fuzz", false);
    // Before the process's own exit handlers (registered earlier, so they run
    // later): the session's context goes with its idle procedure.
    atexit([] { delete session; });
    return s;
  }();
  static const uint32_t kCodes[] = {GC_RESULT_CODE_ADD_FRIEND, GC_RESULT_CODE_UPDATE_FRIEND,
                                    GC_NOTICE_CODE40, GC_NOTICE_CODE44};
  // One run for the whole input: the posts reach the handler's body directly
  // (the unit tests post through the event context).
  session->Run([&] {
    FriendListStart();
    ModCliForEachStep(data, size, [](uint8_t selector, std::vector<uint8_t>& bytes) {
      if (selector % 8 < 4)
        FriendOnPosted(kCodes[selector % 8], bytes.data(), uint32_t(bytes.size()));
      else
        Call(selector / 8, bytes);
      Check();
    });
    FriendListStop();
  });
  return 0;
}
