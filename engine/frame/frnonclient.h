// The frame's non-client record. Least form: the non-client module replaces
// this file.
#pragma once

#include "base/rtl/assert.h"
#include "base/rtl/types.h"
#include "engine/frame/frame.h"

struct IFrame;

struct FrNonClientRef {
  void* record = nullptr;
};

inline void FrNonClientDestroy(IFrame*) {}
// Refreshes the titles after a language change. Least form: nothing to refresh.
inline void FrNonClientRefreshTitles() {}

// The frame's non-client click and track elements while it is the non-client
// focus. Least form for the content rebuild: always 0 and 0.
inline void FrameNonclientGetState(FrameId /*frameId*/, uint32_t* clickElement,
                                   uint32_t* trackElement) {
  ASSERTMSG(clickElement, "clickElement");
  ASSERTMSG(trackElement, "trackElement");
  *clickElement = 0;
  *trackElement = 0;
}

// The mouse part's non-client steps. Least forms: the non-client module
// replaces them; until then frames have no non-client elements to track.
// The non-client focus moved from old to now (the old frame's element state
// is cleared).
inline void FrNonClientFocusChange(IFrame* /*old*/, IFrame* /*now*/) {}
inline void FrNonClientButtonDown(IFrame* /*frame*/, uint32_t /*element*/) {}
inline void FrNonClientMove(IFrame* /*frame*/, uint32_t /*element*/) {}
inline void FrNonClientButtonUp(IFrame* /*frame*/, uint32_t /*element*/) {}
