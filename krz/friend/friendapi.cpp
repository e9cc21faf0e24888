// The friend list's API: start and stop, the requests through the connection
// API, and the handler of the authentication server's answers (posted results
// 38, 39, 40 and 44). Server data never asserts: a post shorter than its record
// is ignored, names are cut to 19 characters, a status above 3 reads as none,
// and an answer that would put an unknown friend outside the five categories
// is refused with one log line.
#include <cstring>

#include "base/rtl/assert.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "engine/event/event.h"
#include "engine/text/text.h"
#include "krz/comm/commcli.h"
#include "krz/friend/friendtable.h"
#include "krz/mission/modcli.h"
#include "krz/net/cli/gcapi.h"
#include "krz/net/cli/gcresults.h"

namespace {

// The server's category for a category to send: 0..2 as they are, 3 otherwise.
uint32_t SendCategory(uint32_t category) { return category <= FRIEND_CATEGORY_IGNORED ? category : 3; }

// Decides in the request functions between changing the table at once and asking the server. A
// category above 4 is not local, so FriendAdd with 7 goes to the server as 3.
bool IsLocal(uint32_t category) {
  return category == FRIEND_CATEGORY_LOCAL_3 || category == FRIEND_CATEGORY_LOCAL_4;
}

void NotifyRecord(const FriendRecord* record) {
  FriendNoticeRecord notice = {record};
  ModCliNotify(FRIEND_NOTICE_ADDED, &notice);
}

// Takes the id and not the record, because it is called after the record has left the table.
void NotifyRemoved(uint32_t id) {
  FriendNoticeId notice = {id};
  ModCliNotify(FRIEND_NOTICE_REMOVED, &notice);
}

// The category and status are the ones from before the change; the record already holds the new
// ones when listeners see it.
void NotifyChanged(const FriendRecord* record, uint32_t category, uint32_t status) {
  FriendNoticeChanged notice = {record, category, status};
  ModCliNotify(FRIEND_NOTICE_CHANGED, &notice);
}

// A name of the wire (maybe without terminator) as a terminated one of at most
// 19 characters.
struct Name {
  // The copy's limit of 20 includes the terminator, so a wire name that fills all 20 units loses
  // its last character. The look-ups need this same cut form, as the table keeps names that way.
  wchar text[FRIEND_NAME_CHARS];
  explicit Name(const char16_t (&wire)[FRIEND_NAME_CHARS]) {
    StrCopy(text, reinterpret_cast<const wchar*>(wire), FRIEND_NAME_CHARS);
  }
};

// ---------------------------------------------------------------- answers

// 38: an add, move or removal (also the server's own changes, with error 0).
void OnAddFriend(const GcResultAddFriend& r) {
  Name friendName(r.friendName), characterName(r.characterName);
  // A failed request changes nothing in the list. The player sees a chat line with the friend's
  // name, and the notice tells the UI.
  if (r.result != 0) {
    const wchar* coded =
        TextEncodeParams(CommCliGetResultText(r.result), TEXT_PARAM_LITERAL_1, friendName.text, 0);
    CommCliPrintMessage(FRIEND_CHAT_CHANNEL, coded);
    ModCliNotify(FRIEND_NOTICE_ERROR, nullptr);
    return;
  }
  // Anything above 2 becomes 5, which is no category, so an answer can never put a friend into a
  // local one. With list 3, an unknown friend is refused below, while a listed one keeps its
  // category but still takes the new names and guid.
  uint32_t category = r.list <= FRIEND_CATEGORY_IGNORED ? r.list : FRIEND_CATEGORIES;
  // The search covers local friends too: one in category 3 with this name moves to category 1 when
  // the answer says 1.
  FriendRecord* record = FriendFindByName(friendName.text);
  if (!record) {
    if (category == FRIEND_CATEGORY_NONE) return;
    if (category >= FRIEND_CATEGORIES) {
      LogMsgA(2, "Friend: answer 38 for an unknown friend in category %u ignored", r.list);
      return;
    }
    // The answer carries no status, so a new friend starts at none until a code 44 notice brings
    // one.
    record = FriendTableAdd(category, FRIEND_STATUS_NONE, r.id, friendName.text,
                            characterName.text);
    NotifyRecord(record);
    return;
  }
  // Read before the setters below, since the change notice has to report the former values.
  uint32_t oldCategory = record->category, oldStatus = record->status;
  FriendTableSetCharacterName(record, characterName.text);
  FriendTableSetGuid(record, r.id);
  if (category == FRIEND_CATEGORY_NONE) {
    // The id must be read before the removal, after which the record may no longer be used.
    uint32_t id = record->id;
    FriendTableRemove(record);
    NotifyRemoved(id);
    return;
  }
  if (category < FRIEND_CATEGORIES) FriendTableSetCategory(record, category);
  NotifyChanged(record, oldCategory, oldStatus);
}

// 39: a rename by guid.
void OnUpdateFriend(const GcResultUpdateFriend& r) {
  Name newName(r.name);
  if (r.result == 0) {
    // An unknown guid is passed over without a fault, and the rename notice below still goes out
    // with error 0.
    if (FriendRecord* record = FriendFindByGuid(r.id)) {
      FriendTableSetFriendName(record, newName.text);
      NotifyChanged(record, record->category, record->status);
    }
  }
  // Sent on failure as well, so that whoever asked learns the outcome. The name points into this
  // function's local copy and is valid only during the notice.
  FriendNoticeRenamed notice = {newName.text, r.result};
  ModCliNotify(FRIEND_NOTICE_RENAMED, &notice);
}

// 40: the friend's current map.
void OnFriendMap(const GcNoticeFriendMap& r) {
  Name friendName(r.name);
  FriendRecord* record = FriendFindByName(friendName.text);
  if (!record) return;
  // No look-up is keyed by the map, so the field is written directly.
  record->mapId = r.mapId;
  NotifyChanged(record, record->category, record->status);
}

// 44: the friend's status and character.
void OnFriendStatus(const GcNoticeFriendStatus& r) {
  Name friendName(r.friendName), characterName(r.characterName);
  FriendRecord* record = FriendFindByName(friendName.text);
  if (!record) return;
  uint32_t oldCategory = record->category, oldStatus = record->status;
  // Statuses 0 to 3 are kept and anything else becomes 4; a 9 from the server is stored as 4.
  record->status = r.status < FRIEND_STATUSES ? r.status : FRIEND_STATUS_NONE;
  FriendTableSetCharacterName(record, characterName.text);
  FriendTableSetGuid(record, r.id);
  NotifyChanged(record, oldCategory, oldStatus);
}

// Copies the record out, so the payload needs no alignment. Extra bytes at the end are ignored. On
// a short post r stays unset and the callers skip the handler; an empty post returns before its
// pointer is used.
template <typename R>
bool ReadPost(const uint8_t* data, uint32_t bytes, R* r) {
  if (bytes < sizeof(R)) return false;
  memcpy(r, data, sizeof(R));
  return true;
}

void OnPosted(const EventInfo* info, const void* data) {
  uint32_t code = 0, bytes = 0;
  const uint8_t* payload = nullptr;
  if (ModCliReadPosted(info, data, &code, &payload, &bytes)) FriendOnPosted(code, payload, bytes);
}

}  // namespace

