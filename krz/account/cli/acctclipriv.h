// The account client's context (slot 10) and its records; private to the client.
#pragma once

#include <cstddef>

#include "base/rtl/array.h"
#include "base/rtl/bitarray.h"
#include "base/rtl/hash.h"
#include "krz/account/acctcli.h"

struct AccountUnlockCounter {
  uint32_t id, total, used;
};
// Where an unlock's words lie in its set's word array.
struct AccountPvpIndex {
  uint32_t unlockId, firstWord, wordCount;
};
struct AccountPvpSet {
  TArray<uint32_t> words;
  TArray<AccountPvpIndex> index;
  CBitArray bits;
  void Free() {
    words.Free();
    index.Free();
    bits.Free();
  }
};
// Word arrays are rebuilt (current) or refuse appends (pending) beyond this.
constexpr unsigned ACCOUNT_PVP_MAX_WORDS = 65536;

struct AccountTemplateDir {
  THashLink<AccountTemplateDir> link;
  uint32_t id;
  wchar* path;
  uint32_t type;
};
struct AccountTemplateRecord {
  THashLink<AccountTemplateRecord> link;
  uint32_t id;
  wchar* name;
  uint32_t store, type;
  union {
    uint32_t word0;  // non-zero once the data was loaded
    AccountTemplateDataSkill skill;
    AccountTemplateDataEquip equip;
  } data;
};

// Ids of records: 0 reserved, released ids handed out again last in first out,
// an id valid while its slot holds a record.
class AccountIdManager {
 public:
  AccountIdManager() { m_slots.Add(nullptr); }
  ~AccountIdManager() {
    m_slots.Free();
    m_free.Free();
  }
  uint32_t New(void* record);
  void Release(uint32_t id);
  bool Validate(uint32_t id) const { return id && id < m_slots.Count() && m_slots[id]; }
  void* Get(uint32_t id) const { return Validate(id) ? m_slots[id] : nullptr; }
  uint32_t End() const { return m_slots.Count(); }

 private:
  TArray<void*> m_slots;
  TArray<uint32_t> m_free;
};

struct AccountCliContext {
  TArray<AccountUnlockCounter> counters;
  uint32_t m_state[ACCOUNT_TEMPLATE_TYPES] = {};
  AccountIdManager m_templateDirIdManager;
  THash<AccountTemplateDir> dirs{offsetof(AccountTemplateDir, link)};
  AccountIdManager m_templateIdManager;
  THash<AccountTemplateRecord> templates{offsetof(AccountTemplateRecord, link)};
  CBitArray unlockFlags;
  AccountPvpSet pvp;
  AccountPvpSet pending;
  CBitArray skillUnlocks;
  uint32_t flags = 0;
  bool pendingFullLogged = false;
};

AccountCliContext* AccountCliGetContext();
// Frees every template record and directory record, with no notice.
void AccountCliTemplatesFree(AccountCliContext* context);
