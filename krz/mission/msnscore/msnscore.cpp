// The score slots: set, removed, and the timers of timed slots started and
// stopped on the millisecond clock. A slot number is the message's byte, so
// the table holds at most 256 slots; messages for a slot without a record are
// refused.
#include "krz/mission/msnscore/msnscore.h"

#include "base/rtl/time.h"
#include "krz/mission/cli/msclipriv.h"
#include "krz/mission/modcli.h"

namespace {

// Null for a number past the end of the table as well as for a slot that was removed or skipped
// over, so callers need only one test.
MissionScoreSlot* Find(MissionScoreTable* table, uint32_t slot) {
  return slot < table->size() ? (*table)[slot].get() : nullptr;
}

}  // namespace

const char* MissionScoreSet(MissionScoreTable* table, uint32_t slot, uint32_t flags,
                            uint32_t limit, const wchar* text, uint32_t color,
                            const wchar* text2, uint32_t color2, uint32_t byte1,
                            uint32_t byte2) {
  if (slot > 0xff) return "slot";
  // Growing leaves null entries in the gap: setting slot 4 in an empty table makes five entries,
  // of which 0 to 3 stay absent.
  if (slot >= table->size()) table->resize(slot + 1);
  auto record = std::make_unique<MissionScoreSlot>();
  record->flags = flags;
  record->limit = limit;
  record->color = color;
  record->color2 = color2;
  record->byte1 = byte1;
  record->byte2 = byte2;
  record->text = text;
  record->text2 = text2;
  // A timed slot starts running as soon as it is set. The running bit goes only into the record;
  // the notice below carries the flags as the message gave them.
  if (flags & SCORE_FLAG_TIMED) {
    record->flags |= SCORE_FLAG_RUNNING;
    record->time = TimeGetMs();
  }
  (*table)[slot] = std::move(record);
  // The notice borrows its text pointers from the stored record, so they last only until this slot
  // is set again or removed.
  const MissionScoreSlot& stored = *(*table)[slot];
  MissionScoreFields fields = {flags,        limit,         stored.text.c_str(),
                               color,        stored.text2.c_str(), color2,
                               byte1,        byte2};
  MissionNoticeScore notice = {slot, &fields};
  ModCliNotify(MISSION_NOTICE_SCORE, &notice);
  return nullptr;
}

const char* MissionScoreRemove(MissionScoreTable* table, uint32_t slot) {
  if (!Find(table, slot)) return "no slot";
  (*table)[slot].reset();
  MissionNoticeValue notice = {slot};
  ModCliNotify(MISSION_NOTICE_SCORE_REMOVED, &notice);
  return nullptr;
}

const char* MissionScoreStart(MissionScoreTable* table, uint32_t slot) {
  MissionScoreSlot* record = Find(table, slot);
  if (!record) return "no slot";
  if ((record->flags & SCORE_FLAG_TIMED) && !(record->flags & SCORE_FLAG_RUNNING)) {
    // While stopped, time holds the elapsed ms; subtracting it from the clock gives a start that
    // far in the past. With 5000 elapsed and the clock at 104000 the start becomes 99000, so 1000
    // ms later 6000 have elapsed. A slot already running must not get here, since its time is a
    // clock value.
    record->time = TimeGetMs() - record->time;
    record->flags |= SCORE_FLAG_RUNNING;
  }
  return nullptr;
}

const char* MissionScoreStop(MissionScoreTable* table, uint32_t slot, uint32_t elapsed) {
  MissionScoreSlot* record = Find(table, slot);
  if (!record) return "no slot";
  if ((record->flags & SCORE_FLAG_TIMED) && (record->flags & SCORE_FLAG_RUNNING)) {
    // The elapsed time is the caller's, not one measured here, and it replaces the start time.
    // Clearing the bit in the same step keeps the two meanings of time apart.
    record->time = elapsed;
    record->flags &= ~SCORE_FLAG_RUNNING;
  }
  return nullptr;
}

uint32_t MissionScoreTimer(const MissionScoreTable* table, uint32_t slot) {
  const MissionScoreSlot* record = slot < table->size() ? (*table)[slot].get() : nullptr;
  if (!record || !(record->flags & SCORE_FLAG_TIMED)) return 0;
  return MissionTimerReading(record->limit, record->time, record->flags & SCORE_FLAG_RUNNING);
}

uint32_t MissionCliGetScoreTimer(uint32_t slot) {
  return MissionScoreTimer(&MissionCliGetContext()->scores, slot);
}