// Takes the payload apart from the event, so that it can also be called directly with bytes of any
// size. Codes other than the four are ignored.
void FriendOnPosted(uint32_t code, const void* data, uint32_t bytes) {
  const auto* payload = static_cast<const uint8_t*>(data);
  switch (code) {
    case GC_RESULT_CODE_ADD_FRIEND: {
      GcResultAddFriend r;
      if (ReadPost(payload, bytes, &r)) OnAddFriend(r);
      return;
    }
    case GC_RESULT_CODE_UPDATE_FRIEND: {
      GcResultUpdateFriend r;
      if (ReadPost(payload, bytes, &r)) OnUpdateFriend(r);
      return;
    }
    case GC_NOTICE_CODE40: {
      GcNoticeFriendMap r;
      if (ReadPost(payload, bytes, &r)) OnFriendMap(r);
      return;
    }
    case GC_NOTICE_CODE44: {
      GcNoticeFriendStatus r;
      if (ReadPost(payload, bytes, &r)) OnFriendStatus(r);
      return;
    }
    default: return;
  }
}

void FriendListStart() {
  // The table is emptied before the handler is registered, so the first answer meets an empty
  // list.
  FriendListReset();
  EventHandlerRegister(EVENT_POSTED, OnPosted, 0);
}

void FriendListStop() {
  FriendTableSetPlayerStatus(0);
  GcApiSetFriendStatus(0);
  // The handler goes before the reset: an answer handled after the table was cleared could add a
  // friend again, and the check for an empty table follows.
  EventHandlerUnregister(EVENT_POSTED, OnPosted);
  FriendListReset();
  FriendTableCheckEmpty();
}

