// Intrusive hash tables. Each element embeds a THashLink: its hash value, a
// link in the table's full list (every element, in insertion order) and a link
// in one slot list (slot = hash AND slot mask). A table starts with 8 slots and
// doubles them, up to 1024, when a fifth element lands in one slot; beyond that
// the chains just grow. Tables never allocate or free elements.
#pragma once

#include <cstddef>
#include <type_traits>

#include "base/os/exe/mem.h"
#include "base/rtl/bytehash.h"
#include "base/rtl/list.h"
#include "base/rtl/str.h"

constexpr unsigned HASH_INITIAL_SLOTS = 8;
constexpr unsigned HASH_MAX_SLOTS = 1024;

struct CHashLink {
  uint32_t m_hash;
  CLink m_linkToFull;
  CLink m_linkToSlot;

  bool IsLinked() const { return m_linkToFull.IsLinked(); }
  // Removes the element from its table.
  void Unlink() {
    m_linkToFull.Unlink();
    m_linkToSlot.Unlink();
  }
};

template <class T>
struct THashLink : CHashLink {};

constexpr size_t HASH_FULL_LINK = offsetof(CHashLink, m_linkToFull);
constexpr size_t HASH_SLOT_LINK = offsetof(CHashLink, m_linkToSlot);

// The untyped table.
class CHashBase {
 public:
  explicit CHashBase(size_t hashOffset);
  ~CHashBase();
  CHashBase(const CHashBase&) = delete;
  CHashBase& operator=(const CHashBase&) = delete;

  CHashLink* HashLinkOf(const void* node) const {
    return reinterpret_cast<CHashLink*>(const_cast<char*>(static_cast<const char*>(node)) +
                                        m_hashOffset);
  }
  unsigned SlotCount() const { return m_slotCount; }
  // The first element of the slot of hash, or null.
  void* SlotHead(uint32_t hash) const { return m_slots[hash & m_slotMask].Head(); }
  // The next element of the same slot, or null.
  void* SlotNext(const void* node) const { return HashLinkOf(node)->m_linkToSlot.NextNode(); }
  // The first element with this hash value, or null.
  void* FindFirstHash(uint32_t hash) const {
    for (void* node = SlotHead(hash); node; node = SlotNext(node))
      if (HashLinkOf(node)->m_hash == hash) return node;
    return nullptr;
  }
  void* FindNextHash(const void* node) const {
    uint32_t hash = HashLinkOf(node)->m_hash;
    for (void* next = SlotNext(node); next; next = SlotNext(next))
      if (HashLinkOf(next)->m_hash == hash) return next;
    return nullptr;
  }

  CListBase m_fullList;
  uint32_t m_hashOffset;
  CListBase* m_slots;  // the slot lists, m_slotCount of them
  unsigned m_slotCount;
  uint32_t m_slotMask;  // slot count - 1; 0 while no slots exist
  uint32_t m_maxSlots;
};

// Makes both links of a THashLink point to themselves.
inline void HashLinkInit(CHashLink* link) {
  link->m_linkToFull.Init();
  link->m_linkToSlot.Init();
}
// Stores the hash, may double the slots, and appends node to the full list and
// to its slot list.
void HashAdd(CHashBase* hash, void* node, uint32_t hashValue);
// Sets a power-of-two slot count (at least 2) and re-inserts every element, in
// full-list order, at the tail of its new slot list.
void HashSetSlotCount(CHashBase* hash, unsigned count);
// Unlinks every element and frees the slots; elements are not freed.
void HashDestroy(CHashBase* hash);

// A typed table of T whose THashLink lies at hashOffset.
template <class T>
class THash : public CHashBase {
 public:
  explicit THash(size_t hashOffset) : CHashBase(hashOffset) {}

  void Add(T* node, uint32_t hashValue) { HashAdd(this, node, hashValue); }
  void Remove(T* node) { HashLinkOf(node)->Unlink(); }
  // Every element, in insertion order.
  T* Head() const { return static_cast<T*>(m_fullList.Head()); }
  T* Tail() const { return static_cast<T*>(m_fullList.Tail()); }
  T* Next(const T* node) const { return static_cast<T*>(m_fullList.Next(node)); }
  bool Empty() const { return m_fullList.Empty(); }
  unsigned Count() const {
    unsigned n = 0;
    for (T* node = Head(); node; node = Next(node)) ++n;
    return n;
  }
  static uint32_t HashOf(const T* node, size_t hashOffset) {
    return reinterpret_cast<const CHashLink*>(reinterpret_cast<const char*>(node) + hashOffset)
        ->m_hash;
  }
  uint32_t HashOf(const T* node) const { return HashLinkOf(node)->m_hash; }
  T* FindFirst(uint32_t hashValue) const { return static_cast<T*>(FindFirstHash(hashValue)); }
  T* FindNext(const T* node) const { return static_cast<T*>(FindNextHash(node)); }
  void SetSlotCount(unsigned count) { HashSetSlotCount(this, count); }
  // Unlinks every element; the table stays usable, with its first 8 slots.
  void Clear() {
    HashDestroy(this);
    HashSetSlotCount(this, HASH_INITIAL_SLOTS);
  }
};

