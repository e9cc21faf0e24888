// The frame's key part: key registrations and delivered keys. Least form: the
// keyboard module replaces this file.
#pragma once

#include "base/rtl/types.h"
#include "engine/frame/frame.h"

struct IFrame;

struct FrKeyPart {};

inline void FrKeyCreate(IFrame*) {}
inline void FrKeyOnCreate(IFrame*) {}
inline void FrKeyOnState(IFrame*, uint32_t /*state*/, uint32_t /*changed*/) {}
// Destruction: the key registrations go first, the part itself later.
inline void FrKeyFreeRegistrations(IFrame*) {}
inline void FrKeyDestroy(IFrame*) {}

// Gives the frame the keyboard focus (0 clears it). Least form for the fade's
// focus flag: does nothing until the keyboard module replaces this file.
inline void FrameSetFocus(FrameId /*frameId*/) {}
