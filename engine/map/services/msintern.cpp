/*
 * Keeps one counted record per name and resolves a chunk's name indices to strings. Acquire and
 * Release do their lookup and the count or table change after it under one hold of m_lock.
 * Collected names point into the caller's list, which must outlive them.
 */
#include "engine/map/services/msintern.h"

#include "base/rtl/assert.h"

// Takes no lock: callers already hold m_lock, which is not recursive.
MsInternTable::Record* MsInternTable::Find(const wchar* name) const {
  return HashFindStrI(&m_table, name);
}

const wchar* MsInternTable::Acquire(const wchar* name) {
  if (!name) return nullptr;
  std::lock_guard<std::mutex> hold(m_lock);
  Record* record = Find(name);
  if (!record) {
    record = new Record(name);
    m_table.Add(record);
  }
  record->count.fetch_add(1, std::memory_order_relaxed);
  return record->GetString();
}

void MsInternTable::Release(const wchar* name) {
  if (!name) return;
  std::lock_guard<std::mutex> hold(m_lock);
  Record* obj = Find(name);
  ASSERTMSG(obj, "obj");
  const int32_t prevCount = obj->count.fetch_sub(1, std::memory_order_acq_rel);
  ASSERTMSG(prevCount, "prevCount");
  if (prevCount == 1) {
    m_table.Remove(obj);
    // name may be the pointer Acquire returned, so it must not be read after this.
    delete obj;
  }
}

unsigned MsInternTable::CountForTest() {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_table.Count();
}

int32_t MsInternTable::RefsForTest(const wchar* name) {
  std::lock_guard<std::mutex> hold(m_lock);
  const Record* record = Find(name);
  return record ? record->count.load(std::memory_order_relaxed) : -1;
}

MsInternTable& EnvStrings() {
  static MsInternTable* table = new MsInternTable;  // lives for the process
  return *table;
}

MsInternTable& MapSoundStrings() {
  static MsInternTable* table = new MsInternTable;
  return *table;
}

void MsNameListCollect(const wchar* list, TArray<const wchar*>* out) {
  out->Clear();
  if (!list) return;
  // Steps over each name and its terminator: ab then c start at offsets 0 and 3, and the empty
  // string at 5 ends the loop.
  for (const wchar* name = list; *name; name += StrLen(name) + 1) out->Push(name);
}

bool MsNameListLookup(const TArray<const wchar*>& names, uint16_t index, const wchar** name) {
  *name = nullptr;
  // Tested before the range check, which would reject 0xFFFF; true with a null *name means no
  // name.
  if (index == MS_NAME_NONE) return true;
  if (index >= names.Count()) return false;
  *name = names[index];
  return true;
}
