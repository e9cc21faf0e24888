// The frame's content layers and opacity. Least form: the content-layer module
// replaces this file with the ten layers, the opacity and its fade.
#pragma once

#include "base/rtl/types.h"

struct IFrame;

struct FrContent {};

inline void FrContentCreate(IFrame*) {}
inline void FrContentOnCreate(IFrame*) {}
inline void FrContentOnState(IFrame*, uint32_t /*state*/, uint32_t /*changed*/) {}
inline void FrContentDestroy(IFrame*) {}
