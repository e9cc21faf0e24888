// The control base: the default procedures at the bottom of every control
// (CtlDefProc) and every dialog (CtlDefDlgProc), keyboard-focus navigation
// with Tab and Shift+Tab inside the enclosing dialog, and the passing of an
// enable change from a dialog to its descendants.
//
// Every control is a class on a frame's class chain that keeps its state
// object in its per-frame word, numbers its own messages from FRAME_MSG_EX
// (70) and its notifications from FRAME_NOTIFY_EX (6), and passes every
// message it does not consume on with FrameDefProc.
#pragma once

#include "engine/frame/frame.h"

// The style bit common to every control (bits from 0x2000 up belong to each
// control): takes the focus on a left click and is a stop of Tab.
constexpr uint32_t CTL_STYLE_TABSTOP = 0x1000;

// The engine key code of Tab.
constexpr uint32_t CTL_KEY_TAB = 22;

// CtlDefNavigate flags.
enum : uint32_t {
  CTL_NAV_BACKWARD = 0x1,   // previous sibling / last child instead of next / first
  CTL_NAV_SKIP_START = 0x2, // the start's own subtree is not searched
};

// An acceptor of focus navigation: non-zero ends the walk.
using CtlNavAcceptProc = int32_t (*)(FrameId frameId, uintptr_t user);

// The base of every focus-taking control; its own base is FrameBaseProc.
// Consumes a draw-element request of kind 0 (draws nothing).
uintptr_t CtlDefProc(const FrameMsgHeader* hdr, void* param, void* reply);
// The base of every dialog; it has no base of its own.
uintptr_t CtlDefDlgProc(const FrameMsgHeader* hdr, void* param, void* reply);

// Walks the frame tree from start in Tab order (children before their
// container, wrapping only at a dialog) and offers each candidate (a frame
// with CtlDefProc on its chain, enabled in its tree and visible) to accept
// until it returns non-zero. Returns true when a candidate was accepted.
bool CtlDefNavigate(FrameId start, uint32_t flags, CtlNavAcceptProc accept, uintptr_t user);
// Searches frame's subtree (children in walking order, then the frame).
// Returns 1 at once when frame is stop, 1 when a candidate was accepted, else 0.
int32_t CtlDefSearchSubtree(FrameId frameId, FrameId stop, uint32_t flags,
                            CtlNavAcceptProc accept, uintptr_t user);
// The acceptor of the controls: a CTL_STYLE_TABSTOP frame gets the focus.
int32_t CtlDefTakeFocus(FrameId frameId, uintptr_t user);
// Gives every descendant the enabled state, skipping popups with their subtrees.
void CtlDefEnableChildren(FrameId frameId, int32_t enabled);
// True when an ancestor of the frame has CtlDefDlgProc on its chain.
bool CtlDefHasDialogAncestor(FrameId frameId);
