// Named shader constants: program-wide small ids bound to case-sensitive names,
// handed out from 0 in the order names are first registered and never reused.
// The device sets a constant's value by id; the driver binds each program's
// constant names to these ids (callback slots 24 and 25).
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

class CGrMatConstTable {
 public:
  CGrMatConstTable() = default;
  CGrMatConstTable(const CGrMatConstTable&) = delete;
  CGrMatConstTable& operator=(const CGrMatConstTable&) = delete;
  ~CGrMatConstTable();

  // The id of the name, registering it with the register count (4-float
  // registers) when new. A known name with another count logs and keeps the
  // smaller count.
  uint32_t Register(const char* name, uint32_t registerCount);
  // The name of the id, or an empty text when no constant has it.
  const char* GetName(uint32_t id) const;
  // The stored register count, 0 for an unknown id.
  uint32_t GetRegisterCount(uint32_t id) const;
  uint32_t Count() const { return uint32_t(m_records.size()); }

 private:
  struct Record {
    std::string name;
    uint32_t registerCount;
  };
  std::unordered_map<std::string, uint32_t> m_byName;
  // By id; records are never removed, so names stay valid for the whole run.
  std::vector<Record*> m_records;
};

// The process-wide table (made on first use; used on the interactive thread).
CGrMatConstTable& GrMatConstTable();

// Callback slot 24, and its one-register form.
uint32_t GrMatConstRegister(const char* name, uint32_t registerCount);
uint32_t GrMatConstGetId(const char* name);
// Callback slot 25.
const char* IGrMatConstGetName(uint32_t constantId);
