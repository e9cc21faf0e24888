/*
 * Links, unlinks and splices elements of intrusive lists, and detaches or relabels the members of
 * rings. List operations work on links rather than elements: a next word holds an element address
 * or the end mark, and is turned into a link by clearing bit 0 and adding the link offset. Since
 * the terminator is itself a link, inserting at either end needs no special case.
 */
#include "base/rtl/list.h"

namespace {

// The link a next word leads to: an element's link, or the terminator.
inline CLink* LinkOfNextWord(uintptr_t nextWord, uint32_t linkOffset) {
  // With the terminator at 0x1010 and offset 0x10, the end mark is 0x1001; clearing bit 0 and
  // adding 0x10 leads back to 0x1010.
  return reinterpret_cast<CLink*>((nextWord & ~uintptr_t(1)) + linkOffset);
}

// The neighbours between which a node goes when linked after or before
// existing (a link of list, or its terminator).
void FindInsertPoint(CListBase* list, CLink* existing, unsigned linkType, CLink** prev,
                     uintptr_t* nextWord, CLink** nextLink) {
  switch (linkType) {
    case LIST_LINK_AFTER:
      *prev = existing;
      *nextWord = existing->m_nextNode;
      *nextLink = LinkOfNextWord(*nextWord, list->m_linkOffset);
      break;
    case LIST_LINK_BEFORE:
      *prev = existing->m_prevLink;
      *nextWord = (*prev)->m_nextNode;
      *nextLink = existing;
      break;
    default:
      ASSERTMSG(false, "No valid case for switch variable 'linkType'");
  }
}

}  // namespace

void ListLink(CListBase* list, void* node, unsigned linkType, void* existingNode) {
  ASSERT(node != existingNode);
  ASSERT(list->m_linkOffset != LINK_OFFSET_UNINIT);
  ASSERT((linkType == LIST_LINK_AFTER) || (linkType == LIST_LINK_BEFORE));
  CLink* link = list->LinkOf(node);
  // The previous link's next word is the node's address, so the difference is the offset the node
  // was linked with. It must equal this list's offset, or the node is on a list through another of
  // its links.
  ASSERTMSG(
      !link->IsLinked() || uintptr_t(link) - link->m_prevLink->m_nextNode == list->m_linkOffset,
      "linkOffset == CalcLinkOffset()");
  // Must come before the neighbours are read, because the node may itself be next to existing.
  link->Unlink();
  CLink* existing = existingNode ? list->LinkOf(existingNode) : &list->m_terminator;
  CLink* prev;
  uintptr_t nextWord;
  CLink* nextLink;
  FindInsertPoint(list, existing, linkType, &prev, &nextWord, &nextLink);
  link->m_prevLink = prev;
  link->m_nextNode = nextWord;
  prev->m_nextNode = uintptr_t(node);
  nextLink->m_prevLink = link;
}

void ListLinkRemove(CLink* link) { link->Unlink(); }

void ListUnlink(CListBase* list, void* node) { list->LinkOf(node)->Unlink(); }

void ListUnlinkAll(CListBase* list) {
  CLink* terminator = &list->m_terminator;
  // Walks backwards because m_prevLink is already a link address and needs no decoding.
  for (CLink* link = terminator->m_prevLink; link != terminator;) {
    CLink* prev = link->m_prevLink;
    link->Init();
    link = prev;
  }
  list->Reset();
}

// Only the links at the edges of the run and their neighbours are rewritten, so the cost does not
// depend on the number of elements moved.
void ListSplice(CListBase* list, CListBase* sourceList, void* afterNode, void* beforeNode,
                unsigned linkType, void* existingNode) {
  ASSERT(list->m_linkOffset != LINK_OFFSET_UNINIT);
  ASSERT(list->m_linkOffset == sourceList->m_linkOffset);
  CLink* sourceTerminator = &sourceList->m_terminator;
  ASSERT(sourceTerminator != &list->m_terminator);
  CLink* afterLink = afterNode ? sourceList->LinkOf(afterNode) : sourceTerminator;
  CLink* beforeLink = beforeNode ? sourceList->LinkOf(beforeNode) : sourceTerminator;
  uintptr_t firstNode = afterLink->m_nextNode;
  CLink* firstLink = LinkOfNextWord(firstNode, list->m_linkOffset);
  // Also covers an empty source with null bounds, where both sides are the terminator.
  if (firstLink == beforeLink) return;  // nothing lies between the bounds
  ASSERT(!TermCheck(firstNode));
  CLink* lastLink = beforeLink->m_prevLink;
  uintptr_t lastNextNode = lastLink->m_nextNode;
  ASSERT(lastNextNode);

  // Cut the run out of the source.
  afterLink->m_nextNode = lastNextNode;
  beforeLink->m_prevLink = afterLink;

  // Insert it whole.
  CLink* existing = existingNode ? list->LinkOf(existingNode) : &list->m_terminator;
  CLink* prev;
  uintptr_t nextWord;
  CLink* nextLink;
  FindInsertPoint(list, existing, linkType, &prev, &nextWord, &nextLink);
  firstLink->m_prevLink = prev;
  prev->m_nextNode = firstNode;
  // Replaces the word that led back into the source; at the tail it becomes this list's end mark.
  lastLink->m_nextNode = nextWord;
  nextLink->m_prevLink = lastLink;
}

void ListInit(CListBase* list, size_t linkOffset) {
  list->m_terminator.Init();
  // Must precede Reset, which computes the end mark from the offset.
  list->m_linkOffset = uint32_t(linkOffset);
  list->Reset();
}

void RingUnlinkAll(CRingLink* ring) {
  for (CRingLink* member = ring->m_next; member != ring;) {
    // Saved first, because the next line makes the member point to itself.
    CRingLink* next = member->m_next;
    member->m_prev = member->m_next = member;
    member->m_owner = nullptr;
    member = next;
  }
  ring->m_prev = ring->m_next = ring;
  ring->m_owner = nullptr;
}

void RingSetOwner(CRingLink* ring, void* owner) {
  CRingLink* member = ring;
  // The body runs before the test, so a detached member, whose next is itself, still gets the
  // owner.
  do {
    member->m_owner = owner;
    member = member->m_next;
  } while (member != ring);
}
