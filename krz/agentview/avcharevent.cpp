// The character client's one entry into the agent view: each entry id says
// which command its arguments are for. One function per object file, so the
// character client's tests can link a fake of it.
//
// Mapped: the aura shown or taken away; an item shown on a view part or the
// part cleared; the two status messages (0xEF sets the status, 0xF0 syncs
// it); the energy and health changes of float values 52 and 55; the pool
// ranges of value type 41. Every other entry is logged once per entry id and
// changes nothing, as is an entry with fewer arguments than its command takes.
#include <unordered_set>

#include "base/rtl/log.h"
#include "krz/agentview/avchar.h"

namespace {

constexpr uint32_t kEntryStatusSet = AV_CHAR_EVENT_MSG + 0xEF;
constexpr uint32_t kEntryStatusSync = AV_CHAR_EVENT_MSG + 0xF0;
constexpr uint32_t kEntryEnergyChange = AV_CHAR_EVENT_FLOAT + 52;
constexpr uint32_t kEntryHealthChange = AV_CHAR_EVENT_FLOAT + 55;
constexpr uint32_t kEntryPoolRange = AV_CHAR_EVENT_TYPE + 41;
// The entry ids logged so far (bounded: past it nothing more is logged).
constexpr size_t kLoggedEntriesMax = 1024;

void LogOnce(uint32_t entry, const char* what) {
  static std::unordered_set<uint32_t> s_logged;
  if (s_logged.size() >= kLoggedEntriesMax || !s_logged.insert(entry).second) return;
  LogMsgA(1, "Character event 0x%x %s", entry, what);
}

bool HasArgs(const AvCharEventArgs& event, unsigned count) {
  if (event.argCount >= count && event.argCount <= AV_CHAR_EVENT_MAX_ARGS) return true;
  LogOnce(event.entry, "has too few arguments: ignored");
  return false;
}

}  // namespace

void AvCharEvent(const AvCharEventArgs& event) {
  const AvCharEventArg* a = event.args;
  const uint32_t agent = event.agent;
  switch (event.entry) {
    case AV_CHAR_EVENT_AURA:
      if (HasArgs(event, 2)) AvCharAura(agent, a[0].u, a[1].u);
      return;
    case AV_CHAR_EVENT_PART:
      if (!HasArgs(event, 2)) return;
      if (a[1].u) AvCharEquip(agent, a[0].u, a[1].u);
      else AvCharUnequip(agent, a[0].u);
      return;
    case kEntryStatusSet:
      if (HasArgs(event, 1)) AvCharSetStatus(agent, a[0].u);
      return;
    case kEntryStatusSync:
      if (HasArgs(event, 1)) AvCharSyncStatus(agent, a[0].u);
      return;
    case kEntryEnergyChange:
    case kEntryHealthChange:
      // {source, bar, amount, skill, flags}: the skill is no change of the
      // bar; the shown bar follows the record, which takes the amount.
      if (HasArgs(event, 5)) AvCharBarChange(agent, a[0].u, a[1].u, a[2].f, 0.0f, a[4].u);
      return;
    case kEntryPoolRange:
      if (HasArgs(event, 2)) AvCharBarMax(agent, a[0].u, a[1].u);
      return;
    default:
      LogOnce(event.entry, "is not shown");
      return;
  }
}
