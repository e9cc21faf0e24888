/*
 * Serialises work per file id: one caller at a time holds an id's turn, while different ids
 * proceed in parallel. A true result from MdlBloatTurnBegin must be paired with MdlBloatTurnEnd,
 * which frees the id and wakes the waiters.
 */
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "engine/model/mdlbloat.h"

namespace {

struct TurnTable {
  std::mutex lock;
  std::condition_variable changed;
  std::vector<uint32_t> busy;     // ids being expanded
  std::vector<uint32_t> waiting;  // one entry per waiting caller
};

std::atomic<MdlBloatTurnHook> s_turnHook{nullptr};

TurnTable& Table() {
  static TurnTable table;
  return table;
}

}  // namespace

bool MdlBloatTurnBegin(uint32_t fileId, bool download) {
  TurnTable& t = Table();
  std::unique_lock<std::mutex> hold(t.lock);
  bool waited = false;
  while (std::find(t.busy.begin(), t.busy.end(), fileId) != t.busy.end()) {
    waited = true;
    t.waiting.push_back(fileId);
    t.changed.wait(hold);
    // Equal ids are interchangeable, so removing the first match keeps the count right.
    t.waiting.erase(std::find(t.waiting.begin(), t.waiting.end(), fileId));
  }
  // False means no turn is held, so the caller must not end one.
  if (waited && !download) return false;
  t.busy.push_back(fileId);
  // Unlocked first so the hook can call MdlBloatTurnWaiters without deadlocking.
  hold.unlock();
  if (MdlBloatTurnHook hook = s_turnHook.load()) hook(fileId);
  return true;
}

void MdlBloatSetTurnHook(MdlBloatTurnHook hook) { s_turnHook = hook; }

void MdlBloatTurnEnd(uint32_t fileId) {
  TurnTable& t = Table();
  {
    std::lock_guard<std::mutex> hold(t.lock);
    auto it = std::find(t.busy.begin(), t.busy.end(), fileId);
    if (it != t.busy.end()) t.busy.erase(it);
  }
  // Waiters for all ids share one condition variable; waking just one could pick a thread whose id
  // is still busy.
  t.changed.notify_all();
}

unsigned MdlBloatTurnWaiters(uint32_t fileId) {
  TurnTable& t = Table();
  std::lock_guard<std::mutex> hold(t.lock);
  return unsigned(std::count(t.waiting.begin(), t.waiting.end(), fileId));
}
