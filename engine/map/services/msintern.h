// Interned names: a process-wide table of reference-counted copies of file
// names, looked up ignoring ASCII case. Every holder of a name holds one
// reference to the table's copy, so equal names share one copy and can be
// compared by pointer. Acquire and release may come from any thread: each runs
// wholly under the table's small lock, so a release that frees a record can
// never race an acquire that has just found it.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "base/rtl/array.h"
#include "base/rtl/hash.h"

class MsInternTable {
 public:
  MsInternTable() = default;
  MsInternTable(const MsInternTable&) = delete;
  MsInternTable& operator=(const MsInternTable&) = delete;

  // The table's copy of name (created with count 0 when absent) with one more
  // reference; null for a null name.
  const wchar* Acquire(const wchar* name);
  // Drops one reference of the name (null: nothing); the record goes when the
  // count drops from 1 to 0. An unknown name ("obj") or a count already 0
  // ("prevCount") is fatal.
  void Release(const wchar* name);

  // Tests: the records held and a name's count (-1 when absent).
  unsigned CountForTest();
  int32_t RefsForTest(const wchar* name);

 private:
  struct Record : THashKeyStrICopy {
    explicit Record(const wchar* name) : THashKeyStrICopy(name) {}
    THashLink<Record> link;
    std::atomic<int32_t> count{0};
  };
  Record* Find(const wchar* name) const;

  std::mutex m_lock;
  HASHTABLE_DECLARE(Record, THashKeyStrICopy, link) m_table;
};

// The environment's file names and the map sound names.
MsInternTable& EnvStrings();
MsInternTable& MapSoundStrings();

// The names of a chunk's dependency list (wide strings one after the other,
// ended by an empty one), in list order, pointing into the list; a null list
// is empty.
void MsNameListCollect(const wchar* list, TArray<const wchar*>* out);
// The name of a chunk's u16 name index: none for 0xFFFF, false for an index
// past the list.
constexpr uint16_t MS_NAME_NONE = 0xFFFF;
bool MsNameListLookup(const TArray<const wchar*>& names, uint16_t index, const wchar** name);
