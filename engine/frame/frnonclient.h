// Non-client elements and frame titles: the close box, the caption that moves
// a frame and the eight resize handles, handled for the one frame the mouse is
// over (the non-client focus, chosen by the mouse part), and each frame's
// title and hot-key text, kept coded and decoded. Interactive thread only.
#pragma once

#include "base/rtl/types.h"
#include "engine/frame/frame.h"

struct IFrame;

// Element codes a frame's hit test answers (messages 21 and 20). Other codes
// are tracked and reported like these but do nothing of their own.
enum : uint32_t {
  FRAME_ELEMENT_NONE = 0,
  FRAME_ELEMENT_CLIENT = 1,
  FRAME_ELEMENT_CLOSE = 2,
  FRAME_ELEMENT_TOP_LEFT = 4,
  FRAME_ELEMENT_TOP_RIGHT = 5,
  FRAME_ELEMENT_BOTTOM_RIGHT = 6,
  FRAME_ELEMENT_BOTTOM_LEFT = 7,
  FRAME_ELEMENT_TOP = 8,
  FRAME_ELEMENT_RIGHT = 9,
  FRAME_ELEMENT_BOTTOM = 10,
  FRAME_ELEMENT_LEFT = 11,
  FRAME_ELEMENT_CAPTION = 12,
};

// Frame states of a gesture past its dead zone.
constexpr uint32_t FRAME_STATE_MOVING = FRAME_STATE_NONCLIENT_1;
constexpr uint32_t FRAME_STATE_RESIZING = FRAME_STATE_NONCLIENT_2;

// Message 41: the click or track element changed. changed holds 1 << element
// for the old and new click element and the old and new track element that
// changed (elements below 32).
struct FrameMsgNonClientState {
  uint32_t flags;  // the mouse event's flags (bit 0 double click); 0 when cleared
  uint32_t changed;
  uint32_t click;
  uint32_t track;
};

// The mouse event as the non-client steps read it.
struct FrNonClientEvent {
  uint32_t flags;    // bit 0: double click
  float x, y;        // 0..1 over the window, y from the bottom
  uint32_t buttons;  // buttons down after the event
};

// The frame's non-client part: the key of its text record.
struct FrNonClientRef {
  bool hasTexts = false;
};

// The frame's title and hot-key text: coded, then decoded (empty until the
// decode finishes). A decoded title invalidates the frame's content. The
// returned texts are valid until the frame's texts next change.
void FrameSetTitle(FrameId frameId, const wchar* encodedTitle);
void FrameSetHotkeyText(FrameId frameId, const wchar* encodedHotkey);
const wchar* FrameGetTitle(FrameId frameId);
const wchar* FrameGetHotkeyText(FrameId frameId);

// The click and track elements of the frame while it is the non-client focus,
// else 0 and 0.
void FrameNonclientGetState(FrameId frameId, uint32_t* clickElement, uint32_t* trackElement);

// The mouse part's steps. The focus moves from old to now (old's elements are
// cleared first); the others get the event and the element under the mouse
// (0 when it is not over the focus frame).
void FrNonClientFocusChange(IFrame* old, IFrame* now);
void FrNonClientButtonDown(IFrame* frame, const FrNonClientEvent& event, uint32_t element);
void FrNonClientMove(IFrame* frame, const FrNonClientEvent& event, uint32_t element);
void FrNonClientButtonUp(IFrame* frame, const FrNonClientEvent& event, uint32_t element);

// The cursor last chosen for the element under the mouse (0 default, 2
// left-right, 3 up-down, 4 and 5 the diagonals).
uint32_t FrNonClientGetCursor();

// Decodes every title again after a language change (hot-key texts stay).
void FrNonClientRefreshTitles();
// Teardown: cancels the frame's decodes and forgets its texts.
void FrNonClientDestroy(IFrame* frame);
