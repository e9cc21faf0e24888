// Intrusive doubly linked lists. The element embeds a TLink; the list records
// the link's offset inside the element and never allocates or frees elements.
//
// A link holds the previous link (the previous element's link, or the list's
// terminator) and the next element (its address, or for the last element a
// terminator mark: the terminator's address minus the link offset, plus 1).
// Element addresses are at least 4-byte aligned, so bit 0 tells the two apart.
// An unlinked link points to itself. Because the previous link's next word is
// the element's own address, a link can always be removed without its list.
#pragma once

#include <cstring>
#include <type_traits>

#include "base/rtl/assert.h"
#include "base/rtl/types.h"

constexpr uint32_t LINK_OFFSET_UNINIT = 0xdddddddd;

enum : unsigned {
  LIST_LINK_AFTER = 1,
  LIST_LINK_BEFORE = 2,
};

// Offset of a data member inside its class, from a member pointer (works for
// classes with virtual functions, where offsetof does not).
template <class T, class M>
inline size_t MemberOffset(M T::*member) {
  static_assert(sizeof(member) == sizeof(ptrdiff_t), "data member pointers are plain offsets");
  ptrdiff_t offset;
  memcpy(&offset, &member, sizeof(offset));
  return size_t(offset);
}

// Offset of a member of class C (T or a base of T) inside T.
template <class T, class C, class M>
inline size_t MemberOffsetIn(M C::*member) {
  return MemberOffset(static_cast<M T::*>(member));
}

inline bool TermCheck(uintptr_t next) { return (next & 1) != 0; }

// The untyped link.
class CLink {
 public:
  CLink() { Init(); }
  ~CLink() { Unlink(); }
  CLink(const CLink&) = delete;
  CLink& operator=(const CLink&) = delete;

  void Init() {
    ASSERT(!((uintptr_t)this & 3));
    m_prevLink = this;
    m_nextNode = uintptr_t(this) + 1;
  }
  bool IsLinked() const { return m_prevLink != this; }
  // Unlinks from whatever list holds the link; a no-op for an unlinked link.
  void Unlink() {
    if (!IsLinked()) return;
    CLink* prev = m_prevLink;
    // The previous link's next word is this link's element.
    uintptr_t offset = uintptr_t(this) - prev->m_nextNode;
    CLink* next = reinterpret_cast<CLink*>((m_nextNode & ~uintptr_t(1)) + offset);
    prev->m_nextNode = m_nextNode;
    next->m_prevLink = prev;
    Init();
  }
  // The next element, or null at the end.
  void* NextNode() const {
    return TermCheck(m_nextNode) ? nullptr : reinterpret_cast<void*>(m_nextNode);
  }

  CLink* m_prevLink;
  uintptr_t m_nextNode;
};

// A typed link for elements of type T.
template <class T>
class TLink : public CLink {
 public:
  T* Next() const { return static_cast<T*>(NextNode()); }
};

// The untyped list: link offset, then the terminator.
class CListBase {
 public:
  explicit CListBase(size_t linkOffset = LINK_OFFSET_UNINIT) : m_linkOffset(uint32_t(linkOffset)) {
    Reset();
  }
  ~CListBase();
  CListBase(const CListBase&) = delete;
  CListBase& operator=(const CListBase&) = delete;

  // Empties the terminator (elements still pointing in are not touched).
  void Reset() {
    m_terminator.m_prevLink = &m_terminator;
    m_terminator.m_nextNode = Mark();
  }
  void SetLinkOffset(size_t linkOffset) {
    ASSERT(!Head());
    m_linkOffset = uint32_t(linkOffset);
    Reset();
  }
  uint32_t LinkOffset() const { return m_linkOffset; }
  bool Empty() const { return TermCheck(m_terminator.m_nextNode); }
  void* Head() const { return m_terminator.NextNode(); }
  void* Tail() const {
    if (m_terminator.m_prevLink == &m_terminator) return nullptr;
    return reinterpret_cast<char*>(m_terminator.m_prevLink) - m_linkOffset;
  }
  CLink* LinkOf(const void* node) const {
    return reinterpret_cast<CLink*>(const_cast<char*>(static_cast<const char*>(node)) +
                                    m_linkOffset);
  }
  void* Next(const void* node) const {
    ASSERT(node);
    return LinkOf(node)->NextNode();
  }
  void* Prev(const void* node) const {
    ASSERT(node);
    CLink* prev = LinkOf(node)->m_prevLink;
    if (prev == &m_terminator) return nullptr;
    return reinterpret_cast<char*>(prev) - m_linkOffset;
  }
  // The terminator mark that ends this list: the terminator's address minus the
  // link offset, plus 1 (link offsets are even, so this sets bit 0; the OR also
  // keeps the mark of a list whose offset is not yet set recognisable).
  uintptr_t Mark() const { return (uintptr_t(&m_terminator) - m_linkOffset) | 1; }

