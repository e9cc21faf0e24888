/*
 * Keeps entries sorted by due time and drives one agent timer from the list's head, setting it
 * again when the head changes. Entries are unlinked and freed before their callback runs, so
 * callbacks get copies of the object and value.
 */
#include "krz/item/itemtimer.h"

#include "base/rtl/assert.h"

CItemTimer::~CItemTimer() {
  ASSERTMSG(!m_list.Head(), "!m_list.Head()");
  AgentTimerCancel(this);
}

void CItemTimer::Reschedule() {
  if (Entry* first = m_list.Head())
    AgentTimerSetTime(this, first->due);
  else
    AgentTimerCancel(this);
}

void CItemTimer::Add(void* object, uint32_t delayMs, uint32_t value) {
  if (!delayMs) {
    OnFire(object, value);
    return;
  }
  Entry* entry = new Entry();
  entry->due = AgentGetSyncTime() + delayMs;
  entry->object = object;
  entry->value = value;
  // The signed difference keeps the order when the clock wraps: 0xFFFFFFF0 - 0x10 is -32, so the
  // older entry stays first.
  Entry* at = m_list.Head();
  while (at && int32_t(at->due - entry->due) < 0) at = m_list.Next(at);
  if (at)
    m_list.InsertBefore(entry, at);
  else
    m_list.InsertTail(entry);
  if (m_list.Head() == entry) AgentTimerSetTime(this, entry->due);
}

void CItemTimer::Cancel(void* object) {
  Entry* entry = m_list.Head();
  while (entry && entry->object != object) entry = m_list.Next(entry);
  if (!entry) return;
  bool first = entry == m_list.Head();
  m_list.Unlink(entry);
  if (first) Reschedule();
  void* cancelled = entry->object;
  uint32_t value = entry->value;
  delete entry;
  OnCancel(cancelled, value);
}

void CItemTimer::Destroy() {
  while (Entry* entry = m_list.PopHead()) {
    void* object = entry->object;
    uint32_t value = entry->value;
    delete entry;
    // The loop reads the list again afterwards, so OnCancel must not delete the timer here.
    OnCancel(object, value);
  }
  AgentTimerCancel(this);
}

void CItemTimer::OnTimer() {
  Entry* entry = m_list.PopHead();
  Reschedule();
  if (!entry) return;
  void* object = entry->object;
  uint32_t value = entry->value;
  delete entry;
  OnFire(object, value);
}