// Keys. A key type K gives GetHash() and operator==; elements of a
// THashTable<T, K> derive from K, so their key comes first.
//
// A plain value hashed by the byte hash of its bytes in memory order.
template <class V>
struct THashKeyVal {
  V m_value;

  THashKeyVal() = default;
  THashKeyVal(V value) : m_value(value) {}
  static uint32_t Hash(V value) {
    if constexpr (sizeof(V) == 4 && std::is_integral_v<V>) return ByteHash32(uint32_t(value));
    return ByteHash(&value, sizeof(value));
  }
  uint32_t GetHash() const { return Hash(m_value); }
  bool operator==(const THashKeyVal& other) const { return m_value == other.m_value; }
};

// A wide string key compared without ASCII case (StrHashI / StrCmpI). The key
// does not own its text.
struct THashKeyStrI {
  const wchar* m_str = nullptr;

  THashKeyStrI() = default;
  THashKeyStrI(const wchar* str) : m_str(str) {}
  uint32_t GetHash() const { return StrHashI(m_str); }
  bool operator==(const THashKeyStrI& other) const { return !StrCmpI(m_str, other.m_str); }
};

// A string key that keeps its own copy of the text.
struct THashKeyStrICopy {
  wchar* m_str = nullptr;

  THashKeyStrICopy() = default;
  explicit THashKeyStrICopy(const wchar* str) { SetString(str); }
  virtual ~THashKeyStrICopy() { FREE(m_str); }
  THashKeyStrICopy(const THashKeyStrICopy&) = delete;
  THashKeyStrICopy& operator=(const THashKeyStrICopy&) = delete;

  // Change the text only while the element is out of its table.
  void SetString(const wchar* str) {
    FREE(m_str);
    m_str = str ? StrDup(str) : nullptr;
  }
  const wchar* GetString() const { return m_str; }
  uint32_t GetHash() const { return StrHashI(m_str); }
  bool operator==(const THashKeyStrICopy& other) const { return !StrCmpI(m_str, other.m_str); }
  bool operator==(const THashKeyStrI& other) const { return !StrCmpI(m_str, other.m_str); }
};

// A table keyed by K, for elements T derived from K.
template <class T, class K>
class THashTable : public THash<T> {
 public:
  using THash<T>::THash;
  using THash<T>::Add;

  void Add(T* node) { HashAdd(this, node, static_cast<const K&>(*node).GetHash()); }
  T* Find(const K& key) const {
    uint32_t hash = key.GetHash();
    return Find(key, hash);
  }
  T* Find(const K& key, uint32_t hash) const {
    for (void* node = this->SlotHead(hash); node; node = this->SlotNext(node)) {
      if (this->HashLinkOf(node)->m_hash == hash &&
          static_cast<const K&>(*static_cast<T*>(node)) == key)
        return static_cast<T*>(node);
    }
    return nullptr;
  }
  // The next element after node with an equal key, or null.
  T* FindNext(const T* node) const {
    const K& key = static_cast<const K&>(*node);
    uint32_t hash = this->HashOf(node);
    for (void* next = this->SlotNext(node); next; next = this->SlotNext(next)) {
      if (this->HashLinkOf(next)->m_hash == hash &&
          static_cast<const K&>(*static_cast<T*>(next)) == key)
        return static_cast<T*>(next);
    }
    return nullptr;
  }
};

// Finds the element whose string key equals key, ignoring ASCII case, in a
// table of elements keyed by THashKeyStrI or THashKeyStrICopy.
template <class T, class K>
T* HashFindStrI(const THashTable<T, K>* table, const wchar* key) {
  uint32_t hash = StrHashI(key);
  for (void* node = table->SlotHead(hash); node; node = table->SlotNext(node)) {
    if (table->HashLinkOf(node)->m_hash == hash &&
        !StrCmpI(static_cast<const K&>(*static_cast<T*>(node)).m_str, key))
      return static_cast<T*>(node);
  }
  return nullptr;
}

// Declares tables whose elements link through member LINK.
template <class T, auto LINK>
class THashDeclare : public THash<T> {
 public:
  THashDeclare() : THash<T>(MemberOffsetIn<T>(LINK)) {}
};
template <class T, class K, auto LINK>
class THashTableDeclare : public THashTable<T, K> {
 public:
  THashTableDeclare() : THashTable<T, K>(MemberOffsetIn<T>(LINK)) {}
};
#define HASH_DECLARE(T, link) THashDeclare<T, &T::link>
#define HASHTABLE_DECLARE(T, K, link) THashTableDeclare<T, K, &T::link>