  uint32_t m_linkOffset;
  CLink m_terminator;
};

// Links node after or before existingNode (null: the terminator, so AFTER puts
// the node at the head and BEFORE at the tail), unlinking it first.
void ListLink(CListBase* list, void* node, unsigned linkType, void* existingNode);
void ListLinkRemove(CLink* link);
void ListUnlink(CListBase* list, void* node);
// Makes every link point to itself and empties the list; elements are not freed.
void ListUnlinkAll(CListBase* list);
// Moves the elements of sourceList strictly between afterNode and beforeNode
// (null bounds: the source's ends) after or before existingNode of list.
void ListSplice(CListBase* list, CListBase* sourceList, void* afterNode, void* beforeNode,
                unsigned linkType, void* existingNode);

// Set-up of a list whose link follows a head of 0, 8, 16 or 24 bytes.
void ListInit(CListBase* list, size_t linkOffset);
inline void ListInit0(CListBase* list) { ListInit(list, 0); }
inline void ListInit8(CListBase* list) { ListInit(list, 8); }
inline void ListInit16(CListBase* list) { ListInit(list, 16); }
inline void ListInit24(CListBase* list) { ListInit(list, 24); }

inline CListBase::~CListBase() { ListUnlinkAll(this); }

// A typed list of T, whose TLink<T> lies at m_linkOffset.
template <class T>
class TList : public CListBase {
 public:
  explicit TList(size_t linkOffset = LINK_OFFSET_UNINIT) : CListBase(linkOffset) {}

  T* Head() const { return static_cast<T*>(CListBase::Head()); }
  T* Tail() const { return static_cast<T*>(CListBase::Tail()); }
  T* Next(const T* node) const { return static_cast<T*>(CListBase::Next(node)); }
  T* Prev(const T* node) const { return static_cast<T*>(CListBase::Prev(node)); }

  void Link(T* node, unsigned linkType = LIST_LINK_BEFORE, T* existingNode = nullptr) {
    ListLink(this, node, linkType, existingNode);
  }
  void InsertHead(T* node) { ListLink(this, node, LIST_LINK_AFTER, nullptr); }
  void InsertTail(T* node) { ListLink(this, node, LIST_LINK_BEFORE, nullptr); }
  void InsertAfter(T* node, T* existing) { ListLink(this, node, LIST_LINK_AFTER, existing); }
  void InsertBefore(T* node, T* existing) { ListLink(this, node, LIST_LINK_BEFORE, existing); }
  void Unlink(T* node) { ListUnlink(this, node); }
  void UnlinkAll() { ListUnlinkAll(this); }
  void Splice(TList* source, T* afterNode = nullptr, T* beforeNode = nullptr,
              unsigned linkType = LIST_LINK_BEFORE, T* existingNode = nullptr) {
    ListSplice(this, source, afterNode, beforeNode, linkType, existingNode);
  }
  // Unlinks and returns the head, or null.
  T* PopHead() {
    T* node = Head();
    if (node) ListUnlink(this, node);
    return node;
  }
  unsigned Count() const {
    unsigned n = 0;
    for (T* node = Head(); node; node = Next(node)) ++n;
    return n;
  }
};

// A list of T linked through the member LINK (a TLink<T> of T or of a base of T).
template <class T, auto LINK>
class TListDeclare : public TList<T> {
 public:
  TListDeclare() : TList<T>(MemberOffsetIn<T>(LINK)) {}
};
#define LIST_DECLARE(T, link) TListDeclare<T, &T::link>

// Ring (a small circular list without terminator): members point to their
// neighbours and to a shared owner; a detached member points to itself.
struct CRingLink {
  CRingLink() : m_prev(this), m_next(this), m_owner(nullptr) {}
  ~CRingLink() { RingUnlink(); }
  CRingLink(const CRingLink&) = delete;
  CRingLink& operator=(const CRingLink&) = delete;

  bool IsLinked() const { return m_next != this; }
  // Joins the ring of member, after it.
  void RingLinkAfter(CRingLink* member) {
    RingUnlink();
    m_prev = member;
    m_next = member->m_next;
    m_next->m_prev = this;
    member->m_next = this;
    m_owner = member->m_owner;
  }
  void RingUnlink() {
    m_prev->m_next = m_next;
    m_next->m_prev = m_prev;
    m_prev = m_next = this;
  }

  CRingLink* m_prev;
  CRingLink* m_next;
  void* m_owner;
};

// Detaches every member of ring's ring (owners become null).
void RingUnlinkAll(CRingLink* ring);
// Stores owner into every member of ring's ring, ring included.
void RingSetOwner(CRingLink* ring, void* owner);
