// A timer of entries on the agents' synchronised clock: each entry {due time,
// object, value} fires the derived class's OnFire once, earliest first; the
// agent timer is always set to the first entry's due time.
#pragma once

#include <cstdint>

#include "base/rtl/list.h"
#include "engine/agent/agent.h"

class CItemTimer : public CAgentTimer {
 public:
  CItemTimer() = default;
  // The entries must be gone (Destroy); leaves the agent timer queue.
  ~CItemTimer() override;
  CItemTimer(const CItemTimer&) = delete;
  CItemTimer& operator=(const CItemTimer&) = delete;

  // Fires OnFire(object, value) after delayMs (at once, storing nothing, for
  // 0). Entries with equal due times fire newest first.
  void Add(void* object, uint32_t delayMs, uint32_t value);
  // Removes the first entry of the object (OnCancel runs); nothing without one.
  void Cancel(void* object);
  // OnCancel for every entry, first to last; the entries are freed.
  void Destroy();
  bool IsEmpty() const { return !m_list.Head(); }

  // Fires the first entry. OnFire runs last: it may delete the timer.
  void OnTimer() override;

 protected:
  virtual void OnFire(void* object, uint32_t value) = 0;
  virtual void OnCancel(void*, uint32_t) {}

 private:
  struct Entry {
    uint32_t due;
    void* object;
    uint32_t value;
    TLink<Entry> link;
  };
  void Reschedule();
  LIST_DECLARE(Entry, link) m_list;
};
