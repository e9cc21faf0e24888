/*
 * Interns shader constant names into small ids. Register is the one way in: it looks the name up,
 * and a new name gets the next index of the record list as its id, so lookups by id are plain
 * bounds-checked indexing. The free functions forward to a single table, made on first call.
 */
#include "engine/gr/grmatconst.h"

#include "base/rtl/assert.h"
#include "base/rtl/log.h"

CGrMatConstTable::~CGrMatConstTable() {
  for (Record* r : m_records) delete r;
}

uint32_t CGrMatConstTable::Register(const char* name, uint32_t registerCount) {
  ASSERT(name);
  auto found = m_byName.find(name);
  if (found != m_byName.end()) {
    Record* r = m_records[found->second];
    if (r->registerCount != registerCount) {
      LogMsgA(2, "Constant %s already specified as %u registers not %u.", name, r->registerCount,
              registerCount);
      if (registerCount < r->registerCount) r->registerCount = registerCount;
    }
    return found->second;
  }
  const uint32_t id = uint32_t(m_records.size());
  // The id was taken before this push, so it equals the record's index: the third new name gets id
  // 2.
  m_records.push_back(new Record{name, registerCount});
  m_byName.emplace(m_records.back()->name, id);
  return id;
}

const char* CGrMatConstTable::GetName(uint32_t id) const {
  return id < m_records.size() ? m_records[id]->name.c_str() : "";
}

uint32_t CGrMatConstTable::GetRegisterCount(uint32_t id) const {
  return id < m_records.size() ? m_records[id]->registerCount : 0;
}

CGrMatConstTable& GrMatConstTable() {
  // Never destroyed: the driver may still ask for names late in the exit.
  static CGrMatConstTable* table = new CGrMatConstTable;
  return *table;
}

uint32_t GrMatConstRegister(const char* name, uint32_t registerCount) {
  return GrMatConstTable().Register(name, registerCount);
}

uint32_t GrMatConstGetId(const char* name) { return GrMatConstRegister(name, 1); }

const char* IGrMatConstGetName(uint32_t constantId) {
  return GrMatConstTable().GetName(constantId);
}
