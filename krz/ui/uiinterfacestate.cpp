/*
 * Keeps one next/back pair per page in a vector indexed by page number, and moves by reading the
 * current page's pair. The link setters check only the page linked from; the target is checked
 * when a move enters it. Next and Replace also rewrite links as they move.
 */
#include "krz/ui/uiinterfacestate.h"

#include "base/rtl/assert.h"

UiInterfaceState::UiInterfaceState(uint32_t count, uint32_t initial) : m_links(count) {
  SetState(initial);
}

UiInterfaceState::UiInterfaceState(uint32_t count) : m_links(count) {}

void UiInterfaceState::SetState(uint32_t state) {
  ASSERTMSG(ValidateState(state), "ValidateState(newState)");
  m_state = state;
}

const UiInterfaceState::Links& UiInterfaceState::Current() const {
  ASSERTMSG(ValidateState(m_state), "ValidateState(fromState)");
  return m_links[m_state];
}

uint32_t UiInterfaceState::GetNext() const { return Current().next; }

uint32_t UiInterfaceState::GetBack() const { return Current().back; }

void UiInterfaceState::SetNext(uint32_t toState) { SetNextOf(m_state, toState); }

void UiInterfaceState::SetNextOf(uint32_t fromState, uint32_t toState) {
  ASSERTMSG(ValidateState(fromState), "ValidateState(fromState)");
  ASSERTMSG(fromState != toState, "fromState != toState");
  // kNone passes as a target, which clears the link.
  m_links[fromState].next = toState;
}

void UiInterfaceState::SetBackOf(uint32_t fromState, uint32_t toState) {
  ASSERTMSG(ValidateState(fromState), "ValidateState(fromState)");
  ASSERTMSG(fromState != toState, "fromState != toState");
  m_links[fromState].back = toState;
}

uint32_t UiInterfaceState::Next() {
  const uint32_t from = m_state;
  const uint32_t to = Current().next;
  ASSERTMSG(ValidateState(to), "ValidateState(newState)");
  // Overwrites a back link set earlier: with 4 linked back to 3, Next from 0 to 4 leaves its back
  // at 0.
  m_links[to].back = from;
  m_state = to;
  return to;
}

uint32_t UiInterfaceState::Back() {
  const uint32_t to = Current().back;
  ASSERTMSG(ValidateState(to), "ValidateState(newState)");
  m_state = to;
  return to;
}

bool UiInterfaceState::Replace(uint32_t toState) {
  if (toState == m_state) return false;
  ASSERTMSG(ValidateState(toState), "ValidateState(newState)");
  const uint32_t back = Current().back;
  // A first page has no previous one to relink. After 0 to 2, Replace(3) gives 0 next 3 and 3 back
  // 0; page 2 keeps its links.
  if (ValidateState(back)) m_links[back].next = toState;
  m_links[toState].back = back;
  m_state = toState;
  return true;
}