// Raises no notice itself and sends nothing to the server; the status none is only stored here.
void FriendListReset() {
  FriendTableClear();
  FriendTableSetPlayerStatus(FRIEND_STATUS_NONE);
}

// ---------------------------------------------------------------- requests

FriendRecord* FriendAdd(const wchar* characterName, const wchar* friendName, uint32_t category) {
  ASSERT(characterName && *characterName);
  ASSERT(friendName && *friendName);
  if (!IsLocal(category)) {
    // Nothing is added yet: the friend enters the list when answer 38 arrives, hence the null.
    GcApiAddFriend(characterName, friendName, SendCategory(category));
    return nullptr;
  }
  // The table keeps 19 characters: the look-up uses the name as it is kept.
  wchar kept[FRIEND_NAME_CHARS];
  StrCopy(kept, friendName, FRIEND_NAME_CHARS);
  // The friend found may be in any category, and it is returned unchanged and without a notice.
  if (FriendRecord* record = FriendFindByName(kept)) return record;
  static const uint8_t kZeroGuid[16] = {};
  FriendRecord* record = FriendTableAdd(category, 1, kZeroGuid, kept, characterName);
  NotifyRecord(record);
  return record;
}

void FriendRemove(uint32_t friendId) {
  FriendRecord* record = FriendGet(friendId);
  if (IsLocal(record->category)) {
    FriendTableRemove(record);
    NotifyRemoved(friendId);
    return;
  }
  // A server friend stays in the list until answer 38 with category 0 removes it.
  GcApiAddFriendById(record->guid, record->friendName, FRIEND_CATEGORY_NONE);
}

uint32_t FriendRename(uint32_t friendId, const wchar* newName) {
  FriendRecord* record = FriendGet(friendId);
  if (record->category == FRIEND_CATEGORY_FRIEND || record->category == FRIEND_CATEGORY_IGNORED)
    GcApiUpdateFriend(record->guid, newName);
  // The return value tells the caller whether a request went out: with 1 or 2 the new name comes
  // with answer 39, with any other category nothing happens.
  return record->category;
}

void FriendSetCategory(uint32_t friendId, uint32_t category) {
  FriendRecord* record = FriendGet(friendId);
  if (category == FRIEND_CATEGORY_IGNORED) record->mapId = 0;
  if (IsLocal(record->category)) {
    // A local friend has no guid, so the request goes by names. It must come before the removal
    // because it reads them from the record. The answer then adds the friend as a new record.
    GcApiAddFriend(record->characterName, record->friendName, SendCategory(category));
    FriendTableRemove(record);
    NotifyRemoved(friendId);
    return;
  }
  GcApiAddFriendById(record->guid, record->friendName, SendCategory(category));
}

void FriendSetPlayerStatus(uint32_t status) {
  // Status 4 is refused here; only the reset stores it.
  ASSERT(status < FRIEND_STATUSES);
  FriendTableSetPlayerStatus(status);
  GcApiSetFriendStatus(status);
}
