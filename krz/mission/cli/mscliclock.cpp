// The mission clock: none or one, counting up or down on the millisecond
// clock between the server's messages (0x17d-0x181), and the reading shared
// with the timed score slots. Times compare by signed difference, so the clock
// runs on across the millisecond clock's wrap.
#include "base/rtl/time.h"
#include "krz/mission/cli/msclipriv.h"
#include "krz/mission/missionclinotice.h"
#include "krz/mission/modcli.h"

namespace {

std::optional<MissionClock>& Clock() { return MissionCliGetContext()->tables.clock; }

void NotifyClock(const MissionClock& clock) {
  MissionNoticeClock notice = {clock.flags & 1, (clock.flags >> 1) & 1, clock.text.c_str()};
  ModCliNotify(MISSION_NOTICE_CLOCK, &notice);
}

}  // namespace

uint32_t MissionTimerReading(uint32_t limit, uint32_t time, bool running) {
  uint32_t elapsed = time;
  if (running) {
    // A start after now (not possible on one clock) reads as just started.
    int32_t since = TimeDiff(TimeGetMs(), time);
    elapsed = since > 0 ? uint32_t(since) : 0;
  }
  if (!limit) return elapsed;
  return elapsed < limit ? limit - elapsed : 0;
}

bool MissionCliGetClock(uint32_t* ms) {
  const std::optional<MissionClock>& clock = Clock();
  uint32_t value = 0;
  if (clock)
    value = MissionTimerReading(clock->limit, clock->time, clock->flags & MISSION_CLOCK_RUNNING);
  if (ms) *ms = value;
  return clock.has_value();
}

void MissionClockRemove() {
  Clock().reset();
  ModCliNotify(MISSION_NOTICE_CLOCK_REMOVED, nullptr);
}

void MissionClockCorrect(uint32_t elapsed) {
  std::optional<MissionClock>& clock = Clock();
  if (!clock) return;
  if (clock->flags & MISSION_CLOCK_RUNNING) {
    // Only ever set back: the new start must be later than the stored one.
    uint32_t start = TimeGetMs() - elapsed;
    if (TimeDiff(start, clock->time) <= 0) return;
    clock->time = start;
  } else {
    if (clock->time == elapsed) return;
    clock->time = elapsed;
  }
  NotifyClock(*clock);
}

void MissionClockStart(const wchar* text, uint32_t flags, uint32_t elapsed, uint32_t limit) {
  std::optional<MissionClock>& clock = Clock();
  if (clock) MissionClockRemove();
  clock.emplace(MissionClock{limit, TimeGetMs() - elapsed, flags | MISSION_CLOCK_RUNNING, text});
  NotifyClock(*clock);
}

void MissionClockStop(uint32_t elapsed) {
  std::optional<MissionClock>& clock = Clock();
  if (!clock) return;
  clock->flags &= ~MISSION_CLOCK_RUNNING;
  clock->time = elapsed;
}

void MissionClockSetText(const wchar* text, uint32_t flag) {
  std::optional<MissionClock>& clock = Clock();
  if (!clock) return;
  clock->flags = flag ? clock->flags | 1 : clock->flags & ~1u;
  clock->text = text;
  NotifyClock(*clock);
}

void MissionCliTablesFree(MissionCliTables* tables) {
  tables->clock.reset();
  tables->bars = {};
  tables->feats = {};
  MissionObserveFree(&tables->observe);
  MissionTournamentFree(&tables->tournaments);
}
