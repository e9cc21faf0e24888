// The auto-complete edit: a class stacked on the edit (CtlEditProc is its
// base) that keeps a set of candidate strings given by its owner and, while
// the edit has the focus, shows those that begin with the typed text in a
// popup list under the edit. Typing forward completes the text with the first
// shown candidate and selects the added tail; Up and Down walk through the
// shown candidates; a click on one takes it.
//
// Candidates are coded texts; their items decode them, and the prefix rule
// and the sort use the decoded texts. Each candidate keeps one child code in
// the popup list for the life of the edit (indices count up, never reused).
#pragma once

#include "engine/controls/ctlshared.h"
#include "engine/frame/frame.h"

// Style bit: the list shows also while the text is empty (on gaining the focus
// and after every change).
constexpr uint32_t CTL_EDITAUTO_STYLE_SHOW_EMPTY = 0x4000000;

// The popup list is the edit's child with this code, present only while shown.
constexpr int32_t CTL_EDITAUTO_CHILD_LIST = 0;

enum : uint32_t {
  CTL_EDITAUTO_MSG_SET_CANDIDATES = 82,  // const CtlEditAutoCandidates*
  CTL_EDITAUTO_MSG_QUERY_LIST = 83,      // reply CtlEditAutoListInfo, preset to the defaults
};

// Message 82: a block of 0-terminated coded strings, charCount characters in
// all. A last string whose 0 lies outside the count is ignored.
struct CtlEditAutoCandidates {
  const wchar* block;
  uintptr_t reserved;
  uint32_t charCount;
};

// Message 83's reply: what the class creates and where it places the list.
// The class sends it to itself, preset to {CtlTextSelectableProc,
// CtlViewProc, 0, 0, 0, 0, 100}, so a skin may change any field.
struct CtlEditAutoListInfo {
  FrameProc itemProc;
  FrameProc viewProc;
  float xOffset;      // from the edit's left edge
  float widthExtra;   // added to the edit's width (less xOffset)
  float yOffsetFar;   // above the edit's top, when the list opens above
  float yOffsetBelow; // added to the edit's bottom edge, when the list hangs below
  float maxHeight;
};

uintptr_t CtlEditAutoCompleteProc(const FrameMsgHeader* hdr, void* param, void* reply);

// Replaces the candidate set with the coded strings of the block.
inline void CtlEditAutoSetCandidates(FrameId edit, const wchar* block, uint32_t charCount) {
  CtlEditAutoCandidates rec{block, 0, charCount};
  CtlSendPtr(edit, CTL_EDITAUTO_MSG_SET_CANDIDATES, &rec);
}
