// The page sequence of a multi-page screen (the account wizards, the store's
// pages): the current page and, for every page, the page "Next" leads to and
// the page "Back" returns to. The screen chooses the order as the player goes;
// this object only records the links and moves along them, so that "Back"
// always returns along the road actually taken, also after a page was skipped
// or replaced. A small value class with no frame of its own.
#pragma once

#include <cstdint>
#include <vector>

class UiInterfaceState {
 public:
  static constexpr uint32_t kNone = 0xFFFFFFFFu;

  // `count` pages, every link none, the current page `initial` (asserted valid).
  UiInterfaceState(uint32_t count, uint32_t initial);
  // As above with no current page until SetState.
  explicit UiInterfaceState(uint32_t count);

  // True when `state` is one of the pages (none is not).
  bool ValidateState(uint32_t state) const { return state < m_links.size(); }

  uint32_t GetState() const { return m_state; }
  // Makes `state` (asserted valid) the current page; the links stay.
  void SetState(uint32_t state);

  // The links of the current page (either may be none).
  uint32_t GetNext() const;
  uint32_t GetBack() const;

  // Links the current page (or `fromState`) forward or back to `toState`; a
  // page never links to itself.
  void SetNext(uint32_t toState);
  void SetNextOf(uint32_t fromState, uint32_t toState);
  void SetBackOf(uint32_t fromState, uint32_t toState);

  // Enters the current page's next page, recording where it came from in the
  // entered page's back link; returns the new current page.
  uint32_t Next();
  // Returns to the current page's back page; no link changes, so a following
  // Next goes to the same page again unless another next page is set first.
  uint32_t Back();
  // Shows `toState` in place of the current page at the same place of the
  // road: the previous page now leads to it and it returns to the previous page
  // (none on the first page). False, with nothing changed, when `toState` is
  // already the current page.
  bool Replace(uint32_t toState);

 private:
  struct Links {
    uint32_t next = kNone;
    uint32_t back = kNone;
  };
  const Links& Current() const;

  uint32_t m_state = kNone;
  std::vector<Links> m_links;
};
