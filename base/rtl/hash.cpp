/*
 * Adds elements to the untyped hash table, resizes its slot array and takes it down. Each element
 * is linked into the full list and into one slot list; the hash kept in its link lets a resize
 * move it without knowing the key. The table owns the slot array but not the elements.
 */
#include "base/rtl/hash.h"

#include <new>

#include "base/os/exe/mem.h"

CHashBase::CHashBase(size_t hashOffset)
    : m_fullList(hashOffset + HASH_FULL_LINK),
      m_hashOffset(uint32_t(hashOffset)),
      m_slots(nullptr),
      m_slotCount(0),
      m_slotMask(0),
      m_maxSlots(HASH_MAX_SLOTS) {
  HashSetSlotCount(this, HASH_INITIAL_SLOTS);
}

CHashBase::~CHashBase() { HashDestroy(this); }

void HashAdd(CHashBase* hash, void* node, uint32_t hashValue) {
  // The count is 0 after HashDestroy; slots must be set again before adding.
  ASSERT(hash->m_slotCount);
  CHashLink* link = hash->HashLinkOf(node);
  link->m_hash = hashValue;
  if (hash->m_maxSlots >= 2 * hash->m_slotCount) {
    // Count the elements already in the slot, up to the fourth.
    unsigned inSlot = 0;
    for (void* other = hash->SlotHead(hashValue); other && inSlot < 4;
         other = hash->SlotNext(other))
      ++inSlot;
    // Must run before the slot is chosen below, since it replaces both the array and the mask. It
    // doubles once per add, even if the slot stays crowded.
    if (inSlot >= 4) HashSetSlotCount(hash, 2 * hash->m_slotCount);
  }
  ListLink(&hash->m_fullList, node, LIST_LINK_BEFORE, nullptr);
  ListLink(&hash->m_slots[hashValue & hash->m_slotMask], node, LIST_LINK_BEFORE, nullptr);
}

void HashSetSlotCount(CHashBase* hash, unsigned count) {
  ASSERT(!(count & (count - 1)));
  // Catches 0 and 1, which both pass the power-of-two check above.
  ASSERT(count >= 2);
  if (count == hash->m_slotCount) return;
  auto* slots = static_cast<CListBase*>(ALLOC(count * sizeof(CListBase)));
  for (unsigned i = 0; i < count; ++i)
    new (slots + i) CListBase(hash->m_hashOffset + HASH_SLOT_LINK);
  // Relinking takes each element out of its old slot list, so the old lists end
  // empty and can go.
  uint32_t mask = count - 1;
  // Relinking touches slot links only, so the walk along the full list stays valid.
  for (void* node = hash->m_fullList.Head(); node; node = hash->m_fullList.Next(node))
    ListLink(&slots[hash->HashLinkOf(node)->m_hash & mask], node, LIST_LINK_BEFORE, nullptr);
  for (unsigned i = hash->m_slotCount; i-- > 0;) hash->m_slots[i].~CListBase();
  if (hash->m_slots) FREE(hash->m_slots);
  hash->m_slots = slots;
  hash->m_slotCount = count;
  hash->m_slotMask = mask;
}

void HashDestroy(CHashBase* hash) {
  for (unsigned i = hash->m_slotCount; i-- > 0;) hash->m_slots[i].~CListBase();
  if (hash->m_slots) FREE(hash->m_slots);
  hash->m_slots = nullptr;
  hash->m_slotCount = 0;
  hash->m_slotMask = 0;
  // The slot list destructors have already reset the slot links; this resets the full-list links.
  ListUnlinkAll(&hash->m_fullList);
}
