// The district population counts.
#include "krz/ui/uidistrict.h"

#include <cstring>

#include "base/rtl/assert.h"
#include "base/rtl/list.h"
#include "base/rtl/time.h"
#include "engine/event/event.h"
#include "engine/frame/frame.h"
#include "krz/net/cli/gcapi.h"
#include "krz/net/cli/gcresults.h"
#include "krz/ui/uiapicalls.h"

namespace DistrictCounts {

// Keeps one record for each requested pair of map and territory, in a list that lives from
// DistrictCountsCreate to DistrictCountsDestroy. A request finds or makes the record and marks it
// pending. The answer returns as an event through OnPosted to DistrictCountsOnPosted, which fills
// the record, stamps its time and broadcasts a notice. State and counts are then read from that
// same record. All of this shares s_context without a lock.
constexpr uint32_t kNever = 0xFFFFFFFF;
// Ages are compared with <=, so an answer 30999 ms old is still fresh and one of 31000 ms is old.
constexpr int32_t kFreshMs = 30999;
constexpr int32_t kExpireMs = 300999;

struct QueryRecord {
  TLink<QueryRecord> link;
  uint32_t mapId = 0;
  uint32_t territory = 0;
  uint32_t districtCounts[DISTRICT_COUNT_LANGUAGES] = {};
  // Stays set while a newer request is out, so the previous counts remain readable during a
  // refresh.
  uint32_t answered = 0;
  uint32_t pending = 0;
  uint32_t answerTime = kNever;
};

struct Context {
  LIST_DECLARE(QueryRecord, link) records;
};

Context* s_context;

}  // namespace DistrictCounts

namespace {

using DistrictCounts::QueryRecord;
using DistrictCounts::s_context;

QueryRecord* Find(uint32_t mapId, uint32_t territory) {
  if (!s_context) return nullptr;
  for (QueryRecord* r = s_context->records.Head(); r; r = s_context->records.Next(r))
    if (r->mapId == mapId && r->territory == territory) return r;
  return nullptr;
}

// Milliseconds since the record's answer; "never" is older than any age.
bool AnsweredWithin(const QueryRecord& r, int32_t ms) {
  // The kNever test must come first, or 0xFFFFFFFF would be taken for a real time stamp.
  return r.answerTime != DistrictCounts::kNever && TimeDiff(TimeGetMs(), r.answerTime) <= ms;
}

void FreeAll() {
  while (QueryRecord* r = s_context->records.PopHead()) delete r;
}

// Event 35: the header, then the payload; the posted count is cut to what
// the event holds.
void OnPosted(const EventInfo* info, const void* data) {
  PostedEvent posted;
  if (!info || !data || info->bytes < sizeof(posted)) return;
  std::memcpy(&posted, data, sizeof(posted));
  // Cannot wrap, because shorter events have returned above. If 20 bytes follow the header and it
  // declares 64, 20 are passed on.
  const uint32_t held = info->bytes - uint32_t(sizeof(posted));
  DistrictCountsOnPosted(posted.code, static_cast<const uint8_t*>(data) + sizeof(posted),
                         posted.bytes < held ? posted.bytes : held);
}

}  // namespace

void DistrictCountsCreate() {
  ASSERTMSG(!DistrictCounts::s_context, "!DistrictCounts::s_context");
  if (s_context) return;
  s_context = new DistrictCounts::Context;
  EventHandlerRegister(EVENT_POSTED, OnPosted, 0);
}

void DistrictCountsDestroy() {
  ASSERTMSG(DistrictCounts::s_context, "DistrictCounts::s_context");
  if (!s_context) return;
  // Unregistering comes before the records are freed, so no event reaches them afterwards.
  EventHandlerUnregister(EVENT_POSTED, OnPosted);
  FreeAll();
  delete s_context;
  s_context = nullptr;
}

void DistrictCountsRequest(uint32_t mapId, uint32_t territory) {
  ASSERTMSG(s_context, "DistrictCounts::s_context");
  if (!s_context) return;
  // The record must exist before its answer arrives, since answers without a record are dropped.
  QueryRecord* r = Find(mapId, territory);
  if (!r) {
    r = new QueryRecord;
    r->mapId = mapId;
    r->territory = territory;
    s_context->records.InsertTail(r);
  }
  if (r->pending) return;
  if (r->answered && AnsweredWithin(*r, DistrictCounts::kFreshMs)) return;
  if (!GcApiIsLoggedIn()) GcApiLoginPortal(nullptr, nullptr, nullptr, nullptr);
  GcApiRequestDistrictCounts(UiApiGetCalls().missionCliGetMapGameType(mapId, false), mapId, territory);
  r->pending = 1;
}

uint32_t DistrictCountsIsQueried(uint32_t mapId, uint32_t territory) {
  const QueryRecord* r = Find(mapId, territory);
  if (!r) return DISTRICT_COUNTS_NONE;
  // A pending record counts as fresh even when its last answer is old, so a caller that asks again
  // on OLD does not repeat itself.
  if (r->pending || !r->answered || AnsweredWithin(*r, DistrictCounts::kFreshMs))
    return DISTRICT_COUNTS_FRESH;
  return DISTRICT_COUNTS_OLD;
}

uint32_t DistrictCountsGetCount(uint32_t mapId, uint32_t territory, uint32_t language) {
  const QueryRecord* queryRecord = Find(mapId, territory);
  ASSERTMSG(queryRecord, "queryRecord");
  ASSERTMSG(language < DISTRICT_COUNT_LANGUAGES,
            "language < marrsize(DistrictCounts::QueryRecord, districtCounts)");
  if (!queryRecord || language >= DISTRICT_COUNT_LANGUAGES) return 0;
  return queryRecord->districtCounts[language];
}

void DistrictCountsReset() {
  if (s_context) FreeAll();
}

void DistrictCountsExpire() {
  if (!s_context) return;
  QueryRecord* r = s_context->records.Head();
  while (r) {
    // Read before the record is unlinked and deleted, since its link goes with it.
    QueryRecord* next = s_context->records.Next(r);
    if (!AnsweredWithin(*r, DistrictCounts::kExpireMs)) {
      s_context->records.Unlink(r);
      delete r;
    }
    r = next;
  }
}

void DistrictCountsOnPosted(uint32_t code, const void* payload, uint32_t bytes) {
  // A longer payload passes, and the bytes after the structure are ignored.
  if (code != GC_RESULT_CODE_DISTRICT_COUNTS || !payload || bytes < sizeof(GcResultDistrictCounts))
    return;
  GcResultDistrictCounts result;
  std::memcpy(&result, payload, sizeof(result));
  if (result.result != 0) return;
  QueryRecord* r = Find(result.values[1], result.values[2]);
  if (!r) return;
  std::memcpy(r->districtCounts, result.counts, sizeof(r->districtCounts));
  r->answered = 1;
  r->pending = 0;
  r->answerTime = TimeGetMs();
  // A clock reading equal to kNever would mark the record as unanswered, so it is moved to 0.
  if (r->answerTime == DistrictCounts::kNever) r->answerTime = 0;
  // Sent after the record is filled, so listeners can read the new counts at once. The array lives
  // on the stack and is valid only during the broadcast.
  uintptr_t notice[2] = {r->mapId, r->territory};
  FrameBroadcast(UI_MSG_DISTRICT_COUNTS, notice, nullptr);
}
